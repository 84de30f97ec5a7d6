// The web page server's replies: the record a route returns and its exact form on the wire,
// with the security headers every reply carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "server/net.hpp"
#include "server/tls_stream.hpp"

namespace kroa {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

struct WebReply {
    uint16_t status = 200;
    std::string content_type;
    std::vector<std::string> headers;  // complete header lines without their line end
    std::string body;
    // A file sent in place of `body`, `file_size` bytes from its start: it goes out in
    // pieces as the socket takes them, so a reply holds one buffer whatever the file's size.
    UniqueFd file;
    uint64_t file_size = 0;
    // The request's body is not read, nor waited for: the reply goes out at once and the
    // connection closes (a blocked sign-in).
    bool body_unwanted = false;
};

// "OK", "Bad Request", ... for the statuses the web page answers; "Error" for any other.
const char* web_reason_phrase(uint16_t status);

// The status line, the fixed headers, the reply's own lines and the blank line.
std::string web_reply_head(const WebReply& reply);

// Compact JSON; a value's object keys are already in ascending order.
WebReply web_json_reply(uint16_t status, const ValueJson& value);
// {"eroare": text}
WebReply web_error_reply(uint16_t status, std::string_view text);
WebReply web_send_file(std::string_view content_type, std::string_view bytes);
// 200 with the first `size` bytes of an open regular file; the reply owns the descriptor.
WebReply web_send_open_file(std::string_view content_type, UniqueFd fd, uint64_t size);

// The bytes a file reply sends at a time.
inline constexpr std::size_t kFileChunk = 64u << 10;

// The head, then the body or the file. False when the peer stopped taking it or the file
// ended before its announced size (the connection must then close: the length was sent).
bool write_web_reply(ByteStream& stream, const WebReply& reply);

}  // namespace kroa
