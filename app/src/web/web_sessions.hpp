// Sign-in, sign-out, the session probe and the session check of the web page, the sign-in
// throttle, and the operations the commands use to end sessions.
//
// The client key of the throttle is the first "cf-connecting-ip" header, else "local".
// Through the tunnel Cloudflare's edge writes that header with the visitor's address, but a
// process on this PC (a browser's script included) can send any value, so the key alone
// would give a fresh count for every made-up address: the account name's own ceiling
// (kMaxNameFailures) holds whatever the key. Requests without the header share "local".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/connection.hpp"
#include "server/http.hpp"
#include "web/web_reply.hpp"
#include "web/web_state.hpp"

namespace kroa {

inline constexpr const char* kSessionCookie = "kroa_sesiune";
inline constexpr int64_t kSessionMs = 2'592'000'000;  // 30 days
inline constexpr uint32_t kMaxLoginFailures = 5;
inline constexpr int64_t kLoginBlockMs = 900'000;
inline constexpr uint64_t kLoginBodyLimit = 4096;
// The client key comes from a header anyone can write, so one account name also has a
// ceiling of its own: this many wrong sign-ins within kLoginBlockMs, whatever their keys.
inline constexpr std::size_t kMaxNameFailures = 10;

std::string web_client_key(const HttpRequest& req);
// The token of the first cookie header's kroa_sesiune=<64 bytes>, or nothing.
std::optional<std::string> session_cookie_value(const HttpRequest& req);

// What a sign-in sends: the JSON object's "utilizator" and "parola" texts; a member that is
// missing or not a text, or a body that is not a JSON object, reads as "".
struct LoginForm {
    std::string utilizator;
    std::string parola;
};
// The sign-in body: 1..kLoginBodyLimit bytes as announced, all of them; else nothing.
std::optional<LoginForm> read_login_body(const HttpRequest& req, BodyReader& body);

// POST /api/intra, POST /api/iesi, GET /api/eu.
WebReply web_login(WebState& web, const HttpRequest& req, BodyReader& body);
WebReply web_logout(WebState& web, const HttpRequest& req);
WebReply web_probe(WebState& web, const HttpRequest& req);

// The account name of the request's valid session, or nothing.
std::optional<std::string> web_session_user(WebState& web, const HttpRequest& req);

void clear_web_sessions(WebState& web);
// Every session whose account is this name (trimmed, letter case aside).
void drop_user_sessions(WebState& web, std::string_view utilizator);

}  // namespace kroa
