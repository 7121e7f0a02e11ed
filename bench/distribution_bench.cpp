// Smoothing and extrema of page-sized profiles (a projection of a 300 dpi
// page is some 3500 values).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "distribution.h"

namespace {
// The fixed seed gives both benchmarks the same random values on every run, so timings can be
// compared. Both bounds, 0 and 2500, can occur.
std::vector<long> Profile(int n) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<long> value(0, 2500);
    std::vector<long> v(n);
    for (long& x : v) x = value(rng);
    return v;
}

void BM_MovingAverage(benchmark::State& state) {
    std::vector<long> values = Profile(3500);
    CDistribution<long> d;
    for (auto _ : state) {
        // Reloading the raw values lets each iteration smooth the same profile instead of an
        // already smoothed one; the copy is part of the measured time.
        d.Create(values.data(), static_cast<int>(values.size()));
        d.MovingAverage(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(d.GetPointArray());
    }
}
BENCHMARK(BM_MovingAverage)->Arg(2)->Arg(16)->Arg(128);

void BM_ComputeExtrema(benchmark::State& state) {
    std::vector<long> values = Profile(3500);
    CDistribution<long> d;
    // Loaded once, before the loop, so only the search for extrema is timed.
    d.Create(values.data(), static_cast<int>(values.size()));
    for (auto _ : state) {
        d.ComputeExtrema();
        benchmark::DoNotOptimize(d.GetMaximaPositions());
    }
}
BENCHMARK(BM_ComputeExtrema);
}  // namespace
