// The PC microphone worker: the shared record, the start/restart from the settings, the
// thread that runs capture again and again, its status, and the short mute that keeps the
// speakers' own sound out of the recordings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "live/live_state.hpp"
#include "pcmic/schedule.hpp"
#include "platform/audio_host.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

namespace kroa {

// The settings the worker reads, copied afresh on every pass.
struct PcMicSettings {
    bool on = false;
    std::string device;  // empty: the system's default input
    uint32_t threshold = 60;
    Program program;
    int64_t pause_until = 0;  // ms since 1970; 0 none
    std::filesystem::path inbox;
};
using PcMicSettingsSource = std::function<PcMicSettings()>;

// Where the source "PC" of the live list gets its level and sound.
class PcLiveSink {
public:
    virtual ~PcLiveSink() = default;
    virtual void update_level(int32_t nivel, bool inregistreaza, int32_t prag, bool sunet) = 0;
    virtual bool is_listened() = 0;
    // One block at the device's rate; the sink brings it to the live rate.
    virtual void push_block(std::span<const int16_t> block, uint32_t rate) = 0;
    virtual void remove() = 0;
};

// The source "PC" of the live state; its sound is brought to the live rate.
std::shared_ptr<PcLiveSink> pc_live_sink(std::shared_ptr<LiveState> live);

struct MicStatus {
    bool asculta = false;
    std::string microfon;
    int32_t nivel = -1;
    std::string eroare;
};

struct PcMicDeps {
    PcMicSettingsSource settings;
    std::shared_ptr<PcLiveSink> live;
    std::shared_ptr<AudioHost> host;
    std::shared_ptr<Clock> clock;
    int64_t retry_ms = 5000;  // wait between runs
};

class PcMicrophone {
public:
    explicit PcMicrophone(PcMicDeps d) : deps(std::move(d)) {}

    struct StatusFields {
        bool asculta = false;
        std::string microfon;
        std::string eroare;
    };
    struct WorkerSlot {
        std::shared_ptr<StopFlag> stop;  // of the newest thread
        bool closed = false;             // finished for good: no more starts
    };

    const PcMicDeps deps;
    std::atomic<int32_t> level{-1};
    Guarded<StatusFields> status{"pc microphone status"};
    std::atomic<uint32_t> threshold{60};
    std::atomic<int64_t> mute_until{0};
    Guarded<WorkerSlot> worker{"pc microphone worker"};
    Guarded<int> threads{"pc microphone threads", 0};
    std::condition_variable threads_done;

    // Runs f on the status fields under the status lock unless `own` is stopped, so a
    // replaced thread never changes what its successor shows (level, live "PC", status).
    template <class F>
    bool publish(const StopFlag& own, F&& f) {
        auto l = status.lock();
        if (own.stop_requested()) return false;
        f(*l);
        return true;
    }
};

std::shared_ptr<PcMicrophone> new_pc_microphone(PcMicDeps deps);
// The record over the shared store, whose settings it copies on every pass.
std::shared_ptr<PcMicrophone> new_pc_microphone(StoreHandle store, std::shared_ptr<PcLiveSink> live,
                                                std::shared_ptr<AudioHost> host, std::shared_ptr<Clock> clock);
// What the worker reads of the settings.
PcMicSettings pc_mic_settings(const Settings& s);
// Stops the running worker, if any, and starts a new one when the settings say "on".
void start_pc_microphone(const std::shared_ptr<PcMicrophone>& mic);
// The microphone ignores its input until now + ms.
void mute_pc_microphone_for(PcMicrophone& mic, int64_t ms);
// The threshold the capture uses from its next block on (no restart).
void set_pc_microphone_threshold(PcMicrophone& mic, uint32_t threshold);
MicStatus pc_microphone_status(PcMicrophone& mic);
// Names of the input devices; empty when they cannot be listed.
std::vector<std::string> list_pc_microphones(AudioHost& host);
// For quitting: stops every worker thread and waits up to timeout_ms until each has
// finished its open clip. Later starts do nothing. True when all ended in time.
bool finish_pc_microphone(PcMicrophone& mic, int64_t timeout_ms);

}  // namespace kroa
