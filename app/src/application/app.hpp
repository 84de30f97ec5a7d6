// The application handle: what every hook and command handler reaches the program through
// (the shell, start with the system, the launch arguments, the task runtime and AppState).
// One per process; it outlives every worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "updates/restart.hpp"
#include "updates/updater.hpp"
#include "cloudflare_api/cf_client.hpp"
#include "application/task_runner.hpp"
#include "base/clock.hpp"
#include "platform/audio_host.hpp"
#include "platform/autostart.hpp"
#include "platform/capture.hpp"
#include "platform/secret_box.hpp"
#include "platform/shell.hpp"
#include "tunnel/tunnel_client.hpp"

namespace kroa {

struct AppState;

// The phone server's ports: the HTTPS range and the discovery port. 0 is any free port,
// which tests keep so they never take the program's own; launch sets the program's.
struct PhonePorts {
    uint16_t first = 0;
    uint16_t last = 0;
    uint16_t discovery = 0;
};
inline constexpr PhonePorts kProgramPhonePorts{47881, 47890, 47880};

class App {
public:
    // data_folder: the application data folder, or why the system cannot give one;
    // secrets: what protects the tokens in the settings file; clock: what every worker and
    // every filed record takes its time from; audio: the PC microphone's sound system.
    App(Shell& shell, Autostart& autostart, std::vector<std::string> args, Result<std::string> data_folder,
        std::shared_ptr<SecretBox> secrets, std::shared_ptr<Clock> clock, std::shared_ptr<AudioHost> audio)
        : shell_(shell),
          autostart_(autostart),
          args_(std::move(args)),
          data_folder_(std::move(data_folder)),
          secrets_(std::move(secrets)),
          clock_(std::move(clock)),
          audio_(std::move(audio)) {}
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Shell& shell() { return shell_; }
    Autostart& autostart() { return autostart_; }
    // The process's arguments, program path first.
    const std::vector<std::string>& args() const { return args_; }
    const Result<std::string>& data_folder() const { return data_folder_; }
    const std::shared_ptr<SecretBox>& secrets() const { return secrets_; }
    Clock& clock() { return *clock_; }
    const std::shared_ptr<Clock>& clock_handle() const { return clock_; }
    AudioHost& audio_host() { return *audio_; }
    const std::shared_ptr<AudioHost>& audio_host_handle() const { return audio_; }
    TaskRunner& tasks() { return tasks_; }

    // AppState once setup has registered it; null before.
    std::shared_ptr<AppState> state() const {
        std::lock_guard<std::mutex> l(mu_);
        return state_;
    }
    // Registers AppState; it is never replaced, so a second call is a bug.
    void register_state(std::shared_ptr<AppState> state);

    PhonePorts phone_ports;
    // The web page server's port on 127.0.0.1; 0 (any free port) in tests, launch sets 47895.
    uint16_t web_port = 0;
    // The webcams the camera record captures from.
    std::shared_ptr<CaptureBackend> capture = system_capture_backend();
    // Where the tunnel looks for its client and how it fetches a missing one.
    TunnelClientSource tunnel_client = system_tunnel_client();
    // Where updates come from (the build's settings; launch may put test settings here) and
    // how an installed update restarts the program; null: the program quits for it.
    UpdateSettings update_settings = build_update_settings();
    std::shared_ptr<Restarter> update_restarter;
    // How long a program started by an update has to answer; tests shorten it.
    int64_t restart_deadline_ms = kRestartDeadlineMs;
    // The single instance as launch holds it, which an update lends to the new program while
    // it starts. Empty (tests): the program holds none and no new program is seen to answer.
    struct InstanceHold {
        std::function<void()> release;
        std::function<void()> take_back;
        std::function<bool(int64_t timeout_ms)> answers;  // the running instance answered `stare`
    };
    InstanceHold instance;
    // Where the place commands reach the Cloudflare API (the build's address; launch may put
    // a test's own here).
    CfApi cf_api = build_cf_api();

private:
    Shell& shell_;
    Autostart& autostart_;
    const std::vector<std::string> args_;
    const Result<std::string> data_folder_;
    const std::shared_ptr<SecretBox> secrets_;
    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<AudioHost> audio_;
    mutable std::mutex mu_;
    std::shared_ptr<AppState> state_;
    // Last, so running tasks are waited for before anything else goes.
    TaskRunner tasks_;
};

}  // namespace kroa
