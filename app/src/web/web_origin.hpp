// Which requests the web page server takes at all: the names the page is really reached by
// (a page elsewhere that rebinds its own name to 127.0.0.1 sends its own name), and for the
// sign-in and sign-out posts, a request the page itself can send but a form or a script of
// another site cannot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/http.hpp"

namespace kroa {

// The tunnel's public host name as the settings hold it ("https://", a path or a port
// typed with it are dropped), lower-cased; "" when none is set.
std::string tunnel_host_name(std::string_view tunel_adresa);

// The Host header's value names this server: 127.0.0.1, localhost or [::1] with its port,
// or the tunnel's host name (tunnel_host, as tunnel_host_name gives it) with or without a port.
bool web_host_allowed(std::string_view host, uint16_t port, std::string_view tunnel_host);

// The request carries exactly one Host header, and web_host_allowed holds for it.
bool web_request_host_allowed(const HttpRequest& req, uint16_t port, std::string_view tunnel_host);

// A sign-in or sign-out post as the page sends it: Content-Type application/json (a
// sign-out without a body may have none: no form can send that), an Origin, when one is
// sent, whose host is the request's own Host ("null" only with Sec-Fetch-Site same-origin),
// and no fetch metadata naming another site.
bool web_post_from_page(const HttpRequest& req);

}  // namespace kroa
