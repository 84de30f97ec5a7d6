// The web page server: replies on the wire, routing, the page files, sign-in with its
// throttle and sessions, and the read-only API limited to an account's sources.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "application/status.hpp"
#include "store/settings_changes.hpp"
#include "base/sha256.hpp"
#include "server/net.hpp"
#include "store/web_accounts.hpp"
#include "support/day_fixture.hpp"
#include "support/phone_test_support.hpp"
#include "support/scripted_stream.hpp"
#include "support/tls_test_client.hpp"
#include "web/web_router.hpp"
#include "web/web_sessions.hpp"
#include "web/web_state.hpp"

namespace kroa {
namespace {

using test_support::put_file;
using test_support::read_file;

const std::string kSecurity =
    "Connection: close\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Robots-Tag: noindex, nofollow\r\n"
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; frame-ancestors 'none'\r\n";

// The Host of the page opened on this PC, for a record that was not started (its port is
// then the fixed one).
const std::string kHost = "Host: 127.0.0.1:" + std::to_string(kWebPort) + "\r\n";
const std::string kJson = "Content-Type: application/json\r\n";

// A request with the page's own Host line after its request line, unless it names one.
std::string with_host(const std::string& request) {
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t line_end = request.find("\r\n");
    if (lower.find("\r\nhost:") != std::string::npos || line_end == std::string::npos) return request;
    return request.substr(0, line_end + 2) + kHost + request.substr(line_end + 2);
}

std::string page_file(const char* name) { return read_file(std::filesystem::path(KROA_TEST_DATA) / "../../../src" / name); }

struct Reply {
    std::string raw;
    int status = 0;
    std::string head;
    std::string body;
    ValueJson json() const { return ValueJson::parse(body, nullptr, false); }
    bool has_line(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
};

Reply parse_reply(std::string raw) {
    Reply r;
    r.raw = raw;
    std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    r.head = raw.substr(0, end + 2);
    r.body = raw.substr(end + 4);
    if (raw.size() > 12) r.status = std::stoi(raw.substr(9, 3));
    return r;
}

// The web record over a store whose recordings folder holds a few days, with one account
// "ana" (every source) and one "ion" limited to the phone "Tel 1".
class WebServer : public ::testing::Test {
protected:
    test_support::TempStore ts;
    std::string inbox = (ts.root / "Kroa").string();
    std::shared_ptr<LiveState> live = std::make_shared<LiveState>(ts.clock);
    ValueJson status = nullptr;
    std::shared_ptr<WebState> web;
    std::atomic<int> pictures{0};

    void SetUp() override {
        ASSERT_TRUE(change_settings(*ts.store, [&](Settings& s) { s.inbox = inbox; }));
        ASSERT_TRUE(save_web_account(*ts.store, "ana", "parola-ana"));
        ASSERT_TRUE(save_web_account(*ts.store, "Ion", "parola-ion"));
        ASSERT_TRUE(set_account_sources(*ts.store, "ion", std::vector<std::string>{" tel_1 "}));
        web = make();
    }

    std::shared_ptr<WebState> make() {
        auto w = new_web_state(ts.store, live, ts.clock, [this]() -> std::optional<ValueJson> {
            if (status.is_null()) return std::nullopt;
            return status;
        });
        w->login_pause_ms = 0;
        w->camera = [this]() -> Result<std::string> {
            ++pictures;
            return err("porneste");
        };
        return w;
    }

    // The request as the page on this PC sends it: with its Host (see with_host).
    Reply send(const std::string& request, WebState* w = nullptr) { return send_raw(with_host(request), w); }
    Reply send_raw(const std::string& request, WebState* w = nullptr) {
        test_support::ScriptedStream s;
        s.reads.push_back(request);
        web_connection(w ? *w : *web, s);
        return parse_reply(s.written);
    }
    Reply get(const std::string& target, const std::string& cookie = "") {
        return send("GET " + target + " HTTP/1.1\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                    "\r\n");
    }
    // A sign-in as the page sends it (JSON), with `extra` header lines.
    Reply login(const std::string& user, const std::string& pass, const std::string& extra = "", WebState* w = nullptr) {
        std::string body = R"({"utilizator":")" + user + R"(","parola":")" + pass + R"("})";
        return send("POST /api/intra HTTP/1.1\r\n" + kJson + extra + "Content-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body,
                    w);
    }
    // The cookie pair "kroa_sesiune=<token>" of a successful sign-in.
    std::string cookie_of(const Reply& r) {
        std::size_t p = r.head.find("Set-Cookie: kroa_sesiune=");
        if (p == std::string::npos) return "";
        return r.head.substr(p + 12, 13 + 64);
    }
    std::string signed_in(const std::string& user, const std::string& pass) {
        Reply r = login(user, pass);
        EXPECT_EQ(r.status, 200) << r.raw;
        return cookie_of(r);
    }
};

// ---- replies on the wire ----

TEST_F(WebServer, ReplyHeadsAreExactForEveryStatus) {
    const std::string ana = signed_in("ana", "parola-ana");
    for (int i = 0; i < 5; ++i) login("x", "y", "cf-connecting-ip: 9.9.9.9\r\n");
    struct Case {
        std::string request;
        std::string status_line;
        std::string body;
    };
    const Case cases[] = {
        {"GET /robots.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "User-agent: *\nDisallow: /\n"},
        {"GET /api/zile HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized", R"({"eroare":"neautentificat"})"},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", R"({"eroare":"necunoscut"})"},
        {"PUT /api/zi HTTP/1.1\r\nCookie: " + ana + "\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
         R"({"eroare":"doar citire"})"},
        {"POST /api/intra HTTP/1.1\r\n" + kJson + "cf-connecting-ip: 9.9.9.9\r\n\r\n", "HTTP/1.1 429 Too Many Requests",
         R"({"eroare":"blocat","secunde":900})"},
        {"GET /api/imagine_camera HTTP/1.1\r\nCookie: " + ana + "\r\n\r\n", "HTTP/1.1 503 Error",
         R"({"eroare":"porneste"})"},
    };
    for (const Case& c : cases) {
        const std::string type = c.status_line.find("200") != std::string::npos ? "text/plain" : kJsonType;
        const std::string want = c.status_line + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                 std::to_string(c.body.size()) + "\r\n" + kSecurity + "\r\n" + c.body;
        EXPECT_EQ(send(c.request).raw, want) << c.request;
    }
}

TEST_F(WebServer, OtherStatusesReadErrorAndCookiesFollowTheSecurityBlock) {
    EXPECT_STREQ(web_reason_phrase(409), "Error");
    EXPECT_STREQ(web_reason_phrase(500), "Error");
    Reply r = send("POST /api/iesi HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.head, "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kJsonType) + "\r\nContent-Length: 11\r\n" +
                          kSecurity + "Set-Cookie: kroa_sesiune=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict\r\n");
    EXPECT_EQ(r.body, R"({"ok":true})");
}

TEST_F(WebServer, UnreadableRequestsAreClosedWithoutReply) {
    const std::string cases[] = {
        "GET\r\n\r\n",                          // a request line with only a method
        "GET / HTTP/1.1\r\nHost: x\r\n",        // the stream ends before the blank line
        "",                                     // nothing at all
    };
    for (const std::string& c : cases) EXPECT_EQ(send(c).raw, "") << c;
    test_support::ScriptedStream big;
    big.reads.push_back("GET / HTTP/1.1\r\nX: ");
    big.tail = 20'000;  // a head that never ends
    web_connection(*web, big);
    EXPECT_EQ(big.written, "");
    EXPECT_LE(big.read_bytes, 16'384u + 4096u);
}

// ---- routing ----

TEST_F(WebServer, RoutingRulesInOrder) {
    const std::string ana = signed_in("ana", "parola-ana");
    struct Case {
        std::string method, target;
        bool session;
        int status;
        std::string type_or_body;  // the content type of a file, the body of an error
    };
    const Case cases[] = {
        {"GET", "/", false, 200, "text/html; charset=utf-8"},
        {"GET", "/index.html", false, 200, "text/html; charset=utf-8"},
        {"GET", "/app.js?v=3", false, 200, "text/javascript; charset=utf-8"},
        {"GET", "/texts.js", false, 200, "text/javascript; charset=utf-8"},
        {"GET", "/web.js", false, 200, "text/javascript; charset=utf-8"},
        {"GET", "/style.css", false, 200, "text/css; charset=utf-8"},
        {"GET", "/iconita.png", false, 200, "image/png"},
        {"GET", "/robots.txt", false, 200, "text/plain"},
        {"get", "/", false, 404, R"({"eroare":"necunoscut"})"},
        {"HEAD", "/", false, 404, R"({"eroare":"necunoscut"})"},
        {"POST", "/", false, 404, R"({"eroare":"necunoscut"})"},
        {"GET", "/APP.JS", false, 404, R"({"eroare":"necunoscut"})"},
        {"GET", "/app.js/", false, 404, R"({"eroare":"necunoscut"})"},
        {"GET", "/api", false, 404, R"({"eroare":"necunoscut"})"},
        {"GET", "/api/x", false, 401, R"({"eroare":"neautentificat"})"},
        {"GET", "/api/x", true, 404, R"({"eroare":"necunoscut"})"},
        {"GET", "/api/seteaza_web", true, 404, R"({"eroare":"necunoscut"})"},
        {"PUT", "/api/zi", false, 401, R"({"eroare":"neautentificat"})"},
        {"PUT", "/api/zi", true, 405, R"({"eroare":"doar citire"})"},
        {"POST", "/api/seteaza_limba", true, 405, R"({"eroare":"doar citire"})"},
        {"GET", "/api/intra", true, 404, R"({"eroare":"necunoscut"})"},
        {"POST", "/api/eu", true, 405, R"({"eroare":"doar citire"})"},
        {"GET", "/api/zile", true, 200, "application/json; charset=utf-8"},
    };
    for (const Case& c : cases) {
        Reply r = send(c.method + " " + c.target + " HTTP/1.1\r\n" + (c.session ? "Cookie: " + ana + "\r\n" : "") + "\r\n");
        SCOPED_TRACE(c.method + " " + c.target + (c.session ? " signed in" : ""));
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) EXPECT_TRUE(r.has_line("Content-Type: " + c.type_or_body)) << r.head;
        else EXPECT_EQ(r.body, c.type_or_body);
        EXPECT_TRUE(r.has_line("Content-Length: " + std::to_string(r.body.size())));
    }
}

TEST_F(WebServer, PageFilesAreTheSourcesAndIndexIsRewritten) {
    // Every file of the page folder, the modules included, byte for byte.
    std::size_t served = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KROA_TEST_DATA) / "../../../src")) {
        const std::string name = entry.path().filename().string();
        if (name == "index.html") continue;
        EXPECT_EQ(get("/" + name).body, page_file(name.c_str())) << name;
        ++served;
    }
    EXPECT_GT(served, 10u);
    const std::string index = get("/").body;
    EXPECT_EQ(index, get("/index.html").body);
    std::string want = page_file("index.html");
    want.replace(want.find("<head>"), 6, "<head>\n<meta name=\"robots\" content=\"noindex, nofollow\">");
    const std::string tag = "<script type=\"module\" src=\"app.js\"></script>";
    want.replace(want.find(tag), tag.size(), "<script src=\"web.js\"></script>" + tag);
    EXPECT_EQ(index, want);
}

// A page on another name that rebinds it to 127.0.0.1 sends its own name as Host: nothing
// is answered for it, not even the probe, and it cannot sign in.
TEST_F(WebServer, OnlyThePagesOwnNamesAreServed) {
    ASSERT_TRUE(set_tunnel(*ts.store, true, "", " https://Acasa.Example.com/ ", std::nullopt));
    const std::string port = std::to_string(kWebPort);
    struct Case {
        std::string host;
        bool served;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port, true},
        {"localhost:" + port, true},
        {"LocalHost:" + port, true},
        {"[::1]:" + port, true},
        {"acasa.example.com", true},
        {"ACASA.example.COM:443", true},
        {"acasa.example.com.", true},
        {"evil.example", false},
        {"evil.example:" + port, false},
        {"127.0.0.1", false},
        {"127.0.0.1:80", false},
        {"localhost", false},
        {"127.0.0.2:" + port, false},
        {"127.0.0.1:" + port + "0", false},
        {"x.acasa.example.com", false},
        {"acasa.example.com.evil.example", false},
        {"acasa.example.com:x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        for (const char* target : {"/api/eu", "/"}) {
            Reply r = send_raw(std::string("GET ") + target + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
            if (c.served) {
                EXPECT_NE(r.status, 421) << target;
                EXPECT_NE(r.status, 0) << target;
            } else {
                EXPECT_EQ(r.raw.substr(0, 34), "HTTP/1.1 421 Misdirected Request\r\n") << target;
                EXPECT_EQ(r.body, R"({"eroare":"gazda necunoscuta"})") << target;
            }
        }
    }
    EXPECT_EQ(send_raw("GET /api/eu HTTP/1.1\r\n\r\n").status, 421) << "no Host";
    EXPECT_EQ(send_raw("GET /api/eu HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n\r\n").status, 421)
        << "two of them";
    // The right password under a foreign name opens no session and counts nothing.
    Reply in = login("ana", "parola-ana", "Host: evil.example\r\n");
    EXPECT_EQ(in.status, 421);
    EXPECT_EQ(cookie_of(in), "");
    EXPECT_TRUE(web->sessions.lock()->empty());
    EXPECT_TRUE(web->login_attempts.lock()->empty());
}

TEST_F(WebServer, AKitsAddressNamesThePageUntilTheTunnelIsCleared) {
    const std::string probe = "GET /api/eu HTTP/1.1\r\nHost: loc-1.kroa.example\r\n\r\n";
    EXPECT_EQ(send_raw(probe).status, 421);
    Kit kit;
    kit.loc = "Acasa";
    kit.adresa = "loc-1.kroa.example";
    kit.tunel_token = "abc";
    ASSERT_TRUE(apply_kit_settings(*ts.store, kit));
    EXPECT_EQ(send_raw(probe).status, 401);
    ASSERT_TRUE(set_tunnel(*ts.store, false, "", "", std::nullopt));
    EXPECT_EQ(send_raw(probe).status, 421);
}

// ---- sign-in and sessions ----

TEST_F(WebServer, WrongPasswordsCountDownThenTheKeyIsBlocked) {
    for (unsigned left : {4u, 3u, 2u, 1u, 0u}) {
        Reply r = login("ana", "gresita");
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, R"({"eroare":"gresit","ramase":)" + std::to_string(left) + "}");
    }
    ts.clock->advance(1'500);
    Reply blocked = login("ana", "parola-ana");  // even the right password
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.json()["secunde"], 898);
    EXPECT_EQ(login("ana", "parola-ana", "cf-connecting-ip: 1.2.3.4\r\n").status, 200) << "another key is not blocked";
    EXPECT_EQ(login("ana", "x", "cf-connecting-ip: \r\n").json()["ramase"], 4) << "an empty key is its own";
    ts.clock->advance(900'000);
    EXPECT_EQ(login("ana", "x").json()["ramase"], 4) << "the block ran out";
}

TEST_F(WebServer, RightPasswordForgetsTheCountAndBadBodiesAreNotCounted) {
    for (int i = 0; i < 4; ++i) login("ana", "x");
    Reply ok = login("ANA ", "parola-ana");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"ok":true,"utilizator":"ana"})");
    EXPECT_EQ(login("ana", "x").json()["ramase"], 4);
    const std::string big(4097, ' ');
    for (const std::string& req : {"POST /api/intra HTTP/1.1\r\n" + kJson + "\r\n",
                                   "POST /api/intra HTTP/1.1\r\n" + kJson + "Content-Length: 4097\r\n\r\n" + big,
                                   "POST /api/intra HTTP/1.1\r\n" + kJson + "Content-Length: 10\r\n\r\nabc"}) {
        Reply r = send(req);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, R"({"eroare":"corp lipsa"})");
    }
    Reply not_json = send("POST /api/intra HTTP/1.1\r\n" + kJson + "Content-Length: 3\r\n\r\nabc");
    EXPECT_EQ(not_json.body, R"({"eroare":"gresit","ramase":3})");
}

TEST_F(WebServer, SessionCookieAndProbe) {
    Reply r = login("ana", "parola-ana");
    const std::string cookie = cookie_of(r);
    ASSERT_EQ(cookie.size(), 13u + 64u);
    EXPECT_TRUE(r.has_line("Set-Cookie: " + cookie + "; Path=/; Max-Age=2592000; HttpOnly; Secure; SameSite=Strict"));
    const std::string token = cookie.substr(13);
    // Only the sessions' ids, never the token, are kept in the file (0600).
    const std::string file = read_file(web_sessions_path(*web));
    EXPECT_EQ(file.find(token), std::string::npos);
    EXPECT_EQ(file, R"({")" + sha256_hex(token) + R"(":{"utilizator":"ana","expira":)" +
                        std::to_string(ts.clock->now_ms() + kSessionMs) + "}}");
    EXPECT_EQ(test_support::file_mode(web_sessions_path(*web)), 0600u);

    EXPECT_EQ(get("/api/eu", cookie).body, R"({"loc":"","ok":true,"utilizator":"ana","versiune":")" KROA_VERSION R"("})");
    EXPECT_EQ(get("/api/eu").body, R"({"configurat":true,"loc":"","ok":false,"versiune":")" KROA_VERSION R"("})");
    for (const std::string& c : {"a=b; " + cookie, "x=1;" + cookie + ";y=2"}) EXPECT_EQ(get("/api/eu", c).status, 200) << c;
    for (const std::string& c : {cookie + "0", cookie.substr(0, cookie.size() - 1), "kroa_sesiune =" + token})
        EXPECT_EQ(get("/api/eu", c).status, 401) << c;
    // A second cookie header is never looked at.
    EXPECT_EQ(send("GET /api/eu HTTP/1.1\r\nCookie: a=b\r\nCookie: " + cookie + "\r\n\r\n").status, 401);
}

TEST_F(WebServer, SessionsSurviveARestartAndExpire) {
    const std::string cookie = signed_in("ana", "parola-ana");
    auto restarted = make();
    EXPECT_EQ(send("GET /api/eu HTTP/1.1\r\nCookie: " + cookie + "\r\n\r\n", restarted.get()).status, 200);

    ts.clock->advance(kSessionMs);
    EXPECT_EQ(send("GET /api/zile HTTP/1.1\r\nCookie: " + cookie + "\r\n\r\n", restarted.get()).status, 401);
    EXPECT_EQ(make()->sessions.lock()->size(), 0u) << "a start keeps only sessions that have not expired";
    const std::string fresh = cookie_of(login("ana", "parola-ana", "", restarted.get()));
    const std::string file = read_file(web_sessions_path(*web));
    EXPECT_EQ(file.find(sha256_hex(cookie.substr(13))), std::string::npos) << "swept at the next sign-in";
    EXPECT_NE(file.find(sha256_hex(fresh.substr(13))), std::string::npos);
}

TEST_F(WebServer, SignOutAndTheCommandsEndSessions) {
    const std::string a1 = signed_in("ana", "parola-ana");
    const std::string a2 = signed_in("ana", "parola-ana");
    const std::string i1 = signed_in("ion", "parola-ion");
    Reply out = send("POST /api/iesi HTTP/1.1\r\nCookie: " + a1 + "\r\n\r\n");
    EXPECT_EQ(out.status, 200);
    EXPECT_TRUE(out.has_line("Set-Cookie: kroa_sesiune=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict"));
    EXPECT_EQ(get("/api/eu", a1).status, 401);
    EXPECT_EQ(get("/api/eu", a2).status, 200);

    drop_user_sessions(*web, " ANA ");
    EXPECT_EQ(get("/api/eu", a2).status, 401);
    EXPECT_EQ(get("/api/eu", i1).status, 200);
    clear_web_sessions(*web);
    EXPECT_EQ(get("/api/eu", i1).status, 401);
    EXPECT_EQ(read_file(web_sessions_path(*web)), "{}");

    // A session whose account is gone stops working; with no account left the page says so.
    const std::string i2 = signed_in("ion", "parola-ion");
    ASSERT_TRUE(remove_web_account(*ts.store, "ion"));
    ASSERT_TRUE(remove_web_account(*ts.store, "ana"));
    Reply probe = get("/api/eu", i2);
    EXPECT_EQ(probe.status, 401);
    EXPECT_EQ(probe.json()["configurat"], false);
}

// Fifty wrong sign-ins at the same time over real connections: from one key at most five
// passwords are checked; from fifty made-up addresses at most ten, the name's ceiling.
TEST_F(WebServer, ParallelWrongSignInsNeverExceedTheLimits) {
    for (bool made_up_keys : {false, true}) {
        SCOPED_TRACE(made_up_keys ? "a made-up address each" : "one key");
        auto w = make();
        w->login_pause_ms = 600;
        start_web_server(w, 0);
        const uint16_t port = web_status(*w).port;
        ASSERT_TRUE(web_status(*w).ruleaza);
        std::vector<std::thread> threads;
        std::vector<int> statuses(50, 0);
        for (int i = 0; i < 50; ++i) {
            threads.emplace_back([&, i] {
                UniqueFd fd = test_support::tcp_connect(port);
                const std::string body = R"({"utilizator":"ana","parola":"nu"})";
                const std::string key = made_up_keys ? "cf-connecting-ip: 10.1.0." + std::to_string(i) + "\r\n" : "";
                send_all(fd.get(), "POST /api/intra HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                                       kJson + key + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
                std::string got;
                char buf[4096];
                for (long n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
                statuses[i] = parse_reply(got).status;
            });
        }
        for (auto& t : threads) t.join();
        stop_web_server(*w);
        const long checked = made_up_keys ? 10 : 5;
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403), checked);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 50 - checked);
    }
}

// Every made-up cf-connecting-ip is a fresh key, but one account name has a ceiling of its
// own: ten wrong sign-ins in fifteen minutes, whatever the keys, then a wait for everyone.
TEST_F(WebServer, MadeUpAddressesDoNotBuyMoreTriesOfOneName) {
    for (int i = 0; i < 10; ++i) {
        Reply r = login(i % 2 ? "ana" : " ANA", "gresita", "cf-connecting-ip: 10.0.0." + std::to_string(i) + "\r\n");
        EXPECT_EQ(r.body, R"({"eroare":"gresit","ramase":4})") << i;
    }
    ts.clock->advance(60'000);
    for (const char* key : {"cf-connecting-ip: 10.0.1.1\r\n", "cf-connecting-ip: 10.0.1.2\r\n", ""}) {
        Reply r = login("ana", "parola-ana", key);  // even the right password, from any key
        EXPECT_EQ(r.status, 429) << key;
        EXPECT_EQ(r.body, R"({"eroare":"blocat","secunde":840})") << key;
        EXPECT_EQ(cookie_of(r), "");
    }
    EXPECT_EQ(login("ion", "parola-ion", "cf-connecting-ip: 10.0.1.3\r\n").status, 200) << "another name is free";
    ts.clock->advance(840'000);
    EXPECT_EQ(login("ana", "parola-ana", "cf-connecting-ip: 10.0.1.4\r\n").status, 200) << "the window moved on";
    EXPECT_EQ(login("ana", "x").json()["ramase"], 4) << "the refused try was not counted for the key";
}

TEST_F(WebServer, RightSignInsAreNotCountedAgainstTheName) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(login("ana", "x", "cf-connecting-ip: 10.0.0." + std::to_string(i) + "\r\n").status, 403);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login("ana", "parola-ana", "cf-connecting-ip: 10.0.2.1\r\n").status, 200);
    EXPECT_EQ(login("ana", "x", "cf-connecting-ip: 10.0.3.1\r\n").status, 403);
    EXPECT_EQ(login("ana", "parola-ana", "cf-connecting-ip: 10.0.3.2\r\n").status, 429);
}

// A form or a script of another site can neither sign the browser in nor out, nor use up
// the owner's tries; the page's own posts pass.
TEST_F(WebServer, SignInAndOutAcceptOnlyWhatThePageSends) {
    const std::string right = R"({"utilizator":"ana","parola":"parola-ana"})";
    auto post = [&](const std::string& path, const std::string& lines, const std::string& body,
                    const std::string& cookie = "") {
        return send("POST " + path + " HTTP/1.1\r\n" + lines + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    const std::string own = "Origin: http://127.0.0.1:" + std::to_string(kWebPort) + "\r\n";
    struct Case {
        std::string lines;
        int status;
    };
    const Case sign_in[] = {
        {"Content-Type: text/plain\r\nOrigin: http://evil.example\r\n", 403},
        {"Content-Type: text/plain\r\n", 403},
        {"Content-Type: application/x-www-form-urlencoded\r\n", 403},
        {"Content-Type: multipart/form-data; boundary=x\r\n", 403},
        {"Content-Type: application/jsonx\r\n", 403},
        {"", 403},
        {kJson + "Origin: http://evil.example\r\n", 403},
        {kJson + "Origin: http://127.0.0.1:" + std::to_string(kWebPort) + ".evil.example\r\n", 403},
        {kJson + "Origin: http://127.0.0.1:1\r\n", 403},
        {kJson + "Sec-Fetch-Site: cross-site\r\n", 403},
        {kJson + "Sec-Fetch-Site: same-site\r\n", 403},
        {kJson + "Origin: null\r\n", 403},
        {kJson + "Origin: null\r\nSec-Fetch-Site: cross-site\r\n", 403},
        {kJson + "Origin: null\r\nSec-Fetch-Site: same-origin\r\n", 200},
        {kJson, 200},
        {"Content-Type: Application/JSON; charset=UTF-8\r\n", 200},
        {kJson + own + "Sec-Fetch-Site: same-origin\r\n", 200},
    };
    for (const Case& c : sign_in) {
        Reply r = post("/api/intra", c.lines, right);
        EXPECT_EQ(r.status, c.status) << c.lines;
        if (c.status == 403) {
            EXPECT_EQ(r.body, R"({"eroare":"cerere straina"})") << c.lines;
            EXPECT_EQ(cookie_of(r), "") << c.lines;
        }
    }
    // Refused wrong passwords never reach the limit: "local" still has all its tries.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(post("/api/intra", "Content-Type: text/plain\r\n", R"({"utilizator":"ana","parola":"x"})").status, 403);
    EXPECT_EQ(login("ana", "x").json()["ramase"], 4);

    const Case sign_out[] = {
        {"", 200},  // the page's own: no body, no type
        {kJson, 200},
        {own, 200},
        {"Origin: http://evil.example\r\n", 403},
        {"Content-Type: text/plain\r\n", 403},
        {"Content-Type: application/x-www-form-urlencoded\r\n", 403},
        {"Sec-Fetch-Site: cross-site\r\n", 403},
    };
    for (const Case& c : sign_out) {
        const std::string cookie = signed_in("ana", "parola-ana");
        EXPECT_EQ(post("/api/iesi", c.lines, "", cookie).status, c.status) << c.lines;
        EXPECT_EQ(get("/api/eu", cookie).status, c.status == 200 ? 401 : 200) << c.lines;
    }
    EXPECT_EQ(post("/api/iesi", "", "x").status, 403) << "a body without a type is a form's";
}

TEST_F(WebServer, ClientKeyIsTheFirstForwardedAddressElseLocal) {
    auto key = [](const std::string& head) {
        return web_client_key(*parse_request_head("POST /api/intra HTTP/1.1\r\n" + head));
    };
    EXPECT_EQ(key("Host: x"), "local");
    EXPECT_EQ(key("CF-Connecting-IP:  1.2.3.4 \r\ncf-connecting-ip: 5.6.7.8"), "1.2.3.4");
    EXPECT_EQ(key("cf-connecting-ip:"), "");
}

// Blanks before a header's colon, or a folded line, could be read otherwise by whatever
// stands in front of the server: such a head is refused.
TEST_F(WebServer, SpacedOrFoldedHeaderLinesAreRefused) {
    const std::string cookie = signed_in("ana", "parola-ana");
    EXPECT_EQ(get("/api/eu", cookie).status, 200);
    const std::string lines[] = {
        "Cookie : " + cookie,
        "Cookie\t: " + cookie,
        "X-A: 1\r\n Cookie: " + cookie,
        "X-A: 1\r\n\tcontinued",
        "Cookie: " + cookie + "\r\n x",
    };
    for (const std::string& l : lines) {
        Reply r = send("GET /api/eu HTTP/1.1\r\n" + l + "\r\n\r\n");
        EXPECT_EQ(r.status, 400) << l;
        EXPECT_EQ(r.body, R"({"eroare":"antet gresit"})") << l;
    }
}

// The head, blank line included, may be 16,384 bytes, however the reads fall.
TEST_F(WebServer, TheHeadLimitIsExact) {
    for (std::size_t size : {16'383u, 16'384u, 16'385u, 17'000u, 20'000u}) {
        std::string head = "GET /robots.txt HTTP/1.1\r\n" + kHost + "X-Pad: ";
        head += std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
        ASSERT_EQ(head.size(), size);
        Reply r = send_raw(head);
        if (size <= kHeadLimit) EXPECT_EQ(r.status, 200) << size;
        else EXPECT_EQ(r.raw, "") << size;
    }
}

// ---- the read-only API and the account's sources ----

class WebApi : public WebServer {
protected:
    const std::string day = "2024-05-01";
    std::string tel, alt, pc, clip;

    void SetUp() override {
        WebServer::SetUp();
        tel = inbox + "/" + day + "/08-15-00_Tel 1_3s_v60.wav";
        alt = inbox + "/" + day + "/09-00-00_Alt_4s_v60.wav";
        pc = inbox + "/" + day + "/10-00-00_PC_5s_v60.wav";
        clip = inbox + "/" + day + "/11-00-00_Camera_6s_m12.mp4";
        for (const std::string& f : {tel, alt, pc, clip}) put_file(f, "bytes of " + f);
        live->update_live_level("Tel 1", 40, false, 50, false);
        live->update_live_level("Alt", 41, false, 50, false);
        live->update_live_level("PC", 42, false, 50, false);
        status = ValueJson::parse(R"({"versiune":"0.5.0","web":{"conturi":[]},"kit":null,"kit_eroare":"",
            "cf_token":true,"cf_domeniu":"d","actualizare":{},"actualizari_auto":true,"pc_microfon":true,
            "camera":true,"microfon":{"asculta":true,"eroare":"","microfon":"Mic","nivel":30},
            "telefoane":[{"nume":"Tel 1"},{"nume":"Alt"},{"id":"x"}]})");
    }
    std::string enc(const std::string& path) {
        std::string out;
        for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    }
};

TEST_F(WebApi, AnAccountLimitedToOnePhoneSeesOnlyThatPhone) {
    const std::string ion = signed_in("ion", "parola-ion");
    const std::string ana = signed_in("ana", "parola-ana");

    ValueJson days = get("/api/zile", ion).json();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]["zgomote"], 1);
    EXPECT_EQ(days[0]["secunde"], 3);
    EXPECT_EQ(get("/api/zile", ana).json()[0]["zgomote"], 3);

    ValueJson view = get("/api/zi?zi=" + day, ion).json();
    ASSERT_EQ(view["evenimente"].size(), 1u);
    EXPECT_EQ(view["evenimente"][0]["telefon"], "Tel 1");
    EXPECT_TRUE(view["clipuri"].empty());
    EXPECT_EQ(get("/api/zi?zi=" + day, ana).json()["clipuri"].size(), 1u);

    ValueJson lv = get("/api/live", ion).json();
    EXPECT_EQ(lv["acum"], ts.clock->now_ms());
    ASSERT_EQ(lv["surse"].size(), 1u);
    EXPECT_EQ(lv["surse"][0]["nume"], "Tel 1");
    EXPECT_EQ(get("/api/live", ana).json()["surse"].size(), 3u);

    ValueJson st = get("/api/stare", ion).json();
    for (const char* gone : {"web", "kit", "kit_eroare", "cf_token", "cf_domeniu", "actualizare", "actualizari_auto"})
        EXPECT_FALSE(st.contains(gone)) << gone;
    EXPECT_EQ(st["telefoane"], ValueJson::parse(R"([{"nume":"Tel 1"}])"));
    EXPECT_EQ(st["pc_microfon"], false);
    EXPECT_EQ(st["camera"], false);
    EXPECT_EQ(dump_compact(st["microfon"]), R"({"asculta":false,"eroare":"","microfon":"","nivel":-1})");
    ValueJson all = get("/api/stare", ana).json();
    EXPECT_EQ(all["telefoane"].size(), 3u);
    EXPECT_EQ(all["camera"], true);
    EXPECT_FALSE(all.contains("web"));

    EXPECT_EQ(get("/api/audio?cale=" + enc(tel), ion).body, "bytes of " + tel);
    for (const std::string& refused : {alt, pc}) EXPECT_EQ(get("/api/audio?cale=" + enc(refused), ion).body, R"({"eroare":"fisier necunoscut"})");
    EXPECT_EQ(get("/api/audio?cale=" + enc(pc), ana).body, "bytes of " + pc);
    Reply v = get("/api/video?cale=" + enc(clip), ana);
    EXPECT_EQ(v.body, "bytes of " + clip);
    EXPECT_TRUE(v.has_line("Content-Type: video/mp4"));
    EXPECT_EQ(get("/api/video?cale=" + enc(clip), ion).status, 404);

    EXPECT_EQ(get("/api/asculta?sursa=PC", ion).body, R"({"eroare":"sursa nepermisa"})");
    EXPECT_EQ(get("/api/asculta?sursa=", ion).status, 403);
    EXPECT_EQ(get("/api/imagine_camera", ion).body, R"({"eroare":"sursa nepermisa"})");
    EXPECT_EQ(pictures.load(), 0);
    Reply listen = get("/api/asculta?sursa=Tel+1&dupa=-5", ion);
    EXPECT_EQ(listen.status, 200);
    EXPECT_TRUE(listen.has_line("Content-Type: application/octet-stream"));
    EXPECT_EQ(listen.body.size(), 8u);
    EXPECT_EQ(get("/api/asculta?sursa=Tel%201", ion).status, 200);
}

TEST_F(WebApi, PathsThatAreNotRecordingsAreUnknown) {
    const std::string ana = signed_in("ana", "parola-ana");
    const std::string outside = (ts.root / "secret_PC_1s_v1.wav").string();
    put_file(outside, "secret");
    put_file(inbox + "/" + day + "/notite.txt", "x");
    ::symlink(outside.c_str(), (inbox + "/" + day + "/12-00-00_PC_1s_v60.wav").c_str());
    const std::string cases[] = {
        enc(tel) + "%00.wav",                                   // NUL
        enc(inbox + "/" + day + "/../" + day + "/08-15-00_Tel 1_3s_v60.wav%00"),
        enc(inbox + "/../secret_PC_1s_v1.wav"),                 // ..
        enc(inbox + "/" + day + "/12-00-00_PC_1s_v60.wav"),     // a link out of the folder
        enc(inbox + "/" + day + "/notite.txt"),                 // not a recording's name
        enc(inbox + "/" + day),                                 // a folder
    };
    for (const std::string& c : cases) {
        Reply r = get("/api/audio?cale=" + c, ana);
        EXPECT_EQ(r.status, 404) << c;
        EXPECT_EQ(r.body, R"({"eroare":"fisier necunoscut"})") << c;
    }
}

TEST_F(WebApi, TheWebStatusHoldsExactlyTheseKeys) {
    const std::string ana = signed_in("ana", "parola-ana");
    StatusSnapshot full;
    full.cf_token_eroare = "cheie|valoare protejata de alta cheie sau stricata";
    full.web.tunel_token_eroare = "cheie|valoare protejata de alta cheie sau stricata";
    status = status_to_value(full);
    const std::string body = get("/api/stare", ana).body;
    ValueJson st = ValueJson::parse(body, nullptr, false);
    ASSERT_TRUE(st.is_object()) << body;
    std::vector<std::string> keys;
    for (const auto& [k, v] : st.items()) keys.push_back(k);
    // Nothing of accounts, tunnel, kit, Cloudflare or updates, nor why a token cannot be opened.
    const std::vector<std::string> want = {
        "accepta_automat", "acum", "apk", "camera", "camera_nume", "camera_stare", "clip_zile",
        "etichete_ramase", "inbox", "limba", "limba_efectiva", "microfon", "pauza_mereu", "pauza_pana",
        "paza_camera", "paza_sens", "pc_microfon", "pc_microfon_nume", "pc_prag", "pornire_cu_windows",
        "primite_eroare", "program", "program_acum", "server", "telefoane", "versiune"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(body.find("cheie|"), std::string::npos) << body;
}

TEST_F(WebApi, StatusBeforeSetupAndAnEmptySourceList) {
    const std::string ana = signed_in("ana", "parola-ana");
    status = nullptr;
    Reply r = get("/api/stare", ana);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "null");
    ASSERT_TRUE(set_account_sources(*ts.store, "ana", std::vector<std::string>{}));
    EXPECT_EQ(get("/api/live", ana).json()["surse"].size(), 0u);
    EXPECT_EQ(get("/api/asculta?sursa=Tel%201", ana).status, 403);
    EXPECT_EQ(get("/api/zile", ana).json()[0]["zgomote"], 0);
}

TEST_F(WebApi, CameraPictureIsAskedOnlyForThePc) {
    const std::string ana = signed_in("ana", "parola-ana");
    web->camera = [] { return Result<std::string>(std::string("\xFF\xD8jpeg")); };
    Reply r = get("/api/imagine_camera", ana);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.has_line("Content-Type: image/jpeg"));
    EXPECT_EQ(r.body, "\xFF\xD8jpeg");
    web->camera = nullptr;  // no camera in the record yet
    EXPECT_EQ(get("/api/imagine_camera", ana).status, 403);
}

// A stream that keeps every write and the largest one; `after_head` runs once the reply's
// first write (its head) is in.
class WriteLog final : public ByteStream {
public:
    explicit WriteLog(std::string request) : request_(std::move(request)) {}
    std::string written;
    std::size_t largest = 0;
    std::function<void()> after_head;

    long read_some(char* buf, std::size_t n) override {
        const std::size_t k = std::min(n, request_.size() - pos_);
        std::memcpy(buf, request_.data() + pos_, k);
        pos_ += k;
        return static_cast<long>(k);
    }
    bool write_all(std::string_view b) override {
        const bool first = written.empty();
        written.append(b);
        largest = std::max(largest, b.size());
        if (first && after_head) after_head();
        return true;
    }

private:
    std::string request_;
    std::size_t pos_ = 0;
};

// A clip goes out in pieces of one buffer (64 KiB), read as the socket takes them, so a
// reply never holds the file; it is the file as it is while it is sent.
TEST_F(WebApi, FilesGoOutInPiecesOfOneBuffer) {
    const std::string ana = signed_in("ana", "parola-ana");
    constexpr std::size_t kPiece = 64u << 10;
    std::string bytes(3 * kPiece + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    for (const auto& [route, path] : {std::pair{"video", clip}, std::pair{"audio", tel}}) {
        SCOPED_TRACE(route);
        put_file(path, bytes);
        const std::string request =
            with_host("GET /api/" + std::string(route) + "?cale=" + enc(path) + " HTTP/1.1\r\nCookie: " + ana + "\r\n\r\n");
        WriteLog s(request);
        web_connection(*web, s);
        Reply r = parse_reply(s.written);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.has_line("Content-Length: " + std::to_string(bytes.size())));
        EXPECT_TRUE(r.body == bytes);
        EXPECT_LE(s.largest, kPiece);

        // Cut short after the head went out: the reply ends where the file does, and the
        // connection closes under the announced length.
        WriteLog cut(request);
        cut.after_head = [&] { std::filesystem::resize_file(path, kPiece + 10); };
        web_connection(*web, cut);
        Reply c = parse_reply(cut.written);
        EXPECT_TRUE(c.has_line("Content-Length: " + std::to_string(bytes.size())));
        EXPECT_TRUE(c.body == bytes.substr(0, kPiece + 10)) << c.body.size();
    }
}

// ---- the listener ----

TEST(WebListener, TakenPortIsReportedAndNothingListens) {
    test_support::TempStore ts;
    auto taken = bind_loopback_listener(0);
    ASSERT_TRUE(taken);
    const uint16_t port = *bound_port(taken->get());
    auto web = new_web_state(ts.store, nullptr, ts.clock, {});
    start_web_server(web, port);
    WebStatus st = web_status(*web);
    EXPECT_FALSE(st.ruleaza);
    EXPECT_EQ(st.eroare.rfind("port " + std::to_string(port) + ": ", 0), 0u) << st.eroare;
    EXPECT_EQ(web->accept_loop, nullptr);
}

TEST(WebListener, IdleConnectionsDoNotStopARealRequest) {
    test_support::TempStore ts;
    auto web = new_web_state(ts.store, nullptr, ts.clock, {});
    start_web_server(web, 0);
    const uint16_t port = web_status(*web).port;
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(test_support::tcp_connect(port));
        ASSERT_TRUE(idle.back().valid());
    }
    // Every idle connection is held by the server before the real request comes.
    for (int i = 0; i < 1000 && web->accept_loop->open_connections() < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(web->accept_loop->open_connections(), 200u);
    auto t0 = std::chrono::steady_clock::now();
    UniqueFd fd = test_support::tcp_connect(port);
    send_all(fd.get(), "GET /robots.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    std::string got;
    char buf[1024];
    for (long n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(parse_reply(got).status, 200);
    EXPECT_LT(ms, 1000);
    idle.clear();
    stop_web_server(*web);
}

// Sends a request on a new connection and reads until the server closes (at most 8 s): the
// reply and the milliseconds from the send to the end of the stream.
struct Exchange {
    Reply reply;
    int64_t ms = 0;
    bool closed = false;  // the server ended the stream (not the 8 s limit)
};
Exchange web_exchange(uint16_t port, const std::string& request, int64_t trickle_ms = 0, const std::string& trickled = "") {
    UniqueFd fd = test_support::tcp_connect(port);
    auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    send_all(fd.get(), request);
    std::string got;
    Exchange out;
    std::size_t next = 0;  // the next trickled byte
    while (elapsed() < 8000) {
        pollfd p{fd.get(), POLLIN, 0};
        const int wait = trickle_ms > 0 && next < trickled.size() ? static_cast<int>(trickle_ms) : 100;
        if (::poll(&p, 1, wait) == 0) {
            if (next < trickled.size()) send_all(fd.get(), trickled.substr(next++, 1));
            continue;
        }
        char buf[1024];
        long n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) {
            out.closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    out.ms = elapsed();
    out.reply = parse_reply(got);
    return out;
}

class WebSignInListener : public ::testing::Test {
protected:
    test_support::TempStore ts;
    std::shared_ptr<WebState> web;
    uint16_t port = 0;
    void SetUp() override {
        ASSERT_TRUE(save_web_account(*ts.store, "ana", "parola-ana"));
        web = new_web_state(ts.store, nullptr, ts.clock, {});
        web->login_pause_ms = 0;
        web->io_read_ms = 5'000;  // a body waited for shows as seconds
        web->whole_body_ms = 300;
        start_web_server(web, 0);
        port = web_status(*web).port;
    }
    void TearDown() override { stop_web_server(*web); }
    std::string login_head(std::size_t length, const std::string& extra = "") {
        return "POST /api/intra HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + kJson + extra +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    }
};

TEST_F(WebSignInListener, ABlockedKeyIsAnsweredAtOnceWithoutWaitingForTheBody) {
    const std::string wrong = R"({"utilizator":"ana","parola":"gresita"})";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(web_exchange(port, login_head(wrong.size()) + wrong).reply.status, 403);
    // A client that declares its body and waits to be told to send it.
    Exchange blocked = web_exchange(port, login_head(50, "Expect: 100-continue\r\n"));
    EXPECT_EQ(blocked.reply.status, 429) << blocked.reply.raw;
    EXPECT_EQ(blocked.reply.json()["eroare"], "blocat");
    EXPECT_TRUE(blocked.closed);
    EXPECT_LT(blocked.ms, 1000);
    // One that sends its body at once gets the same answer, whole.
    Exchange eager = web_exchange(port, login_head(wrong.size()) + wrong);
    EXPECT_EQ(eager.reply.status, 429) << eager.reply.raw;
    EXPECT_TRUE(eager.closed);
}

// Started on a port of its own, the server answers the loopback names with that port only.
TEST_F(WebSignInListener, TheHostNamesTheBoundPort) {
    const std::string p = std::to_string(port);
    for (const std::string& host : {"127.0.0.1:" + p, "localhost:" + p})
        EXPECT_EQ(web_exchange(port, "GET /robots.txt HTTP/1.1\r\nHost: " + host + "\r\n\r\n").reply.status, 200) << host;
    if (port != kWebPort) {
        EXPECT_EQ(web_exchange(port, "GET /robots.txt HTTP/1.1\r\nHost: 127.0.0.1:47895\r\n\r\n").reply.status, 421);
    }
}

TEST_F(WebSignInListener, ASignInBodyMustComeWholeWithinItsDeadline) {
    // One byte every 50 ms keeps each read alive; the body as a whole is late.
    const std::string body = R"({"utilizator":"ana","parola":"parola-ana"})" + std::string(40, ' ');
    Exchange slow = web_exchange(port, login_head(body.size()), 50, body);
    EXPECT_EQ(slow.reply.status, 400) << slow.reply.raw;
    EXPECT_EQ(slow.reply.body, R"({"eroare":"corp lipsa"})");
    EXPECT_GE(slow.ms, 250);
    EXPECT_LT(slow.ms, 1500);
    // In time, the same body signs in.
    web->whole_body_ms = 5'000;
    Exchange ok = web_exchange(port, login_head(body.size()), 10, body);
    EXPECT_EQ(ok.reply.status, 200) << ok.reply.raw;
}

TEST(WebListener, ATricklingHeadIsDroppedAtTheDeadline) {
    test_support::TempStore ts;
    auto web = new_web_state(ts.store, nullptr, ts.clock, {});
    web->head_deadline_ms = 300;
    start_web_server(web, 0);
    UniqueFd fd = test_support::tcp_connect(web_status(*web).port);
    auto t0 = std::chrono::steady_clock::now();
    char b;
    long n = 0;
    for (int i = 0; i < 40; ++i) {  // one byte every 50 ms would keep a per-read timeout alive
        if (!send_all(fd.get(), "G")) break;
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            n = ::recv(fd.get(), &b, 1, 0);
            break;
        }
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(n, 0) << "closed without a reply";
    EXPECT_LT(ms, 1500);
    stop_web_server(*web);
}

}  // namespace
}  // namespace kroa
