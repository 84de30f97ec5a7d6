// The web page server's routing and its connection: one request per connection, routed in
// a fixed order (sign-in and sign-out, the page files, the probe, then the API behind the
// session check), answered with Connection: close.
#pragma once

#include <string>
#include <string_view>

#include "server/connection.hpp"
#include "server/http.hpp"
#include "server/net.hpp"
#include "web/web_reply.hpp"
#include "web/web_state.hpp"

namespace kroa {

// index.html as the web page gets it: web.js loaded before app.js, and a robots meta line
// right after <head>.
std::string web_index_html(std::string_view index_html);

WebReply web_router(WebState& web, const HttpRequest& req, BodyReader& body);

// Reads one request head (at most 16 KiB), routes it and writes the reply. Whatever cannot
// be read as a request is closed without a reply. head_done runs once the head is in.
void web_connection(WebState& web, ByteStream& stream, const HeadDone& head_done = {});

// The accept thread's body: one accepted socket, with the time-outs and the head deadline.
void web_connection_thread(WebState& web, UniqueFd fd, const HeadDone& head_done = {});

}  // namespace kroa
