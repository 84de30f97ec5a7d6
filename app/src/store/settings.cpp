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

Status read_value(const JsonValue& v, Settings& out) {
    Settings s;
    Status st = RecordReader(v, "Settings")
                    .req("inbox", s.inbox)
                    .req("accepta_automat", s.accepta_automat)
                    .opt("limba", s.limba)
                    .opt("pc_microfon", s.pc_microfon)
                    .opt("pc_microfon_nume", s.pc_microfon_nume)
                    .opt("pc_prag", s.pc_prag)
                    .opt("camera", s.camera)
                    .opt("camera_nume", s.camera_nume)
                    .opt("web_conturi", s.web_conturi)
                    .opt("web_utilizator", s.web_utilizator)
                    .opt("web_parola", s.web_parola)
                    .opt("tunel", s.tunel)
                    .opt("tunel_nume", s.tunel_nume)
                    .opt("tunel_adresa", s.tunel_adresa)
                    .opt("tunel_token", s.tunel_token)
                    .opt("loc_nume", s.loc_nume)
                    .opt("program", s.program)
                    .opt("pauza_pana", s.pauza_pana)
                    .opt("paza_camera", s.paza_camera)
                    .opt("paza_sens", s.paza_sens)
                    .opt("clip_zile", s.clip_zile)
                    .opt("actualizari_auto", s.actualizari_auto)
                    .opt("cf_token", s.cf_token)
                    .opt("cf_domeniu", s.cf_domeniu)
                    .done();
    if (st) out = std::move(s);
    return st;
}

Result<Settings> read_settings_text(std::string_view text) { return read_json_text<Settings>(text); }

std::string settings_file_text(const Settings& s, const StoredTokens& tokens) {
    TextJson j = TextJson::object();
    auto text_if_set = [&j](const char* key, const std::string& value) {
        if (!value.empty()) j[key] = value;
    };
    j["inbox"] = s.inbox;
    j["accepta_automat"] = s.accepta_automat;
    j["limba"] = s.limba;
    j["pc_microfon"] = s.pc_microfon;
    j["pc_microfon_nume"] = s.pc_microfon_nume;
    j["pc_prag"] = s.pc_prag;
    j["camera"] = s.camera;
    j["camera_nume"] = s.camera_nume;
    TextJson accounts = TextJson::array();
    for (const WebAccount& a : s.web_conturi) accounts.push_back(to_text(a));
    j["web_conturi"] = std::move(accounts);
    text_if_set("web_utilizator", s.web_utilizator);
    text_if_set("web_parola", s.web_parola);
    j["tunel"] = s.tunel;
    j["tunel_nume"] = s.tunel_nume;
    j["tunel_adresa"] = s.tunel_adresa;
    text_if_set("tunel_token", tokens.tunel_token);
    text_if_set("loc_nume", s.loc_nume);
    j["program"] = to_text(s.program);
    j["pauza_pana"] = s.pauza_pana;
    j["paza_camera"] = s.paza_camera;
    j["paza_sens"] = s.paza_sens;
    j["clip_zile"] = s.clip_zile;
    j["actualizari_auto"] = s.actualizari_auto;
    text_if_set("cf_token", tokens.cf_token);
    j["cf_domeniu"] = s.cf_domeniu;
    return dump_pretty(j);
}

}  // namespace kroa
