// The user's preferred interface languages, as the system gives them.
#pragma once

#include <string>
#include <vector>

namespace kroa {

// From LANGUAGE, LC_ALL, LC_MESSAGES and LANG (GLib's reading of them), most preferred
// first, each as "ll" or "ll-RR" (language code, then region after a hyphen). "C" and
// "POSIX" are not languages and are left out.
std::vector<std::string> system_ui_languages();

}  // namespace kroa
