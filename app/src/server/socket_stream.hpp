// A plain (unencrypted) socket as a ByteStream, with an optional deadline on reads: the web
// page server's connections, which arrive from the tunnel client on the loopback address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sys/socket.h>

#include "server/net.hpp"
#include "server/tls_stream.hpp"

namespace kroa {

class SocketStream final : public ByteStream {
public:
    explicit SocketStream(UniqueFd fd) : fd_(std::move(fd)) {}

    long read_some(char* buf, std::size_t n) override { return recv_before(fd_.get(), buf, n, deadline_mono_ms_); }
    bool write_all(std::string_view bytes) override { return send_all(fd_.get(), bytes); }

    void set_read_deadline(int64_t mono_ms) override { deadline_mono_ms_ = mono_ms; }
    void end_writing() override { ::shutdown(fd_.get(), SHUT_WR); }
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    int64_t deadline_mono_ms_ = 0;
};

}  // namespace kroa
