// Display names of phones. A phone's name is also the name of its source: it names its
// recordings, its level logs, its live source and the web accounts' source rights.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kroa {

// safe_name with the limit 30, then every "_" becomes a blank (nothing is trimmed after).
// An empty or blank name gives "fisier".
std::string clean_phone_name(std::string_view text);

// A cleaned name made distinct from "PC" (the PC's own source) and from every name in
// `others`, compared as sources are (same_source): " 2", " 3", … is appended, the name cut
// first so that it stays within 30 characters. A distinct name is returned unchanged.
std::string distinct_phone_name(std::string_view cleaned, const std::vector<std::string>& others);

}  // namespace kroa
