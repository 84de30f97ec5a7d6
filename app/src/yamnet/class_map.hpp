// The AudioSet class map published with the classifier: score i belongs to row i.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kroa {

// The embedded CSV text ("index,mid,display_name", CR LF lines).
std::string_view embedded_class_map();

// Display names, one per line after the header: everything after the second comma, white
// space trimmed, then double quotes removed at either end. A line with fewer than two commas
// gives an empty name.
std::vector<std::string> parse_class_names(std::string_view csv);

// The 521 display names of the embedded map, parsed once and shared read-only.
const std::vector<std::string>& class_names();

}  // namespace kroa
