// The cost of a profiler scope: with profiling off it must stay a single
// relaxed flag load, so scopes can stay in release code.
#include "EngineCore/Diagnostics/Profiler.h"

#include <benchmark/benchmark.h>

using quarn::Profiler;

static void DisabledScope(benchmark::State& state) {
    Profiler::setEnabled(false);
    int64_t sum = 0;
    for (auto _ : state) {
        Profiler::scope("disabled", [&] { ++sum; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(DisabledScope);

static void EnabledScope(benchmark::State& state) {
    Profiler::setEnabled(true);
    int64_t sum = 0;
    int64_t n = 0;
    for (auto _ : state) {
        Profiler::scope("enabled", [&] { ++sum; });
        benchmark::DoNotOptimize(sum);
        // Frames are filed now and then, as the frame loop would.
        if (++n % 1000 == 0) Profiler::endFrame();
    }
    Profiler::setEnabled(false);
}
BENCHMARK(EnabledScope);
