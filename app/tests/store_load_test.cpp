#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "base/file_replace.hpp"
#include "store/settings.hpp"
#include "store/settings_changes.hpp"
#include "store/store.hpp"
#include "support/store_golden.hpp"
#include "support/store_support.hpp"

namespace kroa {
namespace {

using test_support::file_mode;
using test_support::MemorySecretBox;
using test_support::read_file;
using test_support::StoreEnv;

const std::string kAside = "setari.json.stricat-1700000000123";

std::string fresh_golden(const StoreEnv& env) {
    std::string g = test_support::golden("setari_fresh.json");
    auto put = [&g](const std::string& mark, const std::string& value) {
        g.replace(g.find(mark), mark.size(), value);
    };
    put("@HOME@", (env.dir / "home").string());
    put("@CF_DOMAIN@", default_cf_domain());
    return g;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StoreLoad, FreshStartInAnEmptyHome) {
    StoreEnv env;
    std::filesystem::create_directories(env.dir / "home");
    auto store = env.load();
    EXPECT_EQ(file_mode(env.folder()), 0700u);
    EXPECT_EQ(file_mode(env.file("setari.json")), 0600u);
    EXPECT_EQ(read_file(env.file("setari.json")), fresh_golden(env));
    EXPECT_EQ(names_in(env.folder()), std::vector<std::string>{"setari.json"});
    EXPECT_EQ(settings_snapshot(*store), fresh_settings());
    EXPECT_TRUE(store->state.lock()->devices.empty());
    EXPECT_TRUE(store->state.lock()->received.empty());
    EXPECT_EQ(store->data_folder, env.folder());
}

TEST(StoreLoad, UnusableSettingsGiveFreshValuesAndAreKeptAside) {
    const std::string base = R"("inbox": "/r", "accepta_automat": true)";
    const std::string cases[] = {
        "{" + base + R"(, "pc_prag": "60"})",
        "{" + base + R"(, "camera": null})",
        "{" + base + R"(, "inbox": "/r"})",
        R"({"inbox": "/r"})",
        "{" + base + "} {}",
        "\xEF\xBB\xBF{" + base + "}",
        "nu e json",
        "",
    };
    for (const std::string& bytes : cases) {
        StoreEnv env;
        env.put("setari.json", bytes);
        auto store = env.load();
        EXPECT_EQ(settings_snapshot(*store), fresh_settings()) << bytes;
        EXPECT_EQ(read_file(env.file("setari.json")), fresh_golden(env)) << bytes;
        EXPECT_EQ(read_file(env.file(kAside)), bytes);
    }
}

TEST(StoreLoad, SettingsThatReadAreKeptAndRewrittenInFull) {
    StoreEnv env;
    env.put("setari.json", R"({"necunoscut": {"x": [1, 2]}, "accepta_automat": true, "limba": "xx", "inbox": "C:\\Users\\Ana\\Kroa", "pc_prag": 5})"
                           "\n\n");
    auto store = env.load();
    Settings want = fresh_settings();
    want.inbox = "C:\\Users\\Ana\\Kroa";
    want.accepta_automat = true;
    want.limba = "xx";
    want.pc_prag = 5;
    EXPECT_EQ(settings_snapshot(*store), want);
    const std::string text = read_file(env.file("setari.json"));
    EXPECT_EQ(text, settings_file_text(want, StoredTokens{}));
    EXPECT_EQ(text.find("necunoscut"), std::string::npos);
    EXPECT_NE(text.find(R"("inbox": "C:\\Users\\Ana\\Kroa")"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(env.file(kAside)));
}

TEST(StoreLoad, LegacyAccountMigratedOrDropped) {
    const std::string base = R"("inbox": "/r", "accepta_automat": false)";
    const std::string existing = R"(, "web_conturi": [{"utilizator": "ion", "parola": "h1", "surse": ["PC"]}])";
    struct Case {
        std::string extra;
        std::vector<WebAccount> want;
    };
    const Case cases[] = {
        {R"(, "web_utilizator": "Ana", "web_parola": "pbkdf2-sha256$1$s$00")",
         {{"Ana", "pbkdf2-sha256$1$s$00", std::nullopt}}},
        {existing + R"(, "web_utilizator": "Ana", "web_parola": "h2")",
         {{"ion", "h1", std::vector<std::string>{"PC"}}}},
        {R"(, "web_utilizator": "Ana", "web_parola": "")", {}},
        {R"(, "web_utilizator": "", "web_parola": "h2")", {}},
    };
    for (const Case& c : cases) {
        StoreEnv env;
        env.put("setari.json", "{" + base + c.extra + "}");
        auto store = env.load();
        const Settings s = settings_snapshot(*store);
        EXPECT_EQ(s.web_conturi, c.want) << c.extra;
        EXPECT_EQ(s.web_utilizator, "");
        EXPECT_EQ(s.web_parola, "");
        const std::string text = read_file(env.file("setari.json"));
        EXPECT_EQ(text.find("web_utilizator"), std::string::npos);
        EXPECT_EQ(text.find("web_parola"), std::string::npos);
        EXPECT_EQ(env.settings_in_file().web_conturi, c.want);
    }
}

TEST(StoreLoad, ReceivedIndexLines) {
    StoreEnv env;
    const std::string lower = std::string(64, 'a');
    const std::string upper = std::string(64, 'B');
    env.put("primite.txt", "\n" + lower + "\r\n   \r\n  " + upper + "  \n\t" + lower + "\n\xC2\xA0x1\xE2\x80\x83\ny2");
    auto store = env.load();
    const auto received = store->state.lock()->received;
    EXPECT_EQ(received, (std::unordered_set<std::string>{lower, upper, "x1", "y2"}));
    EXPECT_EQ(received.count(std::string(64, 'b')), 0u) << "case is kept";
    EXPECT_TRUE(std::filesystem::exists(env.file("primite.txt")));
}

TEST(StoreLoad, ReceivedIndexStopsAtTheFirstLineThatIsNotUtf8) {
    StoreEnv env;
    env.put("primite.txt", "unu\ndoi\r\ntr\xFF" "ei\npatru\n");
    auto store = env.load();
    EXPECT_EQ(store->state.lock()->received, (std::unordered_set<std::string>{"unu", "doi"}));
}

TEST(StoreLoad, Register) {
    {
        StoreEnv env;
        const std::string good =
            R"([{"id": "telefon-1", "key_hash": "ab", "nume": "Ana", "model": "m", "producator": "p",)"
            R"( "android": "14", "stare": "acceptat", "prima_data": 1, "ultima_data": 2, "ultimul_ip": "",)"
            R"( "fisiere": 3, "octeti": 4}])";
        env.put("telefoane.json", good);
        auto store = env.load();
        const auto devices = store->state.lock()->devices;
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].nume, "Ana");
        EXPECT_EQ(devices[0].stare, DeviceStatus::acceptat);
        EXPECT_EQ(read_file(env.file("telefoane.json")), good) << "loading does not rewrite the register";
    }
    {
        StoreEnv env;
        const std::string bad = R"([{"id": "telefon-1", "stare": "acceptatt"}])";
        env.put("telefoane.json", bad);
        auto store = env.load();
        EXPECT_TRUE(store->state.lock()->devices.empty());
        EXPECT_FALSE(std::filesystem::exists(env.file("telefoane.json")));
        EXPECT_EQ(read_file(env.file("telefoane.json.stricat-1700000000123")), bad);
    }
}

TEST(StoreLoad, LeftoverTemporaryIsReused) {
    StoreEnv env;
    env.put("setari.tmp", std::string(10000, 'z'));
    ::chmod(env.file("setari.tmp").c_str(), 0644);
    auto store = env.load();
    EXPECT_FALSE(std::filesystem::exists(env.file("setari.tmp")));
    EXPECT_EQ(read_file(env.file("setari.json")), fresh_golden(env));
    EXPECT_EQ(file_mode(env.file("setari.json")), 0600u);
}

TEST(StoreLoad, FailedSavesAreReportedAndMemoryKeepsTheChange) {
    StoreEnv env;
    auto store = env.load();
    std::filesystem::remove_all(env.folder());
    {
        auto l = store->state.lock();
        l->settings.limba = "en";
    }
    Status st = save_settings(*store);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "salvare|No such file or directory (os error 2)");
    EXPECT_EQ(settings_snapshot(*store).limba, "en");

    // A recordings folder that is not UTF-8 cannot be written; the file keeps its last form.
    std::filesystem::create_directories(env.folder());
    ASSERT_TRUE(save_settings(*store).ok());
    const std::string before = read_file(env.file("setari.json"));
    store->state.lock()->settings.inbox = "/media/\xE9t\xE9";
    st = save_settings(*store);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("salvare|", 0), 0u);
    EXPECT_NE(st.error().find("(os error 84)"), std::string::npos) << st.error();
    EXPECT_EQ(read_file(env.file("setari.json")), before);
}

TEST(StoreLoad, TokensAreProtectedInTheFileAndReadBack) {
    StoreEnv env;
    auto key_box = std::make_shared<FileKeySecretBox>(env.dir / "config" / "com.dalvorn.kroa" / "cheie");
    const std::string tunnel = "eyJhIjoiZjAwYmFyIiwidCI6IjEyMyJ9AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    const std::string cf = "cf_TOKEN-123/abc";
    {
        // A file of an older version holds the tokens plain.
        env.put("setari.json", R"({"inbox": "/r", "accepta_automat": false, "tunel_token": ")" + tunnel +
                                   R"(", "cf_token": ")" + cf + R"("})");
        auto store = load_store(env.folder(), key_box, env.clock);
        EXPECT_EQ(settings_snapshot(*store).tunel_token, tunnel);
        EXPECT_EQ(settings_snapshot(*store).cf_token, cf);
    }
    const std::string text = read_file(env.file("setari.json"));
    EXPECT_EQ(text.find(tunnel), std::string::npos);
    EXPECT_EQ(text.find(cf), std::string::npos);
    EXPECT_NE(text.find(R"("tunel_token": "kroa-secret1:)"), std::string::npos);
    EXPECT_NE(text.find(R"("cf_token": "kroa-secret1:)"), std::string::npos);

    auto again = load_store(env.folder(), std::make_shared<FileKeySecretBox>(env.dir / "config" / "com.dalvorn.kroa" / "cheie"), env.clock);
    EXPECT_EQ(settings_snapshot(*again).tunel_token, tunnel);
    EXPECT_EQ(settings_snapshot(*again).cf_token, cf);
    again.reset();

    // Under another key the tokens cannot be opened: memory holds none, the rest loads, and
    // the file keeps them as they were.
    auto other = load_store(env.folder(), std::make_shared<FileKeySecretBox>(env.dir / "alt" / "cheie"), env.clock);
    EXPECT_EQ(settings_snapshot(*other).tunel_token, "");
    EXPECT_EQ(settings_snapshot(*other).inbox, "/r");
    EXPECT_EQ(read_file(env.file("setari.json")), text);
    EXPECT_FALSE(std::filesystem::exists(env.dir / "alt" / "cheie")) << "no key is made for tokens it cannot open";
}

TEST(StoreLoad, TokenThatCannotBeOpenedIsKeptUntilTheUserGivesOne) {
    StoreEnv env;
    const std::string tunnel = *env.box->protect("tunel-secret-0123456789");
    const std::string cf = *env.box->protect("cf-secret");
    env.put("setari.json", R"({"inbox": "/r", "accepta_automat": false, "tunel_token": ")" + tunnel +
                               R"(", "cf_token": ")" + cf + R"("})");
    auto in_file = [&](const char* key) {
        auto read = read_settings_text(read_file(env.file("setari.json")));
        EXPECT_TRUE(read.ok());
        return std::string(key) == "cf_token" ? read->cf_token : read->tunel_token;
    };
    // The key cannot open them (missing, unreadable or another): no token in memory, the
    // reason beside it, and the file keeps both exactly, through every save.
    env.box->fail_unprotect = true;
    auto store = env.load();
    EXPECT_EQ(settings_snapshot(*store).cf_token, "");
    EXPECT_EQ(settings_snapshot(*store).tunel_token, "");
    EXPECT_EQ(store->state.lock()->cf_token_file.eroare, "cheie|valoare protejata de alta cheie sau stricata");
    EXPECT_EQ(in_file("cf_token"), cf);
    ASSERT_TRUE(set_language(*store, "de").ok());
    EXPECT_EQ(in_file("cf_token"), cf);
    EXPECT_EQ(in_file("tunel_token"), tunnel);

    // Once the key is back, the next start has them again.
    env.box->fail_unprotect = false;
    store = env.load();
    EXPECT_EQ(settings_snapshot(*store).cf_token, "cf-secret");
    EXPECT_EQ(settings_snapshot(*store).tunel_token, "tunel-secret-0123456789");
    EXPECT_EQ(store->state.lock()->cf_token_file.eroare, "");

    // Only the user replaces them: a new Cloudflare token, and the tunnel token cleared.
    env.box->fail_unprotect = true;
    store = env.load();
    ASSERT_TRUE(set_cloudflare_account(*store, std::string_view("cf-nou"), "exemplu.ro").ok());
    EXPECT_EQ(*MemorySecretBox().unprotect(in_file("cf_token")), "cf-nou");
    EXPECT_EQ(store->state.lock()->cf_token_file.eroare, "");
    EXPECT_EQ(in_file("tunel_token"), tunnel);
    ASSERT_TRUE(set_tunnel(*store, false, "kroa", "", std::string_view("")).ok());
    EXPECT_EQ(in_file("tunel_token"), "");
    EXPECT_EQ(store->state.lock()->tunel_token_file.eroare, "");
}

TEST(StoreLoad, NewTokenThatCannotBeProtectedLeavesTheStoredOneOnDisk) {
    // The key file cannot be read: the stored tokens cannot be opened, nor new ones protected.
    struct Case {
        const char* what;
        std::function<Status(Store&)> give_new;
        std::function<std::string(const Settings&)> token_of;
        std::string want_other;  // a field the same change sets, saved all the same
        std::function<std::string(const Settings&)> other_of;
    };
    const Case cases[] = {
        {"cloudflare", [](Store& s) { return set_cloudflare_account(s, std::string_view("cf-nou"), "nou.ro"); },
         [](const Settings& s) { return s.cf_token; }, "nou.ro", [](const Settings& s) { return s.cf_domeniu; }},
        {"tunnel", [](Store& s) { return set_tunnel(s, true, "nume-nou", "", std::string_view("tunel-nou")); },
         [](const Settings& s) { return s.tunel_token; }, "nume-nou", [](const Settings& s) { return s.tunel_nume; }},
        {"kit", [](Store& s) {
             Kit kit;
             kit.loc = "Casa";
             kit.adresa = "casa.exemplu.ro";
             kit.tunel_token = "tunel-din-kit";
             return apply_kit_settings(s, kit);
         },
         [](const Settings& s) { return s.tunel_token; }, "Casa", [](const Settings& s) { return s.loc_nume; }},
    };
    for (const Case& c : cases) {
        StoreEnv env;
        const std::string tunnel = *env.box->protect("tunel-vechi");
        const std::string cf = *env.box->protect("cf-vechi");
        env.put("setari.json", R"({"inbox": "/r", "accepta_automat": false, "tunel_token": ")" + tunnel +
                                   R"(", "cf_token": ")" + cf + R"("})");
        env.box->fail_unprotect = true;
        env.box->fail_protect = true;
        auto store = env.load();
        const TokenInFile cf_before = store->state.lock()->cf_token_file;
        const TokenInFile tunnel_before = store->state.lock()->tunel_token_file;

        Status st = c.give_new(*store);
        ASSERT_FALSE(st.ok()) << c.what;
        EXPECT_EQ(st.error(), "token_nesalvat|protejare oprita in test") << c.what;
        const Settings in_file = *read_settings_text(read_file(env.file("setari.json")));  // tokens as stored
        EXPECT_EQ(in_file.cf_token, cf) << c.what << ": the old protected value, byte for byte";
        EXPECT_EQ(in_file.tunel_token, tunnel) << c.what;
        EXPECT_EQ(c.other_of(in_file), c.want_other) << c.what << ": the rest of the change is saved";
        EXPECT_EQ(c.token_of(settings_snapshot(*store)), "") << c.what << ": the new token is not kept";
        EXPECT_EQ(store->state.lock()->cf_token_file.stored, cf_before.stored) << c.what;
        EXPECT_EQ(store->state.lock()->tunel_token_file.eroare, tunnel_before.eroare) << c.what;

        // Once the key can be read again, the old tokens are all there.
        env.box->fail_unprotect = false;
        env.box->fail_protect = false;
        store = env.load();
        EXPECT_EQ(settings_snapshot(*store).cf_token, "cf-vechi") << c.what;
        EXPECT_EQ(settings_snapshot(*store).tunel_token, "tunel-vechi") << c.what;
    }
}

TEST(StoreLoad, PlainTokenThatCannotBeProtectedStaysAsItWas) {
    StoreEnv env;
    env.put("setari.json", R"({"inbox": "/r", "accepta_automat": false, "cf_token": "cf-vechi"})");
    env.box->fail_protect = true;
    auto store = env.load();
    EXPECT_EQ(settings_snapshot(*store).cf_token, "cf-vechi");
    // Leaving it out would lose it at the next start; it stays as the file had it.
    EXPECT_NE(read_file(env.file("setari.json")).find(R"("cf_token": "cf-vechi")"), std::string::npos);
    env.box->fail_protect = false;
    store = env.load();
    EXPECT_EQ(settings_snapshot(*store).cf_token, "cf-vechi");
    EXPECT_NE(read_file(env.file("setari.json")).find(R"("cf_token": "kroa-secret1:)"), std::string::npos);
}

TEST(StoreLoad, TokenThatCannotBeProtectedIsNeverWrittenPlain) {
    StoreEnv env;
    auto store = env.load();
    store->state.lock()->settings.cf_token = "secret-cf";
    env.box->fail_protect = true;
    Status st = save_settings(*store);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("salvare|", 0), 0u);
    const std::string text = read_file(env.file("setari.json"));
    EXPECT_EQ(text.find("secret-cf"), std::string::npos);
    EXPECT_EQ(text.find("cf_token"), std::string::npos);
    EXPECT_EQ(settings_snapshot(*store).cf_token, "secret-cf");
}

TEST(StoreLoad, UnreadableFolderStillGivesAStore) {
    StoreEnv env;
    // A file where the data folder should be: nothing can be read or written.
    std::filesystem::create_directories(env.folder().parent_path());
    test_support::write_file(env.folder(), "x");
    auto store = env.load();
    EXPECT_EQ(settings_snapshot(*store), fresh_settings());
    EXPECT_FALSE(save_settings(*store).ok());
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

TEST(StoreLoadDeathTest, AChangeThatFailsHalfwayStopsEveryLaterUser) {
    test_support::StoreEnv env;
    auto store = env.load();
    try {
        (void)change_settings(*store, [](Settings& s) {
            s.limba = "de";
            throw std::runtime_error("bug");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_DEATH((void)settings_snapshot(*store), "poisoned");
    EXPECT_DEATH((void)save_settings(*store), "poisoned");
}

}  // namespace
}  // namespace kroa
