// Base64 (the standard alphabet with padding), as OpenSSL writes and reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kroa {

std::string base64_encode(std::string_view bytes);

// Nothing for an empty text, a length that is not a multiple of 4 or a character outside
// the alphabet.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kroa
