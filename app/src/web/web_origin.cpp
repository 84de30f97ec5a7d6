#include "web/web_origin.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace kroa {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view without_trailing_dot(std::string_view s) {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return s;
}

// The value of the only header of this name; nothing when it is missing or repeated.
const std::string* single_header(const HttpRequest& req, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [n, v] : req.headers) {
        if (n != name) continue;
        if (found) return nullptr;
        found = &v;
    }
    return found;
}

}  // namespace

std::string tunnel_host_name(std::string_view tunel_adresa) {
    std::string a = lower(trim_ws(tunel_adresa));
    std::string_view v = a;
    for (std::string_view scheme : {"https://", "http://"})
        if (v.starts_with(scheme)) v.remove_prefix(scheme.size());
    v = v.substr(0, v.find('/'));
    if (std::size_t colon = v.rfind(':'); colon != std::string_view::npos && all_digits(v.substr(colon + 1)))
        v = v.substr(0, colon);
    return std::string(without_trailing_dot(v));
}

bool web_host_allowed(std::string_view host, uint16_t port, std::string_view tunnel_host) {
    const std::string h = lower(host);
    const std::string with_port = ":" + std::to_string(port);
    for (std::string_view local : {"127.0.0.1", "localhost", "[::1]"})
        if (h == std::string(local) + with_port) return true;
    if (tunnel_host.empty()) return false;
    std::string_view name = h;
    if (std::size_t colon = name.rfind(':'); colon != std::string_view::npos && all_digits(name.substr(colon + 1)))
        name = name.substr(0, colon);
    return without_trailing_dot(name) == tunnel_host;
}

bool web_request_host_allowed(const HttpRequest& req, uint16_t port, std::string_view tunnel_host) {
    const std::string* host = single_header(req, "host");
    return host && web_host_allowed(*host, port, tunnel_host);
}

bool web_post_from_page(const HttpRequest& req) {
    const std::string* type = req.header("content-type");
    if (type) {
        if (lower(trim_ws(std::string_view(*type).substr(0, type->find(';')))) != "application/json") return false;
    } else if (!(req.path == "/api/iesi" && req.content_length == 0)) {
        return false;
    }
    const std::string* site = req.header("sec-fetch-site");
    if (site && *site != "same-origin" && *site != "none") return false;
    const std::string* origin = req.header("origin");
    if (!origin) return true;
    // Under the page's Referrer-Policy (no-referrer) a browser may send "null" for the page's
    // own post; then only its fetch metadata, which no script can write, vouches for it.
    if (*origin == "null") return site && *site == "same-origin";
    const std::string* host = req.header("host");
    const std::size_t sep = origin->find("://");
    return host && sep != std::string::npos && lower(std::string_view(*origin).substr(sep + 3)) == lower(*host);
}

}  // namespace kroa
