// The datagrams of UDP 47880, as bytes in and bytes out: discovery ("KROA?"), live control
// ("KROAL") and live audio ("KROAA").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kroa {

struct ServerStatus;

constexpr std::size_t kDatagramBuffer = 4096;

enum class DatagramType { discovery, live_control, live_audio };

// The type of a datagram that starts with "KROA" and a known type byte; nothing otherwise.
std::optional<DatagramType> datagram_type(std::string_view datagram);

// {"amprenta","app","pc","port","versiune"} as compact JSON.
std::string discovery_answer(const ServerStatus& s);

// A live-control report. On the wire its keys are one letter (in brackets); absent or
// mistyped fields keep these defaults.
struct LiveReport {
    std::string phone_id;        // "d": the phone's identifier
    std::string signature;       // "s": SHA-256 hex of the signature text
    int64_t level = -1;          // "n": current level 0..100, or a negative state code
    int64_t recording = -1;      // "r": 1 while the phone records a noise
    int64_t threshold = -1;      // "p": the phone's recording threshold
    int64_t sequence = -1;       // "t": grows with every report of the phone
    int64_t can_send_sound = -1; // "a": 1 when the phone can send live sound
};
// Nothing when the payload is not JSON.
std::optional<LiveReport> parse_live_report(std::string_view payload);
// The text whose SHA-256 the phone signs: key_hash|d|n|r|p|t|a, by wire key.
std::string live_signature_text(std::string_view key_hash, const LiveReport& r);
bool live_signature_valid(std::string_view key_hash, const LiveReport& r);

// {"privit","sunet","tok"} as compact JSON.
std::string live_control_answer(bool privit, bool sunet, const std::string& token);

struct LiveAudioPacket {
    std::string token;  // the first 16 bytes, invalid UTF-8 replaced
    std::vector<int16_t> samples;
};
// Nothing when the payload holds no whole sample behind the token.
std::optional<LiveAudioPacket> parse_live_audio(std::string_view payload);

}  // namespace kroa
