// The accept thread shared by the phone server and the web page server: every connection
// runs on a small-stacked thread of its own, at most a fixed number open at once. When they
// are all taken, a new connection pushes out the oldest one whose head has not come yet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "base/clock.hpp"
#include "server/net.hpp"

namespace kroa {

struct AcceptOptions {
    // Beyond this a new connection ends the oldest one still waiting for its head; when every
    // open connection has sent its head, the new one is closed at once.
    std::size_t max_connections = 512;
    // Open connections from one source address; beyond this one is closed at once, so a
    // single peer can never take the whole cap. 0: no limit per address.
    std::size_t max_per_address = 32;
    std::size_t stack_bytes = 0;        // 0: the default small stack of connection threads
    int64_t error_pause_ms = 100;       // after a failed accept, instead of spinning
};

// Called by a connection once its whole head has come: from then on it is never pushed out.
using HeadDone = std::function<void()>;
using ConnectionBody = std::function<void(UniqueFd, const HeadDone&)>;

// An accepted connection and the source address it counts against.
struct Accepted {
    UniqueFd fd;
    std::string peer;  // the address's bytes; empty when it could not be told
    uint64_t seq = 0;  // accept order; names its slot
};

// One open connection as the loop keeps it.
struct ConnectionSlot {
    int watch = -1;  // a duplicate of the socket, so the loop can shut it down
    std::string peer;
    bool head_done = false;
};

// Connection threads, the connections handed to those that wait for one, and how many
// connections each source address has open.
struct ConnectionThreads {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Accepted> waiting;
    std::size_t idle = 0;
    bool closing = false;
    std::atomic<std::size_t> threads{0};
    std::unordered_map<std::string, std::size_t> per_address;  // under mu
    // The open connections by accept order, under mu; the oldest first.
    std::map<uint64_t, ConnectionSlot> slots;
    uint64_t next_seq = 1;
    std::size_t evicted = 0;  // connections pushed out since the start, for tests
};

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
    // Shuts the open connections' sockets down, so their reads and writes fail at once and
    // their threads end (quitting; the replies they were making are lost).
    void end_connections();
    // Waits up to timeout_ms for every connection (and, after stop, every connection
    // thread) to end; true when none is left.
    bool wait_idle(int64_t timeout_ms) const;
    std::size_t open_connections() const { return open_->load(); }
    // Connections pushed out for a newer one since the start.
    std::size_t evicted_connections() const;

private:
    UniqueFd listener_;
    std::shared_ptr<std::atomic<std::size_t>> open_;
    std::shared_ptr<ConnectionThreads> threads_;
    StopFlag stop_;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// The loop itself: accept, and run body(socket, head_done) on a connection thread of its
// own: one that waits for work, else a new detached one.
void accept_connections(int listener, const ConnectionBody& body, const AcceptOptions& opts, StopFlag& stop,
                        const std::shared_ptr<std::atomic<std::size_t>>& open,
                        const std::shared_ptr<ConnectionThreads>& pool);

}  // namespace kroa
