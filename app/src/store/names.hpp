// File names made safe from any text, and the comparison of source names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kroa {

// A non-empty name that is a valid file name on every desktop system: reserved and control
// characters become "_", white space and trailing dots are removed, a name longer than
// `limit_chars` characters is cut keeping a short extension, and reserved device names get a
// "_" in front (which may make the result one character longer than the limit). The result
// is not cut to a byte length; whoever builds a whole file name applies cut_to_bytes.
std::string safe_name(std::string_view text, std::size_t limit_chars);

// Whether two source names name the same source: trimmed, "_" read as a blank, lower-cased.
bool same_source(std::string_view a, std::string_view b);

}  // namespace kroa
