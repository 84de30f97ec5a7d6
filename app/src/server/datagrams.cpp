#include "server/datagrams.hpp"

#include "base/json.hpp"
#include "base/sha256.hpp"
#include "server/http.hpp"
#include "server/phone_json.hpp"
#include "server/phone_server.hpp"

namespace kroa {

std::optional<DatagramType> datagram_type(std::string_view d) {
    if (d.size() < 5 || d.substr(0, 4) != "KROA") return std::nullopt;
    switch (d[4]) {
        case '?': return DatagramType::discovery;
        case 'L': return DatagramType::live_control;
        case 'A': return DatagramType::live_audio;
        default: return std::nullopt;
    }
}

std::string discovery_answer(const ServerStatus& s) {
    TextJson v;
    v["amprenta"] = s.amprenta;
    v["app"] = "Kroa";
    v["pc"] = s.pc;
    v["port"] = s.port;
    v["versiune"] = KROA_VERSION;
    return dump_compact(v);
}

std::optional<LiveReport> parse_live_report(std::string_view payload) {
    auto parsed = parse_json_strict(payload);
    if (!parsed) return std::nullopt;
    const JsonValue& v = *parsed;
    LiveReport r;
    r.phone_id = member_text(v, "d");
    r.signature = member_text(v, "s");
    r.level = member_int(v, "n");
    r.recording = member_int(v, "r");
    r.threshold = member_int(v, "p");
    r.sequence = member_int(v, "t");
    r.can_send_sound = member_int(v, "a");
    return r;
}

std::string live_signature_text(std::string_view key_hash, const LiveReport& r) {
    std::string s(key_hash);
    for (const std::string& part : {r.phone_id, std::to_string(r.level), std::to_string(r.recording),
                                    std::to_string(r.threshold), std::to_string(r.sequence),
                                    std::to_string(r.can_send_sound)}) {
        s += '|';
        s += part;
    }
    return s;
}

bool live_signature_valid(std::string_view key_hash, const LiveReport& r) {
    return sha256_hex(live_signature_text(key_hash, r)) == r.signature;
}

std::string live_control_answer(bool privit, bool sunet, const std::string& token) {
    TextJson v;
    v["privit"] = privit;
    v["sunet"] = sunet;
    v["tok"] = token;
    return dump_compact(v);
}

std::optional<LiveAudioPacket> parse_live_audio(std::string_view payload) {
    if (payload.size() < 18) return std::nullopt;
    LiveAudioPacket p;
    p.token = utf8_lossy(payload.substr(0, 16));
    std::size_t k = (payload.size() - 16) / 2;
    p.samples.resize(k);
    const auto* b = reinterpret_cast<const unsigned char*>(payload.data() + 16);
    for (std::size_t i = 0; i < k; ++i)
        p.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    return p;
}

}  // namespace kroa
