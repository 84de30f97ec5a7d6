#include "store/settings.hpp"

#include <cstdlib>

#include "base/text.hpp"

#ifndef KROA_CF_DOMAIN
#define KROA_CF_DOMAIN ""
#endif

namespace kroa {

std::string default_cf_domain() { return KROA_CF_DOMAIN; }

std::string default_data_folder() {
    std::string base = ".";
    const char* profile = std::getenv("USERPROFILE");
    const char* home = std::getenv("HOME");
    if (profile && valid_utf8(profile))
        base = profile;
    else if (home)
        base = home;
    return (std::filesystem::path(base) / "Documents" / "Kroa").string();
}

Settings fresh_settings() {
    Settings s;
    s.inbox = default_data_folder();
    return s;
}

Result<Settings> read_settings_text(std::string_view text) { return read_json_text<Settings>(text); }

std::string settings_file_text(const Settings& s, const StoredTokens& tokens) {
    Settings stored = s;
    stored.tunel_token = tokens.tunel_token;
    stored.cf_token = tokens.cf_token;
    return dump_pretty(to_text(stored));
}

}  // namespace kroa
