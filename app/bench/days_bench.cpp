// The day list is asked for every 30 s and walks every day folder; the day view reads one
// day's recordings, labels, notes and level logs. Both are timed on a year of recordings
// against a bare walk of the same folders (open each day folder and read its names).
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdio>

#include "bench_timing.hpp"
#include "store/days.hpp"
#include "support/day_fixture.hpp"

namespace kroa::days_bench {
namespace {

constexpr int kDays = 365;
constexpr int kPerDay = 300;

const std::string& tree() {
    static test_support::TempDir dir;
    static const std::string inbox = [] {
        std::string p = dir / "Kroa";
        test_support::make_day_tree(p, kDays, kPerDay);
        return p;
    }();
    return inbox;
}

// The reference: list the recordings folder and every folder in it, names only.
size_t readdir_walk(const std::string& inbox) {
    size_t names = 0;
    DIR* top = ::opendir(inbox.c_str());
    if (!top) return 0;
    while (dirent* e = ::readdir(top)) {
        if (e->d_name[0] == '.') continue;
        DIR* day = ::opendir((inbox + "/" + e->d_name).c_str());
        if (!day) continue;
        while (::readdir(day)) ++names;
        ::closedir(day);
    }
    ::closedir(top);
    return names;
}

// Measured once per run, after the tree is in the page cache.
double reference_ms() {
    static const double ms = [] {
        const auto& inbox = tree();
        readdir_walk(inbox);
        return bench::ms_per_call([&] { benchmark::DoNotOptimize(readdir_walk(inbox)); }, 20);
    }();
    return ms;
}

void report(benchmark::State& state, double ms) {
    state.counters["ms_per_call"] = ms;
    state.counters["readdir_walk_ms"] = reference_ms();
    state.counters["x_readdir_walk"] = ms / reference_ms();
}

// Runs one call per iteration and reports its time beside the reference; gives ms per call.
template <class F>
double run_timed(benchmark::State& state, F&& call) {
    const double ms = bench::ms_per_iteration(state, call);
    report(state, ms);
    return ms;
}

SourceFilter filter_of(const benchmark::State& state) {
    if (!state.range(0)) return std::nullopt;
    return std::vector<std::string>{"ana", "PC"};
}

void BM_ReaddirWalk(benchmark::State& state) {
    const auto& inbox = tree();
    run_timed(state, [&] { benchmark::DoNotOptimize(readdir_walk(inbox)); });
}

void BM_ListDays(benchmark::State& state) {
    const auto& inbox = tree();
    const SourceFilter filter = filter_of(state);
    double ms = run_timed(state, [&] {
        auto days = list_days(inbox, filter);
        if (days.size() != kDays) state.SkipWithError("wrong day count");
        benchmark::DoNotOptimize(days);
    });
    // The page asks for the day list every 30 s; it must stay well below that.
    state.counters["under_50ms"] = ms < 50.0 ? 1 : 0;
}

void BM_DayData(benchmark::State& state) {
    const auto& inbox = tree();
    const SourceFilter filter = filter_of(state);
    run_timed(state, [&] {
        auto view = day_data(inbox, "2023-07-01", filter);
        if (view.evenimente.empty()) state.SkipWithError("empty day");
        benchmark::DoNotOptimize(view);
    });
}

void BM_DayDataToJson(benchmark::State& state) {
    auto view = day_data(tree(), "2023-07-01", std::nullopt);
    run_timed(state, [&] { benchmark::DoNotOptimize(day_data_to_json(view)); });
}

BENCHMARK(BM_ReaddirWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayDataToJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kroa::days_bench
