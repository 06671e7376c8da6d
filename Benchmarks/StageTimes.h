// Helpers for the parallel-scaling figures: a median, and where the calling
// thread's time goes, read from the profiler scopes the job system opens
// around each parallel loop.
#pragma once
#include "EngineCore/Diagnostics/Profiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quarn::bench {

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Seconds per call of `body`, over `calls` calls.
template <class Body>
double secondsPerCall(int calls, Body&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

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

/// Seconds per call of two sides timed in alternating rounds, so both meet
/// the same drift of the machine, and the rounds' ratios (first over second).
struct AlternatingRounds {
    std::vector<double> first, second, ratios;

    /// Each side first makes `untimed` calls, so a round can time the calls
    /// and not the wake of a pool that idled through the other side's round.
    template <class First, class Second>
    void round(int calls, First&& a, Second&& b, int untimed = 0) {
        for (int i = 0; i < untimed; ++i) a();
        first.push_back(secondsPerCall(calls, a));
        for (int i = 0; i < untimed; ++i) b();
        second.push_back(secondsPerCall(calls, b));
        ratios.push_back(first.back() / second.back());
    }
    double medianRatio() const { return medianOf(ratios); }
};

/// Each side's median in milliseconds under its name, the rounds' median
/// ratio with its least and greatest, and the goal's ratio when there is one.
inline void ratioCounters(benchmark::State& state, const AlternatingRounds& timed, const char* first,
                          const char* second, double aim) {
    state.counters[first] = medianOf(timed.first) * 1e3;
    state.counters[second] = medianOf(timed.second) * 1e3;
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ratio_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["ratio_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    if (aim > 0) state.counters["aim_ratio"] = aim;
}

/// One untimed warm-up round of `calls` calls each, then `rounds` timed ones.
template <class First, class Second>
AlternatingRounds alternatingRounds(int rounds, int calls, First&& a, Second&& b) {
    secondsPerCall(calls, a);
    secondsPerCall(calls, b);
    AlternatingRounds timed;
    for (int i = 0; i < rounds; ++i) timed.round(calls, a, b);
    return timed;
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
