// Wall-clock timing for the benchmarks that print their time beside a reference measured in
// the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace kroa::bench {

// Milliseconds per call of f over `calls` calls.
template <class F>
double ms_per_call(F&& f, int calls) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / calls;
}

// One call per benchmark iteration; gives milliseconds per call.
template <class F>
double ms_per_iteration(benchmark::State& state, F&& call) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) call();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / static_cast<double>(state.iterations());
}

}  // namespace kroa::bench
