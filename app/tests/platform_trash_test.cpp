#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/trash.hpp"
#include "support/day_fixture.hpp"
#include "support/trash_fake.hpp"

namespace kroa {
namespace {

using test_support::exists;
using test_support::FakeTrash;
using test_support::put_file;
using test_support::read_file;
using test_support::TempDir;

TEST(PlatformTrashDeathTest, GioMovesTheFileIntoTheUsersTrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::GlibHome home;
    const std::string victim = home.path() + "/Kroa/2024-03-09/14-03-07_Ana_12s_v71.wav";
    if (!home.in_child()) put_file(victim, "RIFF");
    EXPECT_EXIT(
        {
            auto failure = gio_trash()->move_to_trash(victim);
            if (failure) std::fprintf(stderr, "trash: %d %s\n", failure->code, failure->text.c_str());
            std::exit(failure ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_FALSE(exists(victim));
    EXPECT_EQ(read_file(home.trash_files() + "/14-03-07_Ana_12s_v71.wav"), "RIFF");
    std::string info = read_file(home.trash_info() + "/14-03-07_Ana_12s_v71.wav.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path=" + victim), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

TEST(PlatformTrash, GioReportsAFileThatIsNotThere) {
    TempDir dir;
    auto failure = gio_trash()->move_to_trash(dir / "nothing.wav");
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->text.empty());
    EXPECT_NE(failure->code, 0);
}

TEST(PlatformTrash, FakeMovesOrRefuses) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    FakeTrash trash(dir / "bin");
    put_file(dir / "a.wav", "a");
    put_file(dir / "b.wav", "b");
    trash.refuse("b.wav");
    EXPECT_FALSE(trash.move_to_trash(dir / "a.wav").has_value());
    EXPECT_TRUE(trash.move_to_trash(dir / "b.wav").has_value());
    EXPECT_FALSE(exists(dir / "a.wav"));
    EXPECT_TRUE(exists(dir / "b.wav"));
    EXPECT_EQ(trash.calls().size(), 2u);
}

}  // namespace
}  // namespace kroa
