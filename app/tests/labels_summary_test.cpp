#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "labels/summary.hpp"
#include "store/label_cache.hpp"
#include "support/yamnet_test_blob.hpp"
#include "yamnet/class_map.hpp"

namespace kroa {
namespace {

Scores quiet() {
    Scores s{};
    return s;
}

TEST(LabelsSummary, CategoryTableRowsAndGaps) {
    const auto& t = category_table();
    ASSERT_EQ(t.size(), 8u);
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"voce", 15}, {"cantec", 8}, {"muzica", 145}, {"tv", 2},
        {"caine", 8}, {"copil", 3}, {"usa", 6},       {"pisica", 5}};
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].name, expected[i].first);
        EXPECT_EQ(t[i].classes.size(), expected[i].second) << t[i].name;
    }
    auto has = [](const CategoryRow& r, std::size_t k) {
        return std::find(r.classes.begin(), r.classes.end(), k) != r.classes.end();
    };
    for (std::size_t gap : {5u, 8u, 16u, 17u}) EXPECT_FALSE(has(t[0], gap)) << gap;
    EXPECT_FALSE(has(t[1], 28));
    EXPECT_EQ(t[2].classes.front(), 132u);
    EXPECT_EQ(t[2].classes.back(), 276u);
    EXPECT_EQ(class_names()[t[3].classes[0]], "Television");
    EXPECT_EQ(class_names()[t[4].classes.back()], "Canidae, dogs, wolves");
    EXPECT_EQ(class_names()[t[7].classes.back()], "Caterwaul");
    EXPECT_EQ(&category_table(), &t);
}

TEST(LabelsSummary, RoundPercent) {
    struct Case {
        float in;
        std::uint32_t out;
    };
    const Case cases[] = {{12.5f, 13},  {12.49f, 12}, {0.49f, 0},   {-3.0f, 0},
                          {100.0f, 100}, {std::nanf(""), 0}, {1e10f, 4294967295u},
                          {std::numeric_limits<float>::infinity(), 4294967295u}};
    for (const Case& c : cases) EXPECT_EQ(round_percent(c.in), c.out) << c.in;
}

TEST(LabelsSummary, ConversationMediaAndThresholds) {
    // Patch 1: speech over quiet singing and music counts as conversation.
    Scores p1 = quiet();
    p1[0] = 0.35f;   // voce
    p1[24] = 0.19f;  // cantec
    p1[140] = 0.05f; // muzica
    // Patch 2: the same with singing at exactly 0.2: no conversation, no media either.
    Scores p2 = p1;
    p2[24] = 0.2f;
    // Patch 3: a dog at exactly 0.3 counts, a door at 0.2999 does not; TV makes media.
    Scores p3 = quiet();
    p3[70] = 0.3f;
    p3[352] = 0.2999f;
    p3[518] = 0.5f;
    // Patch 4: a cat at 0.125 shows as 13 percent; a NaN score is ignored.
    Scores p4 = quiet();
    p4[78] = 0.125f;
    p4[19] = std::nanf("");
    const std::vector<Scores> patches = {p1, p2, p3, p4};
    const Analiza a = summarize_scores(patches, 12345);
    EXPECT_EQ(a.v, 1u);
    EXPECT_EQ(a.marime, 12345u);
    EXPECT_EQ(a.n, 4u);
    EXPECT_EQ(a.conv, 1u);
    EXPECT_EQ(a.media, 1u);
    ASSERT_EQ(a.g.size(), 8u);
    EXPECT_EQ(a.g.at("voce"), (std::array<std::uint32_t, 2>{2, 35}));
    EXPECT_EQ(a.g.at("cantec"), (std::array<std::uint32_t, 2>{0, 20}));
    EXPECT_EQ(a.g.at("muzica"), (std::array<std::uint32_t, 2>{0, 5}));
    EXPECT_EQ(a.g.at("tv"), (std::array<std::uint32_t, 2>{1, 50}));
    EXPECT_EQ(a.g.at("caine"), (std::array<std::uint32_t, 2>{1, 30}));
    EXPECT_EQ(a.g.at("usa"), (std::array<std::uint32_t, 2>{0, 30}));
    EXPECT_EQ(a.g.at("pisica"), (std::array<std::uint32_t, 2>{0, 13}));
    EXPECT_EQ(a.g.at("copil"), (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(label_text(a), (std::vector<std::string>{"voce", "caine"}));
}

TEST(LabelsSummary, TopKeepsOnlyClassesThatShow) {
    // Means 0.61, 0.004 and 0.003: only the first shows; the fourth does not move up.
    Scores s = quiet();
    s[300] = 0.61f;
    s[7] = 0.004f;
    s[9] = 0.003f;
    s[10] = 0.002f;
    const Analiza a = summarize_scores(std::vector<Scores>{s, s}, 1);
    ASSERT_EQ(a.top.size(), 1u);
    EXPECT_EQ(a.top[0].first, class_names()[300]);
    EXPECT_EQ(a.top[0].second, 61u);
}

TEST(LabelsSummary, EqualSumsRankByClassIndex) {
    Scores s = quiet();
    s[400] = 0.5f;
    s[200] = 0.5f;
    s[0] = 0.25f;
    s[1] = 0.25f;
    const Analiza a = summarize_scores(std::vector<Scores>{s}, 1);
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {class_names()[200], 50}, {class_names()[400], 50}, {"Speech", 25}};
    EXPECT_EQ(a.top, expected);
}

TEST(LabelsSummary, ShortRecordingStillHasOnePatchAndEveryCategory) {
    const std::vector<float> tenth_of_a_second = test_support::test_signal(1'600);
    const Analiza a = summarize_recording(test_support::generated_model(), tenth_of_a_second, 3'244);
    EXPECT_EQ(a.n, 1u);
    EXPECT_EQ(a.marime, 3'244u);
    EXPECT_EQ(a.g.size(), 8u);
    EXPECT_LE(a.top.size(), 3u);
    EXPECT_EQ(a, summarize_scores(classify_waveform(test_support::generated_model(), tenth_of_a_second), 3'244));
}

}  // namespace
}  // namespace kroa
