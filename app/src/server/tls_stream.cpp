#include "server/tls_stream.hpp"

#include <cerrno>
#include <climits>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include "base/clock.hpp"

namespace kroa {

namespace {

using Socket = TlsStream::Socket;

int sock_write(BIO* b, const char* buf, int len) {
    auto* s = static_cast<Socket*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    for (;;) {
        ssize_t n = ::send(s->fd, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int sock_read(BIO* b, char* buf, int len) {
    auto* s = static_cast<Socket*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    for (;;) {
        if (s->deadline_mono_ms != 0) {
            int64_t left = s->deadline_mono_ms - monotonic_ms();
            if (left <= 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            pollfd p{s->fd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            if (r < 0) return -1;
        }
        ssize_t n = ::recv(s->fd, buf, static_cast<std::size_t>(len), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

long sock_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int sock_create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

const BIO_METHOD* socket_method() {
    static const BIO_METHOD* m = [] {
        BIO_METHOD* bm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kroa socket");
        if (!bm) return static_cast<BIO_METHOD*>(nullptr);
        BIO_meth_set_write(bm, sock_write);
        BIO_meth_set_read(bm, sock_read);
        BIO_meth_set_ctrl(bm, sock_ctrl);
        BIO_meth_set_create(bm, sock_create);
        return bm;
    }();
    return m;
}

}  // namespace

std::string tls_error_text() {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out.empty() ? std::string("eroare TLS necunoscuta") : out;
}

TlsStream::TlsStream(UniqueFd fd, SSL* ssl) : fd_(std::move(fd)), ssl_(ssl), sock_(std::make_unique<Socket>()) {
    sock_->fd = fd_.get();
}

std::unique_ptr<TlsStream> TlsStream::open(UniqueFd fd, SSL_CTX* ctx) {
    const BIO_METHOD* m = socket_method();
    SSL* ssl = m ? SSL_new(ctx) : nullptr;
    BIO* bio = ssl ? BIO_new(m) : nullptr;
    if (!bio) {
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    std::unique_ptr<TlsStream> s(new TlsStream(std::move(fd), ssl));
    BIO_set_data(bio, s->sock_.get());
    SSL_set_bio(ssl, bio, bio);
    SSL_set_accept_state(ssl);
    return s;
}

TlsStream::~TlsStream() {
    SSL_free(ssl_);
    ERR_clear_error();
}

void TlsStream::note_failure(int ret) {
    // A protocol failure ends the session; a socket error or time-out does not, so a reply
    // can still go out after a body that stopped coming.
    if (SSL_get_error(ssl_, ret) == SSL_ERROR_SSL) failed_ = true;
    ERR_clear_error();
}

long TlsStream::read_some(char* buf, std::size_t n) {
    if (failed_) return -1;
    std::size_t got = 0;
    int r = SSL_read_ex(ssl_, buf, n, &got);
    if (r == 1) return static_cast<long>(got);
    bool eof = SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN;
    note_failure(r);
    return eof ? 0 : -1;
}

bool TlsStream::write_all(std::string_view bytes) {
    if (failed_) return false;
    while (!bytes.empty()) {
        std::size_t put = 0;
        int r = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &put);
        if (r != 1) {
            note_failure(r);
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

void TlsStream::set_read_deadline(int64_t mono_ms) { sock_->deadline_mono_ms = mono_ms; }

void TlsStream::close_notify() {
    if (failed_ || !SSL_is_init_finished(ssl_)) return;
    if (SSL_shutdown(ssl_) < 0) ERR_clear_error();
}

}  // namespace kroa
