// The listening schedule: at which local minutes of which weekdays the home is listened to.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.hpp"

namespace kroa {

struct Interval {
    std::vector<uint8_t> zile;  // weekdays the range starts on, Monday = 1
    std::string de;             // "HH:MM", included
    std::string pana;           // "HH:MM", excluded; at or before `de` runs into the next day
};

struct Program {
    bool activ = false;  // off: every minute is allowed
    std::vector<Interval> intervale;
};

inline constexpr std::size_t kMaxIntervals = 10;

// Minute of the day of an "H:M" time (white space around it allowed), or nothing.
std::optional<uint32_t> parse_hhmm(std::string_view text);
// The schedule as it is stored, or the error "ora", "zile" or "gol".
Result<Program> normalize_schedule(Program p);
// weekday 1..7 with Monday = 1; minute 0..1439.
bool schedule_allows(const Program& p, uint8_t weekday, uint32_t minute);

// The weekday (Monday = 1) and minute of the day of a local time.
struct LocalMinute {
    uint8_t weekday;
    uint32_t minute;
};
LocalMinute local_minute(const std::tm& local);

}  // namespace kroa
