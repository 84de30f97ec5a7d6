// The classifier's weights in single precision, loaded once from the half-precision blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "yamnet/aligned.hpp"

namespace kroa {

// A rows x cols matrix kept as panels of 16 columns: panel p holds columns 16p .. 16p + 15
// as `rows` runs of 16 consecutive values, columns past `cols` zero. A matrix product reads
// one panel front to back instead of striding across whole rows.
struct PanelMatrix {
    static constexpr std::size_t kWidth = 16;
    std::size_t rows = 0, cols = 0;
    AlignedFloats values;

    static PanelMatrix from_row_major(const float* src, std::size_t rows, std::size_t cols);
    std::size_t panels() const { return (cols + kWidth - 1) / kWidth; }
    const float* panel(std::size_t p) const { return values.data() + p * rows * kWidth; }
    float at(std::size_t r, std::size_t c) const {
        return values[(c / kWidth * rows + r) * kWidth + c % kWidth];
    }
};

struct SeparableBlock {
    AlignedFloats depthwise_kernel;  // [ky 3][kx 3][channel m]
    AlignedFloats depthwise_bias;    // [m]
    PanelMatrix pointwise_kernel;    // m x t: [in][out]
    AlignedFloats pointwise_bias;    // [t]
    std::size_t stride = 1;
    std::size_t out = 0;  // t
};

struct YamnetModel {
    AlignedFloats conv_kernel;  // [ky 3][kx 3][out 32]
    AlignedFloats conv_bias;    // [32]
    std::vector<SeparableBlock> blocks;
    PanelMatrix dense_kernel;  // 1024 x 521: [in][class]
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
