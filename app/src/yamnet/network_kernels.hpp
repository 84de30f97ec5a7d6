// The layer kernels of the fast network paths, one set per instruction set.
#pragma once

#include <cstddef>

namespace kroa::net {

// Maps are row-major [image][row][column][channel]. A map that feeds a 3x3 convolution is
// kept "bordered": rows x cols inside a border one cell wide of zeros, (rows + 2) x (cols + 2)
// cells, so every window is whole and a padding tap adds exactly zero.

// Where the rows of a matrix product's result go: one after the other (cols == 0), or as the
// positions of bordered maps of rows x cols cells (row i is position i of the images in turn).
struct RowPlace {
    std::size_t cols = 0, rows = 0;
};

struct KernelSet {
    // 3x3, stride 2, one input channel, 32 filters, SAME padding, ReLU: a 96 x 64 patch to a
    // bordered 48 x 32 x 32 map, output rows row_begin..row_end-1 only (the border and the
    // other rows are left as they are).
    void (*first_conv)(const float* patch, const float* kernel, const float* bias, float* out,
                       std::size_t row_begin, std::size_t row_end);
    // 3x3 depthwise, SAME padding, ReLU, from `images` bordered maps of rows x cols x channels
    // to plain maps: output rows row_begin..row_end-1 of each map, one after the other from
    // `out` on.
    void (*depthwise)(const float* in, std::size_t images, std::size_t rows, std::size_t cols,
                      std::size_t channels, std::size_t stride, std::size_t row_begin,
                      std::size_t row_end, const float* kernel, const float* bias, float* out);
    // out = (relu?)(bias + a[m x k] * b[k x n]): rows of `a` are contiguous, b is in panels of
    // 16 columns (PanelMatrix), the result rows of n values go where `place` says.
    void (*gemm)(const float* a, std::size_t m, std::size_t k, const float* b_panels,
                 std::size_t n, const float* bias, float* out, bool relu, RowPlace place);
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

// Values of one bordered map.
inline std::size_t bordered_size(std::size_t rows, std::size_t cols, std::size_t channels) {
    return (rows + 2) * (cols + 2) * channels;
}

// Walks the places of a product's result rows, from row i on.
class RowCursor {
public:
    RowCursor(float* out, std::size_t i, std::size_t n, RowPlace place) : n_(n), place_(place) {
        if (place.cols == 0) {
            at_ = out + i * n;
            return;
        }
        const std::size_t line = i / place.cols, image = line / place.rows;
        col_ = i % place.cols;
        row_ = line % place.rows;
        at_ = out + ((line + 1 + 2 * image) * (place.cols + 2) + col_ + 1) * n;
    }
    // The place of the current row; moves on to the next.
    float* next() {
        float* here = at_;
        at_ += n_;
        if (place_.cols != 0 && ++col_ == place_.cols) {
            col_ = 0;
            at_ += 2 * n_;  // the right border cell of this line, the left one of the next
            if (++row_ == place_.rows) {
                row_ = 0;
                at_ += 2 * (place_.cols + 2) * n_;  // bottom border, then the next map's top
            }
        }
        return here;
    }

private:
    float* at_ = nullptr;
    std::size_t n_, col_ = 0, row_ = 0;
    RowPlace place_;
};

}  // namespace kroa::net
