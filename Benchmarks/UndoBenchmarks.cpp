// Recording edits on the undo stack against making them directly, and a
// despawn with its undo against the save and load it is made of. "ratio" is
// the median of the two sides timed alternately in this run, "ratio_min" and
// "ratio_max" its range; "aim_ratio" is the most it should be.
#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineScene/UndoCommands/EntityCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace quarn;

template <class F> double undoBenchSeconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportRatios(benchmark::State& state, std::vector<double> ratios, double aim) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.counters["aim_ratio"] = aim;
}

constexpr int editCount = 100'000;
constexpr int editTargets = 1'000;

struct EditWorld {
    World world;
    std::vector<Entity> entities;
    std::vector<EntityID> ids;
    EditWorld() {
        world.setAssignsEntityIDs(true);
        for (int i = 0; i < editTargets; ++i) {
            entities.push_back(world.spawn(Transform(vec3(float(i), 0, 0))));
            ids.push_back(*world.id(entities.back()));
        }
    }
    Transform edit(int k) const { return Transform(vec3(float(k), 1, 0)); }
};

void recordEdits(EditWorld& w) {
    UndoStack stack(w.world, editCount);
    for (int k = 0; k < editCount; ++k) {
        const size_t t = size_t(k % editTargets);
        stack.perform(SetComponentCommand(w.ids[t], AnyComponent(w.edit(k - 1)), AnyComponent(w.edit(k)), std::nullopt));
    }
    benchmark::DoNotOptimize(stack.undoDepth());
}

void directEdits(EditWorld& w) {
    for (int k = 0; k < editCount; ++k) w.world.add(w.edit(k), w.entities[size_t(k % editTargets)]);
    benchmark::ClobberMemory();
}

void UndoRecordedEdits100k(benchmark::State& state) {
    EditWorld w;
    for (auto _ : state) recordEdits(w);
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        double direct = undoBenchSeconds([&] { directEdits(w); });
        double recorded = undoBenchSeconds([&] { recordEdits(w); });
        ratios.push_back(recorded / direct);
    }
    reportRatios(state, std::move(ratios), 3);
}
BENCHMARK(UndoRecordedEdits100k)->Unit(benchmark::kMillisecond);

void UndoRecordedEdits100k_DirectWrites(benchmark::State& state) {
    EditWorld w;
    for (auto _ : state) directEdits(w);
}
BENCHMARK(UndoRecordedEdits100k_DirectWrites)->Unit(benchmark::kMillisecond);

// One root over 10,000 entities, trees of ten with a transform and a name.
Entity buildSubtree(World& world) {
    world.setAssignsEntityIDs(true);
    Entity top = world.spawn(Name("top"), Transform());
    Entity branch = top;
    for (int i = 0; i < 10'000; ++i) {
        Entity e = world.spawn(Transform(vec3(float(i), 0, 0)), Name("entity " + std::to_string(i)));
        world.setParent(e, i % 10 == 0 ? top : branch);
        if (i % 10 == 0) branch = e;
    }
    return top;
}

void despawnAndUndo(World& world, const EntityID& id) {
    UndoStack stack(world, 10);
    stack.perform(DespawnCommand(id, "Delete"));
    stack.undo();
}

void saveAndLoad(World& world, const EntityID& id) {
    Entity e = *world.entity(id);
    std::string data = world.save(std::vector<Entity>{e});
    world.despawn(e);
    benchmark::DoNotOptimize(world.load(data).size());
}

void UndoDespawn10k(benchmark::State& state) {
    World world;
    const EntityID id = *world.id(buildSubtree(world));
    for (auto _ : state) despawnAndUndo(world, id);
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        double plain = undoBenchSeconds([&] { saveAndLoad(world, id); });
        double undone = undoBenchSeconds([&] { despawnAndUndo(world, id); });
        ratios.push_back(undone / plain);
    }
    reportRatios(state, std::move(ratios), 1.3);
}
BENCHMARK(UndoDespawn10k)->Unit(benchmark::kMillisecond);

void UndoDespawn10k_SaveAndLoad(benchmark::State& state) {
    World world;
    const EntityID id = *world.id(buildSubtree(world));
    for (auto _ : state) saveAndLoad(world, id);
}
BENCHMARK(UndoDespawn10k_SaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace
