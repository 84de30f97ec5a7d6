#include "server/connection.hpp"

#include <algorithm>
#include <cstring>

#include "base/clock.hpp"

namespace kroa {

long BodyReader::read(char* buf, std::size_t n) {
    if (n == 0) return 0;
    long got;
    if (pos_ < received_.size()) {
        std::size_t k = std::min(n, received_.size() - pos_);
        std::memcpy(buf, received_.data() + pos_, k);
        pos_ += k;
        got = static_cast<long>(k);
    } else {
        got = stream_.read_some(buf, n);
    }
    if (got > 0) delivered_ += static_cast<uint64_t>(got);
    else broken_ = true;
    return got;
}

void BodyReader::start_whole_read() {
    if (whole_read_started_ || whole_read_ms_ <= 0) return;
    whole_read_started_ = true;
    stream_.set_read_deadline(monotonic_ms() + whole_read_ms_);
}

bool read_body_exact(BodyReader& body, char* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        long r = body.read(out + filled, count - filled);
        if (r <= 0) return false;
        filled += static_cast<std::size_t>(r);
    }
    return true;
}

std::optional<std::string> read_request_body(const HttpRequest& req, BodyReader& body, uint64_t limit) {
    if (req.content_length == 0 || req.content_length > limit) return std::nullopt;
    body.start_whole_read();
    std::string out(static_cast<std::size_t>(req.content_length), '\0');
    if (!read_body_exact(body, out.data(), out.size())) return std::nullopt;
    return out;
}

std::optional<HeadBytes> read_head(ByteStream& s) {
    std::string buf;
    buf.reserve(2048);
    char scratch[kHeadReadSize];
    for (;;) {
        long r = s.read_some(scratch, sizeof scratch);
        if (r <= 0) return std::nullopt;
        // The blank line may straddle two reads: search again from three bytes back.
        std::size_t from = buf.size() >= 3 ? buf.size() - 3 : 0;
        buf.append(scratch, static_cast<std::size_t>(r));
        if (auto p = find_head_end(buf, from)) {
            // The limit holds for the head itself, whatever one read happened to bring.
            if (*p + 4 > kHeadLimit) return std::nullopt;
            HeadBytes h;
            h.rest = buf.substr(*p + 4);
            buf.resize(*p);
            h.head = std::move(buf);
            return h;
        }
        if (buf.size() > kHeadLimit) return std::nullopt;
    }
}

void drain_body(const HttpRequest& req, BodyReader& body, uint64_t limit) {
    if (body.broken() || req.content_length <= body.delivered()) return;
    uint64_t rest = req.content_length - body.delivered();
    if (rest > limit) return;
    body.start_whole_read();
    char scratch[kDrainReadSize];
    while (rest > 0) {
        long r = body.read(scratch, static_cast<std::size_t>(std::min<uint64_t>(rest, sizeof scratch)));
        if (r <= 0) return;
        rest -= static_cast<uint64_t>(r);
    }
}

bool serve_request(ByteStream& s, const std::string& peer_ip, const RequestHandler& handler,
                   const std::function<void()>& head_done, int64_t whole_read_ms) {
    auto head = read_head(s);
    if (!head) return false;
    if (head_done) head_done();
    auto req = parse_request_head(head->head);
    if (!req) return false;
    BodyReader body(std::move(head->rest), s, whole_read_ms);
    HttpReply reply = req->malformed ? http_reply_error(400, kBadHeadText) : handler(*req, body, peer_ip);
    drain_body(*req, body);
    std::string out = reply_head(reply.status, reply.body.size());
    out += reply.body;
    s.write_all(out);  // a failed write changes nothing: the connection closes either way
    return true;
}

void serve_tls_connection(UniqueFd fd, SSL_CTX* ctx, const RequestHandler& handler,
                          const ConnectionOptions& opts, const std::function<void()>& head_done) {
    set_socket_timeouts(fd.get(), opts.io_timeout_ms, opts.io_timeout_ms);
    const std::string peer = peer_ip_text(fd.get());
    auto tls = TlsStream::open(std::move(fd), ctx);
    if (!tls) return;
    if (opts.head_deadline_ms > 0) tls->set_read_deadline(monotonic_ms() + opts.head_deadline_ms);
    auto head_in = [&] {
        tls->set_read_deadline(0);
        if (head_done) head_done();
    };
    if (serve_request(*tls, peer, handler, head_in, opts.whole_body_ms)) tls->close_notify();
}

}  // namespace kroa
