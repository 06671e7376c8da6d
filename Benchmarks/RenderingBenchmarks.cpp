// The render list's build at 10,000 and 100,000 items on one worker and on
// all workers, beside a bare loop that culls the same boxes and copies the
// visible records; and gather plus build of 100,000 static mesh renderers,
// with the gather in jobs and on the calling thread alone, counting the heap
// allocations of a steady frame (which should be none).
#include "CountingAllocator.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineRendering/Prep/RenderList.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

using namespace quarn;

namespace {

Frustum view() {
    return Frustum(Mat4::perspective(1.2f, 16.0f / 9.0f, 0.1f, 500) *
                   Mat4::lookAt({0, 30, 120}, {0, 0, 0}, {0, 1, 0}));
}

/// A grid of items over 16 meshes and 4 materials, about half in view.
std::vector<RenderItem> itemsOf(int64_t count) {
    std::vector<RenderItem> items(static_cast<size_t>(count));
    int64_t side = int64_t(std::sqrt(double(count))) + 1;
    for (int64_t i = 0; i < count; ++i) {
        RenderItem& item = items[size_t(i)];
        vec3 p{float(i % side) * 2 - float(side), 0, float(i / side) * 2 - float(side)};
        item.entity = Entity(uint32_t(i), 0);
        item.mesh = i % 16;
        item.material = (i / 7) % 4;
        item.instance.model = Mat4::translation(p);
        item.bounds = Bounds(p, {0.5f, 0.5f, 0.5f});
    }
    return items;
}

void BareCullAndCopy(benchmark::State& state) {
    auto items = itemsOf(state.range(0));
    Frustum frustum = view();
    std::vector<MeshInstance> out;
    for (auto _ : state) {
        out.clear();
        for (const RenderItem& item : items)
            if (frustum.intersects(item.bounds.center, item.bounds.halfExtent)) out.push_back(item.instance);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BareCullAndCopy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void RenderListBuild(benchmark::State& state) {
    auto items = itemsOf(state.range(0));
    JobSystem one(1);
    RenderList list;
    if (state.range(1) == 1) list.jobs = &one;
    Frustum frustum = view();
    list.build(items, frustum, {0, 30, 120}, std::nullopt, true);
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        list.build(items, frustum, {0, 30, 120}, std::nullopt, true);
        benchmark::DoNotOptimize(list.instances().data());
    }
    state.counters["allocations per build"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.SetLabel(state.range(1) == 1 ? "one worker" : "all workers");
}
BENCHMARK(RenderListBuild)->Args({10000, 1})->Args({100000, 1})->Args({10000, 0})->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond);

void GatherAndBuild(benchmark::State& state) {
    World world;
    RenderPrep prep;
    // One job of every entity: the gather on the calling thread alone.
    if (state.range(1) == 1) prep.gatherBatch = state.range(0);
    for (int64_t m = 0; m < 16; ++m) prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), "m" + std::to_string(m));
    prep.materials.register_(MaterialTraits{}, "default");
    int64_t side = 317;
    for (int64_t i = 0; i < state.range(0); ++i)
        world.spawn(Transform({float(i % side) * 2 - float(side), 0, float(i / side) * 2 - float(side)}),
                    MeshRenderer(MeshHandle("m" + std::to_string(i % 16)), MaterialHandle("default")));
    world.propagateTransforms(JobSystem::shared());
    RenderList list;
    Frustum frustum = view();
    prep.gather(world);
    list.build(prep.items, frustum, {0, 30, 120}, std::nullopt, true);
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        prep.gather(world);
        list.build(prep.items, frustum, {0, 30, 120}, std::nullopt, true);
        benchmark::DoNotOptimize(list.instances().data());
    }
    state.counters["allocations per frame"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.SetLabel(state.range(1) == 1 ? "gather on the calling thread" : "gather in jobs");
}
BENCHMARK(GatherAndBuild)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
