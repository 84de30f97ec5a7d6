#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/os_error.hpp"
#include "platform/log.hpp"

namespace kroa {

namespace {

constexpr char kHandover = 'H';
constexpr char kCall = 'C';
constexpr char kTaken = 'K';
constexpr char kBusy = 'W';  // too many peers: sent instead of reading the request
constexpr uint32_t kMaxItems = 4096;
constexpr uint32_t kMaxItemBytes = 16u << 20;
constexpr int kPeerTimeoutMs = 10'000;
constexpr int kMaxPeers = 64;

bool write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool read_exact(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
uint64_t get_le(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::string encode_instance_request(char type, const std::vector<std::string_view>& items) {
    std::string out(1, type);
    put_u32(out, static_cast<uint32_t>(items.size()));
    for (std::string_view it : items) {
        put_u32(out, static_cast<uint32_t>(it.size()));
        out.append(it);
    }
    return out;
}

bool read_instance_request(int fd, char& type, std::vector<std::string>& items) {
    unsigned char head[5];
    if (!read_exact(fd, head, sizeof head)) return false;
    type = static_cast<char>(head[0]);
    uint64_t count = get_le(head + 1, 4);
    if (count > kMaxItems) return false;
    items.clear();
    for (uint64_t i = 0; i < count; ++i) {
        unsigned char len_bytes[4];
        if (!read_exact(fd, len_bytes, 4)) return false;
        uint64_t len = get_le(len_bytes, 4);
        if (len > kMaxItemBytes) return false;
        std::string item(len, '\0');
        if (len > 0 && !read_exact(fd, item.data(), len)) return false;
        items.push_back(std::move(item));
    }
    return true;
}

namespace {

bool write_reply(int fd, char kind, std::string_view data) {
    std::string out(1, kind);
    put_u64(out, data.size());
    out.append(data);
    return write_all(fd, out.data(), out.size());
}

bool read_reply(int fd, char& kind, std::string& data) {
    unsigned char head[9];
    if (!read_exact(fd, head, sizeof head)) return false;
    kind = static_cast<char>(head[0]);
    uint64_t len = get_le(head + 1, 8);
    if (len > (uint64_t{1} << 34)) return false;
    data.assign(len, '\0');
    return len == 0 || read_exact(fd, data.data(), len);
}

void set_timeouts(int fd, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

const char* const kBusyText = "the running instance is busy: too many calls are open; try again";

struct Connected {
    int fd = -1;
    bool no_instance = false;
    std::string problem;  // why not, when fd is -1 and there may be an instance
};

// Connects to the running instance, after checking the folder, and only to a listener of
// paths.owner. The socket may not exist yet while an instance that holds the lock is still
// starting, so refusals are retried until the deadline while the lock is held.
Connected connect_to_instance(const InstancePaths& paths, int64_t deadline) {
    Connected out;
    if (Status safe = check_instance_folder(paths); !safe) {
        // No folder, no listener in it.
        struct stat st {};
        out.no_instance = ::stat(paths.folder.c_str(), &st) != 0 && errno == ENOENT;
        out.problem = safe.error();
        return out;
    }
    sockaddr_un addr{};
    if (!fill_address(paths.socket, addr)) {
        out.problem = os_error_text(ENAMETOOLONG);
        return out;
    }
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            out.problem = os_error_text(errno);
            return out;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            if (Status own = check_instance_listener(fd, paths); !own) {
                ::close(fd);
                out.problem = own.error();
                return out;
            }
            out.fd = fd;
            return out;
        }
        const int e = errno;
        ::close(fd);
        const bool retry = e == ENOENT || e == ECONNREFUSED || e == EAGAIN;
        if (retry && !instance_running(paths)) {
            out.no_instance = true;
            return out;
        }
        if (!retry || monotonic_ms() >= deadline) {
            // A lock holder that never listened counts as no instance.
            out.no_instance = e == ENOENT || e == ECONNREFUSED;
            out.problem = e == EAGAIN ? kBusyText : os_error_text(e);
            return out;
        }
        ::usleep(50'000);
    }
}


int open_lock_file(const std::string& path, bool create) {
    return ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC, 0600);
}

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

InstancePaths instance_paths(const std::string& runtime_dir, const std::string& data_folder) {
    const std::string& dir = runtime_dir.empty() ? data_folder : runtime_dir;
    return {dir + "/com.dalvorn.kroa.sock", dir + "/com.dalvorn.kroa.lock", dir, ::geteuid()};
}

Status check_instance_listener(int connected_fd, const InstancePaths& paths) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(connected_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return err("the socket " + paths.socket + " does not tell who listens (" + os_error_text(errno) +
                   "); nothing was sent to it");
    if (cred.uid != paths.owner)
        return err("the socket " + paths.socket + " is held by another user (uid " + std::to_string(cred.uid) +
                   "); nothing was sent to it");
    return ok_status();
}

Status check_instance_folder(const InstancePaths& paths) {
    struct stat st {};
    if (::stat(paths.folder.c_str(), &st) != 0)
        return err("the folder " + paths.folder + " cannot be used: " + os_error_text(errno));
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (!S_ISDIR(st.st_mode)) return err("the folder " + paths.folder + " is not a folder");
    if (st.st_uid != paths.owner)
        return err("the folder " + paths.folder + " belongs to another user (uid " + std::to_string(st.st_uid) +
                   "); refusing to use it for the running instance's socket");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return err("the folder " + paths.folder + " may be written by other users (mode " + mode +
                   "); refusing to use it for the running instance's socket");
    return ok_status();
}

// ---- the lock (open file description locks: a test never takes the lock) ----

Result<InstanceLock> InstanceLock::take(const InstancePaths& paths) {
    int fd = open_lock_file(paths.lock, true);
    if (fd < 0) return err(os_error_text(errno));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EAGAIN || e == EACCES) return InstanceLock(-1);
        return err(os_error_text(e));
    }
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool instance_running(const InstancePaths& paths) {
    int fd = open_lock_file(paths.lock, false);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// ---- the running instance's side ----

void UnsentAnswers::add() {
    std::lock_guard<std::mutex> l(mu_);
    ++count_;
}

void UnsentAnswers::sent() {
    std::lock_guard<std::mutex> l(mu_);
    --count_;
    cv_.notify_all();
}

bool UnsentAnswers::wait_sent(int timeout_ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [this] { return count_ == 0; });
}

struct InstanceServer::Shared {
    Handlers handlers;
    std::mutex mu;
    int peers = 0;
    bool closing = false;  // the server is gone: peers still reading reach no handler
};

namespace {

void serve_peer(std::shared_ptr<InstanceServer::Shared> shared, int fd) {
    name_thread("instanta-peer");
    set_timeouts(fd, kPeerTimeoutMs);
    char type = 0;
    std::vector<std::string> items;
    if (read_instance_request(fd, type, items)) {
        // The handlers run under the lock, and never once the server is gone: what they
        // reach (the shell, the dispatcher) may be gone with it. They only hand work on.
        std::unique_lock<std::mutex> l(shared->mu);
        if (shared->closing) {
            l.unlock();
            write_reply(fd, static_cast<char>(InstanceReply::Kind::Error), "the running instance is ending");
        } else if (type == kHandover && !items.empty()) {
            std::string cwd = std::move(items.front());
            items.erase(items.begin());
            shared->handlers.on_handover(std::move(items), std::move(cwd));
            l.unlock();
            write_reply(fd, kTaken, {});
        } else if (type == kCall && items.size() == 2) {
            // The answer may come from another thread, much later (network commands).
            auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
            auto answer = std::make_shared<std::optional<InstanceReply>>();
            std::shared_ptr<UnsentAnswers> unsent = shared->handlers.unsent;
            shared->handlers.on_call(std::move(items[0]), std::move(items[1]),
                                     [done, answer, unsent](InstanceReply r) {
                                         std::lock_guard<std::mutex> g(done->first);
                                         if (answer->has_value()) return;
                                         // Counted before whoever answered can go on to quit.
                                         if (unsent) unsent->add();
                                         *answer = std::move(r);
                                         done->second.notify_all();
                                     });
            l.unlock();
            InstanceReply r;
            {
                std::unique_lock<std::mutex> w(done->first);
                done->second.wait(w, [&] { return answer->has_value(); });
                r = std::move(**answer);
            }
            write_reply(fd, static_cast<char>(r.kind), r.data);
            if (unsent) unsent->sent();
        }
    }
    ::close(fd);
    std::lock_guard<std::mutex> l(shared->mu);
    --shared->peers;
}

}  // namespace

Result<std::unique_ptr<InstanceServer>> InstanceServer::start(const InstancePaths& paths, Handlers handlers) {
    std::unique_ptr<InstanceServer> s(new InstanceServer());
    s->socket_path_ = paths.socket;
    s->shared_ = std::make_shared<Shared>();
    s->shared_->handlers = std::move(handlers);

    // Bound under a private name, made 0600, then moved into place: the socket is never
    // reachable with looser permissions.
    std::string tmp = paths.socket + "." + std::to_string(::getpid()) + ".tmp";
    sockaddr_un addr{};
    if (!fill_address(tmp, addr)) return err(os_error_text(ENAMETOOLONG));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(os_error_text(errno));
    ::unlink(tmp.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(tmp.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0 || ::rename(tmp.c_str(), paths.socket.c_str()) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return err(os_error_text(e));
    }
    if (::pipe2(s->wake_fd_, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(paths.socket.c_str());
        return err(os_error_text(e));
    }
    s->listen_fd_ = fd;
    s->acceptor_ = std::thread([srv = s.get()] { srv->accept_loop(); });
    return s;
}

void InstanceServer::accept_loop() {
    name_thread("instanta");
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            log_line("refused a peer of another user (uid " + std::to_string(cred.uid) + ")");
            ::close(peer);
            continue;
        }
        {
            std::lock_guard<std::mutex> l(shared_->mu);
            if (shared_->peers >= kMaxPeers) {
                // Say so, rather than leave the caller with a closed connection and no word.
                set_timeouts(peer, 100);
                write_reply(peer, kBusy, {});
                ::close(peer);
                continue;
            }
            ++shared_->peers;
        }
        std::thread(serve_peer, shared_, peer).detach();
    }
}

InstanceServer::~InstanceServer() {
    {
        std::lock_guard<std::mutex> l(shared_->mu);
        shared_->closing = true;
    }
    if (acceptor_.joinable()) {
        char b = 1;
        (void)!::write(wake_fd_[1], &b, 1);
        acceptor_.join();
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
    for (int fd : wake_fd_)
        if (fd >= 0) ::close(fd);
}

// ---- a later launch's side ----

Status hand_over_arguments(const InstancePaths& paths, const std::vector<std::string>& args,
                           const std::string& cwd, int timeout_ms) {
    int64_t deadline = monotonic_ms() + timeout_ms;
    Connected c = connect_to_instance(paths, deadline);
    if (c.fd < 0) return err(c.no_instance ? "no running instance" : c.problem);
    int64_t left = deadline - monotonic_ms();
    set_timeouts(c.fd, static_cast<int>(left > 1 ? left : 1));
    std::vector<std::string_view> items{cwd};
    for (const std::string& a : args) items.push_back(a);
    std::string req = encode_instance_request(kHandover, items);
    char kind = 0;
    std::string data;
    // A busy instance answers before reading: its answer may follow a failed write.
    const bool sent = write_all(c.fd, req.data(), req.size());
    const bool answered = read_reply(c.fd, kind, data);
    ::close(c.fd);
    if (answered && kind == kTaken && sent) return ok_status();
    if (answered && kind == kBusy) return err(kBusyText);
    return err("the running instance did not take the arguments");
}

CallOutcome call_running_instance(const InstancePaths& paths, std::string_view name,
                                  std::string_view args_json, int connect_timeout_ms) {
    CallOutcome out;
    Connected c = connect_to_instance(paths, monotonic_ms() + connect_timeout_ms);
    if (c.fd < 0) {
        if (c.no_instance) out.status = CallOutcome::Status::NoInstance;
        else out.problem = c.problem;
        return out;
    }
    const int fd = c.fd;
    std::string req = encode_instance_request(kCall, {name, args_json});
    char kind = 0;
    // A busy instance answers before reading: its answer may follow a failed write.
    const bool sent = write_all(fd, req.data(), req.size());
    const bool answered = read_reply(fd, kind, out.reply.data);
    if (answered && kind == kBusy) {
        out.problem = kBusyText;
    } else if (!sent) {
        out.problem = "the running instance did not take the call";
    } else if (!answered) {
        out.problem = "the running instance closed the connection without an answer";
    } else if (kind != 'J' && kind != 'B' && kind != 'E') {
        out.problem = "the running instance gave an answer of an unknown kind";
    } else {
        out.reply.kind = static_cast<InstanceReply::Kind>(kind);
        out.status = CallOutcome::Status::Answered;
    }
    ::close(fd);
    return out;
}

}  // namespace kroa
