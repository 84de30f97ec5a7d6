#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.hpp"
#include "store/register.hpp"
#include "support/store_golden.hpp"
#include "support/store_support.hpp"

namespace kroa {
namespace {

using test_support::file_mode;
using test_support::read_file;
using test_support::StoreEnv;
namespace fs = std::filesystem;

Hello hello(const std::string& id, const std::string& nume = "Tel", const std::string& key = "cheie-0123456789") {
    Hello h;
    h.id = id;
    h.key = key;
    h.nume = nume;
    h.model = "Pixel 7";
    h.producator = "Google";
    h.android = "14";
    h.ip = "192.168.1.23";
    h.report = PhoneState{true, 55, 87, false, 20480, ""};
    return h;
}

struct RegisterEnv : StoreEnv {
    StoreHandle store = load();
    HelloOutcome say(const Hello& h) { return register_phone(*store, h, clock); }
    std::string devices_file() { return read_file(file("telefoane.json")); }
    void set_auto_accept(bool on) { store->state.lock()->settings.accepta_automat = on; }
    // n phones waiting, ids w0..w{n-1}.
    void add_waiting(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(say(hello("waiting-" + std::to_string(i))).state, DeviceStatus::asteptare);
    }
};

TEST(StoreRegister, HelloOutcomes) {
    struct Case {
        const char* what;
        std::vector<DeviceStatus> existing;  // phones already there, ids p0, p1, …, key "cheie-0123456789"
        bool auto_accept;
        Hello hello;
        HelloRefusal refusal;
        DeviceStatus state;
        bool new_phone;
        size_t count_after;
    };
    std::vector<DeviceStatus> ten_waiting(10, DeviceStatus::asteptare);
    std::vector<DeviceStatus> nine_waiting(9, DeviceStatus::asteptare);
    std::vector<DeviceStatus> ten_waiting_one_accepted = ten_waiting;
    ten_waiting_one_accepted[3] = DeviceStatus::acceptat;
    const Case cases[] = {
        {"new", {}, false, hello("nou-12345"), HelloRefusal::None, DeviceStatus::asteptare, true, 1},
        {"new, auto-accept", {}, true, hello("nou-12345"), HelloRefusal::None, DeviceStatus::acceptat, true, 1},
        {"known waiting", {DeviceStatus::asteptare}, true, hello("p0"), HelloRefusal::None, DeviceStatus::asteptare, false, 1},
        {"known accepted", {DeviceStatus::acceptat}, false, hello("p0"), HelloRefusal::None, DeviceStatus::acceptat, false, 1},
        {"known refused", {DeviceStatus::refuzat}, true, hello("p0"), HelloRefusal::None, DeviceStatus::refuzat, false, 1},
        {"wrong key", {DeviceStatus::acceptat}, false, hello("p0", "Tel", "alta-cheie-0123456"), HelloRefusal::WrongKey, DeviceStatus::asteptare, false, 1},
        {"too many waiting", ten_waiting, false, hello("nou-12345"), HelloRefusal::TooManyWaiting, DeviceStatus::asteptare, false, 10},
        {"too many waiting, auto-accept", ten_waiting, true, hello("nou-12345"), HelloRefusal::TooManyWaiting, DeviceStatus::asteptare, false, 10},
        {"a waiting phone of the ten", ten_waiting, false, hello("p9"), HelloRefusal::None, DeviceStatus::asteptare, false, 10},
        {"one of ten accepted", ten_waiting_one_accepted, false, hello("nou-12345"), HelloRefusal::None, DeviceStatus::asteptare, true, 11},
        {"ninth waiting", nine_waiting, false, hello("nou-12345"), HelloRefusal::None, DeviceStatus::asteptare, true, 10},
        {"ninth waiting, auto-accept", nine_waiting, true, hello("nou-12345"), HelloRefusal::None, DeviceStatus::acceptat, true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterEnv env;
        for (size_t i = 0; i < c.existing.size(); ++i) {
            ASSERT_TRUE(env.say(hello("p" + std::to_string(i))).new_phone);
            ASSERT_TRUE(*set_device_state(*env.store, "p" + std::to_string(i), c.existing[i]));
        }
        env.set_auto_accept(c.auto_accept);
        const std::string file_before = env.devices_file();

        const HelloOutcome out = env.say(c.hello);
        EXPECT_EQ(out.refusal, c.refusal);
        if (c.refusal == HelloRefusal::None) {
            EXPECT_EQ(out.state, c.state);
        }
        EXPECT_EQ(out.new_phone, c.new_phone);
        EXPECT_TRUE(out.saved.ok());
        const auto devices = devices_snapshot(*env.store);
        EXPECT_EQ(devices.size(), c.count_after);
        // A refusal changes nothing and writes nothing; every other hello is saved.
        if (c.refusal != HelloRefusal::None) {
            EXPECT_EQ(env.devices_file(), file_before);
        } else {
            EXPECT_EQ(*read_devices(env.devices_file()), devices);
        }
    }
}

TEST(StoreRegister, KnownPhoneHelloRefreshesOnlyItsContact) {
    RegisterEnv env;
    ASSERT_TRUE(env.say(hello("tel-ana-1", "Ana")).new_phone);
    env.clock.advance(60'000);
    Hello again = hello("tel-ana-1", "Alt nume");
    again.model = "Alt model";
    again.producator = "Alt producator";
    again.android = "15";
    again.ip = "10.0.0.9";
    again.report = PhoneState{false, 40, -1, true, -1, "mic oprit"};
    const HelloOutcome out = env.say(again);
    EXPECT_FALSE(out.new_phone);
    EXPECT_EQ(out.nume, "Ana");

    const Device d = *find_device(*env.store, "tel-ana-1");
    EXPECT_EQ(d.nume, "Ana");
    EXPECT_EQ(d.model, "Pixel 7");
    EXPECT_EQ(d.producator, "Google");
    EXPECT_EQ(d.android, "15");
    EXPECT_EQ(d.ultimul_ip, "10.0.0.9");
    EXPECT_EQ(d.telefon, again.report);
    EXPECT_EQ(d.prima_data, 1'700'000'000'123);
    EXPECT_EQ(d.ultima_data, 1'700'000'060'123);
    EXPECT_EQ(d.key_hash, sha256_hex("cheie-0123456789"));
}

TEST(StoreRegister, NewPhoneDisplayNames) {
    RegisterEnv env;
    env.set_auto_accept(true);  // more phones than may wait
    struct Case {
        std::string nume, producator, model, want;
    } cases[] = {
        {"", "Acme", "Z5", "Acme Z5"},
        {"  Buc\u0103t\u0103rie_mic\u0103  ", "x", "y", "Buc\u0103t\u0103rie mic\u0103"},
        {"a/b:c", "x", "y", "a b c"},
        {"", "", "", "fisier"},
        {"   ", "  ", " ", "fisier 2"},  // the second "fisier" is kept apart
        {"PC", "x", "y", "PC 2"},
        {"pc", "x", "y", "pc 3"},       // "PC 2" is taken
        {"Ana", "x", "y", "Ana"},
        {"ana", "x", "y", "ana 2"},
        {"con", "x", "y", " con"},
    };
    int i = 0;
    for (const auto& c : cases) {
        Hello h = hello("telefon-" + std::to_string(i++), c.nume);
        h.producator = c.producator;
        h.model = c.model;
        const HelloOutcome out = env.say(h);
        EXPECT_EQ(out.nume, c.want) << c.nume;
        EXPECT_EQ(find_device(*env.store, h.id)->nume, c.want);
    }
    // Maker and model are kept as the phone sent them.
    Hello spaced = hello("spatii-123", "");
    spaced.producator = " Acme ";
    spaced.model = " Z5\t";
    EXPECT_EQ(env.say(spaced).nume, "Acme Z5 2");
    const auto stored = find_device(*env.store, "spatii-123");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->producator, " Acme ");
    EXPECT_EQ(stored->model, " Z5\t");
}

TEST(StoreRegister, RegisterFileMatchesGolden) {
    RegisterEnv env;
    env.say(hello("a1b2c3d4e5", "Tel Ana"));
    env.clock.advance(5000);
    Hello second = hello("zz-\u0103\u00ee\u0219-\"q\"", "Buc\u0103t\u0103rie");
    second.report = PhoneState{false, -1, -1, true, -1, "mic\u0001 oprit"};
    second.ip = "";
    env.say(second);
    ASSERT_TRUE(*set_device_state(*env.store, "a1b2c3d4e5", DeviceStatus::acceptat));
    EXPECT_EQ(env.devices_file(), test_support::golden("register_telefoane.json"));
    EXPECT_EQ(file_mode(env.file("telefoane.json")), 0600u);
}

TEST(StoreRegister, Authenticate) {
    RegisterEnv env;
    env.say(hello("acceptat-1"));
    env.say(hello("asteapta-1"));
    env.say(hello("refuzat-1"));
    ASSERT_TRUE(*set_device_state(*env.store, "acceptat-1", DeviceStatus::acceptat));
    ASSERT_TRUE(*set_device_state(*env.store, "refuzat-1", DeviceStatus::refuzat));
    const std::string key = "cheie-0123456789";
    EXPECT_EQ(authenticate_device(*env.store, "acceptat-1", key)->id, "acceptat-1");
    EXPECT_FALSE(authenticate_device(*env.store, "acceptat-1", "cheie-0123456788"));
    EXPECT_FALSE(authenticate_device(*env.store, "ACCEPTAT-1", key));  // ids are case-sensitive
    EXPECT_FALSE(authenticate_device(*env.store, "asteapta-1", key));
    EXPECT_FALSE(authenticate_device(*env.store, "refuzat-1", key));
    EXPECT_FALSE(authenticate_device(*env.store, "necunoscut", key));
    // find_device answers whatever the state.
    EXPECT_EQ(find_device(*env.store, "refuzat-1")->stare, DeviceStatus::refuzat);
    EXPECT_FALSE(find_device(*env.store, "necunoscut"));
}

TEST(StoreRegister, HandEditedDuplicateIds) {
    StoreEnv env;
    Device first;
    first.id = "dublu-123";
    first.key_hash = sha256_hex("cheie-0123456789");
    first.nume = "Primul";
    first.stare = DeviceStatus::refuzat;
    Device second = first;
    second.nume = "Al doilea";
    second.stare = DeviceStatus::acceptat;
    env.put("telefoane.json", write_devices({first, second}));
    auto store = env.load();
    // Only the first record of an id counts.
    EXPECT_FALSE(authenticate_device(*store, "dublu-123", "cheie-0123456789"));
    EXPECT_EQ(find_device(*store, "dublu-123")->nume, "Primul");
    ASSERT_TRUE(*rename_device(*store, "dublu-123", "Al doilea"));
    EXPECT_EQ(find_device(*store, "dublu-123")->nume, "Al doilea 2");
    EXPECT_TRUE(*remove_device(*store, "dublu-123"));
    EXPECT_TRUE(devices_snapshot(*store).empty());
    EXPECT_EQ(read_file(env.file("telefoane.json")), "[]");
}

TEST(StoreRegister, StateRenameRemove) {
    RegisterEnv env;
    env.say(hello("tel-1", "Ana"));
    env.say(hello("tel-2", "Maria"));
    env.say(hello("tel-3", "Ion"));

    EXPECT_TRUE(*set_device_state(*env.store, "tel-2", DeviceStatus::refuzat));
    EXPECT_TRUE(*set_device_state(*env.store, "tel-2", DeviceStatus::refuzat));  // the same state again
    EXPECT_TRUE(*set_device_state(*env.store, "tel-2", DeviceStatus::acceptat));
    struct Rename {
        std::string id, to, want;
    } renames[] = {
        {"tel-1", "Ana", "Ana"},          // its own name is not a clash
        {"tel-1", " Bucătărie_mare ", "Bucătărie mare"},
        {"tel-2", "PC", "PC 2"},
        {"tel-3", "pc 2", "pc 2 2"},
        {"tel-3", "bucătărie mare", "bucătărie mare 2"},
        {"tel-3", "   ", "fisier"},
    };
    for (const auto& r : renames) {
        ASSERT_TRUE(*rename_device(*env.store, r.id, r.to)) << r.to;
        EXPECT_EQ(find_device(*env.store, r.id)->nume, r.want) << r.to;
    }
    EXPECT_EQ(*read_devices(env.devices_file()), devices_snapshot(*env.store));

    const std::string before = env.devices_file();
    EXPECT_FALSE(*set_device_state(*env.store, "nimeni", DeviceStatus::acceptat));
    EXPECT_FALSE(*rename_device(*env.store, "nimeni", "x"));
    EXPECT_FALSE(*remove_device(*env.store, "nimeni"));
    EXPECT_EQ(env.devices_file(), before);

    EXPECT_TRUE(*remove_device(*env.store, "tel-2"));
    const auto left = devices_snapshot(*env.store);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, "tel-1");
    EXPECT_EQ(left[1].id, "tel-3");
    EXPECT_EQ(*read_devices(env.devices_file()), left);

    // A removed phone that says hello again is new: new key, new name, counts from zero.
    env.clock.advance(1000);
    const HelloOutcome back = env.say(hello("tel-2", "Maria", "alta-cheie-987654321"));
    EXPECT_TRUE(back.new_phone);
    EXPECT_EQ(back.state, DeviceStatus::asteptare);
    EXPECT_EQ(find_device(*env.store, "tel-2")->prima_data, env.clock.now_ms());
}

TEST(StoreRegister, FailedSaveIsReportedAndMemoryKeepsTheChange) {
    RegisterEnv env;
    env.say(hello("tel-1", "Ana"));
    // A folder where the temporary file goes makes every save fail.
    fs::create_directory(env.file("telefoane.tmp"));
    const std::string want = "salvare|Is a directory (os error 21)";

    const HelloOutcome out = env.say(hello("tel-2", "Maria"));
    EXPECT_TRUE(out.new_phone);
    EXPECT_EQ(out.saved.ok() ? "" : out.saved.error(), want);
    auto st = set_device_state(*env.store, "tel-1", DeviceStatus::acceptat);
    EXPECT_EQ(st.ok() ? "" : st.error(), want);
    auto rn = rename_device(*env.store, "tel-1", "Ion");
    EXPECT_EQ(rn.ok() ? "" : rn.error(), want);
    auto rm = remove_device(*env.store, "tel-2");
    EXPECT_EQ(rm.ok() ? "" : rm.error(), want);

    const auto devices = devices_snapshot(*env.store);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].nume, "Ion");
    EXPECT_EQ(devices[0].stare, DeviceStatus::acceptat);
    // Unchanged answers still need no save.
    EXPECT_TRUE(set_device_state(*env.store, "nimeni", DeviceStatus::acceptat).ok());

    fs::remove(env.file("telefoane.tmp"));
    EXPECT_TRUE(*set_device_state(*env.store, "tel-1", DeviceStatus::acceptat));
    EXPECT_EQ(*read_devices(env.devices_file()), devices);
}

TEST(StoreRegister, UnreadableFileIsSetAsideBeforeItIsReplaced) {
    StoreEnv env;
    env.put("telefoane.json", "[{\"id\": \"stricat\"");
    auto store = env.load();
    EXPECT_TRUE(devices_snapshot(*store).empty());
    ASSERT_TRUE(register_phone(*store, hello("tel-1"), env.clock).new_phone);
    const fs::path aside = env.file("telefoane.json.stricat-" + std::to_string(env.clock.now_ms()));
    EXPECT_EQ(read_file(aside), "[{\"id\": \"stricat\"");
    EXPECT_EQ(read_devices(read_file(env.file("telefoane.json")))->size(), 1u);
}

TEST(StoreRegister, ParallelNewPhonesNeverPassTheWaitingLimit) {
    RegisterEnv env;
    env.add_waiting(5);
    constexpr int kThreads = 16;
    std::atomic<int> admitted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const HelloOutcome out = register_phone(*env.store, hello("paralel-" + std::to_string(t), "Tel"), env.clock);
            if (out.new_phone) ++admitted;
            if (out.refusal == HelloRefusal::TooManyWaiting) ++refused;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(admitted.load(), 5);
    EXPECT_EQ(refused.load(), kThreads - 5);
    const auto devices = devices_snapshot(*env.store);
    EXPECT_EQ(devices.size(), kMaxWaitingPhones);
    EXPECT_EQ(*read_devices(env.devices_file()), devices);
    // Every admitted phone got a name of its own.
    std::set<std::string> names;
    for (const auto& d : devices) names.insert(d.nume);
    EXPECT_EQ(names.size(), devices.size());
}

}  // namespace
}  // namespace kroa
