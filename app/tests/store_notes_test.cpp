#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "store/notes.hpp"
#include "store/store.hpp"
#include "support/clock_fake.hpp"
#include "support/day_fixture.hpp"
#include "support/store_inbox_support.hpp"

namespace kroa {
namespace {

using test_support::FakeClock;
using test_support::put_file;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

TEST(StoreNotes, TextIsNormalised) {
    std::string emoji;
    for (int i = 0; i < 130; ++i) emoji += "\xf0\x9f\x90\xb1";  // U+1F431, outside the BMP
    std::string long_words;  // 119 letters, a blank at the 120th character, then more
    long_words = std::string(119, 'a') + " " + std::string(30, 'b');
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {" \t\r\n ", ""},
        {"  usa\tse  trantește\n\nde doua ori ", "usa se trantește de doua ori"},
        // U+00A0, U+2003, U+3000 and U+0085 are white space; U+200B is not.
        {"a\xc2\xa0" "b\xe2\x80\x83" "c\xe3\x80\x80" "d\xc2\x85" "e\xe2\x80\x8b" "f", "a b c d e\xe2\x80\x8b" "f"},
        {std::string(150, 'x'), std::string(120, 'x')},
        {long_words, std::string(119, 'a') + " "},
        {emoji, emoji.substr(0, 120 * 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_note(c.in), c.want) << c.in;
    EXPECT_EQ(char_count(normalize_note(emoji)), 120u);
}

TEST(StoreNotes, WrittenFormByteForByte) {
    EXPECT_EQ(notes_to_json({}), "{}");
    NoteMap notes{{"14-03-07_Ana_12s_v71.wav", "usa \"trantita\" \\ / \x7f ăîș"},
                  {"07-00-00_PC_1s_v1.wav", "a\tb\x01\x1f\b\f\r\n"}};
    EXPECT_EQ(notes_to_json(notes),
              "{\n  \"07-00-00_PC_1s_v1.wav\": \"a\\tb\\u0001\\u001f\\b\\f\\r\\n\",\n"
              "  \"14-03-07_Ana_12s_v71.wav\": \"usa \\\"trantita\\\" \\\\ / \x7f ăîș\"\n}");
}

TEST(StoreNotes, ReadingKeepsTheLastOfTwinNamesAndRefusesOtherShapes) {
    TempDir dir;
    put_file(dir / "note.json", R"({"a.wav": "one", "b.wav": "two", "a.wav": "three"})");
    auto loaded = load_notes_checked(dir.path());
    EXPECT_FALSE(loaded.damaged);
    EXPECT_EQ(loaded.notes, (NoteMap{{"a.wav", "three"}, {"b.wav", "two"}}));
    for (const char* bad : {R"(["a.wav"])", R"({"a.wav": 5})", R"({"a.wav": "x"} x)", R"({"a.wav": null})",
                            "\xef\xbb\xbf{}", ""}) {
        put_file(dir / "note.json", bad);
        auto l = load_notes_checked(dir.path());
        EXPECT_TRUE(l.notes.empty()) << bad;
        EXPECT_TRUE(l.damaged) << bad;
    }
    fs::remove(dir / "note.json");
    EXPECT_FALSE(load_notes_checked(dir.path()).damaged);
}

class StoreNotesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = test_support::store_with_inbox(dir_.path(), clock_);
        day_ = dir_ / "Kroa/2024-03-09";
        for (const char* f : {"14-03-07_Ana_12s_v71.wav", "09-00-00_PC_5s_v60.wav", "14-03-07_Camera_12s_m5.mp4",
                              "etichete.json", "niveluri_PC.csv"})
            put_file(day_ + "/" + f, "x");
    }
    std::string path(const std::string& name) const { return day_ + "/" + name; }
    std::string notes_file() const { return read_file(day_ + "/note.json"); }

    TempDir dir_;
    FakeClock clock_{1'700'000'000'123};
    StoreHandle store_;
    std::string day_;
};

TEST_F(StoreNotesOnDisk, SetClearAndOrder) {
    // Clearing where there is no note.json yet creates it empty.
    EXPECT_EQ(*set_recording_note(*store_, path("14-03-07_Ana_12s_v71.wav"), "  ", clock_), "");
    EXPECT_EQ(notes_file(), "{}");
    EXPECT_EQ(*set_recording_note(*store_, path("14-03-07_Ana_12s_v71.wav"), " usa\n\nde la baie ", clock_), "usa de la baie");
    // The earlier recording's member comes first; the clip shares the day's file.
    EXPECT_EQ(*set_recording_note(*store_, path("09-00-00_PC_5s_v60.wav"), "frigider", clock_), "frigider");
    EXPECT_EQ(*set_recording_note(*store_, path("14-03-07_Camera_12s_m5.mp4"), "pisica", clock_), "pisica");
    EXPECT_EQ(notes_file(),
              "{\n  \"09-00-00_PC_5s_v60.wav\": \"frigider\",\n  \"14-03-07_Ana_12s_v71.wav\": \"usa de la baie\",\n"
              "  \"14-03-07_Camera_12s_m5.mp4\": \"pisica\"\n}");
    EXPECT_EQ(*set_recording_note(*store_, path("09-00-00_PC_5s_v60.wav"), "\t", clock_), "");
    EXPECT_EQ(load_notes(day_), (NoteMap{{"14-03-07_Ana_12s_v71.wav", "usa de la baie"},
                                         {"14-03-07_Camera_12s_m5.mp4", "pisica"}}));
    EXPECT_FALSE(test_support::exists(day_ + "/note.tmp"));
}

TEST_F(StoreNotesOnDisk, TwinNamesAreWrittenOnce) {
    put_file(day_ + "/note.json", R"({"09-00-00_PC_5s_v60.wav": "old", "09-00-00_PC_5s_v60.wav": "new"})");
    ASSERT_TRUE(set_recording_note(*store_, path("14-03-07_Ana_12s_v71.wav"), "a", clock_).ok());
    EXPECT_EQ(notes_file(), "{\n  \"09-00-00_PC_5s_v60.wav\": \"new\",\n  \"14-03-07_Ana_12s_v71.wav\": \"a\"\n}");
}

TEST_F(StoreNotesOnDisk, RefusedPathsTouchNothing) {
    put_file(dir_ / "outside/10-00-00_Ana_1s_v1.wav", "x");
    fs::create_symlink(dir_ / "outside/10-00-00_Ana_1s_v1.wav", path("10-00-00_Ana_1s_v1.wav"));
    fs::create_directories(path("11-00-00_Ana_1s_v1.wav"));
    for (const std::string& cale :
         {path("etichete.json"), path("note.json"), path("niveluri_PC.csv"), path("12-00-00_Ana_1s_v1.wav"),
          path("10-00-00_Ana_1s_v1.wav"), path("11-00-00_Ana_1s_v1.wav"),
          day_ + "/../../outside/10-00-00_Ana_1s_v1.wav", day_ + "/..", (dir_ / "outside/10-00-00_Ana_1s_v1.wav").string()}) {
        auto r = set_recording_note(*store_, cale, "nota", clock_);
        ASSERT_FALSE(r.ok()) << cale;
        EXPECT_EQ(r.error(), "fisier necunoscut") << cale;
    }
    EXPECT_FALSE(test_support::exists(day_ + "/note.json"));
    EXPECT_FALSE(test_support::exists(dir_ / "outside/note.json"));
}

TEST_F(StoreNotesOnDisk, AnUnreadableNoteFileIsSetAsideNotLost) {
    const std::string damaged = R"({"09-00-00_PC_5s_v60.wav": "ok", "14-03-07_Ana_12s_v71.wav": 5})";
    put_file(day_ + "/note.json", damaged);
    EXPECT_EQ(*set_recording_note(*store_, path("14-03-07_Ana_12s_v71.wav"), "nou", clock_), "nou");
    EXPECT_EQ(notes_file(), "{\n  \"14-03-07_Ana_12s_v71.wav\": \"nou\"\n}");
    EXPECT_EQ(read_file(day_ + "/note.json.stricat-1700000000123"), damaged);
}

TEST_F(StoreNotesOnDisk, AFailedSaveGivesTheSystemTextAndKeepsTheOldFile) {
    ASSERT_TRUE(set_recording_note(*store_, path("14-03-07_Ana_12s_v71.wav"), "vechi", clock_).ok());
    const std::string before = notes_file();
    fs::create_directories(day_ + "/note.tmp");  // the temporary cannot be created
    auto r = set_recording_note(*store_, path("09-00-00_PC_5s_v60.wav"), "nou", clock_);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("(os error 21)"), std::string::npos) << r.error();
    EXPECT_EQ(notes_file(), before);
}

TEST_F(StoreNotesOnDisk, ConcurrentNotesInOneFolderAreAllKept) {
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("10-00-0" + std::to_string(i) + "_Ana_1s_v1.wav");
        put_file(path(names.back()), "x");
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                EXPECT_TRUE(set_recording_note(*store_, path(names[t]), "n" + std::to_string(round), clock_).ok());
        });
    for (auto& t : threads) t.join();
    NoteMap notes = load_notes(day_);
    ASSERT_EQ(notes.size(), 8u);
    for (const auto& n : names) EXPECT_EQ(notes[n], "n3");
}

}  // namespace
}  // namespace kroa
