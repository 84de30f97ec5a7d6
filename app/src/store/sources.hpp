// Which sources a reader may see: none means every source; a list lets through the sources
// that match one of its names by same_source (blanks around, "_" and letter case aside).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kroa {

using SourceFilter = std::optional<std::vector<std::string>>;

bool source_allowed(const SourceFilter& allowed_sources, std::string_view source);

}  // namespace kroa
