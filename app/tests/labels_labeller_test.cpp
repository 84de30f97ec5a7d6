#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "labels/labeller.hpp"
#include "store/label_cache.hpp"
#include "support/clock_fake.hpp"
#include "support/labels_test_wav.hpp"
#include "support/store_inbox_support.hpp"
#include "support/temp_dir.hpp"
#include "support/yamnet_test_blob.hpp"

namespace kroa {
namespace {

using test_support::FakeClock;

namespace fs = std::filesystem;

// A recordings folder with day folders, a labeller on the generated weights, and a clock at
// the real present (file times are real).
class LabelsLabeller : public ::testing::Test {
protected:
    LabelsLabeller()
        : clock_(std::make_shared<FakeClock>(SystemClock().now_ms())),
          store_(test_support::store_with_inbox(dir_.path().string(), *clock_)),
          state_(make_labeller_state(store_, &test_support::generated_model(), clock_)) {}

    fs::path day(const std::string& zi) {
        const fs::path p = dir_ / "Kroa" / zi;
        fs::create_directories(p);
        return p;
    }
    // A half-second recording written `age_ms` ago.
    fs::path recording(const fs::path& day, const std::string& name, std::int64_t age_ms = 10'000) {
        std::vector<std::int16_t> s(8'000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 37 % 200) * 10 - 1000);
        const fs::path p = day / name;
        test_support::write_file(p, test_support::wav16(s));
        set_age(p, age_ms);
        return p;
    }
    void set_age(const fs::path& p, std::int64_t age_ms) {
        const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(clock_->now_ms() - age_ms));
        fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
    }
    // Dates a day folder and its etichete.json 10 s back, as if nothing had touched them lately.
    void settle(const fs::path& day) {
        set_age(day, 10'000);
        if (fs::exists(day / "etichete.json")) set_age(day / "etichete.json", 10'000);
    }
    std::int64_t waiting() const { return state_->etichete_ramase.load(); }

    test_support::TempDir dir_;
    std::shared_ptr<FakeClock> clock_;
    StoreHandle store_;
    std::shared_ptr<LabellerState> state_;
};

TEST_F(LabelsLabeller, NewestDayFirstOneDayPerPass) {
    const fs::path today = day("2024-05-02"), older = day("2024-05-01");
    recording(today, "08-00-00_Ana_1s_v40.wav");
    recording(today, "09-30-00_Ana_1s_v40.wav");
    recording(today, "23-59-59_PC_1s_v40.wav");
    recording(older, "10-00-00_Ion_1s_v40.wav");
    recording(older, "11-00-00_Ion_1s_v40.wav");
    for (const char* other : {"note.json", "niveluri_PC.csv", "12-00-00_Ana_1s.wav", "clip.mp4"})
        test_support::write_file(today / other, "x");

    EXPECT_EQ(waiting(), -1);
    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 2);  // 5 counted, 3 done
    const LabelCache first = load_label_cache(today.string());
    ASSERT_EQ(first.size(), 3u);
    for (const auto& [name, a] : first) {
        EXPECT_EQ(a.n, 1u) << name;  // half a second: one patch
        EXPECT_EQ(a.g.size(), 8u);
        EXPECT_EQ(a.marime, fs::file_size(today / name));
    }
    EXPECT_FALSE(fs::exists(older / "etichete.json"));

    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(load_label_cache(older.string()).size(), 2u);
    EXPECT_FALSE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(load_label_cache(today.string()), first);  // nothing labelled twice
}

TEST_F(LabelsLabeller, YoungFilesWait) {
    const fs::path today = day("2024-05-02");
    recording(today, "10-00-00_Ana_1s_v40.wav", 4'000);
    const fs::path five = recording(today, "10-00-05_Ana_1s_v40.wav", 5'000);
    EXPECT_TRUE(label_worker_run(*state_));
    const LabelCache cache = load_label_cache(today.string());
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("10-00-05_Ana_1s_v40.wav"));
    clock_->advance(1'000);
    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_EQ(load_label_cache(today.string()).size(), 2u);
}

TEST_F(LabelsLabeller, ChangedSizeOldVersionAndBadFiles) {
    const fs::path today = day("2024-05-02");
    const fs::path a = recording(today, "10-00-00_Ana_1s_v40.wav");
    test_support::write_file(today / "11-00-00_Ana_1s_v40.wav", "not a wav at all");
    set_age(today / "11-00-00_Ana_1s_v40.wav", 10'000);
    EXPECT_TRUE(label_worker_run(*state_));
    LabelCache cache = load_label_cache(today.string());
    ASSERT_EQ(cache.size(), 2u);
    const Analiza& bad = cache.at("11-00-00_Ana_1s_v40.wav");
    EXPECT_EQ(bad.n, 0u);
    EXPECT_TRUE(bad.g.empty());
    EXPECT_TRUE(bad.top.empty());
    EXPECT_EQ(bad.marime, 16u);
    EXPECT_FALSE(label_worker_run(*state_));  // the bad file is not read again

    // The recording grows: labelled again. An entry of another version: labelled again.
    test_support::write_file(a, test_support::wav16(std::vector<std::int16_t>(16'000, 500)));
    set_age(a, 10'000);
    cache = load_label_cache(today.string());
    cache.at("11-00-00_Ana_1s_v40.wav").v = 2;
    test_support::write_file(today / "etichete.json", write_label_map(cache));
    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 0);
    cache = load_label_cache(today.string());
    EXPECT_EQ(cache.at("10-00-00_Ana_1s_v40.wav").marime, fs::file_size(a));
    EXPECT_EQ(cache.at("10-00-00_Ana_1s_v40.wav").n, 2u);  // one second: two patches
    EXPECT_EQ(cache.at("11-00-00_Ana_1s_v40.wav").v, 1u);
}

TEST_F(LabelsLabeller, EntriesOfDeletedFilesGoAtTheNextWrite) {
    const fs::path today = day("2024-05-02");
    const fs::path gone = recording(today, "10-00-00_Ana_1s_v40.wav");
    EXPECT_TRUE(label_worker_run(*state_));
    fs::remove(gone);
    EXPECT_FALSE(label_worker_run(*state_));
    EXPECT_EQ(load_label_cache(today.string()).size(), 1u);  // nothing new: the entry stays
    recording(today, "11-00-00_Ana_1s_v40.wav");
    EXPECT_TRUE(label_worker_run(*state_));
    const LabelCache cache = load_label_cache(today.string());
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("11-00-00_Ana_1s_v40.wav"));
}

TEST_F(LabelsLabeller, UnwritableDayWaitsAMinute) {
    const fs::path today = day("2024-05-02");
    recording(today, "10-00-00_Ana_1s_v40.wav");
    fs::create_directory(today / "etichete.tmp");  // the replacement's temporary cannot be made
    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_FALSE(fs::exists(today / "etichete.json"));
    EXPECT_FALSE(label_worker_run(*state_));  // counted, but not tried again yet
    EXPECT_EQ(waiting(), 1);
    fs::remove(today / "etichete.tmp");
    clock_->advance(59'000);
    EXPECT_FALSE(label_worker_run(*state_));
    clock_->advance(1'000);
    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_EQ(load_label_cache(today.string()).size(), 1u);
    EXPECT_EQ(waiting(), 0);
}

// A day found with nothing to do is passed over while its folder and etichete.json keep their
// stamps; a change made in place inside it shows only once the memo expires.
TEST_F(LabelsLabeller, QuietDayIsPassedOverUntilItChangesOrTenMinutesPass) {
    const fs::path today = day("2024-05-02");
    const fs::path a = recording(today, "10-00-00_Ana_1s_v40.wav");
    ASSERT_TRUE(label_worker_run(*state_));
    settle(today);
    EXPECT_FALSE(label_worker_run(*state_));  // examined in full, found quiet
    const std::int64_t quiet_since = clock_->mono_ms();

    // The recording grows in place: neither the folder nor the cache changes.
    test_support::write_file(a, test_support::wav16(std::vector<std::int16_t>(16'000, 500)));
    set_age(a, 10'000);
    clock_->advance(kLabelQuietMs - 1);
    EXPECT_FALSE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 0);
    ASSERT_EQ(clock_->mono_ms() - quiet_since, kLabelQuietMs - 1);
    clock_->advance(1);
    EXPECT_TRUE(label_worker_run(*state_));  // the memo expired: examined again
    EXPECT_EQ(load_label_cache(today.string()).at("10-00-00_Ana_1s_v40.wav").marime, fs::file_size(a));
}

TEST_F(LabelsLabeller, QuietDayIsExaminedAgainWhenItsFolderOrCacheChanges) {
    const fs::path today = day("2024-05-02");
    recording(today, "10-00-00_Ana_1s_v40.wav");
    const fs::path staging = dir_ / "staging";
    fs::create_directories(staging);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::size_t labelled_after;
    };
    const std::vector<Case> cases = {
        {"a recording filed by rename",
         [&] {
             recording(staging, "11-00-00_Ana_1s_v40.wav");
             fs::rename(staging / "11-00-00_Ana_1s_v40.wav", today / "11-00-00_Ana_1s_v40.wav");
         },
         2},
        {"etichete.json removed", [&] { fs::remove(today / "etichete.json"); }, 2},
    };
    ASSERT_TRUE(label_worker_run(*state_));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settle(today);
        ASSERT_FALSE(label_worker_run(*state_));  // found quiet
        ASSERT_FALSE(label_worker_run(*state_));  // passed over
        c.change();
        EXPECT_TRUE(label_worker_run(*state_));
        EXPECT_EQ(load_label_cache(today.string()).size(), c.labelled_after);
        EXPECT_FALSE(label_worker_run(*state_));
        EXPECT_EQ(waiting(), 0);
    }
}

// A day whose only waiting file is still young is not quiet: the file is labelled once it is
// old enough, with nothing else changing.
TEST_F(LabelsLabeller, DayWithAYoungFileIsNotMemoised) {
    const fs::path today = day("2024-05-02");
    recording(today, "10-00-00_Ana_1s_v40.wav");
    ASSERT_TRUE(label_worker_run(*state_));
    recording(today, "11-00-00_Ana_1s_v40.wav", 4'000);
    settle(today);
    EXPECT_FALSE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 0);
    clock_->advance(1'000);
    EXPECT_TRUE(label_worker_run(*state_));
    EXPECT_EQ(load_label_cache(today.string()).size(), 2u);
}

TEST_F(LabelsLabeller, NoDaysCountsZeroAndNoModelLabelsNothing) {
    EXPECT_FALSE(label_worker_run(*state_));
    EXPECT_EQ(waiting(), 0);

    recording(day("2024-05-02"), "10-00-00_Ana_1s_v40.wav");
    auto none = make_labeller_state(store_, nullptr, clock_);
    EXPECT_FALSE(label_worker_run(*none));
    EXPECT_EQ(none->etichete_ramase.load(), -1);
    label_worker_start(none);
    EXPECT_TRUE(none->started.load());
    EXPECT_FALSE(fs::exists(dir_ / "Kroa" / "2024-05-02" / "etichete.json"));
}

}  // namespace
}  // namespace kroa
