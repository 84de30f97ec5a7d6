#include "web/web_reply.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace kroa {

const char* web_reason_phrase(uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 421: return "Misdirected Request";
        case 429: return "Too Many Requests";
        default: return "Error";
    }
}

std::string web_reply_head(const WebReply& reply) {
    std::string h = "HTTP/1.1 ";
    h += std::to_string(reply.status);
    h += ' ';
    h += web_reason_phrase(reply.status);
    h += "\r\nContent-Type: ";
    h += reply.content_type;
    h += "\r\nContent-Length: ";
    h += std::to_string(reply.file.valid() ? reply.file_size : reply.body.size());
    h += "\r\nConnection: close"
         "\r\nCache-Control: no-store"
         "\r\nX-Content-Type-Options: nosniff"
         "\r\nX-Frame-Options: DENY"
         "\r\nReferrer-Policy: no-referrer"
         "\r\nX-Robots-Tag: noindex, nofollow"
         "\r\nContent-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
         "data: blob:; media-src 'self' blob:; frame-ancestors 'none'\r\n";
    for (const std::string& line : reply.headers) {
        h += line;
        h += "\r\n";
    }
    h += "\r\n";
    return h;
}

namespace {

WebReply reply_of(uint16_t status, std::string_view content_type, std::string body) {
    WebReply r;
    r.status = status;
    r.content_type = std::string(content_type);
    r.body = std::move(body);
    return r;
}

}  // namespace

WebReply web_json_reply(uint16_t status, const ValueJson& value) {
    return reply_of(status, kJsonType, dump_compact(value));
}

WebReply web_error_reply(uint16_t status, std::string_view text) {
    ValueJson v;
    v["eroare"] = std::string(text);
    return web_json_reply(status, v);
}

WebReply web_send_file(std::string_view content_type, std::string_view bytes) {
    return reply_of(200, content_type, std::string(bytes));
}

WebReply web_send_open_file(std::string_view content_type, UniqueFd fd, uint64_t size) {
    WebReply r = reply_of(200, content_type, {});
    r.file = std::move(fd);
    r.file_size = size;
    return r;
}

namespace {

bool write_file_body(ByteStream& stream, int fd, uint64_t size) {
    auto buf = std::make_unique<char[]>(kFileChunk);
    for (uint64_t sent = 0; sent < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kFileChunk, size - sent));
        const ssize_t n = ::pread(fd, buf.get(), want, static_cast<off_t>(sent));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // shorter than when it was opened
        if (!stream.write_all(std::string_view(buf.get(), static_cast<std::size_t>(n)))) return false;
        sent += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

bool write_web_reply(ByteStream& stream, const WebReply& reply) {
    if (!stream.write_all(web_reply_head(reply))) return false;
    if (reply.file.valid()) return write_file_body(stream, reply.file.get(), reply.file_size);
    return stream.write_all(reply.body);
}

}  // namespace kroa
