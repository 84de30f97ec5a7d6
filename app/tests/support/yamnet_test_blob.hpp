// Test helpers for the classifier: the generated weights of the build and small signals.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "yamnet/model.hpp"

namespace kroa::test_support {

// The seeded weights the build generates (not a trained model), parsed once.
inline const YamnetModel& generated_model() {
    static const YamnetModel model = [] {
        std::ifstream in(KROA_YAMNET_TEST_BLOB, std::ios::binary);
        const std::vector<std::uint8_t> blob{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
        return parse_model(blob);
    }();
    return model;
}

// Deterministic noise with a tone in it, full scale +-0.5.
inline std::vector<float> test_signal(std::size_t n, std::uint32_t seed = 1) {
    std::vector<float> s(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const float noise = static_cast<float>(x >> 8) / static_cast<float>(1 << 24) - 0.5f;
        s[i] = 0.3f * noise + 0.2f * std::sin(0.39f * static_cast<float>(i));
    }
    return s;
}

}  // namespace kroa::test_support
