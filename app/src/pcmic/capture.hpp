// One run of the PC microphone: open the device, turn every buffer into mono 16-bit
// samples, cut them into 100 ms blocks and judge each while listening is allowed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pcmic/clip_writer.hpp"
#include "pcmic/detector.hpp"
#include "pcmic/pc_microphone.hpp"

namespace kroa {

inline constexpr std::size_t kSoundChannelCapacity = 1024;
inline constexpr int64_t kSilenceLimitMs = 10000;
inline constexpr int64_t kReceiveWaitMs = 500;

// Live level codes while not listening.
inline constexpr int32_t kLevelSchedule = -2;
inline constexpr int32_t kLevelPaused = -4;
inline constexpr int32_t kLevelMuted = -5;

// Buffers from the audio thread to the worker; a full channel drops instead of waiting.
class SoundChannel {
public:
    explicit SoundChannel(std::size_t capacity) : capacity_(capacity) {}
    bool try_send(std::vector<int16_t>&& buffer);
    std::optional<std::vector<int16_t>> receive_for(int64_t ms);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::vector<int16_t>> q_;
    std::size_t capacity_;
};

// The capture callback for a stream of that configuration.
CaptureCallback mic_data_callback(std::shared_ptr<SoundChannel> channel, const AudioConfig& config);

// 0 when listening is allowed now, else the live level code saying why not.
int32_t listen_state(const PcMicSettings& s, int64_t now_ms, int64_t mute_until, const Clock& clock);

// The judging part of a run, after the stream has started.
class CaptureRun {
public:
    CaptureRun(PcMicrophone& mic, const StopFlag& stop, uint32_t rate, std::filesystem::path inbox);

    void on_buffer(std::span<const int16_t> mono, const PcMicSettings& s);
    // Takes a changed recordings folder, but only between clips.
    void follow_inbox(const PcMicSettings& s);
    // Finishes an open clip and writes the minute's row.
    void close();

    const NoiseDetector& detector() const { return det_; }
    const PcClipWriter& writer() const { return writer_; }

private:
    PcMicrophone& mic_;
    const StopFlag& stop_;
    NoiseDetector det_;
    PcClipWriter writer_;
    std::vector<int16_t> pending_;
    std::size_t head_ = 0;  // samples of pending_ already judged
};

// Runs until the stop flag (nothing) or a failure (its text).
std::optional<std::string> pcmic_capture_loop(PcMicrophone& mic, const std::string& device_name,
                                              const StopFlag& stop);

}  // namespace kroa
