#include "server/discovery.hpp"

#include <algorithm>
#include <cerrno>

#include "base/random.hpp"
#include "server/datagrams.hpp"
#include "store/register.hpp"

namespace kroa {

namespace {

constexpr int64_t kReceiveErrorPauseMs = 200;

void udp_discovery_loop(const std::shared_ptr<PhoneServer>& server) {
    const int fd = server->udp_socket.get();
    char buf[kDatagramBuffer];
    while (!server->udp_stop.stop_requested()) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            server->udp_stop.sleep_for_ms(kReceiveErrorPauseMs);
            continue;
        }
        // An oversized datagram is dropped and the next one read at once: a pause here would
        // let a stream of them hold up discovery and live sound for everyone.
        if (static_cast<std::size_t>(n) > sizeof buf) continue;
        auto answer = handle_datagram(*server, std::string_view(buf, static_cast<std::size_t>(n)), from);
        if (answer)
            ::sendto(fd, answer->data(), answer->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
    }
}

}  // namespace

void start_discovery(const std::shared_ptr<PhoneServer>& server, uint16_t port) {
    auto sock = bind_udp_socket(port);
    if (!sock) {
        std::string text = server->texts("err_disc") + " (port " + std::to_string(port) + "): " + sock.error();
        server->status.lock()->eroare = std::move(text);
        return;
    }
    server->udp_socket = std::move(*sock);
    server->udp_stop.clear();  // a server started again after stop_discovery
    server->udp_thread = std::thread([server] { udp_discovery_loop(server); });
}

void stop_discovery(PhoneServer& server) {
    if (!server.udp_thread.joinable()) return;
    server.udp_stop.request_stop();
    ::shutdown(server.udp_socket.get(), SHUT_RDWR);  // wakes the blocked receive
    server.udp_thread.join();
    server.udp_socket.reset();
}

std::optional<std::string> handle_datagram(PhoneServer& server, std::string_view datagram,
                                           const sockaddr_storage& sender) {
    auto type = datagram_type(datagram);
    if (!type) return std::nullopt;
    std::string_view payload = datagram.substr(5);
    switch (*type) {
        case DatagramType::discovery: return discovery_answer(server.status.copy());
        case DatagramType::live_control: return handle_live_control(server, payload, sender);
        case DatagramType::live_audio: handle_live_audio(server, payload, sender); return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> handle_live_control(PhoneServer& server, std::string_view payload,
                                               const sockaddr_storage& sender) {
    auto report = parse_live_report(payload);
    if (!report) return std::nullopt;
    auto phone = find_device(*server.store, report->phone_id);  // takes the store's lock by itself
    if (!phone || phone->stare != DeviceStatus::acceptat) return std::nullopt;
    return accept_live_report(server, *report, phone->key_hash, phone->nume, sender);
}

std::optional<std::string> accept_live_report(PhoneServer& server, const LiveReport& r,
                                              std::string_view key_hash, const std::string& nume,
                                              const sockaddr_storage& sender) {
    if (!live_signature_valid(key_hash, r)) return std::nullopt;
    std::string token;
    {
        auto links = server.links.lock();
        auto it = links->find(r.phone_id);
        if (it == links->end()) it = links->emplace(r.phone_id, LiveLink{nume, random_hex(8), sender, 0}).first;
        LiveLink& link = it->second;
        if (r.sequence <= link.last_t) return std::nullopt;  // repeated or old: changes nothing
        link.last_t = r.sequence;
        link.peer_ip = sender;
        link.name = nume;
        token = link.token;
    }
    // Level and threshold travel as 32-bit values: the low half of what was sent.
    server.live_state->update_live_level(nume, static_cast<int32_t>(r.level), r.recording == 1,
                                         static_cast<int32_t>(r.threshold), r.can_send_sound == 1);
    bool listened = r.can_send_sound == 1 && server.live_state->is_source_listened(nume);
    return live_control_answer(server.live_state->is_live_view_watched() || listened, listened, token);
}

void handle_live_audio(PhoneServer& server, std::string_view payload, const sockaddr_storage& sender) {
    auto packet = parse_live_audio(payload);
    if (!packet) return;
    std::string name;
    {
        auto links = server.links.lock();
        auto it = std::find_if(links->begin(), links->end(), [&](const auto& kv) {
            return kv.second.token == packet->token && same_ip(kv.second.peer_ip, sender);
        });
        if (it == links->end()) return;
        name = it->second.name;
    }
    server.live_state->push_live_chunk(name, std::move(packet->samples));
}

}  // namespace kroa
