// The classifier's weights in single precision, loaded once from the half-precision blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "yamnet/aligned.hpp"

namespace kroa {

struct SeparableBlock {
    AlignedFloats depthwise_kernel;  // [ky 3][kx 3][channel m]
    AlignedFloats depthwise_bias;    // [m]
    AlignedFloats pointwise_kernel;  // [in m][out t]
    AlignedFloats pointwise_bias;    // [t]
    std::size_t stride = 1;
    std::size_t out = 0;  // t
};

struct YamnetModel {
    AlignedFloats conv_kernel;  // [ky 3][kx 3][out 32]
    AlignedFloats conv_bias;    // [32]
    std::vector<SeparableBlock> blocks;
    AlignedFloats dense_kernel;  // [in 1024][class 521]
    AlignedFloats dense_bias;    // [521]
};

// Builds the model from a whole blob (header included). A blob of any other size than the
// layout needs is a fatal error: the weights would not fit the network.
YamnetModel parse_model(std::span<const std::uint8_t> blob);

// The weights linked into this program, empty when it was built without them.
std::span<const std::uint8_t> embedded_model_blob();
bool has_model();

// The program's model, parsed from the embedded weights on first use (callers arriving
// meanwhile wait) and shared read-only afterwards; null when there are no weights.
const YamnetModel* load_model();

}  // namespace kroa
