// Saving and loading a 10,000-entity scene (trees of ten with a transform, a
// name and a link to a sibling each), and taking and restoring a snapshot
// of 100,000 entities with three components. The "aim_ms" counters are the
// targets in milliseconds.
#include "Support/SideBySide.h"
#include "EngineScene/Files/SceneCoding.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace quarn;

struct Link {
    static constexpr std::string_view componentName = "BenchmarkLink";
    Entity target = Entity::invalid;
    float weight = 0;
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(target, "target");
        c.encode(weight, "weight");
    }
    static Link decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return Link{c.decode<Entity>("target"), c.decode<float>("weight")};
    }
};

struct Health {
    int hp = 100, maxHp = 100;
};

void buildScene(World& world, int count) {
    world.setAssignsEntityIDs(true);
    Entity root = Entity::invalid, previous = Entity::invalid;
    for (int i = 0; i < count; ++i) {
        Entity e = world.spawn(Transform(vec3(float(i), float(i % 7) * 0.25f, -1.5f)),
                               Name("entity " + std::to_string(i)), Link{previous, float(i) * 0.125f});
        if (i % 10 == 0) {
            root = e;
        } else {
            world.setParent(e, root);
        }
        previous = e;
    }
}

// The reference for a save: writing the same document's tree alone, as the
// save's last step does (pretty text, then numeric arrays on one line).
std::string writeTree(const JSONValue& tree) { return SceneCoder::collapsingNumericArrays(JSONWriter::pretty(tree)); }

// "ratio" is the save's time over the writer's alone on the tree of the same
// document, the two timed alternately in this run; "aim_ratio" is the most
// it should be.
void SceneSave10k(benchmark::State& state) {
    ComponentRegistry::registerTypes<Link>();
    World world;
    buildScene(world, 10'000);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = world.save();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    const JSONValue tree = SceneFile::parse(world.save());
    std::vector<double> ratios;
    for (int round = 0; round < 15; ++round) {
        double write = bench::secondsFor([&] { benchmark::DoNotOptimize(writeTree(tree).data()); });
        double save = bench::secondsFor([&] { benchmark::DoNotOptimize(world.save().data()); });
        ratios.push_back(save / write);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["aim_ms"] = 150;
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(SceneSave10k)->Unit(benchmark::kMillisecond);

void SceneSave10k_WriterAloneOnTheSameTree(benchmark::State& state) {
    ComponentRegistry::registerTypes<Link>();
    JSONValue tree;
    {
        World source;
        buildScene(source, 10'000);
        tree = SceneFile::parse(source.save());
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = writeTree(tree);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(SceneSave10k_WriterAloneOnTheSameTree)->Unit(benchmark::kMillisecond);

void SceneLoad10k(benchmark::State& state) {
    ComponentRegistry::registerTypes<Link>();
    std::string text;
    {
        World source;
        buildScene(source, 10'000);
        text = source.save();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world->load(text).size());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["aim_ms"] = 200;
}
BENCHMARK(SceneLoad10k)->Unit(benchmark::kMillisecond);

void buildFlat(World& world, int count) {
    for (int i = 0; i < count; ++i) world.spawn(Transform(vec3(float(i))), Health{}, Name("n"));
}

void Snapshot100k(benchmark::State& state) {
    World world;
    buildFlat(world, 100'000);
    for (auto _ : state) {
        WorldSnapshot s = world.snapshot();
        benchmark::DoNotOptimize(s.count());
    }
}
BENCHMARK(Snapshot100k)->Unit(benchmark::kMillisecond);

void Restore100k(benchmark::State& state) {
    World world;
    buildFlat(world, 100'000);
    WorldSnapshot s = world.snapshot();
    for (auto _ : state) {
        world.restore(s);
        benchmark::DoNotOptimize(world.entityCount());
    }
}
BENCHMARK(Restore100k)->Unit(benchmark::kMillisecond);

} // namespace
