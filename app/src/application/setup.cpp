#include "application/setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updates/restart.hpp"
#include "updates/update_state.hpp"
#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/status.hpp"
#include "application/texts.hpp"
#include "base/text.hpp"
#include "kit/kit_file.hpp"
#include "live/live_state.hpp"
#include "guard/supervisor.hpp"
#include "platform/trash.hpp"
#include "platform/log.hpp"
#include "server/phone_server.hpp"
#include "store/filing.hpp"
#include "store/register.hpp"

namespace kroa {

namespace {

// How long quitting waits for the PC microphone to file its open clip, and for each other
// worker to end.
constexpr int64_t kQuitClipWaitMs = 5'000;
constexpr int64_t kQuitWorkerWaitMs = 5'000;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The first start switches start with the system on, once: the marker remembers it, so a
// later choice of the user is never overridden.
void autostart_once(App& app, const std::string& data_folder) {
    std::string marker = data_folder + "/" + kAutostartMarker;
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    (void)app.autostart().set_enabled(true);
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, "1", 1);
    ::close(fd);
}

// The phone server's error texts in the language the user has now.
ServerTexts phone_server_texts(StoreHandle store) {
    return [store = std::move(store)](std::string_view key) {
        return std::string(tray_text(ui_language(settings_snapshot(*store).limba), key));
    };
}

// The update record with a new updater for every check and install, built from the
// program's update settings and its installed copies' layout. The restart lends the new
// program the servers and the single instance, and takes them back when it fails.
std::shared_ptr<UpdateState> make_update_state(App& app, StoreHandle store, std::function<void()> before_install,
                                               std::shared_ptr<PhoneServer> server, std::shared_ptr<WebState> web) {
    UpdaterParts parts;
    parts.settings = app.update_settings;
    parts.layout = default_install_layout(*app.data_folder());
    parts.restarter = app.update_restarter;
    parts.clock = app.clock_handle();
    if (!parts.restarter) {
        RestartHooks hooks;
        hooks.release = [&app, server, web] {
            if (!stop_web_server(*web)) log_line("web page connections were still open at the update");
            if (!end_phone_server(*server, kQuitWorkerWaitMs)) log_line("phone connections were still open at the update");
            if (app.instance.release) app.instance.release();
        };
        hooks.take_back = [&app, server, web] {
            if (app.instance.take_back) app.instance.take_back();
            start_phone_server(server, app.phone_ports.first, app.phone_ports.last, app.phone_ports.discovery);
            start_web_server(web, app.web_port);
        };
        hooks.new_one_answers = [&app](int64_t timeout_ms) {
            return app.instance.answers && app.instance.answers(timeout_ms);
        };
        parts.restarter =
            std::make_shared<ProcessRestarter>(std::move(hooks), restart_mode_args(app.args()), app.restart_deadline_ms);
    }
    std::shared_ptr<Restarter> restarter = parts.restarter;
    UpdaterMaker maker = [parts = std::move(parts)]() { return build_updater(parts); };
    auto update = std::make_shared<UpdateState>(std::move(store), std::move(before_install), std::move(maker),
                                                app.clock_handle());
    update->restarter = std::move(restarter);
    update->quit = [&app] { app.shell().post([&app] { app.shell().exit(0); }); };
    return update;
}

}  // namespace

bool has_hidden_flag(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--ascuns") return true;
    return false;
}

void open_kit_from_args(App& app, const std::vector<std::string>& args) {
    const std::string* path = nullptr;
    for (const std::string& a : args) {
        if (ends_with(to_lower(a), ".kroakit")) {
            path = &a;
            break;
        }
    }
    if (path == nullptr) return;
    std::shared_ptr<AppState> state = app.state();
    if (!state) return;
    Result<Kit> kit = read_kit_file(*path);
    {
        auto pending = state->pending_kit.lock();
        if (kit) {
            pending->kit.emplace(*path, std::move(*kit));
            pending->kit_eroare.clear();
        } else {
            pending->kit.reset();
            pending->kit_eroare = kit.error();
        }
    }
    app.shell().show_main_window();
}

std::function<void(const std::string&)> make_new_phone_notifier(App& app, StoreHandle store) {
    return [&app, store = std::move(store)](const std::string& name) {
        std::string language = ui_language(settings_snapshot(*store).limba);
        // With automatic accepting on, the phone is accepted already: nothing is left to do.
        bool accepted = false;
        for (const Device& d : devices_snapshot(*store))
            if (d.nume == name) accepted = d.stare == DeviceStatus::acceptat;
        std::string body = name;
        body.append(" ").append(tray_text(language, accepted ? "notif_body_accepted" : "notif_body"));
        app.shell().notify(std::string(tray_text(language, "notif_title")), body);
    };
}

void on_second_instance(App& app, const std::vector<std::string>& args) {
    app.shell().show_main_window();
    open_kit_from_args(app, args);
}

Status setup_app(App& app) {
    // The data folder and the store.
    const Result<std::string>& data_folder = app.data_folder();
    if (!data_folder) return err(data_folder.error());

    StoreHandle store = load_store(*data_folder, app.secrets(), app.clock());

    // Live listening: the latest level and sound of every source.
    auto live = new_live_state(app.clock_handle());

    // The tray's language, fixed from here on but for a change made on the page.
    const std::string tray_language = ui_language(settings_snapshot(*store).limba);

    // The phone server's identity and the phone server. Port failures stay in the server's
    // status.
    Result<std::shared_ptr<PhoneServer>> server =
        make_tls_identity(store, make_new_phone_notifier(app, store), live, app.clock_handle(),
                          phone_server_texts(store));
    if (!server) return err(server.error());
    start_phone_server(*server, app.phone_ports.first, app.phone_ports.last, app.phone_ports.discovery);

    // The PC microphone: its worker starts now when the settings switch it on.
    auto pc_mic = new_pc_microphone(store, pc_live_sink(live), app.audio_host_handle(), app.clock_handle());
    start_pc_microphone(pc_mic);

    // The camera record and guard mode's supervisor "paza", which opens the camera when
    // guard mode should watch and sweeps old clips to the Trash.
    // Clips a crash cut off are filed first, so guard mode starts with an empty staging folder.
    auto camera = new_camera_state(store, app.capture, app.clock_handle());
    for (const std::string& e : file_cut_clips_at_start(*camera)) log_line("a cut clip: " + e);
    guard_worker_start(camera, gio_trash());
    // The web page's record, with the sessions kept from the last run; its status source is
    // the status record once AppState is registered.
    auto web = new_web_state(store, live, app.clock_handle(), [&app] { return web_status_callback(app); });
    // The web page's picture route serves the camera record's newest picture.
    web->camera = [camera]() -> Result<std::string> {
        Result<std::shared_ptr<const std::string>> picture = camera_picture(camera);
        if (!picture) return err(picture.error());
        return std::string(**picture);
    };
    start_web_server(web, app.web_port);

    // The labeller: its thread "etichete" starts only when the program has the classifier's
    // weights; without them the remaining count stays -1.
    auto labeller = make_labeller_state(store, load_model(), app.clock_handle());
    label_worker_start(labeller);

    // The tunnel: a client left by an earlier run is ended, then the tunnel starts when the
    // settings want it.
    TunnelHandle tunnel = kill_stale_tunnel(store, app.tunnel_client, app.clock_handle());
    restart_tunnel(tunnel);

    // The updates' record: an install first stops the camera, filing its open clip, and
    // stops the tunnel client. Its task checks 120 s from now and then every six hours.
    auto update = make_update_state(
        app, store,
        [camera, tunnel] {
            if (!stop_camera(*camera, kQuitWorkerWaitMs)) log_line("the camera did not stop before the install");
            stop_tunnel(*tunnel);
        },
        *server, web);
    // This program goes on: the camera and the tunnel run again.
    update->install_failed = [camera, tunnel] {
        resume_camera(*camera);
        restart_tunnel(tunnel);
    };
    // A build without an update address never checks by itself; the status says so.
    if (updates_set_up(app.update_settings)) {
        update_task_start(update);
    } else {
        update->stare.lock()->eroare = std::string(kUpdatesNotSetUp);
    }

    // From here on commands, the tray and the web page's status find the records, and the
    // program answers: one an update started on trial now outlives the old one.
    leave_trial();
    auto state = std::make_shared<AppState>();
    state->store = store;
    state->server = *server;
    state->labeller = labeller;
    state->tunnel = tunnel;
    state->update = update;
    state->pc_mic = pc_mic;
    state->web = web;
    state->camera = camera;
    app.register_state(state);

    // A kit named on the command line.
    open_kit_from_args(app, app.args());

    // Start with the system, once.
    autostart_once(app, *data_folder);

    if (Status s = app.shell().create_tray(tray_language); !s) return s;

    // "--ascuns" starts hidden, also when a kit showed the window.
    if (has_hidden_flag(app.args()) && app.shell().has_main_window()) app.shell().hide_main_window();
    return ok_status();
}

bool quit_app(App& app) {
    std::shared_ptr<AppState> state = app.state();
    if (!state) return app.tasks().running() == 0;  // setup stopped before any worker started
    bool ended = true;
    // The update task ends at its next wait; an install under way is not cut.
    if (state->update && !update_task_stop(*state->update, kQuitWorkerWaitMs)) {
        log_line("the update task did not stop in time");
        ended = false;
    }
    // A clip cut off by the exit would be unplayable: the camera stops first, so no new clip
    // opens, and the open one is filed.
    if (state->camera && !stop_camera(*state->camera, kQuitWorkerWaitMs)) {
        log_line("the camera did not stop in time");
        ended = false;
    }
    // No tunnel client outlives the program, and no browser's request is cut mid-reply.
    if (state->tunnel) stop_tunnel(*state->tunnel);
    if (state->web && !stop_web_server(*state->web)) {
        log_line("web page connections were still open at quit");
        ended = false;
    }
    // A PC microphone clip cut off by the exit would be unplayable: it is finished and filed.
    if (state->pc_mic && !finish_pc_microphone(*state->pc_mic, kQuitClipWaitMs)) {
        log_line("the PC microphone did not finish its clip in time");
        ended = false;
    }
    if (state->server && !end_phone_server(*state->server, kQuitWorkerWaitMs)) {
        log_line("phone connections were still open at quit");
        ended = false;
    }
    if (state->labeller && !label_worker_stop(*state->labeller, kQuitWorkerWaitMs)) {
        log_line("the labeller did not stop in time");
        ended = false;
    }
    // No filing can come any more: primite.txt gets what a failed write left out.
    if (Status s = flush_received_index(*state->store); !s) log_line("primite.txt not written at quit: " + s.error());
    return ended && app.tasks().running() == 0;
}

}  // namespace kroa
