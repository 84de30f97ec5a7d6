// Sample arithmetic of the PC microphone: mono down-mix of each capture format and the
// 0..100 level scale (1 step = 1 dB, 100 = full scale).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kroa {

// Each group of `channels` interleaved samples gives one mono sample; a final incomplete
// group is still divided by `channels`.
std::vector<int16_t> downmix_i16(std::span<const int16_t> in, uint32_t channels);
std::vector<int16_t> downmix_u16(std::span<const uint16_t> in, uint32_t channels);
// NaN and infinite samples count as silence.
std::vector<int16_t> downmix_f32(std::span<const float> in, uint32_t channels);

// Mean of the squares of the samples; 0 for none.
double block_power(std::span<const int16_t> block);
// round(100 + 10·log10(power / 2^30)) limited to 0..100; 0 for no power.
uint32_t sound_level(double power);

}  // namespace kroa
