#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <thread>
#include <time.h>

#include <nlohmann/json.hpp>

#include "server/accept.hpp"
#include "server/connection.hpp"
#include "server/tls_identity.hpp"
#include "support/scripted_stream.hpp"
#include "support/tls_test_client.hpp"

namespace kroa {
namespace {

using test_support::ScriptedStream;

// A handler that records what it saw and reads `take` body bytes.
struct Recorder {
    HttpRequest req;
    std::string body;
    std::string peer;
    std::size_t take = SIZE_MAX;
    int calls = 0;
    HttpReply reply{200, "{}"};

    RequestHandler handler() {
        return [this](const HttpRequest& r, BodyReader& b, const std::string& p) {
            ++calls;
            req = r;
            peer = p;
            char buf[1000];
            while (body.size() < take) {
                long n = b.read(buf, std::min(sizeof buf, take - body.size()));
                if (n <= 0) break;
                body.append(buf, static_cast<std::size_t>(n));
            }
            return reply;
        };
    }
};

TEST(ServerConnection, HeadSplitOverReadsAndBodyBytesBehindIt) {
    ScriptedStream s;
    s.reads = {"PUT /v1/fisier?sha256=ab HTTP/1.1\r\nContent-Len", "gth: 10\r\n\r", "\nabcd", "efghij"};
    Recorder rec;
    rec.reply = {409, R"({"stare":"partial","primit":0})"};
    ASSERT_TRUE(serve_request(s, "10.0.0.7", rec.handler()));
    EXPECT_EQ(rec.req.method, "PUT");
    EXPECT_EQ(rec.req.content_length, 10u);
    EXPECT_EQ(rec.body, "abcdefghij");
    EXPECT_EQ(rec.peer, "10.0.0.7");
    EXPECT_EQ(s.written,
              "HTTP/1.1 409 Conflict\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 30\r\nConnection: close\r\n\r\n"
              R"({"stare":"partial","primit":0})");
}

TEST(ServerConnection, HeadLimitCountsOnlyWhileTheBlankLineIsMissing) {
    const std::string prefix = "GET /v1/ping HTTP/1.1\r\nX-Pad: ";
    std::string head = prefix + std::string(16000 - prefix.size(), 'p');
    ASSERT_EQ(head.size(), 16000u);
    {
        // 16,000 bytes in four reads, then the read that brings 20,000 holds the blank line.
        ScriptedStream s;
        for (int i = 0; i < 4; ++i) s.reads.push_back(head.substr(i * 4000, 4000));
        s.reads.push_back("\r\n\r\n" + std::string(3996, 'b'));
        Recorder rec;
        rec.take = 0;
        EXPECT_TRUE(serve_request(s, "", rec.handler()));
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(rec.req.headers.at(0).second.size(), 16000u - prefix.size());
    }
    {
        ScriptedStream s;
        s.tail = 16385;  // no blank line at all
        Recorder rec;
        EXPECT_FALSE(serve_request(s, "", rec.handler()));
        EXPECT_EQ(rec.calls, 0);
        EXPECT_TRUE(s.written.empty());
        EXPECT_LE(s.read_bytes, 16384u + kHeadReadSize);
    }
}

// The head with its blank line may be 16,384 bytes, however the reads fall; one byte more
// and the connection closes without a reply.
TEST(ServerConnection, HeadLimitIsExact) {
    for (std::size_t size : {16'384u, 16'385u, 18'000u, 20'000u}) {
        std::string head = "GET /v1/ping HTTP/1.1\r\nX-Pad: ";
        head += std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
        ScriptedStream s;
        s.reads.push_back(head);
        Recorder rec;
        EXPECT_EQ(serve_request(s, "", rec.handler()), size <= kHeadLimit) << size;
        EXPECT_EQ(rec.calls, size <= kHeadLimit ? 1 : 0) << size;
    }
}

TEST(ServerConnection, SpacedOrFoldedHeaderIsAnswered400WithoutTheHandler) {
    for (const std::string& line : {std::string("X-Kroa-Device : abc"), std::string("X-A: 1\r\n folded")}) {
        ScriptedStream s;
        s.reads.push_back("GET /v1/ping HTTP/1.1\r\n" + line + "\r\n\r\n");
        Recorder rec;
        EXPECT_TRUE(serve_request(s, "", rec.handler()));
        EXPECT_EQ(rec.calls, 0);
        EXPECT_EQ(s.written.substr(0, 25), "HTTP/1.1 400 Bad Request\r") << line;
        EXPECT_NE(s.written.find(R"({"eroare":"antet gresit"})"), std::string::npos) << s.written;
    }
}

TEST(ServerConnection, ClosedWithoutReplyCases) {
    const std::vector<std::deque<std::string>> scripts = {
        {},                                   // nothing at all
        {"GET /v1/ping HTTP/1.1\r\nHost: x"},  // the stream ends inside the head
        {"GET\r\n\r\n"},                      // request line of one word
        {"\r\n\r\n"},                         // no request line
    };
    for (bool fail : {false, true}) {
        for (const auto& script : scripts) {
            ScriptedStream s;
            s.reads = script;
            s.fail_at_end = fail;
            Recorder rec;
            EXPECT_FALSE(serve_request(s, "", rec.handler()));
            EXPECT_EQ(rec.calls, 0);
            EXPECT_TRUE(s.written.empty());
        }
    }
}

TEST(ServerConnection, DrainsWhatTheHandlerLeftUpTo64MiB) {
    struct Case {
        uint64_t content_length;
        std::size_t handler_takes;
        uint64_t sent;       // body bytes the client really sends
        uint64_t want_read;  // body bytes read from the stream in all
    };
    const std::vector<Case> cases = {
        {100, 0, 100, 100},
        {100, 40, 100, 100},
        {kDrainLimit, 0, kDrainLimit, kDrainLimit},
        {kDrainLimit + 1, 0, kDrainLimit + 1, 0},  // too much to drain: not read at all
        {kDrainLimit + 10, 10, kDrainLimit + 10, kDrainLimit + 10},  // the rest is exactly the limit
        {1000, 0, 300, 300},                    // the client stops early: drain stops quietly
    };
    for (const auto& c : cases) {
        ScriptedStream s;
        std::string head = "PUT /x HTTP/1.1\r\nContent-Length: " + std::to_string(c.content_length) + "\r\n\r\n";
        s.reads = {head};
        s.tail = c.sent;
        Recorder rec;
        rec.take = c.handler_takes;
        ASSERT_TRUE(serve_request(s, "", rec.handler()));
        EXPECT_EQ(s.read_bytes - head.size(), c.want_read) << c.content_length;
        EXPECT_FALSE(s.written.empty());
    }
}

TEST(ServerConnection, BodyThatEndedOrTimedOutIsNotWaitedForAgain) {
    // The client announces 10 bytes and sends 3; its stream then times out (or ends). Every
    // read after that would wait out the time-out again: the reply must follow the first.
    for (bool times_out : {true, false}) {
        for (std::size_t take : {std::size_t{10}, std::size_t{2}}) {
            ScriptedStream s;
            s.reads = {"POST /v1/hello HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"};
            s.fail_at_end = times_out;
            Recorder rec;
            rec.take = take;
            ASSERT_TRUE(serve_request(s, "", rec.handler()));
            // The handler's read that met the end, or (when it took less) the drain's.
            EXPECT_EQ(s.reads_past_end, 1) << times_out << " " << take;
            EXPECT_FALSE(s.written.empty());
        }
    }
}

TEST(ServerConnection, ReadRequestBodyLimitsAndShortBodies) {
    auto run = [](const std::string& head, const std::string& body, uint64_t limit) {
        ScriptedStream s;
        s.reads = {head + "\r\n\r\n" + body.substr(0, 3), body.size() > 3 ? body.substr(3) : ""};
        std::optional<std::string> got;
        serve_request(s, "", [&](const HttpRequest& r, BodyReader& b, const std::string&) {
            got = read_request_body(r, b, limit);
            return HttpReply{};
        });
        return got;
    };
    EXPECT_EQ(run("POST /v1/hello x\r\nContent-Length: 5", "hello", 5), "hello");
    EXPECT_EQ(run("POST /v1/hello x\r\nContent-Length: 6", "hello", 6), std::nullopt);   // cut short
    EXPECT_EQ(run("POST /v1/hello x\r\nContent-Length: 6", "hello!", 5), std::nullopt);  // above the limit
    EXPECT_EQ(run("POST /v1/hello x", "hello", 5), std::nullopt);                        // no length
    EXPECT_EQ(run("POST /v1/hello x\r\nContent-Length: 0", "", 5), std::nullopt);
}

// Loopback TLS -----------------------------------------------------------------------------

class ServerTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ignore_sigpipe();
        auto id = generate_tls_identity();
        ASSERT_TRUE(id) << id.error();
        identity_ = new TlsIdentity(*id);
        auto ctx = make_tls_server_config(*id);
        ASSERT_TRUE(ctx) << ctx.error();
        ctx_ = new SslCtx(*ctx);
    }
    static void TearDownTestSuite() {
        delete ctx_;
        delete identity_;
    }

    void start(RequestHandler handler, ConnectionOptions copts = {}, AcceptOptions aopts = {}) {
        auto l = bind_tcp_listener(0);
        ASSERT_TRUE(l) << l.error();
        port = test_support::local_port(l->get());
        SslCtx ctx = *ctx_;
        loop = std::make_unique<AcceptLoop>(
            std::move(*l),
            [ctx, handler, copts](UniqueFd fd, const HeadDone& head_done) {
                serve_tls_connection(std::move(fd), ctx.get(), handler, copts, head_done);
            },
            aopts);
    }
    void TearDown() override {
        if (loop) {
            loop->stop();
            EXPECT_TRUE(loop->wait_idle(10'000));
        }
    }

    static RequestHandler echo_handler() {
        return [](const HttpRequest& r, BodyReader& b, const std::string& peer) {
            auto body = read_request_body(r, b, 1u << 20);
            nlohmann::json v;
            v["m"] = r.method;
            v["p"] = r.path;
            v["ip"] = peer;
            v["n"] = body ? body->size() : 0;
            v["h"] = body ? sha256_hex(*body) : "";
            return HttpReply{200, v.dump()};
        };
    }

    static int64_t ms_since(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }

    inline static TlsIdentity* identity_ = nullptr;
    inline static SslCtx* ctx_ = nullptr;
    uint16_t port = 0;
    std::unique_ptr<AcceptLoop> loop;
};

TEST_F(ServerTls, ExchangeEndsWithCloseNotifyAndThePinnedCertificate) {
    start(echo_handler());
    auto c = test_support::TlsClient::connect(port, sha256_hex(identity_->cert_der));
    ASSERT_TRUE(c);
    std::string body(300'000, 'k');
    ASSERT_TRUE(c->send("PUT /v1/fisier HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + body));
    std::string reply = c->read_all();
    nlohmann::json want = {{"h", sha256_hex(body)}, {"ip", "127.0.0.1"}, {"m", "PUT"}, {"n", 300000}, {"p", "/v1/fisier"}};
    EXPECT_EQ(reply, reply_head(200, want.dump().size()) + want.dump());
    EXPECT_TRUE(c->clean_close());
    // TLS 1.3 by default, and 1.2 is still accepted.
    EXPECT_EQ(SSL_version(c->ssl()), TLS1_3_VERSION);
}

TEST_F(ServerTls, Tls12ClientIsServed) {
    start(echo_handler());
    SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(cctx, TLS1_2_VERSION);
    UniqueFd fd = test_support::tcp_connect(port);
    SSL* ssl = SSL_new(cctx);
    SSL_set_fd(ssl, fd.get());
    ASSERT_EQ(SSL_connect(ssl), 1);
    EXPECT_EQ(SSL_version(ssl), TLS1_2_VERSION);
    std::string req = "GET /v1/ping HTTP/1.1\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, req.data(), static_cast<int>(req.size())), static_cast<int>(req.size()));
    char buf[512];
    int n = SSL_read(ssl, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, 15), "HTTP/1.1 200 OK");
    SSL_free(ssl);
    SSL_CTX_free(cctx);
}

TEST_F(ServerTls, BadRequestLineClosesWithoutReply) {
    start(echo_handler());
    EXPECT_EQ(test_support::https_exchange(port, "GET\r\n\r\n"), "");
    std::string huge = "GET /v1/ping HTTP/1.1\r\nX: " + std::string(20'000, 'a');
    EXPECT_EQ(test_support::https_exchange(port, huge), "");
}

TEST_F(ServerTls, WholeHeadDeadlineStopsATricklingClient) {
    ConnectionOptions o;
    o.head_deadline_ms = 400;
    start(echo_handler(), o);
    // The deadline runs from the accept, so the handshake (slow under sanitizers and load)
    // is inside the measured time.
    auto t0 = std::chrono::steady_clock::now();
    auto c = test_support::TlsClient::connect(port);
    ASSERT_TRUE(c);
    // One byte every 50 ms: each read is quick, the whole head never comes in time. A read
    // that waits 50 ms between bytes notices when the server ends the session. Without the
    // deadline the trickle would go on for over 15 s, ten times the bound below.
    std::string head = "GET /v1/ping HTTP/1.1\r\nX-Slow: " + std::string(300, 's');
    set_socket_timeouts(SSL_get_fd(c->ssl()), 50, 1000);
    std::string got;
    for (char ch : head) {
        if (!c->send(std::string_view(&ch, 1))) break;
        char buf[256];
        std::size_t n = 0;
        if (SSL_read_ex(c->ssl(), buf, sizeof buf, &n) == 1) {
            got.append(buf, n);
            break;
        }
        if (SSL_get_error(c->ssl(), 0) != SSL_ERROR_WANT_READ) break;
        ERR_clear_error();
    }
    int64_t waited = ms_since(t0);
    EXPECT_EQ(got, "");
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 1500);
}

TEST_F(ServerTls, SilentTcpClientIsDroppedAtTheHeadDeadline) {
    ConnectionOptions o;
    o.head_deadline_ms = 300;
    start(echo_handler(), o);
    UniqueFd fd = test_support::tcp_connect(port);
    auto t0 = std::chrono::steady_clock::now();
    pollfd p{fd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char b;
    EXPECT_EQ(::recv(fd.get(), &b, 1, 0), 0);
    EXPECT_LT(ms_since(t0), 2000);
}

TEST_F(ServerTls, ReadTimeoutEndsAStalledBody) {
    ConnectionOptions o;
    o.io_timeout_ms = 300;
    start(echo_handler(), o);
    auto c = test_support::TlsClient::connect(port);
    ASSERT_TRUE(c);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(c->send("POST /v1/hello HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    std::string reply = c->read_all();
    // The handler got no body (n 0) once the read timed out, and the reply still went out.
    EXPECT_NE(reply.find(R"("n":0)"), std::string::npos) << reply;
    EXPECT_LT(ms_since(t0), 3000);
}

TEST_F(ServerTls, ASmallBodyReadWholeHasADeadlineAnUploadDoesNot) {
    ConnectionOptions o;
    o.io_timeout_ms = 25'000;
    o.whole_body_ms = 300;
    start([](const HttpRequest& r, BodyReader& b, const std::string&) {
        if (r.path == "/intreg") {
            auto body = read_request_body(r, b, 1024);
            return HttpReply{200, std::to_string(body ? body->size() : 0)};
        }
        // An upload reads piece by piece, each read with the per-read time-out only.
        std::string got(static_cast<std::size_t>(r.content_length), '\0');
        bool whole = read_body_exact(b, got.data(), got.size());
        return HttpReply{200, std::to_string(whole ? got.size() : 0)};
    }, o);
    for (const char* path : {"/intreg", "/fisier"}) {
        const bool upload = std::string(path) == "/fisier";
        // One byte every 40 ms, each read quick. The upload's trickle lasts about a second, three
        // times the whole-body deadline it must not have; the small body's would last over 25 s,
        // so a server without its deadline would answer ten times later than the bound below.
        const int bytes = upload ? 24 : 640;
        auto c = test_support::TlsClient::connect(port);
        ASSERT_TRUE(c);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(c->send(std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(bytes) +
                            "\r\n\r\n"));
        for (int i = 0; i < bytes && c->send("b"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::string reply = c->read_all();
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), upload ? "24" : "0") << path << reply;
        if (!upload) {
            EXPECT_LT(ms_since(t0), 2500) << "answered at the deadline, not after the trickle";
        }
    }
}

// Waits until the loop holds n connections.
bool wait_open(const AcceptLoop& loop, std::size_t n) {
    for (int i = 0; i < 2000; ++i) {
        if (loop.open_connections() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The server ended this connection (end of stream or reset) within ms.
bool ended_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    char b;
    return ::recv(fd, &b, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(ServerTls, AtTheCapTheOldestConnectionWithoutItsHeadMakesRoom) {
    AcceptOptions a;
    a.max_connections = 3;
    start(echo_handler(), {}, a);
    std::vector<UniqueFd> idle;
    for (std::size_t i = 0; i < 3; ++i) {
        idle.push_back(test_support::tcp_connect(port));
        ASSERT_TRUE(wait_open(*loop, i + 1));
    }
    // Newcomers push out the oldest, in the order they were accepted.
    UniqueFd fourth = test_support::tcp_connect(port);
    EXPECT_TRUE(ended_within(idle[0].get(), 2000));
    UniqueFd fifth = test_support::tcp_connect(port);
    EXPECT_TRUE(ended_within(idle[1].get(), 2000));
    EXPECT_FALSE(ended_within(idle[2].get(), 100));
    EXPECT_FALSE(ended_within(fourth.get(), 100));
    EXPECT_EQ(loop->evicted_connections(), 2u);
    EXPECT_TRUE(wait_open(*loop, 3)) << "an evicted connection gives its place back at once";
    // A real client is served at once, and the third idle one made room for it.
    auto t0 = std::chrono::steady_clock::now();
    std::string reply = test_support::https_exchange(port, "GET /v1/ping HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_LT(ms_since(t0), 1500);  // a tenth of the 15 s head deadline
    EXPECT_TRUE(ended_within(idle[2].get(), 2000));
    EXPECT_EQ(loop->evicted_connections(), 3u);
}

TEST_F(ServerTls, AConnectionThatSentItsHeadIsNeverPushedOut) {
    AcceptOptions a;
    a.max_connections = 2;
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    bool release = false;
    start([&](const HttpRequest&, BodyReader&, const std::string&) {
        std::unique_lock<std::mutex> lk(mu);
        ++inside;
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(10), [&] { return release; });
        return HttpReply{200, "{}"};
    }, {}, a);
    auto wait_inside = [&](int n) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return inside == n; });
    };
    std::vector<std::string> replies(2);
    std::thread first([&] { replies[0] = test_support::https_exchange(port, "GET /a HTTP/1.1\r\n\r\n"); });
    // Threads are joined at the end whatever fails, so no ASSERT before that.
    EXPECT_TRUE(wait_inside(1));
    UniqueFd idle = test_support::tcp_connect(port);
    EXPECT_TRUE(wait_open(*loop, 2));
    // The idle one is younger than the busy one, yet it is the one pushed out.
    std::thread second([&] { replies[1] = test_support::https_exchange(port, "GET /b HTTP/1.1\r\n\r\n"); });
    EXPECT_TRUE(ended_within(idle.get(), 2000));
    EXPECT_TRUE(wait_inside(2));
    // Every place is held past its head: a newcomer is closed at once and nobody is pushed out.
    UniqueFd late = test_support::tcp_connect(port);
    EXPECT_TRUE(ended_within(late.get(), 2000));
    EXPECT_EQ(loop->evicted_connections(), 1u);
    {
        std::lock_guard<std::mutex> lk(mu);
        release = true;
    }
    cv.notify_all();
    first.join();
    second.join();
    for (const std::string& r : replies) EXPECT_EQ(r, reply_head(200, 2) + "{}");
}

TEST_F(ServerTls, HundredsOfIdleConnectionsDoNotStopANormalClient) {
    start(echo_handler());
    // Ten peers with 30 idle connections each, all kept open; the client is an eleventh.
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 300; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        idle.push_back(test_support::tcp_connect(port, from.c_str()));
        ASSERT_TRUE(idle.back().valid());
    }
    for (int i = 0; i < 2000 && loop->open_connections() < 300; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(loop->open_connections(), 300u);
    auto t0 = std::chrono::steady_clock::now();
    std::string reply = test_support::https_exchange(port, "GET /v1/ping HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_LT(ms_since(t0), 5000);
    idle.clear();
}

TEST_F(ServerTls, OnePeerCannotTakeTheCap) {
    // More idle connections from one address than the whole cap: beyond its share each is
    // closed at once, and a client on another address is served.
    for (int idle_count : {200, 600}) {
        start(echo_handler());
        std::vector<UniqueFd> idle;
        for (int i = 0; i < idle_count; ++i) idle.push_back(test_support::tcp_connect(port, "127.0.0.2"));
        for (int i = 0; i < 2000 && loop->open_connections() < AcceptOptions{}.max_per_address; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto t0 = std::chrono::steady_clock::now();
        std::string reply = test_support::https_exchange(port, "GET /v1/ping HTTP/1.1\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << idle_count;
        EXPECT_LT(ms_since(t0), 1500) << idle_count;  // a tenth of the 15 s head deadline
        EXPECT_LE(loop->open_connections(), AcceptOptions{}.max_per_address + 1) << idle_count;
        idle.clear();
        loop->stop();
        ASSERT_TRUE(loop->wait_idle(10'000));
    }
}

TEST_F(ServerTls, AddressOverItsShareIsClosedAtOnceAndServedAgainLater) {
    AcceptOptions a;
    a.max_per_address = 2;
    start(echo_handler(), {}, a);
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 2; ++i) idle.push_back(test_support::tcp_connect(port, "127.0.0.2"));
    for (int i = 0; i < 200 && loop->open_connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(loop->open_connections(), 2u);
    UniqueFd extra = test_support::tcp_connect(port, "127.0.0.2");
    pollfd p{extra.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char b;
    EXPECT_LE(::recv(extra.get(), &b, 1, 0), 0);
    // Another address still has its own share.
    EXPECT_EQ(test_support::https_exchange(port, "GET /v1/ping HTTP/1.1\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
    // Once its connections end, the first address is served again.
    idle.clear();
    ASSERT_TRUE(loop->wait_idle(5000));
    UniqueFd again = test_support::tcp_connect(port, "127.0.0.2");
    UniqueFd again2 = test_support::tcp_connect(port, "127.0.0.2");
    for (int i = 0; i < 200 && loop->open_connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(loop->open_connections(), 2u);
}

TEST_F(ServerTls, ConnectionsNeverWaitForEachOtherAlsoOnReusedThreads) {
    // Each handler waits until all three requests of its round are inside a handler: served
    // one after another, none would ever return.
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    start([&](const HttpRequest&, BodyReader&, const std::string&) {
        std::unique_lock<std::mutex> lk(mu);
        ++inside;
        cv.notify_all();
        bool all = cv.wait_for(lk, std::chrono::seconds(5), [&] { return inside % 3 == 0; });
        return HttpReply{200, all ? "{}" : R"({"singur":true})"};
    });
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> clients;
        std::vector<std::string> replies(3);
        for (int i = 0; i < 3; ++i)
            clients.emplace_back([&, i] { replies[i] = test_support::https_exchange(port, "GET / HTTP/1.1\r\n\r\n"); });
        for (auto& t : clients) t.join();
        for (const auto& r : replies) EXPECT_EQ(r, reply_head(200, 2) + "{}") << "round " << round;
    }
}

TEST(ServerAccept, FailingAcceptPausesInsteadOfSpinning) {
    // A socket that is not listening makes every accept fail at once.
    UniqueFd notlistening(::socket(AF_INET, SOCK_STREAM, 0));
    StopFlag stop;
    auto open = std::make_shared<std::atomic<std::size_t>>(0);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop.request_stop();
    });
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    accept_connections(notlistening.get(), [](UniqueFd, const HeadDone&) {}, AcceptOptions{}, stop, open,
                       std::make_shared<ConnectionThreads>());
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    stopper.join();
    double cpu_ms = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
    EXPECT_LT(cpu_ms, 100.0);
}

}  // namespace
}  // namespace kroa
