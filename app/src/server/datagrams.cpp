#include "server/datagrams.hpp"

#include <nlohmann/json.hpp>

#include "server/http.hpp"
#include "server/phone_server.hpp"
#include "store/hashes.hpp"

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
    nlohmann::ordered_json v;
    v["amprenta"] = s.amprenta;
    v["app"] = "Kroa";
    v["pc"] = s.pc;
    v["port"] = s.port;
    v["versiune"] = KROA_VERSION;
    return compact_json(v);
}

namespace {

// A JSON integer that fits in signed 64 bits; anything else is -1.
int64_t int_field(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return -1;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
    if (it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : -1;
    }
    return -1;
}

std::string text_field(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<LiveReport> parse_live_report(std::string_view payload) {
    nlohmann::json v = nlohmann::json::parse(payload, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    LiveReport r;
    if (!v.is_object()) return r;
    r.d = text_field(v, "d");
    r.s = text_field(v, "s");
    r.n = int_field(v, "n");
    r.r = int_field(v, "r");
    r.p = int_field(v, "p");
    r.t = int_field(v, "t");
    r.a = int_field(v, "a");
    return r;
}

std::string live_signature_text(std::string_view key_hash, const LiveReport& r) {
    std::string s(key_hash);
    for (const std::string& part : {r.d, std::to_string(r.n), std::to_string(r.r), std::to_string(r.p),
                                    std::to_string(r.t), std::to_string(r.a)}) {
        s += '|';
        s += part;
    }
    return s;
}

bool live_signature_valid(std::string_view key_hash, const LiveReport& r) {
    return sha256_hex(live_signature_text(key_hash, r)) == r.s;
}

std::string live_control_answer(bool privit, bool sunet, const std::string& token) {
    nlohmann::ordered_json v;
    v["privit"] = privit;
    v["sunet"] = sunet;
    v["tok"] = token;
    return compact_json(v);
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
