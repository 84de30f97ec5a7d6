// Small POSIX socket helpers shared by the phone server and its tests.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/socket.h>

#include "base/result.hpp"

namespace kroa {

// An owned file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Writes to a closed peer must come back as EPIPE, never as a signal. Called once at start;
// sockets are written with MSG_NOSIGNAL as well.
void ignore_sigpipe();
// Two servers of 512 connections each, with a watch descriptor per connection, need more
// than the usual soft limit of 1024 descriptors: the soft limit is raised to the hard one
// (every wait in the program is poll, never select). Called once at start.
void raise_descriptor_limit();

// A TCP listener on 0.0.0.0:port, or the system's error text.
Result<UniqueFd> bind_tcp_listener(uint16_t port);
// A TCP listener on 127.0.0.1:port only (0: any free port), or the system's error text.
Result<UniqueFd> bind_loopback_listener(uint16_t port);
// The port a socket listens on (port 0 asks the system for any free one).
std::optional<uint16_t> bound_port(int fd);
// A UDP socket bound to 0.0.0.0:port, or the system's error text.
Result<UniqueFd> bind_udp_socket(uint16_t port);

// The IP of a socket address without its port: dotted decimal for IPv4, the standard text for
// IPv6 (an IPv4-mapped IPv6 address is shown as IPv4). Empty when it is neither.
std::string address_ip_text(const sockaddr_storage& addr);
// The connected peer's IP as text; empty when the socket cannot tell it.
std::string peer_ip_text(int fd);
// Same address family and address; ports are not compared.
bool same_ip(const sockaddr_storage& a, const sockaddr_storage& b);

// Read and write time-outs of a socket; failures are ignored.
void set_socket_timeouts(int fd, int64_t read_ms, int64_t write_ms);

// One recv of at most n bytes (interrupted calls resumed). With a deadline (real monotonic
// ms, monotonic_ms; 0 none) a read that would end after it fails with ETIMEDOUT.
// > 0 bytes, 0 end of stream, < 0 error or time-out.
long recv_before(int fd, char* buf, std::size_t n, int64_t deadline_mono_ms);
// Sends every byte with MSG_NOSIGNAL (interrupted calls resumed); false on error or time-out.
bool send_all(int fd, std::string_view bytes);

}  // namespace kroa
