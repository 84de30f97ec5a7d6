// The status snapshot: one record of everything the page shows apart from the days and the
// live list, built anew for every request from copies of the settings, the register, the
// pending kit and each worker's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/status_records.hpp"
#include "base/json.hpp"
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
    std::string tunel_token_eroare;  // why the stored tunnel token cannot be opened; empty when it can
    TunnelStatus tunel_stare;
    std::string loc;
};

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
    std::string cf_token_eroare;  // why the stored Cloudflare token cannot be opened; empty when it can
    std::string cf_domeniu;
    MicStatus microfon;
    int64_t etichete_ramase = -1;
    std::vector<DeviceView> telefoane;
    WebOut web;
    Program program;
    bool program_acum = true;
    int64_t pauza_pana = 0;
    bool pauza_mereu = false;
    std::string primite_eroare;  // primite.txt behind the index in memory: the last write error
};

class App;
struct AppState;

// Builds the record from fresh copies; only reads.
StatusSnapshot build_status(App& app, AppState& state);

template <class V>
void visit_members(V& v, const WebOut& w) {
    v("conturi", w.conturi);
    v("surse", w.surse);
    v("pagina", w.pagina);
    v("tunel", w.tunel);
    v("tunel_nume", w.tunel_nume);
    v("tunel_adresa", w.tunel_adresa);
    v("tunel_token", w.tunel_token);
    v("tunel_token_eroare", w.tunel_token_eroare);
    v("tunel_stare", w.tunel_stare);
    v("loc", w.loc);
}

template <class V>
void visit_members(V& v, const StatusSnapshot& s) {
    v("server", s.server);
    v("versiune", s.versiune);
    v("apk", s.apk);
    v("acum", s.acum);
    v("inbox", s.inbox);
    v("accepta_automat", s.accepta_automat);
    v("limba", s.limba);
    v("limba_efectiva", s.limba_efectiva);
    v("pornire_cu_windows", s.pornire_cu_windows);
    v("pc_microfon", s.pc_microfon);
    v("pc_microfon_nume", s.pc_microfon_nume);
    v("pc_prag", s.pc_prag);
    v("camera", s.camera);
    v("camera_nume", s.camera_nume);
    v("camera_stare", s.camera_stare);
    v("paza_camera", s.paza_camera);
    v("paza_sens", s.paza_sens);
    v("clip_zile", s.clip_zile);
    v("actualizari_auto", s.actualizari_auto);
    v("actualizare", s.actualizare);
    v("kit", s.kit);
    v("kit_eroare", s.kit_eroare);
    v("cf_token", s.cf_token);
    v("cf_token_eroare", s.cf_token_eroare);
    v("cf_domeniu", s.cf_domeniu);
    v("microfon", s.microfon);
    v("etichete_ramase", s.etichete_ramase);
    v("telefoane", s.telefoane);
    v("web", s.web);
    v("program", s.program);
    v("program_acum", s.program_acum);
    v("pauza_pana", s.pauza_pana);
    v("pauza_mereu", s.pauza_mereu);
    v("primite_eroare", s.primite_eroare);
}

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
