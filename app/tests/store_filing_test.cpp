#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "store/filing.hpp"
#include "support/local_time.hpp"
#include "support/repeat_text.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

using test_support::local_tm;
using test_support::rep;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(StoreFiling, NumberedName) {
    struct Case {
        std::string base;
        unsigned k;
        std::string want;
    } cases[] = {
        {"14-03-07_Ana_12s_v71.wav", 1, "14-03-07_Ana_12s_v71.wav"},
        {"14-03-07_Ana_12s_v71.wav", 2, "14-03-07_Ana_12s_v71 (2).wav"},
        {"14-03-07_Ana_12s_v71.wav", 13, "14-03-07_Ana_12s_v71 (13).wav"},
        {"a.b.wav", 2, "a.b (2).wav"},
        {"fara_extensie", 3, "fara_extensie (3)"},
        {".wav", 2, " (2).wav"},
        {"14-03-07_Ana_", 2, "14-03-07_Ana_ (2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.base, c.k), c.want) << c.base << " " << c.k;
}

TEST(StoreFiling, NumberedNameFitsLinuxLimit) {
    // 180 two-byte characters: within the character limit, 360 bytes, over the byte limit.
    const std::string base = rep("\u0103", 176) + ".wav";
    for (unsigned k : {1u, 2u, 123u}) {
        const std::string name = numbered_name(base, k);
        EXPECT_LE(name.size(), kMaxNameBytes);
        EXPECT_GE(name.size(), kMaxNameBytes - 1);  // cut only as far as a character needs
        EXPECT_TRUE(valid_utf8(name));
        const std::string tail = k == 1 ? ".wav" : " (" + std::to_string(k) + ").wav";
        EXPECT_TRUE(name.ends_with(tail)) << name;
    }
    // An extension that alone is too long still gives a name within the limit.
    const std::string odd = "x." + rep("e", 300);
    EXPECT_EQ(numbered_name(odd, 2).size(), kMaxNameBytes);
}

TEST(StoreFiling, PhoneRecordingName) {
    const std::tm t = local_tm(2024, 3, 9, 14, 3, 7);
    EXPECT_EQ(day_folder_name(t), "2024-03-09");
    struct Case {
        std::string phone, file, want;
    } cases[] = {
        {"Ana", "20240309_12s_v71.wav", "14-03-07_Ana_12s_v71.wav"},
        {"Ana", "inregistrare.wav", "14-03-07_Ana_inregistrare.wav"},  // no "_": used whole
        {"Ana", "20240309_", "14-03-07_Ana_"},                        // empty name part
        {"Ana", "a:b_c?d.wav", "14-03-07_Ana_b_c_d.wav"},             // made safe before the split
        {"Tel Ana", "x_1s_v2.wav", "14-03-07_Tel Ana_1s_v2.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(phone_recording_name(t, c.phone, c.file), c.want) << c.file;

    // The phone's part is cut to 80 characters (keeping a short extension) and the whole to 180.
    const std::string long_part = phone_recording_name(t, "Ana", "x_" + rep("\u021b", 200) + ".wav");
    EXPECT_EQ(long_part, "14-03-07_Ana_" + rep("\u021b", 74) + ".wav");
    // A name from a hand-edited register can be longer than a cleaned one.
    const std::string long_whole = phone_recording_name(t, rep("\u00ee", 150), "x_" + rep("y", 160) + ".wav");
    EXPECT_EQ(long_whole, "14-03-07_" + rep("\u00ee", 150) + "_" + rep("y", 16) + ".wav");
}

TEST(StoreFiling, PlausibleRecordingTime) {
    const int64_t now = 1'710'000'000'000;  // March 2024
    const int64_t day = 86'400'000;
    struct Case {
        int64_t time, want;
    } cases[] = {
        {now - 5000, now - 5000},
        {946'684'800'000, 946'684'800'000},  // 2000-01-01 00:00:00 UTC is kept
        {946'684'799'999, now},
        {0, now},
        {-1, now},
        {INT64_MIN, now},
        {now + day, now + day},
        {now + day + 1, now},
        {now + 365 * day, now},
        {INT64_MAX, now},
    };
    for (const auto& c : cases) EXPECT_EQ(plausible_recording_time(c.time, now), c.want) << c.time;
}

TEST(StoreFiling, MakeDayFolder) {
    TempDir dir;
    auto made = make_day_folder(dir / "inbox" / "deeper", "2024-03-09");
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(*made, dir.path() / "inbox" / "deeper" / "2024-03-09");
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_TRUE(make_day_folder(dir / "inbox" / "deeper", "2024-03-09").ok());  // already there

    write_file(dir / "fisier", "x");
    auto blocked = make_day_folder(dir / "fisier", "2024-03-09");
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.error().ends_with("(os error 20)")) << blocked.error();
}

TEST(StoreFiling, SetModifiedTime) {
    TempDir dir;
    write_file(dir / "a.wav", "x");
    struct Case {
        int64_t ms;
        time_t sec;
        long nsec;
    } cases[] = {{1'710'000'000'123, 1'710'000'000, 123'000'000}, {-5000, 0, 0}};
    for (const auto& c : cases) {
        set_modified_time(dir / "a.wav", c.ms);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "a.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, c.sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, c.nsec);
    }
    set_modified_time(dir / "lipsa.wav", 0);  // ignored
    EXPECT_FALSE(fs::exists(dir / "lipsa.wav"));
}

class StoreFilingMove : public ::testing::TestWithParam<detail::NoReplaceMove> {};

TEST_P(StoreFilingMove, ClashesGetNumbersAndNothingIsReplaced) {
    TempDir dir;
    const fs::path day = dir / "2024-03-09";
    fs::create_directories(day);
    fs::create_directories(dir / "staging");
    const std::string base = "14-03-07_Ana_12s_v71.wav";

    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        const fs::path staged = dir / "staging" / ("u" + std::to_string(i));
        write_file(staged, "content " + std::to_string(i));
        auto moved = detail::move_no_replace_numbered(staged, day, base, GetParam());
        ASSERT_TRUE(moved.ok()) << moved.error();
        EXPECT_FALSE(fs::exists(staged));
        got.push_back(moved->filename().string());
        EXPECT_EQ(read_file(*moved), "content " + std::to_string(i));
    }
    EXPECT_EQ(got, (std::vector<std::string>{base, "14-03-07_Ana_12s_v71 (2).wav", "14-03-07_Ana_12s_v71 (3).wav"}));

    // Any kind of entry holds its name: a folder, and a link pointing nowhere.
    fs::create_directory(day / "b.wav");
    fs::create_symlink(dir / "nowhere", day / "b (2).wav");
    write_file(dir / "staging" / "v", "v");
    auto moved = detail::move_no_replace_numbered(dir / "staging" / "v", day, "b.wav", GetParam());
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved->filename(), "b (3).wav");
    EXPECT_TRUE(fs::is_directory(day / "b.wav"));
    EXPECT_TRUE(fs::is_symlink(day / "b (2).wav"));
}

TEST_P(StoreFilingMove, FailuresReportTheSystemText) {
    TempDir dir;
    auto missing = detail::move_no_replace_numbered(dir / "lipsa", dir.path(), "a.wav", GetParam());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    write_file(dir / "x", "x");
    auto no_folder = detail::move_no_replace_numbered(dir / "x", dir / "nu-exista", "a.wav", GetParam());
    ASSERT_FALSE(no_folder.ok());
    EXPECT_TRUE(fs::exists(dir / "x"));  // the source stays where it was
}

TEST_P(StoreFilingMove, ParallelMovesOfOneNameLoseNothing) {
    TempDir dir;
    const fs::path day = dir / "zi";
    fs::create_directories(day);
    fs::create_directories(dir / "staging");
    constexpr int kThreads = 8, kEach = 25;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            write_file(dir / "staging" / (std::to_string(t) + "-" + std::to_string(i)), std::to_string(t) + "-" + std::to_string(i));

    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const fs::path staged = dir / "staging" / (std::to_string(t) + "-" + std::to_string(i));
                if (!detail::move_no_replace_numbered(staged, day, "09-00-00_PC_1s_v5.wav", GetParam()).ok()) ++failures[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);

    std::set<std::string> contents;
    for (const auto& name : names_in(day)) contents.insert(read_file(day / name));
    EXPECT_EQ(names_in(day).size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(contents.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_TRUE(names_in(dir / "staging").empty());
}

INSTANTIATE_TEST_SUITE_P(StoreBy, StoreFilingMove,
                         ::testing::Values(detail::NoReplaceMove::Rename, detail::NoReplaceMove::Link),
                         [](const auto& info) {
                             return info.param == detail::NoReplaceMove::Rename ? std::string("Rename") : std::string("Link");
                         });

}  // namespace
}  // namespace kroa
