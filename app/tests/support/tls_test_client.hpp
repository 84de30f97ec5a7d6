// A TLS client for the server tests: connects to a loopback port, pins the server's
// certificate by its SHA-256, sends raw bytes and reads the raw answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/sha256.hpp"
#include "server/net.hpp"

namespace kroa::test_support {

// A plain TCP connection to 127.0.0.1:port (invalid on failure).
inline UniqueFd tcp_connect(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return UniqueFd();
    return fd;
}

// The port a bound socket got.
inline uint16_t local_port(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

class TlsClient {
public:
    // Connects and completes the handshake; null on failure. The server's certificate must
    // hash to `pin` when one is given.
    static std::unique_ptr<TlsClient> connect(uint16_t port, const std::string& pin = {}) {
        static SSL_CTX* ctx = [] {
            SSL_CTX* c = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);  // pinned by hash below
            return c;
        }();
        UniqueFd fd = tcp_connect(port);
        if (!fd.valid()) return nullptr;
        std::unique_ptr<TlsClient> c(new TlsClient(std::move(fd), SSL_new(ctx)));
        SSL_set_fd(c->ssl_, c->fd_.get());
        if (SSL_connect(c->ssl_) != 1) return nullptr;
        X509* peer = SSL_get1_peer_certificate(c->ssl_);
        if (!peer) return nullptr;
        unsigned char* der = nullptr;
        int len = i2d_X509(peer, &der);
        c->cert_der_.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
        OPENSSL_free(der);
        X509_free(peer);
        if (!pin.empty() && sha256_hex(c->cert_der_) != pin) return nullptr;
        return c;
    }
    ~TlsClient() {
        SSL_free(ssl_);
        ERR_clear_error();
    }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t put = 0;
            if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &put) != 1) return false;
            bytes.remove_prefix(put);
        }
        return true;
    }

    // Everything until the server ends the session; clean_close tells whether it sent
    // close_notify.
    std::string read_all() {
        std::string out;
        char buf[16384];
        for (;;) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl_, buf, sizeof buf, &got) == 1) {
                out.append(buf, got);
                continue;
            }
            clean_close_ = SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN;
            ERR_clear_error();
            return out;
        }
    }

    bool clean_close() const { return clean_close_; }
    const std::string& cert_der() const { return cert_der_; }
    SSL* ssl() { return ssl_; }

private:
    TlsClient(UniqueFd fd, SSL* ssl) : fd_(std::move(fd)), ssl_(ssl) {}
    UniqueFd fd_;
    SSL* ssl_;
    std::string cert_der_;
    bool clean_close_ = false;
};

// One whole exchange: the raw answer, empty when the server closed without one.
inline std::string https_exchange(uint16_t port, std::string_view request) {
    auto c = TlsClient::connect(port);
    if (!c || !c->send(request)) return {};
    return c->read_all();
}

}  // namespace kroa::test_support
