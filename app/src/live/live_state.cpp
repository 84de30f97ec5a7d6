#include "live/live_state.hpp"
#include "live/resample.hpp"

#include <algorithm>

namespace kroa {

LiveState::LiveState(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), fields_("live") {}

std::shared_ptr<LiveState> new_live_state(std::shared_ptr<Clock> clock) {
    return std::make_shared<LiveState>(std::move(clock));
}

LiveAudio& LiveState::audio_entry(Fields& f, const std::string& name) {
    auto it = f.sounds.find(name);
    if (it == f.sounds.end()) it = f.sounds.emplace(name, LiveAudio{}).first;
    return it->second;
}

void LiveState::update_live_level(const std::string& name, int32_t nivel, bool inregistreaza,
                                  int32_t prag, bool sunet) {
    LiveSource s{name, nivel, inregistreaza, prag, clock_->now_ms(), sunet};
    auto f = fields_.lock();
    f->levels.insert_or_assign(name, std::move(s));
}

void LiveState::push_live_chunk(const std::string& name, std::vector<int16_t> samples) {
    auto f = fields_.lock();
    LiveAudio& a = audio_entry(*f, name);
    a.last_seq += 1;
    a.chunks.emplace_back(a.last_seq, std::move(samples));
    while (a.chunks.size() > kMaxChunks) a.chunks.pop_front();
}

void LiveState::remove_live_source(const std::string& name) {
    auto f = fields_.lock();
    f->levels.erase(name);
    f->sounds.erase(name);
}

bool LiveState::is_source_listened(const std::string& name) {
    int64_t now = clock_->now_ms();
    auto f = fields_.lock();
    auto it = f->sounds.find(name);
    return it != f->sounds.end() && now < it->second.listened_until;
}

bool LiveState::is_live_view_watched() {
    int64_t now = clock_->now_ms();
    return now < fields_.lock()->watched_until;
}

std::vector<LiveSource> LiveState::list_live_sources() {
    int64_t now = clock_->now_ms();
    std::vector<LiveSource> out;
    {
        auto f = fields_.lock();
        f->watched_until = now + kWatchMs;
        std::erase_if(f->levels, [now](const auto& kv) { return now - kv.second.ms >= kLevelMaxAgeMs; });
        out.reserve(f->levels.size());
        for (const auto& kv : f->levels) out.push_back(kv.second);
    }
    // The map already holds byte order; only "PC" moves to the end.
    std::stable_partition(out.begin(), out.end(), [](const LiveSource& s) { return s.nume != "PC"; });
    return out;
}

std::pair<uint64_t, std::vector<int16_t>> LiveState::fetch_live_chunks(const std::string& name,
                                                                       uint64_t dupa) {
    int64_t now = clock_->now_ms();
    auto f = fields_.lock();
    LiveAudio& a = audio_entry(*f, name);
    a.listened_until = now + kListenMs;
    uint64_t last = a.last_seq;
    std::vector<int16_t> samples;
    if (dupa >= 1 && dupa <= last) {
        std::size_t total = 0;
        for (const auto& [seq, s] : a.chunks)
            if (seq > dupa) total += s.size();
        samples.reserve(total);
        for (const auto& [seq, s] : a.chunks)
            if (seq > dupa) samples.insert(samples.end(), s.begin(), s.end());
    }
    return {last, std::move(samples)};
}

std::string LiveState::build_listen_reply(const std::string& name, uint64_t dupa) {
    auto [last, samples] = fetch_live_chunks(name, dupa);
    std::string out(8 + 2 * samples.size(), '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((last >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto u = static_cast<uint16_t>(samples[i]);
        out[8 + 2 * i] = static_cast<char>(u & 0xFF);
        out[9 + 2 * i] = static_cast<char>(u >> 8);
    }
    return out;
}

std::vector<int16_t> resample_to_16k(const int16_t* x, std::size_t n, uint32_t rate) {
    std::vector<int16_t> out;
    out.reserve(resampled_length(n, rate));
    resample_to_16k(n, rate, [x](uint64_t i) { return x[i]; },
                    [&out](int16_t v) { out.push_back(v); });
    return out;
}

ValueJson live_list_to_value(const std::vector<LiveSource>& sources) { return to_value(sources); }

}  // namespace kroa
