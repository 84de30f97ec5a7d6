// Local dates and times for tests, read under the current TZ.
#pragma once

#include <cstdint>
#include <ctime>

namespace kroa::test_support {

// A local calendar time; whether summer time applies is left to the library.
inline std::tm local_tm(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

// Wall ms of a local date and time.
inline std::int64_t local_ms(int y, int mo, int d, int h, int mi, int s) {
    std::tm t = local_tm(y, mo, d, h, mi, s);
    return static_cast<std::int64_t>(std::mktime(&t)) * 1000;
}

}  // namespace kroa::test_support
