// The network on consecutive patches, which share half their frames and so part of their
// early maps, beside the same patches in an order where no patch follows the one before
// (every other patch first, then the rest): the same work without anything to take over.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "support/yamnet_test_blob.hpp"
#include "yamnet/network.hpp"

namespace kroa::yamnet_overlap_bench {
namespace {

void BM_YamnetOverlapReuse(benchmark::State& state) {
    const YamnetModel& m = test_support::generated_model();
    const std::vector<Patch> consecutive = log_mel_patches(test_support::test_signal(60 * kSampleRate, 3));
    std::vector<Patch> apart;
    for (std::size_t first : {0u, 1u})
        for (std::size_t p = first; p < consecutive.size(); p += 2) apart.push_back(consecutive[p]);

    // Both orders must give the same scores, patch for patch.
    const std::vector<Scores> a = run_network_batch(m, consecutive), b = run_network_batch(m, apart);
    const std::size_t half = (consecutive.size() + 1) / 2;
    for (std::size_t p = 0; p < consecutive.size(); ++p)
        if (a[p] != b[p % 2 == 0 ? p / 2 : half + p / 2]) {
            state.SkipWithError("scores depend on the order of the patches");
            return;
        }

    using Clock = std::chrono::steady_clock;
    double shared_s = 0, apart_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(run_network_batch(m, consecutive).data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(run_network_batch(m, apart).data());
        shared_s += std::chrono::duration<double>(t1 - t0).count();
        apart_s += std::chrono::duration<double>(Clock::now() - t1).count();
    }
    const double patches = static_cast<double>(state.iterations() * consecutive.size());
    state.counters["consecutive_ms_per_patch"] = 1e3 * shared_s / patches;
    state.counters["apart_ms_per_patch"] = 1e3 * apart_s / patches;
    state.counters["nominal_GMACs"] = patches * kMultiplyAddsPerPatch / shared_s / 1e9;
    state.counters["speedup_vs_apart"] = apart_s / shared_s;
}
BENCHMARK(BM_YamnetOverlapReuse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kroa::yamnet_overlap_bench
