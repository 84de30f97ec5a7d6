// The fast layer kernels, written once over an 8-float vector type V and compiled once per
// instruction set. Include inside an anonymous namespace after defining V with:
//   V::load(const float*), V::broadcast(float), store(float*, V), fmadd(a, b, c) = a*b + c,
//   mul(a, b), add(a, b), relu(V).
// Every output value is accumulated in the same order whatever tile it falls in, so a row's
// result does not depend on how many rows are computed together.

constexpr std::size_t kTileRows = 6;
constexpr std::size_t kTileCols = 16;
// Rows of `a` that share one 16-column panel of `b` while it is hot in the cache.
constexpr std::size_t kRowBlock = 16 * kTileRows;

// R rows of `out` (row stride ldo) over one 16-column panel `b` (k rows of 16 values).
template <std::size_t R>
inline void gemm_tile(const float* a, std::size_t k, const float* b, const float* bias,
                      float* out, std::size_t ldo, bool with_relu) {
    V lo[R], hi[R];
    const V bias_lo = V::load(bias), bias_hi = V::load(bias + 8);
    for (std::size_t r = 0; r < R; ++r) {
        lo[r] = bias_lo;
        hi[r] = bias_hi;
    }
    for (std::size_t i = 0; i < k; ++i) {
        const V w_lo = V::load(b + 16 * i), w_hi = V::load(b + 16 * i + 8);
        for (std::size_t r = 0; r < R; ++r) {
            const V x = V::broadcast(a[r * k + i]);
            lo[r] = fmadd(x, w_lo, lo[r]);
            hi[r] = fmadd(x, w_hi, hi[r]);
        }
    }
    for (std::size_t r = 0; r < R; ++r) {
        store(out + r * ldo, with_relu ? relu(lo[r]) : lo[r]);
        store(out + r * ldo + 8, with_relu ? relu(hi[r]) : hi[r]);
    }
}

// Rows i0..i1 of one panel, the rows taken kTileRows at a time.
inline void gemm_rows(const float* a, std::size_t i0, std::size_t i1, std::size_t k,
                      const float* b, const float* bias, float* out, std::size_t ldo,
                      bool with_relu) {
    std::size_t i = i0;
    for (; i + kTileRows <= i1; i += kTileRows)
        gemm_tile<kTileRows>(a + i * k, k, b, bias, out + i * ldo, ldo, with_relu);
    const float* ai = a + i * k;
    float* oi = out + i * ldo;
    switch (i1 - i) {
        case 5: gemm_tile<5>(ai, k, b, bias, oi, ldo, with_relu); break;
        case 4: gemm_tile<4>(ai, k, b, bias, oi, ldo, with_relu); break;
        case 3: gemm_tile<3>(ai, k, b, bias, oi, ldo, with_relu); break;
        case 2: gemm_tile<2>(ai, k, b, bias, oi, ldo, with_relu); break;
        case 1: gemm_tile<1>(ai, k, b, bias, oi, ldo, with_relu); break;
        default: break;
    }
}

void gemm(const float* a, std::size_t m, std::size_t k, const float* b_panels, std::size_t n,
          const float* bias, float* out, bool with_relu) {
    const std::size_t panels = (n + kTileCols - 1) / kTileCols;
    for (std::size_t i0 = 0; i0 < m; i0 += kRowBlock) {
        const std::size_t i1 = std::min(m, i0 + kRowBlock);
        for (std::size_t p = 0; p < panels; ++p) {
            const float* b = b_panels + p * k * kTileCols;
            const std::size_t j = p * kTileCols;
            if (j + kTileCols <= n) {
                gemm_rows(a, i0, i1, k, b, bias + j, out + j, n, with_relu);
                continue;
            }
            // A last, partial panel (the 521 classes): bias and results through a full-width
            // scratch row, since the panel's padding columns have no place in `out`.
            const std::size_t width = n - j;
            alignas(32) float bias16[kTileCols] = {};
            alignas(32) float tmp[kTileRows * kTileCols];
            std::copy(bias + j, bias + n, bias16);
            for (std::size_t i = i0; i < i1; i += kTileRows) {
                const std::size_t rows = std::min(kTileRows, i1 - i);
                gemm_rows(a + i * k, 0, rows, k, b, bias16, tmp, kTileCols, with_relu);
                for (std::size_t r = 0; r < rows; ++r)
                    std::copy(tmp + r * kTileCols, tmp + r * kTileCols + width,
                              out + (i + r) * n + j);
            }
        }
    }
}

// The input is first copied into `scratch` inside a zero border, so every window is whole:
// a padding tap adds exactly zero, which leaves the sum as the unpadded window gives it.
// Per output row and group of 8 channels, the group's nine weights stay in registers while
// the row's outputs are made.
void depthwise(const float* in, std::size_t images, std::size_t rows, std::size_t cols,
               std::size_t channels, std::size_t stride, const float* kernel, const float* bias,
               float* out, float* scratch) {
    const std::size_t out_rows = net::out_size(rows, stride);
    const std::size_t out_cols = net::out_size(cols, stride);
    const std::size_t pad_rows = net::pad_before(rows, stride);
    const std::size_t pad_cols = net::pad_before(cols, stride);
    const std::size_t padded_rows = net::padded_size(rows, stride);
    const std::size_t padded_cols = net::padded_size(cols, stride);
    const std::size_t row_step = padded_cols * channels;
    const std::size_t tail_cols = padded_cols - pad_cols - cols;
    // The border is the same for every image: zero it once.
    std::fill(scratch, scratch + pad_rows * row_step, 0.0f);
    std::fill(scratch + (pad_rows + rows) * row_step, scratch + padded_rows * row_step, 0.0f);
    for (std::size_t r = 0; r < rows; ++r) {
        float* line = scratch + (r + pad_rows) * row_step;
        std::fill(line, line + pad_cols * channels, 0.0f);
        std::fill(line + (pad_cols + cols) * channels, line + (pad_cols + cols + tail_cols) * channels, 0.0f);
    }
    for (std::size_t img = 0; img < images; ++img) {
        const float* src = in + img * rows * cols * channels;
        float* dst = out + img * out_rows * out_cols * channels;
        for (std::size_t r = 0; r < rows; ++r)
            std::copy(src + r * cols * channels, src + (r + 1) * cols * channels,
                      scratch + (r + pad_rows) * row_step + pad_cols * channels);
        for (std::size_t r = 0; r < out_rows; ++r) {
            const float* row = scratch + r * stride * row_step;
            float* o = dst + r * out_cols * channels;
            for (std::size_t q = 0; q < channels; q += 8) {
                V w[9];
                for (std::size_t t = 0; t < 9; ++t) w[t] = V::load(kernel + t * channels + q);
                const V b = V::load(bias + q);
                const float* at = row + q;
                for (std::size_t c = 0; c < out_cols; ++c, at += stride * channels) {
                    // One short chain per window row keeps several multiply-adds in flight.
                    V part[3];
                    for (std::size_t ky = 0; ky < 3; ++ky) {
                        const float* x = at + ky * row_step;
                        part[ky] = ky == 0 ? fmadd(V::load(x), w[0], b) : mul(V::load(x), w[3 * ky]);
                        part[ky] = fmadd(V::load(x + channels), w[3 * ky + 1], part[ky]);
                        part[ky] = fmadd(V::load(x + 2 * channels), w[3 * ky + 2], part[ky]);
                    }
                    store(o + c * channels + q, relu(add(add(part[0], part[1]), part[2])));
                }
            }
        }
    }
}

// 96 x 64 x 1 -> 48 x 32 x 32, stride 2: no padding before, one row and column after.
void first_conv(const float* patch, const float* kernel, const float* bias, float* out) {
    constexpr std::size_t kRows = 96, kCols = 64, kOutRows = 48, kOutCols = 32, kFilters = 32;
    for (std::size_t r = 0; r < kOutRows; ++r)
        for (std::size_t c = 0; c < kOutCols; ++c) {
            V acc[4];
            for (std::size_t q = 0; q < 4; ++q) acc[q] = V::load(bias + 8 * q);
            for (std::size_t ky = 0; ky < 3 && 2 * r + ky < kRows; ++ky)
                for (std::size_t kx = 0; kx < 3 && 2 * c + kx < kCols; ++kx) {
                    const V x = V::broadcast(patch[(2 * r + ky) * kCols + 2 * c + kx]);
                    for (std::size_t q = 0; q < 4; ++q)
                        acc[q] = fmadd(x, V::load(kernel + (ky * 3 + kx) * kFilters + 8 * q), acc[q]);
                }
            float* o = out + (r * kOutCols + c) * kFilters;
            for (std::size_t q = 0; q < 4; ++q) store(o + 8 * q, relu(acc[q]));
        }
}

constexpr net::KernelSet kKernels{first_conv, depthwise, gemm};
