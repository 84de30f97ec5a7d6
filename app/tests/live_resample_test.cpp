#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "live/resample.hpp"

namespace kroa {
namespace {

TEST(LiveResample, BlockMeansDownAndRepeatsUp) {
    std::vector<std::int32_t> x(480);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<std::int32_t>(i % 7) - 3;
    const std::vector<std::int32_t> down = resample_to_16k(x, 48'000);
    ASSERT_EQ(down.size(), 160u);
    for (std::size_t i = 0; i < down.size(); ++i)
        EXPECT_EQ(down[i], (x[3 * i] + x[3 * i + 1] + x[3 * i + 2]) / 3) << i;  // toward zero

    const std::vector<std::int32_t> five = {1, -2, 3, -4, 5};
    EXPECT_EQ(resample_to_16k(five, 8'000),
              (std::vector<std::int32_t>{1, 1, -2, -2, 3, 3, -4, -4, 5, 5}));
    EXPECT_EQ(resample_to_16k(std::vector<std::int32_t>{7}, 48'000), std::vector<std::int32_t>{7});
    EXPECT_EQ(resample_to_16k(five, 16'000), five);
    EXPECT_TRUE(resample_to_16k({}, 44'100).empty());
    // A block of a very high rate sums past 32 bits without going wrong.
    const std::vector<std::int32_t> loud(200'000, 32'767);
    EXPECT_EQ(resample_to_16k(loud, 3'200'000), std::vector<std::int32_t>(1'000, 32'767));
}

}  // namespace
}  // namespace kroa
