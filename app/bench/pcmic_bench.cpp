// CPU cost of the PC microphone worker against the length of the sound it handles: 48 kHz
// stereo float in 10 ms buffers through the whole path (down-mix in the callback, channel,
// blocks, detector, clip and level files, live level and live sound). Target: under 1% of one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "pcmic/pc_microphone.hpp"
#include "support/audio_fake.hpp"
#include "support/clock_fake.hpp"
#include "support/temp_dir.hpp"

namespace pcmic_bench {
namespace {

namespace fs = std::filesystem;
using namespace kroa;
using namespace kroa::test_support;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr std::size_t kFrames = kRate / 100;  // 10 ms
constexpr int kBuffersPerRound = 1000;        // 10 s of sound, below the channel's 1024

// The real live state, counted so the benchmark knows when the worker has caught up.
class CountingLive final : public PcLiveSink {
public:
    explicit CountingLive(std::shared_ptr<PcLiveSink> inner) : inner_(std::move(inner)) {}
    std::atomic<uint64_t> updates{0};
    void update_level(int32_t n, bool r, int32_t p, bool s) override {
        inner_->update_level(n, r, p, s);
        updates.fetch_add(1);
    }
    bool is_listened() override { return inner_->is_listened(); }
    void push_block(std::span<const int16_t> b, uint32_t rate) override { inner_->push_block(b, rate); }
    void remove() override { inner_->remove(); }

private:
    std::shared_ptr<PcLiveSink> inner_;
};

double process_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_PcMicWorkerCpuPerAudioSecond(benchmark::State& state) {
    TempDir tmp;
    const fs::path inbox = tmp.path();

    auto host = std::make_shared<FakeAudioHost>();
    host->set_devices({{{"mic", "Microfon"}, {kChannels, kRate, SampleFormat::F32}}}, 0);
    auto clock = std::make_shared<FakeClock>();
    auto live_state = new_live_state(clock);
    auto live = std::make_shared<CountingLive>(pc_live_sink(live_state));
    PcMicSettings settings{true, "", 60, {}, 0, inbox};
    auto mic = new_pc_microphone({[settings] { return settings; }, live, host, clock, 5000});
    start_pc_microphone(mic);
    while (!pc_microphone_status(*mic).asculta) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Speech-like bursts: 4 s of a loud tone, then 8 s of faint noise, so clips open,
    // grow and are filed, and every minute gets its row.
    std::vector<float> buffer(kFrames * kChannels);
    uint64_t frame = 0;
    auto fill = [&] {
        const bool loud = (frame / kRate) % 12 < 4;
        const float amp = loud ? 0.3f : 0.001f;
        for (std::size_t i = 0; i < kFrames; ++i, ++frame) {
            const float v = amp * std::sin(static_cast<float>(frame % 48000) * 0.0654f);
            buffer[2 * i] = v;
            buffer[2 * i + 1] = v;
        }
    };

    double cpu = 0;
    uint64_t buffers = 0;
    for (auto _ : state) {
        const uint64_t target = live->updates.load() + kBuffersPerRound / 10;
        const double c0 = process_cpu_s();
        for (int b = 0; b < kBuffersPerRound; ++b) {
            // Somebody listens all along, so every block also goes to the live view at 16 kHz.
            if (b % 300 == 0) live_state->fetch_live_chunks("PC", 0);
            fill();
            clock->advance(10);
            host->deliver(buffer);
        }
        // Sleeping costs no CPU, so the wait for the worker to catch up is not counted.
        while (live->updates.load() < target) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double c = process_cpu_s() - c0;
        state.SetIterationTime(c);
        cpu += c;
        buffers += kBuffersPerRound;
    }
    finish_pc_microphone(*mic, 3000);
    int clips = 0;
    for (auto& e : fs::recursive_directory_iterator(inbox)) clips += e.path().extension() == ".wav";
    if (clips == 0) state.SkipWithError("no clip was filed: the sound did not exercise the clip path");
    state.counters["clips"] = clips;

    const double audio = static_cast<double>(buffers) * kFrames / kRate;
    state.counters["cpu_per_audio"] = cpu / audio;
    std::fprintf(stderr, "PC microphone worker: %.3f s of CPU for %.0f s of 48 kHz stereo float: %.4f%% of one core "
                 "(target < 1%%)\n", cpu, audio, 100.0 * cpu / audio);
}
BENCHMARK(BM_PcMicWorkerCpuPerAudioSecond)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pcmic_bench
