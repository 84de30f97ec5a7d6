#include "pcmic/schedule.hpp"

#include <algorithm>
#include <cstdio>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace kroa {
namespace {

std::string hhmm(uint32_t minute) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u", minute / 60 % 100, minute % 60);
    return buf;
}

bool has_day(const Interval& iv, uint8_t day) {
    return std::find(iv.zile.begin(), iv.zile.end(), day) != iv.zile.end();
}

}  // namespace

Result<Program> program_from_json(const JsonValue& v) {
    Program p;
    if (auto s = read_value(v, p); !s) return err(s.error());
    return p;
}

std::optional<uint32_t> parse_hhmm(std::string_view text) {
    const std::string t = trim_ws(text);
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos) return std::nullopt;
    auto h = parse_u32(std::string_view(t).substr(0, colon));
    auto m = parse_u32(std::string_view(t).substr(colon + 1));
    if (!h || !m || *h >= 24 || *m >= 60) return std::nullopt;
    return *h * 60 + *m;
}

Result<Program> normalize_schedule(Program p) {
    if (p.intervale.size() > kMaxIntervals) p.intervale.resize(kMaxIntervals);
    for (Interval& iv : p.intervale) {
        auto de = parse_hhmm(iv.de);
        auto pana = parse_hhmm(iv.pana);
        if (!de || !pana) return err("ora");
        std::vector<uint8_t> days;
        for (uint8_t d : iv.zile)
            if (d >= 1 && d <= 7) days.push_back(d);
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        if (days.empty()) return err("zile");
        iv.zile = std::move(days);
        iv.de = hhmm(*de);
        iv.pana = hhmm(*pana);
    }
    if (p.activ && p.intervale.empty()) return err("gol");
    return p;
}

bool schedule_allows(const Program& p, uint8_t weekday, uint32_t minute) {
    if (!p.activ || p.intervale.empty()) return true;
    const uint8_t previous = weekday == 1 ? 7 : static_cast<uint8_t>(weekday - 1);
    for (const Interval& iv : p.intervale) {
        auto de = parse_hhmm(iv.de);
        auto pana = parse_hhmm(iv.pana);
        if (!de || !pana) continue;
        if (*de < *pana) {
            if (has_day(iv, weekday) && *de <= minute && minute < *pana) return true;
        } else {
            // Overnight (or 24 hours when equal): the part after midnight belongs to the
            // day the range started on.
            if (has_day(iv, weekday) && minute >= *de) return true;
            if (has_day(iv, previous) && minute < *pana) return true;
        }
    }
    return false;
}

LocalMinute local_minute(const std::tm& t) {
    return {static_cast<uint8_t>(t.tm_wday == 0 ? 7 : t.tm_wday), static_cast<uint32_t>(t.tm_hour * 60 + t.tm_min)};
}

}  // namespace kroa

namespace kroa {

bool schedule_allows_at(const Program& p, const Clock& clock, int64_t ms) {
    const LocalMinute lm = local_minute(clock.local(ms));
    return schedule_allows(p, lm.weekday, lm.minute);
}

}  // namespace kroa
