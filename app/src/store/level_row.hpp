// One row of a per-minute level log: "HH:MM;mean;max;tenths_over_threshold".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/json_fields.hpp"

namespace kroa {

struct LevelPoint {
    uint32_t minut = 0;              // minute of the day
    uint32_t nivel_mediu = 0;        // at most 100
    uint32_t nivel_maxim = 0;        // at most 100
    uint32_t zecimi_peste_prag = 0;  // at most 600

    bool operator==(const LevelPoint&) const = default;
};

// The day view writes each point as the array of its four values.
constexpr auto json_fields(std::type_identity<LevelPoint>) {
    using P = LevelPoint;
    return json_record("LevelPoint", req("minut", &P::minut), req("nivel_mediu", &P::nivel_mediu),
                       req("nivel_maxim", &P::nivel_maxim), req("zecimi_peste_prag", &P::zecimi_peste_prag))
        .written_as_array();
}

// Nothing for a line that is not a row (the header line included). Pure.
std::optional<LevelPoint> parse_level_row(std::string_view line);

}  // namespace kroa
