// Frames for the camera benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kroa::bench {

// A camera-like scene: a lit gradient with grain, a window that brightens, and a square
// that crosses the room, so the encoder has real work on every frame.
inline std::vector<std::vector<uint8_t>> scene(uint32_t w, uint32_t h, int count) {
    std::vector<std::vector<uint8_t>> frames;
    uint32_t seed = 12345;
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> f(std::size_t{w} * h * 4);
        const uint32_t sx = (static_cast<uint32_t>(n) * 7) % (w - 60), sy = h / 3;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = static_cast<int>(seed >> 28) - 8;
                int v = 40 + static_cast<int>(120 * x / w) + static_cast<int>(60 * y / h) + grain;
                if (x > w * 3 / 4 && y < h / 3) v += n % 50;
                const bool square = x >= sx && x < sx + 60 && y >= sy && y < sy + 60;
                uint8_t* p = &f[(std::size_t{y} * w + x) * 4];
                p[0] = static_cast<uint8_t>(std::clamp(square ? 200 : v, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(square ? 40 : v + 10, 0, 255));
                p[2] = static_cast<uint8_t>(std::clamp(square ? 30 : v + 20, 0, 255));
                p[3] = 255;
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace kroa::bench
