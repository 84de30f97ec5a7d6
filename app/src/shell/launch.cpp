#include "shell/launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updates/restart.hpp"
#include "application/app.hpp"
#include "application/commands.hpp"
#include "application/dispatcher.hpp"
#include "application/setup.hpp"
#include "application/tray.hpp"
#include "base/decimal.hpp"
#include "base/file_read.hpp"
#include "base/text.hpp"
#include "platform/audio_pulse.hpp"
#include "platform/autostart.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "platform/secret_box.hpp"
#include "platform/single_instance.hpp"
#include "shell/call_client.hpp"
#include "server/net.hpp"
#include "shell/shell_headless.hpp"
#include "web/web_state.hpp"

namespace kroa {

namespace {

// How long quitting waits for answers still being written to their callers.
constexpr int kUnsentAnswersWaitMs = 3000;

InstanceReply to_instance_reply(CommandReply r) {
    InstanceReply out;
    out.kind = r.kind == CommandReply::Kind::Json    ? InstanceReply::Kind::Json
               : r.kind == CommandReply::Kind::Bytes ? InstanceReply::Kind::Bytes
                                                     : InstanceReply::Kind::Error;
    out.data = std::move(r.data);
    return out;
}

std::string current_folder() {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
    return buf.data();
}

// A later launch's arguments as its user meant them: a kit named by a relative path is
// taken in the folder that launch was started in, not in this program's.
std::vector<std::string> args_in_folder(std::vector<std::string> args, const std::string& cwd) {
    if (cwd.empty() || cwd.front() != '/') return args;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& a = args[i];
        if (!a.empty() && a.front() != '/' && to_lower(a).ends_with(".kroakit")) a = join_path(cwd, a);
    }
    return args;
}

// A port from a test-only environment variable: 1-65535, or 0 where `any` allows it (the
// system picks a free one). Anything else is logged and left alone.
std::optional<uint16_t> test_port(const char* name, bool any) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::optional<uint32_t> port = parse_u32(v);
    if (port && *port <= 65535 && (*port != 0 || any)) return static_cast<uint16_t>(*port);
    log_line(std::string(name) + " ignored: not a port: " + v);
    return std::nullopt;
}

// The program's phone ports. For tests only, read once here and nowhere else (no user
// setting): KROA_TEST_HTTPS_PORT replaces the HTTPS range with one port (0: any free one) and
// KROA_TEST_DISCOVERY_PORT moves the discovery port, so tests can run programs side by side.
PhonePorts program_phone_ports() {
    PhonePorts ports = kProgramPhonePorts;
    if (std::optional<uint16_t> https = test_port("KROA_TEST_HTTPS_PORT", true)) ports.first = ports.last = *https;
    if (std::optional<uint16_t> udp = test_port("KROA_TEST_DISCOVERY_PORT", false)) ports.discovery = *udp;
    return ports;
}

// The web page server's port; KROA_TEST_WEB_PORT moves it for tests (0: any free one).
uint16_t program_web_port() {
    return test_port("KROA_TEST_WEB_PORT", true).value_or(kWebPort);
}

// The update server for tests only, read here and nowhere else: KROA_TEST_UPDATE_ENDPOINT,
// KROA_TEST_UPDATE_KEY and KROA_TEST_UPDATE_CA (trusted roots of the test's own) replace the
// build's settings when the first two are given.
UpdateSettings program_update_settings() {
    UpdateSettings settings = build_update_settings();
    const char* endpoint = std::getenv("KROA_TEST_UPDATE_ENDPOINT");
    const char* key = std::getenv("KROA_TEST_UPDATE_KEY");
    const char* ca = std::getenv("KROA_TEST_UPDATE_CA");
    if (endpoint != nullptr && key != nullptr)
        settings = UpdateSettings{endpoint, key, ca != nullptr ? ca : ""};
    return settings;
}

// How long a program started by an update has to answer; KROA_TEST_RESTART_DEADLINE_MS
// shortens it for tests.
int64_t program_restart_deadline_ms() {
    const char* v = std::getenv("KROA_TEST_RESTART_DEADLINE_MS");
    if (v == nullptr) return kRestartDeadlineMs;
    std::optional<uint32_t> ms = parse_u32(v);
    if (ms && *ms > 0) return *ms;
    log_line(std::string("KROA_TEST_RESTART_DEADLINE_MS ignored: ") + v);
    return kRestartDeadlineMs;
}

// The Cloudflare API for tests only, read here and nowhere else: KROA_TEST_CF_API and
// KROA_TEST_CF_CA are taken only together, so a redirected API is always checked against
// trusted roots named beside it.
CfApi program_cf_api() {
    const char* base = std::getenv("KROA_TEST_CF_API");
    const char* ca = std::getenv("KROA_TEST_CF_CA");
    if (base != nullptr && ca != nullptr && *base != '\0' && *ca != '\0') return CfApi{base, ca};
    return build_cf_api();
}

// The single instance this program holds: its lock and its socket's listener. An update
// lends both to the new program and takes them back when it fails.
struct HeldInstance {
    std::mutex mu;
    InstancePaths paths;
    std::optional<InstanceLock> lock;
    std::unique_ptr<InstanceServer> server;
    InstanceServer::Handlers handlers;
    std::shared_ptr<UnsentAnswers> unsent = std::make_shared<UnsentAnswers>();

    // Takes the lock when free and listens; logs what fails.
    void take() {
        std::lock_guard<std::mutex> l(mu);
        if (!lock || !lock->held()) {
            auto taken = InstanceLock::take(paths);
            if (!taken || !taken->held()) {
                log_line("the single instance could not be taken back: " +
                         (taken ? std::string("another instance holds it") : taken.error()));
                return;
            }
            lock.emplace(std::move(*taken));
        }
        if (server) return;
        auto started = InstanceServer::start(paths, handlers);
        if (started) {
            server = std::move(*started);
        } else {
            log_line("single instance socket unavailable: " + started.error());
        }
    }
    // The socket goes before the lock, so late callers reach nothing.
    void release() {
        std::lock_guard<std::mutex> l(mu);
        server.reset();
        lock.reset();
    }
};
// What start with the system launches: an installed copy is started through the program
// link, which every update switches, so the entry never names a version's folder.
std::string autostart_program() {
    Result<std::string> data = app_data_folder();
    if (data) {
        InstallLayout layout = default_install_layout(*data);
        if (runs_installed_copy(layout)) return layout.program_link;
    }
    return own_executable_path();
}

}  // namespace

int launch_app(int argc, char** argv, WindowShellFactory windowed) {
    ignore_sigpipe();
    std::vector<std::string> args(argv, argv + argc);

    // One instance per user: a later launch hands its arguments over and ends.
    auto paths = locate_instance();
    if (paths && ::access(paths->folder.c_str(), F_OK) == 0) {
        // In a folder that another user may write in, neither the lock nor the socket can be
        // trusted: another user's listener could take the arguments. Nothing starts there.
        // (A folder that does not exist leaves the program without a single instance below.)
        if (Status safe = check_instance_folder(*paths); !safe) {
            std::fprintf(stderr, "kroa: %s\n", safe.error().c_str());
            return 1;
        }
    }
    std::optional<InstanceLock> lock;
    if (paths) {
        auto taken = InstanceLock::take(*paths);
        if (taken) {
            lock.emplace(std::move(*taken));
        } else {
            log_line("single instance unavailable: " + taken.error());
        }
    } else {
        log_line("single instance unavailable: " + paths.error());
    }
    if (lock && !lock->held()) {
        Status handed = hand_over_arguments(*paths, args, current_folder(), kInstanceWaitMs);
        if (handed) return 0;
        std::fprintf(stderr, "kroa: the arguments were not handed over: %s\n", handed.error().c_str());
        return 1;
    }

    raise_descriptor_limit();  // the running instance holds the servers' connections
    bool headless = false;
    for (const std::string& a : args) headless = headless || a == "--headless";
    std::unique_ptr<Shell> shell;
    if (headless) {
        shell = std::make_unique<HeadlessShell>();
    } else if (windowed != nullptr) {
        Result<std::unique_ptr<Shell>> made = windowed(argc, argv);
        if (!made) {
            std::fprintf(stderr, "kroa: %s\n", made.error().c_str());
            return 1;
        }
        shell = std::move(*made);
    }
    if (!shell) {
        std::fprintf(stderr, "kroa: this build has no window; start it with --headless\n");
        return 1;
    }

    // The application, its dispatcher and the listener live until the process ends.
    auto* autostart = new XdgAutostart(XdgAutostart::default_entry_path(), autostart_program());
    auto* app = new App(*shell, *autostart, args, app_data_folder(),
                        std::make_shared<FileKeySecretBox>(default_secret_key_file()), system_clock(),
                        pulse_audio_host());
    app->phone_ports = program_phone_ports();
    app->web_port = program_web_port();
    app->update_settings = program_update_settings();
    app->restart_deadline_ms = program_restart_deadline_ms();
    app->cf_api = program_cf_api();
    auto* dispatcher = new Dispatcher(*app, command_table());
    Shell* sh = shell.get();

    int code = 0;
    // Setup is the first work of the event loop, before any call or second launch.
    shell->post([app, sh, &code] {
        Status s = setup_app(*app);
        if (!s) {
            log_line("setup failed: " + s.error());
            code = 101;
            sh->exit(101);
        }
    });

    // Calls from `kroa --call` and from the window's page reach the same dispatcher.
    auto answer_call = [sh, dispatcher](std::string name, std::string args_json,
                                        std::function<void(InstanceReply)> reply) {
        auto body = parse_json_strict(args_json);
        if (!body) {
            std::string why = body.error();
            if (why.rfind("json|", 0) == 0) why.erase(0, 5);
            reply({InstanceReply::Kind::Error, "invalid args: the arguments are not JSON: " + why});
            return;
        }
        CommandCall call;
        call.name = std::move(name);
        call.body = std::move(*body);
        call.reply = [reply = std::move(reply)](CommandReply r) { reply(to_instance_reply(std::move(r))); };
        sh->post([dispatcher, call = std::move(call)]() mutable { dispatcher->answer(std::move(call)); });
    };
    shell->set_hooks({answer_call, [app](std::string id) { on_tray_menu(*app, id); }});

    auto* held = new HeldInstance();
    if (lock) {
        held->paths = *paths;
        held->lock.emplace(std::move(*lock));
        held->handlers.on_handover = [sh, app](std::vector<std::string> forwarded, std::string cwd) {
            forwarded = args_in_folder(std::move(forwarded), cwd);
            sh->post([app, forwarded = std::move(forwarded)] { on_second_instance(*app, forwarded); });
        };
        held->handlers.on_call = answer_call;
        held->handlers.unsent = held->unsent;
        held->take();
        app->instance.release = [held] { held->release(); };
        app->instance.take_back = [held] { held->take(); };
        app->instance.answers = [held](int64_t timeout_ms) {
            CallOutcome out = call_running_instance(held->paths, "stare", "{}", static_cast<int>(timeout_ms));
            return out.status == CallOutcome::Status::Answered && out.reply.kind == InstanceReply::Kind::Json;
        };
    }

    int loop_code = shell->run();
    if (code == 0) code = loop_code;
    const bool ended = quit_app(*app);
    held->release();  // removes the socket before the lock goes; late callers reach nothing
    // An answer given just before the quit (an install handing over) still reaches its caller.
    if (!held->unsent->wait_sent(kUnsentAnswersWaitMs)) log_line("an answer was still being sent at quit");
    std::fflush(nullptr);
    if (!headless || !ended) {
        // A worker that is still running, or the window's libraries, would not survive the
        // static destructors: the process ends without unwinding.
        if (!ended) log_line("a worker was still running at quit");
        ::_exit(code);
    }
    // Headless, with every worker ended: the records go and the process leaves through
    // exit(), so destructors run and a sanitizer build checks for leaks.
    delete dispatcher;
    delete app;
    delete autostart;
    delete held;
    shell.reset();
    return code;
}

}  // namespace kroa
