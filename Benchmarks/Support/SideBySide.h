// Two sides timed side by side: seconds per call, rounds that alternate the
// sides so both meet the same drift of a shared machine, and the counters a
// benchmark reports them under.
#pragma once
#include "../BriefRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace quarn::bench {

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The machine's one-minute load average (0 when it cannot be read): a
/// figure is given with the load it was measured under.
inline double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

/// Seconds gone since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Seconds of processor time the calling thread has had: time spent waiting
/// for a processor is not in it.
inline double threadProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

/// Seconds `calls` calls of `body` take in all.
template <class Body>
double secondsFor(int calls, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body();
    return secondsSince(start);
}

/// Seconds one call of `body` takes.
template <class Body>
double secondsFor(Body&& body) {
    return secondsFor(1, body);
}

/// Seconds per call of `body`, over `calls` calls.
template <class Body>
double secondsPerCall(int calls, Body&& body) {
    return secondsFor(calls, body) / calls;
}

/// Seconds per call of two sides timed in alternating rounds, so both meet
/// the same drift of the machine, and the rounds' ratios (first over second).
/// On a machine with more runnable threads than cores, a time slice's end
/// falls in a round about as often as the round is long: rounds far shorter
/// than a slice keep a busy machine's wait out of most rounds of both sides.
/// Where one call outlasts a slice, the rounds' processor ratios show what
/// the work costs without the wait: for sides that run on the calling
/// thread alone, the processor time of another thread is not in them.
struct AlternatingRounds {
    std::vector<double> first, second, ratios, processorRatios;

    /// Each side first makes `untimed` calls, so a round can time the calls
    /// and not the wake of a pool that idled through the other side's round.
    template <class First, class Second>
    void round(int calls, First&& a, Second&& b, int untimed = 0) {
        for (int i = 0; i < untimed; ++i) a();
        const double before = threadProcessorSeconds();
        first.push_back(secondsPerCall(calls, a));
        const double between = threadProcessorSeconds();
        for (int i = 0; i < untimed; ++i) b();
        const double resumed = threadProcessorSeconds();
        second.push_back(secondsPerCall(calls, b));
        const double after = threadProcessorSeconds();
        ratios.push_back(first.back() / second.back());
        processorRatios.push_back((between - before) / std::max(after - resumed, 1e-9));
    }
    double medianRatio() const { return medianOf(ratios); }
    double medianProcessorRatio() const { return medianOf(processorRatios); }
};

/// Each side's least seconds per call over the rounds given to it.
struct LeastTimes {
    double first = 1e30, second = 1e30;
    void take(double a, double b) {
        first = std::min(first, a);
        second = std::min(second, b);
    }
};

/// One round of `calls` calls a side into `least`, the second side first in
/// odd rounds. With more runnable threads than cores, a pair of rounds can
/// last about one time slice, and the wait for the next slice then lands on
/// the same side in every round unless the order changes.
template <class First, class Second>
void swappedRound(LeastTimes& least, int round, int calls, First&& a, Second&& b) {
    double x = 0, y = 0;
    if (round % 2 == 0) {
        x = secondsPerCall(calls, a);
        y = secondsPerCall(calls, b);
    } else {
        y = secondsPerCall(calls, b);
        x = secondsPerCall(calls, a);
    }
    least.take(x, y);
}

/// "ratio", "ratio_min" and "ratio_max" of the rounds' ratios, and
/// "aim_ratio" when there is a goal.
inline void ratioSpread(benchmark::State& state, const std::vector<double>& ratios, double aim = 0) {
    state.counters["ratio"] = medianOf(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    if (aim > 0) state.counters["aim_ratio"] = aim;
}

/// Each side's median in milliseconds under its name, the rounds' median
/// ratio with its least and greatest, and the goal's ratio when there is one.
inline void ratioCounters(benchmark::State& state, const AlternatingRounds& timed, const char* first,
                          const char* second, double aim) {
    state.counters[first] = medianOf(timed.first) * 1e3;
    state.counters[second] = medianOf(timed.second) * 1e3;
    ratioSpread(state, timed.ratios, aim);
}

/// "ratio", the rounds' median, and "processor_ratio", the same of the
/// calling thread's processor time: for sides that run on it alone.
inline void singleThreadRatios(benchmark::State& state, const AlternatingRounds& timed) {
    state.counters["ratio"] = timed.medianRatio();
    state.counters["processor_ratio"] = timed.medianProcessorRatio();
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

/// The median over alternating rounds of `ours` over `base`, `calls` calls a
/// side in each of `rounds` rounds (three in a brief run), after a warm-up.
template <class Ours, class Base>
double medianRatio(int calls, Ours&& ours, Base&& base, int rounds = 15) {
    return alternatingRounds(briefOr(rounds), calls, ours, base).medianRatio();
}

} // namespace quarn::bench
