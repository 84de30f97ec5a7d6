// One phone connection from the accepted socket to the closed socket: TLS session, one
// request head, the handler, draining the unread body, the reply, close_notify.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <openssl/ssl.h>

#include "server/http.hpp"
#include "server/net.hpp"
#include "server/tls_stream.hpp"

namespace kroa {

// The request body: first the bytes that came behind the head, then the stream.
class BodyReader {
public:
    // whole_read_ms: the time a body that is read whole (or drained) may take, 0 none.
    BodyReader(std::string received, ByteStream& stream, int64_t whole_read_ms = 0)
        : received_(std::move(received)), stream_(stream), whole_read_ms_(whole_read_ms) {}

    // The rest of the body is about to be read whole: from now on it must come within the
    // whole-read time, however slowly it trickles. An upload read piece by piece never calls
    // this and keeps only the per-read time-out. The first call counts.
    void start_whole_read();

    // At most n bytes: from the bytes received with the head while any remain, else one
    // read of the stream. > 0 bytes, 0 end of stream, < 0 error or time-out.
    long read(char* buf, std::size_t n);
    uint64_t delivered() const { return delivered_; }
    // The stream ended or failed (a time-out included): nothing more will come.
    bool broken() const { return broken_; }

private:
    std::string received_;
    std::size_t pos_ = 0;
    ByteStream& stream_;
    uint64_t delivered_ = 0;
    bool broken_ = false;
    int64_t whole_read_ms_ = 0;
    bool whole_read_started_ = false;
};

// Fills exactly `count` bytes; false when the stream ends or fails first.
bool read_body_exact(BodyReader& body, char* out, std::size_t count);
// The whole body when content_length is 1..limit and every byte arrives within the
// whole-read time; else nothing.
std::optional<std::string> read_request_body(const HttpRequest& req, BodyReader& body, uint64_t limit);

struct HeadBytes {
    std::string head;  // before the blank line
    std::string rest;  // bytes that arrived behind it
};
// Reads until the blank line; nothing on end of stream, error, or more than kHeadLimit bytes
// without it.
std::optional<HeadBytes> read_head(ByteStream& s);

// Reads and drops what the handler left of a body when at most `limit` bytes are left,
// within the whole-read time; nothing when the body already ended or timed out, so a
// stalled client waits one time-out, not two.
void drain_body(const HttpRequest& req, BodyReader& body, uint64_t limit = kDrainLimit);

using RequestHandler =
    std::function<HttpReply(const HttpRequest& req, BodyReader& body, const std::string& peer_ip)>;

// Reads one request from the stream, runs the handler, drains, writes the reply. False when
// the connection ends without a reply. head_done runs once the head is complete;
// whole_read_ms is the BodyReader's.
bool serve_request(ByteStream& s, const std::string& peer_ip, const RequestHandler& handler,
                   const std::function<void()>& head_done = {}, int64_t whole_read_ms = 0);

struct ConnectionOptions {
    int64_t io_timeout_ms = 60'000;     // each read and write of the socket
    int64_t head_deadline_ms = 15'000;  // from accept to the end of the head, handshake included
    // A small body a route reads whole (hello, levels) and a drained rest; an upload's body
    // has only the per-read time-out.
    int64_t whole_body_ms = 30'000;
};

// The whole life of one accepted connection; the socket is always closed on return.
// head_done runs once the TLS handshake and the head are through.
void serve_tls_connection(UniqueFd fd, SSL_CTX* ctx, const RequestHandler& handler,
                          const ConnectionOptions& opts, const std::function<void()>& head_done = {});

}  // namespace kroa
