// Navigation bakes of the bench level (a 100 × 100 m floor with 400 static
// boxes of 1 to 2 m), each beside a plain reference in the same run:
// - the navmesh bake beside the same `raycastAll` calls alone, the
//   downward ray of every column and the head-room rays (ours over the
//   rays; aim within 1.5);
// - the grid bake beside its downward rays alone (ours over the rays,
//   overlap probes and erosion included; aim within 2);
// - grid `findPath` corner to corner on 200 × 200 cells beside a
//   breadth-first search of the same grid under the same step rule (ours
//   over it; aim within 3).
// And beside Recast and Detour, on the same floor with 200 boxes, given to
// them as triangles (0.2 m voxels of 0.1 m height, agent 1.8 m high with
// 0.4 m radius, 0.4 m climb, 45° slope):
// - the navmesh bake beside Recast's pipeline from rasterising to
//   `rcBuildPolyMesh` (ours over Recast's; aim within 1.5), with each side's
//   stages: ours from the bake's profiler scopes, Recast's timed around its
//   calls (rasterise, filter, regions, contours, polygons; the detail mesh
//   apart, outside the ratio);
// - 1,000 path queries between seeded points of the floor, `findPath` beside
//   Detour's `findNearestPoly`, `findPath` and `findStraightPath` (ours over
//   Detour's; aim within 2), with the lengths compared on the pairs both
//   find (aim: every path within 1.05 of Detour's) and every segment of our
//   paths tested with `isClear` on our own mesh (aim: none blocked).
// Ratios are medians of rounds timed alternately, so both sides meet the
// same load. A brief run bakes a 40 × 40 m level with 64 boxes.
#include "NavigationBenchLevel.h"
#include "StageTimes.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineRendering/Navigation/NavigationGrid.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

float levelSide() { return bench::navigationLevelSide(); }

// Boxes as triangles, for Recast.
struct Triangles {
    std::vector<float> vertices;
    std::vector<int> indices;

    void addBox(vec3 center, vec3 half) {
        const int base = int(vertices.size() / 3);
        for (int i = 0; i < 8; ++i) {
            const vec3 corner(center.x + (i & 1 ? half.x : -half.x), center.y + (i & 2 ? half.y : -half.y),
                              center.z + (i & 4 ? half.z : -half.z));
            vertices.insert(vertices.end(), {corner.x, corner.y, corner.z});
        }
        // Each face as two triangles, wound so that their normals face out.
        static constexpr int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                            {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        auto vertex = [&](int i) {
            const float* v = &vertices[std::size_t(base + i) * 3];
            return vec3(v[0], v[1], v[2]);
        };
        for (const auto& f : faces)
            for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
                std::array<int, 3> tri = t;
                const vec3 a = vertex(tri[0]), b = vertex(tri[1]), c = vertex(tri[2]);
                // Recast takes (b - a) × (c - a) as the triangle's normal.
                const vec3 normal = cross(b - a, c - a);
                if (dot(normal, (a + b + c) / 3.0f - center) < 0) std::swap(tri[1], tri[2]);
                for (int k : tri) indices.push_back(base + k);
            }
    }
    int vertexCount() const { return int(vertices.size() / 3); }
    int triangleCount() const { return int(indices.size() / 3); }
};

void addBox(PhysicsWorld& world, vec3 center, vec3 half) {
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

// MARK: Beside Recast and Detour

// The floor with 200 boxes (64 in a brief run), as bodies for us and as
// triangles for Recast, with Detour's mesh of Recast's bake.
struct PeerScene {
    PhysicsWorld world;
    Triangles triangles;
    std::vector<std::pair<vec3, vec3>> boxes;
    AABB bounds{{0, -1, 0}, {levelSide(), 4, levelSide()}};
    NavMesh mesh;
    dtNavMesh* detour = nullptr;
    dtNavMeshQuery* query = nullptr;
    std::vector<std::pair<vec3, vec3>> pairs;

    PeerScene() {
        bench::forEachNavigationBox(
            [&](vec3 center, vec3 half) {
                addBox(world, center, half);
                triangles.addBox(center, half);
                boxes.emplace_back(center, half);
            },
            bench::briefRun() ? bench::navigationBoxCount() : 200);
        boxes.erase(boxes.begin());
        mesh = NavMesh::bake(world, bounds, NavigationSettings()).navMesh;
        makeDetour();
        // Points of the open floor, clear of every box by 0.6 m.
        uint64_t seed = 23;
        auto open = [&](float x, float z) {
            for (const auto& [c, half] : boxes)
                if (std::fabs(x - c.x) < half.x + 0.6f && std::fabs(z - c.z) < half.z + 0.6f) return false;
            return true;
        };
        auto point = [&] {
            for (;;) {
                const float x = bench::navigationUniform(seed, 1, levelSide() - 1);
                const float z = bench::navigationUniform(seed, 1, levelSide() - 1);
                if (open(x, z)) return vec3(x, 0, z);
            }
        };
        for (int i = 0; i < 1000; ++i) {
            const vec3 a = point();
            pairs.emplace_back(a, point());
        }
    }
    ~PeerScene() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(detour);
    }

    void makeDetour();
};

// Recast's configuration for the engine's default settings.
rcConfig recastConfig(const AABB& b) {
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
    return cfg;
}

// Seconds of each of Recast's stages in one bake.
struct RecastStages {
    double rasterise = 0, filter = 0, regions = 0, contours = 0, polygons = 0, detail = 0;
};

// Recast from rasterising to `rcBuildPolyMesh`, and its detail mesh when
// `keep` is given, which then receives both meshes.
void recastBake(const PeerScene& scene, RecastStages* stages = nullptr, rcPolyMesh** keepMesh = nullptr,
                rcPolyMeshDetail** keepDetail = nullptr) {
    rcContext context(false);
    rcConfig cfg = recastConfig(scene.bounds);
    const Triangles& t = scene.triangles;
    auto clock = std::chrono::steady_clock::now();
    auto lap = [&](double* into) {
        const auto now = std::chrono::steady_clock::now();
        if (stages) *into += std::chrono::duration<double>(now - clock).count();
        clock = now;
    };
    RecastStages unused;
    RecastStages& st = stages ? *stages : unused;
    rcHeightfield* solid = rcAllocHeightfield();
    rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    std::vector<unsigned char> areas(std::size_t(t.triangleCount()), 0);
    rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, t.vertices.data(), t.vertexCount(), t.indices.data(),
                            t.triangleCount(), areas.data());
    rcRasterizeTriangles(&context, t.vertices.data(), t.vertexCount(), t.indices.data(), areas.data(),
                         t.triangleCount(), *solid, cfg.walkableClimb);
    lap(&st.rasterise);
    rcFilterLowHangingWalkableObstacles(&context, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&context, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, *solid);
    lap(&st.filter);
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid, *compact);
    rcFreeHeightField(solid);
    rcErodeWalkableArea(&context, cfg.walkableRadius, *compact);
    rcBuildDistanceField(&context, *compact);
    rcBuildRegions(&context, *compact, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    lap(&st.regions);
    rcContourSet* contours = rcAllocContourSet();
    rcBuildContours(&context, *compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours);
    lap(&st.contours);
    rcPolyMesh* mesh = rcAllocPolyMesh();
    rcBuildPolyMesh(&context, *contours, cfg.maxVertsPerPoly, *mesh);
    lap(&st.polygons);
    benchmark::DoNotOptimize(mesh->npolys);
    if (keepMesh) {
        rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
        rcBuildPolyMeshDetail(&context, *mesh, *compact, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail);
        lap(&st.detail);
        *keepMesh = mesh;
        *keepDetail = detail;
    } else {
        rcFreePolyMesh(mesh);
    }
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(compact);
}

void PeerScene::makeDetour() {
    rcPolyMesh* pm = nullptr;
    rcPolyMeshDetail* dm = nullptr;
    recastBake(*this, nullptr, &pm, &dm);
    for (int i = 0; i < pm->npolys; ++i) pm->flags[i] = 1;
    dtNavMeshCreateParams p{};
    p.verts = pm->verts;
    p.vertCount = pm->nverts;
    p.polys = pm->polys;
    p.polyAreas = pm->areas;
    p.polyFlags = pm->flags;
    p.polyCount = pm->npolys;
    p.nvp = pm->nvp;
    p.detailMeshes = dm->meshes;
    p.detailVerts = dm->verts;
    p.detailVertsCount = dm->nverts;
    p.detailTris = dm->tris;
    p.detailTriCount = dm->ntris;
    p.walkableHeight = 1.8f;
    p.walkableRadius = 0.4f;
    p.walkableClimb = 0.4f;
    rcVcopy(p.bmin, pm->bmin);
    rcVcopy(p.bmax, pm->bmax);
    p.cs = pm->cs;
    p.ch = pm->ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) std::abort();
    detour = dtAllocNavMesh();
    if (dtStatusFailed(detour->init(data, size, DT_TILE_FREE_DATA))) std::abort();
    query = dtAllocNavMeshQuery();
    if (dtStatusFailed(query->init(detour, 65535))) std::abort();
    rcFreePolyMeshDetail(dm);
    rcFreePolyMesh(pm);
}

PeerScene& peerScene() {
    static PeerScene scene;
    return scene;
}

void peerBake() { benchmark::DoNotOptimize(NavMesh::bake(peerScene().world, peerScene().bounds, NavigationSettings())); }
void recastPeerBake() { recastBake(peerScene()); }

void BM_NavMeshBake_BesideRecast(benchmark::State& state) {
    PeerScene& scene = peerScene();
    for (auto _ : state) peerBake();
    const bench::AlternatingRounds timed = rounds(peerBake, recastPeerBake, 7);
    bench::ratioCounters(state, timed, "ours_ms", "recast_ms", 1.5);
    bench::stageCounters(state, "ours_", bench::briefOr(3), peerBake);
    RecastStages st;
    const int calls = bench::briefOr(3);
    rcPolyMesh* pm = nullptr;
    rcPolyMeshDetail* dm = nullptr;
    for (int i = 0; i < calls; ++i) recastBake(scene, &st);
    RecastStages once;
    recastBake(scene, &once, &pm, &dm);
    for (auto [name, seconds] : {std::pair{"recast_rasterise_us", st.rasterise}, {"recast_filter_us", st.filter},
                                 {"recast_regions_us", st.regions}, {"recast_contours_us", st.contours},
                                 {"recast_polygons_us", st.polygons}})
        state.counters[name] = seconds / calls * 1e6;
    state.counters["recast_detail_us"] = once.detail * 1e6;
    state.counters["recast_polygon_count"] = double(pm->npolys);
    state.counters["our_polygon_count"] = double(scene.mesh.polygonCount());
    rcFreePolyMeshDetail(dm);
    rcFreePolyMesh(pm);
}
BENCHMARK(BM_NavMeshBake_BesideRecast)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3));

constexpr int maxCorridor = 4096;

// Detour's path between two points: the nearest polygons, the corridor, and
// the straight path through it, to the closest point of the corridor's end
// when it falls short. Answers the length, or a negative one for no path
// that reaches the goal.
float detourPath(const PeerScene& scene, vec3 from, vec3 to, std::vector<float>* points = nullptr) {
    static std::vector<dtPolyRef> corridor(maxCorridor);
    static std::vector<float> straight(std::size_t(maxCorridor) * 3);
    const dtQueryFilter filter;
    const float extents[3] = {2, 4, 2};
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    dtPolyRef startRef = 0, endRef = 0;
    float start[3], end[3];
    scene.query->findNearestPoly(a, extents, &filter, &startRef, start);
    scene.query->findNearestPoly(b, extents, &filter, &endRef, end);
    if (!startRef || !endRef) return -1;
    int count = 0;
    const dtStatus status =
        scene.query->findPath(startRef, endRef, start, end, &filter, corridor.data(), &count, maxCorridor);
    if (dtStatusFailed(status) || count == 0) return -1;
    const bool reached = corridor[std::size_t(count - 1)] == endRef;
    float goal[3] = {end[0], end[1], end[2]};
    if (!reached) scene.query->closestPointOnPoly(corridor[std::size_t(count - 1)], end, goal, nullptr);
    int corners = 0;
    scene.query->findStraightPath(start, goal, corridor.data(), count, straight.data(), nullptr, nullptr, &corners,
                                  maxCorridor);
    float sum = 0;
    for (int i = 1; i < corners; ++i) {
        const float* p = &straight[std::size_t(i - 1) * 3];
        const float* q = &straight[std::size_t(i) * 3];
        sum += std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
    }
    if (points) points->assign(straight.begin(), straight.begin() + corners * 3);
    return reached ? sum : -1;
}

void ourPaths() {
    const PeerScene& scene = peerScene();
    std::size_t points = 0;
    for (const auto& [a, b] : scene.pairs)
        if (std::optional<std::vector<vec3>> path = scene.mesh.findPath(a, b)) points += path->size();
    benchmark::DoNotOptimize(points);
}

void detourPaths() {
    const PeerScene& scene = peerScene();
    float sum = 0;
    for (const auto& [a, b] : scene.pairs) sum += detourPath(scene, a, b);
    benchmark::DoNotOptimize(sum);
}

void BM_NavMeshFindPath_BesideDetour(benchmark::State& state) {
    const PeerScene& scene = peerScene();
    for (auto _ : state) ourPaths();
    const bench::AlternatingRounds timed = bench::alternatingRounds(bench::briefOr(9), 1, ourPaths, detourPaths);
    bench::ratioCounters(state, timed, "ours_ms", "detour_ms", 2);
    // Lengths on the pairs both find, and our segments that `isClear` refuses.
    std::vector<double> ratios;
    int64_t ours = 0, theirs = 0, segments = 0, blocked = 0, longer = 0;
    for (const auto& [a, b] : scene.pairs) {
        const std::optional<NavigationPath> path = scene.mesh.navigationPath(a, b, false);
        const float detour = detourPath(scene, a, b);
        ours += path.has_value();
        theirs += detour >= 0;
        if (path) {
            for (std::size_t i = 1; i < path->points.size(); ++i) {
                ++segments;
                blocked += !scene.mesh.isClear(path->points[i - 1], path->points[i]);
            }
        }
        if (path && detour > 0.5f) {
            ratios.push_back(double(path->length()) / double(detour));
            longer += ratios.back() > 1.05;
        }
    }
    // Where our query's time goes: the ends, the corridor, the funnel and drape.
    std::vector<std::pair<NavMeshLocation, NavMeshLocation>> ends;
    std::vector<NavMesh::Corridor> corridors;
    for (const auto& [a, b] : scene.pairs) {
        const std::optional<NavMeshLocation> start = scene.mesh.nearest(a, 3), goal = scene.mesh.locate(b, 0);
        if (!start || !goal) continue;
        std::optional<NavMesh::Corridor> corridor = scene.mesh.search(*start, *goal, false);
        if (!corridor) continue;
        ends.emplace_back(*start, *goal);
        corridors.push_back(std::move(*corridor));
    }
    const int calls = bench::briefOr(5);
    state.counters["ours_ends_us"] = 1e6 / double(scene.pairs.size()) * bench::secondsPerCall(calls, [&] {
        for (const auto& [a, b] : scene.pairs) {
            benchmark::DoNotOptimize(scene.mesh.nearest(a, 3));
            benchmark::DoNotOptimize(scene.mesh.locate(b, 0));
        }
    });
    state.counters["ours_search_us"] = 1e6 / double(ends.size()) * bench::secondsPerCall(calls, [&] {
        for (const auto& [a, b] : ends) benchmark::DoNotOptimize(scene.mesh.search(a, b, false));
    });
    state.counters["ours_string_pull_us"] = 1e6 / double(ends.size()) * bench::secondsPerCall(calls, [&] {
        for (std::size_t i = 0; i < ends.size(); ++i)
            benchmark::DoNotOptimize(scene.mesh.stringPull(corridors[i], ends[i].first.point, ends[i].second.point));
    });
    std::sort(ratios.begin(), ratios.end());
    state.counters["pairs_ours"] = double(ours);
    state.counters["pairs_detour"] = double(theirs);
    state.counters["pairs_both"] = double(ratios.size());
    state.counters["length_ratio_median"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["length_ratio_max"] = ratios.empty() ? 0 : ratios.back();
    state.counters["length_ratio_min"] = ratios.empty() ? 0 : ratios.front();
    state.counters["pairs_over_1_05"] = double(longer);
    state.counters["aim_length_ratio"] = 1.05;
    state.counters["segments"] = double(segments);
    state.counters["segments_blocked"] = double(blocked);
}
BENCHMARK(BM_NavMeshFindPath_BesideDetour)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3));

} // namespace
