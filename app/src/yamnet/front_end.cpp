#include "yamnet/front_end.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace kroa {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::size_t kFftBits = 9;

double hz_to_mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

// Twiddles of every stage, stage by stage (span 2: 1 value, span 4: 2, ..., span 512: 256),
// computed in double and rounded, as the butterflies use them.
struct FftTables {
    std::array<std::uint16_t, kFftLength> bit_reverse{};
    std::array<float, kFftLength - 1> cos_tw{};
    std::array<float, kFftLength - 1> sin_tw{};

    FftTables() {
        for (std::size_t i = 0; i < kFftLength; ++i) {
            std::size_t r = 0;
            for (std::size_t b = 0; b < kFftBits; ++b)
                if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (kFftBits - 1 - b);
            bit_reverse[i] = static_cast<std::uint16_t>(r);
        }
        std::size_t at = 0;
        for (std::size_t span = 2; span <= kFftLength; span *= 2) {
            const double step = -kTwoPi / static_cast<double>(span);
            for (std::size_t j = 0; j < span / 2; ++j, ++at) {
                const double angle = static_cast<double>(j) * step;
                cos_tw[at] = static_cast<float>(std::cos(angle));
                sin_tw[at] = static_cast<float>(std::sin(angle));
            }
        }
    }
};

const FftTables& fft_tables() {
    static const FftTables tables;
    return tables;
}

// In-place iterative radix-2 decimation-in-time transform, unscaled, single precision.
void fft512(float* re, float* im, const FftTables& t) {
    for (std::size_t i = 0; i < kFftLength; ++i) {
        const std::size_t r = t.bit_reverse[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    std::size_t tw = 0;
    for (std::size_t span = 2; span <= kFftLength; span *= 2) {
        const std::size_t half = span / 2;
        const float* wr = t.cos_tw.data() + tw;
        const float* wi = t.sin_tw.data() + tw;
        for (std::size_t start = 0; start < kFftLength; start += span) {
            float* ar = re + start;
            float* ai = im + start;
            float* br = ar + half;
            float* bi = ai + half;
            for (std::size_t j = 0; j < half; ++j) {
                const float tr = wr[j] * br[j] - wi[j] * bi[j];
                const float ti = wr[j] * bi[j] + wi[j] * br[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] = ar[j] + tr;
                ai[j] = ai[j] + ti;
            }
        }
        tw += half;
    }
}

}  // namespace

std::vector<float> analysis_window() {
    std::vector<float> w(kFrameLength);
    for (std::size_t i = 0; i < kFrameLength; ++i)
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos((static_cast<double>(i) * kTwoPi) /
                                                       static_cast<double>(kFrameLength)));
    return w;
}

std::vector<float> mel_weight_matrix() {
    constexpr std::size_t kEdges = kMelBands + 2;
    const double lo = hz_to_mel(125.0);
    const double hi = hz_to_mel(7500.0);
    std::array<double, kEdges> edge{};
    for (std::size_t k = 0; k < kEdges; ++k)
        edge[k] = lo + (hi - lo) * static_cast<double>(k) / static_cast<double>(kEdges - 1);
    std::vector<float> m(kSpectrumBins * kMelBands, 0.0f);
    for (std::size_t i = 1; i < kSpectrumBins; ++i) {
        const double mel = hz_to_mel(static_cast<double>(i) * 8000.0 / 256.0);
        for (std::size_t j = 0; j < kMelBands; ++j) {
            const double lower = edge[j], centre = edge[j + 1], upper = edge[j + 2];
            const double rising = (mel - lower) / (centre - lower);
            const double falling = (upper - mel) / (upper - centre);
            m[i * kMelBands + j] = static_cast<float>(std::max(0.0, std::min(rising, falling)));
        }
    }
    return m;
}

const FrontEndTables& front_end_tables() {
    static const FrontEndTables tables{analysis_window(), mel_weight_matrix()};
    return tables;
}

std::size_t padded_length(std::size_t n) {
    const std::size_t extra = n > kMinPaddedSamples ? n - kMinPaddedSamples : 0;
    return kMinPaddedSamples + kPaddingStep * ((extra + kPaddingStep - 1) / kPaddingStep);
}

std::size_t patch_count(std::size_t n) {
    return (padded_length(n) - kMinPaddedSamples) / kPaddingStep + 1;
}

std::vector<float> log_mel_matrix(std::span<const float> waveform) {
    const FrontEndTables& tables = front_end_tables();
    const FftTables& fft = fft_tables();
    const std::size_t padded = padded_length(waveform.size());
    const std::size_t frames = (padded - kFrameLength) / kFrameHop + 1;
    std::vector<float> out(frames * kMelBands);
    // The padded copy is implicit: samples past the end of the input read as zero.
    alignas(32) float re[kFftLength];
    alignas(32) float im[kFftLength];
    for (std::size_t t = 0; t < frames; ++t) {
        const std::size_t first = t * kFrameHop;
        const std::size_t have =
            first >= waveform.size() ? 0 : std::min(kFrameLength, waveform.size() - first);
        for (std::size_t i = 0; i < have; ++i) re[i] = waveform[first + i] * tables.window[i];
        std::fill(re + have, re + kFftLength, 0.0f);
        std::fill(im, im + kFftLength, 0.0f);
        fft512(re, im, fft);
        float* band = out.data() + t * kMelBands;
        std::fill(band, band + kMelBands, 0.0f);
        for (std::size_t b = 1; b < kSpectrumBins; ++b) {
            const float mag = std::sqrt(re[b] * re[b] + im[b] * im[b]);
            const float* row = tables.mel.data() + b * kMelBands;
            for (std::size_t j = 0; j < kMelBands; ++j) band[j] += mag * row[j];
        }
        for (std::size_t j = 0; j < kMelBands; ++j) band[j] = std::log(band[j] + kLogOffset);
    }
    return out;
}

std::vector<Patch> split_patches(std::span<const float> log_mel, std::size_t first,
                                 std::size_t end) {
    std::vector<Patch> patches;
    patches.reserve(end > first ? end - first : 0);
    for (std::size_t p = first; p < end; ++p) {
        const std::size_t at = p * kPatchHop * kMelBands;
        if (at + kPatchValues > log_mel.size()) std::abort();  // a caller bug, not data
        Patch& patch = patches.emplace_back();
        std::memcpy(patch.data(), log_mel.data() + at, sizeof(float) * kPatchValues);
    }
    return patches;
}

std::vector<Patch> log_mel_patches(std::span<const float> waveform) {
    const std::vector<float> log_mel = log_mel_matrix(waveform);
    return split_patches(log_mel, 0, patch_count(waveform.size()));
}

}  // namespace kroa
