// Render preparation of 500 skinned instances of 64 joints each, posed on
// one worker (the reference) and on all workers of the shared job system,
// and the two timed alternately for the speedup.
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "StageTimes.h"

#include <benchmark/benchmark.h>

using namespace quarn;

namespace {

constexpr int64_t instances = 500;
constexpr int64_t joints = 64;

/// The skinned body mesh and its material.
void registerBody(RenderPrep& prep) {
    std::vector<std::optional<Bounds>> boxes;
    for (int64_t j = 0; j < joints; ++j) boxes.push_back(Bounds({0, float(j) + 0.5f, 0}, {0.2f, 0.5f, 0.2f}));
    prep.meshes.register_(Bounds({0, 32, 0}, {0.2f, 32, 0.2f}), "body");
    prep.skinnedMeshes[0] = SkinnedMeshInfo(boxes);
    prep.materials.register_(MaterialTraits{}, "default");
}

/// Each instance has its own chain of joints, bent a little at each.
void spawnInstances(World& world) {
    for (int64_t i = 0; i < instances; ++i) {
        vec3 at{float(i % 25) * 3, 0, float(i / 25) * 3};
        std::vector<Entity> chain;
        std::vector<Mat4> inverseBinds;
        for (int64_t j = 0; j < joints; ++j) {
            chain.push_back(world.spawn(Transform(at + vec3{0, float(j), 0}, Quat(0.01f * float(j), {0, 0, 1}))));
            inverseBinds.push_back(Mat4::translation({0, -float(j), 0}));
        }
        Entity body = world.spawn(Transform(at), MeshRenderer(MeshHandle("body"), MaterialHandle("default")));
        world.add(Skin(std::move(chain), std::move(inverseBinds)), body);
    }
    world.propagateTransforms(JobSystem::shared());
}

void SkinPosing(benchmark::State& state) {
    World world;
    RenderPrep prep;
    JobSystem one(1);
    if (state.range(0) == 1) prep.jobs = &one;
    registerBody(prep);
    spawnInstances(world);
    prep.gather(world);
    for (auto _ : state) {
        prep.gather(world);
        benchmark::DoNotOptimize(prep.skins.data());
    }
    state.SetLabel(state.range(0) == 1 ? "one worker" : "all workers");
}
BENCHMARK(SkinPosing)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// Gathers on one worker and on all workers timed alternately, in rounds of
/// 10 each, so both meet the same load; "speedup" is the median of the
/// rounds' one-worker time over their all-workers time. The "one_" and
/// "all_" counters split a gather's time on the calling thread into the
/// posing loop and the serial rest.
void SkinPosingSpeedup(benchmark::State& state) {
    World world;
    RenderPrep single, shared;
    JobSystem one(1);
    single.jobs = &one;
    registerBody(single);
    registerBody(shared);
    spawnInstances(world);
    bench::workerSpeedup(state, 10, single, shared, [&](RenderPrep& prep) {
        prep.gather(world);
        benchmark::DoNotOptimize(prep.skins.data());
    });
    state.counters["workers"] = double(JobSystem::shared().threadCount());
}
BENCHMARK(SkinPosingSpeedup)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
