#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/camera_rig.hpp"
#include "support/local_time.hpp"
#include "guard/supervisor.hpp"
#include "support/trash_fake.hpp"
#include "store/settings_changes.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;
using test_support::CameraRig;
using test_support::FakeClock;
using test_support::FakeTrash;

TEST(GuardSupervisorRetention, TheCutoffIsTheLocalDateDaysBack) {
    test_support::Zone zone(test_support::kSummerTimeZone);
    struct Case {
        const char* name;
        int64_t now;
        uint32_t days;
        const char* cutoff;
    };
    const Case cases[] = {
        {"30 days", test_support::local_ms(2026, 12, 14, 10, 0, 0), 30, "2026-11-14"},
        {"one day", test_support::local_ms(2026, 12, 14, 10, 0, 0), 1, "2026-12-13"},
        {"a 23-hour day counted back in the first hour", test_support::local_ms(2024, 4, 1, 0, 30, 0), 1, "2024-03-30"},
        {"a 25-hour day counted back in its last hour", test_support::local_ms(2024, 10, 27, 23, 30, 0), 1, "2024-10-27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(c.now);
        EXPECT_EQ(retention_cutoff(clock, c.days), c.cutoff);
    }
}

// A recordings folder with day folders holding clips and other files.
struct Inbox {
    CameraRig rig;
    test_support::TempDir trash_dir;
    FakeTrash trash{trash_dir.path().string()};

    fs::path put(const std::string& day, const std::string& name) {
        fs::create_directories(rig.inbox / day);
        const fs::path p = rig.inbox / day / name;
        test_support::write_file(p, "x");
        return p;
    }
    std::vector<std::string> trashed() {
        std::vector<std::string> names;
        for (const std::string& p : trash.calls()) names.push_back(fs::path(p).parent_path().filename().string() + "/" + fs::path(p).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(GuardSupervisorRetention, OnlyClipsOfDaysBeforeTheCutoffLeave) {
    test_support::Zone zone(test_support::kSummerTimeZone);
    Inbox in;
    in.rig.clock->set_wall(test_support::local_ms(2026, 12, 14, 10, 0, 0));
    const std::string clip = "14-03-07_Camera_12s_m5.mp4";
    in.put("2026-11-13", clip);
    in.put("2026-11-13", "14-03-07_Camera_12s_m5 (2).mp4");
    in.put("2026-11-13", "09-00-00_Hol_3s_v50.wav");
    in.put("2026-11-13", "note.json");
    in.put("2026-11-14", clip);
    in.put("2026-02-30", clip);  // no such date
    in.put("2026-1-5", clip);    // not ten characters
    in.put("Vechi", clip);
    in.put(".kroa-partial", "cam-1.mp4");
    fs::create_directories(in.rig.inbox / "2025-01-01" / "01-00-00_Camera_1s_m1.mp4");  // a folder named like a clip
    in.put("2025-01-01", "02-00-00_Camera_1s_m1.mp4");
    in.put("2025-01-01", "02-00-00_Camera_1s_m1.MP4");

    delete_old_recordings(*in.rig.store, 30, *in.rig.clock, in.trash);
    EXPECT_EQ(in.trashed(), (std::vector<std::string>{"2025-01-01/02-00-00_Camera_1s_m1.mp4",
                                                      "2026-11-13/14-03-07_Camera_12s_m5 (2).mp4",
                                                      "2026-11-13/14-03-07_Camera_12s_m5.mp4"}));
    EXPECT_TRUE(fs::exists(in.rig.inbox / "2026-11-13" / "09-00-00_Hol_3s_v50.wav"));
    EXPECT_TRUE(fs::exists(in.rig.inbox / "2026-11-14" / clip)) << "the cutoff's own day is kept";
    EXPECT_TRUE(fs::is_directory(in.rig.inbox / "2026-11-13")) << "day folders stay";
}

TEST(GuardSupervisorRetention, OneDayKeepsTodayAndYesterday) {
    Inbox in;
    in.rig.clock->set_wall(test_support::local_ms(2026, 12, 14, 0, 0, 1));
    for (const char* day : {"2026-12-14", "2026-12-13", "2026-12-12"}) in.put(day, "10-00-00_Camera_3s_m2.mp4");
    delete_old_recordings(*in.rig.store, 1, *in.rig.clock, in.trash);
    EXPECT_EQ(in.trashed(), (std::vector<std::string>{"2026-12-12/10-00-00_Camera_3s_m2.mp4"}));
    delete_old_recordings(*in.rig.store, 0, *in.rig.clock, in.trash);
    EXPECT_EQ(in.trash.calls().size(), 1u) << "0 keeps every clip";
}

TEST(GuardSupervisorPass, TheFirstPassWithDaysSweepsThenAtMostHourly) {
    struct Case {
        int64_t later_ms;
        bool sweeps_again;
    };
    for (const Case c : {Case{3'600'000, false}, Case{3'600'001, true}}) {
        SCOPED_TRACE(c.later_ms);
        Inbox in;
        const fs::path old = in.put("2020-01-01", "10-00-00_Camera_3s_m2.mp4");
        std::optional<int64_t> last_sweep;
        housekeeping_pass(in.rig.cam, in.trash, last_sweep);
        EXPECT_EQ(last_sweep, std::nullopt) << "clip_zile 0: no sweep";
        ASSERT_TRUE(set_guard(*in.rig.store, false, "medie", 30).ok());
        housekeeping_pass(in.rig.cam, in.trash, last_sweep);
        EXPECT_EQ(last_sweep, in.rig.clock->mono_ms());
        EXPECT_FALSE(fs::exists(old));

        const fs::path newer = in.put("2020-01-02", "10-00-00_Camera_3s_m2.mp4");
        in.rig.clock->advance(c.later_ms);
        housekeeping_pass(in.rig.cam, in.trash, last_sweep);
        EXPECT_EQ(!fs::exists(newer), c.sweeps_again);
    }
}

TEST(GuardSupervisorPass, AFailedCameraIsStartedAgainAfterThirtySeconds) {
    struct Case {
        const char* name;
        bool guard;
        int64_t failed_ago;  // 0: never failed
        bool starts;
    };
    const Case cases[] = {
        {"guard off", false, 0, false},
        {"guard on", true, 0, true},
        {"failed 30,000 ms ago", true, 30'000, false},
        {"failed 30,001 ms ago", true, 30'001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        FakeTrash trash(rig.dir.path().string());
        ASSERT_TRUE(set_guard(*rig.store, c.guard, "medie", 0).ok());
        if (c.failed_ago) rig.cam->last_failure_at = rig.clock->mono_ms() - c.failed_ago;
        std::optional<int64_t> last_sweep;
        housekeeping_pass(rig.cam, trash, last_sweep);
        EXPECT_EQ(rig.cam->running.load(), c.starts);
        if (c.starts) {
            ASSERT_TRUE(rig.fake->wait_reading());
            EXPECT_EQ(rig.fake->opens(), 1);
            housekeeping_pass(rig.cam, trash, last_sweep);
            EXPECT_EQ(rig.fake->opens(), 1) << "a running camera is not started twice";
        }
    }
}

// The wall clock set back or forward moves neither the camera's retry nor the hourly sweep:
// both count real time.
TEST(GuardSupervisorPass, AWallClockMovedShiftsNeitherRetryNorSweep) {
    for (int64_t jump : {int64_t{-3'600'000}, int64_t{7'200'000}}) {
        SCOPED_TRACE(jump);
        Inbox in;
        CameraRig& rig = in.rig;
        ASSERT_TRUE(set_guard(*rig.store, true, "medie", 30).ok());
        rig.fake->start_error = "ocupata|Device or resource busy (os error 16)";
        const fs::path first = in.put("2020-01-01", "10-00-00_Camera_3s_m2.mp4");
        std::optional<int64_t> last_sweep;
        housekeeping_pass(rig.cam, in.trash, last_sweep);
        ASSERT_TRUE(rig.stopped());
        ASSERT_EQ(rig.fake->opens(), 1);
        ASSERT_FALSE(fs::exists(first));
        const fs::path second = in.put("2020-01-02", "10-00-00_Camera_3s_m2.mp4");

        rig.clock->set_wall(rig.clock->now_ms() + jump);
        rig.clock->advance(30'000);
        housekeeping_pass(rig.cam, in.trash, last_sweep);
        EXPECT_EQ(rig.fake->opens(), 1) << "30 s after the failure: not yet";
        EXPECT_TRUE(fs::exists(second)) << "swept again within the hour";
        rig.clock->advance(1);
        housekeeping_pass(rig.cam, in.trash, last_sweep);
        ASSERT_TRUE(rig.stopped());
        EXPECT_EQ(rig.fake->opens(), 2) << "30,001 ms after the failure";

        rig.clock->advance(3'600'000 - 30'001);
        housekeeping_pass(rig.cam, in.trash, last_sweep);
        EXPECT_TRUE(fs::exists(second)) << "an hour after the sweep: not yet";
        rig.clock->advance(1);
        housekeeping_pass(rig.cam, in.trash, last_sweep);
        EXPECT_FALSE(fs::exists(second)) << "an hour and 1 ms after the sweep";
        ASSERT_TRUE(rig.stopped());
    }
}

}  // namespace
}  // namespace kroa
