// Log-mel front end of the classifier: 25 ms frames every 10 ms, a 512-point spectrum,
// 64 mel bands from 125 Hz to 7,500 Hz, and patches of 96 frames every 48 frames.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace kroa {

inline constexpr std::size_t kSampleRate = 16'000;
inline constexpr std::size_t kFrameLength = 400;
inline constexpr std::size_t kFrameHop = 160;
inline constexpr std::size_t kFftLength = 512;
inline constexpr std::size_t kSpectrumBins = kFftLength / 2 + 1;  // 257, bin 0 unused
inline constexpr std::size_t kMelBands = 64;
inline constexpr std::size_t kPatchFrames = 96;
inline constexpr std::size_t kPatchHop = 48;
inline constexpr std::size_t kPatchValues = kPatchFrames * kMelBands;
inline constexpr std::size_t kMinPaddedSamples = 15'600;
inline constexpr std::size_t kPaddingStep = 7'680;
inline constexpr float kLogOffset = 0.001f;

using Patch = std::array<float, kPatchValues>;  // [frame][band]

// The periodic Hann window of 400 values (w[0] = 0, w[200] = 1).
std::vector<float> analysis_window();

// 257 rows (spectrum bins) x 64 columns (mel bands), row-major.
std::vector<float> mel_weight_matrix();

// The window and the mel matrix, built once per process on first use, read-only afterwards.
struct FrontEndTables {
    std::vector<float> window;
    std::vector<float> mel;
};
const FrontEndTables& front_end_tables();

// Length after zero padding at the end, and the number of patches, for n input samples.
std::size_t padded_length(std::size_t n);
std::size_t patch_count(std::size_t n);

// Which build of the front end runs: both give the same bits, AVX2 only faster.
enum class FrontEndPath { automatic, baseline, avx2 };
bool front_end_avx2_supported();

// One row of 64 log-mel values per frame of the padded waveform, row-major.
std::vector<float> log_mel_matrix(std::span<const float> waveform,
                                  FrontEndPath path = FrontEndPath::automatic);

// Patches first..end-1 of a log-mel matrix; patch p is a copy of frames 48p .. 48p + 95.
std::vector<Patch> split_patches(std::span<const float> log_mel, std::size_t first,
                                 std::size_t end);

// All patches of a waveform (mono, 16 kHz, full scale +-1) in time order; never empty.
std::vector<Patch> log_mel_patches(std::span<const float> waveform);

}  // namespace kroa
