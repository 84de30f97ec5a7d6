// SHA-256 digests, secure random texts and the system's error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/result.hpp"

namespace kroa {

// 2 * n_bytes lower-case hex digits from the system's secure generator. A failing generator
// is not something to carry on from: the process aborts with "generator aleator".
std::string random_hex(std::size_t n_bytes);

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a whole file, read through one 1 MiB buffer; an open or read failure gives the
// system's error text (os_error_text).
Result<std::string> file_sha256_hex(const std::string& path);

// Wall time in milliseconds since 1970-01-01 UTC.
int64_t now_ms();

// strerror(errnum) followed by " (os error N)".
std::string os_error_text(int errnum);

// Lower-case hex of bytes, high half first.
std::string to_hex(const unsigned char* data, std::size_t n);

namespace detail {
// random_hex with the byte source given, so a failing generator can be tested.
using FillRandom = bool (*)(unsigned char* out, std::size_t n);
std::string random_hex_from(std::size_t n_bytes, FillRandom fill);
}  // namespace detail

}  // namespace kroa
