#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/setup.hpp"
#include "application/tray.hpp"
#include "store/settings_changes.hpp"
#include "support/fake_client.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

struct ApplicationTray : test_support::AppTest {
    App make_app() { return App(shell, autostart, {"kroa"}, data_folder(), box, clock, audio); }
};

TEST_F(ApplicationTray, MenuItems) {
    struct Case {
        const char* id;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"deschide", {"show"}},
        {"iesire", {"exit 0"}},
        {"folder", {}},  // before setup there is no store to take the folder from
        {"Iesire", {}},
        {"", {}},
        {"altceva", {}},
    };
    for (const Case& c : cases) {
        App app = make_app();
        shell.clear_events();
        on_tray_menu(app, c.id);
        EXPECT_EQ(shell.events(), c.events) << c.id;
    }
}

TEST_F(ApplicationTray, FolderOpensTheRecordingsFolderMadeAgain) {
    App app = make_app();
    ASSERT_TRUE(setup_app(app).ok());
    const std::filesystem::path inbox = dir / "home" / "Documents" / "Kroa";
    std::filesystem::remove_all(inbox);
    shell.clear_events();
    on_tray_menu(app, "folder");
    EXPECT_TRUE(std::filesystem::is_directory(inbox));
    EXPECT_EQ(shell.events(), std::vector<std::string>{"open " + inbox.string()});
}

TEST_F(ApplicationTray, FolderFailuresAreDropped) {
    // A path that is not and cannot become a folder is never handed to the system to open;
    // a file manager that fails is not reported either.
    App app = make_app();
    ASSERT_TRUE(setup_app(app).ok());
    test_support::write_file(dir / "file", "x");
    const std::string folder = (dir / "folder").string();
    struct Case {
        std::string inbox;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {(dir / "file").string(), {}},
        {(dir / "file" / "Kroa").string(), {}},
        {folder, {"open " + folder}},
    };
    shell.open_error = "no file manager";
    for (const Case& c : cases) {
        ASSERT_TRUE(set_inbox(*app.state()->store, c.inbox).ok());
        shell.clear_events();
        on_tray_menu(app, "folder");
        EXPECT_EQ(shell.events(), c.events) << c.inbox;
    }
}

TEST_F(ApplicationTray, QuittingEndsTheTunnelClient) {
    const std::filesystem::path bin = dir / "bin";
    test_support::FakeClient::install(bin);
    test_support::FakeClient fake(bin);
    test_support::ScopedEnv path("PATH", bin.string());
    struct Case {
        const char* name;
        std::function<void(App&)> quit;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"the tray's quit item", [](App& app) { on_tray_menu(app, "iesire"); }, {"exit 0"}},
        {"a stop signal", [](App& app) { quit_app(app); }, {}},
    };
    std::size_t runs = 0;
    std::vector<std::unique_ptr<App>> apps;  // their workers run until the test ends
    for (const Case& c : cases) {
        // A folder of its own: settings left by the case before would start a client at setup.
        const std::string folder = (dir / ("data-" + std::to_string(runs))).string();
        App& app = *apps.emplace_back(std::make_unique<App>(shell, autostart, std::vector<std::string>{"kroa"},
                                                            folder, box, clock, audio));
        app.tunnel_client = TunnelClientSource{{}, nullptr};
        ASSERT_TRUE(setup_app(app).ok());
        StoreHandle store = app.state()->store;
        ASSERT_TRUE(change_settings(*store, [](Settings& s) {
                        s.tunel = true;
                        s.tunel_nume = "casa";
                        s.web_conturi = {WebAccount{"ana", "pbkdf2-sha256$1$s$h", std::nullopt}};
                    }).ok());
        restart_tunnel(app.state()->tunnel);
        pid_t pid = fake.wait_run(++runs);
        ASSERT_NE(pid, 0) << c.name;
        shell.clear_events();
        c.quit(app);
        EXPECT_TRUE(test_support::process_gone(pid)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(store->data_folder / "tunel.pid")) << c.name;
        EXPECT_EQ(shell.events(), c.events) << c.name;
    }
}

}  // namespace
}  // namespace kroa
