#include "live/resample.hpp"

#include <algorithm>

namespace kroa {

std::vector<std::int32_t> resample_to_16k(std::span<const std::int32_t> x, std::uint32_t rate) {
    const std::uint64_t n = x.size();
    if (n == 0) return {};
    if (rate == 16000) return {x.begin(), x.end()};
    const std::uint64_t m = std::max<std::uint64_t>(1, n * 16000 / rate);
    std::vector<std::int32_t> out(m);
    for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint64_t a = i * n / m;
        const std::uint64_t b = std::min(n, std::max((i + 1) * n / m, a + 1));
        std::int64_t sum = 0;  // 64 bits: a block of a very high rate could overflow 32
        for (std::uint64_t j = a; j < b; ++j) sum += x[j];
        out[i] = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(b - a));
    }
    return out;
}

}  // namespace kroa
