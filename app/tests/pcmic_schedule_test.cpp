#include <gtest/gtest.h>

#include "pcmic/schedule.hpp"
#include "support/clock_fake.hpp"
#include "support/pcmic_support.hpp"

namespace kroa {
namespace {

using test_support::FakeClock;

TEST(PcmicSchedule, ParsesTimesOfDay) {
    struct Case {
        const char* text;
        std::optional<uint32_t> minute;
    } cases[] = {
        {"07:05", 425},      {"7:5", 425},          {" 07:05 ", 425},   {"\u00a007:05\u2003", 425},
        {"+7:05", 425},      {"007:05", 425},       {"00:00", 0},       {"23:59", 1439},
        {"7:+05", 425},      {"24:00", {}},         {"12:60", {}},      {"12", {}},
        {"12:", {}},         {":30", {}},           {"7 :05", {}},      {"7: 05", {}},
        {"-1:00", {}},       {"07:30:00", {}},      {"", {}},           {"ab:cd", {}},
        {"+:05", {}},        {"4294967296:00", {}}, {"4294967295:00", {}}, {"0x1:00", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hhmm(c.text), c.minute) << "'" << c.text << "'";
}

Interval iv(std::vector<uint8_t> days, std::string de, std::string pana) {
    return Interval{std::move(days), std::move(de), std::move(pana)};
}

TEST(PcmicSchedule, NormalizesOrRefuses) {
    struct Case {
        const char* name;
        Program in;
        std::string error;  // empty: accepted
        Program out;
    } cases[] = {
        {"days sorted, repeats and strangers dropped", {true, {iv({7, 3, 3, 0, 9, 1}, "7:5", " 9:00")}}, "",
         {true, {iv({1, 3, 7}, "07:05", "09:00")}}},
        {"no day left", {true, {iv({0, 8}, "08:00", "09:00")}}, "zile", {}},
        {"bad time", {true, {iv({1}, "24:00", "09:00")}}, "ora", {}},
        {"times are checked before days", {true, {iv({}, "xx", "09:00")}}, "ora", {}},
        {"bad third interval stores nothing",
         {true, {iv({1}, "08:00", "09:00"), iv({2}, "10:00", "11:00"), iv({3}, "10:00", "1100")}}, "ora", {}},
        {"active and empty", {true, {}}, "gol", {}},
        {"inactive and empty is kept", {false, {}}, "", {false, {}}},
        {"inactive with a bad time is still refused", {false, {iv({1}, "08:00", "25:00")}}, "ora", {}},
        {"order of intervals kept",
         {false, {iv({5}, "22:00", "06:00"), iv({1}, "00:00", "00:00")}}, "",
         {false, {iv({5}, "22:00", "06:00"), iv({1}, "00:00", "00:00")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = normalize_schedule(c.in);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.out);
    }
}

TEST(PcmicSchedule, KeepsTheFirstTenIntervals) {
    Program p{true, {}};
    for (int i = 0; i < 12; ++i) p.intervale.push_back(iv({1}, std::to_string(i) + ":00", "23:00"));
    auto r = normalize_schedule(p);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->intervale.size(), 10u);
    EXPECT_EQ(r->intervale[9].de, "09:00");
    // An eleventh interval that would not read is dropped, not judged.
    p.intervale[10].de = "bad";
    EXPECT_TRUE(normalize_schedule(p).ok());
}

uint32_t at(int h, int m) { return static_cast<uint32_t>(h * 60 + m); }

TEST(PcmicSchedule, AllowsMinutes) {
    const Program weeknights{true, {iv({1, 2, 3, 4, 5}, "18:00", "07:00")}};
    const Program day3_24h{true, {iv({3}, "08:00", "08:00")}};
    const Program monday_all{true, {iv({1}, "00:00", "00:00")}};
    const Program sunday_night{true, {iv({7}, "22:00", "06:00")}};
    const Program office{true, {iv({2}, "09:00", "17:00")}};
    const Program bad_then_good{true, {iv({1, 2, 3, 4, 5, 6, 7}, "09:00", "zz"), iv({4}, "10:00", "11:00")}};
    const Program inactive{false, {iv({1}, "10:00", "11:00")}};
    const Program active_empty{true, {}};
    const Program stored_odd_days{true, {iv({0, 8, 9}, "00:00", "00:00")}};
    struct Case {
        const char* name;
        const Program& p;
        uint8_t day;
        uint32_t minute;
        bool allowed;
    } cases[] = {
        {"weeknights Monday evening", weeknights, 1, at(18, 0), true},
        {"weeknights into Tuesday morning", weeknights, 2, at(6, 59), true},
        {"weeknights end excluded", weeknights, 2, at(7, 0), false},
        {"weeknights Monday early (Sunday not listed)", weeknights, 1, at(6, 59), false},
        {"weeknights Friday into Saturday", weeknights, 6, at(6, 59), true},
        {"weeknights Saturday evening", weeknights, 6, at(18, 0), false},
        {"weeknights daytime", weeknights, 3, at(12, 0), false},
        {"24h from Wednesday 08:00", day3_24h, 3, at(8, 0), true},
        {"24h Wednesday 07:59", day3_24h, 3, at(7, 59), false},
        {"24h Thursday 07:59", day3_24h, 4, at(7, 59), true},
        {"24h Thursday 08:00", day3_24h, 4, at(8, 0), false},
        {"Monday all day start", monday_all, 1, at(0, 0), true},
        {"Monday all day end", monday_all, 1, at(23, 59), true},
        {"not Tuesday", monday_all, 2, at(0, 0), false},
        {"not Sunday", monday_all, 7, at(23, 59), false},
        {"Sunday night wraps to Monday", sunday_night, 1, at(5, 59), true},
        {"Sunday night ends Monday 06:00", sunday_night, 1, at(6, 0), false},
        {"Sunday before 22:00", sunday_night, 7, at(21, 59), false},
        {"same day start included", office, 2, at(9, 0), true},
        {"same day end excluded", office, 2, at(17, 0), false},
        {"same day other weekday", office, 3, at(10, 0), false},
        {"unreadable interval skipped", bad_then_good, 4, at(10, 30), true},
        {"unreadable interval never matches", bad_then_good, 1, at(10, 30), false},
        {"inactive allows anything", inactive, 6, at(3, 0), true},
        {"active without intervals allows anything", active_empty, 2, at(3, 0), true},
        {"stored days outside 1..7 never match", stored_odd_days, 1, at(12, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(schedule_allows(c.p, c.day, c.minute), c.allowed) << c.name;
}

TEST(PcmicSchedule, CommandArgumentIsReadThenNormalised) {
    struct Case {
        const char* json;
        std::string outcome;  // "ok", a normalising error, or "read" for a reading failure
    } cases[] = {
        {R"({"activ": true, "intervale": [{"zile": [5, 1, 1], "de": "7:5", "pana": "9:00", "x": 1}]})", "ok"},
        {R"([true, [[[5, 1, 1], "7:5", "9:00"]]])", "ok"},
        {R"({"activ": true, "intervale": [{"zile": [0, 8], "de": "07:05", "pana": "09:00"}]})", "zile"},
        {R"({"activ": true, "intervale": []})", "gol"},
        {R"({"activ": true, "intervale": [{"zile": [256], "de": "07:05", "pana": "09:00"}]})", "read"},
        {R"({"activ": true, "intervale": [{"zile": [1.0], "de": "07:05", "pana": "09:00"}]})", "read"},
        {R"({"activ": true})", "read"},
        {R"([true])", "read"},
        {R"("program")", "read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto v = parse_json_strict(c.json);
        ASSERT_TRUE(v.ok()) << v.error();
        auto p = program_from_json(*v);
        if (c.outcome == "read") {
            EXPECT_FALSE(p.ok());
            continue;
        }
        ASSERT_TRUE(p.ok()) << p.error();
        auto n = normalize_schedule(*p);
        if (c.outcome != "ok") {
            ASSERT_FALSE(n.ok());
            EXPECT_EQ(n.error(), c.outcome);
            continue;
        }
        ASSERT_TRUE(n.ok()) << n.error();
        EXPECT_EQ(*n, (Program{true, {iv({1, 5}, "07:05", "09:00")}}));
    }
}

TEST(PcmicSchedule, LocalWeekdayCountsFromMonday) {
    std::tm t{};
    t.tm_hour = 13;
    t.tm_min = 7;
    for (int wday = 0; wday < 7; ++wday) {
        t.tm_wday = wday;
        LocalMinute lm = local_minute(t);
        EXPECT_EQ(lm.weekday, wday == 0 ? 7 : wday);
        EXPECT_EQ(lm.minute, 13u * 60 + 7);
    }
}

TEST(PcmicSchedule, WallInstantsAreJudgedInLocalTime) {
    // Sunday 22:00 to Monday 06:00, in a zone two hours east of UTC.
    test_support::ScopedTz tz("EET-2");
    const Program sunday_night{true, {iv({7}, "22:00", "06:00")}};
    FakeClock clock;
    struct Case {
        int64_t ms;
        bool allowed;
    } cases[] = {
        {test_support::local_ms(2024, 1, 7, 21, 59, 59), false},  // Sunday
        {test_support::local_ms(2024, 1, 7, 22, 0, 0), true},
        {test_support::local_ms(2024, 1, 8, 5, 59, 59), true},  // Monday, seconds ignored
        {test_support::local_ms(2024, 1, 8, 6, 0, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(schedule_allows_at(sunday_night, clock, c.ms), c.allowed) << c.ms;
    // 2024-01-07 20:30 UTC is already 22:30 local.
    EXPECT_TRUE(schedule_allows_at(sunday_night, clock, 1704659400000));
}

}  // namespace
}  // namespace kroa
