#include <gtest/gtest.h>

#include <climits>

#include "store/settings.hpp"
#include "support/store_golden.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;

Settings full_settings() {
    Settings s;
    s.inbox = "/home/ana/Înregistrări \"noi\"\\C:\\x\t/";
    s.accepta_automat = true;
    s.limba = "de";
    s.pc_microfon = true;
    s.pc_microfon_nume = "Microfon USB";
    s.pc_prag = 5;
    s.camera = true;
    s.camera_nume = "Cameră\x01";
    s.web_conturi = {
        {"ana", "pbkdf2-sha256$150000$s$h", std::nullopt},
        {"Bogdan", "pbkdf2-sha256$1$t$00", std::vector<std::string>{"PC", "Tel Ana"}},
        {"cineva", "x", std::vector<std::string>{}},
    };
    s.tunel = true;
    s.tunel_nume = "";
    s.tunel_adresa = "casa.example.org";
    s.tunel_token = "token-simplu-t";
    s.loc_nume = "Casa de la țară";
    s.program = Program{true, {Interval{{1, 2, 7}, "18:00", "07:00"}}};
    s.pauza_pana = INT64_MAX;
    s.paza_camera = true;
    s.paza_sens = "mare";
    s.clip_zile = 3650;
    s.actualizari_auto = false;
    s.cf_token = "token-simplu-c";
    s.cf_domeniu = "exemplu.ro";
    return s;
}

TEST(StoreSettings, FileFormIsExactAndReadsBack) {
    const Settings s = full_settings();
    const std::string text = settings_file_text(s, StoredTokens{"PROTEJAT-T", "PROTEJAT-C"});
    EXPECT_EQ(text, test_support::golden("setari_full.json"));

    auto back = read_settings_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    Settings expected = s;
    expected.tunel_token = "PROTEJAT-T";
    expected.cf_token = "PROTEJAT-C";
    EXPECT_EQ(*back, expected);
}

TEST(StoreSettings, EmptyOptionalTextsAreLeftOut) {
    Settings s = full_settings();
    s.loc_nume.clear();
    s.web_utilizator = "vechi";
    const std::string text = settings_file_text(s, StoredTokens{});
    EXPECT_EQ(text.find("\"tunel_token\""), std::string::npos);
    EXPECT_EQ(text.find("\"cf_token\""), std::string::npos);
    EXPECT_EQ(text.find("\"loc_nume\""), std::string::npos);
    EXPECT_EQ(text.find("\"web_parola\""), std::string::npos);
    // A non-empty legacy name is written between the accounts and "tunel".
    EXPECT_LT(text.find("\"web_conturi\""), text.find("\"web_utilizator\": \"vechi\""));
    EXPECT_LT(text.find("\"web_utilizator\""), text.find("\"tunel\""));
    // loc_nume stands between tunel_adresa and program.
    s.loc_nume = "Casa";
    const std::string with_place = settings_file_text(s, StoredTokens{});
    EXPECT_NE(with_place.find("\"tunel_adresa\": \"casa.example.org\",\n  \"loc_nume\": \"Casa\",\n  \"program\""),
              std::string::npos);
    EXPECT_NE(with_place.back(), '\n');
}

TEST(StoreSettings, FreshValuesAndDefaultFolder) {
    ScopedEnv home("HOME", "/home/ana");
    {
        ScopedEnv profile("USERPROFILE", std::nullopt);
        const Settings s = fresh_settings();
        EXPECT_EQ(s.inbox, "/home/ana/Documents/Kroa");
        Settings absent;
        absent.inbox = s.inbox;
        EXPECT_EQ(s, absent) << "a fresh install equals the absent-key values";
        EXPECT_EQ(s.limba, "auto");
        EXPECT_EQ(s.pc_prag, 60u);
        EXPECT_EQ(s.tunel_nume, "kroa");
        EXPECT_EQ(s.paza_sens, "medie");
        EXPECT_TRUE(s.actualizari_auto);
        EXPECT_EQ(s.cf_domeniu, default_cf_domain());
    }
    {
        ScopedEnv profile("USERPROFILE", "/profil/ana");
        EXPECT_EQ(default_data_folder(), "/profil/ana/Documents/Kroa");
    }
    {
        ScopedEnv profile("USERPROFILE", "/profil/\xff");
        EXPECT_EQ(default_data_folder(), "/home/ana/Documents/Kroa") << "not UTF-8: HOME instead";
    }
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(default_data_folder(), "./Documents/Kroa");
}

TEST(StoreSettings, ReadingRules) {
    const std::string base = R"("inbox": "/r", "accepta_automat": true)";
    const std::string all24 =
        R"(["/r", true, "auto", false, "", 60, false, "", [], "", "", false, "kroa", "", "", "",)"
        R"( {"activ": false, "intervale": []}, 0, false, "medie", 0, true, "", "d")";
    struct Case {
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"{" + base + "}", true},
        {"{" + base + "}  \r\n\t ", true},
        {"{" + base + R"(, "limba": "xx", "pc_prag": 5})", true},
        {"{" + base + R"(, "nou": {"a": [1, {"b": null}]}, "nou": 3})", true},
        {"{" + base + R"(, "pauza_pana": 9223372036854775807})", true},
        {"{" + base + R"(, "web_conturi": [{"utilizator": "a", "parola": "p", "surse": null}]})", true},
        {"{" + base + R"(, "program": {"activ": true, "intervale": [[[1, 0, 8], "18:00", "07:00"]]}})", true},
        {R"(["/r", true])", true},
        {R"(["/r", true, "ro", true, "m", 70])", true},
        {"{" + base + R"(, "pc_prag": "60"})", false},
        {"{" + base + R"(, "pc_prag": 60.5})", false},
        {"{" + base + R"(, "pc_prag": 6e1})", false},
        {"{" + base + R"(, "pc_prag": 4294967296})", false},
        {"{" + base + R"(, "clip_zile": -1})", false},
        {"{" + base + R"(, "pauza_pana": 9223372036854775808})", false},
        {"{" + base + R"(, "camera": null})", false},
        {"{" + base + R"(, "inbox": "/alt"})", false},
        {"{" + base + R"(, "web_conturi": [{"utilizator": "a"}]})", false},
        {"{" + base + R"(, "program": {"activ": true, "intervale": [{"zile": [300], "de": "1", "pana": "2"}]}})", false},
        {"{" + base + R"(, "program": {"activ": true}})", false},
        {R"({"inbox": "/r"})", false},
        {R"({"accepta_automat": true})", false},
        {"{" + base + "} {}", false},
        {"{" + base + "} x", false},
        {"\xEF\xBB\xBF{" + base + "}", false},
        {R"(["/r"])", false},
        {all24 + "]", true},
        {all24 + ", 1]", false},
        {"[]", false},
        {"\"text\"", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto read = read_settings_text(c.text);
        EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : " -> " + read.error());
    }
    auto kept = read_settings_text("{" + base + R"(, "limba": "xx", "pc_prag": 5, "clip_zile": 4294967295})");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->limba, "xx");
    EXPECT_EQ(kept->pc_prag, 5u);
    EXPECT_EQ(kept->clip_zile, 4294967295u);
    auto positional = read_settings_text(R"(["/r", true, "ro", true, "m", 70])");
    ASSERT_TRUE(positional.ok());
    EXPECT_EQ(positional->pc_prag, 70u);
    EXPECT_EQ(positional->camera_nume, "");
}

TEST(StoreSettings, WrongKindNamesTheRecord) {
    auto read = read_settings_text("3");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("struct Settings"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace kroa
