// The settings record, kept in memory by the store and on disk as setari.json.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/records.hpp"

namespace kroa {

// The domain whose Cloudflare zone receives the places' host names; set at build time
// (-DKROA_CF_DOMAIN=...), empty when the build names none.
std::string default_cf_domain();

// The default recordings folder: $USERPROFILE (when set and valid UTF-8), else $HOME, else
// ".", joined with "Documents" and "Kroa". Neither created nor checked.
std::string default_data_folder();

// Field order is the order of the keys in setari.json. The initial values are those a key
// takes when it is absent from the file; `inbox` and `accepta_automat` are required there.
struct Settings {
    std::string inbox;  // a path held as text; must be UTF-8 to be written
    bool accepta_automat = false;
    std::string limba = "auto";
    bool pc_microfon = false;
    std::string pc_microfon_nume;
    uint32_t pc_prag = 60;
    bool camera = false;
    std::string camera_nume;
    std::vector<WebAccount> web_conturi;
    std::string web_utilizator;  // legacy single account, migrated at load
    std::string web_parola;      // legacy single account, migrated at load
    bool tunel = false;
    std::string tunel_nume = "kroa";
    std::string tunel_adresa;
    std::string tunel_token;  // plain in memory, protected in the file
    std::string loc_nume;
    Program program;
    int64_t pauza_pana = 0;  // ms since 1970 UTC; INT64_MAX: paused without end
    bool paza_camera = false;
    std::string paza_sens = "medie";
    uint32_t clip_zile = 0;
    bool actualizari_auto = true;
    std::string cf_token;  // plain in memory, protected in the file
    std::string cf_domeniu = default_cf_domain();

    bool operator==(const Settings&) const = default;
};

// The 24 keys in declaration order.
inline constexpr std::array<std::string_view, 24> kSettingsKeys = {
    "inbox",        "accepta_automat", "limba",       "pc_microfon",  "pc_microfon_nume",
    "pc_prag",      "camera",          "camera_nume", "web_conturi",  "web_utilizator",
    "web_parola",   "tunel",           "tunel_nume",  "tunel_adresa", "tunel_token",
    "loc_nume",     "program",         "pauza_pana",  "paza_camera",  "paza_sens",
    "clip_zile",    "actualizari_auto", "cf_token",   "cf_domeniu"};

// A fresh install: the absent values, with `inbox` = default_data_folder().
Settings fresh_settings();

// Strict reading (object or array form); the tokens come back as the file holds them.
Status read_value(const JsonValue& v, Settings& out);
Result<Settings> read_settings_text(std::string_view text);

// The file form: pretty, two-space indent, no final line feed; web_utilizator, web_parola,
// tunel_token, loc_nume and cf_token left out when empty. The token keys are written with
// the texts given here (their protected form), not the plain tokens of `s`.
struct StoredTokens {
    std::string tunel_token;
    std::string cf_token;
};
std::string settings_file_text(const Settings& s, const StoredTokens& tokens);

}  // namespace kroa
