#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/media_files.hpp"
#include "support/day_fixture.hpp"

namespace kroa {
namespace {

using test_support::TempDir;
using test_support::put_file;
namespace fs = std::filesystem;

// A recordings folder with one day, and a folder beside it that is not inside it.
class StoreMediaFiles : public ::testing::Test {
protected:
    void SetUp() override {
        inbox_ = dir_ / "Rec";
        day_ = inbox_ + "/2024-03-09";
        put_file(day_ + "/14-03-07_Ana_12s_v71.wav", "ANA");
        put_file(day_ + "/14-03-08_PC_5s_v60.wav", "PC!");
        put_file(day_ + "/14-03-07_Camera_12s_m5.mp4", "MP4");
        put_file(day_ + "/etichete.json", "{}");
        put_file(day_ + "/note.json", "{}");
        put_file(day_ + "/niveluri_PC.csv", "");
        put_file(dir_ / "Rec2/2024-03-09/14-03-07_Ana_12s_v71.wav", "beside");
        put_file(dir_ / "outside/09-00-00_Ana_1s_v1.wav", "secret");
        put_file(dir_ / "outside/09-00-00_Camera_1s_m1.mp4", "secret");
    }
    std::string ana() const { return day_ + "/14-03-07_Ana_12s_v71.wav"; }
    std::string pc() const { return day_ + "/14-03-08_PC_5s_v60.wav"; }
    std::string clip() const { return day_ + "/14-03-07_Camera_12s_m5.mp4"; }

    TempDir dir_;
    std::string inbox_, day_;
};

TEST_F(StoreMediaFiles, ReadsRecordingsAndClipsInsideTheFolder) {
    EXPECT_EQ(*read_recording_file(inbox_, ana(), std::nullopt), "ANA");
    EXPECT_EQ(*read_clip_file(inbox_, clip(), std::nullopt), "MP4");
    // ".." that stays inside is judged by where it ends.
    EXPECT_EQ(*read_recording_file(inbox_, day_ + "/../2024-03-09/./14-03-07_Ana_12s_v71.wav", std::nullopt), "ANA");
    // A recordings folder reached through a link, and a link to a recording inside it.
    fs::create_directory_symlink(inbox_, dir_ / "RecLink");
    EXPECT_EQ(*read_recording_file(dir_ / "RecLink", ana(), std::nullopt), "ANA");
    fs::create_symlink(ana(), day_ + "/15-00-00_Ana_1s_v1.wav");
    EXPECT_EQ(*read_recording_file(inbox_, day_ + "/15-00-00_Ana_1s_v1.wav", std::nullopt), "ANA");
    EXPECT_TRUE(resolve_inbox_path(inbox_, inbox_));
    EXPECT_TRUE(resolve_inbox_path(inbox_, day_));
}

TEST_F(StoreMediaFiles, RefusesEverythingElseWithOneText) {
    fs::create_symlink(dir_ / "outside/09-00-00_Ana_1s_v1.wav", day_ + "/09-00-00_Ana_1s_v1.wav");
    fs::create_symlink(dir_ / "outside/09-00-00_Camera_1s_m1.mp4", day_ + "/09-00-00_Camera_1s_m1.mp4");
    fs::create_symlink(day_ + "/etichete.json", day_ + "/16-00-00_Ana_1s_v1.wav");
    fs::create_directories(day_ + "/17-00-00_Ana_1s_v1.wav");
    const std::string nul = day_ + std::string("/14-03-07_Ana_12s_v71.wav\0.txt", 30);
    const std::string cases[] = {
        day_ + "/09-00-00_Ana_1s_v1.wav",                                  // link out of the folder
        day_ + "/../../outside/09-00-00_Ana_1s_v1.wav",                    // ".." out of it
        dir_ / "Rec2/2024-03-09/14-03-07_Ana_12s_v71.wav",                 // a folder beside with a longer name
        day_ + "/16-00-00_Ana_1s_v1.wav",                                  // link to a file that is no recording
        day_ + "/17-00-00_Ana_1s_v1.wav",                                  // a folder named like one
        day_ + "/etichete.json", day_ + "/note.json", day_ + "/niveluri_PC.csv",  // day files
        day_ + "/10-00-00_Ana_1s_v1.wav",                                  // not on disk
        day_ + "/14-03-07_Ana_12s_v71.wav/..",                             // no last component
        nul,                                                               // a NUL in the name
        day_ + "/14-03-07_Ana_12s_v71.wav\x01",                            // a control character
        day_ + "\xc2\x85/14-03-07_Ana_12s_v71.wav",                        // a C1 control in a folder
        "14-03-07_Ana_12s_v71.wav",                                        // relative, not inside
        "",
    };
    for (const auto& cale : cases) {
        auto r = read_recording_file(inbox_, cale, std::nullopt);
        ASSERT_FALSE(r.ok()) << cale;
        EXPECT_EQ(r.error(), "fisier necunoscut") << cale;
    }
    EXPECT_EQ(read_clip_file(inbox_, day_ + "/09-00-00_Camera_1s_m1.mp4", std::nullopt).error(), "fisier necunoscut");
    // A recording is not a clip, nor a clip a recording.
    EXPECT_EQ(read_clip_file(inbox_, ana(), std::nullopt).error(), "fisier necunoscut");
    EXPECT_EQ(read_recording_file(inbox_, clip(), std::nullopt).error(), "fisier necunoscut");
    EXPECT_FALSE(resolve_inbox_path(inbox_, (dir_ / "Rec2").string()));
    EXPECT_FALSE(resolve_inbox_path(dir_ / "missing", ana()));
}

TEST_F(StoreMediaFiles, SourceListsLimitWhatAnAccountMayHear) {
    struct Case {
        SourceFilter sources;
        bool ana, pc, clip;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {std::vector<std::string>{"Ana"}, true, false, false},
        {std::vector<std::string>{" pc "}, false, true, true},
        {std::vector<std::string>{"Bob", "pC"}, false, true, true},
        {std::vector<std::string>{}, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_recording_file(inbox_, ana(), c.sources).ok(), c.ana);
        EXPECT_EQ(read_recording_file(inbox_, pc(), c.sources).ok(), c.pc);
        EXPECT_EQ(read_clip_file(inbox_, clip(), c.sources).ok(), c.clip);
    }
    // The source is read from the file the path resolves to, not from the link's name.
    fs::create_symlink(pc(), day_ + "/18-00-00_Ana_1s_v1.wav");
    EXPECT_FALSE(read_recording_file(inbox_, day_ + "/18-00-00_Ana_1s_v1.wav", std::vector<std::string>{"Ana"}).ok());
}

TEST_F(StoreMediaFiles, AFileThatCannotBeOpenedGivesTheSystemText) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
    ::chmod(ana().c_str(), 0);
    auto r = read_recording_file(inbox_, ana(), std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("(os error 13)"), std::string::npos) << r.error();
}

TEST(StoreMediaPaths, LastComponents) {
    EXPECT_EQ(last_component("/a/b/c.wav"), "c.wav");
    EXPECT_EQ(last_component("/a/b/c.wav/"), "c.wav");
    EXPECT_EQ(last_component("/a/b/c.wav/."), "c.wav");
    EXPECT_EQ(last_component("c.wav"), "c.wav");
    EXPECT_EQ(last_component("/a/.."), "");
    EXPECT_EQ(last_component("/"), "");
    EXPECT_EQ(last_component(""), "");
    EXPECT_EQ(last_component("."), "");
}

}  // namespace
}  // namespace kroa
