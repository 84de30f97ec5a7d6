// Reading the loosely typed members of the phones' JSON: a member that is missing or of
// another type takes its default, never fails the whole message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kroa {

// A JSON integer within signed 64 bits; a fraction, an exponent or a larger number is `absent`.
int64_t member_int(const JsonValue& obj, std::string_view name, int64_t absent = -1);
// A JSON string, else empty.
std::string member_text(const JsonValue& obj, std::string_view name);
// true only for a JSON true.
bool member_true(const JsonValue& obj, std::string_view name);

}  // namespace kroa
