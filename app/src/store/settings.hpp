// The settings record, kept in memory by the store and on disk as setari.json.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/json_fields.hpp"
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

// In the file web_utilizator, web_parola, tunel_token, loc_nume and cf_token are left out
// when empty.
constexpr auto json_fields(std::type_identity<Settings>) {
    using S = Settings;
    return json_record("Settings",
                       req("inbox", &S::inbox),
                       req("accepta_automat", &S::accepta_automat),
                       opt("limba", &S::limba),
                       opt("pc_microfon", &S::pc_microfon),
                       opt("pc_microfon_nume", &S::pc_microfon_nume),
                       opt("pc_prag", &S::pc_prag),
                       opt("camera", &S::camera),
                       opt("camera_nume", &S::camera_nume),
                       opt("web_conturi", &S::web_conturi),
                       opt("web_utilizator", &S::web_utilizator).left_out_when_empty(),
                       opt("web_parola", &S::web_parola).left_out_when_empty(),
                       opt("tunel", &S::tunel),
                       opt("tunel_nume", &S::tunel_nume),
                       opt("tunel_adresa", &S::tunel_adresa),
                       opt("tunel_token", &S::tunel_token).left_out_when_empty(),
                       opt("loc_nume", &S::loc_nume).left_out_when_empty(),
                       opt("program", &S::program),
                       opt("pauza_pana", &S::pauza_pana),
                       opt("paza_camera", &S::paza_camera),
                       opt("paza_sens", &S::paza_sens),
                       opt("clip_zile", &S::clip_zile),
                       opt("actualizari_auto", &S::actualizari_auto),
                       opt("cf_token", &S::cf_token).left_out_when_empty(),
                       opt("cf_domeniu", &S::cf_domeniu));
}

// The keys in declaration order.
inline constexpr auto kSettingsKeys = json_keys<Settings>();

// A fresh install: the absent values, with `inbox` = default_data_folder().
Settings fresh_settings();

// Strict reading (object or array form); the tokens come back as the file holds them.
Result<Settings> read_settings_text(std::string_view text);

// The file form: pretty, two-space indent, no final line feed. The token keys are written
// with the texts given here (their protected form), not the plain tokens of `s`.
struct StoredTokens {
    std::string tunel_token;
    std::string cf_token;
};
std::string settings_file_text(const Settings& s, const StoredTokens& tokens);

}  // namespace kroa
