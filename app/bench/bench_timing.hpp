// Wall-clock timing for the benchmarks that print their time beside a reference measured in
// the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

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

// Per benchmark iteration, `calls` calls of a then of b (alternating, so both meet the same load
// from the rest of the machine); the iteration's time is a's. Gives the summed milliseconds
// per call of each.
template <class A, class B>
std::pair<double, double> ms_side_by_side(benchmark::State& state, A&& a, B&& b, int calls) {
    double a_ms = 0, b_ms = 0;
    for (auto _ : state) {
        const double x = ms_per_call(a, calls);
        const double y = ms_per_call(b, calls);
        state.SetIterationTime(x / 1000);
        a_ms += x;
        b_ms += y;
    }
    return {a_ms, b_ms};
}

}  // namespace kroa::bench
