// POST /api/intra as the web page's sign-in handles it: the throttle, the password check and
// the session. Two accounts, "ana" and "ion", with password hashes of fixed salts.
// Input: the read size, the failures the client already had (0 to 6), then the request. A
// session is issued only for an account's right password, never to a blocked client, and a
// refused sign-in leaves no session and no sessions file.
#include <algorithm>
#include <filesystem>

#include "fuzz_stream.hpp"
#include "server/connection.hpp"
#include "store/password.hpp"
#include "store/settings.hpp"
#include "store/web_accounts.hpp"
#include "support/phone_test_support.hpp"
#include "web/web_sessions.hpp"
#include "web/web_state.hpp"

namespace {

struct Account {
    const char* name;
    const char* password;
    // hash_password's text, but from a fixed salt: a fresh one changes how many of the hash's
    // hex digits are letters, so the same inputs would count different coverage run to run.
    const char* hash;
};
constexpr Account kAccounts[] = {
    {"ana", "o parola lunga de tot",
     "pbkdf2-sha256$150000$0123456789abcdef0123456789abcdef$"
     "a4dc3561ef9f4eea6595f6dbeb03d6af3b1f01be199b1a7dee713112533634b5"},
    {"Ion", "alta parola lunga",
     "pbkdf2-sha256$150000$fedcba9876543210fedcba9876543210$"
     "4cd2f378c4f116ee69fcfc119ef37d6017add5d6f971524bc3d3910fdac708a0"},
};

struct World {
    kroa::test_support::TempStore tmp;
    std::shared_ptr<kroa::WebState> web;

    World() {
        using namespace kroa;
        for (const Account& a : kAccounts)
            if (!verify_password(a.hash, a.password)) std::abort();
        const bool saved = change_settings(*tmp.store, [](Settings& s) {
            for (const Account& a : kAccounts) s.web_conturi.push_back(WebAccount{a.name, a.hash, {}});
        }).ok();
        if (!saved) std::abort();
        web = new_web_state(tmp.store, new_live_state(tmp.clock), tmp.clock, [] { return std::optional<ValueJson>(); });
        web->login_pause_ms = 0;  // the pause only slows a wrong password down
    }
};

// The form as the handler will read it, from a stream of its own.
std::optional<kroa::LoginForm> form_of(const uint8_t* data, std::size_t size, kroa::HttpRequest& req) {
    using namespace kroa;
    fuzz::PieceStream stream(data, size);
    std::optional<HeadBytes> head = read_head(stream);
    if (!head) return std::nullopt;
    std::optional<HttpRequest> parsed = parse_request_head(head->head);
    if (!parsed || parsed->method != "POST" || parsed->path != "/api/intra") return std::nullopt;
    req = *parsed;
    BodyReader body(std::move(head->rest), stream);
    std::optional<LoginForm> form = read_login_body(req, body);
    return form ? form : std::optional<LoginForm>(LoginForm{"\x01", "\x01"});  // no body: no name
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    static World w;
    if (size < 2) return 0;
    const uint32_t earlier = data[1] % 7;
    const uint8_t piece = data[0];
    std::string sent(1, static_cast<char>(piece));
    sent += fuzz::bytes(data + 2, size - 2);
    const auto* in = reinterpret_cast<const uint8_t*>(sent.data());

    HttpRequest req;
    const std::optional<LoginForm> form = form_of(in, sent.size(), req);
    if (!form) return 0;
    const int64_t now = w.tmp.clock->now_ms();
    w.web->sessions.lock()->clear();
    std::filesystem::remove(web_sessions_path(*w.web));
    {
        w.web->name_failures.lock()->clear();
        auto attempts = w.web->login_attempts.lock();
        attempts->clear();
        if (earlier > 0)
            (*attempts)[web_client_key(req)] =
                LoginAttempt{earlier, earlier >= kMaxLoginFailures ? now + kLoginBlockMs : 0, now - 1000};
    }

    fuzz::PieceStream stream(in, sent.size());
    std::optional<HeadBytes> head = read_head(stream);
    BodyReader body(std::move(head->rest), stream);
    const WebReply reply = web_login(*w.web, req, body);

    const Account* right = nullptr;
    for (const Account& a : kAccounts)
        if (same_name(form->utilizator, a.name) && form->parola == a.password) right = &a;
    const bool blocked = earlier >= kMaxLoginFailures;
    const std::size_t sessions = w.web->sessions.lock()->size();
    const bool cookie = std::any_of(reply.headers.begin(), reply.headers.end(),
                                    [](const std::string& h) { return h.starts_with("Set-Cookie: kroa_sesiune="); });
    if (blocked) fuzz::require(reply.status == 429, "a blocked client is answered 429 whatever it sends");
    if (right && !blocked) {
        fuzz::require(reply.status == 200 && cookie && sessions == 1, "the right password opens a session");
        fuzz::require(w.web->login_attempts.lock()->empty(), "a right password forgets the failures");
    } else {
        fuzz::require(reply.status != 200 && !cookie && sessions == 0, "a session is issued only for a right password");
        fuzz::require(!std::filesystem::exists(web_sessions_path(*w.web)), "a refused sign-in leaves no sessions file");
    }
    return 0;
}
