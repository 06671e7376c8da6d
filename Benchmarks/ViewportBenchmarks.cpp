// Viewport picking over 10,000 meshes beside plain loops doing the same
// work: the ray pick beside a test of every triangle, rectangle selection
// beside a frustum test of axis-aligned boxes, the projection's conversions
// beside the bare matrix products, and a billboard update beside the ray
// picks its occlusion tests make.
#include "Engine/Viewport/ScenePicker.h"
#include "Engine/Viewport/ViewportBillboards.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include "CountingAllocator.h"
#include "PickReferences.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace quarn;

namespace {

// Times viewport picking, the transform gizmo and the selection outline, with a simpler reference
// for each. The picking pairs are mostly separate benchmarks over one static PickScene, to be
// compared by their reported times. The gizmo benchmarks instead time both sides themselves
// through gizmoBenchRatios, which alternates them and reports ratios. The outline part measures
// draw building on the CPU over a static item list, then whole frames on a Vulkan device with and
// without the outline. Scenes are built before the timed loops and use fixed seeds or grids, so
// both sides of a pair see the same data.
constexpr int viewportBenchEntities = 10000;

struct PickScene {
    // The world stays unchanged once the constructor is done. The benchmarks sharing this scene
    // rely on that: a change made by one would alter the figures of those after it.
    World world;
    std::shared_ptr<PickMeshLibrary> library = std::make_shared<PickMeshLibrary>();
    ScenePicker picker{library};
    ViewportProjection view{Mat4::lookAt({0, 60, 130}, {0, 0, 0}, {0, 1, 0}),
                            Mat4::perspective(1.0471976f, 16.0f / 9, 0.1f, 1000), false, {1280, 720}, 1};
    std::vector<std::array<float, 2>> points;

    PickScene() {
        // The fixed seed gives the same scene in each run with the same standard library, so hit
        // and selection counts can be compared between runs.
        std::mt19937 random(207);
        std::uniform_real_distribution<float> across(-100, 100), unit(0, 1);
        const std::vector<MeshHandle>& meshes = MeshGeometry::builtinHandles();
        for (int i = 0; i < viewportBenchEntities; ++i) {
            const MeshHandle& mesh = meshes[std::size_t(i) % meshes.size()];
            // The axis has a y of 1 and an x and z within half a unit of 0, so it can't be the
            // zero vector, which has no direction to turn about.
            const Quat turn(unit(random) * 6.2831853f, {unit(random) - 0.5f, 1, unit(random) - 0.5f});
            const vec3 scale(0.5f + 2 * unit(random), 0.5f + 2 * unit(random), 0.5f + 2 * unit(random));
            // The centre is lifted by half the y scale: a scale of 2 puts it at height 1. The x
            // and z positions spread over a square 200 units wide.
            world.spawn(Transform({across(random), scale.y / 2, across(random)}, turn, scale),
                        MeshRenderer(mesh, MaterialHandle("default")));
        }
        // Needed once, after the last spawn, to bring the world transforms up to date. Nothing
        // here moves an entity later, so the timed loops don't repeat it.
        world.propagateTransforms(JobSystem::shared());
        // Lays out 256 points row by row, from (40, 30) to (1165, 690), all inside the 1280x720
        // view. As x runs fastest, the first 16 are the whole top row at y = 30, and those are the
        // ones the brute force takes.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) points.push_back({40 + 75.0f * float(x), 30 + 44.0f * float(y)});
    }
    static PickScene& shared() {
        static PickScene scene;
        return scene;
    }
};

// Brute force is slow; it runs the first 16 of the points and both report per pick.
constexpr std::size_t bruteForcePoints = 16;

void BM_RayPick(benchmark::State& state) {
    PickScene& scene = PickScene::shared();
    int64_t hits = 0;
    for (auto _ : state)
        for (const std::array<float, 2>& p : scene.points) {
            std::optional<PickHit> hit = scene.picker.pick(scene.view.ray(p), scene.world);
            hits += hit.has_value();
            benchmark::DoNotOptimize(hit);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.points.size()));
    // The mean number of hits in one pass over the points, so at most 256. It shows how many of
    // the rays met a mesh.
    state.counters["hits"] = double(hits) / double(state.iterations());
}

void BM_RayPickBruteForce(benchmark::State& state) {
    PickScene& scene = PickScene::shared();
    int64_t differ = 0;
    for (auto _ : state)
        for (std::size_t i = 0; i < bruteForcePoints; ++i) {
            const Ray ray = scene.view.ray(scene.points[i]);
            std::optional<PickHit> hit = bench::bruteForcePick(scene.world, *scene.library, ray);
            benchmark::DoNotOptimize(hit);
            // The picker runs here just to check the answer, so the clock is stopped around it and
            // the time stays that of the brute force alone.
            state.PauseTiming();
            std::optional<PickHit> picked = scene.picker.pick(ray, scene.world);
            // Counts a ray when one side hit and the other missed, or when both hit different
            // entities. The second test is reached only when both agree on whether there was a
            // hit, so picked holds a value wherever it is read. Distances are not compared.
            differ += hit.has_value() != picked.has_value() || (hit && hit->entity != picked->entity);
            state.ResumeTiming();
        }
    state.SetItemsProcessed(state.iterations() * int64_t(bruteForcePoints));
    state.counters["differing hits"] = double(differ);
    if (differ) state.SkipWithError("the brute force found other hits");
}

// A quarter of the view's area, centred: x from 320 to 960 and y from 180 to 540. Both selection
// benchmarks use it, so their counts belong to the same rectangle.
const UIRect viewportBenchRect(320, 180, 640, 360);

void BM_RectangleSelection(benchmark::State& state) {
    PickScene& scene = PickScene::shared();
    std::size_t selected = 0;
    for (auto _ : state) {
        std::vector<Entity> found = scene.picker.entities(viewportBenchRect, scene.view, scene.world);
        selected = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["selected"] = double(selected);
}

void BM_RectangleAxisAlignedFrustum(benchmark::State& state) {
    PickScene& scene = PickScene::shared();
    std::size_t selected = 0;
    for (auto _ : state) {
        // The frustum is made from a projection narrowed to the rectangle. It is built inside the
        // loop, so its cost is part of the measured time.
        std::vector<Entity> found =
            bench::frustumSelection(scene.world, *scene.library, Frustum(scene.view.viewProjection(viewportBenchRect)));
        selected = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["selected"] = double(selected);
}

void BM_ProjectionRay(benchmark::State& state) {
    // A local copy, as the bare loop keeps its matrix: neither then rereads
    // the shared scene after each DoNotOptimize.
    const ViewportProjection view = PickScene::shared().view;
    float x = 0;
    quarn::bench::runWithoutAllocating(state, [&] {
        // Moves the pixel on each call so the ray can't be worked out once and reused. The test
        // comes before the step, so x may pass 1280 by up to 1.37 for one call before it returns
        // to 0.
        x = x > 1280 ? 0 : x + 1.37f;
        Ray ray = view.ray({x, 300});
        benchmark::DoNotOptimize(ray);
    }, "allocations", "ray allocated");
}

void BM_BareRayProducts(benchmark::State& state) {
    const ViewportProjection& view = PickScene::shared().view;
    // Inverted once outside the loop, which leaves two matrix products, the divisions by w and a
    // subtraction to be timed.
    const Mat4 inverse = view.inverseViewProjection();
    float x = 0;
    quarn::bench::runWithoutAllocating(state, [&] {
        x = x > 1280 ? 0 : x + 1.37f;
        // Turns a pixel into clip coordinates from -1 to 1, with y flipped because pixels count
        // downwards: x = 320 gives nx = -0.5, and y = 300 gives ny = 1 - 600/720, about 0.167.
        const float nx = 2 * x / 1280 - 1, ny = 1 - 2 * 300.0f / 720;
        // Takes the pixel back to world space at depths 0 and 1. Each result has to be divided by
        // its own w before the two are subtracted to give the direction, which is left
        // unnormalised here.
        const vec4 n = inverse * vec4(nx, ny, 0, 1), f = inverse * vec4(nx, ny, 1, 1);
        const vec3 near = n.xyz() / n.w;
        Ray ray(near, f.xyz() / f.w - near);
        benchmark::DoNotOptimize(ray);
    }, "allocations", "allocated");
}

void BM_ProjectionProject(benchmark::State& state) {
    // A local copy, as the bare loop keeps its matrix: neither then rereads
    // the shared scene after each DoNotOptimize.
    const ViewportProjection view = PickScene::shared().view;
    float z = 0;
    quarn::bench::runWithoutAllocating(state, [&] {
        z = z > 50 ? -50 : z + 0.37f;
        std::optional<std::array<float, 2>> p = view.project({3, 1, z});
        benchmark::DoNotOptimize(p);
    }, "allocations", "project allocated");
}

void BM_BareProjectProduct(benchmark::State& state) {
    const ViewportProjection& view = PickScene::shared().view;
    const Mat4 vp = view.viewProjection();
    float z = 0;
    quarn::bench::runWithoutAllocating(state, [&] {
        z = z > 50 ? -50 : z + 0.37f;
        const vec4 c = vp * vec4(3, 1, z, 1);
        // Maps -1 to 1 onto the pixels: x = 0 lands at 640, y = 1 at row 0 and y = -1 at row 720.
        // No test of w is needed, as the points (3, 1, z) with z between -50 and about 50 lie in
        // front of the camera at z = 130.
        std::array<float, 2> p{(c.x / c.w + 1) * 640, (1 - c.y / c.w) * 360};
        benchmark::DoNotOptimize(p);
    }, "allocations", "allocated");
}

struct IconScene {
    std::vector<ViewportBillboard> icons;
    IconScene() {
        std::mt19937 random(2071);
        std::uniform_real_distribution<float> across(-60, 60);
        // Dereferenced unchecked, so the name has to be that of an existing icon.
        const VectorIcon icon = *VectorIcon::named("lightbulb");
        for (uint32_t i = 0; i < 1000; ++i)
            icons.emplace_back(Entity(i, 0), vec3(across(random), 3, across(random)), icon, UIColor(1, 1, 1, 1));
    }
};

void BM_BillboardUpdate(benchmark::State& state) {
    PickScene& scene = PickScene::shared();
    // Built on the first call and kept. The rays benchmark has a static of its own, but the same
    // seed gives it the same icons.
    static IconScene iconScene;
    ViewportBillboards billboards;
    for (auto _ : state) {
        billboards.update(iconScene.icons, scene.view, &scene.picker, scene.world);
        benchmark::DoNotOptimize(billboards.placed().data());
    }
    state.counters["placed"] = double(billboards.placed().size());
}

void BM_BillboardOcclusionRaysAlone(benchmark::State& state) {
    PickScene& scene = PickScene::shared();
    static IconScene iconScene;
    ViewportBillboards billboards;
    // Without a picker the icons are placed with no occlusion rays. This update is there to learn
    // the rectangles whose centres are picked below.
    billboards.update(iconScene.icons, scene.view, nullptr, scene.world);
    std::vector<std::array<float, 2>> centres;
    const std::vector<PlacedBillboard>& placed = billboards.placed();
    // Takes the last 256 placed icons, or all when there are fewer: 1,000 placed start at 744, 200
    // start at 0. The comparison is needed because the sizes are unsigned, and 200 - 256 would
    // wrap to a huge index.
    for (std::size_t i = placed.size() > 256 ? placed.size() - 256 : 0; i < placed.size(); ++i)
        centres.push_back({placed[i].rect.x + placed[i].rect.width / 2, placed[i].rect.y + placed[i].rect.height / 2});
    for (auto _ : state)
        for (const std::array<float, 2>& c : centres) {
            std::optional<PickHit> hit = scene.picker.pick(scene.view.ray(c), scene.world);
            benchmark::DoNotOptimize(hit);
        }
    state.counters["rays"] = double(centres.size());
}

} // namespace

BENCHMARK(BM_RayPick)->Unit(benchmark::kMicrosecond);
// Three fixed iterations of 16 rays, 48 in all, keep the slow side short instead of letting the
// library choose a count.
BENCHMARK(BM_RayPickBruteForce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RectangleSelection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectangleAxisAlignedFrustum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectionRay);
BENCHMARK(BM_BareRayProducts);
BENCHMARK(BM_ProjectionProject);
BENCHMARK(BM_BareProjectProduct);
BENCHMARK(BM_BillboardUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BillboardOcclusionRaysAlone)->Unit(benchmark::kMicrosecond);

// ---- The transform gizmo ---------------------------------------------------
// One translate update over 1,000 targets beside writing their 1,000
// transforms with World::add; a rotate-mode hit test beside projecting its
// 260 ring samples; a rotate-mode draw while dragging beside as many
// DebugDraw::line calls as it queues shapes. Each pair is timed in rounds
// that alternate the two sides in this run: "ratio" is the median round,
// "ratio_min" and "ratio_max" its range, "aim_ratio" the most it should be,
// "gizmo_ns" and "plain_ns" the two sides' mean times per call.
#include "Engine/Viewport/TransformGizmo.h"
#include "EngineGraphics/DebugDraw.h"

#include "BriefRun.h"
#include "Support/SideBySide.h"

#include <algorithm>
#include <chrono>

namespace {

/// The two sides `rounds` times each, alternating, as ratios of their times.
template <class Measured, class Reference>
void gizmoBenchRatios(benchmark::State& state, int repeat, double aim, Measured&& measured, Reference&& reference) {
    std::vector<double> ratios;
    double plainSeconds = 0, gizmoSeconds = 0;
    const int rounds = quarn::bench::briefOr(9);
    for (int round = 0; round < rounds; ++round) {
        // The two sides run back to back, so a change in the machine's load tends to hit both and
        // mostly cancels in the round's ratio. The median over rounds then ignores a few disturbed
        // ones.
        const double plain = bench::secondsFor(repeat, reference);
        const double gizmo = bench::secondsFor(repeat, measured);
        plainSeconds += plain;
        gizmoSeconds += gizmo;
        ratios.push_back(gizmo / plain);
    }
    // Each side's mean time per call over the rounds, beside the ratio.
    state.counters["plain_ns"] = plainSeconds / rounds / repeat * 1e9;
    // Divides the total by the rounds and then by the calls in a round: 0.9 s over 9 rounds of 200
    // calls is 0.0005 s, or 500,000 ns a call.
    state.counters["gizmo_ns"] = gizmoSeconds / rounds / repeat * 1e9;
    bench::ratioSpread(state, ratios, aim);
}

const ViewportProjection gizmoBenchView(Mat4::lookAt({0, 0, 120}, {0, 0, 0}, {0, 1, 0}),
                                        Mat4::perspective(1.0471976f, 16.0f / 9, 0.1f, 1000), false, {1280, 720}, 1);

/// 1,000 entities with identifiers, mid-drag along axis 0.
struct GizmoMoveScene {
    World world;
    std::vector<Entity> entities;
    TransformGizmo gizmo;
    std::array<float, 2> press{700, 362};
    // Flipped by both update and writes, so neither repeats its previous input when called in a
    // row.
    bool flip = false;

    GizmoMoveScene() {
        // Comes before the spawns so that it is in force for them.
        world.setAssignsEntityIDs(true);
        // A grid 40 wide and 25 high with unit spacing: i = 41 lands at x = -19, y = -11. The loop
        // in writes repeats this formula and has to change with it.
        for (int i = 0; i < 1000; ++i)
            entities.push_back(world.spawn(Transform({float(i % 40) - 20, float(i / 40) - 12, 0})));
        const GizmoFrame frame = *gizmo.frame(gizmoBenchView, world, entities, std::nullopt);
        // Starts the drag that update continues. It is never ended, so update can be called as
        // often as a benchmark likes.
        gizmo.begin(GizmoHandle::axis(0), ViewportPointer(press, ViewportPointer::Phase::pressed, KeyModifiers()),
                    gizmoBenchView, frame, world, entities);
    }
    /// Two places in turn, so every update moves all the targets.
    void update() {
        // The pointer swings between 40 and 20 pixels right of the press. The first call flips to
        // true and so uses 40.
        flip = !flip;
        const ViewportPointer p({press[0] + (flip ? 40.0f : 20.0f), press[1]}, ViewportPointer::Phase::dragged,
                                KeyModifiers());
        std::optional<GizmoEdit> edit = gizmo.update(p, gizmoBenchView, world);
        benchmark::DoNotOptimize(edit);
    }
    void writes() {
        flip = !flip;
        const float x = flip ? 0.5f : 0.25f;
        for (size_t i = 0; i < entities.size(); ++i)
            world.add(Transform({float(i % 40) - 20 + x, float(i / 40) - 12, 0}), entities[i]);
        // Makes the compiler treat the stored transforms as read, so the writes can't be dropped.
        benchmark::ClobberMemory();
    }
};

void BM_GizmoTranslateUpdate1000(benchmark::State& state) {
    GizmoMoveScene scene;
    quarn::bench::runWithoutAllocating(state, [&] { scene.update(); }, "allocations", "an update allocated");
    // Runs after the allocation check on the same scene, with 200 calls a side in each round and
    // an aim of at most twice the plain writes.
    gizmoBenchRatios(state, 200, 2, [&] { scene.update(); }, [&] { scene.writes(); });
}

void BM_GizmoTranslateUpdate1000_Writes(benchmark::State& state) {
    GizmoMoveScene scene;
    for (auto _ : state) scene.writes();
}

/// One entity in rotate mode, seen obliquely, and pointers across its rings.
struct GizmoRingScene {
    World world;
    // Spawned through world in the member initialiser, so world has to stay declared above it.
    std::vector<Entity> selection{world.spawn(Transform({1, 2, 3}))};
    TransformGizmo gizmo;
    ViewportProjection view = ViewportProjection(Mat4::lookAt({7, 6, 11}, {1, 2, 3}, {0, 1, 0}),
                                                 Mat4::perspective(1.0471976f, 16.0f / 9, 0.1f, 1000), false,
                                                 {1280, 720}, 1);
    std::vector<vec3> samples;
    std::vector<std::array<float, 2>> pointers;

    GizmoRingScene() {
        gizmo.mode = GizmoMode::rotate;
        const GizmoFrame f = *gizmo.frame(view, world, selection, std::nullopt);
        // Samples four rings: the one facing the viewer at radius 1.2 and the three axis rings at
        // 1. The comparison works because the list holds an exact copy of toViewer, and the
        // slanted view keeps that direction apart from the axes.
        for (const vec3& axis : {f.toViewer, f.axes[0], f.axes[1], f.axes[2]})
            for (const TransformGizmo::RingPoint& p : TransformGizmo::ringPoints(axis, axis == f.toViewer ? 1.2f : 1, f))
                samples.push_back(p.point);
        // A slanted line of pointers from (560, 300) to (717.5, 407.1). At k = 32 it is at (640,
        // 354.4), close to the view's centre, where the entity appears, so the line crosses the
        // rings on both sides.
        for (int k = 0; k < 64; ++k) pointers.push_back({560 + 2.5f * float(k), 300 + 1.7f * float(k)});
    }
};

void BM_GizmoRotateHitTest(benchmark::State& state) {
    static GizmoRingScene scene;
    size_t k = 0;
    auto hit = [&] {
        // Steps through the 64 pointers in a circle, so the time is a mean over hits and misses in
        // different places rather than the cost of one spot.
        k = (k + 1) % scene.pointers.size();
        std::optional<GizmoHandle> h = scene.gizmo.hitTest(scene.pointers[k], scene.view, scene.world,
                                                           scene.selection, std::nullopt);
        benchmark::DoNotOptimize(h);
    };
    auto project = [&] {
        for (const vec3& p : scene.samples) {
            std::optional<std::array<float, 2>> s = scene.view.project(p);
            benchmark::DoNotOptimize(s);
        }
    };
    for (auto _ : state) hit();
    state.counters["samples"] = double(scene.samples.size());
    gizmoBenchRatios(state, 2000, 2, hit, project);
}

void BM_GizmoRotateHitTest_ProjectSamples(benchmark::State& state) {
    static GizmoRingScene scene;
    for (auto _ : state)
        for (const vec3& p : scene.samples) {
            std::optional<std::array<float, 2>> s = scene.view.project(p);
            benchmark::DoNotOptimize(s);
        }
}

/// The rotate gizmo mid-drag, 50° round its y ring, and its queued shapes as lines.
struct GizmoDrawScene {
    GizmoRingScene rings;
    DebugDraw list;
    std::vector<DebugSegment> queued;

    GizmoDrawScene() {
        const GizmoFrame f = *rings.gizmo.frame(rings.view, rings.world, rings.selection, std::nullopt);
        const vec3 y = f.axes[1];
        // Finds the point of the y ring nearest the viewer by taking the y part out of toViewer,
        // then a direction at right angles to it in the ring's plane. With y = (0, 1, 0) and
        // toViewer along (6, 4, 8), toward is (0.6, 0, 0.8) and side is (0.8, 0, -0.6). A viewer
        // straight along y would leave nothing to normalise.
        const vec3 toward = normalize(f.toViewer - y * dot(f.toViewer, y)), side = cross(y, toward);
        auto at = [&](const vec3& p) { return *rings.view.project(p); };
        const float turn = 0.8726646f;
        rings.gizmo.begin(GizmoHandle::ring(1),
                          ViewportPointer(at(f.origin + f.length * toward), ViewportPointer::Phase::pressed,
                                          KeyModifiers()),
                          rings.view, f, rings.world, rings.selection);
        // Moves round the ring by mixing the two directions, about 0.643 of toward and 0.766 of
        // side. One update without an end leaves the drag open, so later draws include what is
        // shown while dragging.
        rings.gizmo.update(ViewportPointer(at(f.origin + f.length * (std::cos(turn) * toward + std::sin(turn) * side)),
                                           ViewportPointer::Phase::dragged, KeyModifiers()),
                           rings.view, rings.world);
        // Has to come before the list is read, as this draw queues the shapes that are copied into
        // queued. The copy is needed because draw and lines both empty the list.
        draw();
        queued = list.segments(DebugDepth::onTop);
        // A line for each triangle too: as many calls as the draw queues shapes.
        for (const DebugTriangle& t : list.triangles(DebugDepth::onTop))
            queued.push_back({vec4(t.a.xyz(), 1), vec4(t.b.xyz(), 0), t.color});
    }
    void draw() {
        // Without this the list would grow with every call, and later calls would not cost the
        // same as earlier ones.
        list.removeAll();
        rings.gizmo.draw(list, rings.view, rings.world, rings.selection, std::nullopt);
        benchmark::DoNotOptimize(list.segmentCount());
    }
    void lines() {
        list.removeAll();
        // The w of the start point goes back in as the first value of the style. That is why the
        // constructor gives 1 there to the lines that stand for triangles.
        for (const DebugSegment& s : queued)
            list.line(s.start.xyz(), s.end.xyz(), s.color, DebugDraw::Style{s.start.w, false, DebugDepth::onTop});
        benchmark::DoNotOptimize(list.segmentCount());
    }
};

void BM_GizmoRotateDrawDragging(benchmark::State& state) {
    GizmoDrawScene scene;
    for (auto _ : state) scene.draw();
    state.counters["shapes"] = double(scene.queued.size());
    gizmoBenchRatios(state, 2000, 1.5, [&] { scene.draw(); }, [&] { scene.lines(); });
}

void BM_GizmoRotateDrawDragging_Lines(benchmark::State& state) {
    GizmoDrawScene scene;
    for (auto _ : state) scene.lines();
}

} // namespace

// ---- The selection outline ----------------------------------------------
// `draws` over 10,000 render items beside copying their instances, and the
// outline's prepare and draw on the Vulkan device (lavapipe without a GPU)
// beside the same editor view rendered without it, rounds alternated.
#include "Engine/Viewport/SelectionOutlineRenderer.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "BriefRun.h"
#include "StageTimes.h"

#include <chrono>
#include <map>
#include <string>
#include <unordered_map>

namespace {

constexpr int outlineBenchItems = 10000;

/// 10,000 items of ten meshes in view, every tenth item of mesh 0 selected
/// (1,000, one primary group), the others occluders.
struct OutlineItems {
    std::vector<RenderItem> items;
    std::unordered_map<Entity, bool> outlined;
    // Centres lie within 100 of the origin and boxes reach half a unit further, so this volume of
    // 200 each way holds them all. The frustum tests are paid for but drop nothing.
    Frustum frustum{Mat4::orthographic(-200, 200, -200, 200, -200, 200)};
    OutlineItems() {
        std::mt19937 random(160);
        std::uniform_real_distribution<float> across(-100, 100);
        for (int i = 0; i < outlineBenchItems; ++i) {
            RenderItem item;
            item.entity = Entity(uint32_t(i), 0);
            // Mesh 0 belongs to the selected items alone; the others get meshes 1 to 9, so i = 18
            // has mesh 1 and i = 19 has mesh 2.
            item.mesh = i % 10 == 0 ? 0 : 1 + i % 9;
            item.material = i % 3;
            item.bounds = Bounds({across(random), across(random), across(random)}, {0.5f, 0.5f, 0.5f});
            item.instance.model = Mat4::translation(item.bounds.center);
            items.push_back(item);
            if (i % 10 == 0) outlined[item.entity] = true;
        }
    }
    static OutlineItems& shared() {
        static OutlineItems scene;
        return scene;
    }
};

void BM_OutlineDraws10000Items(benchmark::State& state) {
    OutlineItems& scene = OutlineItems::shared();
    const std::function<bool(int64_t)> doubleSided = [](int64_t material) { return material == 2; };
    size_t selectedDraws = 0, occluderDraws = 0;
    for (auto _ : state) {
        SelectionOutline::Draws draws =
            SelectionOutline::draws(scene.items, scene.outlined, scene.frustum, true, doubleSided);
        selectedDraws = draws.selected.size();
        occluderDraws = draws.occluders.size();
        benchmark::DoNotOptimize(draws.instances.data());
    }
    state.SetItemsProcessed(state.iterations() * outlineBenchItems);
    state.counters["selected_draws"] = double(selectedDraws);
    state.counters["occluder_draws"] = double(occluderDraws);
    // The selected items i = 0, 10 and 20 have materials 0, 1 and 2, the last of them
    // double-sided, so this requires one draw to span different materials of the same mesh.
    if (selectedDraws != 1) state.SkipWithError("1,000 selected instances of one mesh are not one draw");
}

void BM_OutlineCopyInstances10000Items(benchmark::State& state) {
    OutlineItems& scene = OutlineItems::shared();
    for (auto _ : state) {
        std::vector<MeshInstance> instances;
        // Reserved up front, so the reference pays for one allocation and the copies, with no
        // regrowth.
        instances.reserve(scene.items.size());
        for (const RenderItem& item : scene.items) instances.push_back(item.instance);
        benchmark::DoNotOptimize(instances.data());
    }
    state.SetItemsProcessed(state.iterations() * outlineBenchItems);
}

constexpr PixelSize outlineBenchSize{1280, 720};

/// 1,000 cubes on a 40 × 25 grid over a ground, seen from above at a slant
/// so that rows hide parts of the rows behind. 100 selected: a 10 × 10
/// block (what a rectangle selection gives), or every tenth cube scattered
/// over the grid, whose rectangle is most of the view.
struct OutlineViewScene {
    std::shared_ptr<VulkanRenderDevice> device;
    std::shared_ptr<SceneRenderer> renderer;
    std::unique_ptr<SelectionOutlineRenderer> outline;
    std::unique_ptr<RenderTarget> target;
    World world;
    std::vector<Entity> selection;
    SceneView view;

    OutlineViewScene(std::shared_ptr<VulkanRenderDevice> d, bool scattered) : device(std::move(d)) {
        renderer = std::make_shared<SceneRenderer>(device, RenderQuality::low);
        renderer->messageSink = nullptr;
        outline = std::make_unique<SelectionOutlineRenderer>(device, "outline mask");
        target = std::make_unique<RenderTarget>(device, outlineBenchSize.width, outlineBenchSize.height, false, "view");
        DirectionalLight sun;
        sun.direction = vec3{0.3f, -1, -0.4f};
        world.spawn(Transform(), sun);
        world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(80)), MeshRenderer(MeshHandle::plane, MaterialHandle::default_));
        for (int z = 0; z < 25; ++z)
            for (int x = 0; x < 40; ++x) {
                // Spaced 1.5 apart, the columns run from x = -29.25 to 29.25 and the rows from z =
                // 0 back to -36.
                const Entity cube = world.spawn(Transform({1.5f * float(x) - 29.25f, 0.5f, -1.5f * float(z)}),
                                                MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
                const bool inBlock = x >= 15 && x < 25 && z >= 5 && z < 15;
                // As 40 is a multiple of 10, the scattered test comes down to x being 3, 13, 23 or
                // 33 in each of the 25 rows. That is 100 cubes, as many as in the block, so the
                // two cases differ in layout and not in count.
                if (scattered ? (x + z * 40) % 10 == 3 : inBlock) selection.push_back(cube);
            }
        world.propagateTransforms(JobSystem::shared());
        view = SceneView{Mat4::lookAt({0, 14, 16}, {0, 0, -14}, {0, 1, 0}),
                         Mat4::perspective(1.0f, 16.0f / 9, 0.1f, 200), false, {0.1f, 0.2f, 0.3f, 1}};
    }
    // Draws one whole frame and waits for the device, so the caller's clock covers the GPU work
    // too. beginViews runs on both sides, which keeps its cost out of the difference. The outlined
    // side reads selection.back(), so the selection must not be empty.
    void frame(bool outlined) {
        device->beginFrame(outlineBenchSize);
        Frame f(device, std::make_shared<CountingRenderPass>());
        renderer->beginViews(world, f, view);
        if (outlined)
            outline->renderView(view, *renderer, world, selection, selection.back(), *target, 1, f);
        else
            renderer->renderView(view, *target, f);
        device->endFrame();
        device->waitIdle();
    }
};

// Each iteration is a round: frames of the plain view, then as many with
// the outline, each frame run to the end on the device, so both meet the
// same load. The figure is the added cost over the plain frame.
void BM_OutlineViewAddedCost1280x720(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    OutlineViewScene scene(std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>()),
                           state.range(0) != 0);
    for (int i = 0; i < 3; ++i) {
        scene.frame(false); // pipelines, the atlas and the mask made
        scene.frame(true);
    }
    const int frames = quarn::bench::briefOr(8);
    std::vector<double> plain, outlined, added;
    // GPU seconds per pass name and side, from the device's timestamps,
    // which arrive a few frames late: read from a round's fourth frame on.
    std::map<std::string, double> passes[2];
    int64_t timed[2] = {0, 0};
    bool outlineFirst = false;
    for (auto _ : state) {
        double seconds[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            // Picks the side that goes first: with outlineFirst false, side 0 is plain and side 1
            // outlined; with true it is the other way round. Swapping after each round stops one
            // side from gaining by its place.
            const bool withOutline = (side == 0) == outlineFirst;
            int frame = 0;
            seconds[withOutline] = quarn::bench::secondsPerCall(frames, [&] {
                scene.frame(withOutline);
                // The early frames of a side may still deliver times from the other side, so they
                // are skipped. With 8 frames, 5 are read.
                if (frame++ < 3) return;
                for (const GPUPassTime& pass : scene.device->gpuPassTimes()) passes[withOutline][pass.name] += pass.seconds;
                ++timed[withOutline];
            });
        }
        outlineFirst = !outlineFirst;
        plain.push_back(seconds[0]);
        outlined.push_back(seconds[1]);
        // The share added in this round: 12 ms against 10 ms gives 0.2. The reported figure is the
        // median of these shares, not a ratio of the two medians.
        added.push_back(seconds[1] / seconds[0] - 1);
    }
    // Describes the last outlined frame. The warm-up frames already ensure there has been one.
    const SelectionOutline::Draws& draws = scene.outline->lastDraws();
    const std::optional<ScissorRect> scissor =
        SelectionOutline::scissor(draws.selectedBounds, scene.view.viewProjection(), outlineBenchSize.width,
                                  outlineBenchSize.height, 3);
    // Divides by the frames read, not by how often a pass occurred, so passes sharing a name
    // within a frame are reported as their sum per frame.
    for (int side = 0; side < 2; ++side)
        for (const auto& [name, total] : passes[side])
            state.counters[std::string(side ? "outlined_pass_" : "plain_pass_") + name + "_ms"] =
                total / double(std::max<int64_t>(timed[side], 1)) * 1e3;
    state.counters["plain_ms"] = quarn::bench::medianOf(plain) * 1e3;
    state.counters["outlined_ms"] = quarn::bench::medianOf(outlined) * 1e3;
    state.counters["added_cost_ratio"] = quarn::bench::medianOf(added);
    state.counters["aim_added_cost_ratio"] = 0.5;
    state.counters["composite_pixels"] = scissor ? double(scissor->width * scissor->height) : 0;
    state.counters["selected_draws"] = double(draws.selected.size());
    state.counters["occluder_draws"] = double(draws.occluders.size());
    state.counters["instances"] = double(draws.instances.size());
}

} // namespace

BENCHMARK(BM_GizmoTranslateUpdate1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GizmoTranslateUpdate1000_Writes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GizmoRotateHitTest);
BENCHMARK(BM_GizmoRotateHitTest_ProjectSamples);
BENCHMARK(BM_GizmoRotateDrawDragging);
BENCHMARK(BM_GizmoRotateDrawDragging_Lines);
BENCHMARK(BM_OutlineDraws10000Items)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutlineCopyInstances10000Items)->Unit(benchmark::kMicrosecond);
// Argument 0 selects the block and 1 the scattered cubes. Real time is used because the thread
// spends part of a frame waiting for the device, which CPU time would leave out.
BENCHMARK(BM_OutlineViewAddedCost1280x720)
    ->ArgName("scattered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
