// The fast layer kernels, written once over an 8-float vector type V and compiled once per
// instruction set. Include inside an anonymous namespace after defining V with:
//   V::load(const float*), V::broadcast(float), store(float*, V), fmadd(a, b, c) = a*b + c,
//   relu(V).
// Every output value is accumulated in the same order whatever tile it falls in, so a row's
// result does not depend on how many rows are computed together.

constexpr std::size_t kTileRows = 6;
constexpr std::size_t kTileCols = 16;
// Rows of `a` that share one 16-column panel of `b` while it is hot in the cache.
constexpr std::size_t kRowBlock = 16 * kTileRows;

template <std::size_t R>
inline void gemm_tile(const float* a, std::size_t k, const float* b, std::size_t n,
                      const float* bias, float* out, bool with_relu) {
    V lo[R], hi[R];
    const V bias_lo = V::load(bias), bias_hi = V::load(bias + 8);
    for (std::size_t r = 0; r < R; ++r) {
        lo[r] = bias_lo;
        hi[r] = bias_hi;
    }
    for (std::size_t i = 0; i < k; ++i) {
        const V w_lo = V::load(b + i * n), w_hi = V::load(b + i * n + 8);
        for (std::size_t r = 0; r < R; ++r) {
            const V x = V::broadcast(a[r * k + i]);
            lo[r] = fmadd(x, w_lo, lo[r]);
            hi[r] = fmadd(x, w_hi, hi[r]);
        }
    }
    for (std::size_t r = 0; r < R; ++r) {
        store(out + r * n, with_relu ? relu(lo[r]) : lo[r]);
        store(out + r * n + 8, with_relu ? relu(hi[r]) : hi[r]);
    }
}

void gemm(const float* a, std::size_t m, std::size_t k, const float* b, std::size_t n,
          const float* bias, float* out, bool with_relu) {
    const std::size_t full = n / kTileCols * kTileCols;
    for (std::size_t i0 = 0; i0 < m; i0 += kRowBlock) {
        const std::size_t i1 = std::min(m, i0 + kRowBlock);
        for (std::size_t j = 0; j < full; j += kTileCols) {
            std::size_t i = i0;
            for (; i + kTileRows <= i1; i += kTileRows)
                gemm_tile<kTileRows>(a + i * k, k, b + j, n, bias + j, out + i * n + j, with_relu);
            const float* ai = a + i * k;
            float* oi = out + i * n + j;
            switch (i1 - i) {
                case 5: gemm_tile<5>(ai, k, b + j, n, bias + j, oi, with_relu); break;
                case 4: gemm_tile<4>(ai, k, b + j, n, bias + j, oi, with_relu); break;
                case 3: gemm_tile<3>(ai, k, b + j, n, bias + j, oi, with_relu); break;
                case 2: gemm_tile<2>(ai, k, b + j, n, bias + j, oi, with_relu); break;
                case 1: gemm_tile<1>(ai, k, b + j, n, bias + j, oi, with_relu); break;
                default: break;
            }
        }
        // Columns past the last whole panel (only the 521 classes have them).
        for (std::size_t i = i0; i < i1; ++i)
            for (std::size_t j = full; j < n; ++j) {
                float acc = bias[j];
                for (std::size_t q = 0; q < k; ++q) acc += a[i * k + q] * b[q * n + j];
                out[i * n + j] = with_relu && !(acc > 0.0f) ? 0.0f : acc;
            }
    }
}

void depthwise(const float* in, std::size_t images, std::size_t rows, std::size_t cols,
               std::size_t channels, std::size_t stride, const float* kernel, const float* bias,
               float* out) {
    const std::size_t out_rows = net::out_size(rows, stride);
    const std::size_t out_cols = net::out_size(cols, stride);
    const std::size_t pad_rows = net::pad_before(rows, stride);
    const std::size_t pad_cols = net::pad_before(cols, stride);
    for (std::size_t img = 0; img < images; ++img) {
        const float* src = in + img * rows * cols * channels;
        float* dst = out + img * out_rows * out_cols * channels;
        for (std::size_t r = 0; r < out_rows; ++r) {
            // Window rows that fall inside the input.
            const std::size_t top = r * stride;  // first window row, in padded coordinates
            const std::size_t ky0 = top < pad_rows ? pad_rows - top : 0;
            const std::size_t ky1 = std::min<std::size_t>(3, rows + pad_rows - top);
            for (std::size_t c = 0; c < out_cols; ++c) {
                const std::size_t left = c * stride;
                const std::size_t kx0 = left < pad_cols ? pad_cols - left : 0;
                const std::size_t kx1 = std::min<std::size_t>(3, cols + pad_cols - left);
                float* o = dst + (r * out_cols + c) * channels;
                for (std::size_t q = 0; q < channels; q += 8) {
                    V acc = V::load(bias + q);
                    for (std::size_t ky = ky0; ky < ky1; ++ky) {
                        const std::size_t iy = top + ky - pad_rows;
                        for (std::size_t kx = kx0; kx < kx1; ++kx) {
                            const std::size_t ix = left + kx - pad_cols;
                            acc = fmadd(V::load(src + (iy * cols + ix) * channels + q),
                                        V::load(kernel + (ky * 3 + kx) * channels + q), acc);
                        }
                    }
                    store(o + q, relu(acc));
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
