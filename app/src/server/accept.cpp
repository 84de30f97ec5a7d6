#include "server/accept.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kroa {

namespace {

// Connection threads run TLS and a parse; they need far less than the 8 MiB default, and a
// few hundred idle connections should not reserve gigabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kConnectionStack = 2u << 20;
#else
constexpr std::size_t kConnectionStack = 256u << 10;
#endif

// How many finished connection threads may wait for the next connection, and how long.
// Starting a thread, with OpenSSL's per-thread state, costs more than a handshake on a busy
// machine; a waiting thread takes the next connection at once.
constexpr std::size_t kMaxIdleThreads = 16;
constexpr auto kIdleKeep = std::chrono::seconds(30);

struct WorkerArgs {
    ConnectionBody body;
    Accepted conn;
    std::shared_ptr<ConnectionThreads> pool;
    std::shared_ptr<std::atomic<std::size_t>> open;
};

// The source address of an accepted connection as a key: the address bytes alone, an
// IPv4-mapped IPv6 address as its IPv4 bytes.
std::string address_key(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a).sin_addr;
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::string(reinterpret_cast<const char*>(&v6.s6_addr[12]), 4);
        return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    }
    return {};
}

// One connection of `peer` ended. The caller holds pool.mu.
void release_address(ConnectionThreads& pool, const std::string& peer) {
    auto it = pool.per_address.find(peer);
    if (it != pool.per_address.end() && --it->second == 0) pool.per_address.erase(it);
}

// Gives back a connection's place: its watch, its address's share and its count. The caller
// holds pool.mu.
void release_slot(ConnectionThreads& pool, std::atomic<std::size_t>& open,
                  std::map<uint64_t, ConnectionSlot>::iterator it) {
    ::close(it->second.watch);
    release_address(pool, it->second.peer);
    pool.slots.erase(it);
    open.fetch_sub(1);
}

// Pushes out the oldest connection whose head has not come: its socket is shut down, so its
// thread's read fails at once, and its place is free from now on. False when every open
// connection has sent its head. The caller holds pool.mu.
bool evict_oldest_waiting(ConnectionThreads& pool, std::atomic<std::size_t>& open) {
    for (auto it = pool.slots.begin(); it != pool.slots.end(); ++it) {
        if (it->second.head_done) continue;
        ::shutdown(it->second.watch, SHUT_RDWR);
        release_slot(pool, open, it);
        ++pool.evicted;
        return true;
    }
    return false;
}

void* connection_main(void* arg) {
    std::unique_ptr<WorkerArgs> w(static_cast<WorkerArgs*>(arg));
    auto pool = w->pool;
    Accepted conn = std::move(w->conn);
    for (;;) {
        const uint64_t seq = conn.seq;
        ConnectionThreads& p = *pool;
        const HeadDone head_done = [&p, seq] {
            std::lock_guard<std::mutex> lk(p.mu);
            auto it = p.slots.find(seq);
            if (it != p.slots.end()) it->second.head_done = true;
        };
        w->body(std::move(conn.fd), head_done);
        std::unique_lock<std::mutex> lk(pool->mu);
        // An evicted connection's place was given back when it was pushed out.
        if (auto it = pool->slots.find(seq); it != pool->slots.end()) release_slot(*pool, *w->open, it);
        if (pool->closing || pool->idle >= kMaxIdleThreads) break;
        ++pool->idle;
        pool->cv.wait_for(lk, kIdleKeep, [&] { return pool->closing || !pool->waiting.empty(); });
        --pool->idle;
        if (pool->waiting.empty()) break;
        conn = std::move(pool->waiting.front());
        pool->waiting.pop_front();
    }
    w.reset();  // drop the body's handles before the thread stops counting
    pool->threads.fetch_sub(1);
    return nullptr;
}

bool start_connection_thread(std::unique_ptr<WorkerArgs> args, std::size_t stack) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, connection_main, args.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;  // args (and with them the socket) are freed here
    args.release();
    return true;
}

}  // namespace

void accept_connections(int listener, const ConnectionBody& body, const AcceptOptions& opts, StopFlag& stop,
                        const std::shared_ptr<std::atomic<std::size_t>>& open,
                        const std::shared_ptr<ConnectionThreads>& pool) {
    const std::size_t stack = opts.stack_bytes ? opts.stack_bytes : kConnectionStack;
    while (!stop.stop_requested()) {
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        UniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR) continue;
            // Out of descriptors or memory, or the listener was shut down: pause, not spin.
            stop.sleep_for_ms(opts.error_pause_ms);
            continue;
        }
        Accepted conn{std::move(fd), address_key(from)};
        {
            std::lock_guard<std::mutex> lk(pool->mu);
            auto mine = pool->per_address.find(conn.peer);
            if (opts.max_per_address != 0 && mine != pool->per_address.end() && mine->second >= opts.max_per_address)
                continue;  // closed at once
            if (open->load() >= opts.max_connections && !evict_oldest_waiting(*pool, *open))
                continue;  // every open connection has sent its head: closed at once
            const int watch = ::fcntl(conn.fd.get(), F_DUPFD_CLOEXEC, 0);
            if (watch < 0) continue;  // out of descriptors: closed at once
            ++pool->per_address[conn.peer];
            conn.seq = pool->next_seq++;
            pool->slots.emplace(conn.seq, ConnectionSlot{watch, conn.peer, false});
            open->fetch_add(1);
            if (pool->idle > pool->waiting.size()) {
                pool->waiting.push_back(std::move(conn));
                pool->cv.notify_one();
                continue;
            }
        }
        pool->threads.fetch_add(1);
        const uint64_t seq = conn.seq;
        auto args = std::make_unique<WorkerArgs>(WorkerArgs{body, std::move(conn), pool, open});
        if (!start_connection_thread(std::move(args), stack)) {
            pool->threads.fetch_sub(1);
            std::lock_guard<std::mutex> lk(pool->mu);
            if (auto it = pool->slots.find(seq); it != pool->slots.end()) release_slot(*pool, *open, it);
        }
    }
}

AcceptLoop::AcceptLoop(UniqueFd listener, ConnectionBody body, AcceptOptions opts)
    : listener_(std::move(listener)),
      open_(std::make_shared<std::atomic<std::size_t>>(0)),
      threads_(std::make_shared<ConnectionThreads>()) {
    thread_ = std::thread([this, body = std::move(body), opts]() mutable {
        accept_connections(listener_.get(), body, opts, stop_, open_, threads_);
        body = nullptr;  // release the server's handle with the loop
    });
}

AcceptLoop::~AcceptLoop() { stop(); }

void AcceptLoop::stop() {
    if (!thread_.joinable()) return;
    stop_.request_stop();
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    listener_.reset();
    std::lock_guard<std::mutex> lk(threads_->mu);
    threads_->closing = true;  // waiting threads end now
    stopped_ = true;
    threads_->cv.notify_all();
}

void AcceptLoop::end_connections() {
    std::lock_guard<std::mutex> lk(threads_->mu);
    for (const auto& [seq, slot] : threads_->slots) ::shutdown(slot.watch, SHUT_RDWR);
}

std::size_t AcceptLoop::evicted_connections() const {
    std::lock_guard<std::mutex> lk(threads_->mu);
    return threads_->evicted;
}

bool AcceptLoop::wait_idle(int64_t timeout_ms) const {
    StopFlag never;
    // After stop the connection threads end too; before it, finished ones wait for work.
    auto busy = [this] { return open_->load() != 0 || (stopped_ && threads_->threads.load() != 0); };
    for (int64_t waited = 0; busy(); waited += 10) {
        if (waited >= timeout_ms) return false;
        never.sleep_for_ms(10);
    }
    return true;
}

}  // namespace kroa
