#include "application/commands.hpp"

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/phone_apk.hpp"
#include "application/status.hpp"
#include "application/tray.hpp"
#include "application/texts.hpp"
#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "application/setup.hpp"
#include "camera/camera_state.hpp"
#include "cloudflare_api/cf_client.hpp"
#include "kit/place_kit.hpp"
#include "kit/places.hpp"
#include "pcmic/pc_microphone.hpp"
#include "pcmic/schedule.hpp"
#include "platform/paths.hpp"
#include "store/days.hpp"
#include "store/media_files.hpp"
#include "store/notes.hpp"
#include "store/register.hpp"
#include "store/settings_changes.hpp"
#include "store/web_accounts.hpp"
#include "web/web_sessions.hpp"

namespace kroa {

namespace {

constexpr int64_t kMaxPauseMinutes = 1440;
constexpr int64_t kMsPerMinute = 60'000;

CommandReply answer_status(const Status& s) { return s ? CommandReply::null() : CommandReply::error(s.error()); }

Store& store_of(CommandContext& c) { return *c.state->store; }

// ---- queries ----

CommandReply stare(CommandContext& c, const Args&) {
    return CommandReply::json(status_to_json(build_status(c.app, *c.state)));
}

CommandReply zile(CommandContext& c, const Args&) {
    return CommandReply::json(day_list_to_json(list_days(store_of(c), std::nullopt)));
}

CommandReply zi(CommandContext& c, const Args& a) {
    return CommandReply::json(day_data_to_json(day_data_command(store_of(c), a.text(0))));
}

CommandReply answer_bytes(Result<std::string> r) {
    return r ? CommandReply::bytes(std::move(*r)) : CommandReply::error(r.error());
}

CommandReply audio(CommandContext& c, const Args& a) {
    return answer_bytes(read_recording_file(store_of(c), a.text(0), std::nullopt));
}

CommandReply video(CommandContext& c, const Args& a) {
    return answer_bytes(read_clip_file(store_of(c), a.text(0), std::nullopt));
}

// ---- camera ----

CommandReply imagine_camera(CommandContext& c, const Args&) {
    Result<std::shared_ptr<const std::string>> picture = camera_picture(c.state->camera);
    if (!picture) return CommandReply::error(picture.error());
    return CommandReply::bytes(**picture);
}

// A list of device names as a JSON array of strings.
CommandReply names_reply(std::vector<std::string> list) {
    TextJson names = TextJson::array();
    for (std::string& n : list) names.push_back(std::move(n));
    return CommandReply::json(dump_compact(names));
}

CommandReply camere_pc(CommandContext& c, const Args&) { return names_reply(list_cameras(*c.state->camera->backend)); }

// ---- live listening ----

LiveState* live_of(CommandContext& c) { return c.state->server ? c.state->server->live_state.get() : nullptr; }

CommandReply live(CommandContext& c, const Args&) {
    std::vector<LiveSource> sources;
    if (LiveState* l = live_of(c)) sources = l->list_live_sources();
    ValueJson surse = live_list_to_value(sources);
    std::string out = "{\"acum\":" + std::to_string(c.app.clock().now_ms()) + ",\"surse\":";
    out += dump_compact(surse);
    out += '}';
    return CommandReply::json(std::move(out));
}

CommandReply asculta(CommandContext& c, const Args& a) {
    LiveState* l = live_of(c);
    if (l == nullptr) return CommandReply::error("server|lipsa");
    return CommandReply::bytes(l->build_listen_reply(a.text(0), a.u64(1)));
}

// ---- phones ----

CommandReply answer_found(const Result<bool>& r) {
    return r ? CommandReply::json(*r ? "true" : "false") : CommandReply::error(r.error());
}

CommandReply accepta(CommandContext& c, const Args& a) {
    return answer_found(set_device_state(store_of(c), a.text(0), DeviceStatus::acceptat));
}

CommandReply refuza(CommandContext& c, const Args& a) {
    return answer_found(set_device_state(store_of(c), a.text(0), DeviceStatus::refuzat));
}

CommandReply elimina(CommandContext& c, const Args& a) { return answer_found(remove_device(store_of(c), a.text(0))); }

CommandReply redenumeste(CommandContext& c, const Args& a) {
    return answer_found(rename_device(store_of(c), a.text(0), a.text(1)));
}

// ---- recordings ----

CommandReply seteaza_nota(CommandContext& c, const Args& a) {
    Result<std::string> note = set_recording_note(store_of(c), a.text(0), a.text(1), c.app.clock());
    if (!note) return CommandReply::error(note.error());
    return CommandReply::json(dump_compact(TextJson(*note)));
}

CommandReply sterge_zgomote(CommandContext& c, const Args& a) {
    Result<uint64_t> gone = delete_recordings(store_of(c), a.texts(0));
    if (!gone) return CommandReply::error(gone.error());
    return CommandReply::json(std::to_string(*gone));
}

// ---- files and folders ----

// Only reveals the file in the file manager; it is never opened or run.
CommandReply arata_fisier(CommandContext& c, const Args& a) { return answer_status(c.app.shell().show_file(a.text(0))); }

CommandReply deschide_inbox(CommandContext& c, const Args&) {
    return answer_status(open_recordings_folder(c.app.shell(), settings_snapshot(store_of(c)).inbox));
}

CommandReply seteaza_inbox(CommandContext& c, const Args& a) {
    std::string folder = trim_ws(a.text(0));
    if (int e = create_private_folders(folder)) return CommandReply::error("Nu pot crea folderul: " + os_error_text(e));
    Status saved = set_inbox(store_of(c), folder);
    // Memory holds the new folder even when the save failed, and phones' uploads go there:
    // new clips go there too.
    start_pc_microphone(c.state->pc_mic);
    return answer_status(saved);
}

CommandReply arata_apk(CommandContext& c, const Args&) {
    std::optional<std::string_view> package = phone_apk_package();
    if (!package) return CommandReply::error("apk|lipsa");
    return answer_status(write_and_show_phone_apk(c.app, store_of(c).data_folder.string(), *package));
}

// ---- settings ----

CommandReply seteaza_limba(CommandContext& c, const Args& a) {
    Status saved = set_language(store_of(c), a.text(0));
    c.app.shell().relabel_tray(ui_language(settings_snapshot(store_of(c)).limba));
    return answer_status(saved);
}

CommandReply seteaza_pornire(CommandContext& c, const Args& a) {
    return answer_status(c.app.autostart().set_enabled(a.on(0)));
}

CommandReply seteaza_accepta_automat(CommandContext& c, const Args& a) {
    return answer_status(set_auto_accept(store_of(c), a.on(0)));
}

CommandReply seteaza_actualizari_auto(CommandContext& c, const Args& a) {
    return answer_status(set_auto_update(store_of(c), a.on(0)));
}

// Updates: both wait on the network, so each call runs as a task of its own.
CommandReply verifica_actualizare(CommandContext& c, const Args&) {
    return CommandReply::json(update_state_to_json(check_for_update(*c.state->update)));
}

CommandReply instaleaza_actualizare(CommandContext& c, const Args&) {
    UpdateState& u = *c.state->update;
    Status s = install_update(u);
    // The caller hears how the install went before this program quits for the new version.
    if (s && u.handed_over) c.after_answer = u.quit;
    return answer_status(s);
}

CommandReply seteaza_pauza(CommandContext& c, const Args& a) {
    return answer_status(set_pause(store_of(c), pause_end(a.i64(0), c.app.clock().now_ms())));
}

CommandReply seteaza_program(CommandContext& c, const Args& a) {
    return answer_status(set_schedule(store_of(c), normalize_schedule(a.schedule(0))));
}

CommandReply seteaza_camera(CommandContext& c, const Args& a) {
    return answer_status(set_camera(store_of(c), a.on(0), a.text(1)));
}

CommandReply seteaza_paza(CommandContext& c, const Args& a) {
    return answer_status(set_guard(store_of(c), a.on(0), a.text(1), a.u32(2)));
}

// ---- PC microphone ----

// The window plays sound through the speakers for about this long; the microphone must not
// record it.
constexpr int64_t kPlaybackMuteMs = 3'000;

CommandReply microfoane_pc(CommandContext& c, const Args&) { return names_reply(list_pc_microphones(c.app.audio_host())); }

// A new switch or device restarts the worker; a new threshold alone reaches the running
// worker, so a clip being recorded goes on.
CommandReply seteaza_microfon_pc(CommandContext& c, const Args& a) {
    const Settings before = settings_snapshot(store_of(c));
    const bool on = a.on(0);
    const std::string& name = a.text(1);
    Status saved = set_pc_microphone(store_of(c), on, name, a.u32(2));
    if (on != before.pc_microfon || name != before.pc_microfon_nume)
        start_pc_microphone(c.state->pc_mic);
    else
        set_pc_microphone_threshold(*c.state->pc_mic, settings_snapshot(store_of(c)).pc_prag);
    return answer_status(saved);
}

CommandReply redare_pc(CommandContext& c, const Args&) {
    mute_pc_microphone_for(*c.state->pc_mic, kPlaybackMuteMs);
    return CommandReply::null();
}

// ---- internet access ----

CommandReply seteaza_loc(CommandContext& c, const Args& a) { return answer_status(set_place_name(store_of(c), a.text(0))); }

// A tunnel that waited for its first account starts now; a running one keeps its connection.
CommandReply seteaza_web(CommandContext& c, const Args& a) {
    Result<std::string> saved = save_web_account(store_of(c), a.text(0), a.text(1));
    if (!saved) return CommandReply::error(saved.error());
    // A new password signs out every browser of the account.
    if (!a.text(1).empty() && c.state->web) drop_user_sessions(*c.state->web, *saved);
    if (!tunnel_status(*c.state->tunnel).pornit) restart_tunnel(c.state->tunnel);
    return CommandReply::null();
}

CommandReply seteaza_surse_cont(CommandContext& c, const Args& a) {
    return answer_status(set_account_sources(store_of(c), a.text(0), a.opt_texts(1)));
}

// Without accounts nobody could sign in: the tunnel stops and says so.
CommandReply sterge_cont_web(CommandContext& c, const Args& a) {
    Status removed = remove_web_account(store_of(c), a.text(0));
    if (c.state->web) drop_user_sessions(*c.state->web, a.text(0));
    if (web_accounts(store_of(c)).empty()) restart_tunnel(c.state->tunnel);
    return answer_status(removed);
}

CommandReply web_iesire_toti(CommandContext& c, const Args&) {
    if (c.state->web) clear_web_sessions(*c.state->web);
    return CommandReply::null();
}

// Every call restarts the client with the settings of this moment, also when nothing changed.
CommandReply seteaza_tunel(CommandContext& c, const Args& a) {
    std::optional<std::string_view> token;
    if (a.opt_text(3)) token = *a.opt_text(3);
    Status saved = set_tunnel(store_of(c), a.on(0), a.text(1), a.text(2), token);
    restart_tunnel(c.state->tunnel);
    return answer_status(saved);
}

CommandReply seteaza_cf(CommandContext& c, const Args& a) {
    std::optional<std::string_view> token;
    if (a.opt_text(0)) token = *a.opt_text(0);
    return answer_status(set_cloudflare_account(store_of(c), token, a.text(1)));
}

// ---- kits and places ----

CommandReply alege_kit(CommandContext& c, const Args& a) {
    open_kit_from_args(c.app, {a.text(0)});
    return CommandReply::null();
}

CommandReply renunta_kit(CommandContext& c, const Args&) {
    auto pending = c.state->pending_kit.lock();
    pending->kit.reset();
    pending->kit_eroare.clear();
    return CommandReply::null();
}

CommandReply aplica_kit(CommandContext& c, const Args&) {
    std::optional<std::pair<std::string, Kit>> taken;
    {
        auto pending = c.state->pending_kit.lock();
        taken.swap(pending->kit);
        pending->kit_eroare.clear();
    }
    if (!taken) return CommandReply::error("kit|niciun kit");
    const Kit& kit = taken->second;
    Status saved = apply_kit_settings(store_of(c), kit);
    // A kit's password replaces the old one: browsers signed in with the old one sign in again.
    if (c.state->web)
        for (const KitCont& account : kit.conturi) drop_user_sessions(*c.state->web, account.utilizator);
    restart_tunnel(c.state->tunnel);
    start_pc_microphone(c.state->pc_mic);
    if (!saved) return CommandReply::error(saved.error());
    return CommandReply::json(dump_compact(TextJson(kit.loc)));
}

CommandReply verifica_cf(CommandContext& c, const Args&) {
    const Settings s = settings_snapshot(store_of(c));
    Result<std::string> r = check_cf_account(s.cf_token, s.cf_domeniu, c.app.cf_api);
    return r ? CommandReply::json(dump_compact(TextJson(*r))) : CommandReply::error(r.error());
}

CommandReply fa_kit(CommandContext& c, const Args& a) {
    const Settings s = settings_snapshot(store_of(c));
    if (s.cf_token.empty()) return CommandReply::error("kit|fara cheie API");
    Result<std::string> folder = kits_folder();
    if (!folder) return CommandReply::error(folder.error());
    Result<KitMade> made =
        create_place_kit(PlaceRequest{s.cf_token, s.cf_domeniu, a.text(0), *folder, c.app.cf_api}, c.app.clock());
    if (!made) return CommandReply::error(made.error());
    (void)c.app.shell().show_file(made->fisier);  // the kit is made whether or not it can be shown
    return CommandReply::json(write_kit_made(*made));
}

CommandReply locuri(CommandContext&, const Args&) {
    Result<std::string> folder = kits_folder();
    if (!folder) return CommandReply::error(folder.error());
    return CommandReply::json(places_to_json(read_places_register(*folder)));
}

bool file_holds(const std::string& path, std::string_view bytes) {
    Result<std::string> have = read_whole_file(path);
    return have && *have == bytes;
}

}  // namespace

int64_t pause_end(int64_t minutes, int64_t now_ms) {
    if (minutes < 0) return INT64_MAX;
    if (minutes == 0) return 0;
    return now_ms + std::min(minutes, kMaxPauseMinutes) * kMsPerMinute;
}

Status write_and_show_phone_apk(App& app, const std::string& data_folder, std::string_view package) {
    std::string folder = data_folder + "/Kroa-Kit";
    if (int e = create_private_folders(folder)) return err(os_error_text(e));
    std::string file = folder + "/" + kPhoneApkFileName;
    if (!file_holds(file, package)) {
        Status written = write_file_replace(file, package);
        // An older copy is still worth showing.
        if (!written && access(file.c_str(), F_OK) != 0) return written;
    }
    return app.shell().show_file(file);
}

CommandTable command_table() {
    using K = ArgKind;
    constexpr RunMode now = RunMode::Now;
    return {
        {"stare", {}, true, now, stare},
        {"zile", {}, true, now, zile},
        {"zi", {{"zi", K::Text}}, true, now, zi},
        {"audio", {{"cale", K::Text}}, true, now, audio},
        {"video", {{"cale", K::Text}}, true, now, video},
        {"imagine_camera", {}, true, now, imagine_camera},
        {"camere_pc", {}, true, now, camere_pc},
        {"live", {}, true, now, live},
        {"asculta", {{"sursa", K::Text}, {"dupa", K::U64}}, true, now, asculta},
        {"accepta", {{"id", K::Text}}, true, now, accepta},
        {"refuza", {{"id", K::Text}}, true, now, refuza},
        {"elimina", {{"id", K::Text}}, true, now, elimina},
        {"redenumeste", {{"id", K::Text}, {"nume", K::Text}}, true, now, redenumeste},
        {"seteaza_nota", {{"cale", K::Text}, {"text", K::Text}}, true, now, seteaza_nota},
        {"sterge_zgomote", {{"cai", K::Texts}}, true, now, sterge_zgomote},
        {"arata_fisier", {{"cale", K::Text}}, true, now, arata_fisier},
        {"deschide_inbox", {}, true, now, deschide_inbox},
        {"seteaza_inbox", {{"cale", K::Text}}, true, now, seteaza_inbox},
        {"arata_apk", {}, true, now, arata_apk},
        {"seteaza_limba", {{"limba", K::Text}}, true, now, seteaza_limba},
        {"seteaza_pornire", {{"on", K::OnOff}}, true, now, seteaza_pornire},
        {"seteaza_accepta_automat", {{"on", K::OnOff}}, true, now, seteaza_accepta_automat},
        {"seteaza_actualizari_auto", {{"on", K::OnOff}}, true, now, seteaza_actualizari_auto},
        {"verifica_actualizare", {}, true, RunMode::Task, verifica_actualizare},
        {"instaleaza_actualizare", {}, true, RunMode::Task, instaleaza_actualizare},
        {"seteaza_pauza", {{"minute", K::I64}}, true, now, seteaza_pauza},
        {"seteaza_program", {{"program", K::Schedule}}, true, now, seteaza_program},
        {"seteaza_camera", {{"on", K::OnOff}, {"nume", K::Text}}, true, now, seteaza_camera},
        {"seteaza_paza", {{"on", K::OnOff}, {"sens", K::Text}, {"zile", K::U32}}, true, now, seteaza_paza},
        // PC microphone
        {"microfoane_pc", {}, true, now, microfoane_pc},
        {"seteaza_microfon_pc", {{"on", K::OnOff}, {"nume", K::Text}, {"prag", K::U32}}, true, now,
         seteaza_microfon_pc},
        {"redare_pc", {}, true, now, redare_pc},

        {"seteaza_loc", {{"nume", K::Text}}, true, now, seteaza_loc},
        {"seteaza_web", {{"utilizator", K::Text}, {"parola", K::Text}}, true, now, seteaza_web},
        {"seteaza_surse_cont", {{"utilizator", K::Text}, {"surse", K::OptTexts}}, true, now, seteaza_surse_cont},
        {"sterge_cont_web", {{"utilizator", K::Text}}, true, now, sterge_cont_web},
        {"web_iesire_toti", {}, true, now, web_iesire_toti},
        {"seteaza_tunel", {{"on", K::OnOff}, {"nume", K::Text}, {"adresa", K::Text}, {"token", K::OptText}}, true,
         now, seteaza_tunel},
        {"seteaza_cf", {{"token", K::OptText}, {"domeniu", K::Text}}, true, now, seteaza_cf},
        // kits and places
        {"alege_kit", {{"cale", K::Text}}, true, now, alege_kit},
        {"aplica_kit", {}, true, now, aplica_kit},
        {"renunta_kit", {}, true, now, renunta_kit},
        {"verifica_cf", {}, true, RunMode::Task, verifica_cf},
        {"fa_kit", {{"loc", K::Text}}, true, RunMode::Task, fa_kit},
        {"locuri", {}, false, RunMode::Task, locuri},
    };
}

}  // namespace kroa
