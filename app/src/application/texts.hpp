// The texts of the tray, the new-phone notification and the phone server's port errors, in
// Romanian, English and German, and the rule that picks the interface language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kroa {

// The text of (language, key); empty for any other language or key (exact comparison).
std::string_view tray_text(std::string_view language, std::string_view key);

// "ro", "en" or "de": the limba setting when it is one of them, else the first of the
// system's preferred languages.
std::string ui_language(std::string_view limba);
// The same rule with the system's language list given (most preferred first).
std::string ui_language(std::string_view limba, const std::vector<std::string>& system_languages);

}  // namespace kroa
