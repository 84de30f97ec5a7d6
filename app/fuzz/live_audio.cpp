// Live sound from a phone ("KROAA" datagrams) with one live link open: phone "Telefon" at
// 192.168.1.40 with token 0123456789abcdef. The first byte picks the sender (that address
// on another port, or another address); the rest is the datagram. Sound is taken exactly when
// the token and the sender's address are the link's, and then as the samples sent.
#include <arpa/inet.h>

#include "fuzz_check.hpp"
#include "server/discovery.hpp"
#include "support/phone_test_support.hpp"

namespace {

constexpr std::string_view kToken = "0123456789abcdef";

sockaddr_storage address(const char* ip, uint16_t port) {
    sockaddr_storage s{};
    auto* in = reinterpret_cast<sockaddr_in*>(&s);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &in->sin_addr);
    return s;
}

struct World {
    kroa::test_support::TempStore tmp;
    kroa::PhoneServer server;

    World() {
        server.store = tmp.store;
        server.clock = tmp.clock;
        server.live_state = kroa::new_live_state(tmp.clock);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    static World w;
    if (size == 0 || size - 1 > kDatagramBuffer) return 0;  // the socket's buffer never holds more
    const sockaddr_storage link_ip = address("192.168.1.40", 50000);
    {
        auto links = w.server.links.lock();
        links->clear();
        (*links)["tel-00000001"] = LiveLink{"Telefon", std::string(kToken), link_ip, 0};
    }
    const bool from_link = data[0] % 2 == 0;
    const sockaddr_storage from = address(from_link ? "192.168.1.40" : "192.168.1.41", 40000 + data[0]);
    const std::string_view datagram = fuzz::bytes(data + 1, size - 1);

    const uint64_t before = w.server.live_state->fetch_live_chunks("Telefon", 0).first;
    (void)handle_datagram(w.server, datagram, from);
    const auto [after, samples] = w.server.live_state->fetch_live_chunks("Telefon", before);

    const bool sound = datagram.size() >= 5 + 18 && datagram.substr(0, 5) == "KROAA";
    const bool right = sound && from_link && datagram.substr(5, 16) == kToken;
    fuzz::require(after == (right ? before + 1 : before), "sound is taken exactly from the link's token and address");
    if (right) {
        const std::string_view pcm = datagram.substr(21);
        fuzz::require(samples.size() == pcm.size() / 2, "every whole sample is taken");
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto lo = static_cast<uint8_t>(pcm[2 * i]), hi = static_cast<uint8_t>(pcm[2 * i + 1]);
            fuzz::require(samples[i] == static_cast<int16_t>(lo | (hi << 8)), "samples are little-endian as sent");
        }
    }
    return 0;
}
