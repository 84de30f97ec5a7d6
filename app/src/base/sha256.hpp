// SHA-256 digests as lower-case hex.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a whole file, read through one 1 MiB buffer; an open or read failure gives the
// system's error text (os_error_text).
Result<std::string> file_sha256_hex(const std::string& path);

}  // namespace kroa
