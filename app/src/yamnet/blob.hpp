// The weights blob: an 8-byte magic ("KRYM1" and three zero bytes), a 32-bit value count and
// then half-precision values, read as runs in a fixed order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "yamnet/aligned.hpp"

namespace kroa {

struct BlockShape {
    std::uint64_t out;     // output channels
    std::uint64_t stride;  // 1 or 2
};

// The thirteen depthwise-separable blocks after the first convolution.
inline constexpr std::array<BlockShape, 13> kBlockTable = {{
    {64, 1}, {128, 2}, {128, 1}, {256, 2}, {256, 1}, {512, 2}, {512, 1},
    {512, 1}, {512, 1}, {512, 1}, {512, 1}, {1024, 2}, {1024, 1},
}};

inline constexpr std::size_t kYamnetClasses = 521;
inline constexpr std::size_t kFirstConvFilters = 32;
inline constexpr std::size_t kEmbeddingSize = 1024;
inline constexpr std::size_t kBlobHeaderBytes = 12;
inline constexpr std::size_t kBlobValueCount = 3'729'481;
inline constexpr std::size_t kBlobBytes = kBlobHeaderBytes + 2 * kBlobValueCount;
inline constexpr char kBlobMagic[8] = {'K', 'R', 'Y', 'M', '1', 0, 0, 0};

// One run of the blob: where it starts (in values) and how many values it holds.
struct BlobRun {
    std::string name;  // "conv/kernel", "block3/pointwise/bias", "dense/kernel", ...
    std::size_t offset;
    std::size_t count;
};

// Every run in blob order; the last one ends at kBlobValueCount.
std::vector<BlobRun> blob_runs();

// `count` values starting at value `offset`, widened to single precision. Reading past the
// end of the blob is a fatal error (the embedded weights do not fit the network).
AlignedFloats read_f16_run(std::span<const std::uint8_t> blob, std::size_t offset,
                                std::size_t count);

// A whole blob (header included) holding `values` rounded to half precision.
std::vector<std::uint8_t> encode_blob(std::span<const double> values);

// The message of the fatal error for weights that do not fit.
inline constexpr const char* kBlobSizeFault = "model/yamnet.bin are alta marime";

[[noreturn]] void blob_size_fault();

}  // namespace kroa
