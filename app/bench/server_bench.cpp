// The phone server's connection loop against OpenSSL alone, both over loopback TLS in this
// process and measured in the same run:
// - a 256 MiB request body through accept thread, TLS session, head parse and BodyReader,
//   against two plain SSL objects moving the same bytes over a loopback socket pair
//   (target: at least 70% of the reference rate);
// - 1,000 sequential pings, each a new connection with a full handshake, against the same
//   number of bare SSL handshakes with one small exchange.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "server/accept.hpp"
#include "server/phone_routes.hpp"
#include "server/phone_server.hpp"
#include "store/register.hpp"
#include "store/settings_changes.hpp"
#include "support/phone_test_support.hpp"
#include "support/tls_test_client.hpp"

namespace server_bench {
namespace {

using namespace kroa;
namespace fs = std::filesystem;
using Clk = std::chrono::steady_clock;

constexpr uint64_t kBodyBytes = uint64_t{256} << 20;
constexpr std::size_t kPiece = 256 << 10;
constexpr int kPings = 1000;

double seconds_since(Clk::time_point t0) { return std::chrono::duration<double>(Clk::now() - t0).count(); }

// A phone server record on a temporary data folder, listening on an ephemeral port.
struct Bench {
    test_support::TempStore dir;
    std::shared_ptr<PhoneServer> server;
    std::unique_ptr<AcceptLoop> loop;
    uint16_t port = 0;

    explicit Bench(RequestHandler handler = nullptr) {
        ignore_sigpipe();
        server = *make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock);
        auto l = bind_tcp_listener(0);
        port = test_support::local_port(l->get());
        auto srv = server;
        ConnectionBody body = handler ? ConnectionBody([srv, handler](UniqueFd fd, const HeadDone& done) {
            serve_tls_connection(std::move(fd), srv->tls_config.get(), handler, srv->connection, done);
        })
                                      : ConnectionBody([srv](UniqueFd fd, const HeadDone& done) {
                                            phone_connection(srv, std::move(fd), done);
                                        });
        loop = std::make_unique<AcceptLoop>(std::move(*l), body);
    }
    ~Bench() {
        loop->stop();
        loop->wait_idle(5000);
    }
};

// Reads the whole body in 256 KiB pieces, as the upload route does, and keeps nothing.
HttpReply sink_handler(const HttpRequest& req, BodyReader& body, const std::string&) {
    static thread_local std::vector<char> buf(kPiece);
    uint64_t left = req.content_length;
    while (left > 0) {
        long n = body.read(buf.data(), std::min<uint64_t>(left, buf.size()));
        if (n <= 0) break;
        left -= static_cast<uint64_t>(n);
    }
    return HttpReply{200, left == 0 ? R"({"ok":true})" : R"({"ok":false})"};
}

bool send_body(SSL* ssl, const std::vector<char>& piece, uint64_t total) {
    for (uint64_t sent = 0; sent < total; sent += piece.size()) {
        std::size_t put = 0;
        if (SSL_write_ex(ssl, piece.data(), piece.size(), &put) != 1 || put != piece.size()) return false;
    }
    return true;
}

// Reference: plain SSL objects on both ends of accepted loopback TCP connections; one
// thread serves `connections` of them in turn: handshake, read `total` bytes, answer
// `answer_bytes`, close_notify. The time covers every connection, handshakes included.
double raw_tls_seconds(SSL_CTX* server_ctx, const std::vector<char>& piece, uint64_t total, int connections,
                       std::size_t answer_bytes) {
    auto l = bind_tcp_listener(0);
    uint16_t port = test_support::local_port(l->get());
    auto t0 = Clk::now();
    std::thread server([&] {
        std::vector<char> buf(kPiece);
        const std::string answer(answer_bytes, 'r');
        for (int i = 0; i < connections; ++i) {
            UniqueFd fd(::accept4(l->get(), nullptr, nullptr, SOCK_CLOEXEC));
            SSL* ssl = SSL_new(server_ctx);
            SSL_set_fd(ssl, fd.get());
            if (SSL_accept(ssl) == 1) {
                uint64_t got = 0;
                std::size_t n = 0;
                while (got < total && SSL_read_ex(ssl, buf.data(), buf.size(), &n) == 1) got += n;
                if (!answer.empty()) SSL_write_ex(ssl, answer.data(), answer.size(), &n);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        }
    });
    bool ok = true;
    for (int i = 0; i < connections && ok; ++i) {
        auto c = test_support::TlsClient::connect(port);
        ok = c && send_body(c->ssl(), piece, total) && c->read_all().size() == answer_bytes;
    }
    server.join();
    return ok ? seconds_since(t0) : -1;
}

// Rates of kBodyBytes per iteration, ours against the reference, as counters and one line.
void report_upload_rates(benchmark::State& state, double ours, double ref, const char* what, const char* target) {
    const double mib = static_cast<double>(kBodyBytes) / (1 << 20) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(kBodyBytes) * state.iterations());
    state.counters["ours_MiBps"] = mib / ours;
    state.counters["openssl_MiBps"] = mib / ref;
    state.counters["ratio"] = ref / ours;
    std::fprintf(stderr, "%s %.0f MiB/s, OpenSSL socket pair %.0f MiB/s, ratio %.3f%s\n", what, mib / ours,
                 mib / ref, ref / ours, target);
}

void BM_UploadBodyVsRawTls(benchmark::State& state) {
    Bench b(sink_handler);
    std::vector<char> piece(kPiece, 'u');
    const std::string head = "PUT /v1/fisier HTTP/1.1\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n";
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clk::now();
        auto c = test_support::TlsClient::connect(b.port);
        if (!c || !c->send(head) || !send_body(c->ssl(), piece, kBodyBytes)) {
            state.SkipWithError("upload failed");
            return;
        }
        std::string reply = c->read_all();
        double s = seconds_since(t0);
        if (reply.find(R"({"ok":true})") == std::string::npos) {
            state.SkipWithError("body did not arrive whole");
            return;
        }
        double r = raw_tls_seconds(b.server->tls_config.get(), piece, kBodyBytes, 1, 2);
        if (r < 0) {
            state.SkipWithError("reference transfer failed");
            return;
        }
        state.SetIterationTime(s);
        ours += s;
        ref += r;
    }
    report_upload_rates(state, ours, ref, "upload through the connection loop", " (target >= 0.70)");
}
BENCHMARK(BM_UploadBodyVsRawTls)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole upload route: one 256 MiB recording in four 64 MiB chunks (the largest allowed),
// each on its own connection, streamed to the staging file and flushed, then hashed and
// filed. Disk and SHA-256 are in it; the reference is the same as above.
void BM_UploadRouteToDiskVsRawTls(benchmark::State& state) {
    Bench b;
    if (!set_inbox(*b.dir.store, (b.dir.root / "Kroa").string())) {
        state.SkipWithError("inbox");
        return;
    }
    Hello h;
    h.id = "tel-bench-01";
    h.key = "cheie-secreta-bench";
    h.nume = "Banc";
    register_phone(*b.dir.store, h, *b.dir.clock);
    set_device_state(*b.dir.store, h.id, DeviceStatus::acceptat);
    constexpr uint64_t kChunk = uint64_t{64} << 20;
    std::vector<char> piece(kPiece);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 + 7);
    std::string whole;
    whole.reserve(kBodyBytes);
    while (whole.size() < kBodyBytes) whole.append(piece.data(), piece.size());
    const std::string sha = sha256_hex(whole);
    whole.clear();
    whole.shrink_to_fit();
    double ours = 0, ref = 0;
    int round = 0;
    for (auto _ : state) {
        // A new recording name each round: the same bytes would be "exista" after the first.
        const std::string name = "runda" + std::to_string(round++) + ".wav";
        auto t0 = Clk::now();
        std::string last;
        for (uint64_t off = 0; off < kBodyBytes; off += kChunk) {
            auto c = test_support::TlsClient::connect(b.port);
            std::string head = "PUT /v1/fisier?sha256=" + sha + "&offset=" + std::to_string(off) + " HTTP/1.1\r\n" +
                               "X-Kroa-Device: tel-bench-01\r\nX-Kroa-Key: cheie-secreta-bench\r\n" +
                               "X-Kroa-Nume: " + name + "\r\nX-Kroa-Marime: " + std::to_string(kBodyBytes) +
                               "\r\nContent-Length: " + std::to_string(kChunk) + "\r\n\r\n";
            if (!c || !c->send(head) || !send_body(c->ssl(), piece, kChunk)) {
                state.SkipWithError("chunk failed");
                return;
            }
            last = c->read_all();
        }
        double s = seconds_since(t0);
        if (last.find(R"("stare":"complet")") == std::string::npos) {
            state.SkipWithError(("not filed: " + last).c_str());
            return;
        }
        // Let the next round upload the same bytes again.
        b.dir.store->state.lock()->received.erase(sha);
        double r = raw_tls_seconds(b.server->tls_config.get(), piece, kBodyBytes, 1, 2);
        state.SetIterationTime(s);
        ours += s;
        ref += r;
    }
    report_upload_rates(state, ours, ref, "upload route to disk (4 x 64 MiB, flush, SHA-256, filing)", "");
}
BENCHMARK(BM_UploadRouteToDiskVsRawTls)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PingHandshakesVsRawTls(benchmark::State& state) {
    Bench b;
    const std::string ping = "GET /v1/ping HTTP/1.1\r\nHost: kroa.local\r\n\r\n";
    std::vector<char> request(ping.begin(), ping.end());
    const std::size_t answer_bytes = reply_head(200, ping_reply(*b.server).body.size()).size() +
                                     ping_reply(*b.server).body.size();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clk::now();
        for (int i = 0; i < kPings; ++i) {
            std::string r = test_support::https_exchange(b.port, ping);
            if (r.compare(0, 15, "HTTP/1.1 200 OK") != 0) {
                state.SkipWithError("ping failed");
                return;
            }
        }
        double s = seconds_since(t0);
        double r = raw_tls_seconds(b.server->tls_config.get(), request, request.size(), kPings, answer_bytes);
        if (r < 0) {
            state.SkipWithError("reference handshakes failed");
            return;
        }
        state.SetIterationTime(s);
        ours += s;
        ref += r;
    }
    const double n = static_cast<double>(state.iterations()) * kPings;
    state.counters["us_per_ping"] = ours / n * 1e6;
    state.counters["openssl_us_per_handshake"] = ref / n * 1e6;
    state.counters["ratio"] = ref / ours;
    std::fprintf(stderr, "ping through the phone server %.0f us per handshake, bare OpenSSL %.0f us, ratio %.3f\n",
                 ours / n * 1e6, ref / n * 1e6, ref / ours);
}
BENCHMARK(BM_PingHandshakesVsRawTls)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace server_bench
