#include "web/web_sessions.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <thread>

#include "base/file_replace.hpp"
#include "base/random.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "store/settings_changes.hpp"
#include "store/web_accounts.hpp"

namespace kroa {

namespace {

constexpr std::size_t kTokenHexLength = 64;

using Sessions = std::map<std::string, Session>;
using Attempts = std::unordered_map<std::string, LoginAttempt>;

// Called with the sessions lock held, so saves never interleave. A failed save is ignored:
// memory keeps the sessions and the next save writes them again.
void save_web_sessions(WebState& web, const Sessions& sessions) {
    (void)write_file_replace(web_sessions_path(web), write_sessions(sessions), FileAccess::Private);
}

// Blocks that ran out, and keys whose last counted attempt is older than a block, are
// forgotten, so the map cannot grow with every address that ever tried once.
void prune_attempts(Attempts& attempts, int64_t now) {
    std::erase_if(attempts, [now](const auto& kv) {
        const LoginAttempt& a = kv.second;
        if (a.blocked_until != 0) return a.blocked_until <= now;
        return now - a.last_ms >= kLoginBlockMs;
    });
}

WebReply wait_reply(int64_t ms_left) {
    ValueJson v;
    v["eroare"] = "blocat";
    v["secunde"] = ms_left / 1000;
    return web_json_reply(429, v);
}

std::optional<WebReply> blocked_reply(const Attempts& attempts, const std::string& key, int64_t now) {
    auto it = attempts.find(key);
    if (it == attempts.end() || it->second.failures < kMaxLoginFailures || it->second.blocked_until <= now)
        return std::nullopt;
    WebReply r = wait_reply(it->second.blocked_until - now);
    r.body_unwanted = true;
    return r;
}

using NameFailures = std::unordered_map<std::string, std::deque<int64_t>>;

// Takes a place for one more try of the name, unless its ceiling is reached: then the
// reply that names the wait. Times that left the window are forgotten first, and names
// with none left are dropped, so the map holds only names tried in the last window.
std::optional<WebReply> take_name_try(NameFailures& failures, const std::string& name, int64_t now) {
    for (auto it = failures.begin(); it != failures.end();) {
        std::deque<int64_t>& times = it->second;
        while (!times.empty() && now - times.front() >= kLoginBlockMs) times.pop_front();
        it = times.empty() ? failures.erase(it) : std::next(it);
    }
    std::deque<int64_t>& times = failures[name];
    if (times.size() >= kMaxNameFailures) return wait_reply(times.front() + kLoginBlockMs - now);
    times.push_back(now);
    return std::nullopt;
}

// A try that turned out right (or was never checked) is not a wrong sign-in.
void give_back_name_try(NameFailures& failures, const std::string& name, int64_t now) {
    auto it = failures.find(name);
    if (it == failures.end()) return;
    auto at = std::find(it->second.rbegin(), it->second.rend(), now);
    if (at != it->second.rend()) it->second.erase(std::next(at).base());
    if (it->second.empty()) failures.erase(it);
}

std::string text_member(const JsonValue& doc, std::string_view name) {
    const JsonValue* v = doc.kind() == JsonKind::Object ? doc.find(name) : nullptr;
    return v && v->kind() == JsonKind::String ? v->string_value() : std::string();
}

std::string cookie_line(std::string_view value_and_age) {
    std::string line = "Set-Cookie: ";
    line += kSessionCookie;
    line += '=';
    line += value_and_age;
    line += "; HttpOnly; Secure; SameSite=Strict";
    return line;
}

}  // namespace

std::string web_client_key(const HttpRequest& req) {
    const std::string* ip = req.header("cf-connecting-ip");
    return ip ? *ip : std::string("local");
}

std::optional<std::string> session_cookie_value(const HttpRequest& req) {
    const std::string* cookies = req.header("cookie");
    if (!cookies) return std::nullopt;
    std::string_view rest = *cookies;
    const std::string prefix = std::string(kSessionCookie) + "=";
    for (;;) {
        std::size_t semi = rest.find(';');
        std::string part = trim_ws(rest.substr(0, semi));
        if (part.size() == prefix.size() + kTokenHexLength && part.compare(0, prefix.size(), prefix) == 0)
            return part.substr(prefix.size());
        if (semi == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(semi + 1);
    }
}

std::optional<LoginForm> read_login_body(const HttpRequest& req, BodyReader& body) {
    std::optional<std::string> text = read_request_body(req, body, kLoginBodyLimit);
    if (!text) return std::nullopt;
    Result<JsonValue> doc = parse_json_strict(*text);
    if (!doc) return LoginForm{};
    return LoginForm{text_member(*doc, "utilizator"), text_member(*doc, "parola")};
}

WebReply web_login(WebState& web, const HttpRequest& req, BodyReader& body) {
    const std::string key = web_client_key(req);
    const int64_t now = web.clock->now_ms();
    {
        auto attempts = web.login_attempts.lock();
        prune_attempts(*attempts, now);
        if (auto r = blocked_reply(*attempts, key, now)) return std::move(*r);
    }
    std::optional<LoginForm> form = read_login_body(req, body);
    if (!form) return web_error_reply(400, "corp lipsa");

    // The name's place is taken before the password is checked, like the key's count below,
    // so parallel tries can never check more than the ceiling allows.
    const std::string name = to_lower(trim_ws(clean_short_text(form->utilizator, kAccountNameLimit)));
    if (auto r = take_name_try(*web.name_failures.lock(), name, now)) return std::move(*r);

    // The try is counted before the password is checked, so parallel tries from one key can
    // never check more than five passwords; a right password forgets the count again.
    uint32_t failures = 0;
    std::optional<WebReply> blocked;
    {
        auto attempts = web.login_attempts.lock();
        prune_attempts(*attempts, now);
        blocked = blocked_reply(*attempts, key, now);
        if (!blocked) {
            LoginAttempt& a = (*attempts)[key];
            a.failures += 1;
            a.last_ms = now;
            if (a.failures >= kMaxLoginFailures) a.blocked_until = now + kLoginBlockMs;
            failures = a.failures;
        }
    }
    if (blocked) {
        give_back_name_try(*web.name_failures.lock(), name, now);
        return std::move(*blocked);
    }

    std::optional<std::string> user = check_web_login(*web.store, form->utilizator, form->parola);
    if (!user) {
        if (web.login_pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(web.login_pause_ms));
        ValueJson v;
        v["eroare"] = "gresit";
        v["ramase"] = failures >= kMaxLoginFailures ? 0u : kMaxLoginFailures - failures;
        return web_json_reply(403, v);
    }
    web.login_attempts.lock()->erase(key);
    give_back_name_try(*web.name_failures.lock(), name, now);

    const std::string token = random_hex(32);
    {
        auto sessions = web.sessions.lock();
        std::erase_if(*sessions, [now](const auto& kv) { return kv.second.expira <= now; });
        (*sessions)[sha256_hex(token)] = Session{*user, now + kSessionMs};
        save_web_sessions(web, *sessions);
    }
    ValueJson v;
    v["ok"] = true;
    v["utilizator"] = *user;
    WebReply r = web_json_reply(200, v);
    r.headers.push_back(cookie_line(token + "; Path=/; Max-Age=" + std::to_string(kSessionMs / 1000)));
    return r;
}

WebReply web_logout(WebState& web, const HttpRequest& req) {
    if (std::optional<std::string> token = session_cookie_value(req)) {
        auto sessions = web.sessions.lock();
        if (sessions->erase(sha256_hex(*token)) > 0) save_web_sessions(web, *sessions);
    }
    ValueJson v;
    v["ok"] = true;
    WebReply r = web_json_reply(200, v);
    r.headers.push_back(cookie_line("; Path=/; Max-Age=0"));
    return r;
}

std::optional<std::string> web_session_user(WebState& web, const HttpRequest& req) {
    std::optional<std::string> token = session_cookie_value(req);
    if (!token) return std::nullopt;
    Session s;
    {
        auto sessions = web.sessions.lock();
        auto it = sessions->find(sha256_hex(*token));
        if (it == sessions->end()) return std::nullopt;
        s = it->second;
    }
    if (web.clock->now_ms() >= s.expira) return std::nullopt;
    if (!web_account_exists(*web.store, s.utilizator)) return std::nullopt;
    return s.utilizator;
}

WebReply web_probe(WebState& web, const HttpRequest& req) {
    std::optional<std::string> user = web_session_user(web, req);
    ValueJson v;
    v["loc"] = settings_snapshot(*web.store).loc_nume;
    v["ok"] = user.has_value();
    v["versiune"] = KROA_VERSION;
    if (user) {
        v["utilizator"] = *user;
        return web_json_reply(200, v);
    }
    v["configurat"] = !web_accounts(*web.store).empty();
    return web_json_reply(401, v);
}

void clear_web_sessions(WebState& web) {
    auto sessions = web.sessions.lock();
    sessions->clear();
    save_web_sessions(web, *sessions);
}

void drop_user_sessions(WebState& web, std::string_view utilizator) {
    const std::string name = to_lower(trim_ws(utilizator));
    auto sessions = web.sessions.lock();
    std::erase_if(*sessions, [&](const auto& kv) { return to_lower(kv.second.utilizator) == name; });
    save_web_sessions(web, *sessions);
}

}  // namespace kroa
