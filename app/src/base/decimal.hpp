// Numbers written into file names and level rows: unsigned decimal, an optional leading "+".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kroa {

// Digits with at most one leading "+"; empty, a lone "+", a sign "-" or a value above
// 4294967295 give nothing. Leading zeros are fine.
inline std::optional<uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// "hh:mm:ss" with at least two digits per number.
inline std::string time_of_day_text(uint32_t h, uint32_t m, uint32_t s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, m, s);
    return buf;
}

}  // namespace kroa
