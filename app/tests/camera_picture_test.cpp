#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/picture.hpp"
#include "platform/jpeg.hpp"

namespace kroa {
namespace {

// A frame with different values everywhere, so every pixel of a block counts.
std::vector<uint8_t> busy_frame(uint32_t w, uint32_t h) {
    std::vector<uint8_t> f(std::size_t{w} * h * 4);
    uint32_t seed = 7;
    for (auto& b : f) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 23);
    }
    return f;
}

// The picture's RGB bytes computed the plain way: for each output pixel the f × f block's
// byte 2, 1 and 0 summed and divided by f².
std::vector<uint8_t> plain_rgb(const std::vector<uint8_t>& f, uint32_t w, uint32_t h, uint32_t factor) {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < h / factor; ++y)
        for (uint32_t x = 0; x < w / factor; ++x)
            for (int channel : {2, 1, 0}) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy)
                    for (uint32_t dx = 0; dx < factor; ++dx)
                        sum += f[((y * factor + dy) * std::size_t{w} + x * factor + dx) * 4 + static_cast<uint32_t>(channel)];
                rgb.push_back(static_cast<uint8_t>(sum / (factor * factor)));
            }
    return rgb;
}

TEST(CameraPicture, AtMost640WideByWholeFactors) {
    struct Case {
        uint32_t w, h, out_w, out_h;
    };
    const Case cases[] = {
        {640, 480, 640, 480}, {1280, 720, 640, 360}, {1920, 1080, 640, 360}, {800, 600, 400, 300},
        {320, 240, 320, 240}, {641, 3, 320, 1},      {2600, 20, 520, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        Result<std::string> jpeg = frame_to_jpeg(c.w, c.h, busy_frame(c.w, c.h));
        ASSERT_TRUE(jpeg.ok()) << jpeg.error();
        std::vector<uint8_t> out(std::size_t{c.out_w} * c.out_h * 4);
        JpegDecoder decoder;
        Status drawn = decoder.decode({reinterpret_cast<const uint8_t*>(jpeg->data()), jpeg->size()}, c.out_w, c.out_h, out);
        EXPECT_TRUE(drawn.ok()) << drawn.error();
    }
}

TEST(CameraPicture, BlockMeansOfTheFrameAreWhatIsEncoded) {
    struct Case {
        uint32_t w, h, factor;
    };
    // Leftover columns and rows (1283 = 3 · 427 + 2, 10 = 3 · 3 + 1) are not used.
    for (const Case c : {Case{100, 50, 1}, Case{1283, 10, 3}, Case{1280, 6, 2}, Case{2600, 13, 5}}) {
        SCOPED_TRACE(c.w);
        const std::vector<uint8_t> frame = busy_frame(c.w, c.h);
        Result<std::string> jpeg = frame_to_jpeg(c.w, c.h, frame);
        Result<std::string> expected =
            encode_jpeg(c.w / c.factor, c.h / c.factor, plain_rgb(frame, c.w, c.h, c.factor), JpegPixels::Rgb, 70);
        ASSERT_TRUE(jpeg.ok() && expected.ok());
        EXPECT_TRUE(*jpeg == *expected) << "the same picture gives the same JPEG";
    }
}

// The bytes after the first marker `marker` (0xFF, marker) past its length field.
std::vector<uint8_t> segment(const std::string& jpeg, uint8_t marker) {
    for (std::size_t i = 2; i + 4 < jpeg.size();) {
        if (static_cast<uint8_t>(jpeg[i]) != 0xFF) break;
        const std::size_t len = static_cast<uint8_t>(jpeg[i + 2]) * 256u + static_cast<uint8_t>(jpeg[i + 3]);
        if (static_cast<uint8_t>(jpeg[i + 1]) == marker)
            return std::vector<uint8_t>(jpeg.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                        jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
        i += 2 + len;
    }
    return {};
}

TEST(CameraPicture, QualitySeventyWithHalvedChroma) {
    Result<std::string> jpeg = frame_to_jpeg(1280, 720, busy_frame(1280, 720));
    ASSERT_TRUE(jpeg.ok());
    // The first quantisation table is the standard luminance table scaled for quality 70
    // (factor 60 %): 16, 11, 12, 14, 12, 10 in zig-zag order become 10, 7, 7, 8, 7, 6.
    const std::vector<uint8_t> dqt = segment(*jpeg, 0xDB);
    ASSERT_GE(dqt.size(), 7u);
    EXPECT_EQ(dqt[0], 0) << "8-bit table 0";
    EXPECT_EQ(std::vector<uint8_t>(dqt.begin() + 1, dqt.begin() + 7), (std::vector<uint8_t>{10, 7, 7, 8, 7, 6}));
    // Baseline frame: 640 × 360, three components, luma sampled 2 × 2 against chroma.
    const std::vector<uint8_t> sof = segment(*jpeg, 0xC0);
    ASSERT_GE(sof.size(), 15u);
    EXPECT_EQ(sof[1] * 256 + sof[2], 360);
    EXPECT_EQ(sof[3] * 256 + sof[4], 640);
    EXPECT_EQ(sof[5], 3);
    EXPECT_EQ(sof[7], 0x22);
    EXPECT_EQ(sof[10], 0x11);
    EXPECT_EQ(sof[13], 0x11);
}

TEST(CameraPicture, AnEmptyOrShortFrameIsNoPicture) {
    struct Case {
        uint32_t w, h;
        std::size_t bytes;
    };
    for (const Case c : {Case{0, 10, 100}, Case{10, 0, 100}, Case{10, 10, 399}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.bytes);
        Result<std::string> jpeg = frame_to_jpeg(c.w, c.h, std::vector<uint8_t>(c.bytes, 1));
        ASSERT_FALSE(jpeg.ok());
        EXPECT_EQ(jpeg.error(), "cadru gol");
    }
}

}  // namespace
}  // namespace kroa
