// Bringing 16-bit sound of any positive rate to 16,000 Hz by averaging blocks of samples
// (repeating samples when going up). No filter: it feeds level meters and the classifier.
// Written over a sample source and a sink so a caller can read samples where they lie (a
// WAV file's bytes, say) and keep the results in its own form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kroa {

// Samples at 16 kHz made from n samples at `rate`.
inline std::uint64_t resampled_length(std::size_t n, std::uint32_t rate) {
    if (n == 0 || rate == 0) return 0;
    if (rate == 16000) return n;
    const std::uint64_t m = static_cast<std::uint64_t>(n) * 16000 / rate;
    return m == 0 ? 1 : m;
}

namespace resample_detail {

template <std::int32_t Q, class Source, class Sink>
void whole_blocks(std::uint64_t m, Source& sample, Sink& put) {
    for (std::uint64_t i = 0; i < m; ++i) {
        std::int32_t sum = 0;
        for (std::int32_t k = 0; k < Q; ++k) sum += sample(i * Q + static_cast<std::uint64_t>(k));
        put(static_cast<std::int16_t>(sum / Q));
    }
}

}  // namespace resample_detail

// Calls put(value) for each 16 kHz sample in order; sample(i) gives input sample i (0 <= i < n)
// as a 16-bit value.
template <class Source, class Sink>
void resample_to_16k(std::size_t n, std::uint32_t rate, Source sample, Sink put) {
    const std::uint64_t m = resampled_length(n, rate);
    if (m == 0) return;
    if (rate == 16000) {
        for (std::uint64_t i = 0; i < m; ++i) put(static_cast<std::int16_t>(sample(i)));
        return;
    }
    // Block starts a_i = floor(i*n/m), stepped by quotient and remainder so no product of
    // two lengths is ever formed.
    const std::uint64_t q = n / m, r = n % m;
    if (r == 0) {
        // Whole blocks at the usual rates: the same sums and quotients without a division
        // instruction per sample.
        switch (q) {
            case 2: return resample_detail::whole_blocks<2>(m, sample, put);
            case 3: return resample_detail::whole_blocks<3>(m, sample, put);  // 48 kHz
            case 6: return resample_detail::whole_blocks<6>(m, sample, put);  // 96 kHz
            default: break;
        }
    }
    std::uint64_t a = 0, rem = 0;
    for (std::uint64_t i = 0; i < m; ++i) {
        std::uint64_t next = a + q;
        rem += r;
        if (rem >= m) {
            rem -= m;
            next += 1;
        }
        const std::uint64_t b = std::min<std::uint64_t>(std::max(next, a + 1), n);
        std::int64_t sum = 0;  // 64-bit: a long block of loud samples must not wrap
        for (std::uint64_t k = a; k < b; ++k) sum += sample(k);
        put(static_cast<std::int16_t>(sum / static_cast<std::int64_t>(b - a)));
        a = next;
    }
}

}  // namespace kroa
