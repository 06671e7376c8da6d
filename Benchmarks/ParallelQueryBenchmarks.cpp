// Parallel queries over 1,000,000 entities against the sequential query: one
// type, and two types where every entity has both, on 1 and 8 job threads.
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace quarn;

struct Position {
    float x = 0, y = 0, z = 0;
};
struct Velocity {
    float dx = 1, dy = 0.5f, dz = 0.25f;
};

// Small enough that each index is exact as a float, which holds whole numbers up to 16,777,216.
constexpr int64_t count = 1000000;
constexpr float dt = 1.0f / 60.0f;

std::unique_ptr<World> moving() {
    auto world = std::make_unique<World>();
    // Each entity gets both components, so the one-type and two-type queries visit the same
    // million entities.
    for (int64_t i = 0; i < count; ++i) world->spawn(Position{float(i), 0, 0}, Velocity{});
    return world;
}

// A little arithmetic per entity, so the loop is not bound by memory alone.
void integrate(Position& p, const Velocity& v) {
    p.x += v.dx * dt;
    // The sine keeps y between -1 and 1 however many iterations run.
    p.y = std::sin(p.y + v.dy * dt);
    p.z += v.dz * dt;
}

void SequentialQueryTwoTypes(benchmark::State& state) {
    auto world = moving();
    for (auto _ : state)
        world->queryMutating<Position, Velocity>([](Entity, Position& p, Velocity& v) { integrate(p, v); });
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SequentialQueryTwoTypes)->Unit(benchmark::kMillisecond);

void ParallelQueryOneType(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = moving();
    // One velocity shared by all the job threads through the reference capture. It must stay
    // read-only while the query runs.
    const Velocity v;
    for (auto _ : state)
        world->parallelQueryMutating<Position>(4096, "positions", jobs, [&](Entity, Position& p) { integrate(p, v); });
    // Entities visited over the whole run, which gives a rate comparable across the three
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * count);
}
// Run with 1 and with 8 threads. Wall time is needed, since the calling thread's CPU time would
// leave out work done on the job threads.
BENCHMARK(ParallelQueryOneType)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void ParallelQueryTwoTypes(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = moving();
    for (auto _ : state)
        world->parallelQueryMutating<Position, Velocity>(4096, "movement", jobs,
                                                         [](Entity, Position& p, Velocity& v) { integrate(p, v); });
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ParallelQueryTwoTypes)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
