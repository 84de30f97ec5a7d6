#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

#include "application/status_records.hpp"
#include "live/live_state.hpp"
#include "support/clock_fake.hpp"

namespace kroa {
namespace {

using test_support::FakeClock;

struct LiveStateFixture : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000'000);
    std::shared_ptr<LiveState> live = new_live_state(clock);

    static std::vector<int16_t> chunk(int16_t v, std::size_t n = 2) { return std::vector<int16_t>(n, v); }
};

using LiveStateLevels = LiveStateFixture;
using LiveStateSound = LiveStateFixture;

TEST_F(LiveStateLevels, ListSortsByBytesWithPcLastAndMarksTheViewWatched) {
    for (const char* n : {"bucatarie", "PC", "Ana", "Zeta"}) live->update_live_level(n, 40, false, 50, true);
    EXPECT_FALSE(live->is_live_view_watched());
    auto list = live->list_live_sources();
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s.nume);
    EXPECT_EQ(names, (std::vector<std::string>{"Ana", "Zeta", "bucatarie", "PC"}));
    EXPECT_TRUE(live->is_live_view_watched());
    clock->advance(5999);
    EXPECT_TRUE(live->is_live_view_watched());
    clock->advance(1);
    EXPECT_FALSE(live->is_live_view_watched());
}

TEST_F(LiveStateLevels, ReportReplacesTheLastOneAndKeepsNegativeCodes) {
    live->update_live_level("Ana", 10, false, 50, false);
    clock->advance(250);
    live->update_live_level("Ana", -3, true, 61, true);
    auto list = live->list_live_sources();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (LiveSource{"Ana", -3, true, 61, clock->now_ms(), true}));
}

TEST_F(LiveStateLevels, ReportsAgeOutAtTwoMinutes) {
    live->update_live_level("vechi", 1, false, 1, false);
    clock->advance(1);
    live->update_live_level("nou", 1, false, 1, false);
    clock->advance(119'999);  // vechi is now 120,000 ms old, nou 119,999
    auto list = live->list_live_sources();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nume, "nou");
    clock->advance(10'000);
    EXPECT_TRUE(live->list_live_sources().empty());
}

TEST_F(LiveStateLevels, ValueFormHasSortedKeys) {
    LiveSource s{"Ana", -2, true, 55, 1234, false};
    EXPECT_EQ(to_value(s).dump(),
              R"({"inregistreaza":true,"ms":1234,"nivel":-2,"nume":"Ana","prag":55,"sunet":false})");
}

TEST_F(LiveStateLevels, RemoveForgetsLevelAndSound) {
    live->update_live_level("PC", 5, false, 5, true);
    for (int i = 0; i < 3; ++i) live->push_live_chunk("PC", chunk(1));
    live->remove_live_source("PC");
    EXPECT_TRUE(live->list_live_sources().empty());
    // A new entry numbers from 1 again.
    EXPECT_EQ(live->fetch_live_chunks("PC", 0).first, 1u);
}

TEST_F(LiveStateSound, FirstFetchGivesTheNewestNumberAndNoSound) {
    for (int i = 0; i < 10; ++i) live->push_live_chunk("Ana", chunk(static_cast<int16_t>(i)));
    auto [last, samples] = live->fetch_live_chunks("Ana", 0);
    EXPECT_EQ(last, 11u);
    EXPECT_TRUE(samples.empty());
}

TEST_F(LiveStateSound, ListenerAskingFirstReceivesTheFirstChunkNumberedTwo) {
    EXPECT_EQ(live->fetch_live_chunks("Ana", 0).first, 1u);
    live->push_live_chunk("Ana", {7, -7, 300});
    auto [last, samples] = live->fetch_live_chunks("Ana", 1);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(samples, (std::vector<int16_t>{7, -7, 300}));
    EXPECT_TRUE(live->fetch_live_chunks("Ana", 2).second.empty());
}

TEST_F(LiveStateSound, QueueKeepsTheEightyNewestChunks) {
    for (int i = 2; i <= 86; ++i) live->push_live_chunk("Ana", chunk(static_cast<int16_t>(i), 1));
    auto [last, samples] = live->fetch_live_chunks("Ana", 3);
    EXPECT_EQ(last, 86u);
    ASSERT_EQ(samples.size(), 80u);
    EXPECT_EQ(samples.front(), 7);
    EXPECT_EQ(samples.back(), 86);
    // Only chunks newer than dupa, in order.
    auto tail = live->fetch_live_chunks("Ana", 84).second;
    EXPECT_EQ(tail, (std::vector<int16_t>{85, 86}));
}

TEST_F(LiveStateSound, FetchBeyondTheNewestNumberGivesNothingButListens) {
    live->push_live_chunk("Ana", chunk(1));
    EXPECT_FALSE(live->is_source_listened("Ana"));
    auto [last, samples] = live->fetch_live_chunks("Ana", 99);
    EXPECT_EQ(last, 2u);
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(live->is_source_listened("Ana"));
    clock->advance(3999);
    EXPECT_TRUE(live->is_source_listened("Ana"));
    clock->advance(1);
    EXPECT_FALSE(live->is_source_listened("Ana"));
}

TEST_F(LiveStateSound, UnknownSourceIsNotListenedAndTheQuestionMakesNoEntry) {
    EXPECT_FALSE(live->is_source_listened("nimeni"));
    live->push_live_chunk("nimeni", chunk(1));
    EXPECT_EQ(live->fetch_live_chunks("nimeni", 0).first, 2u);  // no entry was made by the question
}

TEST_F(LiveStateSound, ListenReplyIsLittleEndianNumberThenSamples) {
    live->fetch_live_chunks("Ana", 0);
    live->push_live_chunk("Ana", {1, -2, std::numeric_limits<int16_t>::min(), 0x1234});
    std::string r = live->build_listen_reply("Ana", 1);
    ASSERT_EQ(r.size(), 8u + 8u);
    EXPECT_EQ(r.substr(0, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(r.substr(8), std::string("\x01\x00\xfe\xff\x00\x80\x34\x12", 8));
    EXPECT_EQ(live->build_listen_reply("Ana", 0), std::string("\x02\0\0\0\0\0\0\0", 8));
}

TEST_F(LiveStateSound, ParallelProducersAndReadersLoseNoChunk) {
    constexpr int kPushes = 2000;
    std::vector<std::thread> ts;
    for (int p = 0; p < 2; ++p)
        ts.emplace_back([&, p] {
            for (int i = 0; i < kPushes; ++i) live->push_live_chunk(p ? "B" : "A", chunk(1, 1));
        });
    ts.emplace_back([&] {
        for (int i = 0; i < kPushes; ++i) {
            live->list_live_sources();
            live->build_listen_reply("A", 1);
        }
    });
    for (auto& t : ts) t.join();
    EXPECT_EQ(live->fetch_live_chunks("A", 0).first, 1u + kPushes);
    EXPECT_EQ(live->fetch_live_chunks("B", 0).first, 1u + kPushes);
}

// resample_to_16k ------------------------------------------------------------------------

TEST(LiveResample, TableOfRates) {
    struct Case {
        const char* what;
        std::vector<int16_t> in;
        uint32_t rate;
        std::vector<int16_t> out;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 48000, {}},
        {"16k is a copy", {1, -2, 3}, 16000, {1, -2, 3}},
        {"48k truncated mean of three", {1, 2, 2, -1, -1, -2, 5, 5, 5}, 48000, {1, -1, 5}},
        {"truncation toward zero", {-1, -1, 0, 1, 1, 0}, 48000, {0, 0}},
        {"8k repeats each sample", {1, 2, 3, 4, 5}, 8000, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {"one sample at 48k", {9}, 48000, {9}},
        {"two samples at 48k give one block", {3, 4}, 48000, {3}},
        {"44.1k uneven blocks", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, 44100, {20, 55, 95}},
        {"11025 up: single-sample blocks", {1, 2, 3}, 11025, {1, 1, 2, 3}},
        {"32k pairs toward zero", {-3, 0, 3, 0, -32768, -32768}, 32000, {-1, 1, -32768}},
        {"64k fours toward zero", {-1, -1, -1, 0, 5, 5, 5, 6}, 64000, {0, 5}},
        {"96k sixes", {-6, -6, -6, -6, -6, -5, 1, 1, 1, 1, 1, 1}, 96000, {-5, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(resample_to_16k(c.in, c.rate), c.out) << c.what;
}

TEST(LiveResample, LengthsFollowTheRateRatio) {
    std::vector<int16_t> x(480, 100);
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u}) {
        auto y = resample_to_16k(x, rate);
        EXPECT_EQ(y.size(), 480u * 16000u / rate) << rate;
        for (int16_t v : y) ASSERT_EQ(v, 100) << rate;
    }
}

TEST(LiveResample, LongLoudBlocksDoNotWrap) {
    // One block of 200,000 full-scale samples: a 32-bit sum would wrap.
    std::vector<int16_t> hi(200'000, std::numeric_limits<int16_t>::max());
    std::vector<int16_t> lo(200'000, std::numeric_limits<int16_t>::min());
    EXPECT_EQ(resample_to_16k(hi, 3'200'000'000u), (std::vector<int16_t>{32767}));
    EXPECT_EQ(resample_to_16k(lo, 3'200'000'000u), (std::vector<int16_t>{-32768}));
    // The largest whole block summed in 32 bits, and the first one past it.
    for (const std::size_t n : {65'536u, 65'537u}) {
        const auto rate = static_cast<uint32_t>(16'000 * n);
        EXPECT_EQ(resample_to_16k(std::vector<int16_t>(n, -32768), rate), (std::vector<int16_t>{-32768})) << n;
        EXPECT_EQ(resample_to_16k(std::vector<int16_t>(n, 32767), rate), (std::vector<int16_t>{32767})) << n;
    }
}

TEST(LiveResample, BlocksMatchTheDirectFormula) {
    // Cross-check the stepped block bounds against floor(i*n/m) for awkward lengths, and the
    // whole-block rates (32k, 48k, 64k, 96k) on lengths that divide and lengths that do not.
    for (std::size_t n : {1u, 7u, 999u, 4801u, 9600u}) {
        for (uint32_t rate : {8000u, 22050u, 32000u, 44100u, 47999u, 48000u, 64000u, 96000u}) {
            std::vector<int16_t> x(n);
            for (std::size_t k = 0; k < n; ++k) x[k] = static_cast<int16_t>((k * 7919) % 20001 - 10000);
            uint64_t m = std::max<uint64_t>(1, n * 16000ull / rate);
            std::vector<int16_t> want(m);
            for (uint64_t i = 0; i < m; ++i) {
                uint64_t a = i * n / m, b = std::min<uint64_t>(std::max((i + 1) * n / m, a + 1), n);
                int64_t s = 0;
                for (uint64_t k = a; k < b; ++k) s += x[k];
                want[i] = static_cast<int16_t>(s / static_cast<int64_t>(b - a));
            }
            ASSERT_EQ(resample_to_16k(x, rate), want) << n << " @ " << rate;
        }
    }
}

}  // namespace
}  // namespace kroa
