#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pcmic/sound.hpp"

namespace kroa {
namespace {

TEST(PcmicSound, LevelScale) {
    struct Case {
        double power;
        uint32_t level;
    } cases[] = {
        {0.0, 0},
        {-5.0, 0},
        {std::nan(""), 0},
        {1.0, 10},                       // constant ±1
        {328.0 * 328, 60},               // the default threshold
        {327.0 * 327, 60},
        {326.0 * 326, 60},               // 59.97 rounds up
        {3277.0 * 3277, 80},
        {32768.0 * 32768, 100},          // full scale
        {4.0 * 32768 * 32768, 100},      // above full scale is limited
        {1e-3, 0},                       // below the scale's floor
        {305.0 * 305, 59},               // 59.38 rounds down
        {310.0 * 310, 60},               // 59.52 rounds up
    };
    for (const auto& c : cases) EXPECT_EQ(sound_level(c.power), c.level) << c.power;
}

TEST(PcmicSound, BlockPowerIsTheMeanSquare) {
    EXPECT_EQ(block_power({}), 0.0);
    const std::vector<int16_t> b{-32768, 32767, 0, 2};
    EXPECT_DOUBLE_EQ(block_power(b), (32768.0 * 32768 + 32767.0 * 32767 + 0 + 4) / 4);
}

TEST(PcmicSound, DownmixesEachFormat) {
    // Stereo groups, then a final lone sample that is still divided by the channel count.
    const std::vector<int16_t> i16{100, 201, -100, -201, 32767, 32767, -32768, -32768, 7};
    EXPECT_EQ(downmix_i16(i16, 2), (std::vector<int16_t>{150, -150, 32767, -32768, 3}));

    const std::vector<uint16_t> u16{32768, 32768, 65535, 65535, 0, 0, 32769, 32770, 32775};
    EXPECT_EQ(downmix_u16(u16, 2), (std::vector<int16_t>{0, 32767, -32768, 1, 3}));

    const std::vector<float> f32{1.0f, 0.0f, -1.0f, -1.0f, 2.0f, 2.0f, 0.5f, 0.25f};
    EXPECT_EQ(downmix_f32(f32, 2), (std::vector<int16_t>{16383, -32767, 32767, 12287}));

    EXPECT_EQ(downmix_i16(i16, 1), i16);
    EXPECT_TRUE(downmix_i16(i16, 0).empty());
    EXPECT_EQ(downmix_i16(std::vector<int16_t>{30000, 30000, 30000}, 3), (std::vector<int16_t>{30000}));
}

TEST(PcmicSound, NonFiniteFloatSamplesAreSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> f32{nan, 0.5f, inf, -inf, nan, nan, 3.4e38f, 3.4e38f};
    // The last pair overflows the float sum to infinity, which is limited like any loud value.
    EXPECT_EQ(downmix_f32(f32, 2), (std::vector<int16_t>{8191, 0, 0, 32767}));
}

}  // namespace
}  // namespace kroa
