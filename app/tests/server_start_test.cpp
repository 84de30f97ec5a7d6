// Start-up on the program's fixed ports (47880-47890): these suites run alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>

#include <nlohmann/json.hpp>

#include "application/texts.hpp"
#include "server/phone_server.hpp"
#include "support/phone_test_support.hpp"
#include "support/tls_test_client.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;

// A UDP client on an ephemeral port of the loopback interface.
struct UdpClient {
    UniqueFd fd{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    bool send(uint16_t port, std::string_view bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The next datagram within timeout_ms, or nothing.
    std::optional<std::string> receive(int timeout_ms) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        char buf[8192];
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }
};

class ServerStartSerial : public ::testing::Test {
protected:
    void SetUp() override {
        ignore_sigpipe();
        // These tests need the program's own ports; on a machine where something else
        // holds one (a client's ephemeral port can land there too) they cannot say anything.
        for (uint16_t p = 47881; p <= 47890; ++p)
            if (!bind_tcp_listener(p)) GTEST_SKIP() << "TCP port " << p << " is in use by another program";
        if (!bind_udp_socket(47880)) GTEST_SKIP() << "UDP port 47880 is in use by another program";
        auto s = make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock,
                                   [](std::string_view key) { return std::string(tray_text("en", key)); });
        ASSERT_TRUE(s) << s.error();
        server = *s;
    }
    void TearDown() override {
        if (server) {
            stop_phone_server(*server);
            if (server->accept_loop) {
                EXPECT_TRUE(server->accept_loop->wait_idle(10000));
            }
        }
    }

    test_support::TempStore dir;
    std::shared_ptr<PhoneServer> server;
};

TEST_F(ServerStartSerial, TakenPortIsSkippedAndPhonesFindTheNextOne) {
    auto taken = bind_tcp_listener(47881);
    ASSERT_TRUE(taken) << taken.error();
    start_phone_server(server, 47881, 47890, 47880);
    ServerStatus st = server->status.copy();
    EXPECT_EQ(st.port, 47882);
    EXPECT_TRUE(st.ruleaza);
    EXPECT_EQ(st.eroare, "");

    UdpClient phone;
    ASSERT_TRUE(phone.send(47880, "KROA?"));
    auto answer = phone.receive(2000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, R"({"amprenta":")" + st.amprenta + R"(","app":"Kroa","pc":)" + nlohmann::json(st.pc).dump() +
                           R"(,"port":47882,"versiune":")" KROA_VERSION R"("})");

    for (std::string bad : {"KROA!", "KROa?", "kroa?", "KROA", "KRO"}) {
        ASSERT_TRUE(phone.send(47880, bad));
        EXPECT_FALSE(phone.receive(150)) << bad;
    }

    // The HTTPS side, reached with the fingerprint the discovery gave.
    auto c = test_support::TlsClient::connect(47882, st.amprenta);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send("GET /v1/ping?x=1 HTTP/1.1\r\nHost: kroa.local\r\n\r\n"));
    std::string body = R"({"app":"Kroa","pc":)" + nlohmann::json(st.pc).dump() + R"(,"versiune":")" KROA_VERSION R"("})";
    EXPECT_EQ(c->read_all(), reply_head(200, body.size()) + body);
}

TEST_F(ServerStartSerial, NoFreePortLeavesTheServerOff) {
    std::vector<UniqueFd> taken;
    for (uint16_t p = 47881; p <= 47890; ++p) {
        auto l = bind_tcp_listener(p);
        ASSERT_TRUE(l) << p;
        taken.push_back(std::move(*l));
    }
    start_phone_server(server, 47881, 47890, 47880);
    ServerStatus st = server->status.copy();
    EXPECT_EQ(st.eroare, "Cannot open any port for receiving. (47881-47890)");
    EXPECT_FALSE(st.ruleaza);
    EXPECT_EQ(st.port, 0);
    UdpClient phone;
    ASSERT_TRUE(phone.send(47880, "KROA?"));
    EXPECT_FALSE(phone.receive(300));
}

TEST_F(ServerStartSerial, TakenDiscoveryPortIsReportedWhileHttpsRuns) {
    auto udp = bind_udp_socket(47880);
    ASSERT_TRUE(udp);
    start_phone_server(server, 47881, 47890, 47880);
    ServerStatus st = server->status.copy();
    EXPECT_TRUE(st.ruleaza);
    EXPECT_EQ(st.port, 47881);
    EXPECT_EQ(st.eroare, "Automatic discovery cannot start (port 47880): Address already in use (os error 98)");
    EXPECT_EQ(pc_address_info(*server).eroare, st.eroare);
}

TEST_F(ServerStartSerial, PythonPhoneClientFindsAndPingsThePc) {
    // The end-to-end tests' phone speaks to this server: discovery, then a pinned ping, and a
    // refusal when the pin does not match.
    start_phone_server(server, 47881, 47890, 47880);
    const std::string e2e = (fs::path(KROA_TEST_DATA) / ".." / ".." / ".." / "tests" / "e2e").lexically_normal();
    const std::string script =
        "import json,sys; sys.path.insert(0, sys.argv[1]); import phone_client as p\n"
        "d = p.discover()\n"
        "r = p.HttpsPhone(d['port'], d['amprenta']).ping()\n"
        "try:\n"
        "    p.HttpsPhone(d['port'], '0' * 64).ping(); pin = 'accepted'\n"
        "except p.PinError:\n"
        "    pin = 'refused'\n"
        "print(json.dumps([d['port'], d['amprenta'], r.status, r.header('Connection'), r.json()['app'], pin]))\n";
    std::string cmd = "python3 -c \"" + script + "\" '" + e2e + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << out;
    ServerStatus st = server->status.copy();
    EXPECT_EQ(nlohmann::json::parse(out),
              nlohmann::json({47881, st.amprenta, 200, "close", "Kroa", "refused"}));
}

}  // namespace
}  // namespace kroa
