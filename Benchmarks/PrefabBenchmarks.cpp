// Spawning a 1,000-entity node-tree prefab (mesh renderers, colliders,
// names) beside loading a scene file that holds the same entities and
// components, the same scene as a scene-bytes prefab, and decoding the
// prefab's JSON beside parsing that JSON alone. Aims: instantiation at most
// 1.0x the load, the scene-bytes prefab within 1.2x of it, decoding within
// 1.5x of the parse. The ratio comes from rounds timed alternately, so that
// both sides meet the same load on the machine.
#include "BriefRun.h"
#include "StageTimes.h"

#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace quarn;

// One root, nine children, 110 grandchildren each: 1,000 nodes.
PrefabAsset benchPrefab() {
    auto node = [](std::string name, int i) {
        PrefabNode n(std::move(name), Transform(vec3(float(i % 17), float(i % 5), float(i % 11))),
                     AssetReference(AssetID(1, uint64_t(i % 8)), "mesh"), AssetReference(AssetID(2, uint64_t(i % 3))));
        n.collider = ColliderShape::box(vec3(0.5f, 0.25f + float(i % 4) * 0.1f, 0.5f));
        return n;
    };
    int i = 0;
    PrefabNode root = node("root", i++);
    for (int c = 0; c < 9; ++c) {
        PrefabNode child = node("part" + std::to_string(c), i++);
        for (int g = 0; g < 110; ++g) child.children.push_back(node("piece" + std::to_string(g), i++));
        root.children.push_back(std::move(child));
    }
    std::vector<PrefabNode> roots;
    roots.push_back(std::move(root));
    return PrefabAsset(std::move(roots));
}

struct Fixture {
    PrefabAsset nodes = benchPrefab();
    std::string scene;
    PrefabAsset sceneShaped;
    std::string json;

    Fixture() {
        ComponentRegistry::registerTypes<Transform, Name, MeshRenderer, Collider>();
        World scratch;
        instantiate(scratch, nodes);
        scene = scratch.save();
        sceneShaped = PrefabAsset(std::vector<uint8_t>(scene.begin(), scene.end()));
        json = AssetJSON::text(AssetJSON::value(nodes));
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_InstantiateNodePrefab(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(instantiate(*world, f.nodes));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InstantiateNodePrefab)->Unit(benchmark::kMicrosecond);

// The reference: the same entities and components loaded from a scene file.
void BM_LoadSceneReference(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world->load(f.scene));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LoadSceneReference)->Unit(benchmark::kMicrosecond);

void BM_InstantiateScenePrefab(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(instantiate(*world, f.sceneShaped));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InstantiateScenePrefab)->Unit(benchmark::kMicrosecond);

void BM_DecodePrefabJSON(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(AssetJSON::decode<PrefabAsset>(JSONValue::parse(f.json)));
    state.SetBytesProcessed(state.iterations() * int64_t(f.json.size()));
}
BENCHMARK(BM_DecodePrefabJSON)->Unit(benchmark::kMicrosecond);

// The reference: parsing the same text into a tree, nothing decoded.
void BM_ParsePrefabJSONReference(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(JSONValue::parse(f.json));
    state.SetBytesProcessed(state.iterations() * int64_t(f.json.size()));
}
BENCHMARK(BM_ParsePrefabJSONReference)->Unit(benchmark::kMicrosecond);

// Decoding over the parse, in alternating rounds.
void BM_DecodeOverParseRatio(benchmark::State& state) {
    const Fixture& f = fixture();
    bench::AlternatingRounds rounds;
    for (auto _ : state)
        rounds.round(
            bench::briefOr(10), [&] { benchmark::DoNotOptimize(AssetJSON::decode<PrefabAsset>(JSONValue::parse(f.json))); },
            [&] { benchmark::DoNotOptimize(JSONValue::parse(f.json)); }, 1);
    state.counters["decode_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["parse_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(BM_DecodeOverParseRatio)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace
