#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "yamnet/blob.hpp"
#include "yamnet/f16.hpp"
#include "yamnet/network.hpp"
#include "yamnet_test_blob.hpp"

namespace kroa {
namespace {

std::vector<NetworkPath> all_paths() {
    std::vector<NetworkPath> paths{NetworkPath::plain, NetworkPath::portable};
    if (avx2_supported()) paths.push_back(NetworkPath::avx2);
    return paths;
}

const char* name_of(NetworkPath p) {
    switch (p) {
        case NetworkPath::plain: return "plain";
        case NetworkPath::portable: return "portable";
        case NetworkPath::avx2: return "avx2";
        default: return "automatic";
    }
}

TEST(YamnetNetwork, OnlyTheDenseBiasGivesSigmoidOfTheBias) {
    // With every weight but the dense bias zero, every map is zero and each score is
    // sigmoid(bias), whatever the sound.
    std::vector<double> values(kBlobValueCount, 0.0);
    const BlobRun bias = blob_runs().back();
    for (std::size_t k = 0; k < bias.count; ++k)
        values[bias.offset + k] = -8.0 + 16.0 * static_cast<double>(k) / 520.0;
    const YamnetModel m = parse_model(encode_blob(values));
    const std::vector<Patch> patches = log_mel_patches(test::test_signal(16'000));
    for (NetworkPath path : all_paths()) {
        const std::vector<Scores> scores = run_network_batch(m, patches, path);
        ASSERT_EQ(scores.size(), 2u);
        for (const Scores& s : scores)
            for (std::size_t k = 0; k < kYamnetClasses; ++k) {
                const float b = m.dense_bias[k];
                ASSERT_EQ(s[k], 1.0f / (std::exp(-b) + 1.0f)) << name_of(path) << " " << k;
            }
    }
}

TEST(YamnetNetwork, FastPathsAgreeWithThePlainOne) {
    const YamnetModel& m = test::generated_model();
    const std::vector<Patch> patches = log_mel_patches(test::test_signal(16'000, 5));
    const std::vector<Scores> plain = run_network_batch(m, patches, NetworkPath::plain);
    for (NetworkPath path : all_paths()) {
        const std::vector<Scores> fast = run_network_batch(m, patches, path);
        ASSERT_EQ(fast.size(), plain.size());
        double worst = 0;
        for (std::size_t p = 0; p < plain.size(); ++p)
            for (std::size_t k = 0; k < kYamnetClasses; ++k)
                worst = std::max(worst, std::fabs(double(fast[p][k]) - plain[p][k]));
        // Different summation order (and fused multiply-adds) only: measured about 1e-6.
        EXPECT_LT(worst, 2e-5) << name_of(path);
    }
    // The scores are spread out, so the comparison above means something.
    int middle = 0;
    for (float s : plain[0]) middle += s > 0.1f && s < 0.9f;
    EXPECT_GT(middle, 100);
}

TEST(YamnetNetwork, PatchScoresDoNotDependOnTheBatch) {
    // Five patches together, in batches of two, and alone give the same bits on each fast path.
    const YamnetModel& m = test::generated_model();
    const std::vector<Patch> patches = log_mel_patches(test::test_signal(15'600 + 4 * 7'680, 13));
    ASSERT_EQ(patches.size(), 5u);
    for (NetworkPath path : all_paths()) {
        if (path == NetworkPath::plain) continue;
        const std::vector<Scores> together = run_network_batch(m, patches, path);
        EXPECT_EQ(run_network_batch(m, patches, path, 2), together) << name_of(path);
        for (std::size_t p : {0u, 2u, 4u}) {
            const std::vector<Scores> alone =
                run_network_batch(m, std::span<const Patch>(&patches[p], 1), path);
            EXPECT_EQ(alone[0], together[p]) << name_of(path) << " " << p;
        }
    }
}

TEST(YamnetNetwork, ClassifyWaveformGivesOneArrayPerPatch) {
    const YamnetModel& m = test::generated_model();
    const std::vector<Scores> none = classify_waveform(m, {});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], run_network(m, log_mel_patches({})[0]));

    const std::vector<float> two_seconds = test::test_signal(32'000, 2);
    const std::vector<Scores> scores = classify_waveform(m, two_seconds);
    ASSERT_EQ(scores.size(), 4u);
    for (const Scores& s : scores)
        for (float v : s) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
    EXPECT_NE(scores[0], scores[1]);
    EXPECT_EQ(classify_waveform(m, two_seconds), scores);
}

}  // namespace
}  // namespace kroa
