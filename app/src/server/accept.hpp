// The accept thread shared by the phone server and the web page server: one small-stacked
// thread per connection, at most a fixed number open at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "server/net.hpp"
#include "store/clock.hpp"

namespace kroa {

struct AcceptOptions {
    std::size_t max_connections = 512;  // a connection beyond this is closed at once
    std::size_t stack_bytes = 0;        // 0: the default small stack of connection threads
    int64_t error_pause_ms = 100;       // after a failed accept, instead of spinning
};

using ConnectionBody = std::function<void(UniqueFd)>;

// Runs accept_connections on a thread of its own. The thread runs until stop(); the server
// programs never stop theirs, tests do.
class AcceptLoop {
public:
    AcceptLoop(UniqueFd listener, ConnectionBody body, AcceptOptions opts = {});
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    // Stops accepting and joins the accept thread; running connections go on to their end.
    void stop();
    // Waits up to timeout_ms for every connection thread to end; true when none is left.
    bool wait_idle(int64_t timeout_ms) const;
    std::size_t open_connections() const { return open_->load(); }

private:
    UniqueFd listener_;
    std::shared_ptr<std::atomic<std::size_t>> open_;
    StopFlag stop_;
    std::thread thread_;
};

// The loop itself: accept, start a detached connection thread running body(socket).
void accept_connections(int listener, const ConnectionBody& body, const AcceptOptions& opts,
                        StopFlag& stop, const std::shared_ptr<std::atomic<std::size_t>>& open);

}  // namespace kroa
