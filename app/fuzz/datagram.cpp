// One UDP datagram as the discovery thread hands it over: "KROA?", "KROAL" reports checked
// against the register (one accepted phone, key "cheie-secreta-live1") and "KROAA" sound.
#include <arpa/inet.h>

#include "fuzz_check.hpp"
#include "server/discovery.hpp"
#include "store/register.hpp"
#include "support/phone_test_support.hpp"

namespace {

struct World {
    kroa::test_support::TempStore tmp;
    kroa::PhoneServer server;
    sockaddr_storage from{};

    World() {
        using namespace kroa;
        server.store = tmp.store;
        server.clock = tmp.clock;
        server.live_state = new_live_state(tmp.clock);
        server.status.lock()->pc = "PC-ul";
        Hello h;
        h.id = "tel-00000001";
        h.key = "cheie-secreta-live1";
        h.nume = "Telefon";
        if (register_phone(*tmp.store, h, *tmp.clock).refusal != HelloRefusal::None) std::abort();
        if (!set_device_state(*tmp.store, h.id, DeviceStatus::acceptat)) std::abort();
        auto* in = reinterpret_cast<sockaddr_in*>(&from);
        in->sin_family = AF_INET;
        in->sin_port = htons(50000);
        ::inet_pton(AF_INET, "192.168.1.40", &in->sin_addr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static World w;
    // Each input starts with no live links, so a report's sequence counts from scratch.
    w.server.links.lock()->clear();
    if (size > kroa::kDatagramBuffer) return 0;  // the socket's buffer never holds more
    auto answer = kroa::handle_datagram(w.server, kroa::fuzz::bytes(data, size), w.from);
    if (answer) kroa::fuzz::require(!answer->empty() && answer->front() == '{', "answers are JSON objects");
    return 0;
}
