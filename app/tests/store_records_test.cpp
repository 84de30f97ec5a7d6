#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/records.hpp"
#include "support/store_golden.hpp"

namespace kroa {
namespace {

using test_support::golden;

const char* kDeviceHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const char* kParola =
    "pbkdf2-sha256$150000$0123456789abcdef0123456789abcdef$"
    "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";

std::vector<Device> sample_devices() {
    Device a{"a1b2c3d4e5", kDeviceHash, "Tel Ana", "Pixel 7", "Google", "14", DeviceStatus::acceptat,
             1700000000000, 1700000123456, "192.168.1.23", 12, 3456789,
             PhoneState{true, 55, 87, false, 20480, ""}};
    Device b{"zz-ăîș-\"q\"", kDeviceHash, "Bucătărie \\ 2", "SM-A515F\tx", "samsung", "",
             DeviceStatus::refuzat, -5, 0, "", 18446744073709551615ull, 0,
             PhoneState{false, -1, -1, true, -1, "mic\x01 oprit"}};
    return {a, b};
}

std::vector<WebAccount> sample_accounts() {
    return {WebAccount{"ana", kParola, std::nullopt},
            WebAccount{"Bunica", "x", std::vector<std::string>{"Tel Ana", "PC"}},
            WebAccount{"gol", "y", std::vector<std::string>{}}};
}

Program sample_program() {
    return Program{true, {Interval{{1, 2, 3, 4, 5}, "22:00", "07:00"}, Interval{{6, 7}, "00:00", "23:59"}}};
}

TEST(StoreRecordsDevices, RegisterFileRoundTripsThroughItsGoldenForm) {
    const auto devices = sample_devices();
    EXPECT_EQ(write_devices(devices), golden("telefoane.json"));
    auto back = read_devices(golden("telefoane.json"));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, devices);
    EXPECT_EQ(write_devices({}), "[]");
    EXPECT_EQ(read_devices("[]").value(), std::vector<Device>{});
}

TEST(StoreRecordsDevices, DeviceWithoutReportGetsTheDefaultAndWritesItInFull) {
    const std::string text =
        R"([{"id":"abcdefgh","key_hash":"k","nume":"n","model":"m","producator":"p","android":"a",)"
        R"("stare":"asteptare","prima_data":1,"ultima_data":2,"ultimul_ip":"","fisiere":0,"octeti":0}])";
    auto r = read_devices(text);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].telefon, PhoneState{});
    EXPECT_EQ(dump_compact(to_text((*r)[0])["telefon"]),
              R"({"asculta":false,"prag":0,"baterie":0,"incarca":false,"liber_mb":0,"eroare":""})");
}

// Each case changes one thing in a stored phone; any fault rejects the whole file.
TEST(StoreRecordsDevices, OneBadRecordRejectsTheFile) {
    const std::string head = R"({"id":"abcdefgh","key_hash":"k","nume":"n","model":"m","producator":"p",)"
                             R"("android":"a","prima_data":1,"ultima_data":2,"ultimul_ip":"",)";
    const std::string good_phone =
        R"("telefon":{"asculta":true,"prag":-1,"baterie":-1,"incarca":false,"liber_mb":-1,"eroare":""})";
    struct Case {
        std::string tail;  // stare, counts and telefon
        bool ok;
    };
    const Case cases[] = {
        {R"("stare":"acceptat","fisiere":0,"octeti":0,)" + good_phone, true},
        {R"("stare":{"refuzat":null},"fisiere":0,"octeti":0,)" + good_phone, true},
        {R"("stare":"aceptat","fisiere":0,"octeti":0,)" + good_phone, false},
        {R"("stare":"Acceptat","fisiere":0,"octeti":0,)" + good_phone, false},
        {R"("stare":{"acceptat":1},"fisiere":0,"octeti":0,)" + good_phone, false},
        {R"("stare":{"acceptat":null,"refuzat":null},"fisiere":0,"octeti":0,)" + good_phone, false},
        {R"("stare":null,"fisiere":0,"octeti":0,)" + good_phone, false},
        {R"("stare":"acceptat","fisiere":-1,"octeti":0,)" + good_phone, false},
        {R"("stare":"acceptat","fisiere":0,"octeti":1.5,)" + good_phone, false},
        {R"("stare":"acceptat","fisiere":0,"octeti":0,"telefon":null)", false},
        {R"("stare":"acceptat","fisiere":0,"octeti":0,"telefon":{"asculta":true})", false},
        {R"("stare":"acceptat","fisiere":0,"octeti":0,"telefon":[true,2147483648,0,false,0,""])", false},
        {R"("stare":"acceptat","fisiere":0,"octeti":0,"telefon":[true,-2147483648,0,false,0,""])", true},
        {R"("stare":"acceptat","stare":"acceptat","fisiere":0,"octeti":0)", false},
        {R"("stare":"acceptat","fisiere":0)", false},
    };
    const std::string first_ok = head + R"("stare":"acceptat","fisiere":0,"octeti":0})";
    for (const auto& c : cases) {
        const std::string text = "[" + first_ok + "," + head + c.tail + "}]";
        EXPECT_EQ(read_devices(text).ok(), c.ok) << c.tail;
    }
    EXPECT_FALSE(read_devices("{}").ok());
    EXPECT_FALSE(read_devices("[" + first_ok + "] x").ok());
}

TEST(StoreRecordsDevices, ArrayFormReadsLikeTheObjectForm) {
    const std::string values =
        R"("abcdefgh","k","n","m","p","a","acceptat",1,2,"10.0.0.2",3,4)";
    auto without_phone = read_json_text<Device>("[" + values + "]");
    ASSERT_TRUE(without_phone.ok()) << without_phone.error();
    EXPECT_EQ(without_phone->telefon, PhoneState{});
    EXPECT_EQ(without_phone->ultimul_ip, "10.0.0.2");
    EXPECT_EQ(without_phone->octeti, 4u);

    auto with_phone = read_json_text<Device>("[" + values + R"(,[true,50,-1,true,-1,"e"]])");
    ASSERT_TRUE(with_phone.ok()) << with_phone.error();
    EXPECT_EQ(with_phone->telefon, (PhoneState{true, 50, -1, true, -1, "e"}));

    EXPECT_FALSE(read_json_text<Device>("[" + values + R"(,[true,50,-1,true,-1,"e"],1])").ok());
    EXPECT_FALSE(read_json_text<Device>(R"(["abcdefgh","k","n"])").ok());
}

TEST(StoreRecordsDevices, ViewLeavesOutTheKeyHashInBothForms) {
    const DeviceView view = device_view(sample_devices()[1]);
    EXPECT_EQ(dump_compact(to_text(view)), golden("device_view.text.json"));
    EXPECT_EQ(dump_compact(to_value(view)), golden("device_view.value.json"));
}

TEST(StoreRecordsAccounts, WrittenFormKeepsSourcesOnlyWhenPresent) {
    const auto accounts = sample_accounts();
    TextJson list = TextJson::array();
    for (const auto& a : accounts) list.push_back(to_text(a));
    EXPECT_EQ(dump_pretty(list), golden("web_conturi.json"));
    EXPECT_EQ(read_json_text<std::vector<WebAccount>>(golden("web_conturi.json")).value(), accounts);

    // "surse": null reads as all sources and is written back without the key.
    auto nulled = read_json_text<WebAccount>(R"({"surse":null,"parola":"p","utilizator":"u"})");
    ASSERT_TRUE(nulled.ok());
    EXPECT_EQ(dump_compact(to_text(*nulled)), R"({"utilizator":"u","parola":"p"})");
}

TEST(StoreRecordsAccounts, ViewsWriteNullForAllSources) {
    TextJson text = TextJson::array();
    ValueJson value = ValueJson::array();
    for (const auto& a : sample_accounts()) {
        text.push_back(to_text(account_view(a)));
        value.push_back(to_value(account_view(a)));
    }
    EXPECT_EQ(dump_compact(text), golden("account_views.text.json"));
    EXPECT_EQ(dump_compact(value), golden("account_views.value.json"));
}

TEST(StoreRecordsProgram, ThreeWrittenFormsAndReadingBack) {
    const Program p = sample_program();
    EXPECT_EQ(dump_pretty(to_text(p)), golden("program.pretty.json"));
    EXPECT_EQ(dump_compact(to_text(p)), golden("program.text.json"));
    EXPECT_EQ(dump_compact(to_value(p)), golden("program.value.json"));
    for (const char* name : {"program.pretty.json", "program.text.json", "program.value.json"})
        EXPECT_EQ(read_json_text<Program>(golden(name)).value(), p) << name;
    EXPECT_EQ(dump_compact(to_text(Program{})), R"({"activ":false,"intervale":[]})");
}

TEST(StoreRecordsProgram, DaysMustFitEightBitsAndEveryKeyIsRequired) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"activ":true,"intervale":[{"zile":[0,8],"de":"x","pana":"y"}]})", true},
        {R"({"activ":true,"intervale":[{"zile":[255],"de":"x","pana":"y"}]})", true},
        {R"({"activ":true,"intervale":[{"zile":[300],"de":"x","pana":"y"}]})", false},
        {R"({"activ":true,"intervale":[{"zile":[-1],"de":"x","pana":"y"}]})", false},
        {R"({"activ":true,"intervale":[{"zile":[1],"de":"x"}]})", false},
        {R"({"activ":true})", false},
        {R"({"intervale":[]})", false},
        {R"({"activ":1,"intervale":[]})", false},
        {R"([false,[[[1,2,3],"18:00","07:00"]]])", true},
        {R"([false])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_json_text<Program>(c.text).ok(), c.ok) << c.text;
}

}  // namespace
}  // namespace kroa
