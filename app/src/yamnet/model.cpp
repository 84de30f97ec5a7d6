#include "yamnet/model.hpp"

#include "yamnet/blob.hpp"

namespace kroa {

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
        b.pointwise_kernel = next(m * shape.out);
        b.pointwise_bias = next(shape.out);
        b.stride = shape.stride;
        b.out = shape.out;
        m = shape.out;
    }
    model.dense_kernel = next(kEmbeddingSize * kYamnetClasses);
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
