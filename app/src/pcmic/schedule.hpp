// The listening schedule: at which local minutes of which weekdays the home is listened to.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "store/records.hpp"

// Program { activ; intervale }: off allows every minute. Interval { zile; de; pana }: the
// range starts on the days in zile at de (included) and ends at pana (excluded); a pana at
// or before de runs into the next day.

namespace kroa {

inline constexpr std::size_t kMaxIntervals = 10;

// The `program` argument of a command, in object or array form.
Result<Program> program_from_json(const JsonValue& v);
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
// schedule_allows for the local weekday and minute of a wall instant (seconds ignored).
bool schedule_allows_at(const Program& p, const Clock& clock, int64_t ms);

}  // namespace kroa
