#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "yamnet/blob.hpp"
#include "yamnet/f16.hpp"
#include "yamnet/model.hpp"

namespace kroa {
namespace {

std::vector<std::uint8_t> blob_of(const std::vector<double>& values) { return encode_blob(values); }

TEST(YamnetModel, RunsStartWhereTheLayoutSays) {
    const std::vector<BlobRun> runs = blob_runs();
    ASSERT_EQ(runs.size(), 2u + 4u * 13u + 2u);
    // First value of each block's depthwise kernel.
    const std::size_t block_starts[] = {320,     2'752,   11'712,    29'504,    63'808,
                                        132'160, 266'304, 534'080,   801'856,   1'069'632,
                                        1'337'408, 1'605'184, 2'135'616};
    for (std::size_t b = 0; b < 13; ++b) {
        EXPECT_EQ(runs[2 + 4 * b].name, "block" + std::to_string(b + 1) + "/depthwise/kernel");
        EXPECT_EQ(runs[2 + 4 * b].offset, block_starts[b]) << b;
    }
    EXPECT_EQ(runs[1].offset, 288u);
    EXPECT_EQ(runs[54].name, "dense/kernel");
    EXPECT_EQ(runs[54].offset, 3'195'456u);
    EXPECT_EQ(kBlobHeaderBytes + 2 * runs[54].offset, 6'390'924u);
    EXPECT_EQ(runs[55].offset, 3'728'960u);
    EXPECT_EQ(kBlobHeaderBytes + 2 * runs[55].offset, 7'457'932u);
    EXPECT_EQ(runs[55].offset + runs[55].count, kBlobValueCount);
    EXPECT_EQ(kBlobBytes, 7'458'974u);
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].offset, runs[i - 1].offset + runs[i - 1].count) << i;
}

TEST(YamnetModel, EachArrayComesFromItsRun) {
    // Every value of run r is r: the model's arrays show which run filled them.
    std::vector<double> values;
    const std::vector<BlobRun> runs = blob_runs();
    for (std::size_t r = 0; r < runs.size(); ++r) values.insert(values.end(), runs[r].count, r);
    const std::vector<std::uint8_t> blob = blob_of(values);
    ASSERT_EQ(blob.size(), kBlobBytes);
    EXPECT_EQ(std::memcmp(blob.data(), "KRYM1\0\0\0", 8), 0);
    EXPECT_EQ(blob[8] | blob[9] << 8 | blob[10] << 16 | blob[11] << 24, 3'729'481);

    const YamnetModel m = parse_model(blob);
    auto all_equal = [](const AlignedFloats& a, std::size_t size, float v) {
        if (a.size() != size) return false;
        for (float x : a)
            if (x != v) return false;
        return true;
    };
    auto all_equal_matrix = [](const PanelMatrix& a, std::size_t rows, std::size_t cols, float v) {
        if (a.rows != rows || a.cols != cols || a.values.size() != a.panels() * rows * 16)
            return false;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c)
                if (a.at(r, c) != v) return false;
        return true;
    };
    float run = 0;
    EXPECT_TRUE(all_equal(m.conv_kernel, 288, run++));
    EXPECT_TRUE(all_equal(m.conv_bias, 32, run++));
    ASSERT_EQ(m.blocks.size(), 13u);
    std::size_t in = 32;
    for (std::size_t b = 0; b < 13; ++b) {
        const SeparableBlock& blk = m.blocks[b];
        EXPECT_EQ(blk.out, kBlockTable[b].out);
        EXPECT_EQ(blk.stride, kBlockTable[b].stride);
        EXPECT_TRUE(all_equal(blk.depthwise_kernel, 9 * in, run++)) << b;
        EXPECT_TRUE(all_equal(blk.depthwise_bias, in, run++)) << b;
        EXPECT_TRUE(all_equal_matrix(blk.pointwise_kernel, in, blk.out, run++)) << b;
        EXPECT_TRUE(all_equal(blk.pointwise_bias, blk.out, run++)) << b;
        in = blk.out;
    }
    EXPECT_TRUE(all_equal_matrix(m.dense_kernel, 1024, 521, run++));
    EXPECT_TRUE(all_equal(m.dense_bias, 521, run++));
}

TEST(YamnetModel, PanelsKeepEveryValueInPlace) {
    // 3 x 37: two whole panels and one of 5 columns padded with zeros.
    std::vector<float> src(3 * 37);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i + 1);
    const PanelMatrix p = PanelMatrix::from_row_major(src.data(), 3, 37);
    ASSERT_EQ(p.panels(), 3u);
    ASSERT_EQ(p.values.size(), 3u * 3u * 16u);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 37; ++c) EXPECT_EQ(p.at(r, c), src[r * 37 + c]);
    EXPECT_EQ(p.panel(1)[0], src[16]);        // row 0, column 16
    EXPECT_EQ(p.panel(1)[16], src[37 + 16]);  // row 1, column 16
    EXPECT_EQ(p.panel(2)[2 * 16 + 4], src[2 * 37 + 36]);
    EXPECT_EQ(p.panel(2)[2 * 16 + 5], 0.0f);
    EXPECT_EQ(p.values.back(), 0.0f);
}

TEST(YamnetModel, ValuesAreWidenedExactly) {
    std::vector<double> values(kBlobValueCount, 0.0);
    values[0] = -2.5;
    values[287] = 65504.0;
    values[288] = std::ldexp(1.0, -24);
    values[kBlobValueCount - 1] = 0.1;
    const YamnetModel m = parse_model(blob_of(values));
    EXPECT_EQ(m.conv_kernel[0], -2.5f);
    EXPECT_EQ(m.conv_kernel[287], 65504.0f);
    EXPECT_EQ(m.conv_bias[0], std::ldexp(1.0f, -24));
    EXPECT_EQ(m.dense_bias[520], half_to_float(0x2e66));
}

TEST(YamnetModelDeathTest, WeightsOfAnotherSizeAreFatal) {
    std::vector<std::uint8_t> blob = blob_of(std::vector<double>(kBlobValueCount, 0.0));
    std::vector<std::uint8_t> short_blob(blob.begin(), blob.end() - 1);
    EXPECT_DEATH(parse_model(short_blob), "model/yamnet.bin are alta marime");
    blob.push_back(0);
    blob.push_back(0);
    EXPECT_DEATH(parse_model(blob), "model/yamnet.bin are alta marime");
    EXPECT_DEATH(read_f16_run(short_blob, kBlobValueCount - 1, 1), "model/yamnet.bin are alta marime");
}

TEST(YamnetModel, EmbeddedWeightsMatchTheBuild) {
#ifdef KROA_TEST_EXPECT_MODEL
    ASSERT_TRUE(has_model());
    ASSERT_EQ(embedded_model_blob().size(), kBlobBytes);
    EXPECT_EQ(std::memcmp(embedded_model_blob().data(), "KRYM1\0\0\0", 8), 0);
    const YamnetModel* m = load_model();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, load_model());  // loaded once
    EXPECT_EQ(m->blocks.size(), 13u);
#else
    EXPECT_FALSE(has_model());
    EXPECT_TRUE(embedded_model_blob().empty());
    EXPECT_EQ(load_model(), nullptr);
#endif
}

}  // namespace
}  // namespace kroa
