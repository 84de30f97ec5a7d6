#include "support/audio_fake.hpp"

#include <algorithm>
#include <chrono>

namespace kroa::test_support {

class FakeAudioHost::Stream final : public CaptureStream {
public:
    Stream(FakeAudioHost& host, CaptureCallback cb) : host_(host), cb_(std::move(cb)) {}
    ~Stream() override {
        std::lock_guard<std::mutex> l(host_.mu_);
        auto& r = host_.running_;
        r.erase(std::remove(r.begin(), r.end(), this), r.end());
        host_.cv_.notify_all();
    }
    Status start() override {
        std::lock_guard<std::mutex> l(host_.mu_);
        if (host_.fail_start_) return err(*host_.fail_start_);
        host_.running_.push_back(this);
        ++host_.started_total_;
        host_.cv_.notify_all();
        return ok_status();
    }
    void call(const void* data, std::size_t bytes) { cb_(data, bytes); }

private:
    FakeAudioHost& host_;
    CaptureCallback cb_;
};

void FakeAudioHost::set_devices(std::vector<Device> devices, std::optional<std::size_t> default_index) {
    std::lock_guard<std::mutex> l(mu_);
    devices_ = std::move(devices);
    default_index_ = default_index;
}

void FakeAudioHost::fail_list(std::optional<std::string> text) {
    std::lock_guard<std::mutex> l(mu_);
    fail_list_ = std::move(text);
}
void FakeAudioHost::fail_config(std::optional<std::string> text) {
    std::lock_guard<std::mutex> l(mu_);
    fail_config_ = std::move(text);
}
void FakeAudioHost::fail_open(std::optional<std::string> text) {
    std::lock_guard<std::mutex> l(mu_);
    fail_open_ = std::move(text);
}
void FakeAudioHost::fail_start(std::optional<std::string> text) {
    std::lock_guard<std::mutex> l(mu_);
    fail_start_ = std::move(text);
}

bool FakeAudioHost::deliver(const void* data, std::size_t bytes) {
    // The lock is held over the call so a stream is never called after its destructor.
    std::lock_guard<std::mutex> l(mu_);
    if (running_.empty()) return false;
    running_.back()->call(data, bytes);
    return true;
}

int FakeAudioHost::running_streams() {
    std::lock_guard<std::mutex> l(mu_);
    return static_cast<int>(running_.size());
}

int FakeAudioHost::started_total() {
    std::lock_guard<std::mutex> l(mu_);
    return started_total_;
}

int FakeAudioHost::lookups() {
    std::lock_guard<std::mutex> l(mu_);
    return lookups_;
}

bool FakeAudioHost::wait_started(int n, int timeout_ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return started_total_ >= n; });
}

std::string FakeAudioHost::last_opened_id() {
    std::lock_guard<std::mutex> l(mu_);
    return last_opened_id_;
}

Result<std::vector<InputDevice>> FakeAudioHost::list_inputs() {
    std::lock_guard<std::mutex> l(mu_);
    ++lookups_;
    if (fail_list_) return err(*fail_list_);
    std::vector<InputDevice> out;
    for (const auto& d : devices_) out.push_back(d.device);
    return out;
}

Result<std::optional<InputDevice>> FakeAudioHost::default_input() {
    std::lock_guard<std::mutex> l(mu_);
    ++lookups_;
    if (fail_list_) return err(*fail_list_);
    if (!default_index_ || *default_index_ >= devices_.size()) return std::optional<InputDevice>();
    return std::optional<InputDevice>(devices_[*default_index_].device);
}

Result<AudioConfig> FakeAudioHost::default_config(const InputDevice& device) {
    std::lock_guard<std::mutex> l(mu_);
    if (fail_config_) return err(*fail_config_);
    for (const auto& d : devices_)
        if (d.device.id == device.id) return d.config;
    return err("device gone");
}

Result<std::unique_ptr<CaptureStream>> FakeAudioHost::open_stream(const InputDevice& device,
                                                                  const AudioConfig&,
                                                                  CaptureCallback callback) {
    std::lock_guard<std::mutex> l(mu_);
    if (fail_open_) return err(*fail_open_);
    last_opened_id_ = device.id;
    return std::unique_ptr<CaptureStream>(std::make_unique<Stream>(*this, std::move(callback)));
}

}  // namespace kroa::test_support
