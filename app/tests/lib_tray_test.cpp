#include <gtest/gtest.h>

#include <filesystem>

#include "fake_shell.hpp"
#include "lib/app.hpp"
#include "lib/tray.hpp"
#include "temp_dir.hpp"

namespace kroa {
namespace {

TEST(LibTray, MenuItems) {
    struct Case {
        const char* id;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"deschide", {"show"}},
        {"iesire", {"exit 0"}},
        {"Iesire", {}},
        {"", {}},
        {"altceva", {}},
    };
    for (const Case& c : cases) {
        testing::FakeShell shell;
        testing::FakeAutostart autostart;
        App app(shell, autostart, {"kroa"}, std::string("/nonexistent"));
        on_tray_menu(app, c.id);
        EXPECT_EQ(shell.events(), c.events) << c.id;
    }
}

TEST(LibTray, RecordingsFolderIsMadeAgainAndOpened) {
    testing::TempDir dir;
    testing::FakeShell shell;
    const std::string inbox = (dir / "Documents" / "Kroa").string();
    open_recordings_folder(shell, inbox);
    EXPECT_TRUE(std::filesystem::is_directory(inbox));
    EXPECT_EQ(shell.events(), std::vector<std::string>{"open " + inbox});

    // A folder that cannot be made, and a file manager that fails: nothing is reported.
    testing::FakeShell failing;
    failing.open_error = "no file manager";
    const std::string blocked = (dir / "file" / "Kroa").string();
    testing::write_file(dir / "file", "x");
    open_recordings_folder(failing, blocked);
    EXPECT_EQ(failing.events(), std::vector<std::string>{"open " + blocked});
}

}  // namespace
}  // namespace kroa
