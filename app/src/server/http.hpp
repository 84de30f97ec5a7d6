// The phone protocol's HTTP pieces that need no socket: finding and parsing a request head,
// number grammars, query parameters, percent decoding, and the reply head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kroa {

struct HttpRequest {
    std::string method;  // as sent; compared case-sensitively
    std::string path;    // up to the first '?', never decoded
    std::string query;   // after the first '?'
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
    uint64_t content_length = 0;
    // A header line with blanks before its colon, or a folded line (one that starts with a
    // blank): the request is refused with 400, since a proxy in front may read it otherwise.
    bool malformed = false;

    // The value of the first header with this (lower-case) name.
    const std::string* header(std::string_view name) const;
};

struct HttpReply {
    uint16_t status = 200;
    std::string body;  // JSON
};

constexpr std::size_t kHeadReadSize = 4096;
constexpr std::size_t kHeadLimit = 16384;  // the head with its blank line, exactly
constexpr uint64_t kDrainLimit = 64ull << 20;
constexpr std::size_t kDrainReadSize = 8192;

// Position of the first CR LF CR LF in buf at or after `from`.
std::optional<std::size_t> find_head_end(std::string_view buf, std::size_t from = 0);

// Parses a head (the bytes before its blank line). Nothing when there is no request line or
// the request line has no second word: the connection is then closed without a reply.
// Header lines without a colon are skipped; see `malformed` for the ones that are refused.
std::optional<HttpRequest> parse_request_head(std::string_view head);

// An optional '+', then at least one digit, no overflow.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view s);
// An optional '+' or '-', then at least one digit, within signed 64 bits.
std::optional<int64_t> parse_signed_decimal(std::string_view s);

// Bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD (one per maximal subpart).
std::string utf8_lossy(std::string_view bytes);

// %XX escapes and '+' as a blank; a '%' without two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// The decoded value of the first key=value piece of the query whose raw key equals `key`.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

const char* reason_phrase(uint16_t status);

// Status line and the fixed headers of every phone reply, ending with the blank line.
std::string reply_head(uint16_t status, std::size_t body_length);

// The error text of a refused (malformed) head.
inline constexpr const char* kBadHeadText = "antet gresit";

// A reply whose body is {"eroare": text}.
HttpReply http_reply_error(uint16_t status, std::string_view text);

}  // namespace kroa
