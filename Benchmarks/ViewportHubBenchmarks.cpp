// Viewport picking over Duskmere's hub as the game draws it: its grid map
// imported with its tile builds, every piece a mesh build's triangles. The
// ray pick beside a test of every triangle of every entity, and rectangle
// selection beside a frustum test of their boxes, each with the heap
// allocations a pick makes (a ray pick: none; a selection: its result).
#include "Engine/EngineImporters.h"
#include "Engine/GamePlayer.h"
#include "Engine/Viewport/ScenePicker.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include "CountingAllocator.h"
#include "HubGridCopy.h"
#include "PickReferences.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

/// The hub's grid map and tile builds in a scratch project, imported once,
/// placed in a world, its meshes registered with the picker's library.
struct HubPickScene {
    // Stays empty until the scratch directory exists, which is how the destructor knows whether
    // there is anything to delete.
    fs::path root;
    World world;
    // Declared before the picker because members are built in declaration order and the picker's
    // constructor takes this pointer.
    std::shared_ptr<PickMeshLibrary> library = std::make_shared<PickMeshLibrary>();
    ScenePicker picker{library};
    // The game's isometric view of the hub's middle.
    ViewportProjection view{Mat4::lookAt({30, 28, 42}, {12, 0, 14}, {0, 1, 0}),
                            Mat4::perspective(0.6f, 16.0f / 9, 0.5f, 400), false, {1280, 720}, 1};
    // Viewport positions the ray benchmarks shoot through, 16 by 16, so 256 picks a pass.
    std::vector<std::array<float, 2>> points;
    // Counted once for each tile mesh imported, however often the hub places it. Zero doubles as
    // the sign that setup failed, which ready() tests.
    std::size_t triangles = 0;
    int64_t unknownMeshes = 0;

    // Tiles are imported before the hub, so the library is filled by the time the world's
    // renderers are looked up in it. Any way out that leaves the triangle count at zero makes the
    // benchmarks skip instead of timing an empty scene.
    HubPickScene() {
        installEngineImporters();
        GamePlayer::registerEngineComponents();
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
        // string, and root takes it only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "quarn-hubpick-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        root = pattern;
        const std::vector<std::pair<std::string, AssetID>> tiles = bench::copyHubGridMap(root);
        const AssetID hub(17, 1);
        AssetPathTable::Map table{{"Levels/hub.gridmap", hub}};
        // The hub and its tiles share one path table, which is then moved into the AssetPathTable
        // that each import below receives.
        table.insert(tiles.begin(), tiles.end());
        const AssetPathTable paths(std::move(table));
        // The pieces' renderers name the tile builds' own meshes.
        for (const auto& [path, id] : tiles) {
            ImportContext context(id, root / "Assets" / path, path, root / "Artifacts", root / "Cache", paths);
            const ImportedAsset tile = MeshBuildImporter{}.importAsset(context, {});
            for (const ImportedObject& object : tile.objects)
                if (const MeshGeometry* mesh = object.value.mesh()) {
                    // Three indices make a triangle: a mesh of 36 indices adds 12.
                    triangles += mesh->indices.size() / 3;
                    // The key is the description of the asset id and object id together, so two
                    // meshes of one tile stay apart. A renderer naming a mesh by any other text
                    // would be counted as unknown further down.
                    library->register_(*mesh, AssetReference(id, object.id).description());
                }
        }
        ImportContext context(hub, root / "Assets/Levels/hub.gridmap", "Levels/hub.gridmap", root / "Artifacts",
                              root / "PieceCache", paths);
        const ImportedAsset asset = GridMapImporter{}.importAsset(context, {});
        if (const ImportedObject* prefab = asset.object(asset.main, AssetKind::prefab))
            instantiate(world, *prefab->value.prefab());
        // Runs after instantiate, since propagation can only reach entities that are already in
        // the world.
        world.propagateTransforms(JobSystem::shared());
        // A null geometry adds one, so the counter shows how many renderers have no triangles in
        // the library for a pick to test.
        world.query<MeshRenderer>([&](Entity, const MeshRenderer& r) { unknownMeshes += !library->pickGeometry(r.mesh); });
        // The columns run from x = 40 to 40 + 75 * 15 = 1165 and the rows from y = 30 to 30 + 44 *
        // 15 = 690, so each point lies inside the 1280 by 720 viewport.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) points.push_back({40 + 75.0f * float(x), 30 + 44.0f * float(y)});
    }
    ~HubPickScene() {
        // The error_code overload reports failure through its argument. The throwing one could end
        // the process, as an exception leaving a destructor calls std::terminate.
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
    // Built by the first benchmark to ask for it, before that benchmark's timed loop, and reused
    // by the rest. The scratch directory therefore lives until static destruction at exit.
    static HubPickScene& shared() {
        static HubPickScene scene;
        return scene;
    }
    // On false the state already carries the error, and the caller must return without entering
    // its timing loop.
    bool ready(benchmark::State& state) const {
        if (triangles == 0) state.SkipWithError("the hub imported no meshes");
        return triangles != 0;
    }
};

void BM_HubRayPick(benchmark::State& state) {
    HubPickScene& scene = HubPickScene::shared();
    if (!scene.ready(state)) return;
    // One pass first, so the picker's candidate list has its size.
    for (const std::array<float, 2>& p : scene.points) benchmark::DoNotOptimize(scene.picker.pick(scene.view.ray(p), scene.world));
    int64_t hits = 0;
    // The lambda is one whole iteration of 256 picks, so the allocation check covers the full grid
    // of points.
    quarn::bench::runWithoutAllocating(state, [&] {
        for (const std::array<float, 2>& p : scene.points) {
            std::optional<PickHit> hit = scene.picker.pick(scene.view.ray(p), scene.world);
            hits += hit.has_value();
            benchmark::DoNotOptimize(hit);
        }
    }, "allocations", "a ray pick allocated");
    state.SetItemsProcessed(state.iterations() * int64_t(scene.points.size()));
    // Hits add up over all iterations, so dividing gives hits a pass: 2,000 hits in 10 iterations
    // show as 200.
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.counters["entities"] = double(scene.world.entityCount());
    state.counters["triangles"] = double(scene.triangles);
    state.counters["unknown meshes"] = double(scene.unknownMeshes);
}

void BM_HubRayPickBruteForce(benchmark::State& state) {
    HubPickScene& scene = HubPickScene::shared();
    if (!scene.ready(state)) return;
    int64_t differ = 0, hits = 0;
    for (auto _ : state)
        for (const std::array<float, 2>& p : scene.points) {
            const Ray ray = scene.view.ray(p);
            std::optional<PickHit> hit = bench::bruteForcePick(scene.world, *scene.library, ray);
            benchmark::DoNotOptimize(hit);
            // The picker's own answer is worked out with the clock stopped, so the time reported
            // covers making the ray and the brute-force search.
            state.PauseTiming();
            hits += hit.has_value();
            std::optional<PickHit> picked = scene.picker.pick(ray, scene.world);
            // Counts a hit against a miss, or hits on two different entities; distances are not
            // compared. When the second test runs, the first has shown that both optionals agree,
            // so a set hit means picked is set too.
            differ += hit.has_value() != picked.has_value() || (hit && hit->entity != picked->entity);
            state.ResumeTiming();
        }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.points.size()));
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.counters["differing hits"] = double(differ);
    // One disagreement in any iteration turns the whole run into an error, so a fast but different
    // picker can't pass unnoticed.
    if (differ) state.SkipWithError("the brute force found other hits");
}

// Both selection benchmarks use this rectangle, which lets their "selected" counters be compared.
const UIRect hubBenchRect(320, 180, 640, 360);

void BM_HubRectangleSelection(benchmark::State& state) {
    HubPickScene& scene = HubPickScene::shared();
    if (!scene.ready(state)) return;
    std::size_t selected = 0;
    int64_t made = 0;
    for (auto _ : state) {
        const int64_t before = quarn::bench::allocations.load();
        std::vector<Entity> found = scene.picker.entities(hubBenchRect, scene.view, scene.world);
        // Read straight after the call, so the difference covers the selection and the vector it
        // returns, and nothing later in the iteration.
        made += quarn::bench::allocations.load() - before;
        selected = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["selected"] = double(selected);
    state.counters["allocations"] = double(made) / double(state.iterations());
}

void BM_HubRectangleAxisAlignedFrustum(benchmark::State& state) {
    HubPickScene& scene = HubPickScene::shared();
    if (!scene.ready(state)) return;
    std::size_t selected = 0;
    for (auto _ : state) {
        // The frustum is built inside the loop, so its cost is part of the time, as the
        // rectangle's handling is in the picker's run.
        std::vector<Entity> found =
            bench::frustumSelection(scene.world, *scene.library, Frustum(scene.view.viewProjection(hubBenchRect)));
        selected = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["selected"] = double(selected);
}

} // namespace

BENCHMARK(BM_HubRayPick)->Unit(benchmark::kMicrosecond);
// Fixed at three passes, 768 brute-force picks. This one reports milliseconds and the others
// microseconds, so scale by 1,000 when comparing.
BENCHMARK(BM_HubRayPickBruteForce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HubRectangleSelection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubRectangleAxisAlignedFrustum)->Unit(benchmark::kMicrosecond);
