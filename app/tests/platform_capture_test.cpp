#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/capture_fake.hpp"
#include "platform/capture.hpp"
#include "platform/jpeg.hpp"

namespace kroa {
namespace {

using test_support::ScriptedCamera;

TEST(PlatformCaptureChoice, TheWidthNearest640WinsAndNarrowOnesCountLess) {
    struct Case {
        const char* name;
        std::vector<NativeFormat> formats;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {"640 exactly", {{1280, 720}, {640, 480}}, 1},
        {"nearer of two large", {{1920, 1080}, {1280, 720}}, 1},
        {"narrow counts 10,000 more", {{160, 120}, {1920, 1080}}, 1},
        {"319 is narrow", {{319, 240}, {961, 540}}, 1},
        {"320 is not narrow; a tie keeps the first", {{320, 240}, {960, 540}}, 0},
        {"same width: the first listed", {{640, 480}, {640, 360}}, 0},
        {"zero width never", {{0, 480}, {2000, 1000}}, 1},
        {"only zero widths", {{0, 0}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_native_format(c.formats), c.chosen);
    }
}

// Runs capture for at most `frames` frames on the test's thread.
test_support::CaptureRun run(ScriptedCamera& cam, const std::string& name, int frames) {
    cam.open_gate();
    return test_support::record_capture(cam, name, frames);
}

TEST(PlatformCaptureDevice, TheNamedCameraElseTheFirst) {
    struct Case {
        std::string asked;
        std::string opened;
    };
    for (const Case& c : {Case{"", "0"}, Case{"Laptop", "1"}, Case{"laptop", "0"}, Case{"Lipsa", "0"}}) {
        SCOPED_TRACE(c.asked);
        ScriptedCamera cam;
        cam.devices_list = {{"USB", {{640, 480}}}, {"Laptop", {{1280, 720}}}, {"Laptop", {{320, 240}}}};
        test_support::CaptureRun r = run(cam, c.asked, 1);
        ASSERT_TRUE(r.status.ok()) << r.status.error();
        EXPECT_EQ(cam.last_opened(), c.opened);
        EXPECT_EQ(r.frames.size(), 1u);
    }
}

TEST(PlatformCaptureDevice, FailuresBeforeTheFirstFrameEndTheRun) {
    struct Case {
        const char* name;
        void (*setup)(ScriptedCamera&);
        const char* error;
    };
    const Case cases[] = {
        {"no camera", [](ScriptedCamera& c) { c.devices_list.clear(); }, "lipsa|"},
        {"no list", [](ScriptedCamera& c) { c.devices_error = "Permission denied (os error 13)"; },
         "Permission denied (os error 13)"},
        {"held elsewhere", [](ScriptedCamera& c) { c.open_error = "ocupata|Device or resource busy (os error 16)"; },
         "ocupata|Device or resource busy (os error 16)"},
        {"refused format", [](ScriptedCamera& c) { c.start_error = "format|YUYV"; }, "format|YUYV"},
        {"zero size", [](ScriptedCamera& c) { c.layout.width = 0; }, "format|0x0"},
        {"read fails", [](ScriptedCamera& c) { c.script = [](uint64_t) { return ScriptedCamera::Read{{}, "citire|x"}; }; },
         "citire|x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCamera cam;
        c.setup(cam);
        test_support::CaptureRun r = run(cam, "", 3);
        ASSERT_FALSE(r.status.ok());
        EXPECT_EQ(r.status.error(), c.error);
        EXPECT_TRUE(r.frames.empty());
    }
}

TEST(PlatformCaptureDevice, TheChosenNativeSizeIsAskedFor) {
    struct Case {
        std::vector<NativeFormat> formats;
        std::optional<NativeFormat> wanted;
    };
    const Case cases[] = {
        {{{1920, 1080, 7}, {1280, 720, 7}, {640, 360, 9}}, NativeFormat{640, 360, 9}},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedCamera cam;
        cam.devices_list = {{"Cam", c.formats}};
        ASSERT_TRUE(run(cam, "", 1).status.ok());
        EXPECT_EQ(cam.last_wanted(), c.wanted);
    }
}

// A JPEG of one colour (red, green, blue), as a camera sending Motion-JPEG gives it.
std::vector<uint8_t> jpeg_of(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    Result<std::string> jpeg = encode_jpeg(w, h, rgb, JpegPixels::Rgb, 95);
    EXPECT_TRUE(jpeg.ok()) << jpeg.error();
    return jpeg ? std::vector<uint8_t>(jpeg->begin(), jpeg->end()) : std::vector<uint8_t>{};
}

std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, std::size_t missing) {
    return {bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(missing)};
}

TEST(PlatformCaptureReads, TwoHundredEmptyReadsAreToleratedNotOneMore) {
    // A frame that cannot be read counts as a read that brought nothing.
    const std::vector<uint8_t> bgra = ScriptedCamera::solid(64, 36, 1), jpeg = jpeg_of(64, 36, 9, 9, 9);
    struct Case {
        const char* name;
        PixelLayout pixels;
        std::vector<uint8_t> frame;
        std::optional<std::vector<uint8_t>> without_frame;
        int empties;  // before each frame
        bool ok;
    };
    const Case cases[] = {
        {"nothing", PixelLayout::Bgra, bgra, std::nullopt, 200, true},
        {"nothing", PixelLayout::Bgra, bgra, std::nullopt, 201, false},
        {"a frame a byte short", PixelLayout::Bgra, bgra, cut(bgra, 1), 200, true},
        {"a frame a byte short", PixelLayout::Bgra, bgra, cut(bgra, 1), 201, false},
        {"a JPEG cut short", PixelLayout::Jpeg, jpeg, cut(jpeg, 6), 200, true},
        {"a JPEG cut short", PixelLayout::Jpeg, jpeg, cut(jpeg, 6), 201, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << c.empties);
        ScriptedCamera cam;
        cam.layout = {64, 36, c.pixels, 0};
        uint64_t reads = 0;
        // Reads without a frame, a frame, and again: the count starts over after each frame.
        cam.script = [&](uint64_t n) {
            ++reads;
            if (n % static_cast<uint64_t>(c.empties + 1) == static_cast<uint64_t>(c.empties))
                return ScriptedCamera::Read{c.frame, ""};
            return ScriptedCamera::Read{c.without_frame, ""};
        };
        test_support::CaptureRun r = run(cam, "", 2);
        if (c.ok) {
            ASSERT_TRUE(r.status.ok()) << r.status.error();
            EXPECT_EQ(r.frames.size(), 2u);
        } else {
            ASSERT_FALSE(r.status.ok());
            EXPECT_EQ(r.status.error(), "fara_imagine|");
            EXPECT_TRUE(r.frames.empty());
            EXPECT_EQ(reads, 201u);
        }
    }
}

TEST(PlatformCaptureReads, FramesThatCannotBeReadNeverReachTheCallback) {
    const std::vector<uint8_t> grey = ScriptedCamera::solid(16, 8, 50), light = ScriptedCamera::solid(16, 8, 80);
    const std::vector<uint8_t> orange = jpeg_of(16, 8, 200, 60, 30), blue = jpeg_of(16, 8, 20, 40, 220);
    // The second component's tables byte in the scan's header names AC table 10, which no
    // frame has: the library stops part way, after it warned of the junk before the scan.
    std::vector<uint8_t> undefined_table = orange;
    const uint8_t scan[] = {0xFF, 0xDA};
    const auto sos = std::search(undefined_table.begin(), undefined_table.end(), std::begin(scan), std::end(scan));
    ASSERT_NE(sos, undefined_table.end());
    sos[8] = 0x0A;
    undefined_table.insert(sos, 16, 0x20);
    // The pictures a fresh decoder draws from the good frames.
    auto drawn = [](const std::vector<uint8_t>& jpeg) {
        std::vector<uint8_t> bgra(16 * 8 * 4);
        JpegDecoder decoder;
        EXPECT_TRUE(decoder.decode(jpeg, 16, 8, bgra).ok());
        return bgra;
    };
    struct Case {
        const char* name;
        PixelLayout pixels;
        std::vector<std::vector<uint8_t>> reads;
        std::vector<std::vector<uint8_t>> seen;
    };
    const Case cases[] = {
        {"BGRA", PixelLayout::Bgra, {cut(grey, 1), grey, cut(grey, 1), std::vector<uint8_t>(3, 0), light}, {grey, light}},
        {"Motion-JPEG",
         PixelLayout::Jpeg,
         {cut(orange, 480), orange, jpeg_of(8, 8, 1, 2, 3), cut(orange, 6), undefined_table,
          std::vector<uint8_t>(20, 0xFF), blue},
         {drawn(orange), drawn(blue)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCamera cam;
        cam.layout = {16, 8, c.pixels, 0};
        std::size_t reads = 0;
        cam.script = [&](uint64_t n) {
            ++reads;
            return ScriptedCamera::Read{c.reads.at(n), ""};
        };
        test_support::CaptureRun r = run(cam, "", 2);
        ASSERT_TRUE(r.status.ok()) << r.status.error();
        EXPECT_EQ(reads, c.reads.size());
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_TRUE(r.frames[0] == c.seen[0]);
        EXPECT_TRUE(r.frames[1] == c.seen[1]);
    }
    // The orange frame is drawn in its own colour, opaque.
    const std::vector<uint8_t> f = drawn(orange);
    for (std::size_t p = 0; p < f.size(); p += 4) {
        ASSERT_NEAR(f[p + 2], 200, 3);
        ASSERT_NEAR(f[p + 1], 60, 3);
        ASSERT_NEAR(f[p], 30, 3);
        ASSERT_EQ(f[p + 3], 255);
    }
}

TEST(PlatformCaptureReads, NoReadOnceToldToStop) {
    ScriptedCamera cam;
    int reads = 0;
    cam.script = [&](uint64_t) {
        ++reads;
        return ScriptedCamera::Read{};
    };
    EXPECT_TRUE(run(cam, "", 0).status.ok());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(cam.closes(), 1);
}

// The bytes of a 3 × 2 picture in a layout: pixel (x, y) has blue 10x + y, green 100 + y,
// red 200 − x.
std::vector<uint8_t> laid_out(PixelLayout p, int64_t stride) {
    const std::size_t bpp = p == PixelLayout::Bgra ? 4 : 3;
    const std::size_t row = 3 * bpp;
    const std::size_t step = stride > 0 ? static_cast<std::size_t>(stride) : row;
    std::vector<uint8_t> out(step + row, 0xEE);  // the last row has no padding after it
    for (int y = 0; y < 2; ++y) {
        const int stored = stride < 0 ? 1 - y : y;
        for (int x = 0; x < 3; ++x) {
            uint8_t* px = &out[static_cast<std::size_t>(stored) * step + static_cast<std::size_t>(x) * bpp];
            const uint8_t b = static_cast<uint8_t>(10 * x + y), g = static_cast<uint8_t>(100 + y),
                          r = static_cast<uint8_t>(200 - x);
            if (p == PixelLayout::Rgb24) {
                px[0] = r, px[1] = g, px[2] = b;
            } else {
                px[0] = b, px[1] = g, px[2] = r;
                if (bpp == 4) px[3] = 255;
            }
        }
    }
    return out;
}

TEST(PlatformCaptureFrames, RowsAreTakenByTheirStride) {
    std::vector<uint8_t> upright;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            upright.insert(upright.end(), {static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(100 + y),
                                           static_cast<uint8_t>(200 - x), 255});
    std::vector<uint8_t> one_short = laid_out(PixelLayout::Bgra, 20);
    one_short.pop_back();
    struct Case {
        const char* name;
        PixelLayout pixels;
        int64_t stride;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    const Case cases[] = {
        {"BGRA packed", PixelLayout::Bgra, 0, laid_out(PixelLayout::Bgra, 0), true},
        {"BGRA stride of one row", PixelLayout::Bgra, 12, laid_out(PixelLayout::Bgra, 12), true},
        {"BGRA rows padded", PixelLayout::Bgra, 20, laid_out(PixelLayout::Bgra, 20), true},
        {"BGRA bottom-up", PixelLayout::Bgra, -12, laid_out(PixelLayout::Bgra, -12), true},
        {"BGR24 rows padded", PixelLayout::Bgr24, 16, laid_out(PixelLayout::Bgr24, 16), true},
        {"RGB24 packed", PixelLayout::Rgb24, 0, laid_out(PixelLayout::Rgb24, 0), true},
        {"rows overlapping", PixelLayout::Bgra, 8, laid_out(PixelLayout::Bgra, 0), false},
        {"padded, last row past the end", PixelLayout::Bgra, 20, one_short, false},
        {"too few bytes", PixelLayout::Bgr24, 0, std::vector<uint8_t>(17, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bgra(24, 7), scratch;
        JpegDecoder decoder;
        const bool taken = frame_into_bgra({3, 2, c.pixels, c.stride}, c.bytes, bgra, scratch, decoder);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(bgra, c.taken ? upright : std::vector<uint8_t>(24, 7));
    }
}

}  // namespace
}  // namespace kroa
