#include <gtest/gtest.h>

#include "pcmic/detector.hpp"
#include "pcmic/sound.hpp"
#include "support/pcmic_support.hpp"

// A namespace of its own: the rates and levels here differ between the pcmic tests.
namespace kroa::pcmic_detector_test {
namespace {

using test_support::flat;
using test_support::RecordingSink;
using test_support::SinkEvent;

constexpr uint32_t kRate = 48000;
constexpr std::size_t S = kRate / 10;
constexpr int16_t kLoud = 3277;  // level 80
constexpr int16_t kQuiet = 0;
// 10:05:00 UTC of some day, a whole minute.
constexpr int64_t kT0 = 1'700'000'000'000 - 1'700'000'000'000 % 60000 + 5 * 60000;

struct Feed {
    NoiseDetector d{kRate, 60};
    RecordingSink sink;
    int64_t t = kT0;
    // Blocks of one value, 100 ms apart; t is the end of each block.
    void blocks(int n, int16_t v) {
        for (int i = 0; i < n; ++i) {
            t += 100;
            detect_noise_block(d, flat(S, v), t, sink);
        }
    }
};

TEST(PcmicDetector, LevelAtTheThresholdIsLoud) {
    const uint32_t level328 = sound_level(328.0 * 328);
    ASSERT_EQ(level328, 60u);
    struct Case {
        uint32_t threshold;
        bool loud;
    } cases[] = {{59, true}, {60, true}, {61, false}};
    for (const auto& c : cases) {
        Feed f;
        f.d.threshold = c.threshold;
        f.blocks(1, 328);
        EXPECT_EQ(f.d.level, 60u);
        EXPECT_EQ(f.d.recording, c.loud) << c.threshold;
        EXPECT_EQ(f.d.minute_loud, c.loud ? 1u : 0u) << c.threshold;
        EXPECT_EQ(f.sink.of(SinkEvent::Open).size(), c.loud ? 1u : 0u);
    }
}

TEST(PcmicDetector, ClipStartsWithThreeSecondsOfPreroll) {
    Feed f;
    // 31 quiet blocks with distinct values: the first falls out of the 3 s ring.
    for (int i = 1; i <= 31; ++i) {
        f.t += 100;
        detect_noise_block(f.d, flat(S, static_cast<int16_t>(i)), f.t, f.sink);
    }
    EXPECT_EQ(f.d.preroll_fill, 3 * kRate);
    f.blocks(1, kLoud);
    ASSERT_TRUE(f.d.recording);
    EXPECT_EQ(f.d.clip_start, f.t - 3100);
    EXPECT_EQ(f.d.clip_blocks, 31u);
    EXPECT_EQ(f.d.preroll_fill, 0u);
    auto opens = f.sink.of(SinkEvent::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].ms, f.t - 3100);
    ASSERT_EQ(opens[0].count, 144000u);
    // Oldest first: blocks 2 to 31, in order.
    for (int blk = 0; blk < 30; ++blk) {
        ASSERT_EQ(opens[0].samples[blk * S], blk + 2) << blk;
        ASSERT_EQ(opens[0].samples[blk * S + S - 1], blk + 2) << blk;
    }
    // The crossing block follows the opening.
    ASSERT_EQ(f.sink.events.back().kind, SinkEvent::Write);
    EXPECT_EQ(f.sink.events.back().count, S);
}

TEST(PcmicDetector, PrerollCountsWholeBlocksOnly) {
    struct Case {
        const char* name;
        std::vector<std::size_t> quiet_sizes;  // samples of each quiet block before the loud one
        uint32_t pre_samples;
        int64_t start_back;  // clip_start = t - start_back
        uint32_t clip_blocks;
    } cases[] = {
        {"first block of a run", {}, 0, 100, 1},
        {"one block", {S}, S, 200, 2},
        {"a block and a half", {S, S / 2}, S + S / 2, 200, 2},
        {"more than 3 s", std::vector<std::size_t>(45, S), 3 * kRate, 3100, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed f;
        for (std::size_t n : c.quiet_sizes) {
            f.t += 100;
            detect_noise_block(f.d, flat(n, 5), f.t, f.sink);
        }
        f.blocks(1, kLoud);
        auto opens = f.sink.of(SinkEvent::Open);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].count, c.pre_samples);
        EXPECT_EQ(f.d.clip_start, f.t - c.start_back);
        EXPECT_EQ(f.d.clip_blocks, c.clip_blocks);
    }
}

TEST(PcmicDetector, QuietRunEndsTheClip) {
    struct Case {
        int quiet_before_loud;
        bool first_clip_ended;
    } cases[] = {{59, false}, {60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quiet_before_loud);
        Feed f;
        f.blocks(1, kLoud);
        f.blocks(c.quiet_before_loud, kQuiet);
        f.blocks(1, kLoud);
        EXPECT_TRUE(f.d.recording);
        auto finishes = f.sink.of(SinkEvent::Finish);
        auto opens = f.sink.of(SinkEvent::Open);
        if (!c.first_clip_ended) {
            EXPECT_TRUE(finishes.empty());
            EXPECT_EQ(opens.size(), 1u);
            EXPECT_EQ(f.d.clip_blocks, 61u);
            EXPECT_EQ(f.d.quiet_run, 0u);
        } else {
            // The clip held the loud block and the 60 quiet ones; the next loud block opens
            // a new clip without pre-roll (the block that ended the first is not pre-roll).
            ASSERT_EQ(finishes.size(), 1u);
            EXPECT_EQ(finishes[0].ms, kT0);
            EXPECT_EQ(finishes[0].a, 80u);
            ASSERT_EQ(opens.size(), 2u);
            EXPECT_EQ(opens[1].count, 0u);
            EXPECT_EQ(opens[1].ms, f.t - 100);
            EXPECT_EQ(f.sink.of(SinkEvent::Write).size(), 62u);
            EXPECT_EQ(f.d.clip_blocks, 1u);
        }
    }
}

TEST(PcmicDetector, LongSoundIsCutEvery1200Blocks) {
    Feed f;
    f.blocks(5, kQuiet);
    f.blocks(2500, kLoud);
    auto opens = f.sink.of(SinkEvent::Open);
    auto finishes = f.sink.of(SinkEvent::Finish);
    ASSERT_EQ(finishes.size(), 2u);
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].count, 5 * S);  // 5 blocks of pre-roll count towards the 1200
    EXPECT_EQ(opens[1].count, 0u);
    EXPECT_EQ(opens[2].count, 0u);
    // First clip: 5 pre-roll + 1195 loud blocks; second: 1200 loud blocks.
    EXPECT_EQ(opens[1].ms, kT0 + (5 + 1195 + 1) * 100 - 100);
    EXPECT_EQ(opens[2].ms, opens[1].ms + 1200 * 100);
    EXPECT_EQ(f.d.clip_blocks, 2500u - 1195 - 1200);
}

TEST(PcmicDetector, MinuteRowsUseTheMeanPower) {
    Feed f;
    f.t = kT0 + 59800;  // blocks end at 10:05:59.9 and 10:06:00.0
    f.t -= 100;
    f.blocks(1, kLoud);   // 10:05:59.8
    f.blocks(1, kQuiet);  // 10:05:59.9
    EXPECT_TRUE(f.sink.of(SinkEvent::Row).empty());
    f.blocks(1, kQuiet);  // 10:06:00.0: the first block of 10:06 writes 10:05
    auto rows = f.sink.of(SinkEvent::Row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ms, kT0);
    // Mean of the powers (80 dB and silence) is 3 dB below 80, not the mean of the levels.
    EXPECT_EQ(rows[0].a, 77u);
    EXPECT_EQ(rows[0].b, 80u);
    EXPECT_EQ(rows[0].c, 1u);
    EXPECT_EQ(f.d.minute_blocks, 1u);
}

TEST(PcmicDetector, CloseWritesTheMinuteSoFarAndStartsAfresh) {
    Feed f;
    f.t = kT0 + 60000 + 30000;  // 10:06:30
    f.blocks(3, 328);
    f.blocks(2, kLoud);
    ASSERT_TRUE(f.d.recording);
    close_open_clip(f.d, f.sink);
    EXPECT_FALSE(f.d.recording);
    ASSERT_EQ(f.sink.of(SinkEvent::Finish).size(), 1u);
    auto rows = f.sink.of(SinkEvent::Row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ms, kT0 + 60000);
    EXPECT_EQ(rows[0].b, 80u);
    EXPECT_EQ(rows[0].c, 5u);  // 328 is at the threshold, so loud too
    EXPECT_EQ(f.d.minute, -1);
    EXPECT_EQ(f.d.preroll_fill, 0u);
    // A restart within the same minute gives that minute a second row.
    f.blocks(2, kQuiet);
    close_open_clip(f.d, f.sink);
    rows = f.sink.of(SinkEvent::Row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].ms, kT0 + 60000);
    EXPECT_EQ(rows[1].a, 0u);
    EXPECT_EQ(rows[1].c, 0u);
    // Nothing to write when nothing was heard.
    close_open_clip(f.d, f.sink);
    EXPECT_EQ(f.sink.of(SinkEvent::Row).size(), 2u);
}

TEST(PcmicDetector, SilenceNeverStartsAClip) {
    for (uint32_t threshold : {20u, 60u, 99u}) {
        Feed f;
        f.d.threshold = threshold;
        f.blocks(100, kQuiet);
        EXPECT_EQ(f.d.level, 0u);
        EXPECT_TRUE(f.sink.of(SinkEvent::Open).empty());
    }
}

}  // namespace
}  // namespace kroa::pcmic_detector_test
