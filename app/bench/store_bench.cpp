// The settings copy every worker takes on every pass, the settings save, and how long a
// reader waits for the store lock while saves run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/file_replace.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa::store_bench {
namespace {

using test_support::FakeClock;
using test_support::MemorySecretBox;
using test_support::TempDir;

struct BenchStore {
    TempDir tmp;
    std::filesystem::path dir = tmp.path();
    FakeClock clock;
    StoreHandle store;

    BenchStore() {
        store = load_store(dir / "date", std::make_shared<MemorySecretBox>(), clock);
        // A household's worth: a few accounts, a schedule, both tokens.
        auto l = store->state.lock();
        Settings& s = l->settings;
        for (int i = 0; i < 4; ++i)
            s.web_conturi.push_back({"cont " + std::to_string(i),
                                     "pbkdf2-sha256$150000$" + std::string(32, 'a') + "$" + std::string(64, 'b'),
                                     std::vector<std::string>{"PC", "Telefon Ana", "Telefon Ion"}});
        for (int i = 0; i < 3; ++i) s.program.intervale.push_back({{1, 2, 3, 4, 5}, "18:00", "07:00"});
        s.tunel_token = std::string(180, 't');
        s.cf_token = std::string(40, 'c');
        s.loc_nume = "Casa de la țară";
    }
};

void BM_SettingsSnapshot(benchmark::State& state) {
    BenchStore b;
    for (auto _ : state) benchmark::DoNotOptimize(settings_snapshot(*b.store));
}
BENCHMARK(BM_SettingsSnapshot);

void BM_SaveSettings(benchmark::State& state) {
    BenchStore b;
    for (auto _ : state) benchmark::DoNotOptimize(save_settings(*b.store));
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

// Nanoseconds the reader waits for the store lock, sampled `n` times or for 3 s.
std::vector<int64_t> reader_waits(Store& store, int n) {
    std::vector<int64_t> waits;
    waits.reserve(static_cast<size_t>(n));
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < n && Clock::now() < deadline; ++i) {
        const auto start = Clock::now();
        {
            auto l = store.state.lock();
            waits.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        }
        // A worker copies the settings between passes and sleeps meanwhile; a reader that
        // spun here would starve the saver on the unfair mutex and measure nothing.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return waits;
}

double p99(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() * 99 / 100]);
}

struct Saving {
    double p99_ns;
    double saves_per_s;
};

template <class Save>
Saving p99_while_saving(Store& store, int n, Save save) {
    std::atomic<bool> stop{false};
    long saves = 0;
    const auto start = Clock::now();
    std::thread saver([&] {
        while (!stop.load()) {
            save();
            ++saves;
        }
    });
    double p = p99(reader_waits(store, n));
    stop = true;
    saver.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {p, static_cast<double>(saves) / seconds};
}

// Reference: the reader alone. Then with a thread saving in a loop (saves keep the lock only
// to copy the settings), and, for comparison, with a saver that keeps the lock for the whole
// write and flush, as a single-lock design would.
void BM_ReaderLockWaitP99(benchmark::State& state) {
    BenchStore b;
    Store& store = *b.store;
    constexpr int kSamples = 30000;
    double idle = 0;
    Saving saving{}, held{};
    for (auto _ : state) {
        idle = p99(reader_waits(store, kSamples));
        saving = p99_while_saving(store, kSamples, [&] { (void)save_settings(store); });
        held = p99_while_saving(store, kSamples, [&] {
            auto l = store.state.lock();
            (void)write_file_replace(store.data_folder / "setari.json",
                                     settings_file_text(l->settings, StoredTokens{}), FileAccess::Private);
        });
    }
    state.counters["p99_idle_ns"] = idle;
    state.counters["p99_saving_ns"] = saving.p99_ns;
    state.counters["p99_lock_held_ns"] = held.p99_ns;
    state.counters["ratio_saving_vs_idle"] = saving.p99_ns / idle;
    state.counters["ratio_lock_held_vs_idle"] = held.p99_ns / idle;
    std::printf("reader lock wait p99: alone %.0f ns; while saving %.0f ns (x%.1f, %.0f saves/s); "
                "if the lock were held over the write %.0f ns (x%.1f, %.0f saves/s)\n",
                idle, saving.p99_ns, saving.p99_ns / idle, saving.saves_per_s, held.p99_ns,
                held.p99_ns / idle, held.saves_per_s);
}
BENCHMARK(BM_ReaderLockWaitP99)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kroa::store_bench
