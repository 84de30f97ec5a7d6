// Camera clip file names: "HH-MM-SS_Camera_<seconds>s_m<motion>[ (k)].mp4".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kroa {

struct ClipName {
    std::string ora;       // "14:03:07"
    uint32_t sec = 0;      // seconds of the day
    uint32_t durata = 0;   // seconds
    uint32_t miscare = 0;  // peak motion, percent

    bool operator==(const ClipName&) const = default;
};

// Reads a file name (no folder); nothing when it is not a clip's name. Pure.
std::optional<ClipName> parse_clip_name(std::string_view name);

}  // namespace kroa
