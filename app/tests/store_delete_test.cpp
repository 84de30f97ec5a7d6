#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/media_files.hpp"
#include "store/notes.hpp"
#include "support/clock_fake.hpp"
#include "support/day_fixture.hpp"
#include "support/store_inbox_support.hpp"
#include "support/trash_fake.hpp"

namespace kroa {
namespace {

using test_support::exists;
using test_support::FakeClock;
using test_support::FakeTrash;
using test_support::put_file;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

const char* const kAna = "14-03-07_Ana_12s_v71.wav";
const char* const kPc = "09-00-00_PC_5s_v60.wav";
const char* const kClip = "14-03-07_Camera_12s_m5.mp4";

// One day with two recordings and a clip, notes on the first recording and the clip.
void make_day(const std::string& root) {
    const std::string day = root + "/Kroa/2024-03-09";
    for (const char* f : {kAna, kPc, kClip, "etichete.json"}) put_file(day + "/" + f, f);
    put_file(day + "/note.json", std::string("{\n  \"") + kAna + "\": \"usa\",\n  \"" + kClip + "\": \"pisica\"\n}");
}

class StoreDelete : public ::testing::Test {
protected:
    void SetUp() override {
        make_day(dir_.path());
        store_ = test_support::store_with_inbox(dir_.path(), clock_);
        fs::create_directories(dir_ / "bin");
    }
    std::string path(const std::string& name) const { return dir_ / ("Kroa/2024-03-09/" + name); }

    TempDir dir_;
    FakeClock clock_;
    StoreHandle store_;
    FakeTrash trash_{dir_ / "bin"};
};

TEST_F(StoreDelete, MovesFilesAndDropsTheirNotes) {
    auto r = delete_recordings(*store_, {path(kAna), path(kPc)}, trash_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 2u);
    EXPECT_FALSE(exists(path(kAna)));
    EXPECT_FALSE(exists(path(kPc)));
    EXPECT_EQ(read_file(path("note.json")), std::string("{\n  \"") + kClip + "\": \"pisica\"\n}");
    // A clip goes the same way.
    EXPECT_EQ(*delete_recordings(*store_, {path(kClip)}, trash_), 1u);
    EXPECT_EQ(read_file(path("note.json")), "{}");
    EXPECT_EQ(trash_.calls().size(), 3u);
}

TEST_F(StoreDelete, NothingMovesWhenOnePathIsRefused) {
    put_file(dir_ / "outside/10-00-00_Ana_1s_v1.wav", "x");
    fs::create_symlink(dir_ / "outside/10-00-00_Ana_1s_v1.wav", path("10-00-00_Ana_1s_v1.wav"));
    const std::string nul = path(kPc) + std::string("\0", 1);
    struct Case {
        std::string bad, named;
    };
    const Case cases[] = {
        {path("etichete.json"), "etichete.json"},
        {path("10-00-00_Ana_1s_v1.wav"), "10-00-00_Ana_1s_v1.wav"},
        {path("../../outside/10-00-00_Ana_1s_v1.wav"), "10-00-00_Ana_1s_v1.wav"},
        {path("11-00-00_Ana_1s_v1.wav"), "11-00-00_Ana_1s_v1.wav"},  // removed by hand
        {path(".."), ""},
        {nul, std::string(kPc) + std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        auto r = delete_recordings(*store_, {path(kAna), c.bad, path(kClip)}, trash_);
        ASSERT_FALSE(r.ok()) << c.bad;
        EXPECT_EQ(r.error(), "fisier necunoscut: " + c.named);
    }
    EXPECT_TRUE(trash_.calls().empty());
    EXPECT_TRUE(exists(path(kAna)));
    EXPECT_EQ(load_notes(path("")).size(), 2u);
}

TEST_F(StoreDelete, EmptyListAndTwiceListedPaths) {
    EXPECT_EQ(*delete_recordings(*store_, {}, trash_), 0u);
    EXPECT_TRUE(trash_.calls().empty());
    // Listed twice, moved once, counted twice.
    EXPECT_EQ(*delete_recordings(*store_, {path(kPc), path(kPc)}, trash_), 2u);
    EXPECT_EQ(trash_.calls().size(), 1u);
    // A recording without a note leaves note.json as it was.
    EXPECT_EQ(read_file(path("note.json")),
              std::string("{\n  \"") + kAna + "\": \"usa\",\n  \"" + kClip + "\": \"pisica\"\n}");
}

TEST_F(StoreDelete, AFileTheTrashRefusesIsReported) {
    trash_.refuse(kClip);
    auto r = delete_recordings(*store_, {path(kAna), path(kClip)}, trash_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("Sistemul nu a putut muta fisierele in Cos (cod 14): ") + kClip);
    // What did move lost its note; the refused clip kept its file and note.
    EXPECT_FALSE(exists(path(kAna)));
    EXPECT_TRUE(exists(path(kClip)));
    EXPECT_EQ(load_notes(path("")), (NoteMap{{kClip, "pisica"}}));
}

TEST(StoreDeleteText, ManyRefusedFilesAreNamedShortly) {
    EXPECT_EQ(trash_failure_text(15, {"a", "b", "c", "d", "e", "f", "g"}),
              "Sistemul nu a putut muta fisierele in Cos (cod 15): a, b, c, d, e si inca 2");
}

// The real Trash: files land in $XDG_DATA_HOME/Trash/files with their .trashinfo.
TEST(StoreDeleteDeathTest, GioTrashReceivesTheFiles) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::GlibHome home;
    const std::string day = home.path() + "/Kroa/2024-03-09";
    if (!home.in_child()) {
        make_day(home.path());
        test_support::store_with_inbox(home.path(), FakeClock());  // writes the recordings folder into setari.json
    }
    EXPECT_EXIT(
        {
            auto store = test_support::store_with_inbox(home.path(), FakeClock());
            auto r = delete_recordings(*store, {day + "/" + kAna, day + "/" + kClip});
            if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
            std::exit(r && *r == 2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    for (const char* f : {kAna, kClip}) {
        EXPECT_FALSE(exists(day + "/" + f));
        EXPECT_EQ(read_file(home.trash_files() + "/" + f), f);
        EXPECT_NE(read_file(home.trash_info() + "/" + f + ".trashinfo").find("Path=" + day + "/" + f),
                  std::string::npos);
    }
    EXPECT_EQ(read_file(day + "/note.json"), "{}");
    EXPECT_TRUE(exists(day + "/" + kPc));
}

}  // namespace
}  // namespace kroa
