// Recording file names: "HH-MM-SS_<source>_<seconds>s_v<peak>[ (k)].wav".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kroa {

struct RecordingName {
    std::string ora;      // "07:05:09"
    std::string telefon;  // the source; may be empty or hold "_"
    uint32_t sec = 0;     // seconds of the day
    uint32_t durata = 0;  // seconds
    uint32_t varf = 0;    // peak level

    bool operator==(const RecordingName&) const = default;
};

// Reads a file name (no folder); nothing when it is not a recording's name. Pure.
std::optional<RecordingName> parse_recording_name(std::string_view name);

// The same reading without building texts, for walks over many names; `telefon` points
// into the given name.
struct RecordingNameView {
    uint32_t hms[3] = {0, 0, 0};
    std::string_view telefon;
    uint32_t sec = 0;
    uint32_t durata = 0;
    uint32_t varf = 0;
};
std::optional<RecordingNameView> read_recording_name(std::string_view name);

// A day folder's name: exactly "YYYY-MM-DD" naming a real calendar date.
bool is_day_name(std::string_view text);

}  // namespace kroa
