#include "yamnet/front_end.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Frames transformed side by side, one per vector lane, and two per transform: the frames
// are real, so one goes in as the real part and another as the imaginary part, and the two
// spectra are parted again from the result's symmetry. Every frame goes through the same
// operations whichever lane or part it is in, so the lanes change speed, not results.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kGroup = 2 * kLanes;

// Columns of each mel-matrix row that hold a weight; the others are zero and adding their
// product (exactly zero for a finite magnitude) would leave the band's sum as it is.
struct MelSpans {
    std::array<std::uint8_t, kSpectrumBins> first{}, end{};
    explicit MelSpans(const std::vector<float>& mel) {
        for (std::size_t b = 0; b < kSpectrumBins; ++b) {
            std::size_t lo = kMelBands, hi = 0;
            for (std::size_t j = 0; j < kMelBands; ++j)
                if (mel[b * kMelBands + j] != 0.0f) {
                    lo = std::min(lo, j);
                    hi = j + 1;
                }
            first[b] = static_cast<std::uint8_t>(lo < hi ? lo : 0);
            end[b] = static_cast<std::uint8_t>(lo < hi ? hi : 0);
        }
    }
};


// Eight floats handled as one value; each operation is done lane by lane, rounded as the
// scalar operation is (no fused multiply-add: neither build enables it).
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

struct alignas(32) Work {
    Lanes re[kFftLength];
    Lanes im[kFftLength];
    Lanes band[2][kMelBands];
};

// Windowed samples of frame t, or zeros past `count` or the end of the wave, into lane `l` of
// `part` in bit-reversed order.
[[gnu::always_inline]] inline void load_frame(std::span<const float> wave, std::size_t t,
                                              bool present, const FrontEndTables& tables,
                                              const FftTables& fft, Lanes* part, std::size_t l) {
    const std::size_t first = t * kFrameHop;
    const std::size_t have =
        !present || first >= wave.size() ? 0 : std::min(kFrameLength, wave.size() - first);
    for (std::size_t i = 0; i < have; ++i)
        part[fft.bit_reverse[i]][l] = wave[first + i] * tables.window[i];
    for (std::size_t i = have; i < kFftLength; ++i) part[fft.bit_reverse[i]][l] = 0.0f;
}

[[gnu::always_inline]] inline Lanes load_lanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Rows to columns: out[j][k] = in[k][j].
[[gnu::always_inline]] inline void transpose(const Lanes (&in)[kLanes], Lanes (&out)[kLanes]) {
    Lanes t[kLanes], u[kLanes];
    for (std::size_t k = 0; k < kLanes; k += 2) {
        t[k] = __builtin_shufflevector(in[k], in[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector(in[k], in[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (std::size_t k = 0; k < kLanes; k += 4)
        for (std::size_t h = 0; h < 2; ++h) {
            u[k + 2 * h] = __builtin_shufflevector(t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 2 * h + 1] =
                __builtin_shufflevector(t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (std::size_t j = 0; j < 4; ++j) {
        out[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Frames t .. t + kLanes - 1 into `part`: eight samples of each frame at a time, windowed
// (the same products as one by one) and turned into lanes. A group that reaches past the
// wave or the frames wanted goes frame by frame.
[[gnu::always_inline]] inline void load_frames(std::span<const float> wave, std::size_t t,
                                               std::size_t present, const FrontEndTables& tables,
                                               const FftTables& fft, Lanes* part) {
    if (present < kLanes || (t + kLanes - 1) * kFrameHop + kFrameLength > wave.size()) {
        for (std::size_t l = 0; l < kLanes; ++l)
            load_frame(wave, t + l, l < present, tables, fft, part, l);
        return;
    }
    static_assert(kFrameLength % kLanes == 0);
    const float* frame0 = wave.data() + t * kFrameHop;
    for (std::size_t i = 0; i < kFrameLength; i += kLanes) {
        const Lanes w = load_lanes(tables.window.data() + i);
        Lanes rows[kLanes], cols[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) rows[l] = load_lanes(frame0 + l * kFrameHop + i) * w;
        transpose(rows, cols);
        for (std::size_t j = 0; j < kLanes; ++j) part[fft.bit_reverse[i + j]] = cols[j];
    }
    const Lanes zero = {};
    for (std::size_t i = kFrameLength; i < kFftLength; ++i) part[fft.bit_reverse[i]] = zero;
}

// Log-mel rows of frames t0 .. t0 + count - 1 (count <= kGroup) into `out`.
[[gnu::always_inline]] inline void lane_frames(std::span<const float> wave, std::size_t t0,
                                               std::size_t count, const FrontEndTables& tables,
                                               const FftTables& fft, const MelSpans& spans,
                                               Work& w, float* out) {
    Lanes* re = w.re;
    Lanes* im = w.im;
    load_frames(wave, t0, count, tables, fft, re);
    load_frames(wave, t0 + kLanes, count > kLanes ? count - kLanes : 0, tables, fft, im);
    std::size_t tw = 0;
    for (std::size_t span = 2; span <= kFftLength; span *= 2) {
        const std::size_t half = span / 2;
        for (std::size_t start = 0; start < kFftLength; start += span)
            for (std::size_t j = 0; j < half; ++j) {
                const float wr = fft.cos_tw[tw + j], wi = fft.sin_tw[tw + j];
                const std::size_t a = start + j, b = a + half;
                const Lanes tr = wr * re[b] - wi * im[b];
                const Lanes ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        tw += half;
    }
    const Lanes zero = {};
    for (std::size_t j = 0; j < kMelBands; ++j) w.band[0][j] = w.band[1][j] = zero;
    for (std::size_t b = 1; b < kSpectrumBins; ++b) {
        // Bin b of the real-part frames is (Z[b] + conj Z[N-b]) / 2, of the imaginary-part
        // ones (Z[b] - conj Z[N-b]) / 2i; the halving is exact, so it is left to the end.
        const std::size_t c = kFftLength - b;
        const Lanes xr = re[b] + re[c], xi = im[b] - im[c];
        const Lanes yr = im[b] + im[c], yi = re[b] - re[c];
        const Lanes px = xr * xr + xi * xi, py = yr * yr + yi * yi;
        Lanes mx, my;
        for (std::size_t l = 0; l < kLanes; ++l) {
            mx[l] = 0.5f * std::sqrt(px[l]);
            my[l] = 0.5f * std::sqrt(py[l]);
        }
        for (std::size_t j = spans.first[b]; j < spans.end[b]; ++j) {
            const float weight = tables.mel[b * kMelBands + j];
            w.band[0][j] += mx * weight;
            w.band[1][j] += my * weight;
        }
    }
    for (std::size_t f = 0; f < count; ++f)
        for (std::size_t j = 0; j < kMelBands; ++j)
            out[(t0 + f) * kMelBands + j] = std::log(w.band[f / kLanes][j][f % kLanes] + kLogOffset);
}

[[gnu::always_inline]] inline void run_frames(std::span<const float> wave, std::size_t frames,
                                              float* out) {
    const FrontEndTables& tables = front_end_tables();
    const FftTables& fft = fft_tables();
    static const MelSpans spans(tables.mel);
    const auto work = std::make_unique<Work>();
    for (std::size_t t0 = 0; t0 < frames; t0 += kGroup)
        lane_frames(wave, t0, std::min(kGroup, frames - t0), tables, fft, spans, *work, out);
}

void frames_baseline(std::span<const float> wave, std::size_t frames, float* out) {
    run_frames(wave, frames, out);
}

// No "fma" here: fused multiply-adds would round differently from the baseline build.
[[gnu::target("avx2")]] void frames_avx2(std::span<const float> wave, std::size_t frames,
                                         float* out) {
    run_frames(wave, frames, out);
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

bool front_end_avx2_supported() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

std::vector<float> log_mel_matrix(std::span<const float> waveform, FrontEndPath path) {
    const std::size_t padded = padded_length(waveform.size());
    const std::size_t frames = (padded - kFrameLength) / kFrameHop + 1;
    std::vector<float> out(frames * kMelBands);
    if (path == FrontEndPath::automatic)
        path = front_end_avx2_supported() ? FrontEndPath::avx2 : FrontEndPath::baseline;
    if (path == FrontEndPath::avx2) {
        if (!front_end_avx2_supported()) std::abort();  // a caller bug: this CPU cannot run it
        frames_avx2(waveform, frames, out.data());
    } else {
        frames_baseline(waveform, frames, out.data());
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
