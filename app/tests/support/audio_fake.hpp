// An audio host for tests: devices, failures and captured sound are set by the test, and
// the test thread plays the backend's capture thread by calling deliver().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.hpp"

namespace kroa::test_support {

class FakeAudioHost final : public AudioHost {
public:
    struct Device {
        InputDevice device;
        AudioConfig config;
    };

    void set_devices(std::vector<Device> devices, std::optional<std::size_t> default_index);
    // A text makes that step fail with it; nothing makes it succeed again.
    void fail_list(std::optional<std::string> text);
    void fail_config(std::optional<std::string> text);
    void fail_open(std::optional<std::string> text);
    void fail_start(std::optional<std::string> text);

    // Hands the bytes to the newest started stream; false when no stream runs.
    bool deliver(const void* data, std::size_t bytes);
    template <class T>
    bool deliver(const std::vector<T>& samples) {
        return deliver(samples.data(), samples.size() * sizeof(T));
    }
    // Streams started and not yet destroyed.
    int running_streams();
    // Streams ever started.
    int started_total();
    // Device look-ups (the list or the default), one for each attempt to open a stream.
    int lookups();
    // Waits until started_total() reaches n; false on timeout.
    bool wait_started(int n, int timeout_ms);
    // The device id the newest stream was opened on.
    std::string last_opened_id();

    Result<std::vector<InputDevice>> list_inputs() override;
    Result<std::optional<InputDevice>> default_input() override;
    Result<AudioConfig> default_config(const InputDevice& device) override;
    Result<std::unique_ptr<CaptureStream>> open_stream(const InputDevice& device,
                                                       const AudioConfig& config,
                                                       CaptureCallback callback) override;

private:
    class Stream;
    friend class Stream;

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Device> devices_;
    std::optional<std::size_t> default_index_;
    std::optional<std::string> fail_list_, fail_config_, fail_open_, fail_start_;
    std::vector<Stream*> running_;  // in start order
    int started_total_ = 0;
    int lookups_ = 0;
    std::string last_opened_id_;
};

}  // namespace kroa::test_support
