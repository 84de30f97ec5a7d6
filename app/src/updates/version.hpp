// Semantic versions (2.0.0): which of two versions is newer, pre-releases ordered below their
// release and among themselves identifier by identifier; build metadata does not count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kroa {

struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // the pre-release identifiers; empty for a release
};

// Nothing for a text that is not exactly a semantic version (leading zeros, empty
// identifiers, characters outside [0-9A-Za-z-], numbers beyond 64 bits).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a is older than, as old as, or newer than b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace kroa
