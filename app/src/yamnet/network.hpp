// The classifier network: a 3x3 convolution, thirteen depthwise-separable blocks, a global
// average, a dense layer and a sigmoid, scoring one log-mel patch against 521 classes.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "yamnet/blob.hpp"
#include "yamnet/front_end.hpp"
#include "yamnet/model.hpp"

namespace kroa {

using Scores = std::array<float, kYamnetClasses>;

// Multiply-adds of one patch through the whole network.
inline constexpr std::uint64_t kMultiplyAddsPerPatch = 69'165'056;

// Which implementation runs the network. `automatic` takes the fastest this CPU supports;
// `plain` is the direct reference form, kept for tests; `portable` is the blocked form
// without vector instructions beyond the baseline; `avx2` needs AVX2 and FMA.
enum class NetworkPath { automatic, plain, portable, avx2 };

bool avx2_supported();

// Patches whose later layers the fast paths run together.
inline constexpr std::size_t kNetworkBatch = 32;

// Scores of each patch, in order. All paths give scores in 0..1; for one path the scores of
// a patch do not depend on the other patches of the call. `batch` (1 or more) changes how
// many patches run together, for tests of the joins between batches.
std::vector<Scores> run_network_batch(const YamnetModel& model, std::span<const Patch> patches,
                                      NetworkPath path = NetworkPath::automatic,
                                      std::size_t batch = kNetworkBatch);

Scores run_network(const YamnetModel& model, const Patch& patch);

// One score array per patch of the waveform (mono, 16 kHz); at least one.
std::vector<Scores> classify_waveform(const YamnetModel& model, std::span<const float> waveform);

}  // namespace kroa
