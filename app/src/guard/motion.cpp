#include "guard/motion.hpp"

#include <algorithm>
#include <cmath>

namespace kroa {

namespace {

// Sums of e × e blocks, divided with the remainder dropped. E > 0 fixes the factor at compile
// time (the usual camera widths need 1 to 8), so the inner loops unroll and the division
// becomes a multiplication; E == 0 takes it from `e`.
template <uint32_t E>
void reduce_blocks(const uint8_t* in, uint32_t in_width, uint32_t e, Picture& out) {
    if constexpr (E > 0) e = E;
    const std::size_t in_row = std::size_t{in_width} * 4;
    const uint32_t area = e * e;
    std::vector<uint32_t> sums(std::size_t{out.width} * 3);
    uint8_t* o = out.bgra.data();
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (uint32_t ky = 0; ky < e; ++ky) {
            const uint8_t* row = in + (std::size_t{oy} * e + ky) * in_row;
            for (uint32_t ox = 0; ox < out.width; ++ox) {
                const uint8_t* p = row + std::size_t{ox} * e * 4;
                uint32_t b = 0, g = 0, r = 0;
                for (uint32_t kx = 0; kx < e; ++kx) {
                    b += p[4 * kx];
                    g += p[4 * kx + 1];
                    r += p[4 * kx + 2];
                }
                sums[3 * ox] += b;
                sums[3 * ox + 1] += g;
                sums[3 * ox + 2] += r;
            }
        }
        for (uint32_t ox = 0; ox < out.width; ++ox, o += 4) {
            if constexpr (E > 0) {
                o[0] = static_cast<uint8_t>(sums[3 * ox] / (E * E));
                o[1] = static_cast<uint8_t>(sums[3 * ox + 1] / (E * E));
                o[2] = static_cast<uint8_t>(sums[3 * ox + 2] / (E * E));
            } else {
                o[0] = static_cast<uint8_t>(sums[3 * ox] / area);
                o[1] = static_cast<uint8_t>(sums[3 * ox + 1] / area);
                o[2] = static_cast<uint8_t>(sums[3 * ox + 2] / area);
            }
            o[3] = 255;
        }
    }
}

}  // namespace

Picture downscale_frame(uint32_t width, uint32_t height, std::span<const uint8_t> bgra, uint32_t max_width) {
    const uint32_t limit = std::max<uint32_t>(max_width, 1);
    const uint32_t e = std::max<uint32_t>(width / limit + (width % limit != 0), 1);
    Picture out;
    const uint32_t w = (width / e) & ~1u;
    const uint32_t h = (height / e) & ~1u;
    if (w == 0 || h == 0 || bgra.size() < std::size_t{width} * height * 4) return out;
    out.width = w;
    out.height = h;
    out.bgra.resize(std::size_t{w} * h * 4);
    const uint8_t* in = bgra.data();
    switch (e) {
        case 1: reduce_blocks<1>(in, width, e, out); break;
        case 2: reduce_blocks<2>(in, width, e, out); break;
        case 3: reduce_blocks<3>(in, width, e, out); break;
        case 4: reduce_blocks<4>(in, width, e, out); break;
        case 5: reduce_blocks<5>(in, width, e, out); break;
        case 6: reduce_blocks<6>(in, width, e, out); break;
        case 8: reduce_blocks<8>(in, width, e, out); break;
        default: reduce_blocks<0>(in, width, e, out); break;
    }
    return out;
}

std::vector<uint8_t> frame_to_grey(std::span<const uint8_t> bgra) {
    std::vector<uint8_t> grey(bgra.size() / 4);
    const uint8_t* p = bgra.data();
    for (std::size_t i = 0; i < grey.size(); ++i, p += 4)
        grey[i] = static_cast<uint8_t>((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
    return grey;
}

float motion_percent(MotionDetector& detector, uint64_t width, uint64_t height, std::span<const uint8_t> grey) {
    if (width != detector.width || height != detector.height || grey.size() != detector.background.size()) {
        detector.background.assign(grey.begin(), grey.end());
        detector.width = width;
        detector.height = height;
        detector.frames = 1;
        return 0.0f;
    }
    if (detector.frames < UINT32_MAX) ++detector.frames;
    float* bg = detector.background.data();
    std::size_t count = 0;
    for (std::size_t i = 0; i < grey.size(); ++i) count += std::fabs(static_cast<float>(grey[i]) - bg[i]) > 25.0f;
    const float percent = static_cast<float>(count) * 100.0f / static_cast<float>(std::max<std::size_t>(grey.size(), 1));
    if (percent > 70.0f) {
        std::copy(grey.begin(), grey.end(), bg);
    } else {
        const float f = percent > 0.5f ? 0.01f : 0.05f;
        for (std::size_t i = 0; i < grey.size(); ++i) bg[i] += (static_cast<float>(grey[i]) - bg[i]) * f;
    }
    return detector.frames > kMotionWarmUpFrames ? percent : 0.0f;
}

}  // namespace kroa
