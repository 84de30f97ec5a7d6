// The contents of downloaded repository files (libarchive): a compressed Packages index and
// the client program inside a .deb; and whether bytes are an x86-64 Linux executable.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

// An archive read from memory (libarchive), with every filter and the formats `formats`
// switches on; null when the bytes cannot be opened.
using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
ArchiveReader open_archive_memory(std::string_view bytes, void (*formats)(archive*));

// The current entry's bytes, at most max_bytes. Errors: "fisier ciudat", "prea mare".
Result<std::string> read_archive_entry(archive* a, std::size_t max_bytes);

// The entry's path without leading "./".
std::string_view archive_entry_clean_path(archive_entry* e);

// The text of a Packages index as downloaded under `path` (plain, .xz or .gz), at most
// `max_bytes`. Errors: "fisier ciudat", "prea mare".
Result<std::string> unpack_index(std::string_view bytes, std::string_view path, std::size_t max_bytes);

// The regular file usr/bin/cloudflared of a .deb's data archive, at most `max_bytes`.
// Errors: "fisier ciudat" (not a package, no such file or not a plain file, given twice),
// "prea mare".
Result<std::string> client_from_deb(std::string_view deb, std::size_t max_bytes);

// An ELF file of 64 bits, little-endian, for x86-64, executable or position-independent.
bool is_x86_64_executable(std::string_view bytes);

}  // namespace kroa
