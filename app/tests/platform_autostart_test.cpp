#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/autostart.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(PlatformAutostart, SwitchingOnWritesTheEntryAndOffRemovesIt) {
    TempDir dir;
    // The autostart folder does not exist yet on a fresh account.
    XdgAutostart a((dir / "config/autostart/com.dalvorn.kroa.desktop").string(), "/opt/kroa/bin/kroa");
    auto before = a.enabled();
    ASSERT_TRUE(before.ok()) << before.error();
    EXPECT_FALSE(*before);

    ASSERT_TRUE(a.set_enabled(true).ok());
    std::string text = read_file((dir / "config/autostart/com.dalvorn.kroa.desktop").string());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/opt/kroa/bin/kroa --ascuns\n"), std::string::npos) << text;
    EXPECT_EQ(*a.enabled(), true);
    struct stat st {};
    ASSERT_EQ(stat(((dir / "config/autostart").string()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(a.set_enabled(false).ok());
    EXPECT_EQ(*a.enabled(), false);
    EXPECT_TRUE(a.set_enabled(false).ok()) << "switching off twice is not an error";
}

TEST(PlatformAutostart, HiddenEntryCountsAsOff) {
    TempDir dir;
    XdgAutostart a((dir / "kroa.desktop").string(), "/usr/bin/kroa");
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=kroa\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true \n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=kroa\n", true},
        {"[Desktop Entry]\nExec=kroa\n[Other]\nHidden=true\n", true},  // another group's key
        {"", true},
    };
    for (const Case& c : cases) {
        write_file((dir / "kroa.desktop").string(), c.text);
        auto on = a.enabled();
        ASSERT_TRUE(on.ok());
        EXPECT_EQ(*on, c.on) << c.text;
    }
    // A hidden entry is replaced by a visible one when switched on again.
    ASSERT_TRUE(a.set_enabled(true).ok());
    EXPECT_TRUE(*a.enabled());
}

TEST(PlatformAutostart, FailuresGiveTheSystemText) {
    TempDir dir;
    write_file((dir / "file").string(), "x");
    XdgAutostart under_file((dir / "file/autostart/kroa.desktop").string(), "/usr/bin/kroa");
    Status s = under_file.set_enabled(true);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("(os error 20)"), std::string::npos) << s.error();

    ASSERT_EQ(mkdir(((dir / "entry.desktop").string()).c_str(), 0700), 0);
    XdgAutostart is_dir((dir / "entry.desktop").string(), "/usr/bin/kroa");
    auto on = is_dir.enabled();
    ASSERT_FALSE(on.ok());
    EXPECT_NE(on.error().find("(os error 21)"), std::string::npos) << on.error();
}

TEST(PlatformAutostart, ExecArgumentsAreQuotedAndEscaped) {
    struct Case {
        const char* arg;
        const char* want;
    };
    const Case cases[] = {
        {"/usr/bin/kroa", "/usr/bin/kroa"},
        {"/home/a b/kroa", "\"/home/a b/kroa\""},
        {"/x/$y", "\"/x/\\\\$y\""},         // \$ inside quotes, then the backslash doubled
        {"/x/a\"b", "\"/x/a\\\\\"b\""},
        {"/x/100%/kroa", "/x/100%%/kroa"},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_exec_arg(c.arg), c.want) << c.arg;
}

}  // namespace
}  // namespace kroa
