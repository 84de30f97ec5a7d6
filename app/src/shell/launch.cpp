#include "shell/launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/app.hpp"
#include "application/commands.hpp"
#include "application/dispatcher.hpp"
#include "application/setup.hpp"
#include "application/tray.hpp"
#include "platform/audio_pulse.hpp"
#include "platform/autostart.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "platform/secret_box.hpp"
#include "platform/single_instance.hpp"
#include "server/net.hpp"
#include "shell/shell_headless.hpp"

namespace kroa {

namespace {

constexpr int kHandOverWaitMs = 10'000;
constexpr int kExitUsage = 64;

bool write_out(std::FILE* f, const std::string& data) {
    return std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
}

// Where the instance lock and socket live; the data folder is created for them when there
// is no runtime folder.
Result<InstancePaths> locate_instance() {
    auto data = app_data_folder();
    std::string runtime = user_runtime_dir();
    if (runtime.empty()) {
        if (!data) return err(data.error());
        create_private_folders(*data);
        return instance_paths("", *data);
    }
    return instance_paths(runtime, data ? *data : std::string());
}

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

}  // namespace

int run_call_client(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: kroa --call NAME [JSON]\n");
        return kExitUsage;
    }
    auto paths = locate_instance();
    if (!paths) {
        std::fprintf(stderr, "kroa: %s\n", paths.error().c_str());
        return 2;
    }
    CallOutcome out = call_running_instance(*paths, argv[2], argc == 4 ? argv[3] : "{}", kHandOverWaitMs);
    switch (out.status) {
        case CallOutcome::Status::NoInstance:
            std::fprintf(stderr, "kroa: no running instance\n");
            return 2;
        case CallOutcome::Status::Failed:
            std::fprintf(stderr, "kroa: %s\n", out.problem.c_str());
            return 1;
        case CallOutcome::Status::Answered: break;
    }
    switch (out.reply.kind) {
        case InstanceReply::Kind::Json: return write_out(stdout, out.reply.data + "\n") ? 0 : 1;
        case InstanceReply::Kind::Bytes: return write_out(stdout, out.reply.data) ? 0 : 1;
        case InstanceReply::Kind::Error: write_out(stderr, out.reply.data + "\n"); return 1;
    }
    return 1;
}

int launch_app(int argc, char** argv, WindowShellFactory windowed) {
    ignore_sigpipe();
    std::vector<std::string> args(argv, argv + argc);
    for (const std::string& a : args) {
        if (a == "--version") {
            std::printf("kroa %s\n", KROA_VERSION);
            return 0;
        }
    }
    if (args.size() >= 2 && args[1] == "--call") return run_call_client(argc, argv);

    // One instance per user: a later launch hands its arguments over and ends.
    auto paths = locate_instance();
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
        hand_over_arguments(*paths, args, current_folder(), kHandOverWaitMs);
        return 0;
    }

    bool headless = false;
    for (const std::string& a : args) headless = headless || a == "--headless";
    std::unique_ptr<Shell> shell;
    if (headless) {
        shell = std::make_unique<HeadlessShell>();
    } else if (windowed != nullptr) {
        shell = windowed(argc, argv);
    }
    if (!shell) {
        std::fprintf(stderr, "kroa: this build has no window; start it with --headless\n");
        return 1;
    }

    // The application, its dispatcher and the listener live until the process ends.
    auto* autostart = new XdgAutostart(XdgAutostart::default_entry_path(), own_executable_path());
    auto* app = new App(*shell, *autostart, args, app_data_folder(),
                        std::make_shared<FileKeySecretBox>(default_secret_key_file()), system_clock(),
                        pulse_audio_host());
    app->phone_ports = kProgramPhonePorts;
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

    std::unique_ptr<InstanceServer> server;
    if (lock) {
        InstanceServer::Handlers h;
        h.on_handover = [sh, app](std::vector<std::string> forwarded, std::string) {
            sh->post([app, forwarded = std::move(forwarded)] { on_second_instance(*app, forwarded); });
        };
        h.on_call = answer_call;
        auto started = InstanceServer::start(*paths, std::move(h));
        if (started) {
            server = std::move(*started);
        } else {
            log_line("single instance socket unavailable: " + started.error());
        }
    }

    int loop_code = shell->run();
    if (code == 0) {
        code = loop_code;
        quit_app(*app);
    }
    server.reset();  // removes the socket before the lock goes
    std::fflush(nullptr);
    // Workers may still run; the process ends without unwinding them.
    ::_exit(code);
}

}  // namespace kroa
