// Sound brought to 16 kHz by block averages (no filter), for live listening and labelling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kroa {

// m = floor(n * 16000 / rate) samples (at least 1 when n > 0); sample i is the mean of input
// samples floor(i n / m) .. floor((i + 1) n / m) - 1 (at least one), truncated toward zero.
// A rate of 16000 copies; rate must be positive.
std::vector<std::int32_t> resample_to_16k(std::span<const std::int32_t> x, std::uint32_t rate);

}  // namespace kroa
