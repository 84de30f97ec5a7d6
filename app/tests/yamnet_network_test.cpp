#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/yamnet_test_blob.hpp"
#include "yamnet/blob.hpp"
#include "yamnet/f16.hpp"
#include "yamnet/network.hpp"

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
    const std::vector<Patch> patches = log_mel_patches(test_support::test_signal(16'000));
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
    const YamnetModel& m = test_support::generated_model();
    const std::vector<Patch> patches = log_mel_patches(test_support::test_signal(16'000, 5));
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
    const YamnetModel& m = test_support::generated_model();
    const std::vector<Patch> patches = log_mel_patches(test_support::test_signal(15'600 + 4 * 7'680, 13));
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

// Consecutive patches of seeded noise with a tone and a rising chirp in it.
std::vector<Patch> consecutive_patches(std::size_t count, std::uint32_t seed) {
    std::vector<float> s = test_support::test_signal(kMinPaddedSamples + (count - 1) * kPaddingStep, seed);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const float t = static_cast<float>(i) / kSampleRate;
        s[i] += 0.2f * std::sin(6.2831853f * (300.0f + 400.0f * t) * t);
    }
    std::vector<Patch> patches = log_mel_patches(s);
    EXPECT_EQ(patches.size(), count);
    return patches;
}

// Scores of each patch run on its own, so nothing can be taken over from a neighbour.
std::vector<Scores> scores_alone(const YamnetModel& m, const std::vector<Patch>& patches,
                                 NetworkPath path) {
    std::vector<Scores> alone;
    for (const Patch& p : patches)
        alone.push_back(run_network_batch(m, std::span<const Patch>(&p, 1), path)[0]);
    return alone;
}

std::vector<NetworkPath> fast_paths() {
    std::vector<NetworkPath> paths{NetworkPath::portable};
    if (avx2_supported()) paths.push_back(NetworkPath::avx2);
    return paths;
}

TEST(YamnetNetworkOverlap, ConsecutivePatchesScoreBitForBitAsAlone) {
    // Each patch shares half its frames with the one before, whose early maps the fast paths
    // reuse, within a batch and across the joins between batches.
    const YamnetModel& m = test_support::generated_model();
    const std::vector<Patch> patches = consecutive_patches(10, 21);
    for (std::size_t p = 1; p < patches.size(); ++p)
        ASSERT_TRUE(std::equal(patches[p].begin(), patches[p].begin() + kPatchValues / 2,
                               patches[p - 1].begin() + kPatchValues / 2));
    for (NetworkPath path : fast_paths()) {
        const std::vector<Scores> alone = scores_alone(m, patches, path);
        for (std::size_t batch : {1u, 3u, 32u}) {
            const std::vector<Scores> together = run_network_batch(m, patches, path, batch);
            ASSERT_EQ(together.size(), patches.size());
            for (std::size_t p = 0; p < patches.size(); ++p)
                EXPECT_EQ(together[p], alone[p]) << name_of(path) << " batch " << batch << " patch " << p;
        }
    }
}

TEST(YamnetNetworkOverlap, NearlyOverlappingPatchesScoreAsAlone) {
    // One value of the shared frames differs, in the later patch or in the earlier one: the
    // later patch must be computed afresh, not partly taken over.
    struct Case {
        std::size_t patch, row, col;
    };
    const Case cases[] = {
        {2, 0, 0},    // the later patch's first frame
        {2, 20, 37},  // a frame whose first-layer rows the later patch would take over
        {2, 46, 63},
        {1, 50, 5},   // the earlier patch's frames the later one would take over
        {1, 94, 40},
    };
    const YamnetModel& m = test_support::generated_model();
    const std::vector<Patch> patches = consecutive_patches(4, 8);
    for (NetworkPath path : fast_paths()) {
        const std::vector<Scores> alone = scores_alone(m, patches, path);
        for (const Case& c : cases) {
            std::vector<Patch> changed = patches;
            changed[c.patch][c.row * kMelBands + c.col] += 1.5f;
            const Scores changed_alone =
                run_network_batch(m, std::span<const Patch>(&changed[c.patch], 1), path)[0];
            ASSERT_NE(changed_alone, alone[c.patch]) << "the change must reach the scores";
            const std::vector<Scores> together = run_network_batch(m, changed, path);
            for (std::size_t p = 0; p < patches.size(); ++p)
                EXPECT_EQ(together[p], p == c.patch ? changed_alone : alone[p])
                    << name_of(path) << " patch " << p << " case " << c.patch << "/" << c.row
                    << "/" << c.col;
        }
    }
}

TEST(YamnetNetwork, ClassifyWaveformGivesOneArrayPerPatch) {
    const YamnetModel& m = test_support::generated_model();
    const std::vector<Scores> none = classify_waveform(m, {});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], run_network(m, log_mel_patches({})[0]));

    const std::vector<float> two_seconds = test_support::test_signal(32'000, 2);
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
