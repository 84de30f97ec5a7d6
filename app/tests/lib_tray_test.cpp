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

TEST(LibTray, NewPhoneNoticeInTheChosenLanguage) {
    struct Case {
        const char* limba;
        const char* title;
        const char* body_after_name;
    };
    const Case cases[] = {
        {"ro", "Kroa: telefon nou", "vrea să trimită înregistrări. Deschide Kroa ca să-l accepți."},
        {"en", "Kroa: new phone", "wants to send recordings. Open Kroa to accept it."},
        {"de", "Kroa: neues Handy", "möchte Aufnahmen senden. Öffne Kroa, um es anzunehmen."},
    };
    for (const Case& c : cases) {
        Notice n = new_phone_notice(c.limba, "Pixel <b>&</b>");
        EXPECT_EQ(n.title, c.title);
        // The name as it is: escaping for markup is the notification server's side of it.
        EXPECT_EQ(n.body, std::string("Pixel <b>&</b> ") + c.body_after_name);

        testing::FakeShell shell;
        notify_new_phone(shell, c.limba, "Tel");
        EXPECT_EQ(shell.events(), std::vector<std::string>{std::string("notify ") + c.title + " | Tel " +
                                                           c.body_after_name});
    }
}

}  // namespace
}  // namespace kroa
