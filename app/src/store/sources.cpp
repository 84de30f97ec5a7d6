#include "store/sources.hpp"

#include <algorithm>

#include "store/names.hpp"

namespace kroa {

bool source_allowed(const SourceFilter& allowed_sources, std::string_view source) {
    if (!allowed_sources) return true;
    return std::any_of(allowed_sources->begin(), allowed_sources->end(),
                       [&](const std::string& allowed) { return same_source(source, allowed); });
}

}  // namespace kroa
