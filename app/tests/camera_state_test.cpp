#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "support/camera_rig.hpp"
#include "support/local_time.hpp"
#include "platform/jpeg.hpp"
#include "store/filing.hpp"
#include "store/settings_changes.hpp"

namespace kroa {
namespace {

using test_support::band;
using test_support::FakeClock;
using test_support::CameraRig;
using test_support::ScriptedCamera;

TEST(CameraStatePictures, OffThenStartingThenAPicture) {
    CameraRig rig;
    Result<std::shared_ptr<const std::string>> off = camera_picture(rig.cam);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error(), "oprita");
    EXPECT_FALSE(rig.cam->running.load()) << "the camera stays closed";
    EXPECT_EQ(rig.cam->requested_at.load(), kNeverMs);

    ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
    Result<std::shared_ptr<const std::string>> starting = camera_picture(rig.cam);
    ASSERT_FALSE(starting.ok());
    EXPECT_EQ(starting.error(), "porneste");
    EXPECT_EQ(rig.cam->requested_at.load(), rig.clock->mono_ms());
    ASSERT_TRUE(rig.fake->wait_reading());
    EXPECT_EQ(rig.fake->opens(), 1);

    ASSERT_TRUE(rig.fake->allow(1));
    Result<std::shared_ptr<const std::string>> picture = camera_picture(rig.cam);
    ASSERT_TRUE(picture.ok()) << picture.error();
    const std::string& bytes = **picture;
    std::vector<uint8_t> pixels(64 * 36 * 4);
    JpegDecoder decoder;
    EXPECT_TRUE(decoder.decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 64, 36, pixels).ok());
    EXPECT_NEAR(pixels[0], 90, 2);
    Result<std::shared_ptr<const std::string>> again = camera_picture(rig.cam);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->get(), picture->get()) << "the stored bytes are handed out, not copied";
    EXPECT_EQ(rig.fake->opens(), 1) << "one camera thread";
}

TEST(CameraStatePictures, AtMostOnePictureASecond) {
    struct Case {
        int64_t gap_ms;
        bool new_picture;
    };
    for (const Case c : {Case{999, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.gap_ms);
        CameraRig rig;
        ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
        rig.frames(0, [](uint64_t n) { return ScriptedCamera::solid(64, 36, static_cast<uint8_t>(n)); });
        (void)camera_picture(rig.cam);
        ASSERT_TRUE(rig.fake->allow(1));
        const auto first = rig.stored_jpeg();
        ASSERT_TRUE(first);
        rig.clock->advance(c.gap_ms);
        ASSERT_TRUE(rig.fake->allow(1));
        EXPECT_EQ(rig.stored_jpeg() != first, c.new_picture);
    }
}

TEST(CameraStatePictures, ThirtyFramesASecondMakeOnePictureASecond) {
    CameraRig rig;
    ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
    rig.frames(33, [](uint64_t n) { return ScriptedCamera::solid(64, 36, static_cast<uint8_t>(n)); });
    (void)camera_picture(rig.cam);
    std::set<int64_t> taken;
    for (int i = 0; i < 90; ++i) {
        ASSERT_TRUE(rig.fake->allow(1));
        taken.insert(rig.cam->picture.copy().taken_at);
        // The page asks every second.
        if (i % 30 == 29) {
            ASSERT_TRUE(camera_picture(rig.cam).ok());
        }
    }
    // Frames 33 ms apart from t0 + 33: pictures at t0 + 33, t0 + 1056 (the first ≥ 1,000 ms
    // later), t0 + 2079.
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(*std::next(taken.begin()) - *taken.begin(), 33 * 31);
}

TEST(CameraStatePictures, APictureTenSecondsOldIsNotServed) {
    struct Case {
        int64_t age_ms;
        bool served;
    };
    for (const Case c : {Case{9'999, true}, Case{10'000, false}}) {
        SCOPED_TRACE(c.age_ms);
        CameraRig rig;
        ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
        (void)camera_picture(rig.cam);
        ASSERT_TRUE(rig.fake->allow(1));
        rig.clock->advance(c.age_ms);
        Result<std::shared_ptr<const std::string>> p = camera_picture(rig.cam);
        EXPECT_EQ(p.ok(), c.served);
        if (!c.served) {
            EXPECT_EQ(p.error(), "porneste");
        }
    }
}

// The wall clock set back or forward (by hand, or by a time server) moves no interval: the
// live picture keeps changing, is served as fresh, and the camera stays open.
TEST(CameraStatePictures, AWallClockMovedKeepsThePictureLive) {
    for (int64_t jump : {int64_t{-3'600'000}, int64_t{3'600'000}}) {
        SCOPED_TRACE(jump);
        CameraRig rig;
        ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
        rig.frames(100, [](uint64_t n) { return ScriptedCamera::solid(64, 36, static_cast<uint8_t>(40 + 3 * n)); });
        (void)camera_picture(rig.cam);
        ASSERT_TRUE(rig.fake->allow(1));
        Result<std::shared_ptr<const std::string>> first = camera_picture(rig.cam);
        ASSERT_TRUE(first.ok()) << first.error();
        std::set<std::string> seen{**first};
        rig.clock->set_wall(rig.clock->now_ms() + jump);
        for (int second = 1; second <= 5; ++second) {
            SCOPED_TRACE(second);
            ASSERT_TRUE(rig.fake->allow(10));  // one second of frames
            ASSERT_TRUE(rig.cam->running.load()) << "the camera stays open";
            Result<std::shared_ptr<const std::string>> p = camera_picture(rig.cam);
            ASSERT_TRUE(p.ok()) << p.error();
            seen.insert(**p);
        }
        EXPECT_EQ(seen.size(), 6u) << "a new picture every second";
        EXPECT_EQ(rig.fake->opens(), 1);
    }
}

TEST(CameraStateClosing, FifteenSecondsAfterTheLastRequest) {
    struct Case {
        int64_t after_ms;
        bool closes;
    };
    for (const Case c : {Case{14'999, false}, Case{15'000, true}}) {
        SCOPED_TRACE(c.after_ms);
        CameraRig rig;
        ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
        (void)camera_picture(rig.cam);
        ASSERT_TRUE(rig.fake->allow(1));
        ASSERT_TRUE(rig.stored_jpeg());
        rig.clock->advance(c.after_ms);
        ASSERT_TRUE(rig.fake->allow(1));  // the next frame, then the keep-going check
        if (!c.closes) {
            EXPECT_TRUE(rig.cam->running.load());
            EXPECT_EQ(rig.fake->closes(), 0);
            continue;
        }
        ASSERT_TRUE(rig.stopped());
        EXPECT_EQ(rig.fake->closes(), 1);
        EXPECT_FALSE(rig.stored_jpeg()) << "the picture is dropped";
        EXPECT_EQ(rig.cam->error.copy(), "");
        EXPECT_EQ(rig.cam->last_failure_at.load(), kNeverMs);
        EXPECT_FALSE(camera_status(*rig.cam).activa);
    }
}

TEST(CameraStateRuns, AFailedRunLeavesItsErrorForTheNextRequests) {
    CameraRig rig;
    ASSERT_TRUE(set_camera(*rig.store, true, "").ok());
    rig.fake->start_error = "ocupata|Device or resource busy (os error 16)";
    Result<std::shared_ptr<const std::string>> first = camera_picture(rig.cam);
    ASSERT_FALSE(first.ok());
    EXPECT_TRUE(first.error() == "porneste" || first.error() == rig.fake->start_error) << first.error();
    ASSERT_TRUE(rig.stopped());
    EXPECT_EQ(rig.cam->last_failure_at.load(), rig.clock->mono_ms());
    EXPECT_EQ(camera_status(*rig.cam).eroare, rig.fake->start_error);

    // Every request tries again, and sees the last run's error until a picture comes.
    rig.clock->advance(1000);
    Result<std::shared_ptr<const std::string>> again = camera_picture(rig.cam);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), rig.fake->start_error);
    ASSERT_TRUE(rig.stopped());
    EXPECT_EQ(rig.cam->last_failure_at.load(), rig.clock->mono_ms());

    rig.fake->start_error.clear();
    EXPECT_EQ(camera_picture(rig.cam).error(), "ocupata|Device or resource busy (os error 16)");
    ASSERT_TRUE(rig.fake->allow(1));
    EXPECT_TRUE(camera_picture(rig.cam).ok());
    EXPECT_EQ(camera_status(*rig.cam).eroare, "") << "a stored picture clears the error";
}

TEST(CameraStateGuard, ActiveWhenSwitchedOnInTheScheduleAndNotPaused) {
    // Saturday 2024-03-09 14:00 local.
    FakeClock clock(test_support::local_ms(2024, 3, 9, 14, 0, 0));
    const int64_t now = clock.now_ms();
    auto program = [](bool activ, std::vector<uint8_t> zile, std::string de, std::string pana) {
        Program p;
        p.activ = activ;
        if (!zile.empty()) p.intervale.push_back({std::move(zile), std::move(de), std::move(pana)});
        return p;
    };
    struct Case {
        const char* name;
        bool paza;
        Program program;
        int64_t pauza_pana;
        bool active;
    };
    const Case cases[] = {
        {"off", false, {}, 0, false},
        {"on, no schedule", true, {}, 0, true},
        {"schedule switched off", true, program(false, {1}, "08:00", "09:00"), 0, true},
        {"active schedule without intervals", true, program(true, {}, "", ""), 0, true},
        {"inside the interval", true, program(true, {6}, "13:00", "15:00"), 0, true},
        {"outside the interval", true, program(true, {6}, "14:01", "15:00"), 0, false},
        {"another day", true, program(true, {5}, "13:00", "15:00"), 0, false},
        {"pause ending now", true, {}, now, true},
        {"paused one more ms", true, {}, now + 1, false},
        {"paused until resumed", true, {}, INT64_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.paza_camera = c.paza;
        s.program = c.program;
        s.pauza_pana = c.pauza_pana;
        EXPECT_EQ(guard_active(s, clock), c.active);
    }
}

TEST(CameraStateGuard, ThresholdBySensitivityWord) {
    struct Case {
        const char* sens;
        float threshold;
    };
    for (const Case c : {Case{"mica", 3.0f}, Case{"mare", 0.4f}, Case{"medie", 1.0f}, Case{"MICA", 1.0f}, Case{"", 1.0f}}) {
        SCOPED_TRACE(c.sens);
        EXPECT_EQ(guard_threshold(c.sens), c.threshold);
    }
}

TEST(CameraStateGuard, ARecordedClipEndsAtTheFirstFrameAfterGuardModeEnds) {
    CameraRig rig;
    ASSERT_TRUE(set_guard(*rig.store, true, "medie", 0).ok());
    rig.frames(200, band);
    camera_worker_start(rig.cam);  // as the supervisor does
    ASSERT_TRUE(rig.fake->wait_reading());
    ASSERT_TRUE(rig.fake->allow(30));  // 25 to settle, then motion
    CamStatus recording = camera_status(*rig.cam);
    EXPECT_TRUE(recording.activa);
    EXPECT_TRUE(recording.paza);
    EXPECT_TRUE(recording.filmeaza);
    EXPECT_GT(recording.miscare, 1.0f);
    EXPECT_FALSE(rig.stored_jpeg()) << "pictures are off: guard mode makes none";

    ASSERT_TRUE(set_guard(*rig.store, false, "medie", 0).ok());
    ASSERT_TRUE(rig.fake->allow(1));
    ASSERT_TRUE(rig.stopped()) << "nothing else wants the camera";
    const auto clips = rig.clips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].parent_path().filename(), "2024-03-09");
    CamStatus after = camera_status(*rig.cam);
    EXPECT_FALSE(after.filmeaza);
    EXPECT_FALSE(after.paza);
    EXPECT_EQ(after.miscare, 0.0f);
    EXPECT_EQ(after.paza_eroare, "");
}

// Guard mode on and a moving picture, until a clip is open.
void start_filming(CameraRig& rig) {
    ASSERT_TRUE(set_guard(*rig.store, true, "mare", 0).ok());
    rig.frames(200, band);
    camera_worker_start(rig.cam);
    ASSERT_TRUE(rig.fake->allow(30));
    ASSERT_TRUE(camera_status(*rig.cam).filmeaza);
}

TEST(CameraStateGuard, AClipIsFiledWhenTheRunFails) {
    CameraRig rig;
    ASSERT_NO_FATAL_FAILURE(start_filming(rig));
    rig.fake->script = [](uint64_t) { return ScriptedCamera::Read{{}, "citire|No such device (os error 19)"}; };
    ASSERT_TRUE(rig.fake->allow(1));
    ASSERT_TRUE(rig.stopped());
    EXPECT_EQ(rig.cam->error.copy(), "citire|No such device (os error 19)");
    EXPECT_EQ(rig.cam->last_failure_at.load(), rig.clock->mono_ms());
    EXPECT_FALSE(camera_status(*rig.cam).filmeaza);
    EXPECT_EQ(rig.clips().size(), 1u);
}

// Quitting or installing while the picture still moves: the frame already on its way must
// not open a new clip that the exit would cut off unplayable.
TEST(CameraStateGuard, StoppingFilesTheClipAndOpensNoOther) {
    CameraRig rig;
    ASSERT_NO_FATAL_FAILURE(start_filming(rig));

    bool ended = false;
    std::thread stopper([&] { ended = stop_camera(*rig.cam, 10'000); });
    ASSERT_TRUE(test_support::eventually([&] { return rig.cam->held.load(); }));
    (void)rig.fake->allow(3);  // motion goes on while the camera stops
    stopper.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(rig.cam->running.load());
    EXPECT_FALSE(camera_status(*rig.cam).filmeaza);
    EXPECT_EQ(rig.clips().size(), 1u);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(rig.inbox / kStagingFolder, ec)) << "a clip was left in the staging folder";

    camera_worker_start(rig.cam);  // the supervisor's next pass
    EXPECT_FALSE(rig.cam->running.load()) << "a stopped camera does not start again";
    resume_camera(*rig.cam);
    camera_worker_start(rig.cam);
    EXPECT_TRUE(rig.cam->running.load());
}

TEST(CameraStateStatus, WithoutACameraThreadGuardModeShowsOff) {
    CameraRig rig;
    ASSERT_TRUE(set_guard(*rig.store, true, "medie", 0).ok());
    {
        auto rec = rig.cam->recorder.lock();
        rec->motion = 5.0f;
        rec->error = "video|marime 0x360";
    }
    *rig.cam->error.lock() = "lipsa|";
    const CamStatus s = camera_status(*rig.cam);
    EXPECT_EQ(s, (CamStatus{false, "lipsa|", false, false, 0.0f, "video|marime 0x360"}));
}

}  // namespace
}  // namespace kroa
