// Readers of a Debian repository's index files: the file list of a (verified) Release text
// and the entries of a Packages index, with Debian's version order. They take hostile text:
// anything unexpected is skipped or refused, never guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kroa {

// One file a Release text vouches for.
struct IndexFile {
    std::string path;    // relative to the distribution's folder
    std::string sha256;  // 64 lower-case hex digits
    uint64_t size = 0;
};

// The SHA256 list of a Release text. Error (the reason, short) when the field is missing,
// given twice or holds a line that is not "<hash> <size> <path>".
Result<std::vector<IndexFile>> read_release_files(std::string_view release);

// The Packages index of a component for one architecture as the Release lists it: the plain
// file when listed, else its .xz or .gz form; none when none is listed.
std::optional<IndexFile> pick_packages_index(const std::vector<IndexFile>& files, std::string_view component,
                                             std::string_view architecture);

// One package of a Packages index.
struct PackageEntry {
    std::string version;
    std::string filename;  // relative to the repository's root
    std::string sha256;    // 64 lower-case hex digits
    uint64_t size = 0;
};

// The newest entry of `package` for `architecture`. Entries with a field given twice, a
// missing or malformed field, or a file name that could leave the repository (absolute,
// "..", empty parts, characters outside A-Z a-z 0-9 "._+~-/", not ending in ".deb") are
// skipped.
std::optional<PackageEntry> newest_package(std::string_view packages, std::string_view package,
                                           std::string_view architecture);

// Debian's version order: <0, 0 or >0 as a is older, the same or newer than b. Only for
// versions valid_debian_version accepts.
int compare_debian_versions(std::string_view a, std::string_view b);
bool valid_debian_version(std::string_view v);

}  // namespace kroa
