#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "yamnet/f16.hpp"

namespace kroa {
namespace {

// The value of a half code by its definition, in double.
double half_value(std::uint16_t h) {
    const int e = (h >> 10) & 0x1f;
    const int f = h & 0x3ff;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (e == 0) return sign * std::ldexp(f, -24);
    return sign * std::ldexp(1024 + f, e - 25);
}

TEST(YamnetF16, EveryCodeDecodesExactly) {
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
        const auto h = static_cast<std::uint16_t>(code);
        const float f = half_to_float(h);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
        const int e = (h >> 10) & 0x1f;
        ASSERT_EQ(bits >> 31, static_cast<std::uint32_t>(h >> 15)) << code;
        if (e == 31) {
            // Infinity or NaN: all-ones exponent, the fraction moved up by 13 places.
            ASSERT_EQ(bits & 0x7fffffffu, 0x7f800000u | (static_cast<std::uint32_t>(h & 0x3ff) << 13))
                << code;
        } else {
            ASSERT_EQ(static_cast<double>(f), half_value(h)) << code;
        }
    }
}

TEST(YamnetF16, EncodingRoundsToNearestEven) {
    // Every finite code survives the way back.
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
        const auto h = static_cast<std::uint16_t>(code);
        if (((h >> 10) & 0x1f) == 31) continue;
        ASSERT_EQ(half_from_double(half_to_float(h)), h) << code;
    }
    struct Case {
        double in;
        std::uint16_t out;
    };
    const Case cases[] = {
        {1.0 + std::ldexp(1.0, -11), 0x3c00},              // half way, down to even
        {1.0 + 3 * std::ldexp(1.0, -11), 0x3c02},          // half way, up to even
        {1.0 + std::ldexp(1.0, -11) + 1e-12, 0x3c01},      // just above half way
        {65504.0, 0x7bff},                                 // largest finite
        {65519.99, 0x7bff},
        {65520.0, 0x7c00},                                 // rounds to infinity
        {-1e9, 0xfc00},
        {std::ldexp(1.0, -24), 0x0001},                    // smallest subnormal
        {std::ldexp(1.0, -25), 0x0000},                    // half of it: to even (zero)
        {std::ldexp(3.0, -26), 0x0001},                    // 0.75 units: up
        {std::ldexp(1.0, -14) - std::ldexp(1.0, -26), 0x0400},  // rounds up to the first normal
        {-0.0, 0x8000},
        {0.1, 0x2e66},
    };
    for (const Case& c : cases) EXPECT_EQ(half_from_double(c.in), c.out) << c.in;
    EXPECT_EQ(half_from_double(std::nan("")) & 0x7e00, 0x7e00);
}

}  // namespace
}  // namespace kroa
