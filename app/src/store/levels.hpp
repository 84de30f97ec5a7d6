// The phones' per-minute level logs: "niveluri_<name>.csv" in a day folder, a header line
// and one row "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag" per minute, every line ended
// by "\r\n". A phone's upload replaces its log of that day whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace kroa {

inline constexpr std::string_view kLevelHeader = "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag";

// The log's file name for a source: safe_name("niveluri_" + source + ".csv", 80), within
// the system's byte limit.
std::string level_log_name(std::string_view source);

struct LevelLog {
    std::string text;       // header and kept rows, each line ended by "\r\n"
    std::size_t rows = 0;   // the rows kept
};

// The rows text split into lines at "\n" (a "\r" before it dropped; a last line without "\n"
// counts); a line is kept, trimmed and as sent, when parse_level_row reads it.
LevelLog level_log_text(std::string_view rows);

// Replaces the phone's log of the day (a "%Y-%m-%d" date) with the rows it sent, through a
// temporary file. Result: the rows kept; errors: "zi invalida", or the system's text when the
// day folder or the file cannot be written (the previous log then stays).
Result<std::size_t> write_phone_levels(Store& store, const Device& phone, std::string_view day,
                                       std::string_view rows);

// The phone server's name for the same operation.
inline Result<std::size_t> append_phone_levels(Store& store, const Device& phone, std::string_view day,
                                               std::string_view rows) {
    return write_phone_levels(store, phone, day, rows);
}

}  // namespace kroa
