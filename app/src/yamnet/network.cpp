#include "yamnet/network.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "yamnet/network_kernels.hpp"

namespace kroa {

namespace {

constexpr std::size_t kPatchRows = kPatchFrames;  // time
constexpr std::size_t kPatchCols = kMelBands;     // frequency

// Blocks before this one run patch by patch (their maps are large, their weights small);
// from it on a batch of patches runs together, in groups of maps, so the weights of the wide
// late layers are read once per group instead of once per patch (measured best of 0, 3, 5
// and 7; batches of 32 against 4, 8 and 16).
constexpr std::size_t kFirstBatchedBlock = 5;

struct Shape {
    std::size_t rows, cols, channels;
    std::size_t size() const { return rows * cols * channels; }
};

// Input shape of each block; the last entry is the shape of the final map.
std::array<Shape, kBlockTable.size() + 1> block_shapes() {
    std::array<Shape, kBlockTable.size() + 1> s{};
    s[0] = {net::out_size(kPatchRows, 2), net::out_size(kPatchCols, 2), kFirstConvFilters};
    for (std::size_t b = 0; b < kBlockTable.size(); ++b)
        s[b + 1] = {net::out_size(s[b].rows, kBlockTable[b].stride),
                    net::out_size(s[b].cols, kBlockTable[b].stride), kBlockTable[b].out};
    return s;
}

float sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

// ---- The plain form: direct loops, kept as the reference the fast forms are tested against.

std::vector<float> plain_depthwise(const std::vector<float>& in, const Shape& s,
                                   const SeparableBlock& b, Shape& out_shape) {
    const std::size_t out_rows = net::out_size(s.rows, b.stride);
    const std::size_t out_cols = net::out_size(s.cols, b.stride);
    const std::size_t pr = net::pad_before(s.rows, b.stride);
    const std::size_t pc = net::pad_before(s.cols, b.stride);
    out_shape = {out_rows, out_cols, s.channels};
    std::vector<float> out(out_shape.size());
    for (std::size_t r = 0; r < out_rows; ++r)
        for (std::size_t c = 0; c < out_cols; ++c)
            for (std::size_t ch = 0; ch < s.channels; ++ch) {
                float sum = 0.0f;
                for (std::size_t ky = 0; ky < 3; ++ky)
                    for (std::size_t kx = 0; kx < 3; ++kx) {
                        const std::ptrdiff_t iy = static_cast<std::ptrdiff_t>(r * b.stride + ky) -
                                                  static_cast<std::ptrdiff_t>(pr);
                        const std::ptrdiff_t ix = static_cast<std::ptrdiff_t>(c * b.stride + kx) -
                                                  static_cast<std::ptrdiff_t>(pc);
                        if (iy < 0 || ix < 0 || iy >= static_cast<std::ptrdiff_t>(s.rows) ||
                            ix >= static_cast<std::ptrdiff_t>(s.cols))
                            continue;
                        sum += b.depthwise_kernel[(ky * 3 + kx) * s.channels + ch] *
                               in[(static_cast<std::size_t>(iy) * s.cols +
                                   static_cast<std::size_t>(ix)) * s.channels + ch];
                    }
                out[(r * out_cols + c) * s.channels + ch] =
                    std::max(b.depthwise_bias[ch] + sum, 0.0f);
            }
    return out;
}

std::vector<float> plain_pointwise(const std::vector<float>& in, const Shape& s,
                                   const SeparableBlock& b) {
    const std::size_t positions = s.rows * s.cols;
    std::vector<float> out(positions * b.out);
    std::vector<float> sum(b.out);
    for (std::size_t p = 0; p < positions; ++p) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t ch = 0; ch < s.channels; ++ch) {
            const float v = in[p * s.channels + ch];
            if (v == 0.0f) continue;  // ReLU leaves many; skipping them changes nothing
            // Row ch of the kernel, 16 columns from each panel in turn.
            for (std::size_t panel = 0; panel < b.pointwise_kernel.panels(); ++panel) {
                const float* w = b.pointwise_kernel.panel(panel) + ch * PanelMatrix::kWidth;
                float* s16 = sum.data() + panel * PanelMatrix::kWidth;
                for (std::size_t o = 0; o < PanelMatrix::kWidth; ++o) s16[o] += w[o] * v;
            }
        }
        for (std::size_t o = 0; o < b.out; ++o)
            out[p * b.out + o] = std::max(b.pointwise_bias[o] + sum[o], 0.0f);
    }
    return out;
}

Scores run_plain(const YamnetModel& m, const Patch& patch) {
    const auto shapes = block_shapes();
    Shape s = shapes[0];
    std::vector<float> map(s.size());
    for (std::size_t r = 0; r < s.rows; ++r)
        for (std::size_t c = 0; c < s.cols; ++c)
            for (std::size_t o = 0; o < s.channels; ++o) {
                float sum = 0.0f;
                for (std::size_t ky = 0; ky < 3; ++ky)
                    for (std::size_t kx = 0; kx < 3; ++kx) {
                        const std::size_t iy = 2 * r + ky, ix = 2 * c + kx;
                        if (iy >= kPatchRows || ix >= kPatchCols) continue;
                        sum += m.conv_kernel[(ky * 3 + kx) * s.channels + o] *
                               patch[iy * kPatchCols + ix];
                    }
                map[(r * s.cols + c) * s.channels + o] = std::max(m.conv_bias[o] + sum, 0.0f);
            }
    for (const SeparableBlock& b : m.blocks) {
        Shape dw_shape{};
        const std::vector<float> dw = plain_depthwise(map, s, b, dw_shape);
        map = plain_pointwise(dw, dw_shape, b);
        s = {dw_shape.rows, dw_shape.cols, b.out};
    }
    const std::size_t positions = s.rows * s.cols;
    std::vector<float> pooled(s.channels);
    for (std::size_t ch = 0; ch < s.channels; ++ch) {
        float sum = 0.0f;
        for (std::size_t p = 0; p < positions; ++p) sum += map[p * s.channels + ch];
        pooled[ch] = sum / static_cast<float>(positions);
    }
    std::array<float, kYamnetClasses> logit{};
    for (std::size_t i = 0; i < kEmbeddingSize; ++i) {
        if (pooled[i] == 0.0f) continue;
        for (std::size_t k = 0; k < kYamnetClasses; ++k)
            logit[k] += m.dense_kernel.at(i, k) * pooled[i];
    }
    Scores scores{};
    for (std::size_t k = 0; k < kYamnetClasses; ++k)
        scores[k] = sigmoid(m.dense_bias[k] + logit[k]);
    return scores;
}

// ---- The fast form: early blocks patch by patch, later blocks and the dense layer on
// batches of patches, all layers through one kernel set.

// Zeroes the border of `images` bordered maps; the products write only their insides.
void zero_border(float* maps, std::size_t images, const Shape& s) {
    const std::size_t line = (s.cols + 2) * s.channels;
    for (std::size_t img = 0; img < images; ++img) {
        float* map = maps + img * net::bordered_size(s.rows, s.cols, s.channels);
        std::fill(map, map + line, 0.0f);
        std::fill(map + (s.rows + 1) * line, map + (s.rows + 2) * line, 0.0f);
        for (std::size_t r = 1; r <= s.rows; ++r) {
            std::fill(map + r * line, map + r * line + s.channels, 0.0f);
            std::fill(map + (r + 1) * line - s.channels, map + (r + 1) * line, 0.0f);
        }
    }
}

// Output rows r0..r1-1 of one block on `images` maps (all rows when several): depthwise from
// the bordered maps `in` into `tmp`, pointwise from `tmp` into `out`, bordered unless this is
// the last block. Borders are cleared first when the maps are shared with other shapes.
void run_block(const net::KernelSet& k, const SeparableBlock& b, const Shape& in_shape,
               const Shape& out_shape, bool last, std::size_t images, const float* in,
               float* tmp, float* out, std::size_t r0, std::size_t r1, bool clear_border) {
    k.depthwise(in, images, in_shape.rows, in_shape.cols, in_shape.channels, b.stride, r0, r1,
                b.depthwise_kernel.data(), b.depthwise_bias.data(), tmp);
    net::RowPlace place;
    std::size_t line = out_shape.cols * b.out;
    if (!last) {
        place = {out_shape.cols, r1 - r0};
        line = (out_shape.cols + 2) * b.out;
        if (clear_border) zero_border(out, images, out_shape);
    }
    k.gemm(tmp, images * (r1 - r0) * out_shape.cols, in_shape.channels,
           b.pointwise_kernel.values.data(), b.out, b.pointwise_bias.data(), out + r0 * line,
           true, place);
}

std::size_t bordered(const Shape& s) { return net::bordered_size(s.rows, s.cols, s.channels); }

// Result rows of a product that share the weights while they are in the cache. Blocks run
// on bands of rows or groups of maps of about this many positions, so each part's depthwise
// output is still in the first-level cache when its product reads it.
constexpr std::size_t kGroupPositions = 96;

// One block on a batch of `images` maps in place in `maps`.
void run_block_on_batch(const net::KernelSet& k, const SeparableBlock& b, const Shape& in_shape,
                        const Shape& out_shape, bool last, std::size_t images, float* maps,
                        float* tmp) {
    const std::size_t in_size = bordered(in_shape);
    const std::size_t out_size = last ? out_shape.size() : bordered(out_shape);
    // Each group's outputs may only cover inputs already read.
    if (out_size > in_size) std::abort();
    const std::size_t group =
        std::max<std::size_t>(1, kGroupPositions / (out_shape.rows * out_shape.cols));
    for (std::size_t g = 0; g < images; g += group)
        run_block(k, b, in_shape, out_shape, last, std::min(group, images - g),
                  maps + g * in_size, tmp, maps + g * out_size, 0, out_shape.rows, true);
}

// The early layers: the first convolution (layer 0), then blocks 0.. (layers 1..), run patch
// by patch.
constexpr std::size_t kEarlyLayers = kFirstBatchedBlock + 1;

// Output rows begin..end-1 of an early layer that equal rows begin + shift.. of the previous
// patch's map when this patch starts kPatchHop frames after it.
struct ReusedRows {
    std::size_t begin = 0, end = 0, shift = 0;
};

// A row whose window reaches no padding, in this layer or any before it, depends on frames
// only, so it equals the row `shift` further down in the previous patch if that one reaches
// no padding either. Counts the rows reached by padding at the top and bottom layer by layer.
std::array<ReusedRows, kEarlyLayers> reused_rows() {
    std::array<ReusedRows, kEarlyLayers> reuse{};
    std::size_t rows = kPatchRows, top = 0, bottom = 0, shift = kPatchHop;
    for (std::size_t l = 0; l < kEarlyLayers; ++l) {
        const std::size_t stride = l == 0 ? 2 : kBlockTable[l - 1].stride;
        const std::size_t out_rows = net::out_size(rows, stride);
        const std::size_t pad = net::pad_before(rows, stride);
        // Output row r reads input rows r * stride - pad .. r * stride - pad + 2.
        top = std::min(out_rows, (top + pad + stride - 1) / stride);
        // From below, padding reaches input row rows - bottom (counted with `pad` added), so
        // output row r is reached when r * stride + 2 >= rows - bottom + pad.
        const std::size_t reach = rows - std::min(rows, bottom) + pad;
        const std::size_t first_low = reach < 2 ? 0 : (reach - 2 + stride - 1) / stride;
        bottom = out_rows - std::min(out_rows, first_low);
        if (shift % stride != 0) return reuse;  // this and later layers are not shifted copies
        shift /= stride;
        rows = out_rows;
        if (rows > bottom + shift && rows - bottom - shift > top)
            reuse[l] = {top, rows - bottom - shift, shift};
    }
    return reuse;
}

// Whether `patch` starts kPatchHop frames after `before`: its first frames are the same bits.
bool follows(const Patch& patch, const Patch& before) {
    return std::memcmp(patch.data(), before.data() + kPatchHop * kPatchCols,
                       (kPatchRows - kPatchHop) * kPatchCols * sizeof(float)) == 0;
}

std::vector<Scores> run_fast(const YamnetModel& m, std::span<const Patch> patches,
                             const net::KernelSet& k, std::size_t batch) {
    constexpr std::size_t kBlocks = kBlockTable.size();
    const auto shapes = block_shapes();
    static const std::array<ReusedRows, kEarlyLayers> reuse = reused_rows();
    // Each early layer but the last keeps its own bordered map from patch to patch, so the
    // next patch can take the rows they share; the last one writes into the batch. Layers
    // write only the insides of these maps and shared lines are copied with their clear
    // borders, so the borders stay as cleared here.
    std::array<AlignedFloats, kEarlyLayers - 1> maps;
    for (std::size_t l = 0; l + 1 < kEarlyLayers; ++l) maps[l].assign(bordered(shapes[l]), 0.0f);
    std::size_t single_dw = 0, batch_maps = 0, batch_dw = 0;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        const Shape dw{shapes[b + 1].rows, shapes[b + 1].cols, shapes[b].channels};
        if (b < kFirstBatchedBlock) {
            single_dw = std::max(single_dw, dw.size());
        } else {
            batch_maps = std::max({batch_maps, bordered(shapes[b]), bordered(shapes[b + 1])});
            batch_dw = std::max(batch_dw, dw.size());
        }
    }
    const std::size_t slot = bordered(shapes[kFirstBatchedBlock]);
    ScratchFloats y(single_dw), bx(std::max(batch_maps, slot) * batch), by(batch_dw * batch);
    // The last early map of the previous batch's last patch (the batch is overwritten).
    ScratchFloats carried(slot);
    // The dense layer runs once over all the patches: its 2 MiB of weights are read once.
    ScratchFloats pooled(kEmbeddingSize * patches.size()), logits(kYamnetClasses * patches.size());
    const Shape& last = shapes.back();
    const std::size_t positions = last.rows * last.cols;

    std::vector<Scores> scores(patches.size());
    for (std::size_t start = 0; start < patches.size(); start += batch) {
        const std::size_t count = std::min(batch, patches.size() - start);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t p = start + i;
            const bool shifted = p > 0 && follows(patches[p], patches[p - 1]);
            for (std::size_t l = 0; l < kEarlyLayers; ++l) {
                const Shape& s = shapes[l];
                const bool to_batch = l + 1 == kEarlyLayers;
                float* out = to_batch ? bx.data() + i * slot : maps[l].data();
                const float* before = !to_batch ? out
                                      : i > 0   ? bx.data() + (i - 1) * slot
                                                : carried.data();
                if (to_batch) zero_border(out, 1, s);
                const ReusedRows keep = shifted ? reuse[l] : ReusedRows{};
                // Whole bordered lines; the source lies below the target (it may be the same map).
                const std::size_t line = (s.cols + 2) * s.channels;
                std::memmove(out + (keep.begin + 1) * line,
                             before + (keep.begin + keep.shift + 1) * line,
                             (keep.end - keep.begin) * line * sizeof(float));
                if (l == 0) {
                    for (const auto& [r0, r1] : {std::pair{std::size_t{0}, keep.begin},
                                                std::pair{keep.end, s.rows}})
                        k.first_conv(patches[p].data(), m.conv_kernel.data(), m.conv_bias.data(),
                                     out, r0, r1);
                } else {
                    const std::size_t band = std::max<std::size_t>(1, kGroupPositions / s.cols);
                    for (const auto& [r0, r1] : {std::pair{std::size_t{0}, keep.begin},
                                                std::pair{keep.end, s.rows}})
                        for (std::size_t r = r0; r < r1; r += band)
                            run_block(k, m.blocks[l - 1], shapes[l - 1], s, false, 1,
                                      maps[l - 1].data(), y.data(), out, r,
                                      std::min(r1, r + band), false);
                }
            }
        }
        std::copy_n(bx.data() + (count - 1) * slot, slot, carried.data());
        for (std::size_t b = kFirstBatchedBlock; b < kBlocks; ++b)
            run_block_on_batch(k, m.blocks[b], shapes[b], shapes[b + 1], b + 1 == kBlocks, count,
                               bx.data(), by.data());
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t ch = 0; ch < last.channels; ++ch) {
                float sum = 0.0f;
                for (std::size_t p = 0; p < positions; ++p)
                    sum += bx[(i * positions + p) * last.channels + ch];
                pooled[(start + i) * kEmbeddingSize + ch] = sum / static_cast<float>(positions);
            }
    }
    k.gemm(pooled.data(), patches.size(), kEmbeddingSize, m.dense_kernel.values.data(),
           kYamnetClasses, m.dense_bias.data(), logits.data(), false, {});
    for (std::size_t i = 0; i < patches.size(); ++i)
        for (std::size_t c = 0; c < kYamnetClasses; ++c)
            scores[i][c] = sigmoid(logits[i * kYamnetClasses + c]);
    return scores;
}

}  // namespace

bool avx2_supported() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

std::vector<Scores> run_network_batch(const YamnetModel& model, std::span<const Patch> patches,
                                      NetworkPath path, std::size_t batch) {
    batch = std::max<std::size_t>(batch, 1);
    if (path == NetworkPath::automatic)
        path = avx2_supported() ? NetworkPath::avx2 : NetworkPath::portable;
    switch (path) {
        case NetworkPath::plain: {
            std::vector<Scores> scores;
            scores.reserve(patches.size());
            for (const Patch& p : patches) scores.push_back(run_plain(model, p));
            return scores;
        }
        case NetworkPath::avx2:
            if (!avx2_supported()) std::abort();  // a caller bug: this CPU cannot run it
            return run_fast(model, patches, net::avx2_kernels(), batch);
        default:
            return run_fast(model, patches, net::portable_kernels(), batch);
    }
}

Scores run_network(const YamnetModel& model, const Patch& patch) {
    return run_network_batch(model, std::span<const Patch>(&patch, 1)).front();
}

std::vector<Scores> classify_waveform(const YamnetModel& model, std::span<const float> waveform) {
    const std::vector<Patch> patches = log_mel_patches(waveform);
    return run_network_batch(model, patches);
}

}  // namespace kroa
