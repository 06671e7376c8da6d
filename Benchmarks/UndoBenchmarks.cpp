// Recording edits on the undo stack against making them directly, a push at
// the depth limit of a short history against one of a long history, holding
// component values detached and resolved against encoding and decoding
// them, merged field edits against plain field writes, and a despawn with
// its undo against the save and load it is made of. "ratio" is the median of
// the two sides timed alternately in this run, "ratio_min" and "ratio_max"
// its range; "aim_ratio" is the most it should be.
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineScene/UndoCommands/EntityCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include "BriefRun.h"
#include "Support/SideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace quarn;

int undoRounds(int full) { return bench::briefRun() ? 3 : full; }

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

// The gizmo's kind of edit: a whole Transform, old and new value given.
void recordEdits(EditWorld& w) {
    UndoStack stack(w.world, editCount);
    for (int k = 0; k < editCount; ++k) {
        const size_t t = size_t(k % editTargets);
        stack.perform(SetComponentCommand(w.ids[t], w.edit(k - 1), w.edit(k), std::nullopt));
    }
    benchmark::DoNotOptimize(stack.undoDepth());
}

// The same with the values boxed as AnyComponent first (one allocation each).
void recordBoxedEdits(EditWorld& w) {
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
    for (int round = 0; round < undoRounds(9); ++round) {
        double direct = bench::secondsFor([&] { directEdits(w); });
        double recorded = bench::secondsFor([&] { recordEdits(w); });
        ratios.push_back(recorded / direct);
    }
    bench::ratioSpread(state, ratios, 3);
}
BENCHMARK(UndoRecordedEdits100k)->Unit(benchmark::kMillisecond);

void UndoRecordedEdits100k_Boxed(benchmark::State& state) {
    EditWorld w;
    for (auto _ : state) recordBoxedEdits(w);
    std::vector<double> ratios;
    for (int round = 0; round < undoRounds(5); ++round) {
        double direct = bench::secondsFor([&] { directEdits(w); });
        double recorded = bench::secondsFor([&] { recordBoxedEdits(w); });
        ratios.push_back(recorded / direct);
    }
    bench::ratioSpread(state, ratios, 3);
}
BENCHMARK(UndoRecordedEdits100k_Boxed)->Unit(benchmark::kMillisecond);

void UndoRecordedEdits100k_DirectWrites(benchmark::State& state) {
    EditWorld w;
    for (auto _ : state) directEdits(w);
}
BENCHMARK(UndoRecordedEdits100k_DirectWrites)->Unit(benchmark::kMillisecond);

// A stack already at its limit: every push below drops the oldest step.
struct FullStack {
    EditWorld w;
    UndoStack stack;
    int next = 0;
    explicit FullStack(int depth) : stack(w.world, depth) {
        for (int k = 0; k < depth; ++k) push();
    }
    void push() {
        const size_t t = size_t(next % editTargets);
        stack.perform(SetComponentCommand(w.ids[t], w.edit(next - 1), w.edit(next), std::nullopt));
        ++next;
    }
    void pushes(int count) {
        for (int k = 0; k < count; ++k) push();
        benchmark::DoNotOptimize(stack.undoDepth());
    }
};

// The editor's case: one history that lives on at its limit, so every
// recorded edit also drops the oldest step, against the same edits direct.
void UndoRecordedEditsAtLimit100k(benchmark::State& state) {
    FullStack full(editCount);
    for (auto _ : state) full.pushes(editCount);
    std::vector<double> ratios;
    for (int round = 0; round < undoRounds(9); ++round) {
        double direct = bench::secondsFor([&] { directEdits(full.w); });
        double recorded = bench::secondsFor([&] { full.pushes(editCount); });
        ratios.push_back(recorded / direct);
    }
    bench::ratioSpread(state, ratios, 3);
}
BENCHMARK(UndoRecordedEditsAtLimit100k)->Unit(benchmark::kMillisecond);

constexpr int limitPushes = 200'000;

// Pushes at the limit of a 100,000-step history against a 1,000-step one:
// the same work per push, so the ratio should stay near 1.
void UndoPushAtDepthLimit(benchmark::State& state) {
    FullStack shallow(1'000);
    FullStack deep(100'000);
    for (auto _ : state) deep.pushes(limitPushes);
    std::vector<double> ratios;
    for (int round = 0; round < undoRounds(7); ++round) {
        double near = bench::secondsFor([&] { shallow.pushes(limitPushes); });
        double far = bench::secondsFor([&] { deep.pushes(limitPushes); });
        ratios.push_back(far / near);
    }
    state.counters["depth"] = double(deep.stack.undoDepth());
    bench::ratioSpread(state, ratios, 1.2);
}
BENCHMARK(UndoPushAtDepthLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int heldCount = 10'000;

// 10,000 held Transforms: the old and new values of 5,000 edits.
struct HeldHistory {
    EditWorld w;
    UndoStack stack{w.world, heldCount};
    std::vector<Transform> values;
    HeldHistory() {
        ComponentRegistry::registerTypes<Transform>();
        for (int k = 0; k < heldCount / 2; ++k) {
            stack.perform(SetComponentCommand(w.ids[size_t(k % editTargets)], w.edit(2 * k), w.edit(2 * k + 1),
                                              std::nullopt));
            values.push_back(w.edit(2 * k));
            values.push_back(w.edit(2 * k + 1));
        }
    }
};

const ComponentDefaults transformDefaults = [](const std::string&) -> std::optional<AnyComponent> {
    return AnyComponent(Transform());
};

void detachAndResolve(HeldHistory& h) {
    h.stack.detachComponents({"Transform"});
    benchmark::DoNotOptimize(h.stack.resolveDetachedComponents(transformDefaults));
}

void encodeAndDecode(HeldHistory& h) {
    for (const Transform& value : h.values) {
        JSONValue json = JSONValue::encoding(value);
        benchmark::DoNotOptimize(json.decode<Transform>());
    }
}

void UndoDetachResolve10k(benchmark::State& state) {
    HeldHistory h;
    for (auto _ : state) detachAndResolve(h);
    std::vector<double> ratios;
    for (int round = 0; round < undoRounds(7); ++round) {
        double plain = bench::secondsFor([&] { encodeAndDecode(h); });
        double held = bench::secondsFor([&] { detachAndResolve(h); });
        ratios.push_back(held / plain);
    }
    bench::ratioSpread(state, ratios, 1.5);
}
BENCHMARK(UndoDetachResolve10k)->Unit(benchmark::kMillisecond);

void UndoDetachResolve10k_EncodeDecode(benchmark::State& state) {
    HeldHistory h;
    for (auto _ : state) encodeAndDecode(h);
}
BENCHMARK(UndoDetachResolve10k_EncodeDecode)->Unit(benchmark::kMillisecond);

constexpr int fieldEdits = 10'000;

// A drag of one field: 10,000 edits of one path merged in one group.
void mergedFieldEdits(World& world, Entity e) {
    UndoStack stack(world, 10);
    stack.group("Drag", [&] {
        for (int k = 0; k < fieldEdits; ++k)
            stack.perform(SetFieldCommand(e, "Transform", "position", vec3(float(k), 0, 0), world, std::nullopt));
    });
    benchmark::DoNotOptimize(stack.undoDepth());
}

void plainFieldWrites(World& world, Entity e) {
    for (int k = 0; k < fieldEdits; ++k) world.setField("position", "Transform", e, vec3(float(k), 0, 0));
    benchmark::ClobberMemory();
}

void UndoMergedFieldEdits10k(benchmark::State& state) {
    World world;
    world.setAssignsEntityIDs(true);
    Entity e = world.spawn(Transform());
    for (auto _ : state) mergedFieldEdits(world, e);
    std::vector<double> ratios;
    for (int round = 0; round < undoRounds(5); ++round) {
        double plain = bench::secondsFor([&] { plainFieldWrites(world, e); });
        double merged = bench::secondsFor([&] { mergedFieldEdits(world, e); });
        ratios.push_back(merged / plain);
    }
    bench::ratioSpread(state, ratios, 3);
}
BENCHMARK(UndoMergedFieldEdits10k)->Unit(benchmark::kMillisecond);

void UndoMergedFieldEdits10k_SetField(benchmark::State& state) {
    World world;
    Entity e = world.spawn(Transform());
    for (auto _ : state) plainFieldWrites(world, e);
}
BENCHMARK(UndoMergedFieldEdits10k_SetField)->Unit(benchmark::kMillisecond);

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
    for (int round = 0; round < undoRounds(5); ++round) {
        double plain = bench::secondsFor([&] { saveAndLoad(world, id); });
        double undone = bench::secondsFor([&] { despawnAndUndo(world, id); });
        ratios.push_back(undone / plain);
    }
    bench::ratioSpread(state, ratios, 1.3);
}
BENCHMARK(UndoDespawn10k)->Unit(benchmark::kMillisecond);

void UndoDespawn10k_SaveAndLoad(benchmark::State& state) {
    World world;
    const EntityID id = *world.id(buildSubtree(world));
    for (auto _ : state) saveAndLoad(world, id);
}
BENCHMARK(UndoDespawn10k_SaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace
