#include "web/web_reply.hpp"

namespace kroa {

const char* web_reason_phrase(uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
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
    h += std::to_string(reply.body.size());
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

WebReply web_json_reply(uint16_t status, const ValueJson& value) {
    return WebReply{status, kJsonType, {}, dump_compact(value)};
}

WebReply web_error_reply(uint16_t status, std::string_view text) {
    ValueJson v;
    v["eroare"] = std::string(text);
    return web_json_reply(status, v);
}

WebReply web_send_file(std::string_view content_type, std::string_view bytes) {
    return WebReply{200, std::string(content_type), {}, std::string(bytes)};
}

}  // namespace kroa
