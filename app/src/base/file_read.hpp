// Reading small files whole, and paths as the recordings folder joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

// The whole file, or the system's error text. Reads through an open descriptor, so it never
// blocks on a pipe or a device.
// With `errnum`, the failing errno is stored there (0 on success). Reading stops after
// `limit` bytes, so a caller that wants at most n bytes asks for n + 1 and sees the excess.
Result<std::string> read_whole_file(const std::string& path, int* errnum = nullptr,
                                    std::size_t limit = SIZE_MAX);

// Reads everything, up to `limit` bytes, from an open descriptor (the caller closes it).
Result<std::string> read_whole_fd(int fd, std::size_t limit = SIZE_MAX);

// folder + "/" + name, without doubling a trailing "/".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace kroa
