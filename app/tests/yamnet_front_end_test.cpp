#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/yamnet_test_blob.hpp"
#include "yamnet/front_end.hpp"

namespace kroa {
namespace {

TEST(YamnetFrontEnd, WindowIsPeriodicHann) {
    const std::vector<float> w = analysis_window();
    ASSERT_EQ(w.size(), 400u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[200], 1.0f);
    EXPECT_EQ(w[100], 0.5f);
    EXPECT_NEAR(w[399], 6.1685e-5, 1e-8);  // divides by 400, not 399
    EXPECT_EQ(w[1], w[399]);
}

TEST(YamnetFrontEnd, MelMatrixShapeAndTriangles) {
    const std::vector<float> m = mel_weight_matrix();
    ASSERT_EQ(m.size(), 257u * 64u);
    auto row_sum = [&](std::size_t bin) {
        double s = 0;
        for (std::size_t j = 0; j < 64; ++j) s += m[bin * 64 + j];
        return s;
    };
    // DC, the bins up to 125 Hz and those from 7,500 Hz up carry nothing.
    for (std::size_t bin : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(row_sum(bin), 0.0) << bin;
    for (std::size_t bin = 240; bin <= 256; ++bin) EXPECT_EQ(row_sum(bin), 0.0) << bin;
    // Between the first and the last triangle's peak (155 Hz .. 7,215 Hz) each bin lies on
    // the falling side of one triangle and the rising side of the next: its weights sum to 1.
    for (std::size_t bin = 5; bin <= 230; ++bin) EXPECT_NEAR(row_sum(bin), 1.0, 1e-6) << bin;
    EXPECT_LT(row_sum(231), 0.999);
    for (float v : m) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    // Band 0 has its centre at mel 224.987..., i.e. 150.5 Hz: bin 5 (156.25 Hz) is just past
    // the peak on the falling side, bin 4 (125 Hz) below the lower edge.
    const double mel5 = 1127.0 * std::log(1.0 + 156.25 / 700.0);
    const double lo = 185.16953880526845, centre = 224.98742057259471, up = 264.80530233992096;
    EXPECT_FLOAT_EQ(m[5 * 64 + 0], static_cast<float>((up - mel5) / (up - centre)));
    EXPECT_FLOAT_EQ(m[5 * 64 + 1], static_cast<float>((mel5 - centre) / (up - centre)));
    EXPECT_EQ(m[5 * 64 + 2], 0.0f);
    EXPECT_NEAR(1127.0 * std::log(1.0 + 125.0 / 700.0), lo, 1e-12);  // the lower edge is 125 Hz
}

TEST(YamnetFrontEnd, PatchCountsFollowThePadding) {
    struct Case {
        std::size_t samples, padded, patches;
    };
    const Case cases[] = {
        {0, 15'600, 1},          {1, 15'600, 1},          {15'600, 15'600, 1},
        {15'601, 23'280, 2},     {16'000, 23'280, 2},     {23'280, 23'280, 2},
        {23'281, 30'960, 3},     {32'000, 38'640, 4},     {1'920'000, 1'920'240, 249},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(padded_length(c.samples), c.padded) << c.samples;
        EXPECT_EQ(patch_count(c.samples), c.patches) << c.samples;
    }
    for (std::size_t n : {0u, 15'600u, 15'601u, 23'281u}) {
        const std::vector<float> s = test_support::test_signal(n);
        EXPECT_EQ(log_mel_patches(s).size(), patch_count(n)) << n;
        EXPECT_EQ(log_mel_matrix(s).size(), (96 + 48 * (patch_count(n) - 1)) * 64) << n;
    }
}

TEST(YamnetFrontEnd, SilenceAndPaddingGiveTheLogOffset) {
    const float floor = std::log(0.001f);
    const std::vector<Patch> empty = log_mel_patches({});
    ASSERT_EQ(empty.size(), 1u);
    for (float v : empty[0]) ASSERT_EQ(v, floor);

    // One second of sound: the second patch holds frames 48..143, of which frames 100..143
    // (rows 52..95) see only padding; frame 99 still reads the last samples.
    const std::vector<float> s = test_support::test_signal(16'000);
    const std::vector<Patch> p = log_mel_patches(s);
    ASSERT_EQ(p.size(), 2u);
    for (std::size_t row = 52; row < 96; ++row)
        for (std::size_t band = 0; band < 64; ++band) ASSERT_EQ(p[1][row * 64 + band], floor);
    int above = 0;
    for (std::size_t band = 0; band < 64; ++band) above += p[1][51 * 64 + band] > floor;
    EXPECT_GT(above, 32);
}

TEST(YamnetFrontEnd, PatchesOverlapByHalfAndCopyTheMatrix) {
    const std::vector<float> s = test_support::test_signal(38'000, 3);
    const std::vector<float> log_mel = log_mel_matrix(s);
    const std::vector<Patch> all = log_mel_patches(s);
    ASSERT_EQ(all.size(), 4u);
    for (std::size_t p = 0; p < all.size(); ++p)
        for (std::size_t i = 0; i < kPatchValues; ++i)
            ASSERT_EQ(all[p][i], log_mel[p * 48 * 64 + i]) << p << " " << i;
    for (std::size_t i = 0; i < 48 * 64; ++i) ASSERT_EQ(all[1][i], all[0][48 * 64 + i]);
    const std::vector<Patch> middle = split_patches(log_mel, 1, 3);
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(middle[0], all[1]);
    EXPECT_EQ(middle[1], all[2]);
}

TEST(YamnetFrontEnd, ToneLandsInItsBand) {
    // 1 kHz is mel 1000.0 (HTK), between edges 20 (981.4) and 21 (1021.2): band 19 (peak at
    // edge 20) takes the larger share from it and from its neighbour bins.
    std::vector<float> s(15'600);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(2 * 3.141592653589793 * 1000.0 * i / 16000.0));
    const Patch p = log_mel_patches(s)[0];
    for (std::size_t frame : {0u, 40u, 93u}) {
        std::size_t best = 0;
        for (std::size_t band = 1; band < 64; ++band)
            if (p[frame * 64 + band] > p[frame * 64 + best]) best = band;
        EXPECT_EQ(best, 19u) << frame;
    }
}

// The front end one frame at a time, written out plainly: padded copy, window, bit-reversal,
// radix-2 stages with twiddles rounded from double, magnitudes, all 64 weights of each bin.
std::vector<float> plain_log_mel(const std::vector<float>& wave) {
    const std::vector<float> window = analysis_window();
    const std::vector<float> mel = mel_weight_matrix();
    std::vector<float> padded(wave);
    padded.resize(padded_length(wave.size()), 0.0f);
    const std::size_t frames = (padded.size() - 400) / 160 + 1;
    std::vector<float> out;
    for (std::size_t t = 0; t < frames; ++t) {
        float re[512] = {}, im[512] = {};
        for (std::size_t i = 0; i < 400; ++i) re[i] = padded[160 * t + i] * window[i];
        for (std::size_t i = 0, j = 0; i < 512; ++i) {
            if (i < j) std::swap(re[i], re[j]);
            std::size_t bit = 256;
            for (; j & bit; bit >>= 1) j ^= bit;
            j |= bit;
        }
        for (std::size_t span = 2; span <= 512; span *= 2)
            for (std::size_t k = 0; k < span / 2; ++k) {
                const double angle = static_cast<double>(k) * (-2.0 * 3.141592653589793 / static_cast<double>(span));
                const float wr = static_cast<float>(std::cos(angle)), wi = static_cast<float>(std::sin(angle));
                for (std::size_t a = k; a < 512; a += span) {
                    const std::size_t b = a + span / 2;
                    const float tr = wr * re[b] - wi * im[b], ti = wr * im[b] + wi * re[b];
                    re[b] = re[a] - tr;
                    im[b] = im[a] - ti;
                    re[a] = re[a] + tr;
                    im[a] = im[a] + ti;
                }
            }
        float band[64] = {};
        for (std::size_t b = 1; b <= 256; ++b) {
            const float mag = std::sqrt(re[b] * re[b] + im[b] * im[b]);
            for (std::size_t j = 0; j < 64; ++j) band[j] += mag * mel[b * 64 + j];
        }
        for (float v : band) out.push_back(std::log(v + 0.001f));
    }
    return out;
}

TEST(YamnetFrontEnd, EveryBuildAgreesWithOneFrameAtATime) {
    // Groups of 16 frames plus partial groups: lengths give 96, 144 and 240 frames.
    for (std::size_t n : {15'600u, 16'000u, 40'000u}) {
        const std::vector<float> s = test_support::test_signal(n, static_cast<std::uint32_t>(n));
        const std::vector<float> plain = plain_log_mel(s);
        const std::vector<float> fast = log_mel_matrix(s, FrontEndPath::baseline);
        ASSERT_EQ(fast.size(), plain.size()) << n;
        // Two frames share a transform, so they differ from the one-frame transform by
        // rounding only: far below what a wrong bin, band or frame would give.
        double worst = 0;
        for (std::size_t i = 0; i < fast.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(fast[i] - plain[i])));
        EXPECT_LT(worst, 2e-5) << n;  // 2.4e-6 seen
        if (front_end_avx2_supported()) {
            EXPECT_EQ(log_mel_matrix(s, FrontEndPath::avx2), fast) << n;
        }
    }
}

TEST(YamnetFrontEnd, SameInputSameOutput) {
    const std::vector<float> s = test_support::test_signal(30'000, 9);
    const std::vector<float> copy = s;
    EXPECT_EQ(log_mel_patches(s), log_mel_patches(s));
    EXPECT_EQ(s, copy);
}

}  // namespace
}  // namespace kroa
