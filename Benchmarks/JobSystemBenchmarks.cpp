// Throughput of the job system's one queue: empty jobs scheduled in a group
// and waited for, on 1, 4 and 8 workers (the waiting thread helps too).
#include "EngineScene/Jobs/JobSystem.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quarn;

static void EmptyJobsScheduleAndRun(benchmark::State& state) {
    JobSystem jobs(state.range(0) + 1);
    constexpr int64_t batch = 1000;
    for (auto _ : state) {
        auto group = std::make_shared<JobGroup>();
        for (int64_t i = 0; i < batch; ++i) jobs.schedule("empty", {}, group, [] {});
        jobs.wait(group);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(EmptyJobsScheduleAndRun)->ArgName("workers")->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

// One job scheduled and waited for at a time: the round trip through the queue.
static void ScheduleThenWaitOne(benchmark::State& state) {
    JobSystem jobs(state.range(0) + 1);
    for (auto _ : state) jobs.wait(jobs.schedule("one", [] {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ScheduleThenWaitOne)->ArgName("workers")->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
