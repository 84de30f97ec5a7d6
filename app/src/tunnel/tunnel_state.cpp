#include "tunnel/tunnel_state.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "base/file_read.hpp"
#include "base/text.hpp"
#include "platform/child_process.hpp"
#include "tunnel/tunnel_client.hpp"

namespace kroa {

namespace {

constexpr int64_t kPausePollMs = 100;

// The decimal process id of tunel.pid, when it is one.
std::optional<pid_t> pid_from_text(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v <= 1 || v > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(v);
}

// The executable is one of the places the client is started from.
bool is_client_executable(const std::string& exe, const std::vector<std::string>& candidates) {
    if (exe.empty()) return false;
    for (const std::string& c : candidates) {
        if (exe == c) return true;
        if (char* real = ::realpath(c.c_str(), nullptr)) {
            bool same = exe == real;
            std::free(real);
            if (same) return true;
        }
    }
    return false;
}

void stop_now(TunnelState& t) {
    std::shared_ptr<StopFlag> flag;
    {
        auto slot = t.stop_flag.lock();
        flag = std::move(*slot);
        slot->reset();
    }
    if (flag) flag->request_stop();
    {
        // Held while the client is ended: the thread's next look finds the slot empty.
        auto slot = t.child.lock();
        if (*slot) kill_and_reap(**slot);
        slot->reset();
    }
    ::unlink(join_path(t.store->data_folder.string(), kTunnelPidFile).c_str());
    *t.status->lock() = TunnelStatus{};
}

void tunnel_thread(TunnelHandle t, std::string name, std::string token, std::shared_ptr<StopFlag> stop) {
    for (;;) {
        if (stop->stop_requested()) return;
        Status run = start_tunnel(t, name, token, stop);
        // A stopped thread leaves the status to whoever runs now.
        if (stop->stop_requested()) return;
        {
            auto s = t->status->lock();
            s->conectat = false;
            if (!run) s->eroare = run.error();
        }
        // The pause is measured on the tunnel's clock; the flag is looked at meanwhile.
        const int64_t until = t->clock->mono_ms() + kTunnelRetryMs;
        while (t->clock->mono_ms() < until)
            if (stop->sleep_for_ms(kPausePollMs)) return;
    }
}

}  // namespace

TunnelHandle kill_stale_tunnel(StoreHandle store, TunnelClientSource source, std::shared_ptr<Clock> clock) {
    auto t = std::make_shared<TunnelState>(std::move(store), std::move(source), std::move(clock));
    const std::string folder = t->store->data_folder.string();
    const std::string pid_file = join_path(folder, kTunnelPidFile);
    Result<std::string> text = read_whole_file(pid_file);
    if (!text) return t;
    ::unlink(pid_file.c_str());
    std::optional<pid_t> pid = pid_from_text(trim_ws(*text));
    if (!pid) return t;
    // The number may belong to any program by now: only a client started from one of the
    // client's places is ended.
    const std::vector<std::string> candidates = tunnel_client_candidates(folder, t->source);
    (void)end_process_if(*pid, [&](const std::string& exe) { return is_client_executable(exe, candidates); });
    return t;
}

void stop_tunnel(TunnelState& tunnel) {
    std::lock_guard<std::mutex> serial(tunnel.serial);
    stop_now(tunnel);
}

void restart_tunnel(const TunnelHandle& tunnel) {
    TunnelState& t = *tunnel;
    std::lock_guard<std::mutex> serial(t.serial);
    stop_now(t);
    const Settings s = settings_snapshot(*t.store);
    if (!s.tunel) return;
    if (s.web_conturi.empty()) {
        t.status->lock()->eroare = "fara_parola";
        return;
    }
    // Named mode needs a name the client can take; a token needs none.
    if (s.tunel_token.empty() && !usable_tunnel_name(s.tunel_nume)) {
        t.status->lock()->eroare = "fara_nume";
        return;
    }
    auto flag = std::make_shared<StopFlag>();
    *t.stop_flag.lock() = flag;
    t.status->lock()->pornit = true;
    std::thread(tunnel_thread, tunnel, s.tunel_nume, s.tunel_token, flag).detach();
}

TunnelStatus tunnel_status(TunnelState& tunnel) { return tunnel.status->copy(); }

}  // namespace kroa
