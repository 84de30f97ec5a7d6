#include "platform/languages.hpp"

#include <glib.h>

namespace kroa {

std::vector<std::string> system_ui_languages() {
    std::vector<std::string> out;
    for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n) {
        std::string name = *n;
        // "ro_MD.UTF-8@euro" -> "ro-MD": drop the codeset and modifier, hyphenate the region.
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX") continue;
        for (char& c : name)
            if (c == '_') c = '-';
        bool seen = false;
        for (const std::string& s : out) seen = seen || s == name;
        if (!seen) out.push_back(name);
    }
    return out;
}

}  // namespace kroa
