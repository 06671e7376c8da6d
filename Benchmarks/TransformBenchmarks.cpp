// Transform propagation over 100,000 entities in 10,000 trees of ten (a root,
// three children, two grandchildren each), unchanged and with every local
// transform changed, on 1 and 8 job threads. The "aim" counters are the
// frame budgets this engine sets itself for 8 cores, in milliseconds.
#include "EngineScene/Transform.h"
#include "EngineScene/World.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace quarn;

std::unique_ptr<World> forest(int64_t trees) {
    auto world = std::make_unique<World>();
    for (int64_t t = 0; t < trees; ++t) {
        Entity root = world->spawn(Transform(vec3(float(t), 0, 0), Quat(0.3f, vec3(0, 1, 0)), vec3(1)));
        for (int c = 0; c < 3; ++c) {
            Entity child = world->spawn(Transform(vec3(0, float(c), 0), Quat(0.1f * float(c), vec3(1, 0, 0))));
            world->setParent(child, root);
            for (int g = 0; g < 2; ++g) {
                Entity grandchild = world->spawn(Transform(vec3(0, 0, float(g)), Quat::identity, vec3(0.5f)));
                world->setParent(grandchild, child);
            }
        }
    }
    return world;
}

void PropagateUnchanged(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = forest(10000);
    world->propagateTransforms(jobs);
    for (auto _ : state) world->propagateTransforms(jobs);
    state.counters["aim_ms"] = 3;
    state.SetItemsProcessed(state.iterations() * world->count<Transform>());
}
BENCHMARK(PropagateUnchanged)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void PropagateAllChanged(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = forest(10000);
    world->propagateTransforms(jobs);
    float step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        step += 0.001f;
        world->queryMutating<Transform>([&](Entity, Transform& t) { t.position.z = step; });
        state.ResumeTiming();
        world->propagateTransforms(jobs);
    }
    state.counters["aim_ms"] = 15;
    state.SetItemsProcessed(state.iterations() * world->count<Transform>());
}
BENCHMARK(PropagateAllChanged)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
