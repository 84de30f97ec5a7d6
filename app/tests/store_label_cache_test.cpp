#include <gtest/gtest.h>

#include "store/label_cache.hpp"
#include "support/day_fixture.hpp"

namespace kroa {
namespace {

using test_support::TempDir;
using test_support::put_file;

TEST(StoreLabelCache, LabelCodesFollowTheThresholds) {
    struct Case {
        uint32_t conv, media;
        std::map<std::string, std::array<uint32_t, 2>> g;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, 0, {}, {}},
        {2, 2, {{"voce", {1, 99}}, {"copil", {1, 99}}}, {}},
        {3, 3, {{"voce", {2, 0}}, {"copil", {2, 0}}}, {"conversatie", "voce", "tv_muzica", "copil"}},
        {0, 0, {{"caine", {1, 0}}, {"usa", {1, 0}}, {"pisica", {1, 0}}}, {"caine", "usa", "pisica"}},
        {0, 0, {{"caine", {0, 100}}, {"tv", {9, 100}}, {"muzica", {9, 100}}}, {}},
    };
    for (const auto& c : cases) {
        Analiza a;
        a.conv = c.conv;
        a.media = c.media;
        a.g = c.g;
        EXPECT_EQ(label_text(a), c.want);
    }
}

TEST(StoreLabelCache, ReadsTheDayFileOrNothing) {
    TempDir dir;
    EXPECT_TRUE(load_label_cache(dir.path()).empty());
    put_file(dir / "etichete.json",
               R"({"a.wav":{"v":1,"marime":9,"n":2,"g":{"voce":[3,91]},"conv":1,"media":0,"top":[["Speech",50]]},)"
               R"("b.wav":{"v":2,"marime":0,"n":0,"g":{},"conv":0,"media":0,"top":[]}})");
    auto labels = load_label_cache(dir.path());
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels["a.wav"].g.at("voce"), (std::array<uint32_t, 2>{3, 91}));
    EXPECT_EQ(labels["a.wav"].top, (std::vector<std::pair<std::string, uint32_t>>{{"Speech", 50}}));
    // A missing key or a pair of three spoils the whole file.
    for (const char* bad : {R"({"a.wav":{"v":1,"marime":9,"n":2,"g":{},"conv":1,"media":0}})",
                            R"({"a.wav":{"v":1,"marime":9,"n":2,"g":{"voce":[3,91,5]},"conv":1,"media":0,"top":[]}})",
                            R"([])", "not json"}) {
        put_file(dir / "etichete.json", bad);
        EXPECT_TRUE(load_label_cache(dir.path()).empty()) << bad;
    }
}

}  // namespace
}  // namespace kroa
