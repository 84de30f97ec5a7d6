#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <poll.h>

#include <nlohmann/json.hpp>

#include "base/sha256.hpp"
#include "server/datagrams.hpp"
#include "server/discovery.hpp"
#include "store/register.hpp"
#include "support/clock_fake.hpp"
#include "support/phone_test_support.hpp"
#include "support/tls_test_client.hpp"

namespace kroa {
namespace {

using test_support::FakeClock;

sockaddr_storage addr(const char* ip, uint16_t port) {
    sockaddr_storage ss{};
    if (std::string_view(ip).find(':') != std::string_view::npos) {
        auto& a = reinterpret_cast<sockaddr_in6&>(ss);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        ::inet_pton(AF_INET6, ip, &a.sin6_addr);
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(ss);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &a.sin_addr);
    }
    return ss;
}

TEST(ServerDatagrams, TypeNeedsTheExactMagicAndAKnownType) {
    const std::vector<std::pair<std::string, std::optional<DatagramType>>> cases = {
        {"KROA?", DatagramType::discovery},
        {"KROA?anything", DatagramType::discovery},
        {"KROAL{}", DatagramType::live_control},
        {"KROAA", DatagramType::live_audio},
        {"KROA", std::nullopt},
        {"KROA!", std::nullopt},
        {"KROAl", std::nullopt},
        {"KrOA?", std::nullopt},
        {"kroa?", std::nullopt},
        {"", std::nullopt},
        {std::string("KROA\0", 5), std::nullopt},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(datagram_type(d), want) << d;
}

TEST(ServerDatagrams, DiscoveryAnswerKeysInOrder) {
    ServerStatus s{"Birou \"mare\"", "10.0.0.2", 47883, std::string(64, 'f'), true, "x"};
    EXPECT_EQ(discovery_answer(s), R"({"amprenta":")" + std::string(64, 'f') +
                                       R"(","app":"Kroa","pc":"Birou \"mare\"","port":47883,"versiune":")" KROA_VERSION
                                       R"("})");
}

TEST(ServerDatagrams, LiveReportFieldsAndDefaults) {
    struct Case {
        std::string json;
        std::string d, s;
        int64_t n, r, p, t, a;
    };
    const std::vector<Case> cases = {
        {R"({"d":"tel-1","s":"ab","n":42,"r":1,"p":60,"t":5,"a":1})", "tel-1", "ab", 42, 1, 60, 5, 1},
        {R"({"d":"tel-1","n":42.0,"r":"1","p":null,"t":true})", "tel-1", "", -1, -1, -1, -1, -1},
        {R"({"d":7,"s":["x"],"n":-3,"t":9223372036854775807})", "", "", -3, -1, -1, INT64_MAX, -1},
        {R"({"t":9223372036854775808,"n":-9223372036854775808,"a":1e2})", "", "", INT64_MIN, -1, -1, -1, -1},
        {R"([1,2,3])", "", "", -1, -1, -1, -1, -1},
        {R"(42)", "", "", -1, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        auto r = parse_live_report(c.json);
        ASSERT_TRUE(r) << c.json;
        EXPECT_EQ(std::vector<std::string>({r->phone_id, r->signature}), std::vector<std::string>({c.d, c.s}))
            << c.json;
        EXPECT_EQ(std::vector<int64_t>({r->level, r->recording, r->threshold, r->sequence, r->can_send_sound}),
                  std::vector<int64_t>({c.n, c.r, c.p, c.t, c.a}))
            << c.json;
    }
    for (std::string bad : {"", "{", "{\"d\":\"\xFF\"}", "nu"}) EXPECT_FALSE(parse_live_report(bad)) << bad;
}

TEST(ServerDatagrams, SignatureTextWritesMissingNumbersAsMinusOne) {
    auto r = parse_live_report(R"({"d":"tel-1","n":42.0,"r":0,"t":6,"a":1})");
    ASSERT_TRUE(r);
    const std::string kh(64, 'c');
    EXPECT_EQ(live_signature_text(kh, *r), kh + "|tel-1|-1|0|-1|6|1");
    r->signature = sha256_hex(kh + "|tel-1|-1|0|-1|6|1");
    EXPECT_TRUE(live_signature_valid(kh, *r));
    for (char& ch : r->signature) ch = static_cast<char>(std::toupper(ch));
    EXPECT_FALSE(live_signature_valid(kh, *r));  // the comparison is exact, case included
}

TEST(ServerDatagrams, LiveAudioPayload) {
    const std::string token = "0123456789abcdef";
    EXPECT_FALSE(parse_live_audio(token + "x"));  // 17 bytes: no whole sample
    auto one = parse_live_audio(token + std::string("\x34\x12\x99", 3));  // 19 bytes: one sample, odd byte dropped
    ASSERT_TRUE(one);
    EXPECT_EQ(one->token, token);
    EXPECT_EQ(one->samples, (std::vector<int16_t>{0x1234}));
    auto neg = parse_live_audio(std::string("\xFF", 1) + token.substr(1) + std::string("\x00\x80\xFF\xFF", 4));
    ASSERT_TRUE(neg);
    EXPECT_EQ(neg->token, "\xEF\xBF\xBD" + token.substr(1));
    EXPECT_EQ(neg->samples, (std::vector<int16_t>{INT16_MIN, -1}));
}

// The live exchange with a known, accepted phone ------------------------------------------

class ServerLiveLinks : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    PhoneServer server;
    const std::string key_hash = sha256_hex("cheia-telefonului-1");
    const sockaddr_storage phone = addr("192.168.1.40", 50000);

    ServerLiveLinks() { server.live_state = new_live_state(clock); }

    LiveReport report(int64_t t, int64_t n = 42, int64_t a = 1) {
        LiveReport r;
        r.phone_id = "tel-00000001";
        r.level = n;
        r.recording = 0;
        r.threshold = 60;
        r.sequence = t;
        r.can_send_sound = a;
        r.signature = sha256_hex(live_signature_text(key_hash, r));
        return r;
    }
    std::optional<nlohmann::json> send(const LiveReport& r, const std::string& nume = "Bucatarie",
                                       const sockaddr_storage* from = nullptr) {
        auto a = accept_live_report(server, r, key_hash, nume, from ? *from : phone);
        if (!a) return std::nullopt;
        return nlohmann::json::parse(*a);
    }
};

TEST_F(ServerLiveLinks, SequenceMustGrow) {
    auto first = send(report(5));
    ASSERT_TRUE(first);
    EXPECT_FALSE(send(report(5)));
    EXPECT_FALSE(send(report(4)));
    auto next = send(report(6));
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["tok"], (*first)["tok"]);
    std::string tok = (*first)["tok"];
    EXPECT_EQ(tok.size(), 16u);
    EXPECT_EQ(tok.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A new link starts at 0: t 0 or a missing t (-1) is never taken.
    server.links.lock()->clear();
    EXPECT_FALSE(send(report(0)));
    EXPECT_FALSE(send(report(-1)));
}

TEST_F(ServerLiveLinks, WrongSignatureChangesNothing) {
    LiveReport r = report(5);
    r.level = 43;  // signed for 42
    EXPECT_FALSE(send(r));
    EXPECT_TRUE(server.links.lock()->empty());
    EXPECT_TRUE(server.live_state->list_live_sources().empty());
}

TEST_F(ServerLiveLinks, LevelIsStoredUnderThePhonesCurrentName) {
    ASSERT_TRUE(send(report(1, (int64_t{1} << 32) + 5)));
    ASSERT_TRUE(send(report(2, -3), "Sufragerie"));
    auto list = server.live_state->list_live_sources();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nume, "Bucatarie");
    EXPECT_EQ(list[0].nivel, 5);  // low 32 bits
    EXPECT_EQ(list[1].nume, "Sufragerie");
    EXPECT_EQ(list[1].nivel, -3);
    EXPECT_EQ(list[1].prag, 60);
    EXPECT_TRUE(list[1].sunet);
    EXPECT_FALSE(list[1].inregistreaza);
    EXPECT_EQ(server.links.lock()->at("tel-00000001").name, "Sufragerie");
}

TEST_F(ServerLiveLinks, AnswerSaysWhetherSomebodyWatchesOrListens) {
    auto a = send(report(1));
    EXPECT_EQ(*a, nlohmann::json({{"privit", false}, {"sunet", false}, {"tok", (*a)["tok"]}}));
    server.live_state->list_live_sources();  // the live view is open
    a = send(report(2));
    EXPECT_EQ((*a)["privit"], true);
    EXPECT_EQ((*a)["sunet"], false);
    clock->advance(7000);
    server.live_state->build_listen_reply("Bucatarie", 0);  // somebody listens to this phone
    a = send(report(3));
    EXPECT_EQ((*a)["privit"], true);
    EXPECT_EQ((*a)["sunet"], true);
    a = send(report(4, 42, 0));  // a phone that cannot send sound is not asked to
    EXPECT_EQ((*a)["privit"], false);
    EXPECT_EQ((*a)["sunet"], false);
    // The answer's key order is fixed.
    EXPECT_EQ(live_control_answer(true, false, "t"), R"({"privit":true,"sunet":false,"tok":"t"})");
}

TEST_F(ServerLiveLinks, AudioNeedsTheTokenAndTheLastReportsAddress) {
    auto a = send(report(1));
    ASSERT_TRUE(a);
    std::string tok = (*a)["tok"];
    const std::string samples("\x01\x00\x02\x00", 4);
    const sockaddr_storage other_port = addr("192.168.1.40", 40000);
    const sockaddr_storage other_ip = addr("192.168.1.41", 50000);
    const sockaddr_storage v6 = addr("::ffff:192.168.1.40", 50000);

    handle_live_audio(server, tok + samples, other_port);   // same address, other port: taken
    handle_live_audio(server, tok + samples, other_ip);     // dropped
    handle_live_audio(server, tok + samples, v6);           // another family: dropped
    handle_live_audio(server, std::string(16, '0') + samples, phone);  // unknown token: dropped
    handle_live_audio(server, tok + "x", phone);            // 17 bytes: dropped
    auto [last, got] = server.live_state->fetch_live_chunks("Bucatarie", 1);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(got, (std::vector<int16_t>{1, 2}));

    // After an accepted report from a new address, only that address may send.
    ASSERT_TRUE(send(report(2), "Bucatarie", &other_ip));
    handle_live_audio(server, tok + samples, phone);
    handle_live_audio(server, tok + samples, other_ip);
    EXPECT_EQ(server.live_state->fetch_live_chunks("Bucatarie", 0).first, 3u);
}

TEST_F(ServerLiveLinks, DatagramDispatch) {
    server.status.lock()->pc = "PC-ul";
    EXPECT_EQ(nlohmann::json::parse(*handle_datagram(server, "KROA?", phone))["pc"], "PC-ul");
    EXPECT_FALSE(handle_datagram(server, "KROA!", phone));
    EXPECT_FALSE(handle_datagram(server, "KROAL not json", phone));
    EXPECT_FALSE(handle_datagram(server, "KROAA", phone));
}

TEST(ServerLiveControl, OnlyAcceptedPhonesOfTheRegisterAreAnswered) {
    test_support::TempStore tmp;
    PhoneServer server;
    server.store = tmp.store;
    server.live_state = new_live_state(tmp.clock);
    const std::string key = "cheie-secreta-live1";
    for (const char* id : {"tel-accept", "tel-astept"}) {
        Hello h;
        h.id = id;
        h.key = key;
        h.nume = std::string("Nume ") + id;
        ASSERT_EQ(register_phone(*tmp.store, h, *tmp.clock).refusal, HelloRefusal::None);
    }
    ASSERT_TRUE(set_device_state(*tmp.store, "tel-accept", DeviceStatus::acceptat));
    auto datagram = [&](const std::string& id, int64_t t) {
        LiveReport r;
        r.phone_id = id;
        r.level = 30;
        r.sequence = t;
        r.can_send_sound = 1;
        r.signature = sha256_hex(live_signature_text(sha256_hex(key), r));
        return "KROAL" + nlohmann::json{{"d", r.phone_id}, {"s", r.signature}, {"n", r.level},
                                        {"t", r.sequence}, {"a", r.can_send_sound}}
                             .dump();
    };
    const sockaddr_storage from = addr("192.168.1.50", 41000);
    auto answer = handle_datagram(server, datagram("tel-accept", 5), from);
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::json::parse(*answer)["sunet"], false);
    EXPECT_FALSE(handle_datagram(server, datagram("tel-accept", 5), from));  // the same t again
    EXPECT_TRUE(handle_datagram(server, datagram("tel-accept", 6), from));
    EXPECT_FALSE(handle_datagram(server, datagram("tel-astept", 7), from));  // waiting, signed right
    EXPECT_FALSE(handle_datagram(server, datagram("tel-altul", 8), from));   // unknown
    auto list = server.live_state->list_live_sources();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nume, "Nume tel-accept");
    EXPECT_EQ(list[0].nivel, 30);
}

TEST(ServerDiscoveryLoop, OversizedDatagramsAreDroppedWithoutHoldingUpDiscovery) {
    test_support::TempStore tmp;
    auto made = make_tls_identity(tmp.store, nullptr, new_live_state(tmp.clock), tmp.clock);
    ASSERT_TRUE(made) << made.error();
    std::shared_ptr<PhoneServer> server = *made;
    start_discovery(server, 0);
    ASSERT_TRUE(server->udp_thread.joinable());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(test_support::local_port(server->udp_socket.get()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    UniqueFd phone(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    auto send = [&](const std::string& d) {
        return ::sendto(phone.get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(d.size());
    };
    // Sixty datagrams one byte over the buffer, then a discovery request. A loop that paused
    // 200 ms after each oversized one would answer 10 to 12 s later, ten times the bound below
    // or more: the socket is given room to queue at least 50 of them (all 60 where the system
    // allows a megabyte).
    const int room = 1 << 20;
    ASSERT_EQ(::setsockopt(server->udp_socket.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(send("KROA?" + std::string(kDatagramBuffer - 4, 'x')));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(send("KROA?"));
    pollfd p{phone.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30'000), 1);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    char buf[512];
    ssize_t n = ::recv(phone.get(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(nlohmann::json::parse(std::string(buf, static_cast<std::size_t>(n)))["app"], "Kroa");
    EXPECT_LT(waited, 1000);
    stop_discovery(*server);
}

}  // namespace
}  // namespace kroa
