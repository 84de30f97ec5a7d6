// Lower-case hex of bytes.
#pragma once

#include <cstddef>
#include <string>

namespace kroa {

// Lower-case hex of bytes, high half first.
std::string to_hex(const unsigned char* data, std::size_t n);

}  // namespace kroa
