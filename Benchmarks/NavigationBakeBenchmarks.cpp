// Navigation bakes of the bench level (a 100 × 100 m floor with 400 static
// boxes of 1 to 2 m), each beside a plain reference in the same run:
// - the navmesh bake beside the same `raycastAll` calls alone, the
//   downward ray of every column and the head-room rays (ours over the
//   rays; aim within 1.5, since the rays dominate by design);
// - the navmesh bake beside Recast's bake of the same boxes as triangles
//   (heightfield to detail mesh, at the same voxel edge and agent; ours over
//   Recast's, reported only);
// - the grid bake beside its downward rays alone (ours over the rays,
//   overlap probes and erosion included; aim within 2);
// - grid `findPath` corner to corner on 200 × 200 cells beside a
//   breadth-first search of the same grid under the same step rule (ours
//   over it; aim within 3).
// Ratios are medians of rounds timed alternately, so both sides meet the
// same load. A brief run bakes a 40 × 40 m level with 64 boxes.
#include "NavigationBenchLevel.h"
#include "StageTimes.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineRendering/Navigation/NavigationGrid.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/Recast.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

float levelSide() { return bench::navigationLevelSide(); }

// The level's boxes as triangles, for Recast.
std::vector<float> triangleVertices;
std::vector<int> triangleIndices;

void addTriangles(vec3 center, vec3 half) {
    const int base = int(triangleVertices.size() / 3);
    for (int i = 0; i < 8; ++i) {
        const vec3 corner(center.x + (i & 1 ? half.x : -half.x), center.y + (i & 2 ? half.y : -half.y),
                          center.z + (i & 4 ? half.z : -half.z));
        triangleVertices.insert(triangleVertices.end(), {corner.x, corner.y, corner.z});
    }
    // Each face as two triangles, wound so that their normals face out.
    static constexpr int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    auto vertex = [&](int i) {
        const float* v = &triangleVertices[std::size_t(base + i) * 3];
        return vec3(v[0], v[1], v[2]);
    };
    for (const auto& f : faces)
        for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
            std::array<int, 3> tri = t;
            const vec3 a = vertex(tri[0]), b = vertex(tri[1]), c = vertex(tri[2]);
            // Recast takes (b - a) × (c - a) as the triangle's normal.
            const vec3 normal = cross(b - a, c - a);
            if (dot(normal, (a + b + c) / 3.0f - center) < 0) std::swap(tri[1], tri[2]);
            for (int k : tri) triangleIndices.push_back(base + k);
        }
}

void addBox(PhysicsWorld& world, vec3 center, vec3 half) {
    addTriangles(center, half);
    BodyDescriptor d;
    d.motion = MotionType::staticBody;
    d.pose = Pose(center, Quat::identity);
    d.shape = ColliderShape::box(half);
    world.addBody(d);
}

PhysicsWorld& level() {
    static const std::unique_ptr<PhysicsWorld> world = [] {
        auto w = std::make_unique<PhysicsWorld>();
        bench::forEachNavigationBox([&](vec3 center, vec3 half) { addBox(*w, center, half); });
        return w;
    }();
    return *world;
}

AABB levelBounds() { return AABB({0, -1, 0}, {levelSide(), 4, levelSide()}); }

bool isStatic(BodyID body) { return level().motion(body) == MotionType::staticBody; }

// The rays of a navmesh bake with default settings (h 0.2 m, step 0.4 m,
// head room 1.78 m, slope 45°), without spans, erosion or polygons.
void meshRaysAlone() {
    const PhysicsWorld& world = level();
    const AABB b = levelBounds();
    const float h = 0.2f, c = std::cos(45 * 3.1415925f / 180);
    const int64_t n = int64_t(std::ceil((b.max.x - b.min.x) / h));
    const QueryFilter filter;
    std::size_t kept = 0;
    for (int64_t z = 0; z < n; ++z)
        for (int64_t x = 0; x < n; ++x) {
            const float cx = b.min.x + h * (float(x) + 0.5f), cz = b.min.z + h * (float(z) + 0.5f);
            float u = std::numeric_limits<float>::infinity();
            for (const RaycastHit& hit : world.raycastAll(Ray{{cx, b.max.y + 0.5f, cz}, {0, -1, 0}},
                                                          (b.max.y - b.min.y) + 1, filter)) {
                const float y = hit.point.y;
                if (hit.distance <= 0.0001f || hit.normal.y < c || u - y <= 0.4f) {
                    u = std::min(u, y);
                    continue;
                }
                kept += world.raycastAll(Ray{{cx, y + 0.02f, cz}, {0, 1, 0}}, 1.78f, filter).empty();
                u = std::min(u, y);
            }
        }
    benchmark::DoNotOptimize(kept);
}

void meshBake() { benchmark::DoNotOptimize(NavMesh::bake(level(), levelBounds(), NavigationSettings())); }

void gridRaysAlone() {
    const PhysicsWorld& world = level();
    const AABB b = levelBounds();
    const float l = 0.5f;
    const int64_t n = int64_t(std::ceil((b.max.x - b.min.x) / l));
    const QueryFilter filter;
    float sum = 0;
    for (int64_t z = 0; z < n; ++z)
        for (int64_t x = 0; x < n; ++x) {
            const Ray ray{{b.min.x + l * (float(x) + 0.5f), b.max.y + 0.5f, b.min.z + l * (float(z) + 0.5f)},
                          {0, -1, 0}};
            for (const RaycastHit& hit : world.raycastAll(ray, (b.max.y - b.min.y) + 1, filter))
                if (isStatic(hit.body)) {
                    sum += hit.point.y;
                    break;
                }
        }
    benchmark::DoNotOptimize(sum);
}

void gridBake() { benchmark::DoNotOptimize(NavigationGrid::bake(level(), levelBounds(), NavigationSettings())); }

// Recast's bake with the engine's defaults: 0.2 m voxels of 0.1 m height,
// agent 1.8 m high with 0.4 m radius, 0.4 m step and 45° slope.
void recastBake() {
    level();
    const AABB b = levelBounds();
    rcContext context(false);
    rcConfig cfg{};
    cfg.cs = 0.2f;
    cfg.ch = 0.1f;
    cfg.walkableSlopeAngle = 45;
    cfg.walkableHeight = 18;
    cfg.walkableClimb = 4;
    cfg.walkableRadius = 2;
    cfg.maxEdgeLen = 40;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 64;
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = 1.2f;
    cfg.detailSampleMaxError = 0.1f;
    const float bmin[3] = {b.min.x, b.min.y, b.min.z}, bmax[3] = {b.max.x, b.max.y, b.max.z};
    rcVcopy(cfg.bmin, bmin);
    rcVcopy(cfg.bmax, bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    const int nv = int(triangleVertices.size() / 3), nt = int(triangleIndices.size() / 3);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    std::vector<unsigned char> areas(std::size_t(nt), 0);
    rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, triangleVertices.data(), nv, triangleIndices.data(), nt,
                            areas.data());
    rcRasterizeTriangles(&context, triangleVertices.data(), nv, triangleIndices.data(), areas.data(), nt, *solid,
                         cfg.walkableClimb);
    rcFilterLowHangingWalkableObstacles(&context, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&context, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, *solid);
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid, *compact);
    rcFreeHeightField(solid);
    rcErodeWalkableArea(&context, cfg.walkableRadius, *compact);
    rcBuildDistanceField(&context, *compact);
    rcBuildRegions(&context, *compact, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    rcContourSet* contours = rcAllocContourSet();
    rcBuildContours(&context, *compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours);
    rcPolyMesh* mesh = rcAllocPolyMesh();
    rcBuildPolyMesh(&context, *contours, cfg.maxVertsPerPoly, *mesh);
    rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
    rcBuildPolyMeshDetail(&context, *mesh, *compact, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail);
    benchmark::DoNotOptimize(mesh->npolys);
    rcFreePolyMeshDetail(detail);
    rcFreePolyMesh(mesh);
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(compact);
}

template <class Ours, class Base>
bench::AlternatingRounds rounds(Ours&& ours, Base&& base, int count) {
    return bench::alternatingRounds(bench::briefOr(count), 1, ours, base);
}

void BM_NavMeshBake(benchmark::State& state) {
    for (auto _ : state) meshBake();
    const bench::AlternatingRounds timed = rounds(meshBake, meshRaysAlone, 5);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["aim_ratio"] = 1.5;
    state.counters["rays_ms"] = bench::medianOf(timed.second) * 1e3;
    const NavMeshBakeReport report = NavMesh::bake(level(), levelBounds(), NavigationSettings());
    state.counters["polygons"] = double(report.polygonCount());
    state.counters["spans"] = double(report.walkableSpans);
}
BENCHMARK(BM_NavMeshBake)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3));

void BM_NavMeshBake_RaysAlone(benchmark::State& state) {
    for (auto _ : state) meshRaysAlone();
}
BENCHMARK(BM_NavMeshBake_RaysAlone)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3));

void BM_NavMeshBake_BesideRecast(benchmark::State& state) {
    for (auto _ : state) recastBake();
    state.counters["ratio"] = rounds(meshBake, recastBake, 5).medianRatio();
}
BENCHMARK(BM_NavMeshBake_BesideRecast)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3));

void BM_NavigationGridBake(benchmark::State& state) {
    for (auto _ : state) gridBake();
    const bench::AlternatingRounds timed = rounds(gridBake, gridRaysAlone, 7);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_NavigationGridBake)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(5));

void BM_NavigationGridBake_RaysAlone(benchmark::State& state) {
    for (auto _ : state) gridRaysAlone();
}
BENCHMARK(BM_NavigationGridBake_RaysAlone)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(5));

// MARK: Grid paths

// 200 × 200 cells of 1 m: the bench level's grid at that cell size, walls
// of boxes included.
const NavigationGrid& pathGrid() {
    static const NavigationGrid grid = [] {
        NavigationSettings s;
        s.cellSize = levelSide() / 200;
        return NavigationGrid::bake(level(), levelBounds(), s);
    }();
    return grid;
}

vec3 corner(bool far) {
    const NavigationGrid& g = pathGrid();
    const float side = g.cellSize * float(g.width);
    return far ? vec3(side - 0.1f, 0, side - 0.1f) : vec3(0.1f, 0, 0.1f);
}

void gridPath() { benchmark::DoNotOptimize(pathGrid().findPath(corner(false), corner(true))); }

// Breadth-first over the 8 neighbours from the start's nearest walkable
// cell until the goal cell, with the same step rule and no corner cutting.
void breadthFirst() {
    const NavigationGrid& g = pathGrid();
    const int64_t w = g.width, d = g.depth;
    const std::optional<int64_t> from = g.nearestWalkableCell(corner(false), 3),
                                 to = g.nearestWalkableCell(corner(true), 3);
    if (!from || !to) return;
    std::vector<int32_t> parent(std::size_t(w * d), -2);
    std::deque<int64_t> queue{*from};
    parent[std::size_t(*from)] = -1;
    auto passable = [&](int64_t a, int64_t b) {
        return g.walkable[std::size_t(b)] &&
               std::fabs(g.heights[std::size_t(b)] - g.heights[std::size_t(a)]) <= g.settings.stepHeight;
    };
    while (!queue.empty()) {
        const int64_t at = queue.front();
        queue.pop_front();
        if (at == *to) break;
        const int64_t x = at % w, z = at / w;
        auto open = [&](int64_t nx, int64_t nz) {
            return nx >= 0 && nz >= 0 && nx < w && nz < d && passable(at, nz * w + nx);
        };
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dz == 0) || !open(x + dx, z + dz)) continue;
                if (dx != 0 && dz != 0 && (!open(x + dx, z) || !open(x, z + dz))) continue;
                const int64_t next = (z + dz) * w + x + dx;
                if (parent[std::size_t(next)] != -2) continue;
                parent[std::size_t(next)] = int32_t(at);
                queue.push_back(next);
            }
    }
    benchmark::DoNotOptimize(parent[std::size_t(*to)]);
}

void BM_NavigationGridFindPath(benchmark::State& state) {
    for (auto _ : state) gridPath();
    const bench::AlternatingRounds timed = bench::alternatingRounds(bench::briefOr(15), 5, gridPath, breadthFirst);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["aim_ratio"] = 3;
    state.counters["points"] = double(pathGrid().findPath(corner(false), corner(true)).value_or(std::vector<vec3>{}).size());
}
BENCHMARK(BM_NavigationGridFindPath)->Unit(benchmark::kMicrosecond);

void BM_NavigationGridFindPath_BreadthFirst(benchmark::State& state) {
    for (auto _ : state) breadthFirst();
}
BENCHMARK(BM_NavigationGridFindPath_BreadthFirst)->Unit(benchmark::kMicrosecond);

} // namespace
