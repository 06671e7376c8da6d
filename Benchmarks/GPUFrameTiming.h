#pragma once
// Manual-time benchmarks of GPU passes, each reported beside a reference pass
// timed earlier in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

namespace quarn::bench {

/// Times `frame()`, which answers the GPU seconds of the measured passes,
/// after four warm-up frames; keeps the mean under `name` in `seconds` and
/// reports it with its ratio to the mean kept under `reference`.
template <class Frame>
void timeGPUFrames(benchmark::State& state, Frame&& frame, std::map<std::string, double>& seconds,
                   const std::string& name, const std::string& reference) {
    for (int i = 0; i < 4; ++i) frame();
    double sum = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        double s = frame();
        state.SetIterationTime(s > 0 ? s : 1e-9);
        sum += s;
        ++frames;
    }
    double mean = frames ? sum / double(frames) : 0;
    seconds[name] = mean;
    state.counters["gpu_ms"] = mean * 1e3;
    auto found = seconds.find(reference);
    if (found != seconds.end() && found->second > 0) state.counters["ratio_to_" + reference] = mean / found->second;
}

} // namespace quarn::bench
