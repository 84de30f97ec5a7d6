// The byte stream one phone connection reads and writes: a TLS server session over a socket
// of its own, written with MSG_NOSIGNAL, with an optional deadline on reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <openssl/ssl.h>

#include "server/net.hpp"

namespace kroa {

// What the connection loop reads from and writes to; tests put a scripted stream behind it.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads at most n bytes: > 0 bytes read, 0 end of stream, < 0 error or time-out.
    virtual long read_some(char* buf, std::size_t n) = 0;
    // Writes every byte; false on error or time-out.
    virtual bool write_all(std::string_view bytes) = 0;
    // Reads fail once real monotonic time (monotonic_ms) reaches this instant; 0 clears it.
    virtual void set_read_deadline(int64_t /*mono_ms*/) {}
    // Nothing more will be written: the peer sees the end of the reply now.
    virtual void end_writing() {}
};

class TlsStream final : public ByteStream {
public:
    // Takes the socket. Null when the session cannot be created; the socket is then closed.
    // The handshake runs inside the first read.
    static std::unique_ptr<TlsStream> open(UniqueFd fd, SSL_CTX* ctx);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    long read_some(char* buf, std::size_t n) override;
    bool write_all(std::string_view bytes) override;

    void set_read_deadline(int64_t mono_ms) override;
    // Sends the close_notify alert (after a clean session only).
    void close_notify();

    struct Socket {
        int fd = -1;
        int64_t deadline_mono_ms = 0;
    };

private:
    TlsStream(UniqueFd fd, SSL* ssl);
    void note_failure(int ret);

    UniqueFd fd_;
    SSL* ssl_;
    std::unique_ptr<Socket> sock_;
    bool failed_ = false;
};

// The OpenSSL error queue of this thread as one text (and the queue emptied).
std::string tls_error_text();

}  // namespace kroa
