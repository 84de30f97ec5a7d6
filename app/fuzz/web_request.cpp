// A browser's request as the web page server reads it (in reads of any size): the head, the
// routing, the session cookie and the query of the API routes, answered as on the wire. Two accounts ("ana" with every source, "ion" with the phone "Tel 1") have an
// open session each; no input knows their passwords.
#include "base/sha256.hpp"
#include "fuzz_stream.hpp"
#include "store/settings.hpp"
#include "store/web_accounts.hpp"
#include "support/day_fixture.hpp"
#include "support/phone_test_support.hpp"
#include "web/web_router.hpp"
#include "web/web_sessions.hpp"

namespace {

constexpr std::string_view kAnaToken = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
constexpr std::string_view kIonToken = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";

struct World {
    kroa::test_support::TempStore tmp;
    std::shared_ptr<kroa::WebState> web;

    World() {
        using namespace kroa;
        const std::string inbox = (tmp.root / "Kroa").string();
        if (!change_settings(*tmp.store, [&](Settings& s) { s.inbox = inbox; })) std::abort();
        if (!save_web_account(*tmp.store, "ana", "o parola lunga de tot")) std::abort();
        if (!save_web_account(*tmp.store, "ion", "alta parola lunga")) std::abort();
        if (!set_account_sources(*tmp.store, "ion", std::vector<std::string>{"Tel 1"})) std::abort();
        for (const char* name : {"2024-06-01/08-15-00_Tel 1_3s_v60.wav", "2024-06-01/09-00-00_Tel 2_3s_v60.wav",
                                 "2024-06-01/10-00-00_PC_3s_v60.wav"})
            test_support::put_file(inbox + "/" + name, "RIFF");
        web = new_web_state(tmp.store, new_live_state(tmp.clock), tmp.clock, [] {
            return std::optional<ValueJson>(ValueJson::parse(
                R"({"web":{"conturi":[]},"kit":true,"telefoane":[{"nume":"Tel 1"},{"nume":"Tel 2"}],"pc_microfon":true})"));
        });
        web->login_pause_ms = 0;  // the pause only slows a wrong password down
        web->camera = []() -> Result<std::string> { return err("porneste"); };
    }
};

bool has_session_token(std::string_view input) {
    return input.find(kAnaToken) != std::string_view::npos || input.find(kIonToken) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    static World w;
    {
        // Each input finds both sessions open (a sign-out of an earlier one closed them).
        auto sessions = w.web->sessions.lock();
        sessions->clear();
        const int64_t until = w.tmp.clock->now_ms() + kSessionMs;
        (*sessions)[sha256_hex(kAnaToken)] = Session{"ana", until};
        (*sessions)[sha256_hex(kIonToken)] = Session{"ion", until};
    }
    const std::string_view sent = size > 0 ? fuzz::bytes(data, size).substr(1) : std::string_view();
    const std::optional<HttpRequest> asked = parse_request_head(sent.substr(0, sent.find("\r\n\r\n")));
    // A sign-in costs a full PBKDF2 by design, a hundred times this target's other work; its
    // body has the web_login target, and the throttle its unit tests.
    if (asked && asked->method == "POST" && asked->path == "/api/intra") return 0;
    fuzz::PieceStream stream(data, size);
    web_connection(*w.web, stream);
    const std::string& out = stream.written;
    if (out.empty()) return 0;

    const std::size_t end = out.find("\r\n\r\n");
    fuzz::require(out.starts_with("HTTP/1.1 ") && end != std::string::npos, "a reply is a status line and a head");
    const std::string head = out.substr(0, end + 2);
    const std::string body = out.substr(end + 4);
    fuzz::require(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos,
                  "the announced length is the body's");
    fuzz::require(head.find("\r\nConnection: close\r\n") != std::string::npos, "every reply closes the connection");
    // Nobody signs in without the password, and the API answers only an open session.
    fuzz::require(head.find("Set-Cookie: kroa_sesiune=;") != std::string::npos ||
                      head.find("Set-Cookie:") == std::string::npos,
                  "no session is handed out without the password");
    if (out.starts_with("HTTP/1.1 200 ") && !has_session_token(sent)) {
        fuzz::require(asked.has_value(), "a reply answers a request head");
        const std::string& path = asked->path;
        fuzz::require(!path.starts_with("/api/") || path == "/api/iesi" || path == "/api/intra" || path == "/api/eu",
                      "the API answers only an open session");
    }
    return 0;
}
