// Sprite animation and tilemap drawing beside plain loops doing the same
// work: 10,000 animators advanced through the world beside a loop computing
// frames[floor(t × fps) mod n] over pairs built the same way; a 1024 × 1024-cell,
// two-layer map drawn through a 40 × 23-cell view beside a loop emitting the
// same quads from a precomputed list, and without a camera (its visited
// cells counted); and a cached atlas by path beside the path lookup alone.
// Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=3 to interleave.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineRendering/Sprites/SpriteAssetLibrary.h"
#include "EngineRendering/Sprites/SpriteBatch.h"
#include "EngineRendering/Sprites/SpriteRenderer.h"
#include "EngineRendering/Sprites/TilemapSpriteDrawer.h"
#include "EngineScene/World/World.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include "BriefRun.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;
using quarn::testing::RecordingTexture;

namespace {

// A clip here runs at 8 to 12 frames a second, so a frame lasts 7.5 down to 5 of these steps, and
// most updates leave an animator's frame unchanged.
constexpr float animationBenchStep = 1.0f / 60;

int64_t animatorBenchCount() { return bench::briefRun() ? 500 : 10000; }

// Four consecutive frames from i % 7: i = 9 gives frames 2, 3, 4, 5 at 12 frames a second. The
// clips repeat after 35 animators. Both animator benchmarks build from here, so a change reaches
// both sides.
SpriteClip animationBenchClip(int64_t i) {
    return SpriteClip("walk", {i % 7, i % 7 + 1, i % 7 + 2, i % 7 + 3}, float(8 + i % 5), SpriteLoopMode::loop,
                      {{2, "step"}});
}

// The world is filled before the loop and keeps its state through it, so each iteration is one
// update of animators whose time has run on from the last.
void BM_SpriteAnimatorUpdate(benchmark::State& state) {
    World world;
    for (int64_t i = 0; i < animatorBenchCount(); ++i)
        world.spawn(Sprite(SpriteAtlasHandle("hero")), SpriteAnimator({animationBenchClip(i)}));
    for (auto _ : state) SpriteAnimator::update(world, animationBenchStep);
    state.SetItemsProcessed(state.iterations() * animatorBenchCount());
}
BENCHMARK(BM_SpriteAnimatorUpdate);

// The reference: the same component pairs, built alike, in a plain array;
// the frame from the time alone, with no lookup, events or world walk.
void BM_SpriteAnimatorPlainLoop(benchmark::State& state) {
    std::vector<std::pair<SpriteAnimator, Sprite>> pairs;
    for (int64_t i = 0; i < animatorBenchCount(); ++i)
        pairs.emplace_back(SpriteAnimator({animationBenchClip(i)}), Sprite(SpriteAtlasHandle("hero")));
    for (auto _ : state) {
        for (auto& [animator, sprite] : pairs) {
            animator.time += animationBenchStep;
            const SpriteClip& clip = animator.clips.front();
            const int64_t n = int64_t(clip.frames.size());
            // The modulo does the looping, as time only grows here: at 8 frames a second and 0.625
            // seconds, floor(5.0) % 4 = 1 picks the second frame. An empty clip would make n zero
            // and the modulo undefined.
            sprite.frame = clip.frames[std::size_t(int64_t(std::floor(animator.time * clip.fps)) % n)];
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * animatorBenchCount());
}
BENCHMARK(BM_SpriteAnimatorPlainLoop);

// MARK: Tilemap drawing

int64_t tilemapBenchSide() { return bench::briefRun() ? 128 : 1024; }

// 32 tiles in one row, each 1/32 of the texture wide: tile 8 starts at pixel 128 and spans u from
// 0.25 to 0.28125. The map's cell values and animation frames must stay below 32.
std::shared_ptr<SpriteAtlas> tilemapBenchAtlas() {
    std::vector<SpriteFrame> frames;
    for (int64_t i = 0; i < 32; ++i)
        frames.push_back({"tile" + std::to_string(i), i * 16, 0, 16, 16, {float(i) / 32, 0}, {float(i + 1) / 32, 1}, {}});
    return std::make_shared<SpriteAtlas>(std::make_shared<RecordingTexture>(), frames, nullptr, 16);
}

// Built on the first call and then shared, so the large map is made once, outside the timed loops.
// A benchmark has to read lastTileCount before another one draws with the same object.
TilemapSpriteDrawer& tilemapBenchDrawer() {
    static TilemapSpriteDrawer drawer = [] {
        const int64_t side = tilemapBenchSide();
        Tilemap map;
        map.columns = side;
        map.rows = side;
        map.pixelsPerUnit = 16;
        for (int layer = 0; layer < 2; ++layer) {
            TilemapLayer l;
            l.data.resize(std::size_t(side * side));
            // The first layer fills every cell with tiles 0 to 15. The second sets one cell in
            // three and puts -1 in the rest: j = 6 gives 16 + 6 % 8 = 22, the animated tile, and j
            // = 7 gives -1.
            for (int64_t j = 0; j < side * side; ++j)
                l.data[std::size_t(j)] = layer == 0 ? j % 16 : (j % 3 == 0 ? 16 + j % 8 : -1);
            map.layers.push_back(std::move(l));
        }
        map.tileset.tiles = {TilemapTile{.index = 22, .animation = TilemapAnimation{{22, 23, 24, 25}, 4, "loop"}}};
        return TilemapSpriteDrawer(std::move(map), tilemapBenchAtlas());
    }();
    return drawer;
}

// 40 × 23 cells of one unit, 16 pixels each, somewhere inside the map.
const SpriteCamera tilemapBenchCamera({500.3f, 300.7f}, 16, 0, {640, 368});

void BM_TilemapDrawView(benchmark::State& state) {
    TilemapSpriteDrawer& drawer = tilemapBenchDrawer();
    SpriteBatch batch;
    for (auto _ : state) {
        // Clearing before the draw, not after it, leaves the last iteration's quads in the batch
        // for the counter below.
        batch.clear();
        drawer.draw(batch, &tilemapBenchCamera, 1.25f);
    }
    state.counters["visitedCells"] = double(drawer.lastTileCount());
    state.counters["quads"] = double(batch.count());
}
BENCHMARK(BM_TilemapDrawView);

// The reference: the same visible quads, found once, emitted into the batch.
void BM_TilemapDrawPlainList(benchmark::State& state) {
    TilemapSpriteDrawer& drawer = tilemapBenchDrawer();
    SpriteBatch probe;
    drawer.draw(probe, &tilemapBenchCamera, 1.25f);
    struct Visible {
        Mat4 transform;
        vec2 uvMin, uvMax;
        float order;
    };
    std::vector<Visible> list;
    {
        const SpriteBatchData data = probe.prepare();
        // The first and third of a quad's four vertices are opposite corners, and their mean is
        // its centre: (10, 5) and (11, 6) give (10.5, 5.5). The timed draw puts a 1 × 1 quad
        // around that point, which matches the original only while a cell is one unit wide.
        for (std::size_t q = 0; q + 3 < data.vertices.size(); q += 4) {
            const vec2 a = data.vertices[q].position, c = data.vertices[q + 2].position;
            list.push_back({Mat4::translation({(a.x + c.x) / 2, (a.y + c.y) / 2, 0}), data.vertices[q].uv,
                            data.vertices[q + 2].uv, 0});
        }
    }
    const std::shared_ptr<GPUTexture>& texture = drawer.atlas().texture();
    SpriteBatch batch;
    for (auto _ : state) {
        batch.clear();
        for (const Visible& v : list)
            batch.draw(texture, nullptr, v.uvMin, v.uvMax, {1, 1}, {0.5f, 0.5f}, v.transform, {1, 1, 1, 1}, {},
                       v.order, SpriteBlend::alpha);
    }
    state.counters["quads"] = double(batch.count());
}
BENCHMARK(BM_TilemapDrawPlainList);

// A null camera gives the drawer no view to limit itself to. The full map has 2 × 1024 × 1024 =
// 2,097,152 cells, against about 2 × 40 × 23 = 1,840 in the view.
void BM_TilemapDrawWithoutCamera(benchmark::State& state) {
    TilemapSpriteDrawer& drawer = tilemapBenchDrawer();
    SpriteBatch batch;
    for (auto _ : state) {
        batch.clear();
        drawer.draw(batch, nullptr, 1.25f);
    }
    state.counters["visitedCells"] = double(drawer.lastTileCount());
}
BENCHMARK(BM_TilemapDrawWithoutCamera)->Unit(benchmark::kMillisecond);

// MARK: The pixel-sprite library

struct SpriteLibraryBench {
    // The order of these members matters: initializers read members declared above them, and
    // destruction runs in reverse, so the library and database go before the folder.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    SpriteAssetLibrary library{db, device};

    SpriteLibraryBench() {
        device->keepsCommands = false;
        test::writeText(project.root / "Assets/Characters/hero.sprite",
                        R"({"width": 4, "height": 4, "palette": ["#ff0000"], "frames": [{"duration": 100}],
                            "layers": [{"name": "a", "cels": [["0000", "0..0", "0..0", "0000"]]}]})");
        db->refresh();
        // Loading once here, after the refresh has found the file, lets the timed calls measure
        // cached atlases. A failed load aborts, since the benchmark would otherwise time failures.
        if (!library.atlas(std::string_view("Assets/Characters/hero.sprite"))) std::abort();
    }
};

SpriteLibraryBench& spriteLibraryBench() {
    static SpriteLibraryBench bench;
    return bench;
}

void BM_SpriteLibraryCachedAtlas(benchmark::State& state) {
    SpriteLibraryBench& b = spriteLibraryBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.library.atlas(std::string_view("Assets/Characters/hero.sprite")));
}
BENCHMARK(BM_SpriteLibraryCachedAtlas);

void BM_SpriteLibraryPathLookupAlone(benchmark::State& state) {
    SpriteLibraryBench& b = spriteLibraryBench();
    for (auto _ : state) benchmark::DoNotOptimize(b.db->idForPath("Characters/hero.sprite"));
}
BENCHMARK(BM_SpriteLibraryPathLookupAlone);

} // namespace
