// Guard mode's motion step on full-HD camera frames: reduction to 640 wide, the 80-wide grey
// thumbnail, the motion measure and the pre-roll (target: under 4 ms a frame). For scale, the
// same step beside a plain copy of the frame, and a step while a clip is being written.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timing.hpp"
#include "guard/recorder.hpp"
#include "support/temp_dir.hpp"

namespace guard_bench {
namespace {

using namespace kroa;

constexpr uint32_t kW = 1920, kH = 1080;

// Frames of a room with a square crossing it.
std::vector<std::vector<uint8_t>> frames(int count) {
    std::vector<std::vector<uint8_t>> out;
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> f(std::size_t{kW} * kH * 4);
        const uint32_t sx = 100 + static_cast<uint32_t>(n) * 40;
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* p = &f[(std::size_t{y} * kW + x) * 4];
                const bool square = x >= sx && x < sx + 300 && y >= 400 && y < 700;
                const auto v = static_cast<uint8_t>(square ? 230 : 40 + (x + y) % 90);
                p[0] = v;
                p[1] = v;
                p[2] = v;
                p[3] = 255;
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

// The recorder fed with the frames in turn, 200 ms apart.
struct Rig {
    std::vector<std::vector<uint8_t>> pictures = frames(8);
    kroa::test_support::TempDir dir;
    ClipRecorder rec;
    SystemClock clock;
    int64_t t = 1'700'000'000'000;
    std::size_t next = 0;

    const std::vector<uint8_t>& picture() { return pictures[next++ % pictures.size()]; }
    void step(float threshold) {
        t += 200;
        guard_step(rec, kW, kH, picture(), FrameTime{t, t}, dir.path(), threshold, clock);
    }
};

void BM_GuardMotionStep1080p(benchmark::State& state) {
    Rig rig;
    // A threshold no picture reaches: the step measures and keeps the pre-roll, no clip opens.
    auto step = [&] { rig.step(1000.0f); };
    std::vector<uint8_t> copy(rig.pictures[0].size());
    auto copy_frame = [&] {
        std::memcpy(copy.data(), rig.picture().data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    };
    for (int k = 0; k < 30; ++k) step();  // past the warm-up, pre-roll full
    const auto [step_ms, copy_ms] = bench::ms_side_by_side(state, step, copy_frame, 10);
    if (rig.rec.clip || rig.rec.preroll.size() != kGuardPrerollFrames) {
        state.SkipWithError("the step did not run as meant");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["step_ms"] = step_ms / n;
    state.counters["memcpy_ms"] = copy_ms / n;
    std::fprintf(stderr, "guard motion step 1920x1080: %.3f ms a frame (target < 4 ms); memcpy of the frame %.3f ms\n",
                 step_ms / n, copy_ms / n);
}
BENCHMARK(BM_GuardMotionStep1080p)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GuardStepWithClip1080p(benchmark::State& state) {
    Rig rig;
    // Threshold 0: every frame counts as motion, so a clip is open all along.
    auto step = [&] { rig.step(0.0f); };
    for (int k = 0; k < 30; ++k) step();
    if (!rig.rec.clip) {
        state.SkipWithError("no clip opened");
        return;
    }
    double ms = 0;
    for (auto _ : state) {
        // Restarted before it would reach its 120 s end inside a measurement.
        if (rig.t - rig.rec.start_mono_ms > 100'000) finish_clip(rig.rec, rig.dir.path(), rig.clock);
        const double s = bench::ms_per_call(step, 10);
        state.SetIterationTime(s / 1000);
        ms += s;
    }
    finish_clip(rig.rec, rig.dir.path(), rig.clock);
    std::fprintf(stderr, "guard step 1920x1080 with a clip open (motion and H.264): %.3f ms a frame\n",
                 ms / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GuardStepWithClip1080p)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace guard_bench
