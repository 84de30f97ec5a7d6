// The tunnel: the one record of the program (its client process, its status, the current
// thread's stop flag) and the supervisor that starts, restarts and stops the tunnel thread,
// which runs the client again 15 s after every end until it is stopped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "store/store.hpp"

namespace kroa {

// The tunnel's state as the page sees it.
struct TunnelStatus {
    bool pornit = false;    // a tunnel thread was started and has not been stopped
    bool conectat = false;  // the current client reported a registered connection
    std::string eroare;     // empty, a code word or the client's message
    bool operator==(const TunnelStatus&) const = default;
};

// Fetches and checks the client into the target path; the error text on failure.
using TunnelDownload = std::function<Status(const std::string& target)>;

// Where the client may be and how a missing one is fetched.
struct TunnelClientSource {
    // Looked in after the folders of PATH, before the downloaded copy.
    std::vector<std::string> fixed_dirs;
    TunnelDownload download;
};

struct TunnelState {
    TunnelState(StoreHandle s, TunnelClientSource src, std::shared_ptr<Clock> c)
        : store(std::move(s)), source(std::move(src)), clock(std::move(c)) {}

    const StoreHandle store;  // only its data folder and settings are read
    const TunnelClientSource source;
    const std::shared_ptr<Clock> clock;
    // The running client's process id; empty when none runs.
    Guarded<std::optional<pid_t>> child{"tunnel client"};
    // Shared with the log reader of every client.
    const std::shared_ptr<Guarded<TunnelStatus>> status = std::make_shared<Guarded<TunnelStatus>>("tunnel status");
    // The current thread's stop flag; each thread gets a new one.
    Guarded<std::shared_ptr<StopFlag>> stop_flag{"tunnel stop flag"};
    // Restarts and stops run one at a time, so no thread outlives the flag that stops it.
    std::mutex serial;
};

using TunnelHandle = std::shared_ptr<TunnelState>;

// The page's port that the tunnel brings to the internet.
inline constexpr uint16_t kWebPagePort = 47895;
// The pause between two runs of the client.
inline constexpr int64_t kTunnelRetryMs = 15'000;

// Makes the record and ends a client left over from an earlier run: the process named by
// tunel.pid is ended only when its executable is one of the client's places. tunel.pid is
// deleted whenever it could be read. Never fails.
TunnelHandle kill_stale_tunnel(StoreHandle store, TunnelClientSource source, std::shared_ptr<Clock> clock);

// Stops the thread, ends and reaps the client, deletes tunel.pid and resets the status.
void stop_tunnel(TunnelState& tunnel);

// Stops, then starts a new thread when the settings want a tunnel and give it what it needs;
// otherwise the status says what is missing ("fara_parola", "fara_nume").
void restart_tunnel(const TunnelHandle& tunnel);

// A copy of the status.
TunnelStatus tunnel_status(TunnelState& tunnel);

}  // namespace kroa
