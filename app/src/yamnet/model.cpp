#include "yamnet/model.hpp"

#include "yamnet/blob.hpp"

namespace kroa {

PanelMatrix PanelMatrix::from_row_major(const float* src, std::size_t rows, std::size_t cols) {
    PanelMatrix m;
    m.rows = rows;
    m.cols = cols;
    m.values.assign(m.panels() * rows * kWidth, 0.0f);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            m.values[(c / kWidth * rows + r) * kWidth + c % kWidth] = src[r * cols + c];
    return m;
}

YamnetModel parse_model(std::span<const std::uint8_t> blob) {
    if (blob.size() != kBlobBytes) blob_size_fault();
    YamnetModel model;
    std::size_t offset = 0;
    auto next = [&](std::size_t count) {
        AlignedFloats run = read_f16_run(blob, offset, count);
        offset += count;
        return run;
    };
    model.conv_kernel = next(9 * kFirstConvFilters);
    model.conv_bias = next(kFirstConvFilters);
    std::size_t m = kFirstConvFilters;
    for (const BlockShape& shape : kBlockTable) {
        SeparableBlock& b = model.blocks.emplace_back();
        b.depthwise_kernel = next(9 * m);
        b.depthwise_bias = next(m);
        b.pointwise_kernel = PanelMatrix::from_row_major(next(m * shape.out).data(), m, shape.out);
        b.pointwise_bias = next(shape.out);
        b.stride = shape.stride;
        b.out = shape.out;
        m = shape.out;
    }
    model.dense_kernel = PanelMatrix::from_row_major(
        next(kEmbeddingSize * kYamnetClasses).data(), kEmbeddingSize, kYamnetClasses);
    model.dense_bias = next(kYamnetClasses);
    if (offset != kBlobValueCount) blob_size_fault();
    return model;
}

bool has_model() { return !embedded_model_blob().empty(); }

const YamnetModel* load_model() {
    // A function-local static: concurrent first callers wait for the one load.
    static const YamnetModel* const model = [] {
        const std::span<const std::uint8_t> blob = embedded_model_blob();
        return blob.empty() ? nullptr : new YamnetModel(parse_model(blob));
    }();
    return model;
}

}  // namespace kroa
