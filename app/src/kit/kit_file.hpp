// Reading and checking a kit file opened by the user.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "store/json_forms.hpp"

namespace kroa {

inline constexpr uint64_t kKitMaxBytes = 65'536;

// The kit, or "kit|prea mare", "kit|{system text}", "kit|nu e un kit Kroa",
// "kit|versiune necunoscuta", "kit|continut gresit".
Result<Kit> read_kit_file(const std::string& path);

// The same checks of a kit's bytes already read.
Result<Kit> read_kit_bytes(std::string_view bytes);

// "Kroa-" + the trimmed place name with \ / : * ? " < > | and control characters made "-",
// cut to fit 255 bytes, + ".kroakit".
std::string kit_file_name(std::string_view loc);

// The kit as pretty JSON, written in place (created or emptied), mode 0600; the system's text
// on failure.
Status write_kit_file(const std::string& path, const Kit& kit);

// At most 200 bytes of ASCII letters, digits, "-" and ".", with a "." inside and none at
// either end.
bool is_valid_host(std::string_view text);

// The rules a kit's place name and tunnel token must meet to be read; the kit maker holds to
// them too. A name: not blank, at most 40 characters, no control character. A token: 50 to
// 1000 of ASCII letters, digits and "+/=_-".
bool valid_place_name(std::string_view loc);
bool valid_kit_token(std::string_view token);

}  // namespace kroa
