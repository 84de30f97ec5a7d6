// The status snapshot: one record of everything the page shows apart from the days and the
// live list, built anew for every request from copies of the settings, the register, the
// pending kit and each worker's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "application/status_records.hpp"
#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "store/json_forms.hpp"
#include "store/records.hpp"

namespace kroa {

inline constexpr const char* kVersion = KROA_VERSION;
inline constexpr const char* kPhoneAppVersion = "0.3.3";

// The web page and tunnel part of the snapshot.
struct WebOut {
    std::vector<WebAccountView> conturi;
    std::vector<std::string> surse;
    WebStatus pagina;
    bool tunel = false;
    std::string tunel_nume;
    std::string tunel_adresa;
    bool tunel_token = false;
    TunnelStatus tunel_stare;
    std::string loc;
};

constexpr auto json_fields(std::type_identity<WebOut>) {
    using W = WebOut;
    return json_record("WebOut",
                       req("conturi", &W::conturi),
                       req("surse", &W::surse),
                       req("pagina", &W::pagina),
                       req("tunel", &W::tunel),
                       req("tunel_nume", &W::tunel_nume),
                       req("tunel_adresa", &W::tunel_adresa),
                       req("tunel_token", &W::tunel_token),
                       req("tunel_stare", &W::tunel_stare),
                       req("loc", &W::loc));
}

struct StatusSnapshot {
    ServerStatus server;
    std::string versiune = kVersion;
    std::string apk = kPhoneAppVersion;
    int64_t acum = 0;
    std::string inbox;
    bool accepta_automat = false;
    std::string limba;
    std::string limba_efectiva;
    bool pornire_cu_windows = false;
    bool pc_microfon = false;
    std::string pc_microfon_nume;
    uint32_t pc_prag = 0;
    bool camera = false;
    std::string camera_nume;
    CamStatus camera_stare;
    bool paza_camera = false;
    std::string paza_sens;
    uint32_t clip_zile = 0;
    bool actualizari_auto = false;
    Stare actualizare;
    std::optional<KitSummary> kit;
    std::string kit_eroare;
    bool cf_token = false;
    std::string cf_domeniu;
    MicStatus microfon;
    int64_t etichete_ramase = -1;
    std::vector<DeviceView> telefoane;
    WebOut web;
    Program program;
    bool program_acum = true;
    int64_t pauza_pana = 0;
    bool pauza_mereu = false;
};

constexpr auto json_fields(std::type_identity<StatusSnapshot>) {
    using S = StatusSnapshot;
    return json_record("StatusSnapshot",
                       req("server", &S::server),
                       req("versiune", &S::versiune),
                       req("apk", &S::apk),
                       req("acum", &S::acum),
                       req("inbox", &S::inbox),
                       req("accepta_automat", &S::accepta_automat),
                       req("limba", &S::limba),
                       req("limba_efectiva", &S::limba_efectiva),
                       req("pornire_cu_windows", &S::pornire_cu_windows),
                       req("pc_microfon", &S::pc_microfon),
                       req("pc_microfon_nume", &S::pc_microfon_nume),
                       req("pc_prag", &S::pc_prag),
                       req("camera", &S::camera),
                       req("camera_nume", &S::camera_nume),
                       req("camera_stare", &S::camera_stare),
                       req("paza_camera", &S::paza_camera),
                       req("paza_sens", &S::paza_sens),
                       req("clip_zile", &S::clip_zile),
                       req("actualizari_auto", &S::actualizari_auto),
                       req("actualizare", &S::actualizare),
                       req("kit", &S::kit),
                       req("kit_eroare", &S::kit_eroare),
                       req("cf_token", &S::cf_token),
                       req("cf_domeniu", &S::cf_domeniu),
                       req("microfon", &S::microfon),
                       req("etichete_ramase", &S::etichete_ramase),
                       req("telefoane", &S::telefoane),
                       req("web", &S::web),
                       req("program", &S::program),
                       req("program_acum", &S::program_acum),
                       req("pauza_pana", &S::pauza_pana),
                       req("pauza_mereu", &S::pauza_mereu));
}

class App;
struct AppState;

// Builds the record from fresh copies; only reads.
StatusSnapshot build_status(App& app, AppState& state);

// The window's form: compact text, members in declaration order at every level, written
// straight into the text.
std::string status_to_json(const StatusSnapshot& s);
// The same text through a JSON tree; the two must give the same bytes.
std::string status_to_json_tree(const StatusSnapshot& s);
// The web page server's form: members ordered by name at every level.
ValueJson status_to_value(const StatusSnapshot& s);

// What the web page server asks for: the value form, or nothing before setup has
// registered AppState.
std::optional<ValueJson> web_status_callback(App& app);

}  // namespace kroa
