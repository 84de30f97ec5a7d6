// The web page server's replies: the record a route returns and its exact form on the wire,
// with the security headers every reply carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace kroa {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

struct WebReply {
    uint16_t status = 200;
    std::string content_type;
    std::vector<std::string> headers;  // complete header lines without their line end
    std::string body;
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

}  // namespace kroa
