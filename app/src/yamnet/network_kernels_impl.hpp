// The fast layer kernels, written once over an 8-float vector type V and compiled once per
// instruction set. Include inside an anonymous namespace after defining V with
//   V::load(const float*), V::broadcast(float), store(float*, V), fmadd(a, b, c) = a*b + c,
//   mul(a, b), add(a, b), relu(V),
// and kTileRows, the rows of a matrix-product tile.
// Every output value is accumulated in the same order whatever tile it falls in, so a row's
// result does not depend on how many rows are computed together.

constexpr std::size_t kTileCols = 16;
// Rows of `a` that share one 16-column panel of `b` while it is hot in the cache.
constexpr std::size_t kRowBlock = 16 * kTileRows;

// R result rows (at `out[r]`) over one 16-column panel `b` (k rows of 16 values).
template <std::size_t R>
inline void gemm_tile(const float* a, std::size_t k, const float* b, const float* bias,
                      float* const* out, bool with_relu) {
    V lo[R], hi[R];
    const V bias_lo = V::load(bias), bias_hi = V::load(bias + 8);
    for (std::size_t r = 0; r < R; ++r) {
        lo[r] = bias_lo;
        hi[r] = bias_hi;
    }
    // Unrolled: the loop's own instructions would otherwise compete with the loads.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < k; ++i) {
        const V w_lo = V::load(b + 16 * i), w_hi = V::load(b + 16 * i + 8);
        for (std::size_t r = 0; r < R; ++r) {
            const V x = V::broadcast(a[r * k + i]);
            lo[r] = fmadd(x, w_lo, lo[r]);
            hi[r] = fmadd(x, w_hi, hi[r]);
        }
    }
    for (std::size_t r = 0; r < R; ++r) {
        store(out[r], with_relu ? relu(lo[r]) : lo[r]);
        store(out[r] + 8, with_relu ? relu(hi[r]) : hi[r]);
    }
}

// A tile of `count` rows, 1 <= count <= R.
template <std::size_t R = kTileRows>
inline void gemm_tile_of(std::size_t count, const float* a, std::size_t k, const float* b,
                         const float* bias, float* const* out, bool with_relu) {
    if constexpr (R > 1) {
        if (count < R) return gemm_tile_of<R - 1>(count, a, k, b, bias, out, with_relu);
    }
    gemm_tile<R>(a, k, b, bias, out, with_relu);
}

// Rows i0..i1 of the result over one panel, kTileRows at a time, written where `rows`
// (a cursor at row i0, already moved to the panel's first column) says.
inline void gemm_rows(const float* a, std::size_t i0, std::size_t i1, std::size_t k,
                      const float* b, const float* bias, net::RowCursor rows, bool with_relu) {
    float* places[kTileRows];
    for (std::size_t i = i0; i < i1; i += kTileRows) {
        const std::size_t count = std::min(kTileRows, i1 - i);
        for (std::size_t r = 0; r < count; ++r) places[r] = rows.next();
        gemm_tile_of(count, a + i * k, k, b, bias, places, with_relu);
    }
}

void gemm(const float* a, std::size_t m, std::size_t k, const float* b_panels, std::size_t n,
          const float* bias, float* out, bool with_relu, net::RowPlace place) {
    const std::size_t panels = (n + kTileCols - 1) / kTileCols;
    for (std::size_t i0 = 0; i0 < m; i0 += kRowBlock) {
        const std::size_t i1 = std::min(m, i0 + kRowBlock);
        for (std::size_t p = 0; p < panels; ++p) {
            const float* b = b_panels + p * k * kTileCols;
            const std::size_t j = p * kTileCols;
            if (j + kTileCols <= n) {
                gemm_rows(a, i0, i1, k, b, bias + j, net::RowCursor(out + j, i0, n, place),
                          with_relu);
                continue;
            }
            // A last, partial panel (the 521 classes): bias and results through full-width
            // scratch rows, since the panel's padding columns have no place in `out`.
            const std::size_t width = n - j;
            alignas(32) float bias16[kTileCols] = {};
            alignas(32) float tmp[kRowBlock * kTileCols];
            std::copy(bias + j, bias + n, bias16);
            gemm_rows(a, i0, i1, k, b, bias16, net::RowCursor(tmp, 0, kTileCols, {}),
                      with_relu);
            net::RowCursor rows(out + j, i0, n, place);
            for (std::size_t i = i0; i < i1; ++i)
                std::copy(tmp + (i - i0) * kTileCols, tmp + (i - i0) * kTileCols + width,
                          rows.next());
        }
    }
}

// Input cells x channels that one pass of the depthwise loop keeps hot (measured: 512 to
// 2048 are alike).
constexpr std::size_t kDepthwiseCells = 1024;

// Per output row and group of 8 channels, the group's nine weights stay in registers while
// the row's outputs are made. The bordered input makes every window whole.
void depthwise(const float* in, std::size_t images, std::size_t rows, std::size_t cols,
               std::size_t channels, std::size_t stride, std::size_t row_begin,
               std::size_t row_end, const float* kernel, const float* bias, float* out) {
    const std::size_t out_cols = net::out_size(cols, stride);
    // Window (0, 0) starts at bordered cell (1 - padding before) in each direction.
    const std::size_t top = 1 - net::pad_before(rows, stride);
    const std::size_t left = 1 - net::pad_before(cols, stride);
    const std::size_t row_step = (cols + 2) * channels;
    // Columns per pass over the channel groups: their three input rows and outputs stay in
    // the first-level cache until every group has used them.
    const std::size_t chunk = std::max<std::size_t>(1, kDepthwiseCells / channels / stride);
    for (std::size_t img = 0; img < images; ++img) {
        const float* src = in + img * net::bordered_size(rows, cols, channels);
        float* dst = out + img * (row_end - row_begin) * out_cols * channels;
        for (std::size_t r = row_begin; r < row_end; ++r) {
            const float* row = src + (r * stride + top) * row_step + left * channels;
            float* o = dst + (r - row_begin) * out_cols * channels;
            for (std::size_t c0 = 0; c0 < out_cols; c0 += chunk) {
                const std::size_t c1 = std::min(out_cols, c0 + chunk);
                for (std::size_t q = 0; q < channels; q += 8) {
                    V w[9];
                    for (std::size_t t = 0; t < 9; ++t) w[t] = V::load(kernel + t * channels + q);
                    const V b = V::load(bias + q);
                    const float* at = row + c0 * stride * channels + q;
                    for (std::size_t c = c0; c < c1; ++c, at += stride * channels) {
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
}

// 96 x 64 x 1 -> bordered 48 x 32 x 32, stride 2: no padding before, one row and column after.
void first_conv(const float* patch, const float* kernel, const float* bias, float* out,
                std::size_t row_begin, std::size_t row_end) {
    constexpr std::size_t kRows = 96, kCols = 64, kOutCols = 32, kFilters = 32;
    for (std::size_t r = row_begin; r < row_end; ++r)
        for (std::size_t c = 0; c < kOutCols; ++c) {
            V acc[4];
            for (std::size_t q = 0; q < 4; ++q) acc[q] = V::load(bias + 8 * q);
            for (std::size_t ky = 0; ky < 3 && 2 * r + ky < kRows; ++ky)
                for (std::size_t kx = 0; kx < 3 && 2 * c + kx < kCols; ++kx) {
                    const V x = V::broadcast(patch[(2 * r + ky) * kCols + 2 * c + kx]);
                    for (std::size_t q = 0; q < 4; ++q)
                        acc[q] = fmadd(x, V::load(kernel + (ky * 3 + kx) * kFilters + 8 * q), acc[q]);
                }
            float* o = out + ((r + 1) * (kOutCols + 2) + c + 1) * kFilters;
            for (std::size_t q = 0; q < 4; ++q) store(o + 8 * q, relu(acc[q]));
        }
}

constexpr net::KernelSet kKernels{first_conv, depthwise, gemm};
