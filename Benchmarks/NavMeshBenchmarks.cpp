// Navigation meshes on a 5,000-polygon floor (100 × 50 quads of 2 m with a
// few walls of missing quads), each beside a plain reference in the same run:
// - `locate` and `move` over 4,096 random points beside a scan of every
//   polygon with `contains` (the "speedup" counters: the scan's time over
//   ours; aim at least 50);
// - `navigationPath` over random pairs beside a plain Dijkstra over the
//   polygon graph between centres, with no funnel or drape (ours over it;
//   aim within 2);
// - decoding the mesh's file beside the JSON parse of the same bytes
//   (ours over the parse, validation included; aim within 3).
// Ratios are medians of rounds timed alternately, so both sides meet the
// same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// 100 columns of 2 m by 50 rows of 2 m: a floor of 200 m × 100 m.
constexpr int columns = 100, rows = 50;
constexpr float side = 2;

// A linear congruential generator that wraps at 64 bits and advances the caller's seed. It returns
// the top 31 bits, because the low bits of such a generator repeat after short periods.
uint32_t nextRandom(uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(seed >> 33);
}

// Picks one of 100,000 even steps from lo up to just below hi. For -3 to 3 a remainder of 50,000
// gives 0.
float uniform(uint64_t& seed, float lo, float hi) { return lo + (hi - lo) * float(nextRandom(seed) % 100000) / 1e5f; }

// Walls: every 10th column is closed except for two gaps.
bool open(int c, int r) { return c % 10 != 9 || r == 5 || r == 40; }

// Works in two passes: first the polygons, then the links between them, since a link needs the
// index of a neighbour that may come later in the grid.
NavMesh makeMesh() {
    std::vector<int32_t> id(std::size_t(columns * rows), -1);
    std::vector<NavMeshPolygon> polygons;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            NavMeshPolygon p;
            const float x0 = float(c) * side, z0 = float(r) * side, x1 = x0 + side, z1 = z0 + side;
            // Gives each flat quad one of five heights from 0 to 0.2. Neighbours always differ, by
            // 0.1 or 0.15: cell (0, 0) is at 0 and cell (1, 0) at 0.1.
            const float y = 0.05f * float((c * 7 + r * 3) % 5);
            // The order fixes the edge numbers used by the links: edge 0 lies at z0, edge 1 at x1,
            // edge 2 at z1 and edge 3 at x0.
            p.vertices = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
            // Closed cells get a polygon too, so the count is the full 5,000. What makes them
            // walls is that the link step below gives them no links.
            id[std::size_t(r * columns + c)] = int32_t(polygons.size());
            polygons.push_back(std::move(p));
        }
    // Portals: the right end is on the travel direction's right.
    auto link = [&](int c, int r, int dc, int dr) {
        const int nc = c + dc, nr = r + dr;
        // Skips neighbours off the grid and pairs with a closed cell on either side. The bounds
        // are tested first, so id is not indexed outside the grid.
        if (nc < 0 || nr < 0 || nc >= columns || nr >= rows || !open(c, r) || !open(nc, nr)) return;
        NavMeshPolygon& p = polygons[std::size_t(id[std::size_t(r * columns + c)])];
        const vec3* v = p.vertices.data();
        NavMeshLink l;
        l.polygon = id[std::size_t(nr * columns + nc)];
        // Going towards +x crosses edge 1, between v[1] and v[2]. The opposite direction lists its
        // low-z corner first instead of its high-z one, since the sides swap when travel reverses.
        // Both corners carry this polygon's height, not the neighbour's.
        if (dc == 1) l = {l.polygon, v[2], v[1], 1, -1};
        if (dc == -1) l = {l.polygon, v[0], v[3], 3, -1};
        if (dr == 1) l = {l.polygon, v[3], v[2], 2, -1};
        if (dr == -1) l = {l.polygon, v[1], v[0], 0, -1};
        p.links.push_back(l);
    };
    // Each cell adds only its own outgoing links. The test in link is symmetric, so a link from
    // one cell to another always has its counterpart.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            link(c, r, 1, 0);
            link(c, r, -1, 0);
            link(c, r, 0, 1);
            link(c, r, 0, -1);
        }
    NavigationSettings settings;
    return NavMesh(settings, 0.125f, std::move(polygons));
}

const NavMesh& navMesh() {
    static const NavMesh m = makeMesh();
    return m;
}

// Takes the seed by value, so equal arguments give equal points. They stay 0.1 inside the floor's
// border, and at height 0.1 they are never more than 0.1 from a quad's surface.
std::vector<vec3> randomPoints(int count, uint64_t seed) {
    std::vector<vec3> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(uniform(seed, 0.1f, columns * side - 0.1f), 0.1f, uniform(seed, 0.1f, rows * side - 0.1f));
    return points;
}

const std::vector<vec3>& points() {
    static const std::vector<vec3> p = randomPoints(4096, 11);
    return p;
}

// MARK: Point queries

void locateAll() {
    int found = 0;
    for (const vec3& p : points()) found += navMesh().locate(p, 0).has_value();
    benchmark::DoNotOptimize(found);
}

// Every polygon tested with `contains` and the same height window.
void scanAll() {
    const NavMesh& m = navMesh();
    int found = 0;
    for (const vec3& p : points()) {
        // -1 means no polygon accepted yet, so the first one that passes is taken whatever its
        // height difference.
        int32_t best = -1;
        float bestDifference = 0;
        for (std::size_t i = 0; i < m.polygons.size(); ++i) {
            const NavMeshPolygon& polygon = m.polygons[i];
            // The tolerance lets a point on a shared edge match more than one polygon; the
            // smallest height difference then decides.
            if (!polygon.contains(p.x, p.z, 0.001f)) continue;
            const float dy = p.y - polygon.height(p.x, p.z);
            // Accepts a point from 0.4 below the polygon to 1.8 above it. A point at 0.1 over a
            // quad at 0.2 gives -0.1 and passes.
            if (dy < -0.4f || dy > 1.8f) continue;
            if (best < 0 || std::fabs(dy) < bestDifference) {
                best = int32_t(i);
                bestDifference = std::fabs(dy);
            }
        }
        found += best >= 0;
    }
    benchmark::DoNotOptimize(found);
}

const std::vector<NavMeshLocation>& starts() {
    static const std::vector<NavMeshLocation> s = [] {
        std::vector<NavMeshLocation> out;
        // Points that cannot be located are dropped, so BM_Move counts starts() and not points()
        // as its items.
        for (const vec3& p : points())
            if (std::optional<NavMeshLocation> l = navMesh().locate(p, 0)) out.push_back(*l);
        return out;
    }();
    return s;
}

void moveAll() {
    float sum = 0;
    // Restarted in each call, so all rounds move to the same targets.
    uint64_t seed = 5;
    for (const NavMeshLocation& s : starts()) {
        // Up to 3 m along each axis on 2 m cells, so a move may end in its own cell or cross up to
        // two cell borders per axis.
        const vec3 target = s.point + vec3(uniform(seed, -3, 3), 0, uniform(seed, -3, 3));
        sum += navMesh().move(s, target).point.x;
    }
    benchmark::DoNotOptimize(sum);
}

void BM_Locate(benchmark::State& state) {
    for (auto _ : state) locateAll();
    // medianRatio gives our time over the scan's, so the inverse is the speedup: 0.02 becomes 50.
    // It runs after the timed loop and so stays out of the reported time.
    state.counters["speedup"] = 1 / bench::medianRatio(1, locateAll, scanAll, 9);
    state.counters["aim_speedup"] = 50;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points().size()));
}
BENCHMARK(BM_Locate)->Unit(benchmark::kMicrosecond);

void BM_Move(benchmark::State& state) {
    for (auto _ : state) moveAll();
    state.counters["speedup"] = 1 / bench::medianRatio(1, moveAll, scanAll, 9);
    state.counters["aim_speedup"] = 50;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(starts().size()));
}
BENCHMARK(BM_Move)->Unit(benchmark::kMicrosecond);

void BM_Locate_ScanAllPolygons(benchmark::State& state) {
    for (auto _ : state) scanAll();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points().size()));
}
BENCHMARK(BM_Locate_ScanAllPolygons)->Unit(benchmark::kMillisecond);

// MARK: Paths

int pairCount() { return bench::briefRun() ? 100 : 2000; }

const std::vector<std::pair<vec3, vec3>>& pairs() {
    static const std::vector<std::pair<vec3, vec3>> p = [] {
        std::vector<std::pair<vec3, vec3>> out;
        // Two different seeds, so the starts and the ends are separate sequences.
        const std::vector<vec3> a = randomPoints(pairCount(), 21), b = randomPoints(pairCount(), 37);
        for (std::size_t i = 0; i < a.size(); ++i) out.emplace_back(a[i], b[i]);
        return out;
    }();
    return p;
}

void pathsAll() {
    std::size_t points = 0;
    // Pairs without a path add nothing to the sum but their search is still timed.
    for (const auto& [a, b] : pairs())
        if (std::optional<NavigationPath> path = navMesh().navigationPath(a, b, false)) points += path->points.size();
    benchmark::DoNotOptimize(points);
}

// Locating both ends, then Dijkstra between polygon centres over the same
// links: the polygon chain only.
void dijkstraAll() {
    const NavMesh& m = navMesh();
    const std::size_t n = m.polygons.size();
    std::vector<vec3> centres;
    centres.reserve(n);
    for (const NavMeshPolygon& p : m.polygons) centres.push_back(p.center());
    std::size_t steps = 0;
    for (const auto& [a, b] : pairs()) {
        const std::optional<NavMeshLocation> from = m.locate(a, 0), to = m.locate(b, 0);
        if (!from || !to) continue;
        // Fresh arrays of one entry per polygon for each pair, so filling them is part of the
        // reference's time.
        std::vector<float> cost(n, std::numeric_limits<float>::infinity());
        std::vector<int32_t> parent(n, -1);
        using Item = std::pair<float, int32_t>;
        // std::greater puts the cheapest entry on top; the default order would give the dearest.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        cost[std::size_t(from->polygon)] = 0;
        open.emplace(0.0f, from->polygon);
        while (!open.empty()) {
            const auto [c, current] = open.top();
            open.pop();
            // Link lengths are never negative, so the target's cost is final once it is popped and
            // the rest of the queue can be left.
            if (current == to->polygon) break;
            // The queue cannot lower an entry in place. A cheaper route pushes the polygon again,
            // and the older, dearer entry is skipped here.
            if (c > cost[std::size_t(current)]) continue;
            for (const NavMeshLink& link : m.polygons[std::size_t(current)].links) {
                const float next = c + length(centres[std::size_t(link.polygon)] - centres[std::size_t(current)]);
                // Strictly less, so a route of equal cost is not queued again.
                if (next < cost[std::size_t(link.polygon)]) {
                    cost[std::size_t(link.polygon)] = next;
                    parent[std::size_t(link.polygon)] = current;
                    open.emplace(next, link.polygon);
                }
            }
        }
        // Follows the parents back from the target until the start's -1. Start and target in one
        // polygon count one step, as does a target that was never reached.
        for (int32_t at = to->polygon; at >= 0; at = parent[std::size_t(at)]) ++steps;
    }
    benchmark::DoNotOptimize(steps);
}

void BM_NavigationPath(benchmark::State& state) {
    for (auto _ : state) pathsAll();
    // Not inverted here: our time over Dijkstra's, so lower is better.
    state.counters["ratio"] = bench::medianRatio(1, pathsAll, dijkstraAll, 9);
    state.counters["aim_ratio"] = 2;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs().size()));
}
// Runs a set number of passes, fewer in a brief run, instead of letting the library choose.
BENCHMARK(BM_NavigationPath)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(5));

void BM_NavigationPath_PlainDijkstra(benchmark::State& state) {
    for (auto _ : state) dijkstraAll();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs().size()));
}
BENCHMARK(BM_NavigationPath_PlainDijkstra)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(5));

// MARK: Decoding

const std::string& fileBytes() {
    // Encoded once from the shared mesh, so the decoder and the plain parse get identical bytes.
    static const std::string text = AssetJSON::encode(navMesh());
    return text;
}

void decodeFile() { benchmark::DoNotOptimize(AssetJSON::decodeFile<NavMesh>(fileBytes())); }
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }

void BM_DecodeNavMesh(benchmark::State& state) {
    for (auto _ : state) decodeFile();
    state.counters["ratio"] = bench::medianRatio(1, decodeFile, parseBytes, 9);
    state.counters["aim_ratio"] = 3;
    // Both decoding benchmarks count the same file size, so their byte rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeNavMesh)->Unit(benchmark::kMillisecond);

void BM_DecodeNavMesh_ParseJSON(benchmark::State& state) {
    for (auto _ : state) parseBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeNavMesh_ParseJSON)->Unit(benchmark::kMillisecond);

} // namespace
