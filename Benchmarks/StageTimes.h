// Helpers for the parallel-scaling figures: where the calling
// thread's time goes, read from the profiler scopes the job system opens
// around each parallel loop.
#pragma once
#include "EngineCore/Diagnostics/Profiler.h"
#include "Support/SideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quarn::bench {

/// Runs `body` `calls` times with the profiler on and sets, per outermost
/// scope the calling thread opened, the counter "<prefix><scope>_us" to its
/// microseconds per call (spaces become underscores), and
/// "<prefix>serial_us" to the rest of the call's time, spent outside them.
template <class Body>
void stageCounters(benchmark::State& state, const std::string& prefix, int calls, Body&& body) {
    const bool wasEnabled = Profiler::isEnabled();
    Profiler::setEnabled(true);
    Profiler::clear();
    const uint64_t caller = ProfilerCore::shared().threadID();
    Profiler::beginFrame(0);
    double total = secondsPerCall(calls, body);
    Profiler::endFrame();
    std::map<std::string, double> stages;
    double inStages = 0;
    for (const ProfilerFrame& frame : Profiler::frames())
        for (const ProfilerEvent& event : frame.events)
            if (event.thread == caller && event.depth == 0) {
                stages[event.name] += event.duration / calls;
                inStages += event.duration / calls;
            }
    Profiler::clear();
    Profiler::setEnabled(wasEnabled);
    for (const auto& [name, seconds] : stages) {
        std::string key = prefix + name + "_us";
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters[key] = seconds * 1e6;
    }
    state.counters[prefix + "serial_us"] = std::max(total - inStages, 0.0) * 1e6;
}

/// Runs `body(single)` and `body(shared)` alternately, `calls` times each per
/// iteration after three untimed ones (the workers fall asleep during the
/// other side's round), so both meet the same load, and sets "one_worker_us",
/// "all_workers_us", "speedup" (the median of the rounds' one-worker time
/// over their all-workers time) and each side's stage counters.
template <class T, class Body>
void workerSpeedup(benchmark::State& state, int calls, T& single, T& shared, Body&& body) {
    auto one = [&] { body(single); };
    auto all = [&] { body(shared); };
    secondsPerCall(calls, one);
    secondsPerCall(calls, all);
    AlternatingRounds timed;
    for (auto _ : state) timed.round(calls, one, all, 3);
    state.counters["one_worker_us"] = medianOf(timed.first) * 1e6;
    state.counters["all_workers_us"] = medianOf(timed.second) * 1e6;
    state.counters["speedup"] = timed.medianRatio();
    stageCounters(state, "one_", calls, one);
    stageCounters(state, "all_", calls, all);
}

} // namespace quarn::bench
