#include <gtest/gtest.h>

#include <chrono>

#include "store/password.hpp"
#include "store/web_accounts.hpp"
#include "support/cpu_time.hpp"
#include "support/store_support.hpp"

namespace kroa {
namespace {

using test_support::StoreEnv;

using Sources = std::optional<std::vector<std::string>>;

TEST(StoreWebAccounts, SameNameTrimsAndLowerCases) {
    EXPECT_TRUE(same_name("  Ana\u00a0", "ana"));
    EXPECT_TRUE(same_name("ȘTEFAN", "ștefan"));
    EXPECT_FALSE(same_name("ana_b", "ana b")) << "'_' is not a blank for account names";
    EXPECT_FALSE(same_name("ana", "anna"));
}

TEST(StoreWebAccounts, SaveChecksInOrderAndChangesNothingOnError) {
    StoreEnv env;
    auto store = env.load();
    const std::string file_before = test_support::read_file(env.file("setari.json"));
    struct Case {
        std::string name, password, error;
    };
    const Case cases[] = {
        {" \t\x01\u00a0 ", "", "nume"},
        {" \t\x01\u0085", "scurta", "nume"},
        // Longer than the stored limit once cleaned: refused, never cut without a word.
        {std::string(41, 'x'), "parola-lunga", "nume_lung"},
        {" " + std::string(40, 'x') + "\u0103 ", "scurta", "nume_lung"},  // 41 characters, checked first
        {"ana", "1234567", "parola_scurta"},
        {"ana", "ăîșțâăî", "parola_scurta"},  // 7 characters, 14 bytes
        {"ana", "", "parola_lipsa"},
    };
    for (const Case& c : cases) {
        auto r = save_web_account(*store, c.name, c.password);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << " / " << c.password;
    }
    EXPECT_TRUE(web_accounts(*store).empty());
    EXPECT_EQ(test_support::read_file(env.file("setari.json")), file_before);
}

TEST(StoreWebAccounts, AddUpdateAndKeepTheStoredName) {
    StoreEnv env;
    auto store = env.load();
    auto added = save_web_account(*store, "  Ana\x07 ", "        ");  // 8 blanks are a password
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(*added, "Ana");
    const Settings s1 = env.settings_in_file();
    ASSERT_EQ(s1.web_conturi.size(), 1u);
    EXPECT_EQ(s1.web_conturi[0].utilizator, "Ana");
    EXPECT_FALSE(s1.web_conturi[0].surse.has_value());
    EXPECT_TRUE(verify_password(s1.web_conturi[0].parola, "        "));

    // Another case and blanks: the same account, its stored name answered.
    auto updated = save_web_account(*store, " ANA ", "ăîșțâăîș");  // 8 characters
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(*updated, "Ana");
    const std::string hash = settings_snapshot(*store).web_conturi.at(0).parola;
    EXPECT_TRUE(verify_password(hash, "ăîșțâăîș"));
    EXPECT_EQ(env.settings_in_file().web_conturi.at(0).parola, hash);

    // No password: the account stays as it is, and the settings are still saved.
    std::filesystem::remove(env.file("setari.json"));
    auto same = save_web_account(*store, "ana", "");
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, "Ana");
    EXPECT_EQ(settings_snapshot(*store).web_conturi.at(0).parola, hash);
    EXPECT_TRUE(std::filesystem::exists(env.file("setari.json")));

    // Exactly the limit, counted in characters and after cleaning, is taken whole.
    const std::string forty = std::string(39, 'x') + "\u0219";
    auto long_name = save_web_account(*store, " \x01" + forty + "\x7f ", "parola-lunga");
    ASSERT_TRUE(long_name.ok()) << long_name.error();
    EXPECT_EQ(*long_name, forty);
    EXPECT_EQ(web_accounts(*store), (std::vector<std::string>{"Ana", forty}));
}

TEST(StoreWebAccounts, SignInCleansTheTypedNameAsAStoredNameIsCleaned) {
    StoreEnv env;
    auto store = env.load();
    ASSERT_TRUE(save_web_account(*store, "Ana\tMaria", "parola sigura").ok());
    ASSERT_EQ(web_accounts(*store), std::vector<std::string>{"AnaMaria"});
    // An account cut to the limit by an older version, and one that is exactly the limit.
    const std::string cut = std::string(40, 'y');
    store->state.lock()->settings.web_conturi.push_back({cut, hash_password("parola sigura"), std::nullopt});
    struct Case {
        std::string typed;
        std::optional<std::string> signed_in;
    };
    const Case cases[] = {
        {"Ana\tMaria", "AnaMaria"},      // as typed when it was made
        {" ana\x01maria\n", "AnaMaria"},  // control characters dropped, trimmed, any case
        {"Ana Maria", std::nullopt},      // a blank is not a control character
        {cut, cut},
        {cut + "zz", cut},                // cut as the older version stored it
        {"y" + cut, cut},
        {std::string(39, 'y'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_web_login(*store, c.typed, "parola sigura"), c.signed_in) << c.typed;
}

TEST(StoreWebAccounts, SourcesAreCleanedAndRemovalTakesEveryMatch) {
    StoreEnv env;
    auto store = env.load();
    store->state.lock()->settings.web_conturi = {
        {"Ana", "h1", std::nullopt}, {"ion", "h2", std::nullopt}, {" ana", "h3", std::nullopt}};

    const std::string long_source = std::string(81, 's');
    ASSERT_TRUE(set_account_sources(*store, "ANA",
                                    std::vector<std::string>{" Tel Ana ", "tel_ana", "  ", "PC", "pc", long_source})
                    .ok());
    EXPECT_EQ(web_account_sources(*store, "ana"),
              Sources(std::vector<std::string>{"Tel Ana", "PC", std::string(80, 's')}));
    EXPECT_EQ(env.settings_in_file().web_conturi.at(0).surse, web_account_sources(*store, "ana"));
    EXPECT_EQ(settings_snapshot(*store).web_conturi.at(2).surse, Sources()) << "only the first match";

    ASSERT_TRUE(set_account_sources(*store, "ion", std::vector<std::string>{}).ok());
    EXPECT_EQ(web_account_sources(*store, "ion"), Sources(std::vector<std::string>{}));
    ASSERT_TRUE(set_account_sources(*store, "ion", std::nullopt).ok());
    EXPECT_EQ(web_account_sources(*store, "ion"), Sources());

    const auto before = settings_snapshot(*store).web_conturi;
    ASSERT_TRUE(set_account_sources(*store, "nimeni", std::vector<std::string>{"PC"}).ok());
    EXPECT_EQ(settings_snapshot(*store).web_conturi, before);
    EXPECT_EQ(web_account_sources(*store, "nimeni"), Sources(std::vector<std::string>{}));
    EXPECT_FALSE(web_account_exists(*store, "nimeni"));
    EXPECT_TRUE(web_account_exists(*store, " ION "));

    const std::vector<WebAccountView> views = web_accounts_view(*store);
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].utilizator, "Ana");
    EXPECT_EQ(views[1].surse, Sources());

    ASSERT_TRUE(remove_web_account(*store, "ana").ok());
    EXPECT_EQ(web_accounts(*store), std::vector<std::string>{"ion"});
    EXPECT_EQ(env.settings_in_file().web_conturi.size(), 1u);
    ASSERT_TRUE(remove_web_account(*store, "nimeni").ok());
    EXPECT_EQ(web_accounts(*store), std::vector<std::string>{"ion"});
}

TEST(StoreWebAccounts, LoginGivesTheStoredName) {
    StoreEnv env;
    auto store = env.load();
    ASSERT_TRUE(save_web_account(*store, "Ana Maria", "parola sigura").ok());
    // A later account of the same name (only possible from an outside file) is never tried.
    store->state.lock()->settings.web_conturi.push_back({"ana maria", hash_password("alta parola"), std::nullopt});
    EXPECT_EQ(check_web_login(*store, "  ANA MARIA ", "parola sigura"), std::optional<std::string>("Ana Maria"));
    EXPECT_EQ(check_web_login(*store, "Ana Maria", "parola sigura "), std::nullopt);
    EXPECT_EQ(check_web_login(*store, "Ana Maria", "alta parola"), std::nullopt);
    EXPECT_EQ(check_web_login(*store, "Ion", "parola sigura"), std::nullopt);
}

TEST(StoreWebAccounts, UnknownNameCostsAsMuchAsAWrongPassword) {
    StoreEnv env;
    auto store = env.load();
    store->state.lock()->settings.web_conturi.push_back({"ana", hash_password("parola sigura"), std::nullopt});
    // The thread's processor time, which other work on a loaded machine does not stretch.
    auto time_of = [&](const char* name) {
        const auto start = test_support::thread_cpu_time();
        EXPECT_EQ(check_web_login(*store, name, "gresita"), std::nullopt);
        return test_support::thread_cpu_time() - start;
    };
    const auto known = time_of("ana");
    const auto unknown = time_of("nimeni");
    // Both run one full PBKDF2; an early answer for unknown names would take a ten-thousandth
    // of it, so a tenth tells the two apart with room to spare.
    EXPECT_GT(unknown * 10, known) << "unknown " << unknown.count() << " known " << known.count();
}

}  // namespace
}  // namespace kroa
