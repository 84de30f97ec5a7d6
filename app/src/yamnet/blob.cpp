#include "yamnet/blob.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yamnet/f16.hpp"

namespace kroa {

void blob_size_fault() {
    std::fprintf(stderr, "%s\n", kBlobSizeFault);
    std::abort();
}

std::vector<BlobRun> blob_runs() {
    std::vector<BlobRun> runs;
    std::size_t offset = 0;
    auto add = [&](std::string name, std::size_t count) {
        runs.push_back({std::move(name), offset, count});
        offset += count;
    };
    add("conv/kernel", 9 * kFirstConvFilters);
    add("conv/bias", kFirstConvFilters);
    std::size_t m = kFirstConvFilters;
    for (std::size_t b = 0; b < kBlockTable.size(); ++b) {
        const std::size_t t = kBlockTable[b].out;
        const std::string p = "block" + std::to_string(b + 1) + "/";
        add(p + "depthwise/kernel", 9 * m);
        add(p + "depthwise/bias", m);
        add(p + "pointwise/kernel", m * t);
        add(p + "pointwise/bias", t);
        m = t;
    }
    add("dense/kernel", kEmbeddingSize * kYamnetClasses);
    add("dense/bias", kYamnetClasses);
    return runs;
}

AlignedFloats read_f16_run(std::span<const std::uint8_t> blob, std::size_t offset,
                                std::size_t count) {
    if (offset > kBlobValueCount || count > kBlobValueCount - offset ||
        blob.size() < kBlobHeaderBytes + 2 * (offset + count))
        blob_size_fault();
    AlignedFloats out(count);
    const std::uint8_t* p = blob.data() + kBlobHeaderBytes + 2 * offset;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = half_to_float(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    return out;
}

std::vector<std::uint8_t> encode_blob(std::span<const double> values) {
    std::vector<std::uint8_t> out(kBlobHeaderBytes + 2 * values.size());
    std::memcpy(out.data(), kBlobMagic, 8);
    const auto n = static_cast<std::uint32_t>(values.size());
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint16_t h = half_from_double(values[i]);
        out[kBlobHeaderBytes + 2 * i] = static_cast<std::uint8_t>(h & 0xff);
        out[kBlobHeaderBytes + 2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    return out;
}

}  // namespace kroa
