#include "pcmic/sound.hpp"

#include <cmath>

namespace kroa {
namespace {

template <class T, class F>
std::vector<int16_t> downmix(std::span<const T> in, uint32_t channels, F to_mono) {
    std::vector<int16_t> out;
    if (channels == 0) return out;
    out.reserve((in.size() + channels - 1) / channels);
    for (std::size_t i = 0; i < in.size(); i += channels) {
        std::size_t end = i + channels < in.size() ? i + channels : in.size();
        out.push_back(to_mono(in.subspan(i, end - i)));
    }
    return out;
}

}  // namespace

std::vector<int16_t> downmix_i16(std::span<const int16_t> in, uint32_t channels) {
    return downmix(in, channels, [channels](std::span<const int16_t> g) {
        int64_t sum = 0;
        for (int16_t x : g) sum += x;
        return static_cast<int16_t>(sum / static_cast<int64_t>(channels));
    });
}

std::vector<int16_t> downmix_u16(std::span<const uint16_t> in, uint32_t channels) {
    return downmix(in, channels, [channels](std::span<const uint16_t> g) {
        int64_t sum = 0;
        for (uint16_t x : g) sum += static_cast<int64_t>(x) - 32768;
        return static_cast<int16_t>(sum / static_cast<int64_t>(channels));
    });
}

std::vector<int16_t> downmix_f32(std::span<const float> in, uint32_t channels) {
    return downmix(in, channels, [channels](std::span<const float> g) {
        float sum = 0.0f;
        for (float x : g)
            if (std::isfinite(x)) sum += x;
        float v = sum / static_cast<float>(channels) * 32767.0f;
        if (std::isnan(v)) return int16_t{0};
        if (v < -32768.0f) v = -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        return static_cast<int16_t>(v);
    });
}

double block_power(std::span<const int16_t> block) {
    if (block.empty()) return 0.0;
    int64_t sum = 0;
    for (int16_t x : block) sum += static_cast<int64_t>(x) * x;
    return static_cast<double>(sum) / static_cast<double>(block.size());
}

uint32_t sound_level(double power) {
    if (!(power > 0.0)) return 0;
    double v = 100.0 + 10.0 * std::log10(power / 1073741824.0);
    if (v < 0.0) v = 0.0;
    if (v > 100.0) v = 100.0;
    return static_cast<uint32_t>(std::round(v));
}

}  // namespace kroa
