// The one in-memory meeting point of live listening: the last level of every source and its
// recent sound. Producers (the phones' live datagrams, the PC microphone) write; the page's
// live list and listen requests read. Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"

namespace kroa {

// One level report. A negative nivel is a state code of the producer, passed through.
struct LiveSource {
    std::string nume;
    int32_t nivel = 0;
    bool inregistreaza = false;
    int32_t prag = 0;
    int64_t ms = 0;
    bool sunet = false;

    bool operator==(const LiveSource&) const = default;
};

// The recent sound of one source: 16-bit mono chunks at 16 kHz, oldest first.
struct LiveAudio {
    std::deque<std::pair<uint64_t, std::vector<int16_t>>> chunks;
    uint64_t last_seq = 1;
    int64_t listened_until = 0;
};

class LiveState {
public:
    static constexpr std::size_t kMaxChunks = 80;
    static constexpr int64_t kListenMs = 4000;
    static constexpr int64_t kWatchMs = 6000;
    static constexpr int64_t kLevelMaxAgeMs = 120000;

    explicit LiveState(std::shared_ptr<Clock> clock);

    void update_live_level(const std::string& name, int32_t nivel, bool inregistreaza, int32_t prag,
                           bool sunet);
    void push_live_chunk(const std::string& name, std::vector<int16_t> samples);
    void remove_live_source(const std::string& name);
    bool is_source_listened(const std::string& name);
    bool is_live_view_watched();
    // Marks the live view watched, forgets stale reports; other sources by name, "PC" last.
    std::vector<LiveSource> list_live_sources();
    // (newest sequence number, samples of every chunk newer than dupa); marks the source
    // listened to. dupa 0, or beyond the newest number, gives no samples.
    std::pair<uint64_t, std::vector<int16_t>> fetch_live_chunks(const std::string& name, uint64_t dupa);
    // The reply of a listen request: the next dupa (u64 LE), then the samples (i16 LE).
    std::string build_listen_reply(const std::string& name, uint64_t dupa);

private:
    struct Fields {
        std::map<std::string, LiveSource, std::less<>> levels;
        std::map<std::string, LiveAudio, std::less<>> sounds;
        int64_t watched_until = 0;
    };
    static LiveAudio& audio_entry(Fields& f, const std::string& name);

    std::shared_ptr<Clock> clock_;
    Guarded<Fields> fields_;
};

std::shared_ptr<LiveState> new_live_state(std::shared_ptr<Clock> clock);

// Brings 16-bit sound of any positive rate to 16,000 Hz (live/resample.hpp says how).
std::vector<int16_t> resample_to_16k(const int16_t* x, std::size_t n, uint32_t rate);
inline std::vector<int16_t> resample_to_16k(const std::vector<int16_t>& x, uint32_t rate) {
    return resample_to_16k(x.data(), x.size(), rate);
}

}  // namespace kroa
