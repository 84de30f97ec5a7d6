#include "server/http.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

namespace kroa {

const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n == name) return &v;
    return nullptr;
}

std::optional<std::size_t> find_head_end(std::string_view buf, std::size_t from) {
    std::size_t p = buf.find("\r\n\r\n", from);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

namespace {

// Splits at every occurrence of sep; n separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, p - start));
        start = p + sep.size();
    }
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<HttpRequest> parse_request_head(std::string_view head) {
    const std::string text = utf8_lossy(head);
    std::vector<std::string_view> lines = split(text, "\r\n");
    std::vector<std::string_view> words = split(lines[0], " ");
    if (words.size() < 2) return std::nullopt;
    HttpRequest req;
    req.method = std::string(words[0]);
    std::string_view target = words[1];
    std::size_t q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) req.malformed = true;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (colon > 0 && (line[colon - 1] == ' ' || line[colon - 1] == '\t')) req.malformed = true;
        std::string name = ascii_lower(trim_ws(line.substr(0, colon)));
        std::string value = trim_ws(line.substr(colon + 1));
        if (name == "content-length") req.content_length = parse_unsigned_decimal(value).value_or(0);
        req.headers.emplace_back(std::move(name), std::move(value));
    }
    return req;
}

std::optional<uint64_t> parse_unsigned_decimal(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<int64_t> parse_signed_decimal(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '+') return std::nullopt;
    auto mag = parse_unsigned_decimal(s);
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (!mag || *mag > limit) return std::nullopt;
    return neg ? static_cast<int64_t>(0 - *mag) : static_cast<int64_t>(*mag);
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) need = 2;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        std::size_t j = i + 1;
        bool ok = need > 0;
        for (int k = 0; ok && k < need; ++k) {
            auto c = j < n ? static_cast<unsigned char>(s[j]) : 0;
            if (j >= n || c < lo || c > hi) {
                ok = false;
                break;
            }
            lo = 0x80, hi = 0xBF;
            ++j;
        }
        // A broken sequence gives one replacement for the bytes it took; the byte that broke
        // it starts the next round.
        if (ok) out.append(s.substr(i, j - i));
        else out += kReplacement;
        i = j;
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else if (s[i] == '+') {
            bytes += ' ';
        } else {
            bytes += s[i];
        }
    }
    return utf8_lossy(bytes);
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
    for (std::string_view piece : split(query, "&")) {
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        if (piece.substr(0, eq) == key) return percent_decode(piece.substr(eq + 1));
    }
    return std::nullopt;
}

const char* reason_phrase(uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        default: return "Error";
    }
}

std::string reply_head(uint16_t status, std::size_t body_length) {
    std::string h = "HTTP/1.1 ";
    h += std::to_string(status);
    h += ' ';
    h += reason_phrase(status);
    h += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
    h += std::to_string(body_length);
    h += "\r\nConnection: close\r\n\r\n";
    return h;
}

HttpReply http_reply_error(uint16_t status, std::string_view text) {
    TextJson v;
    v["eroare"] = std::string(text);
    return HttpReply{status, dump_compact(v)};
}

}  // namespace kroa
