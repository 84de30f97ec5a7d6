// Reading small files whole, and paths as the recordings folder joins them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

// The whole file, or the system's error text. Reads through an open descriptor, so it never
// blocks on a pipe or a device.
// With `errnum`, the failing errno is stored there (0 on success).
Result<std::string> read_whole_file(const std::string& path, int* errnum = nullptr);

// Reads everything from an open descriptor (the caller closes it).
Result<std::string> read_whole_fd(int fd);

// folder + "/" + name, without doubling a trailing "/".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace kroa
