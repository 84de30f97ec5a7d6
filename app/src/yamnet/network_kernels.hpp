// The layer kernels of the fast network paths, one set per instruction set.
#pragma once

#include <cstddef>

namespace kroa::net {

// Maps are row-major [image][row][column][channel].
struct KernelSet {
    // 3x3, stride 2, one input channel, 32 filters, SAME padding, ReLU: 96x64 -> 48x32x32.
    void (*first_conv)(const float* patch, const float* kernel, const float* bias, float* out);
    // 3x3 depthwise, SAME padding, ReLU, over `images` maps of rows x cols x channels;
    // `scratch` holds one padded map (padded_size(rows) x padded_size(cols) x channels).
    void (*depthwise)(const float* in, std::size_t images, std::size_t rows, std::size_t cols,
                      std::size_t channels, std::size_t stride, const float* kernel,
                      const float* bias, float* out, float* scratch);
    // out[m x n] = (relu?)(bias + a[m x k] * b[k x n]); rows of a and out are contiguous,
    // b is in panels of 16 columns (PanelMatrix).
    void (*gemm)(const float* a, std::size_t m, std::size_t k, const float* b_panels,
                 std::size_t n, const float* bias, float* out, bool relu);
};

const KernelSet& portable_kernels();
const KernelSet& avx2_kernels();

inline std::size_t out_size(std::size_t in, std::size_t stride) { return (in + stride - 1) / stride; }

// Rows (or columns) of zero padding before the input for a 3x3 SAME window.
inline std::size_t pad_before(std::size_t in, std::size_t stride) {
    const std::size_t out = out_size(in, stride);
    const std::size_t need = (out - 1) * stride + 3;
    return need > in ? (need - in) / 2 : 0;
}

// Rows (or columns) of the input with its SAME padding on both sides.
inline std::size_t padded_size(std::size_t in, std::size_t stride) {
    return (out_size(in, stride) - 1) * stride + 3;
}

}  // namespace kroa::net
