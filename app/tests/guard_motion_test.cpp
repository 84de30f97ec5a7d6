#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "guard/motion.hpp"

namespace kroa {
namespace {

std::vector<uint8_t> bgra_filled(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
    std::vector<uint8_t> f(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < f.size(); i += 4) {
        f[i] = b;
        f[i + 1] = g;
        f[i + 2] = r;
        f[i + 3] = a;
    }
    return f;
}

TEST(GuardDownscale, SizesComeOutEvenAndAtMostTheWidthWanted) {
    struct Case {
        uint32_t w, h, max, out_w, out_h;
    };
    const Case cases[] = {
        {1280, 720, 640, 640, 360}, {1920, 1080, 640, 640, 360}, {800, 600, 640, 400, 300},
        {640, 480, 640, 640, 480},  {320, 240, 640, 320, 240},   {640, 360, 80, 80, 44},
        {400, 300, 80, 80, 60},     {641, 361, 640, 320, 180},   {3, 3, 640, 2, 2},
        {1, 100, 640, 0, 0},        {100, 1, 640, 0, 0},         {0, 0, 640, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " to " << c.max);
        auto out = downscale_frame(c.w, c.h, bgra_filled(c.w, c.h, 1, 2, 3), c.max);
        EXPECT_EQ(out.width, c.out_w);
        EXPECT_EQ(out.height, c.out_h);
        EXPECT_EQ(out.bgra.size(), std::size_t{c.out_w} * c.out_h * 4);
    }
}

TEST(GuardDownscale, EachPixelIsItsBlocksMeanWithTheRemainderDropped) {
    // Frames of 2e × 2e reduced to 2 × 2: every pixel is (100, 50, 200) except one in the
    // top-left block whose blue is 99, so that block's blue mean lies just below 100.
    for (uint32_t e : {1u, 2u, 3u, 5u, 7u, 8u, 9u}) {
        SCOPED_TRACE(::testing::Message() << "factor " << e);
        const uint32_t side = 2 * e;
        auto frame = bgra_filled(side, side, 100, 50, 200, 17);
        frame[0] = 99;
        auto out = downscale_frame(side, side, frame, 2);
        ASSERT_EQ(out.width, 2u);
        ASSERT_EQ(out.height, 2u);
        const std::vector<uint8_t> expected = {99, 50, 200, 255, 100, 50, 200, 255,
                                               100, 50, 200, 255, 100, 50, 200, 255};
        EXPECT_EQ(out.bgra, expected);
    }
}

TEST(GuardDownscale, ColumnsAndRowsBeyondTheLastBlockAreLeftOut) {
    // 5 × 5 at factor 2 gives 2 × 2 from the top-left 4 × 4; the last row and column are
    // bright and must not leak in.
    auto frame = bgra_filled(5, 5, 10, 10, 10);
    for (uint32_t i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            frame[(4 * 5 + i) * 4 + c] = 250;
            frame[(i * 5 + 4) * 4 + c] = 250;
        }
    }
    auto out = downscale_frame(5, 5, frame, 3);
    ASSERT_EQ(out.width, 2u);
    for (std::size_t i = 0; i < out.bgra.size(); i += 4) EXPECT_EQ(out.bgra[i], 10) << i;
}

TEST(GuardDownscale, AShortFrameGivesNothing) {
    auto frame = bgra_filled(64, 48, 1, 2, 3);
    frame.pop_back();
    auto out = downscale_frame(64, 48, frame, 640);
    EXPECT_EQ(out.width, 0u);
    EXPECT_TRUE(out.bgra.empty());
}

TEST(GuardGrey, WeightsFollowTheEye) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bgra;
        std::vector<uint8_t> grey;
    };
    const Case cases[] = {
        {"white", {255, 255, 255, 0}, {255}},
        {"black", {0, 0, 0, 255}, {0}},
        {"red", {0, 0, 255, 0}, {76}},
        {"green", {0, 255, 0, 0}, {149}},
        {"blue", {255, 0, 0, 0}, {28}},
        {"two pixels and a tail", {0, 0, 255, 0, 60, 60, 60, 9, 200, 200, 200}, {76, 60}},
        {"nothing whole", {1, 2, 3}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_to_grey(c.bgra), c.grey) << c.name;
}

TEST(GuardMotion, ANewSizeRebuildsTheBackgroundAndReportsNothing) {
    MotionDetector d;
    const std::vector<uint8_t> a(12, 40), b(20, 90);
    EXPECT_EQ(motion_percent(d, 4, 3, a), 0.0f);
    EXPECT_EQ(d.frames, 1u);
    EXPECT_EQ(d.background, std::vector<float>(12, 40.0f));
    d.frames = 500;
    EXPECT_EQ(motion_percent(d, 5, 4, b), 0.0f);
    EXPECT_EQ(d.frames, 1u);
    EXPECT_EQ(d.width, 5u);
    EXPECT_EQ(d.height, 4u);
    EXPECT_EQ(d.background, std::vector<float>(20, 90.0f));
    // Same size but a different count of values counts as new too.
    EXPECT_EQ(motion_percent(d, 5, 4, a), 0.0f);
    EXPECT_EQ(d.background.size(), 12u);
}

TEST(GuardMotion, TheTwentySixthFrameIsTheFirstThatReports) {
    MotionDetector d;
    const std::vector<uint8_t> dark(100, 0);
    std::vector<uint8_t> half(100, 0);
    std::fill(half.begin(), half.begin() + 50, 200);
    ASSERT_EQ(motion_percent(d, 10, 10, dark), 0.0f);
    for (int frame = 2; frame <= 25; ++frame) EXPECT_EQ(motion_percent(d, 10, 10, half), 0.0f) << frame;
    EXPECT_EQ(motion_percent(d, 10, 10, half), 50.0f) << "frame 26";
    EXPECT_EQ(d.frames, 26u);
}

TEST(GuardMotion, CountsAndFollowsTheBackground) {
    struct Case {
        const char* name;
        int pixels, changed;
        uint8_t from, to;
        float percent;
        float background_after;  // of a changed pixel
    };
    const Case cases[] = {
        {"25 levels off is not motion", 100, 10, 100, 125, 0.0f, 101.25f},
        {"26 levels off is", 100, 10, 100, 126, 10.0f, 100.26f},
        {"down counts as much as up", 100, 10, 126, 100, 10.0f, 125.74f},
        {"0.5 % follows at 0.05", 200, 1, 100, 200, 0.5f, 105.0f},
        {"1 % follows at 0.01", 200, 2, 100, 200, 1.0f, 101.0f},
        {"70 % still follows", 100, 70, 100, 200, 70.0f, 101.0f},
        {"71 % replaces the background", 100, 71, 100, 200, 71.0f, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionDetector d{std::vector<float>(static_cast<std::size_t>(c.pixels), c.from), 1,
                         static_cast<uint64_t>(c.pixels), kMotionWarmUpFrames};
        std::vector<uint8_t> grey(static_cast<std::size_t>(c.pixels), c.from);
        std::fill(grey.begin(), grey.begin() + c.changed, c.to);
        EXPECT_FLOAT_EQ(motion_percent(d, 1, static_cast<uint64_t>(c.pixels), grey), c.percent);
        EXPECT_FLOAT_EQ(d.background[0], c.background_after);
        if (c.percent <= 70.0f) {
            EXPECT_FLOAT_EQ(d.background.back(), c.from) << "unchanged pixels stay";
        }
    }
}

TEST(GuardMotion, AnEmptyThumbnailNeverMoves) {
    MotionDetector d;
    for (int i = 0; i < 40; ++i) EXPECT_EQ(motion_percent(d, 0, 0, {}), 0.0f);
}

}  // namespace
}  // namespace kroa
