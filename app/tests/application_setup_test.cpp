#include <gtest/gtest.h>

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/setup.hpp"
#include "fake_shell.hpp"
#include "store/settings_changes.hpp"
#include "temp_dir.hpp"

namespace kroa {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string kit_text(const std::string& loc) {
    Kit k;
    k.loc = loc;
    k.adresa = "acasa.exemplu.ro";
    k.tunel_token = std::string(60, 'T');
    k.conturi = {{"mama", "pbkdf2-sha256$150000$abc$def"}};
    return write_kit(k);
}

struct ApplicationSetup : testing::AppTest {
    std::unique_ptr<App> make_app(std::vector<std::string> args) {
        return std::make_unique<App>(shell, autostart, std::move(args), data_folder(), box);
    }
    PendingKit pending(App& app) { return app.state()->pending_kit.copy(); }
};

TEST_F(ApplicationSetup, FirstStartSwitchesStartWithTheSystemOnOnce) {
    {
        auto app = make_app({"kroa"});
        ASSERT_TRUE(setup_app(*app).ok());
        EXPECT_EQ(autostart.calls, std::vector<bool>{true});
        EXPECT_EQ(read_file((dir / "data/.pornire-automata").string()), "1");
    }
    // The user switches it off; later starts leave it off.
    autostart.on = false;
    for (int i = 0; i < 2; ++i) {
        auto app = make_app({"kroa"});
        ASSERT_TRUE(setup_app(*app).ok());
    }
    EXPECT_EQ(autostart.calls, std::vector<bool>{true});
}

TEST_F(ApplicationSetup, FailedEnablingStillWritesTheMarker) {
    autostart.write_error = "Permission denied (os error 13)";
    auto app = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*app).ok());
    EXPECT_EQ(read_file((dir / "data/.pornire-automata").string()), "1");
    auto again = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*again).ok());
    EXPECT_EQ(autostart.calls.size(), 1u) << "never tried again by itself";
}

TEST_F(ApplicationSetup, FailuresThatEndSetup) {
    testing::FakeShell s;
    App no_folder(s, autostart, {"kroa"}, Err{"no home folder"}, box);
    Status a = setup_app(no_folder);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "no home folder");

    shell.tray_error = "fara iconita";
    auto app = make_app({"kroa"});
    Status b = setup_app(*app);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), "fara iconita");
}

TEST_F(ApplicationSetup, HiddenFlagIsOneWholeExactArgument) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const Case cases[] = {
        {{"kroa", "--ascuns"}, true},
        {{"kroa", "x", "--ascuns"}, true},
        {{"kroa", "--ASCUNS"}, false},
        {{"kroa", "--ascuns=1"}, false},
        {{"kroa", " --ascuns"}, false},
        {{"kroa"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_hidden_flag(c.args), c.hidden) << c.args.back();
        testing::FakeShell s;
        App app(s, autostart, c.args, (dir / "data").string(), box);
        ASSERT_TRUE(setup_app(app).ok());
        std::vector<std::string> events = s.events();
        bool hid = std::find(events.begin(), events.end(), "hide") != events.end();
        EXPECT_EQ(hid, c.hidden) << c.args.back();
    }
    // Without a window there is nothing to hide.
    testing::FakeShell windowless;
    windowless.window = false;
    App app(windowless, autostart, {"kroa", "--ascuns"}, (dir / "data").string(), box);
    ASSERT_TRUE(setup_app(app).ok());
    for (const std::string& e : windowless.events()) EXPECT_NE(e, "hide");
}

TEST_F(ApplicationSetup, KitOnTheCommandLine) {
    write_file((dir / "Acasa.KROAKIT").string(), kit_text("Acasa"));
    write_file((dir / "Bunica.kroakit").string(), kit_text("Bunica"));
    // The extension test ignores case; the path is read as written; only the first counts.
    auto app = make_app({"kroa", "--ascuns", (dir / "Acasa.KROAKIT").string(), (dir / "Bunica.kroakit").string()});
    ASSERT_TRUE(setup_app(*app).ok());
    PendingKit p = pending(*app);
    ASSERT_TRUE(p.kit.has_value());
    EXPECT_EQ(p.kit->first, (dir / "Acasa.KROAKIT").string());
    EXPECT_EQ(p.kit->second.loc, "Acasa");
    EXPECT_EQ(p.kit_eroare, "");
    // The kit shows the window, and "--ascuns" hides it again at the end of setup.
    std::vector<std::string> ev = shell.events();
    auto show = std::find(ev.begin(), ev.end(), "show");
    auto hide = std::find(ev.begin(), ev.end(), "hide");
    ASSERT_NE(show, ev.end());
    ASSERT_NE(hide, ev.end());
    EXPECT_LT(show, hide);

    // A failed read drops the pending kit and keeps the error; the window is still shown.
    shell.clear_events();
    open_kit_from_args(*app, {"kroa", (dir / "lipsa.kroakit").string()});
    p = pending(*app);
    EXPECT_FALSE(p.kit.has_value());
    EXPECT_EQ(p.kit_eroare, "kit|No such file or directory (os error 2)");
    EXPECT_EQ(shell.events(), std::vector<std::string>{"show"});

    // Arguments without the extension change nothing and show nothing.
    shell.clear_events();
    open_kit_from_args(*app, {"kroa", (dir / "Acasa.kroakit.json").string(), "--ascuns"});
    EXPECT_EQ(pending(*app).kit_eroare, "kit|No such file or directory (os error 2)");
    EXPECT_TRUE(shell.events().empty());

    // A second launch shows the window and takes its kit.
    on_second_instance(*app, {"kroa", "--ascuns", (dir / "Bunica.kroakit").string()});
    p = pending(*app);
    ASSERT_TRUE(p.kit.has_value());
    EXPECT_EQ(p.kit->second.loc, "Bunica");
    EXPECT_EQ(p.kit_eroare, "");
    EXPECT_EQ(shell.events(), (std::vector<std::string>{"show", "show"}));
}

TEST_F(ApplicationSetup, KitBeforeAppStateIsIgnored) {
    write_file((dir / "a.kroakit").string(), kit_text("A"));
    auto app = make_app({"kroa"});
    open_kit_from_args(*app, {"kroa", (dir / "a.kroakit").string()});
    EXPECT_FALSE(app->state());
    EXPECT_TRUE(shell.events().empty());
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

TEST_F(ApplicationSetup, NewPhoneNotificationFollowsTheLanguageOfTheMoment) {
    auto app = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*app).ok());
    StoreHandle store = app->state()->store;
    auto notify = make_new_phone_notifier(*app, store);
    ASSERT_TRUE(set_language(*store, "ro").ok());
    shell.clear_events();
    notify("Pixel <b>&");
    ASSERT_TRUE(set_language(*store, "de").ok());
    notify("Hol");
    EXPECT_EQ(shell.events(),
              (std::vector<std::string>{
                  "notify Kroa: telefon nou | Pixel <b>& vrea s\u0103 trimit\u0103 \u00eenregistr\u0103ri. Deschide Kroa ca "
                  "s\u0103-l accep\u021bi.",
                  "notify Kroa: neues Handy | Hol m\u00f6chte Aufnahmen senden. \u00d6ffne Kroa, um es anzunehmen."}));
}

}  // namespace
}  // namespace kroa
