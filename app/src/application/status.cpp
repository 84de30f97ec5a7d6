#include "application/status.hpp"

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/texts.hpp"
#include "base/json_text.hpp"
#include "pcmic/schedule.hpp"
#include "store/filing.hpp"
#include "store/register.hpp"
#include "store/web_accounts.hpp"

namespace kroa {

Stare read_update_status(UpdateState& u) { return u.stare.copy(); }

StatusSnapshot build_status(App& app, AppState& state) {
    Store& store = *state.store;
    Clock& clock = app.clock();
    StatusSnapshot s;
    const Settings a = settings_snapshot(store);
    {
        auto pending = state.pending_kit.lock();
        if (pending->kit) s.kit = kit_summary(pending->kit->second, pending->kit->first);
        s.kit_eroare = pending->kit_eroare;
    }
    s.web.conturi = web_accounts_view(store);
    s.web.surse = {"PC"};
    for (const Device& d : devices_snapshot(store))
        if (d.stare == DeviceStatus::acceptat) s.web.surse.push_back(d.nume);
    if (state.web) s.web.pagina = web_status(*state.web);
    s.web.tunel = a.tunel;
    s.web.tunel_nume = a.tunel_nume;
    s.web.tunel_adresa = a.tunel_adresa;
    s.web.tunel_token = !a.tunel_token.empty();
    if (state.tunnel) s.web.tunel_stare = tunnel_status(*state.tunnel);
    s.web.loc = a.loc_nume;
    if (state.server) s.server = pc_address_info(*state.server);
    s.acum = clock.now_ms();
    s.inbox = a.inbox;
    s.accepta_automat = a.accepta_automat;
    s.limba = a.limba;
    s.limba_efectiva = ui_language(settings_snapshot(store).limba);
    auto autostart = app.autostart().enabled();
    s.pornire_cu_windows = autostart.ok() && *autostart;
    s.pc_microfon = a.pc_microfon;
    s.pc_microfon_nume = a.pc_microfon_nume;
    s.pc_prag = a.pc_prag;
    s.camera = a.camera;
    s.camera_nume = a.camera_nume;
    s.camera_stare = state.camera ? camera_status(*state.camera) : CamStatus{};
    s.paza_camera = a.paza_camera;
    s.paza_sens = a.paza_sens;
    s.clip_zile = a.clip_zile;
    s.actualizari_auto = a.actualizari_auto;
    s.actualizare = read_update_status(*state.update);
    s.cf_domeniu = a.cf_domeniu;
    s.cf_token = !a.cf_token.empty();
    {
        auto l = store.state.lock();
        s.cf_token_eroare = l->cf_token_file.eroare;
        s.web.tunel_token_eroare = l->tunel_token_file.eroare;
    }
    s.program_acum = schedule_allows_at(a.program, clock, clock.now_ms());
    s.program = a.program;
    const int64_t now = clock.now_ms();
    s.pauza_pana = a.pauza_pana > now ? a.pauza_pana : 0;
    s.pauza_mereu = a.pauza_pana == INT64_MAX;
    s.microfon = state.pc_mic ? pc_microphone_status(*state.pc_mic) : MicStatus{};
    s.etichete_ramase = state.labeller->etichete_ramase.load();
    for (const Device& d : devices_snapshot(store)) s.telefoane.push_back(device_view(d));
    s.primite_eroare = received_index_error(store);
    return s;
}

std::optional<ValueJson> web_status_callback(App& app) {
    std::shared_ptr<AppState> state = app.state();
    if (!state) return std::nullopt;
    return status_to_value(build_status(app, *state));
}

std::string status_to_json(const StatusSnapshot& s) {
    std::string out;
    out.reserve(4096 + 384 * s.telefoane.size());
    put_json(out, s);
    return out;
}

ValueJson status_to_value(const StatusSnapshot& s) { return to_value(s); }

std::string status_to_json_tree(const StatusSnapshot& s) { return dump_compact(to_text(s)); }

}  // namespace kroa
