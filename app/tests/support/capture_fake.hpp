// A webcam for tests (these machines have none): the devices, their sizes, failures and
// every read are scripted by the test. With the gate closed, each read waits until the test
// lets it through, so a test can step the camera thread frame by frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.hpp"

namespace kroa::test_support {

class ScriptedCamera final : public CaptureBackend {
public:
    // What one read gives: a frame's bytes, an error, or (neither) no frame this time.
    struct Read {
        std::optional<std::vector<uint8_t>> frame;
        std::string error;
    };
    // Called for the n-th read of a session (from 0), outside the fake's lock.
    using Script = std::function<Read(uint64_t n)>;

    struct Device {
        std::string name;
        std::vector<NativeFormat> formats;
    };

    ScriptedCamera() {
        script = [this](uint64_t) { return Read{solid(layout.width, layout.height, 90), ""}; };
    }

    // Set before a session opens.
    std::vector<Device> devices_list{{"Scripted", {{64, 36, 0}}}};
    std::string devices_error;
    std::string open_error;
    std::string start_error;
    FrameLayout layout{64, 36, PixelLayout::Bgra, 0};
    Script script;

    // A frame of one grey value in the layout's size (BGRA).
    static std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t v) {
        std::vector<uint8_t> f(std::size_t{w} * h * 4, v);
        for (std::size_t i = 3; i < f.size(); i += 4) f[i] = 255;
        return f;
    }

    // Reads stop waiting for the test.
    void open_gate() {
        std::lock_guard<std::mutex> l(mu_);
        gate_open_ = true;
        cv_.notify_all();
    }

    // Lets n reads through and waits until the camera thread is back in a read or its
    // session has closed. False after 10 s of waiting.
    bool allow(uint64_t n) {
        std::unique_lock<std::mutex> l(mu_);
        const int closes = closes_;
        budget_ += n;
        cv_.notify_all();
        const bool done = cv_.wait_for(l, std::chrono::seconds(10),
                                       [&] { return (budget_ == 0 && waiting_) || closes_ > closes; });
        if (closes_ > closes) budget_ = 0;
        return done;
    }

    // Waits until a session is open and its reader waits at the gate. False after 10 s.
    bool wait_reading() {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return waiting_; });
    }

    int opens() const {
        std::lock_guard<std::mutex> l(mu_);
        return opens_;
    }
    int closes() const {
        std::lock_guard<std::mutex> l(mu_);
        return closes_;
    }
    std::optional<NativeFormat> last_wanted() const {
        std::lock_guard<std::mutex> l(mu_);
        return wanted_;
    }
    std::string last_opened() const {
        std::lock_guard<std::mutex> l(mu_);
        return opened_id_;
    }

    Result<std::vector<VideoDevice>> devices() override {
        if (!devices_error.empty()) return err(devices_error);
        std::vector<VideoDevice> out;
        for (std::size_t i = 0; i < devices_list.size(); ++i) out.push_back({devices_list[i].name, std::to_string(i)});
        return out;
    }

    Result<std::unique_ptr<CaptureSession>> open(const VideoDevice& d) override {
        if (!open_error.empty()) return err(open_error);
        std::lock_guard<std::mutex> l(mu_);
        ++opens_;
        opened_id_ = d.id;
        return std::unique_ptr<CaptureSession>(
            std::make_unique<Session>(*this, devices_list.at(std::stoul(d.id)).formats));
    }

private:
    class Session final : public CaptureSession {
    public:
        Session(ScriptedCamera& cam, std::vector<NativeFormat> formats) : cam_(cam), formats_(std::move(formats)) {}
        ~Session() override {
            std::lock_guard<std::mutex> l(cam_.mu_);
            ++cam_.closes_;
            cam_.waiting_ = false;
            cam_.cv_.notify_all();
        }
        std::vector<NativeFormat> native_formats() override { return formats_; }
        Result<FrameLayout> start(const std::optional<NativeFormat>& wanted) override {
            {
                std::lock_guard<std::mutex> l(cam_.mu_);
                cam_.wanted_ = wanted;
            }
            if (!cam_.start_error.empty()) return err(cam_.start_error);
            return cam_.layout;
        }
        Result<std::optional<std::span<const uint8_t>>> read() override {
            uint64_t n = 0;
            {
                std::unique_lock<std::mutex> l(cam_.mu_);
                if (!cam_.gate_open_) {
                    cam_.waiting_ = true;
                    cam_.cv_.notify_all();
                    cam_.cv_.wait(l, [&] { return cam_.budget_ > 0 || cam_.gate_open_; });
                    cam_.waiting_ = false;
                    if (cam_.budget_ > 0) --cam_.budget_;
                }
                n = reads_++;
            }
            Read r = cam_.script(n);
            if (!r.error.empty()) return err(r.error);
            if (!r.frame) return std::optional<std::span<const uint8_t>>();
            bytes_ = std::move(*r.frame);
            return std::optional<std::span<const uint8_t>>(std::span<const uint8_t>(bytes_));
        }

    private:
        ScriptedCamera& cam_;
        std::vector<NativeFormat> formats_;
        std::vector<uint8_t> bytes_;
        uint64_t reads_ = 0;
    };

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool gate_open_ = false;
    bool waiting_ = false;
    uint64_t budget_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    std::optional<NativeFormat> wanted_;
    std::string opened_id_;
};

// One capture run on the calling thread that keeps every frame, stopping after `frames`.
struct CaptureRun {
    Status status = ok_status();
    std::vector<std::vector<uint8_t>> frames;
    uint32_t width = 0, height = 0;
};
inline CaptureRun record_capture(CaptureBackend& backend, const std::string& name, int frames) {
    CaptureRun r;
    r.status = capture_camera(
        backend, name, [&] { return static_cast<int>(r.frames.size()) < frames; },
        [&](uint32_t w, uint32_t h, std::span<const uint8_t> f) {
            r.width = w;
            r.height = h;
            r.frames.emplace_back(f.begin(), f.end());
        });
    return r;
}

}  // namespace kroa::test_support
