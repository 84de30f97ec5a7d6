// Fakes and helpers shared by the PC microphone tests.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pcmic/detector.hpp"
#include "pcmic/pc_microphone.hpp"
#include "support/local_time.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

// Local time for the test's process; restored afterwards.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Waits up to timeout_ms of real time for pred; true when it held. The bound is generous:
// it only costs time when the test fails, and a loaded machine may be slow to get there.
inline bool eventually(const std::function<bool()>& pred, int timeout_ms = 30'000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// The clip sink's calls, in order.
struct SinkEvent {
    enum Kind { Open, Write, Finish, Row } kind;
    int64_t ms = 0;         // clip start or minute start
    std::size_t count = 0;  // samples (Open: pre-roll, Write: block)
    uint32_t a = 0, b = 0, c = 0;  // Finish: peak; Row: average, maximum, loud
    std::vector<int16_t> samples;
};

class RecordingSink final : public ClipSink {
public:
    std::vector<SinkEvent> events;
    void open_pc_clip(int64_t start, std::span<const int16_t> pre) override {
        events.push_back({SinkEvent::Open, start, pre.size(), 0, 0, 0, {pre.begin(), pre.end()}});
    }
    void write_pc_clip_samples(std::span<const int16_t> s) override {
        events.push_back({SinkEvent::Write, 0, s.size(), 0, 0, 0, {}});
    }
    void finish_pc_clip(int64_t start, uint32_t peak) override {
        events.push_back({SinkEvent::Finish, start, 0, peak, 0, 0, {}});
    }
    void write_level_row(int64_t minute, uint32_t avg, uint32_t max, uint32_t loud) override {
        events.push_back({SinkEvent::Row, minute, 0, avg, max, loud, {}});
    }
    std::vector<SinkEvent> of(SinkEvent::Kind k) const {
        std::vector<SinkEvent> out;
        for (const auto& e : events)
            if (e.kind == k) out.push_back(e);
        return out;
    }
};

class FakeLiveSink final : public PcLiveSink {
public:
    struct Update {
        int32_t nivel;
        bool inregistreaza;
        int32_t prag;
        bool sunet;
    };
    void update_level(int32_t nivel, bool rec, int32_t prag, bool sunet) override {
        std::lock_guard<std::mutex> l(mu_);
        present_ = true;
        updates_.push_back({nivel, rec, prag, sunet});
    }
    bool is_listened() override {
        std::lock_guard<std::mutex> l(mu_);
        return listened_;
    }
    void push_block(std::span<const int16_t> block, uint32_t rate) override {
        std::lock_guard<std::mutex> l(mu_);
        pushed_.push_back({block.size(), rate});
    }
    void remove() override {
        std::lock_guard<std::mutex> l(mu_);
        present_ = false;
        ++removes_;
    }

    void set_listened(bool on) {
        std::lock_guard<std::mutex> l(mu_);
        listened_ = on;
    }
    bool present() {
        std::lock_guard<std::mutex> l(mu_);
        return present_;
    }
    std::size_t update_count() {
        std::lock_guard<std::mutex> l(mu_);
        return updates_.size();
    }
    std::optional<Update> last() {
        std::lock_guard<std::mutex> l(mu_);
        if (updates_.empty()) return std::nullopt;
        return updates_.back();
    }
    std::vector<std::pair<std::size_t, uint32_t>> pushed() {
        std::lock_guard<std::mutex> l(mu_);
        return pushed_;
    }

private:
    std::mutex mu_;
    bool present_ = false;
    bool listened_ = false;
    int removes_ = 0;
    std::vector<Update> updates_;
    std::vector<std::pair<std::size_t, uint32_t>> pushed_;
};

// Settings the test changes while the worker reads them.
class SettingsBox {
public:
    explicit SettingsBox(PcMicSettings s = {}) : s_(std::move(s)) {}
    PcMicSettingsSource source() {
        return [this] {
            std::lock_guard<std::mutex> l(mu_);
            ++reads_;
            return s_;
        };
    }
    // How often the worker has read them: it reads them once a turn of its loop.
    std::size_t reads() {
        std::lock_guard<std::mutex> l(mu_);
        return reads_;
    }
    template <class F>
    void change(F f) {
        std::lock_guard<std::mutex> l(mu_);
        f(s_);
    }

private:
    std::mutex mu_;
    PcMicSettings s_;
    std::size_t reads_ = 0;
};

// A block of `n` samples all equal to `v`: its level is sound_level(v * v).
inline std::vector<int16_t> flat(std::size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

}  // namespace kroa::test_support
