#include "server/net.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/os_error.hpp"

namespace kroa {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

void raise_descriptor_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
}

namespace {

Result<UniqueFd> bind_any(int type, uint16_t port, in_addr_t address = INADDR_ANY) {
    UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return err(os_error_text(errno));
    if (type == SOCK_STREAM) {
        // Lets a restarted program take its port back from connections still in TIME_WAIT;
        // a port that another program listens on stays refused.
        int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return err(os_error_text(errno));
    if (type == SOCK_STREAM && ::listen(fd.get(), SOMAXCONN) != 0) return err(os_error_text(errno));
    return fd;
}

}  // namespace

Result<UniqueFd> bind_tcp_listener(uint16_t port) { return bind_any(SOCK_STREAM, port); }
Result<UniqueFd> bind_udp_socket(uint16_t port) { return bind_any(SOCK_DGRAM, port); }
Result<UniqueFd> bind_loopback_listener(uint16_t port) { return bind_any(SOCK_STREAM, port, INADDR_LOOPBACK); }

std::optional<uint16_t> bound_port(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return std::nullopt;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return std::nullopt;
}

std::string address_ip_text(const sockaddr_storage& addr) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        if (::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf)) return buf;
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
            if (::inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], buf, sizeof buf)) return buf;
        } else if (::inet_ntop(AF_INET6, &a.sin6_addr, buf, sizeof buf)) {
            return buf;
        }
    }
    return {};
}

std::string peer_ip_text(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return address_ip_text(ss);
}

bool same_ip(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

void set_socket_timeouts(int fd, int64_t read_ms, int64_t write_ms) {
    auto tv = [](int64_t ms) {
        timeval t{};
        t.tv_sec = static_cast<time_t>(ms / 1000);
        t.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
        return t;
    };
    timeval r = tv(read_ms), w = tv(write_ms);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

namespace {

// The socket's own read time-out in ms (SO_RCVTIMEO); 0 none.
int64_t read_timeout_ms(int fd) {
    timeval t{};
    socklen_t len = sizeof t;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, &len) != 0) return 0;
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

}  // namespace

long recv_before(int fd, char* buf, std::size_t n, int64_t deadline_mono_ms) {
    // The wait for the deadline still ends at the per-read time-out, whichever comes first.
    const int64_t per_read = deadline_mono_ms != 0 ? read_timeout_ms(fd) : 0;
    for (;;) {
        if (deadline_mono_ms != 0) {
            int64_t left = deadline_mono_ms - monotonic_ms();
            if (left <= 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            if (per_read > 0) left = std::min(left, per_read);
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            if (r < 0) return -1;
        }
        ssize_t got = ::recv(fd, buf, n, 0);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace kroa
