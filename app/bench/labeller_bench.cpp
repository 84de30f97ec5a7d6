// The labeller runs a pass every 20 s even when everything is labelled, so its idle pass over
// a large recordings folder must stay cheap. Timed on 1,000 days of 100 labelled recordings
// against a bare walk of the same folders (list each day folder, read its etichete.json).
// What is timed is the steady idle pass: the first pass after start examines every day in
// full and is run once, untimed, before; later passes skip the days it found quiet.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdio>

#include "base/file_read.hpp"
#include "bench_timing.hpp"
#include "labels/labeller.hpp"
#include "store/json_forms.hpp"
#include "support/clock_fake.hpp"
#include "support/labels_test_wav.hpp"
#include "support/store_inbox_support.hpp"
#include "support/yamnet_test_blob.hpp"

namespace kroa::labeller_bench {
namespace {

using test_support::FakeClock;

constexpr int kDays = 1'000;
constexpr int kPerDay = 100;

// A labelled analysis of the usual shape for a recording of `marime` bytes.
Analiza labelled(std::uint64_t marime) {
    Analiza a;
    a.marime = marime;
    a.n = 12;
    a.g = {{"caine", {0, 4}}, {"cantec", {0, 2}}, {"copil", {1, 31}}, {"muzica", {0, 7}},
           {"pisica", {0, 0}}, {"tv", {0, 3}},     {"usa", {1, 40}},   {"voce", {5, 88}}};
    a.conv = 4;
    a.top = {{"Speech", 58}, {"Conversation", 21}, {"Door", 9}};
    return a;
}

// Day folders from 2021-01-01, each with tiny WAV files and an etichete.json that holds a
// current analysis of the right size for every one of them.
void make_labelled_tree(const std::string& inbox) {
    for (int d = 0; d < kDays; ++d) {
        const std::string folder = inbox + "/" + test_support::day_name(2021, d);
        std::map<std::string, Analiza> labels;
        for (int r = 0; r < kPerDay; ++r) {
            const int sec = r * 86399 / kPerDay;
            char name[96];
            std::snprintf(name, sizeof name, "%02d-%02d-%02d_%s_%ds_v%d.wav", sec / 3600, sec / 60 % 60,
                          sec % 60, r % 2 ? "Ana" : "PC", 1 + r % 30, 40 + r % 60);
            const std::string wav = test_support::wav16(std::vector<std::int16_t>(static_cast<size_t>(2 + r % 5), 100));
            test_support::put_file(folder + "/" + name, wav);
            labels[name] = labelled(wav.size());
        }
        test_support::put_file(folder + "/etichete.json", write_label_map(labels));
    }
}

struct Tree {
    test_support::TempDir dir;
    // Files written just now count as old enough to label: the clock is a minute ahead.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(SystemClock().now_ms() + 60'000);
    StoreHandle store = test_support::store_with_inbox(dir.path().string(), *clock);
    std::string inbox = (dir / "Kroa").string();
    std::shared_ptr<LabellerState> state = [this] {
        make_labelled_tree(inbox);
        return make_labeller_state(store, &test_support::generated_model(), clock);
    }();
};

Tree& tree() {
    static Tree t;  // removed at exit
    return t;
}

// The reference: list the recordings folder and every day folder in it, and read each
// day's etichete.json whole.
size_t label_walk(const std::string& inbox) {
    size_t seen = 0;
    DIR* top = ::opendir(inbox.c_str());
    if (!top) return 0;
    while (dirent* e = ::readdir(top)) {
        if (e->d_name[0] == '.') continue;
        const std::string folder = inbox + "/" + e->d_name;
        DIR* day = ::opendir(folder.c_str());
        if (!day) continue;
        while (::readdir(day)) ++seen;
        ::closedir(day);
        if (auto text = read_whole_file(folder + "/etichete.json")) seen += text->size();
    }
    ::closedir(top);
    return seen;
}

// Measured once per run, after the tree is in the page cache.
double reference_ms() {
    static const double ms = [] {
        const auto& inbox = tree().inbox;
        label_walk(inbox);
        return bench::ms_per_call([&] { benchmark::DoNotOptimize(label_walk(inbox)); }, 10);
    }();
    return ms;
}

// Runs one call per iteration and reports its time beside the reference; gives ms per call.
template <class F>
double run_timed(benchmark::State& state, F&& call) {
    const double ms = bench::ms_per_iteration(state, call);
    state.counters["ms_per_call"] = ms;
    state.counters["label_walk_ms"] = reference_ms();
    state.counters["x_label_walk"] = ms / reference_ms();
    return ms;
}

void BM_LabelWalk(benchmark::State& state) {
    const auto& inbox = tree().inbox;
    run_timed(state, [&] { benchmark::DoNotOptimize(label_walk(inbox)); });
}

void BM_LabellerIdlePass(benchmark::State& state) {
    LabellerState& labeller = *tree().state;
    label_worker_run(labeller);  // the first pass after start: every day examined in full
    const double ms = run_timed(state, [&] {
        // A pass that worked on a day, or counted anything still to label, is not idle.
        if (label_worker_run(labeller) || labeller.etichete_ramase.load() != 0)
            state.SkipWithError("the pass found work in a labelled tree");
    });
    // The labeller runs this every 20 s in the background.
    state.counters["under_100ms"] = ms < 100.0 ? 1 : 0;
}

BENCHMARK(BM_LabelWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellerIdlePass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kroa::labeller_bench
