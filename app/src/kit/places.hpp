// The kits folder (Documents/Kroa-Kituri) and its register locuri.csv: one line per kit made,
// "data;loc;adresa", oldest first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kroa {

struct PlaceRow {
    std::string data;
    std::string loc;
    std::string adresa;

    bool operator==(const PlaceRow&) const = default;
};

inline constexpr std::string_view kPlacesHeader = "data;loc;adresa";

// The documents folder joined with "Kroa-Kituri", or "unknown path". Not created here.
Result<std::string> kits_folder();

// Appends one line (the header first when the file is new); ";", CR and LF in data and loc
// become blanks. The system's text on failure; earlier lines are never touched.
Status append_places_register(const std::string& folder, const PlaceRow& row);

// The rows of the register's text: the first line skipped, lines of fewer than three fields
// skipped, CR LF read as LF.
std::vector<PlaceRow> parse_places_register(std::string_view text);

// The rows of folder/locuri.csv; none when it is missing, unreadable or not UTF-8.
std::vector<PlaceRow> read_places_register(const std::string& folder);

// Compact: [{"data":…,"loc":…,"adresa":…},…].
std::string places_to_json(const std::vector<PlaceRow>& rows);

}  // namespace kroa
