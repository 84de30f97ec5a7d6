#include <gtest/gtest.h>

#include <cstdlib>

#include "application/texts.hpp"
#include "platform/languages.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

TEST(ApplicationTexts, TableHoldsEveryKeyInEveryLanguage) {
    struct Case {
        const char* lang;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"ro", "tray_tip", "Kroa \u2013 prime\u0219te zgomotele de acas\u0103"},
        {"en", "tray_tip", "Kroa \u2013 receiving the noises at home"},
        {"de", "tray_quit", "Beenden (Empfang stoppen)"},
        {"ro", "tray_quit", "Ie\u0219ire (opre\u0219te primirea)"},
        {"ro", "notif_body", "vrea s\u0103 trimit\u0103 \u00eenregistr\u0103ri. Deschide Kroa ca s\u0103-l accep\u021bi."},
        {"de", "notif_title", "Kroa: neues Handy"},
        {"en", "err_port", "Cannot open any port for receiving."},
        {"de", "err_disc", "Automatische Suche startet nicht"},
        {"ro", "tray_folder", "Deschide folderul"},
        {"de", "tray_open", "Kroa \u00f6ffnen"},
    };
    for (const Case& c : cases) EXPECT_EQ(tray_text(c.lang, c.key), c.text) << c.lang << " " << c.key;

    const char* keys[] = {"tray_tip", "tray_open", "tray_folder", "tray_quit",
                          "notif_title", "notif_body", "notif_body_accepted", "err_port", "err_disc"};
    for (const char* lang : {"ro", "en", "de"})
        for (const char* key : keys) EXPECT_FALSE(tray_text(lang, key).empty()) << lang << " " << key;
}

TEST(ApplicationTexts, UnknownLanguageOrKeyGivesEmptyText) {
    EXPECT_EQ(tray_text("fr", "tray_tip"), "");
    EXPECT_EQ(tray_text("RO", "tray_tip"), "");
    EXPECT_EQ(tray_text("ro", "TRAY_TIP"), "");
    EXPECT_EQ(tray_text("ro", "tray_tip "), "");
    EXPECT_EQ(tray_text("", ""), "");
}

TEST(ApplicationTexts, UiLanguageRule) {
    struct Case {
        const char* limba;
        std::vector<std::string> system;
        const char* want;
    };
    const Case cases[] = {
        {"de", {"ro-RO"}, "de"},          // an exact setting wins over the system
        {"ro", {}, "ro"},
        {"en", {"de"}, "en"},
        {"auto", {"ro-MD", "en"}, "ro"},  // Romanian of Moldova
        {"auto", {"fr-FR", "ro"}, "en"},  // only the first entry counts
        {"auto", {"DE-at"}, "de"},        // lower-cased before the test
        {"auto", {}, "en"},
        {"auto", {"r"}, "en"},            // fewer than two characters
        {"auto", {""}, "en"},
        {"EN", {"de-DE"}, "de"},          // not one of the three codes: the system decides
        {"de ", {"ro"}, "ro"},
        {"", {"romansh"}, "ro"},          // the rule is a prefix test, nothing more
    };
    for (const Case& c : cases) EXPECT_EQ(ui_language(c.limba, c.system), c.want) << c.limba;
}

using test_support::ScopedEnv;

TEST(ApplicationTexts, SystemLanguagesComeFromTheLocaleVariables) {
    {
        ScopedEnv a("LANGUAGE", "ro_MD.UTF-8:fr");
        std::vector<std::string> langs = system_ui_languages();
        ASSERT_FALSE(langs.empty());
        EXPECT_EQ(langs.front(), "ro-MD");
        EXPECT_EQ(ui_language("auto"), "ro");
        for (const std::string& l : langs) EXPECT_NE(l, "C");
    }
    {
        ScopedEnv a("LANGUAGE", std::nullopt), b("LC_ALL", "C"), c("LC_MESSAGES", std::nullopt), d("LANG", std::nullopt);
        EXPECT_TRUE(system_ui_languages().empty());
        EXPECT_EQ(ui_language("auto"), "en");
        EXPECT_EQ(ui_language("de"), "de");
    }
    {
        ScopedEnv a("LANGUAGE", std::nullopt), b("LC_ALL", std::nullopt), c("LC_MESSAGES", std::nullopt), d("LANG", "de_AT.UTF-8");
        EXPECT_EQ(ui_language("auto"), "de");
    }
}

}  // namespace
}  // namespace kroa
