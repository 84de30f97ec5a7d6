#include "server/accept.hpp"

#include <cerrno>
#include <pthread.h>
#include <sys/socket.h>

namespace kroa {

namespace {

// Connection threads run TLS and a parse; they need far less than the 8 MiB default, and a
// few hundred idle connections should not reserve gigabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kConnectionStack = 2u << 20;
#else
constexpr std::size_t kConnectionStack = 256u << 10;
#endif

struct ConnectionJob {
    ConnectionBody body;
    UniqueFd fd;
};

struct JobAndCount {
    std::unique_ptr<ConnectionJob> job;
    std::shared_ptr<std::atomic<std::size_t>> open;
};

void* connection_main(void* arg) {
    std::unique_ptr<JobAndCount> j(static_cast<JobAndCount*>(arg));
    auto open = j->open;
    j->job->body(std::move(j->job->fd));
    j.reset();  // drop the body's handles before the connection stops counting
    open->fetch_sub(1);
    return nullptr;
}

bool start_connection_thread(ConnectionBody body, UniqueFd fd, std::size_t stack,
                             const std::shared_ptr<std::atomic<std::size_t>>& open) {
    auto arg = std::make_unique<JobAndCount>();
    arg->job = std::make_unique<ConnectionJob>(ConnectionJob{std::move(body), std::move(fd)});
    arg->open = open;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, connection_main, arg.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;  // arg (and with it the socket) is freed here
    arg.release();
    return true;
}

}  // namespace

void accept_connections(int listener, const ConnectionBody& body, const AcceptOptions& opts,
                        StopFlag& stop, const std::shared_ptr<std::atomic<std::size_t>>& open) {
    const std::size_t stack = opts.stack_bytes ? opts.stack_bytes : kConnectionStack;
    while (!stop.stop_requested()) {
        UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR) continue;
            // Out of descriptors or memory, or the listener was shut down: pause, not spin.
            stop.sleep_for_ms(opts.error_pause_ms);
            continue;
        }
        if (open->load() >= opts.max_connections) continue;  // closed at once
        open->fetch_add(1);
        if (!start_connection_thread(body, std::move(fd), stack, open)) open->fetch_sub(1);
    }
}

AcceptLoop::AcceptLoop(UniqueFd listener, ConnectionBody body, AcceptOptions opts)
    : listener_(std::move(listener)), open_(std::make_shared<std::atomic<std::size_t>>(0)) {
    thread_ = std::thread([this, body = std::move(body), opts]() mutable {
        accept_connections(listener_.get(), body, opts, stop_, open_);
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
}

bool AcceptLoop::wait_idle(int64_t timeout_ms) const {
    StopFlag never;
    for (int64_t waited = 0; open_->load() != 0; waited += 10) {
        if (waited >= timeout_ms) return false;
        never.sleep_for_ms(10);
    }
    return true;
}

}  // namespace kroa
