// The label cache of a busy day is read by every day view and rewritten after each labelled
// recording. Measured against plain nlohmann in the same run: parsing into its DOM (reading)
// and an ordered_json filled through operator[] (writing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "store/json_forms.hpp"

namespace store_json_bench {
namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, kroa::Analiza> day_of(int recordings) {
    std::map<std::string, kroa::Analiza> labels;
    for (int i = 0; i < recordings; ++i) {
        kroa::Analiza a;
        a.marime = 384044 + i;
        a.n = 12;
        a.g = {{"caine", {0, 4}}, {"cantec", {1, 33}}, {"copil", {0, 2}}, {"muzica", {2, 40}},
               {"pisica", {0, 1}}, {"tv", {0, 8}},     {"usa", {1, 30}},   {"voce", {7, 91}}};
        a.conv = 5;
        a.media = 1;
        a.top = {{"Speech", 62}, {"Music", 9}, {"Door", 4}};
        labels["07-" + std::to_string(10000 + i) + "_Tel Ana_12s_v71.wav"] = a;
    }
    return labels;
}

void report(benchmark::State& state, double ours, double reference) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["reference_ms"] = reference / n * 1e3;
    state.counters["ratio"] = ours / reference;
}

void BM_ReadLabelMap(benchmark::State& state) {
    const std::string text = kroa::write_label_map(day_of(static_cast<int>(state.range(0))));
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto labels = kroa::read_label_map(text);
        benchmark::DoNotOptimize(labels);
        auto t1 = Clock::now();
        auto dom = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(dom);
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(t2 - t1).count();
    }
    report(state, ours, reference);
}

void BM_WriteLabelMap(benchmark::State& state) {
    const auto labels = day_of(static_cast<int>(state.range(0)));
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::string text = kroa::write_label_map(labels);
        benchmark::DoNotOptimize(text);
        auto t1 = Clock::now();
        kroa::TextJson j = kroa::TextJson::object();
        for (const auto& [name, a] : labels) j[name] = kroa::to_text(a);
        std::string plain = kroa::dump_compact(j);
        benchmark::DoNotOptimize(plain);
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(t2 - t1).count();
    }
    report(state, ours, reference);
}

BENCHMARK(BM_ReadLabelMap)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLabelMap)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace store_json_bench
