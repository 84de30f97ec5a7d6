#include "pcmic/capture.hpp"

#include <chrono>
#include <cstring>

#include "pcmic/sound.hpp"

namespace kroa {

bool SoundChannel::try_send(std::vector<int16_t>&& buffer) {
    {
        std::lock_guard<std::mutex> l(mu_);
        if (q_.size() >= capacity_) return false;
        q_.push_back(std::move(buffer));
    }
    cv_.notify_one();
    return true;
}

std::optional<std::vector<int16_t>> SoundChannel::receive_for(int64_t ms) {
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return !q_.empty(); })) return std::nullopt;
    std::vector<int16_t> out = std::move(q_.front());
    q_.pop_front();
    return out;
}

namespace {

// Samples of type T from the backend's bytes; copied only when they are not aligned.
template <class T, class Mix>
void send_mixed(SoundChannel& ch, const void* data, std::size_t bytes, uint32_t channels, Mix mix) {
    const std::size_t n = bytes / sizeof(T);
    if (reinterpret_cast<uintptr_t>(data) % alignof(T) == 0) {
        ch.try_send(mix(std::span<const T>(static_cast<const T*>(data), n), channels));
    } else {
        std::vector<T> tmp(n);
        std::memcpy(tmp.data(), data, n * sizeof(T));
        ch.try_send(mix(std::span<const T>(tmp), channels));
    }
}

}  // namespace

CaptureCallback mic_data_callback(std::shared_ptr<SoundChannel> ch, const AudioConfig& config) {
    const uint32_t c = config.channels;
    switch (config.format) {
        case SampleFormat::I16:
            return [ch, c](const void* d, std::size_t b) { send_mixed<int16_t>(*ch, d, b, c, downmix_i16); };
        case SampleFormat::U16:
            return [ch, c](const void* d, std::size_t b) { send_mixed<uint16_t>(*ch, d, b, c, downmix_u16); };
        case SampleFormat::F32:
            return [ch, c](const void* d, std::size_t b) { send_mixed<float>(*ch, d, b, c, downmix_f32); };
        default:
            return {};
    }
}

int32_t listen_state(const PcMicSettings& s, int64_t now, int64_t mute_until, const Clock& clock) {
    if (!schedule_allows_at(s.program, clock, now)) return kLevelSchedule;
    if (now < s.pause_until) return kLevelPaused;
    if (now < mute_until) return kLevelMuted;
    return 0;
}

CaptureRun::CaptureRun(PcMicrophone& mic, const StopFlag& stop, uint32_t rate, std::filesystem::path inbox)
    : mic_(mic),
      stop_(stop),
      det_(rate, mic.threshold.load()),
      writer_(std::move(inbox), rate, *mic.deps.clock, [this](const std::optional<std::string>& e) {
          // A write failure stays visible until a clip is filed again.
          mic_.publish(stop_, [&](PcMicrophone::StatusFields& st) {
              if (e)
                  st.eroare = *e;
              else if (st.eroare.starts_with("scriere|"))
                  st.eroare.clear();
          });
      }) {
    pending_.reserve(2 * static_cast<std::size_t>(det_.block_samples()));
}

void CaptureRun::on_buffer(std::span<const int16_t> mono, const PcMicSettings& s) {
    const Clock& clock = *mic_.deps.clock;
    const int32_t code = listen_state(s, clock.now_ms(), mic_.mute_until.load(), clock);
    if (code != 0) {
        pending_.clear();
        head_ = 0;
        if (det_.recording) close_open_clip(det_, writer_);
        mic_.publish(stop_, [&](PcMicrophone::StatusFields&) {
            mic_.level.store(-1);
            mic_.deps.live->update_level(code, false, static_cast<int32_t>(det_.threshold), false);
        });
        return;
    }

    if (head_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    pending_.insert(pending_.end(), mono.begin(), mono.end());
    const std::size_t S = det_.block_samples();
    while (pending_.size() - head_ >= S) {
        std::span<const int16_t> block(pending_.data() + head_, S);
        head_ += S;
        det_.threshold = mic_.threshold.load();
        detect_noise_block(det_, block, clock.now_ms(), writer_);
        mic_.publish(stop_, [&](PcMicrophone::StatusFields&) {
            mic_.level.store(static_cast<int32_t>(det_.level));
            PcLiveSink& live = *mic_.deps.live;
            live.update_level(static_cast<int32_t>(det_.level), det_.recording, static_cast<int32_t>(det_.threshold),
                              true);
            if (live.is_listened()) live.push_block(block, det_.rate);
        });
    }
}

void CaptureRun::follow_inbox(const PcMicSettings& s) {
    // Compared component by component, so "a/b" and "a//b/" are the same folder.
    if (!writer_.has_clip() && !det_.recording &&
        writer_.inbox().lexically_normal() != s.inbox.lexically_normal())
        writer_.set_inbox(s.inbox);
}

void CaptureRun::close() { close_open_clip(det_, writer_); }

std::optional<std::string> pcmic_capture_loop(PcMicrophone& mic, const std::string& name, const StopFlag& stop) {
    AudioHost& host = *mic.deps.host;
    const Clock& clock = *mic.deps.clock;

    InputDevice device;
    if (name.empty()) {
        auto d = host.default_input();
        if (!d) return d.error();
        if (!*d) return std::string("lipsa|");
        device = **d;
    } else {
        auto list = host.list_inputs();
        if (!list) return list.error();
        bool found = false;
        for (auto& d : *list) {
            if (d.name == name) {
                device = d;
                found = true;
                break;
            }
        }
        if (!found) return "lipsa|" + name;
    }

    auto config = host.default_config(device);
    if (!config) return config.error();
    auto channel = std::make_shared<SoundChannel>(kSoundChannelCapacity);
    const SampleFormat f = config->format;
    if (f != SampleFormat::I16 && f != SampleFormat::U16 && f != SampleFormat::F32)
        return std::string("format|") + sample_format_name(f);
    // A block is a tenth of the rate and must hold at least one sample.
    if (config->rate < 10) return "format|" + std::to_string(config->rate) + " Hz";
    if (config->channels == 0) return std::string("format|0 ch");

    auto stream = host.open_stream(device, *config, mic_data_callback(channel, *config));
    if (!stream) return stream.error();
    if (auto st = (*stream)->start(); !st) return st.error();

    mic.publish(stop, [&](PcMicrophone::StatusFields& st) {
        st.asculta = true;
        st.microfon = device.name;
        st.eroare.clear();
    });

    CaptureRun run(mic, stop, config->rate, mic.deps.settings().inbox);
    int64_t last_buffer = clock.mono_ms();
    for (;;) {
        if (stop.stop_requested()) {
            run.close();
            return std::nullopt;
        }
        auto buffer = channel->receive_for(kReceiveWaitMs);
        const PcMicSettings s = mic.deps.settings();
        if (!buffer) {
            if (clock.mono_ms() - last_buffer > kSilenceLimitMs) {
                run.close();
                return std::string("tacut|");
            }
        } else {
            last_buffer = clock.mono_ms();
            run.on_buffer(*buffer, s);
        }
        run.follow_inbox(s);
    }
}

}  // namespace kroa
