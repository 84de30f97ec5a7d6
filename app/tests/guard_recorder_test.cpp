#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "support/clock_fake.hpp"
#include "support/local_time.hpp"
#include "guard/recorder.hpp"
#include "store/clip_name.hpp"
#include "support/temp_dir.hpp"
#include "support/video_probe.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::FakeClock;

// The scripted camera's pictures, drawn in a 640 × 360 plan and scaled to the frame's size
// by repeating pixels, so every size that reduces to the same picture gives the same one.
enum class Scene { Still, BandA, BandB, Bright };

std::vector<uint8_t> picture(Scene scene, uint32_t w, uint32_t h) {
    std::vector<uint8_t> f(std::size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t px = static_cast<uint32_t>(uint64_t{x} * 640 / w);
            uint8_t v = 60;
            if (scene == Scene::Bright) v = 250;
            if (scene == Scene::BandA && px < 64) v = 250;
            if (scene == Scene::BandB && px >= 64 && px < 128) v = 250;
            uint8_t* p = &f[(std::size_t{y} * w + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return f;
}

// A frame moving at step i: a band that jumps between two places (10 % of the picture).
Scene moving(int i) { return i % 2 == 0 ? Scene::BandA : Scene::BandB; }

// A small camera (50 × 20 is its own thumbnail: 1,000 grey pixels) with `lit` pixels bright.
constexpr uint32_t kW = 50, kH = 20;
std::vector<uint8_t> small(int lit) {
    std::vector<uint8_t> f(kW * kH * 4, 60);
    for (int i = 0; i < lit; ++i) f[4 * i] = f[4 * i + 1] = f[4 * i + 2] = 250;
    return f;
}

// A scripted camera feeding the recorder through a fake clock.
struct Camera {
    test_support::Zone zone{test_support::kSummerTimeZone};
    TempDir dir;
    fs::path inbox = dir.path();
    FakeClock clock{test_support::local_ms(2024, 3, 9, 14, 0, 0)};
    ClipRecorder rec;
    float threshold = 1.0f;

    void feed(int64_t after_ms, const std::vector<uint8_t>& frame, uint32_t w, uint32_t h) {
        clock.advance(after_ms);
        guard_step(rec, w, h, frame, FrameTime{clock.now_ms(), clock.mono_ms()}, inbox, threshold, clock);
    }
    void feed(int64_t after_ms, Scene s, uint32_t w = 64, uint32_t h = 36) { feed(after_ms, picture(s, w, h), w, h); }
    // The background settles on a still picture: 25 frames that cannot report motion.
    void warm_up(uint32_t w = 64, uint32_t h = 36) {
        for (int i = 0; i < 25; ++i) feed(200, Scene::Still, w, h);
    }
    std::vector<fs::path> filed() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(inbox, ec))
            if (e.is_regular_file() && e.path().parent_path().filename() != ".kroa-partial") out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<fs::path> partials() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(inbox / ".kroa-partial", ec)) out.push_back(e.path());
        return out;
    }
};

// Warm-up and two moving frames: enough to open a clip.
void start_clip_expecting_none(Camera& cam) {
    cam.warm_up();
    cam.feed(200, moving(0));
    cam.feed(200, moving(1));
    EXPECT_FALSE(cam.rec.clip.has_value());
}

TEST(GuardRecorderFrames, AFrameCloserThan180MsIsSkippedWhole) {
    struct Case {
        int64_t gap;
        bool processed;
    };
    for (const Case c : {Case{179, false}, Case{180, true}, Case{5000, true}, Case{-1000, false}}) {
        SCOPED_TRACE(c.gap);
        Camera cam;
        cam.feed(0, Scene::Still);
        const int64_t first = cam.clock.mono_ms();
        ASSERT_EQ(cam.rec.last_processed_ms, first);
        cam.feed(c.gap, Scene::BandA);
        EXPECT_EQ(cam.rec.last_processed_ms, c.processed ? first + c.gap : first);
        EXPECT_EQ(cam.rec.detector.frames, c.processed ? 2u : 1u);
    }
}

TEST(GuardRecorderFrames, TheFirstFrameSetsTheSizeAndTheBackground) {
    Camera cam;
    cam.feed(0, Scene::BandA, 1280, 720);
    EXPECT_EQ(cam.rec.width, 640u);
    EXPECT_EQ(cam.rec.height, 360u);
    EXPECT_EQ(cam.rec.detector.width, 80u);
    EXPECT_EQ(cam.rec.detector.height, 44u);
    EXPECT_EQ(cam.rec.detector.frames, 1u);
    EXPECT_EQ(cam.rec.motion, 0.0f);
    ASSERT_EQ(cam.rec.preroll.size(), 1u);
    EXPECT_EQ(cam.rec.preroll[0].bgra.size(), 640u * 360 * 4);
    EXPECT_TRUE(cam.filed().empty());
}

TEST(GuardRecorderFrames, ShortAndNarrowFramesNeverStartAClip) {
    Camera cam;
    cam.feed(0, Scene::Still);
    auto short_frame = picture(Scene::BandA, 64, 36);
    short_frame.pop_back();
    const int64_t before = cam.rec.last_processed_ms;
    cam.feed(200, short_frame, 64, 36);
    EXPECT_EQ(cam.rec.last_processed_ms, before) << "a short frame is not looked at";
    EXPECT_EQ(cam.rec.detector.frames, 1u);

    // One pixel wide: reduced to nothing, so nothing ever moves.
    for (int i = 0; i < 40; ++i) cam.feed(200, picture(moving(i), 1, 36), 1, 36);
    EXPECT_EQ(cam.rec.width, 0u);
    EXPECT_EQ(cam.rec.motion, 0.0f);
    EXPECT_FALSE(cam.rec.clip.has_value());
    EXPECT_TRUE(cam.rec.error.empty());
}

TEST(GuardRecorderStart, NoClipBeforeTheTwentySeventhFrame) {
    struct Case {
        const char* name;
        int motion_from;          // first frame (1-based) that moves; later ones all move
        int single_at;            // or only this one frame moves (0: none)
        int opens_at;             // 0: never
    };
    const Case cases[] = {
        {"moving from the second frame", 2, 0, 27},
        {"moving from the 26th", 26, 0, 27},
        {"moving from the 27th", 27, 0, 28},
        {"one frame alone", 0, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        int opened = 0;
        for (int i = 1; i <= 40 && !opened; ++i) {
            const bool moves = (c.motion_from && i >= c.motion_from) || i == c.single_at;
            cam.feed(200, moves ? moving(i) : Scene::Still);
            if (cam.rec.clip) opened = i;
        }
        EXPECT_EQ(opened, c.opens_at);
    }
}

TEST(GuardRecorderStart, MotionEqualToTheThresholdCounts) {
    struct Case {
        float threshold;  // mica 3.0, medie 1.0, mare 0.4
        int lit;          // of 1,000 pixels
        bool opens;
    };
    const Case cases[] = {
        {3.0f, 30, true}, {3.0f, 29, false}, {1.0f, 10, true}, {1.0f, 9, false}, {0.4f, 4, true}, {0.4f, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threshold << " with " << c.lit);
        Camera cam;
        cam.threshold = c.threshold;
        for (int i = 0; i < 25; ++i) cam.feed(200, small(0), kW, kH);
        cam.feed(200, small(c.lit), kW, kH);
        EXPECT_FLOAT_EQ(cam.rec.motion, static_cast<float>(c.lit) / 10.0f);
        EXPECT_EQ(cam.rec.over_count, c.opens ? 1u : 0u);
        cam.feed(200, small(c.lit), kW, kH);
        EXPECT_EQ(cam.rec.clip.has_value(), c.opens);
    }
}

TEST(GuardRecorderStart, ALightSwitchedOnAloneStartsNothing) {
    struct Case {
        const char* name;
        Scene after;
        bool opens;
    };
    // All bright replaces the background at once; staying bright is then no change, going
    // dark again is a second big change.
    for (const Case& c : {Case{"stays bright", Scene::Bright, false}, Case{"goes dark again", Scene::Still, true}}) {
        SCOPED_TRACE(c.name);
        Camera cam;
        cam.warm_up();
        cam.feed(200, Scene::Bright);
        EXPECT_EQ(cam.rec.motion, 100.0f);
        cam.feed(200, c.after);
        EXPECT_EQ(cam.rec.clip.has_value(), c.opens);
    }
}

TEST(GuardRecorderStart, TheClipBeginsWithItsPrerollAtZero) {
    Camera cam;
    for (int i = 0; i < 25; ++i) cam.feed(180, Scene::Still);
    cam.feed(180, Scene::BandA);
    cam.feed(180, Scene::BandB);
    ASSERT_TRUE(cam.rec.clip.has_value());
    const int64_t t27 = cam.clock.mono_ms();
    EXPECT_EQ(cam.rec.start_mono_ms, t27 - 14 * 180) << "15 frames of pre-roll, the oldest first";
    EXPECT_EQ(cam.rec.start_ms, cam.clock.now_ms() - 14 * 180);
    EXPECT_TRUE(cam.rec.preroll.empty());
    EXPECT_EQ(cam.rec.last_frame_ms, t27);
    EXPECT_EQ(cam.rec.last_motion_ms, t27);
    EXPECT_EQ(cam.rec.peak, cam.rec.motion);
    EXPECT_EQ(cam.rec.clip->partial, cam.inbox / ".kroa-partial" / ("cam-" + std::to_string(cam.rec.start_ms) + ".mp4"));

    for (int i = 0; i < 10; ++i) cam.feed(180, moving(i));
    finish_clip(cam.rec, cam.inbox, cam.clock);
    ASSERT_TRUE(cam.rec.error.empty()) << cam.rec.error;
    const auto files = cam.filed();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path().filename(), "2024-03-09");
    auto name = parse_clip_name(files[0].filename().string());
    ASSERT_TRUE(name.has_value()) << files[0];
    const std::tm start = cam.clock.local(cam.rec.start_ms);
    EXPECT_EQ(name->sec, static_cast<uint32_t>(start.tm_hour * 3600 + start.tm_min * 60 + start.tm_sec));
    EXPECT_EQ(name->durata, 4u) << "24 steps of 180 ms";
    EXPECT_TRUE(cam.partials().empty());

    auto probe = test_support::probe_fields(files[0], "stream=codec_name,width,height,nb_read_frames");
    EXPECT_EQ(probe["codec_name"], "h264");
    EXPECT_EQ(probe["width"], "64");
    EXPECT_EQ(probe["height"], "36");
    EXPECT_EQ(probe["nb_read_frames"], "25") << "15 of pre-roll and 10 more";
    const auto packets = test_support::probe_packets(files[0]);
    ASSERT_EQ(packets.size(), 25u);
    for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_NEAR(packets[i].pts, 0.18 * static_cast<double>(i), 1e-9);
}

TEST(GuardRecorderStart, AClipThatCannotOpenWaitsTenSecondsBeforeTheNextTry) {
    Camera cam;
    cam.inbox = cam.dir / "not-a-folder";
    test_support::write_file(cam.inbox, "x");
    cam.warm_up();
    cam.feed(200, moving(0));
    cam.feed(200, moving(1));
    EXPECT_FALSE(cam.rec.clip.has_value());
    EXPECT_EQ(cam.rec.error, "video|Not a directory (os error 20)");
    EXPECT_TRUE(cam.rec.preroll.empty());
    const int64_t failed_at = cam.clock.mono_ms();
    // The folder is mended at once, but the recorder only tries again 10 s later.
    fs::remove(cam.inbox);
    fs::create_directories(cam.inbox);
    int i = 2;
    while (cam.clock.mono_ms() + 200 < failed_at + 10'000) {
        cam.feed(200, moving(i++));
        ASSERT_FALSE(cam.rec.clip.has_value()) << cam.clock.mono_ms() - failed_at;
        EXPECT_EQ(cam.rec.error, "video|Not a directory (os error 20)") << "the error stays on the page";
    }
    cam.feed(failed_at + 10'000 - cam.clock.mono_ms(), moving(i++));
    EXPECT_TRUE(cam.rec.clip.has_value());
    EXPECT_TRUE(cam.rec.error.empty());
}

// Writes past this many bytes fail with EFBIG in this process, the way a full disk fails.
struct FileSizeLimit {
    rlimit old{};
    void (*old_handler)(int) = SIG_DFL;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = old;
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
    }
};

TEST(GuardRecorderStart, AFullDiskLeavesNoFileBehind) {
    Camera cam;
    cam.warm_up();
    {
        FileSizeLimit full(0);
        for (int i = 0; i < 20; ++i) cam.feed(200, moving(i));
    }
    EXPECT_FALSE(cam.rec.clip.has_value());
    EXPECT_EQ(cam.rec.error, "video|File too large (os error 27)");
    EXPECT_TRUE(cam.partials().empty()) << "the clip that could not open is removed";
    EXPECT_TRUE(cam.filed().empty());
}

TEST(GuardRecorderStart, AStagingFolderThatCannotBeMadeSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& inbox)> spoil;
        std::string error;
        bool needs_user;  // root may write anywhere
    };
    const Case cases[] = {
        {"a link to nowhere in its place",
         [](const fs::path& inbox) { fs::create_directory_symlink(inbox / "gone" / "away", inbox / ".kroa-partial"); },
         "video|File exists (os error 17)", false},
        {"a recordings folder without the right to write",
         [](const fs::path& inbox) { fs::permissions(inbox, fs::perms::owner_read | fs::perms::owner_exec); },
         "video|Permission denied (os error 13)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_user && ::geteuid() == 0) continue;
        Camera cam;
        cam.inbox = cam.dir / "inbox";
        fs::create_directories(cam.inbox);
        c.spoil(cam.inbox);
        start_clip_expecting_none(cam);
        EXPECT_EQ(cam.rec.error, c.error);
        fs::permissions(cam.inbox, fs::perms::owner_all);
    }
}

// Opens a clip (warm-up and two moving frames); the last motion is at the returned time.
int64_t start_clip(Camera& cam) {
    cam.warm_up();
    cam.feed(200, moving(0));
    cam.feed(200, moving(1));
    EXPECT_TRUE(cam.rec.clip.has_value());
    return cam.clock.mono_ms();
}

// A crash right after a clip opens must still find its whole pre-roll on disk, and every
// later frame is on disk once it is written.
TEST(GuardRecorderStart, ThePrerollIsOnDiskWhenTheClipOpens) {
    Camera cam;
    start_clip(cam);
    const fs::path partial = cam.rec.clip->partial;
    EXPECT_EQ(test_support::probe_packets(partial).size(), 15u) << "the pre-roll, the frame that opened it included";
    EXPECT_EQ(whole_fragments_end(partial.string()), fs::file_size(partial));
    for (int i = 2; i < 7; ++i) cam.feed(200, moving(i));
    EXPECT_EQ(test_support::probe_packets(partial).size(), 20u);
    EXPECT_EQ(whole_fragments_end(partial.string()), fs::file_size(partial));
    auto means = test_support::decoded_luma_means(partial, 64, 36);
    ASSERT_TRUE(means.has_value());
    EXPECT_EQ(means->size(), 20u);
}

TEST(GuardRecorderEnd, ADiskFillingMidClipFilesWhatIsWhole) {
    Camera cam;
    start_clip(cam);
    for (int i = 2; i < 12; ++i) cam.feed(200, moving(i));
    const fs::path partial = cam.rec.clip->partial;
    const std::size_t before = test_support::probe_packets(partial).size();
    ASSERT_GE(before, 10u);
    int64_t failed_at = 0;
    {
        // Room for a few hundred bytes more: the next fragments do not fit.
        FileSizeLimit full(fs::file_size(partial) + 300);
        for (int i = 12; i < 40 && cam.rec.clip; ++i) cam.feed(200, moving(i));
        failed_at = cam.clock.mono_ms();
    }
    ASSERT_FALSE(cam.rec.clip.has_value()) << "the clip ends at the failed write";
    EXPECT_EQ(cam.rec.error, "video|File too large (os error 27)");
    EXPECT_TRUE(cam.partials().empty());
    const auto files = cam.filed();
    ASSERT_EQ(files.size(), 1u) << "what was whole is filed";
    const auto packets = test_support::probe_packets(files[0]);
    EXPECT_GE(packets.size(), before);
    auto means = test_support::decoded_luma_means(files[0], 64, 36);
    ASSERT_TRUE(means.has_value());
    EXPECT_EQ(means->size(), packets.size());
    auto name = parse_clip_name(files[0].filename().string());
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->durata, clip_length_s(0, static_cast<int64_t>(std::llround(packets.back().pts * 1000))));

    // The disk has room again, but the next clip waits out the retry.
    int i = 40;
    while (cam.clock.mono_ms() + 200 < failed_at + 10'000) {
        cam.feed(200, moving(i++));
        ASSERT_FALSE(cam.rec.clip.has_value()) << cam.clock.mono_ms() - failed_at;
    }
    cam.feed(failed_at + 10'000 - cam.clock.mono_ms(), moving(i++));
    EXPECT_TRUE(cam.rec.clip.has_value());
}

TEST(GuardRecorderEnd, TenSecondsWithoutMotionEndTheClip) {
    for (int64_t last : {int64_t{10'000}, int64_t{10'001}}) {
        SCOPED_TRACE(last);
        Camera cam;
        const int64_t motion_at = start_clip(cam);
        for (int k = 1; k <= 54; ++k) cam.feed(180, Scene::Still);  // up to 9,720 ms after
        ASSERT_TRUE(cam.rec.clip.has_value());
        cam.feed(motion_at + last - cam.clock.mono_ms(), Scene::Still);
        EXPECT_EQ(cam.rec.last_motion_ms, motion_at);
        const bool ended = last > 10'000;
        EXPECT_EQ(cam.rec.clip.has_value(), !ended);
        if (!ended) continue;
        const auto files = cam.filed();
        ASSERT_EQ(files.size(), 1u);
        // 15 frames of pre-roll, 54 still ones and the frame that ended it.
        EXPECT_EQ(test_support::probe_fields(files[0], "stream=nb_read_frames")["nb_read_frames"], "70");
        auto name = parse_clip_name(files[0].filename().string());
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->durata, 12u) << "from the oldest pre-roll frame, 2,800 ms before the motion";
    }
}

TEST(GuardRecorderEnd, AClockSetBackOrForwardChangesNeitherFramesNorLength) {
    for (int64_t jump : {int64_t{0}, int64_t{3'600'000}, int64_t{-3'600'000}}) {
        SCOPED_TRACE(jump);
        Camera cam;
        start_clip(cam);
        const int64_t start_wall = cam.rec.start_ms;
        for (int k = 0; k < 20; ++k) cam.feed(180, Scene::Still);
        cam.clock.set_wall(cam.clock.now_ms() + jump);
        for (int k = 0; k < 100 && cam.rec.clip; ++k) cam.feed(180, Scene::Still);
        ASSERT_FALSE(cam.rec.clip.has_value());
        const auto files = cam.filed();
        ASSERT_EQ(files.size(), 1u);
        // 15 frames of pre-roll, 55 still ones, the 56th 10,080 ms after the motion ends it.
        EXPECT_EQ(test_support::probe_fields(files[0], "stream=nb_read_frames")["nb_read_frames"], "71");
        auto name = parse_clip_name(files[0].filename().string());
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->durata, 12u);
        const std::tm start = cam.clock.local(start_wall);
        EXPECT_EQ(name->sec, static_cast<uint32_t>(start.tm_hour * 3600 + start.tm_min * 60 + start.tm_sec))
            << "named by the wall clock at its start";
    }
}

TEST(GuardRecorderEnd, A120SecondClipEndsAndTheNextFrameStartsAnother) {
    for (int64_t last : {int64_t{120'000}, int64_t{120'001}}) {
        SCOPED_TRACE(last);
        Camera cam;
        cam.threshold = 1.0f;
        start_clip(cam);
        const int64_t start = cam.rec.start_mono_ms;
        int i = 2;
        while (cam.clock.mono_ms() + 200 < start + 120'000) cam.feed(200, moving(i++));
        cam.feed(start + last - cam.clock.mono_ms(), moving(i++));
        const bool ended = last > 120'000;
        ASSERT_EQ(cam.rec.clip.has_value(), !ended);
        if (!ended) continue;
        ASSERT_EQ(cam.filed().size(), 1u);
        EXPECT_EQ(parse_clip_name(cam.filed()[0].filename().string())->durata, 120u);
        // Still moving: the next frame opens a clip whose pre-roll is that frame alone.
        cam.feed(200, moving(i++));
        ASSERT_TRUE(cam.rec.clip.has_value());
        EXPECT_EQ(cam.rec.start_ms, cam.clock.now_ms());
        EXPECT_EQ(cam.rec.start_mono_ms, cam.clock.mono_ms());
    }
}

TEST(GuardRecorderEnd, ANewReducedSizeEndsTheClip) {
    struct Case {
        uint32_t w, h;
        bool same;
    };
    for (const Case c : {Case{1280, 720, true}, Case{640, 360, true}, Case{800, 600, false}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        Camera cam;
        cam.warm_up(640, 360);
        cam.feed(200, moving(0), 640, 360);
        cam.feed(200, moving(1), 640, 360);
        ASSERT_TRUE(cam.rec.clip.has_value());
        const fs::path partial = cam.rec.clip->partial;
        cam.feed(200, moving(2), c.w, c.h);
        if (c.same) {
            ASSERT_TRUE(cam.rec.clip.has_value());
            EXPECT_EQ(cam.rec.clip->partial, partial);
            EXPECT_EQ(cam.rec.last_frame_ms, cam.clock.mono_ms());
            EXPECT_EQ(cam.rec.last_motion_ms, cam.clock.mono_ms()) << "the picture still moves";
            continue;
        }
        EXPECT_FALSE(cam.rec.clip.has_value());
        EXPECT_EQ(cam.filed().size(), 1u);
        EXPECT_EQ(cam.rec.width, 400u);
        EXPECT_EQ(cam.rec.height, 300u);
        ASSERT_EQ(cam.rec.preroll.size(), 1u) << "only the new frame";
        EXPECT_EQ(cam.rec.preroll[0].bgra.size(), 400u * 300 * 4);
        EXPECT_EQ(cam.rec.motion, 0.0f) << "the background starts again";
    }
}

TEST(GuardRecorderEnd, AClipCutByQuittingStillPlays) {
    Camera cam;
    Guarded<ClipRecorder> recorder("recorder");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The camera thread moves all the time; quitting finishes the clip from another thread.
    std::thread camera([&] {
        for (int i = 0; !stop.load(); ++i) {
            cam.clock.advance(200);
            const auto frame = picture(i < 25 ? Scene::Still : moving(i), 64, 36);
            auto rec = recorder.lock();
            guard_step(*rec, 64, 36, frame, FrameTime{cam.clock.now_ms(), cam.clock.mono_ms()}, cam.inbox, 1.0f,
                       cam.clock);
            if (rec->clip) written.fetch_add(1);
        }
    });
    while (written.load() < 20) std::this_thread::yield();
    finish_clip_now(recorder, [&] { return cam.inbox; }, cam.clock);
    stop = true;
    camera.join();
    {
        auto rec = recorder.lock();
        finish_clip(*rec, cam.inbox, cam.clock);  // the camera run's own end
        EXPECT_TRUE(rec->error.empty()) << rec->error;
    }
    const auto files = cam.filed();
    ASSERT_GE(files.size(), 1u);
    EXPECT_TRUE(cam.partials().empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        auto probe = test_support::probe_fields(f, "stream=codec_name,nb_read_frames");
        EXPECT_EQ(probe["codec_name"], "h264");
        EXPECT_GE(std::stoi(probe["nb_read_frames"].empty() ? "0" : probe["nb_read_frames"]), 1);
        auto means = test_support::decoded_luma_means(f, 64, 36);
        ASSERT_TRUE(means.has_value());
        EXPECT_FALSE(means->empty());
    }
}

// A clip opened by hand: two frames, at its start and at `last_ms`.
void open_by_hand(ClipRecorder& rec, const fs::path& inbox, int64_t start_ms, int64_t last_ms, float peak) {
    fs::create_directories(inbox / ".kroa-partial");
    const fs::path partial = inbox / ".kroa-partial" / ("cam-" + std::to_string(start_ms) + ".mp4");
    auto w = open_clip_writer(partial.string(), 32, 16, 5);
    ASSERT_TRUE(w.ok()) << w.error();
    const auto frame = picture(Scene::Still, 32, 16);
    ASSERT_TRUE(write_clip_frame(*w, 0, frame).ok());
    ASSERT_TRUE(write_clip_frame(*w, last_ms - start_ms, frame).ok());
    rec.clip = OpenClip{std::move(*w), partial};
    rec.width = 32;
    rec.height = 16;
    rec.start_ms = start_ms;
    rec.start_mono_ms = start_ms;
    rec.last_frame_ms = last_ms;
    rec.peak = peak;
}

TEST(GuardRecorderFiling, NamesTellStartLengthAndPeak) {
    struct Case {
        int day, month, year, h, m, s, ms;
        int64_t length_ms;
        float peak;
        const char* path;
    };
    const Case cases[] = {
        {9, 3, 2024, 14, 3, 7, 250, 12'800, 4.6f, "2024-03-09/14-03-07_Camera_12s_m5.mp4"},
        {31, 12, 2024, 23, 59, 58, 0, 11'000, 2.5f, "2024-12-31/23-59-58_Camera_11s_m3.mp4"},
        {1, 1, 2025, 0, 0, 0, 0, 999, 2.4999f, "2025-01-01/00-00-00_Camera_1s_m2.mp4"},
        {31, 3, 2024, 4, 0, 1, 0, 0, 0.0f, "2024-03-31/04-00-01_Camera_1s_m0.mp4"},
        {27, 10, 2024, 23, 0, 0, 999, 2'000, 70.5f, "2024-10-27/23-00-00_Camera_2s_m71.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Camera cam;
        const int64_t start = test_support::local_ms(c.year, c.month, c.day, c.h, c.m, c.s) + c.ms;
        open_by_hand(cam.rec, cam.inbox, start, start + c.length_ms, c.peak);
        finish_clip(cam.rec, cam.inbox, cam.clock);
        EXPECT_TRUE(cam.rec.error.empty()) << cam.rec.error;
        EXPECT_FALSE(cam.rec.clip.has_value());
        EXPECT_EQ(cam.filed(), std::vector<fs::path>{cam.inbox / c.path});
        EXPECT_TRUE(cam.partials().empty());
    }
}

TEST(GuardRecorderFiling, LengthAndPeakRules) {
    struct Length {
        int64_t ms;
        uint32_t s;
    };
    for (const Length c : {Length{0, 1}, Length{999, 1}, Length{1'999, 1}, Length{2'000, 2}, Length{12'800, 12},
                           Length{-5'000, 1}})
        EXPECT_EQ(clip_length_s(1'000'000, 1'000'000 + c.ms), c.s) << c.ms;
    EXPECT_EQ(clip_length_s(0, std::numeric_limits<int64_t>::max()), UINT32_MAX);

    struct Peak {
        float p;
        uint32_t m;
    };
    for (const Peak c : {Peak{2.5f, 3}, Peak{2.4999f, 2}, Peak{0.5f, 1}, Peak{0.4999f, 0}, Peak{100.0f, 100},
                         Peak{-1.0f, 0}, Peak{std::nanf(""), 0}, Peak{1e10f, UINT32_MAX},
                         Peak{4294967040.0f, 4294967040u}})
        EXPECT_EQ(clip_peak(c.p), c.m) << c.p;
}

TEST(GuardRecorderFiling, ATakenNameGetsTheNextNumber) {
    struct Case {
        std::vector<const char*> taken;
        bool folder;  // the taken names are folders
        const char* name;
    };
    const Case cases[] = {
        {{}, false, "14-03-07_Camera_12s_m5.mp4"},
        {{"14-03-07_Camera_12s_m5.mp4"}, false, "14-03-07_Camera_12s_m5 (2).mp4"},
        {{"14-03-07_Camera_12s_m5.mp4", "14-03-07_Camera_12s_m5 (2).mp4"}, false, "14-03-07_Camera_12s_m5 (3).mp4"},
        {{"14-03-07_Camera_12s_m5.mp4"}, true, "14-03-07_Camera_12s_m5 (2).mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        const fs::path day = cam.inbox / "2024-03-09";
        fs::create_directories(day);
        for (const char* t : c.taken) {
            if (c.folder) fs::create_directory(day / t);
            else test_support::write_file(day / t, "earlier clip");
        }
        const int64_t start = test_support::local_ms(2024, 3, 9, 14, 3, 7);
        open_by_hand(cam.rec, cam.inbox, start, start + 12'800, 4.6f);
        finish_clip(cam.rec, cam.inbox, cam.clock);
        EXPECT_TRUE(cam.rec.error.empty()) << cam.rec.error;
        ASSERT_TRUE(fs::is_regular_file(day / c.name));
        EXPECT_GT(fs::file_size(day / c.name), 100u);
        for (const char* t : c.taken) {
            if (c.folder) continue;
            EXPECT_EQ(test_support::read_file(day / t), "earlier clip") << "never replaced";
        }
        ASSERT_TRUE(parse_clip_name(c.name).has_value()) << "the day view lists it";
    }
}

TEST(GuardRecorderFiling, NothingOpenTouchesNothing) {
    Camera cam;
    cam.rec.error = "video|cadru";
    finish_clip(cam.rec, cam.inbox, cam.clock);
    EXPECT_EQ(cam.rec.error, "video|cadru");
    EXPECT_TRUE(fs::is_empty(cam.inbox));
}

TEST(GuardRecorderFiling, AFiledClipKeepsAnEarlierError) {
    Camera cam;
    const int64_t start = test_support::local_ms(2024, 3, 9, 14, 3, 7);
    open_by_hand(cam.rec, cam.inbox, start, start + 3000, 1.0f);
    cam.rec.error = "video|cadru";
    finish_clip(cam.rec, cam.inbox, cam.clock);
    EXPECT_EQ(cam.rec.error, "video|cadru");
    EXPECT_EQ(cam.filed().size(), 1u);
}

TEST(GuardRecorderFiling, AClipThatCannotMoveStaysInTheStagingFolder) {
    Camera cam;
    test_support::write_file(cam.inbox / "2024-03-09", "a file where the day folder goes");
    const int64_t start = test_support::local_ms(2024, 3, 9, 14, 3, 7);
    open_by_hand(cam.rec, cam.inbox, start, start + 3000, 1.0f);
    finish_clip(cam.rec, cam.inbox, cam.clock);
    EXPECT_EQ(cam.rec.error, "video|Not a directory (os error 20)");
    const auto partials = cam.partials();
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(test_support::probe_fields(partials[0], "stream=nb_read_frames")["nb_read_frames"], "2") << "complete all the same";
}

// A disk with room for the clip but not for its copy with the index in front: the clip is
// filed as it stands, and the error says so; a failure that matters more keeps its own.
TEST(GuardRecorderFiling, AClipWhoseCopyCannotBeMadeIsFiledAsItStands) {
    struct Case {
        const char* name;
        bool day_blocked;  // a file where the day folder goes
        rlim_t room;       // bytes the file may still grow by; 0: no limit
        std::string error;
    };
    const Case cases[] = {
        {"filed without its index in front", false, 0, "fara_index|Is a directory (os error 21)"},
        {"and then it cannot be moved", true, 0, "video|Not a directory (os error 20)"},
        {"and its end did not reach the disk", false, 10, "video|File too large (os error 27)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        const int64_t start = test_support::local_ms(2024, 3, 9, 14, 3, 7);
        open_by_hand(cam.rec, cam.inbox, start, start + 3000, 1.0f);
        // Something that cannot be replaced where the copy goes.
        const fs::path partial = cam.rec.clip->partial;
        const fs::path copy = partial.string() + ".tmp";
        fs::create_directories(copy);
        test_support::write_file(copy / "kept", "x");
        const fs::path day = cam.inbox / "2024-03-09";
        if (c.day_blocked) test_support::write_file(day, "a file where the day folder goes");
        {
            std::optional<FileSizeLimit> full;
            if (c.room) full.emplace(fs::file_size(partial) + c.room);
            finish_clip(cam.rec, cam.inbox, cam.clock);
        }
        EXPECT_EQ(cam.rec.error, c.error);
        const fs::path clip = c.day_blocked ? partial : day / "14-03-07_Camera_3s_m1.mp4";
        std::vector<fs::path> filed = {copy / "kept", c.day_blocked ? day : clip};
        std::sort(filed.begin(), filed.end());
        EXPECT_EQ(cam.filed(), filed) << "what stood in the copy's way is left alone";
        std::vector<fs::path> staging = {copy};
        if (c.day_blocked) staging.push_back(partial);
        std::sort(staging.begin(), staging.end());
        std::vector<fs::path> partials = cam.partials();
        std::sort(partials.begin(), partials.end());
        EXPECT_EQ(partials, staging);
        EXPECT_EQ(test_support::probe_fields(clip, "stream=nb_read_frames")["nb_read_frames"], "2");
    }
}

TEST(GuardRecorderFiling, AClipThatCannotBeCompletedIsDeleted) {
    Camera cam;
    const int64_t start = test_support::local_ms(2024, 3, 9, 14, 3, 7);
    open_by_hand(cam.rec, cam.inbox, start, start + 3000, 1.0f);
    // The index is put in front of the samples at the end, which reads the file again by
    // its name: without it the file cannot be completed.
    const fs::path partial = cam.rec.clip->partial;
    fs::rename(partial, cam.dir / "elsewhere.mp4");
    finish_clip(cam.rec, cam.inbox, cam.clock);
    EXPECT_EQ(cam.rec.error, "video|No such file or directory (os error 2)");
    EXPECT_FALSE(cam.rec.clip.has_value());
    EXPECT_TRUE(cam.partials().empty());
    EXPECT_FALSE(fs::exists(cam.inbox / "2024-03-09"));
}

// A clip as a crash leaves it in the staging folder: `frames` frames 200 ms apart, unfinished.
fs::path crashed_clip(const fs::path& inbox, int64_t start_ms, int frames) {
    fs::create_directories(inbox / ".kroa-partial");
    const fs::path partial = inbox / ".kroa-partial" / ("cam-" + std::to_string(start_ms) + ".mp4");
    auto w = open_clip_writer(partial.string(), 32, 16, 5);
    EXPECT_TRUE(w.ok()) << w.error();
    for (int i = 0; i < frames && w.ok(); ++i) EXPECT_TRUE(write_clip_frame(*w, 200 * i, picture(moving(i), 32, 16)).ok());
    return partial;
}

TEST(GuardRecorderCrash, CutClipsAreFiledAtStartAndEmptyOnesRemoved) {
    Camera cam;
    const int64_t start = test_support::local_ms(2024, 3, 9, 14, 3, 7) + 250;
    const fs::path cut = crashed_clip(cam.inbox, start, 40);
    // The end of its last fragment torn off, as a crash in the middle of a write does.
    fs::resize_file(cut, fs::file_size(cut) - 1);
    crashed_clip(cam.inbox, start + 60'000, 1);  // a crash right after the first frame
    crashed_clip(cam.inbox, start + 120'000, 0);  // only the header reached the disk
    const fs::path day = cam.inbox / "2024-03-09";
    const fs::path upload = cam.inbox / ".kroa-partial" / "9f3a.part";
    test_support::write_file(upload, "a phone's upload in progress");
    test_support::write_file(cam.inbox / ".kroa-partial" / "cam-5.mp4.tmp", "a rewrite the crash cut");

    EXPECT_EQ(file_cut_clips(cam.inbox, cam.clock), std::vector<std::string>{});

    EXPECT_EQ(cam.partials(), std::vector<fs::path>{upload}) << "only the upload stays";
    const std::vector<fs::path> clips = cam.filed();
    ASSERT_EQ(clips.size(), 2u);
    struct Filed {
        uint32_t sec;
        std::size_t frames;
    };
    const Filed expected[] = {{14 * 3600 + 3 * 60 + 7, 39}, {14 * 3600 + 4 * 60 + 7, 1}};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        SCOPED_TRACE(clips[i]);
        auto name = parse_clip_name(clips[i].filename().string());
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(clips[i].parent_path(), day);
        EXPECT_EQ(name->sec, expected[i].sec);
        const auto packets = test_support::probe_packets(clips[i]);
        EXPECT_EQ(packets.size(), expected[i].frames) << "every frame written but the torn one";
        EXPECT_EQ(name->durata, clip_length_s(0, static_cast<int64_t>(packets.size() - 1) * 200));
        auto means = test_support::decoded_luma_means(clips[i], 32, 16);
        ASSERT_TRUE(means.has_value());
        EXPECT_EQ(means->size(), packets.size());
    }
}

// After a crash too, a clip filed without its index in front says so, and one that then
// cannot be moved says only that.
TEST(GuardRecorderCrash, ACutClipFiledAsItStandsSaysSo) {
    Camera cam;
    const int64_t filed_start = test_support::local_ms(2024, 3, 9, 14, 3, 7);
    const int64_t kept_start = test_support::local_ms(2024, 3, 10, 9, 0, 0);
    std::vector<fs::path> copies;
    for (int64_t start : {filed_start, kept_start}) {
        const fs::path cut = crashed_clip(cam.inbox, start, 5);
        copies.push_back(cut.string() + ".tmp");
        fs::create_directories(copies.back());
        test_support::write_file(copies.back() / "kept", "x");
    }
    test_support::write_file(cam.inbox / "2024-03-10", "a file where the day folder goes");

    std::vector<std::string> errors = file_cut_clips(cam.inbox, cam.clock);
    std::sort(errors.begin(), errors.end());
    const std::string filed_name = "cam-" + std::to_string(filed_start) + ".mp4";
    const std::string kept_name = "cam-" + std::to_string(kept_start) + ".mp4";
    std::vector<std::string> expected = {filed_name + ": fara_index|Is a directory (os error 21)",
                                         kept_name + ": video|Not a directory (os error 20)"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(errors, expected);
    const fs::path clip = cam.inbox / "2024-03-09" / "14-03-07_Camera_1s_m0.mp4";
    EXPECT_EQ(test_support::probe_fields(clip, "stream=nb_read_frames")["nb_read_frames"], "5");
    EXPECT_TRUE(fs::exists(cam.inbox / ".kroa-partial" / kept_name));
    EXPECT_FALSE(fs::exists(cam.inbox / ".kroa-partial" / filed_name));
}

TEST(GuardRecorderCrash, NothingToFileTouchesNothing) {
    Camera cam;
    EXPECT_TRUE(file_cut_clips(cam.inbox / "missing", cam.clock).empty());
    EXPECT_FALSE(fs::exists(cam.inbox / "missing"));
    fs::create_directories(cam.inbox / ".kroa-partial");
    for (const char* other : {"cam-.mp4", "cam-12x.mp4", "cam-1.mp4.part", "video.mp4"})
        test_support::write_file(cam.inbox / ".kroa-partial" / other, "not a clip of the camera");
    EXPECT_TRUE(file_cut_clips(cam.inbox, cam.clock).empty());
    EXPECT_EQ(cam.partials().size(), 4u);
    EXPECT_TRUE(cam.filed().empty());
}

}  // namespace
}  // namespace kroa
