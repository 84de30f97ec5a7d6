#include "pcmic/pc_microphone.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pcmic/capture.hpp"

namespace kroa {
namespace {

constexpr const char* kSource = "PC";

class LiveStateSink final : public PcLiveSink {
public:
    explicit LiveStateSink(std::shared_ptr<LiveState> live) : live_(std::move(live)) {}
    void update_level(int32_t nivel, bool inregistreaza, int32_t prag, bool sunet) override {
        live_->update_live_level(kSource, nivel, inregistreaza, prag, sunet);
    }
    bool is_listened() override { return live_->is_source_listened(kSource); }
    void push_block(std::span<const int16_t> block, uint32_t rate) override {
        live_->push_live_chunk(kSource, resample_to_16k(block.data(), block.size(), rate));
    }
    void remove() override { live_->remove_live_source(kSource); }

private:
    std::shared_ptr<LiveState> live_;
};

void pcmic_thread(std::shared_ptr<PcMicrophone> mic, std::string device_name, std::shared_ptr<StopFlag> stop) {
    for (;;) {
        if (stop->stop_requested()) break;
        std::optional<std::string> error = pcmic_capture_loop(*mic, device_name, *stop);
        mic->publish(*stop, [&](PcMicrophone::StatusFields& st) {
            mic->level.store(-1);
            mic->deps.live->remove();
            st.asculta = false;
            if (error) st.eroare = *error;
        });
        if (stop->sleep_for_ms(mic->deps.retry_ms)) break;
    }
    {
        auto n = mic->threads.lock();
        --*n;
    }
    mic->threads_done.notify_all();
}

}  // namespace

std::shared_ptr<PcMicrophone> new_pc_microphone(PcMicDeps deps) {
    return std::make_shared<PcMicrophone>(std::move(deps));
}

std::shared_ptr<PcMicrophone> new_pc_microphone(StoreHandle store, std::shared_ptr<PcLiveSink> live,
                                                std::shared_ptr<AudioHost> host, std::shared_ptr<Clock> clock) {
    return new_pc_microphone(PcMicDeps{[store] { return pc_mic_settings(settings_snapshot(*store)); },
                                       std::move(live), std::move(host), std::move(clock)});
}

std::shared_ptr<PcLiveSink> pc_live_sink(std::shared_ptr<LiveState> live) {
    return std::make_shared<LiveStateSink>(std::move(live));
}

PcMicSettings pc_mic_settings(const Settings& s) {
    return PcMicSettings{s.pc_microfon, s.pc_microfon_nume, s.pc_prag, s.program, s.pauza_pana, s.inbox};
}

void start_pc_microphone(const std::shared_ptr<PcMicrophone>& mic) {
    const PcMicSettings s = mic->deps.settings();
    // Held to the end so overlapping starts cannot lose a thread's stop flag.
    auto w = mic->worker.lock();
    if (w->closed) return;
    if (w->stop) {
        w->stop->request_stop();  // the old thread ends by itself
        w->stop.reset();
    }
    mic->threshold.store(s.threshold);
    {
        auto st = mic->status.lock();
        mic->level.store(-1);
        st->microfon.clear();
        st->eroare.clear();
        st->asculta = false;
        mic->deps.live->remove();
    }
    if (!s.on) return;

    auto stop = std::make_shared<StopFlag>();
    w->stop = stop;
    {
        auto n = mic->threads.lock();
        ++*n;
    }
    try {
        std::thread(pcmic_thread, mic, s.device, stop).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "kroa: failed to spawn thread\n");
        std::abort();
    }
}

void mute_pc_microphone_for(PcMicrophone& mic, int64_t ms) {
    mic.mute_until.store(mic.deps.clock->now_ms() + ms);
}

void set_pc_microphone_threshold(PcMicrophone& mic, uint32_t threshold) { mic.threshold.store(threshold); }

MicStatus pc_microphone_status(PcMicrophone& mic) {
    MicStatus out;
    {
        auto st = mic.status.lock();
        out.asculta = st->asculta;
        out.microfon = st->microfon;
        out.eroare = st->eroare;
    }
    out.nivel = mic.level.load();
    return out;
}

std::vector<std::string> list_pc_microphones(AudioHost& host) {
    std::vector<std::string> names;
    auto list = host.list_inputs();
    if (!list) return names;
    for (const auto& d : *list)
        if (!d.name.empty()) names.push_back(d.name);
    return names;
}

bool finish_pc_microphone(PcMicrophone& mic, int64_t timeout_ms) {
    {
        auto w = mic.worker.lock();
        w->closed = true;
        if (w->stop) w->stop->request_stop();
        w->stop.reset();
    }
    auto n = mic.threads.lock();
    return mic.threads_done.wait_for(n.raw(), std::chrono::milliseconds(timeout_ms), [&] { return *n == 0; });
}

}  // namespace kroa
