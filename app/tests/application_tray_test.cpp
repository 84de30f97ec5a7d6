#include <gtest/gtest.h>

#include <filesystem>

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/setup.hpp"
#include "application/tray.hpp"
#include "store/settings_changes.hpp"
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

}  // namespace
}  // namespace kroa
