// Unicode helpers for UTF-8 held in std::string. Limits on names and texts count characters
// (Unicode scalar values), never bytes; "white space" is the Unicode White_Space property.
// Bytes that are not valid UTF-8 never crash these helpers: each such byte counts as one
// character of its own and is kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kroa {

// The character that starts at byte `pos`; `pos` moves past it. An invalid byte gives
// U+FFFD and advances by one.
char32_t next_char(std::string_view s, std::size_t& pos);
// Appends the UTF-8 form of `c` (U+FFFD for surrogates and values past U+10FFFF).
void append_char(std::string& out, char32_t c);

bool is_white_space(char32_t c);  // the Unicode White_Space property
bool is_control(char32_t c);      // U+0000-001F, U+007F-009F

std::string trim_ws(std::string_view s);
std::size_t char_count(std::string_view s);
// The first n characters of s, or the whole of s when it is shorter.
std::string collect_limited_chars(std::string_view s, std::size_t n);
// The longest prefix of s of at most max_bytes bytes that ends at a character boundary.
std::string cut_to_bytes(std::string_view s, std::size_t max_bytes);
// Full Unicode lower case, the same in every locale (İ becomes "i̇", a final Σ becomes ς).
std::string to_lower(std::string_view s);
bool valid_utf8(std::string_view s);

}  // namespace kroa
