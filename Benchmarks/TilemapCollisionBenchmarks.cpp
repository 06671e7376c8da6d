// Tilemap collision and motion, each beside a plain baseline in the same
// run: the collision shapes of a 1024 × 1024 layer half full of solid cells,
// with rows of one-way platforms above, beside a loop reading every cell's
// tile entry from a ready table; and tilemap motion over 1,000 parallax
// nodes under ten layer nodes and a moving camera beside a loop writing the
// same 1,000 Transforms. "still_writes" counts the component writes of a run
// over the same nodes and 100 animated tiles under a still camera and a held
// frame, which must be none. Each
// "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Tilemaps/TilemapCollision.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quarn;

namespace {

template <class Ours, class Base>
void ratioCounters(benchmark::State& state, int rounds, Ours&& ours, Base&& base) {
    const bench::AlternatingRounds timed = bench::alternatingRounds(bench::briefOr(rounds), 1, ours, base);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ours_us"] = bench::medianOf(timed.first) * 1e6;
    state.counters["baseline_us"] = bench::medianOf(timed.second) * 1e6;
}

// MARK: Collision shapes

enum : int64_t { solid = 1, platform = 2, scenery = 3 };

// The lower half solid ground, cut by a shaft every 64 columns and a
// tunnel every 48 rows; above it platforms 24 cells long on every eighth
// row, and plain scenery tiles between.
const Tilemap& largeMap() {
    static const Tilemap map = [] {
        Tilemap m;
        m.columns = m.rows = 1024;
        TilemapTile ground;
        ground.index = solid;
        ground.collision = TileCollision::full;
        TilemapTile ledge;
        ledge.index = platform;
        ledge.collision = TileCollision::top;
        ledge.oneWay = true;
        TilemapTile plant;
        plant.index = scenery;
        plant.name = "plant";
        m.tileset.tiles = {ground, ledge, plant};
        TilemapLayer layer;
        layer.name = "Ground";
        layer.data.assign(1024 * 1024, -1);
        for (int64_t y = 0; y < 1024; ++y)
            for (int64_t x = 0; x < 1024; ++x) {
                int64_t& cell = layer.data[std::size_t(y * 1024 + x)];
                if (y >= 512) {
                    if (x % 64 != 63 && y % 48 != 47) cell = solid;
                } else if (y % 8 == 7 && x % 32 < 24) {
                    cell = platform;
                } else if ((x + y) % 5 == 0) {
                    cell = scenery;
                }
            }
        m.layers.push_back(std::move(layer));
        return m;
    }();
    return map;
}

void shapes() { benchmark::DoNotOptimize(largeMap().collisionShapes()); }

// Each cell's entry through a table made beforehand: what any pass over
// the colliding cells must at least do.
void readEntries() {
    static const std::vector<const TilemapTile*> table = [] {
        std::vector<const TilemapTile*> t(0x10000, nullptr);
        for (const TilemapTile& tile : largeMap().tileset.tiles) t[std::size_t(tile.index)] = &tile;
        return t;
    }();
    int64_t colliding = 0;
    for (int64_t value : largeMap().layers[0].data) {
        if (value < 0) continue;
        const TilemapTile* tile = table[std::size_t(value & 0xFFFF)];
        colliding += tile && tile->collision != TileCollision::none;
    }
    benchmark::DoNotOptimize(colliding);
}

void BM_CollisionShapes(benchmark::State& state) {
    for (auto _ : state) shapes();
    ratioCounters(state, 9, shapes, readEntries);
    state.counters["shapes"] = double(largeMap().collisionShapes().size());
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_CollisionShapes)->Unit(benchmark::kMillisecond);

void BM_CollisionShapes_ReadEveryEntry(benchmark::State& state) {
    for (auto _ : state) readEntries();
}
BENCHMARK(BM_CollisionShapes_ReadEveryEntry)->Unit(benchmark::kMillisecond);

// MARK: Motion

constexpr int nodes = 1000;

// Ten layer nodes of 100 parallax chunks each, spawned layer by layer as an
// importer places them; with `animatedTiles`, also tiles on a held frame.
struct MotionScene {
    World world;
    Entity camera;
    std::vector<Entity> parallaxNodes;
    float x = 0;

    explicit MotionScene(int animatedTiles = 0) {
        camera = world.spawn(Transform(), Camera());
        for (int layer = 0; layer < 10; ++layer) {
            const Entity parent = world.spawn(Transform(vec3(float(layer) * 50, 0, -float(layer))));
            for (int i = layer * 100; i < layer * 100 + 100; ++i) {
                const float depth = 0.1f + 0.0008f * float(i);
                const Entity e = world.spawn(Transform(), MeshRenderer(MeshHandle("chunk"), MaterialHandle("tiles")),
                                             TilemapMotion({depth, depth}, {float(i % 100), float(i / 100), 0},
                                                           std::nullopt, {}));
                world.setParent(e, parent);
                parallaxNodes.push_back(e);
            }
        }
        TilemapAnimation held;
        held.frames = {0, 1};
        held.fps = 0;
        for (int i = 0; i < animatedTiles; ++i)
            world.spawn(Transform(vec3(float(i), 0, 0)), MeshRenderer(MeshHandle("flame0"), MaterialHandle("tiles")),
                        TilemapMotion({1, 1}, {0, 0, 0}, held, {MeshHandle("flame0"), MeshHandle("flame1")}));
    }

    void moveCamera() {
        x += 0.25f;
        world.add(Transform(vec3(x, x * 0.5f, 10)), camera);
    }

    uint64_t writes() { return world.store<Transform>().writeCount() + world.store<MeshRenderer>().writeCount(); }
};

MotionScene& scene() {
    static MotionScene s;
    return s;
}

void motion() {
    MotionScene& s = scene();
    s.moveCamera();
    runTilemapMotion(s.world);
}

void plainWrites() {
    MotionScene& s = scene();
    s.moveCamera();
    for (int i = 0; i < nodes; ++i)
        s.world.add(Transform(vec3(float(i % 100) + 0.5f * s.x, float(i / 100) + 0.25f * s.x, 0)),
                    s.parallaxNodes[std::size_t(i)]);
}

void BM_TilemapMotion(benchmark::State& state) {
    for (auto _ : state) motion();
    ratioCounters(state, 15, motion, plainWrites);
    state.counters["aim_ratio"] = 2;

    // A still camera and a held frame: after the first run places the
    // nodes, the next writes nothing.
    MotionScene still(100);
    still.moveCamera();
    runTilemapMotion(still.world);
    const uint64_t before = still.writes();
    runTilemapMotion(still.world);
    state.counters["still_writes"] = double(still.writes() - before);
}
BENCHMARK(BM_TilemapMotion)->Unit(benchmark::kMicrosecond);

void BM_TilemapMotion_PlainTransformWrites(benchmark::State& state) {
    for (auto _ : state) plainWrites();
}
BENCHMARK(BM_TilemapMotion_PlainTransformWrites)->Unit(benchmark::kMicrosecond);

} // namespace
