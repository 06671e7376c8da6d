// A log call below the level costs a lock and a lookup: no allocation and no
// message formatting. Counted allocations are reported per call.
#include "EngineCore/Diagnostics/EngineLog.h"

#include <benchmark/benchmark.h>

#include "CountingAllocator.h"

#include <atomic>

namespace {
std::atomic<int64_t> formats{0};
} // namespace

using quarn::EngineLog;

static void FilteredOutLogCall(benchmark::State& state) {
    EngineLog::setWritesToStandardError(false);
    EngineLog::setMinimumLevel(EngineLog::Level::info);
    int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        EngineLog::debug([] {
            formats.fetch_add(1, std::memory_order_relaxed);
            return std::string("frame ") + std::to_string(42);
        }, EngineLog::Category::rendering);
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(quarn::bench::allocations.load() - before) / double(state.iterations()));
    state.counters["formats"] = double(formats.load());
}
BENCHMARK(FilteredOutLogCall);

static void RecordedLogCall(benchmark::State& state) {
    EngineLog::setWritesToStandardError(false);
    EngineLog::setMinimumLevel(EngineLog::Level::info);
    for (auto _ : state) EngineLog::info("a steady-state entry into the ring", EngineLog::Category::engine);
}
BENCHMARK(RecordedLogCall);
