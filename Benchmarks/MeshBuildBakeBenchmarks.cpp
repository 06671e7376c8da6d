// Bakes over finished meshes, each beside a plain reference in the same run:
// - occlusion of a 50k-vertex floor under a ceiling past its reach (24 rays
//   of 12 steps each) on 4 workers beside 1 worker, results compared bit for
//   bit; and on 1 worker beside a plain loop reading the same 24 × 12 grid
//   bytes per vertex without the basis or the smoothing;
// - edge wear of a 50k-vertex box on 1 worker beside building an unordered
//   edge-to-faces map of the same mesh;
// - a distance field of 100k triangles beside std::sort of their centroids
//   along one axis; 10,000 random distance queries beside a brute-force scan
//   over every triangle (per query); lowerBound beside distance at the box
//   centre.
// Each "ratio" counter is ours over the reference (or "speedup" the reference
// over ours): the median of rounds timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "FixedWorkers.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Bakes/MeshBuildAO.h"
#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"
#include "EngineMeshBuild/Bakes/MeshDistanceField.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

// The ratio is the first argument's time over the second's, so callers pass (ours, base) for a
// "ratio" counter and (base, ours) for a "speedup". Swapping the two inverts the result.
template <class Ours, class Base> bench::AlternatingRounds bakeRounds(Ours&& ours, Base&& base, int rounds = 7) {
    return bench::alternatingRounds(bench::briefOr(rounds), 1, ours, base);
}

// 224 × 224 quads: 50,625 vertices, with a ceiling 0.3 m up, beyond the reach.
constexpr float aoCell = 0.02f, aoReach = 2.5f * aoCell + 12 * 0.8f * aoCell - 0.001f;
// The reach comes to 0.05 + 0.192 - 0.001 = 0.241 m, short of the ceiling at 0.3 m, so the floor's
// rays meet nothing that would end them early. The ceiling is turned half a circle about x to face
// down.
std::vector<MeshBuildAO::Placed> aoScene() {
    return {{MeshGeometry::plane(1, 224), Quat::identity, {0, 0, 0}, 0},
            {MeshGeometry::plane(1, 4), Quat(3.1415925f, {1, 0, 0}), {0, 0.3f, 0}, 0}};
}

void BM_AOFourWorkers(benchmark::State& state) {
    const auto scene = aoScene();
    std::vector<std::vector<float>> four, one;
    auto ours = [&] { four = MeshBuildAO::bake(scene, {aoReach, aoCell}, &bench::fourWorkers); };
    auto base = [&] { one = MeshBuildAO::bake(scene, {aoReach, aoCell}, &bench::oneWorker); };
    // Both lambdas store their result outside, so after the rounds the last four-worker and
    // one-worker bakes are still there to compare.
    for (auto _ : state) ours();
    const auto timed = bakeRounds(base, ours, 5);
    state.counters["speedup"] = timed.medianRatio();
    state.counters["speedup_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["speedup_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["aim_speedup"] = 3;
    // Sizes are checked first, so memcmp stays within both buffers. Entry 0 is the floor;
    // comparing bytes rather than floats means that even a last-bit difference between worker
    // counts gives 0.
    state.counters["equal"] = four.size() == one.size() && four[0].size() == one[0].size() &&
                              std::memcmp(four[0].data(), one[0].data(), four[0].size() * sizeof(float)) == 0;
}
// The fixed count keeps the library from calling the function again and again to find one, which
// would repeat the scene setup and the alternating rounds each time.
BENCHMARK(BM_AOFourWorkers)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same marches with fixed world directions, no basis and no smoothing.
void BM_AOPerVertexBesideGridReads(benchmark::State& state) {
    const auto scene = aoScene();
    const MeshGeometry& floor = scene[0].geometry;
    const vec3 lo(-0.5f, 0, -0.5f), hi(0.5f, 0.3f, 0.5f);
    // The grid starts two cells outside the scene's bounds, and the 4 * aoCell in the sizes below
    // covers that margin on both sides. In height that is (0.3 + 0.08) / 0.02 = 19 cells, plus
    // one, so about 20 layers.
    const vec3 origin = lo - vec3(2 * aoCell);
    std::array<int64_t, 3> dims{};
    for (int a = 0; a < 3; ++a) dims[std::size_t(a)] = int64_t(std::ceil((hi[a] - lo[a] + 4 * aoCell) / aoCell)) + 1;
    std::vector<uint8_t> grid(std::size_t(dims[0] * dims[1] * dims[2]), 0);
    // 0.191 / 0.016 is about 11.9, which rounds up to 12 steps. The 0.001 taken off the reach
    // keeps float rounding from pushing this to 13.
    const int64_t steps = int64_t(std::ceil((aoReach - 2.5f * aoCell) / (0.8f * aoCell)));
    std::array<vec3, 24> world{};
    for (std::size_t i = 0; i < 24; ++i) {
        const vec3 d = MeshBuildAO::directions()[i];
        // Swapping y and z turns a direction's z into world height, which fits a floor whose up is
        // y. One fixed table then serves every vertex.
        world[i] = vec3(d.x, d.z, d.y);
    }
    double sink = 0;
    auto ours = [&] { benchmark::DoNotOptimize(MeshBuildAO::bake(scene, {aoReach, aoCell}, &bench::oneWorker)); };
    auto base = [&] {
        float total = 0;
        const float inverse = 1 / aoCell;
        for (const MeshVertex& v : floor.vertices) {
            // Starts 2.5 cells above the vertex, the same offset that the step count takes off the
            // reach.
            const vec3 o = v.position + vec3(0, 2.5f * aoCell, 0);
            for (const vec3& w : world)
                for (int64_t i = 0; i < steps; ++i) {
                    // Position in cell units: steps are 0.8 of a cell apart, so the last one, i =
                    // 11, lies 8.8 cells along the ray.
                    const vec3 g = (o + w * (0.8f * aoCell * float(i)) - origin) * inverse;
                    // Tested before the casts below, since a cast truncates toward zero and would
                    // turn -0.5 into the valid cell 0. Rays near the floor's rim can leave the
                    // grid sideways and stop early.
                    if (g.x < 0 || g.y < 0 || g.z < 0 || g.x >= float(dims[0]) || g.y >= float(dims[1]) ||
                        g.z >= float(dims[2]))
                        break;
                    // x runs fastest, then y, then z: in a 55 × 20 × 55 grid, cell (3, 1, 2) is
                    // byte 3 + 55 * (1 + 20 * 2) = 2,258. The grid is all zeros, so what counts is
                    // the cost of the read, not the sum.
                    total += grid[std::size_t(int64_t(g.x) + dims[0] * (int64_t(g.y) + dims[1] * int64_t(g.z)))];
                }
        }
        sink += total;
    };
    for (auto _ : state) ours();
    const auto timed = bakeRounds(ours, base);
    benchmark::DoNotOptimize(sink);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ratio_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["ratio_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_AOPerVertexBesideGridReads)->Unit(benchmark::kMillisecond)->Iterations(3);

// A closed box of edge 1 whose faces are n × n grids: 6 (n + 1)² vertices.
MeshGeometry bakeGridBox(int n) {
    MeshGeometry mesh;
    const vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            // The axes are taken in cyclic order and only u carries the sign along with the
            // normal, so u × v equals the normal on all six faces. Without the sign on u, the
            // three negative faces would wind inward.
            const vec3 normal = axes[axis] * sign, u = axes[(axis + 1) % 3] * sign, v = axes[(axis + 2) % 3];
            // Every face appends its own vertices, so faces meet at equal positions but never
            // share an index.
            const uint32_t base = uint32_t(mesh.vertices.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    const float s = float(i) / float(n) - 0.5f, t = float(j) / float(n) - 0.5f;
                    mesh.vertices.push_back(MeshVertex(normal * 0.5f + u * s + v * t, normal, {s, t}, {1, 0, 0, 1}));
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // Corners in order around the quad: with n = 91, the first one has a = 0, b =
                    // 1, c = 93, d = 92. Both triangles share the diagonal a–c.
                    const uint32_t a = base + uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1) + 1,
                                   d = a + uint32_t(n + 1);
                    mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
                }
        }
    return mesh;
}

void BM_EdgeWearBesideEdgeMap(benchmark::State& state) {
    const MeshGeometry box = bakeGridBox(91);  // 50,784 vertices
    auto ours = [&] {
        // A fresh copy each time, because store writes into the mesh; the copy counts towards our
        // time. The band width feeds both the edge search and the coordinates, so the two must get
        // the same value.
        MeshGeometry mesh = box;
        const float width = MeshBuildEdgeWear::bandWidth({1, 1, 1}, 1, MeshBuildLook::wood);
        const auto edges = MeshBuildEdgeWear::convexEdges(mesh, width, &bench::oneWorker);
        MeshBuildEdgeWear::store(MeshBuildEdgeWear::coordinates(mesh, edges, width, &bench::oneWorker), mesh);
        benchmark::DoNotOptimize(mesh.vertices.data());
    };
    auto base = [&] {
        std::unordered_map<uint64_t, std::vector<uint32_t>> faces;
        for (std::size_t t = 0; t + 2 < box.indices.size(); t += 3)
            for (std::size_t k = 0; k < 3; ++k) {
                const uint32_t i = box.indices[t + k], j = box.indices[t + (k + 1) % 3];
                // The smaller index goes in the high 32 bits, so both directions of an edge reach
                // one entry: 7→3 and 3→7 both give 3 << 32 | 7. The value added is the triangle's
                // number.
                faces[uint64_t(std::min(i, j)) << 32 | std::max(i, j)].push_back(uint32_t(t / 3));
            }
        benchmark::DoNotOptimize(faces.size());
    };
    for (auto _ : state) ours();
    const auto timed = bakeRounds(ours, base);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ratio_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["ratio_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_EdgeWearBesideEdgeMap)->Unit(benchmark::kMillisecond)->Iterations(3);

// About 100k triangles.
MeshGeometry fieldSphere() { return MeshGeometry::sphere(0.5f, 225, 224); }

void BM_DistanceFieldMakeBesideCentroidSort(benchmark::State& state) {
    const MeshGeometry sphere = fieldSphere();
    std::vector<float> centroids;
    for (std::size_t t = 0; t + 2 < sphere.indices.size(); t += 3)
        centroids.push_back((sphere.vertices[sphere.indices[t]].position.x + sphere.vertices[sphere.indices[t + 1]].position.x +
                             sphere.vertices[sphere.indices[t + 2]].position.x) / 3);
    auto ours = [&] { benchmark::DoNotOptimize(MeshDistanceField::make(sphere)); };
    auto base = [&] {
        // Sorts a copy, so that every round meets the unsorted order; the centroids themselves
        // were worked out ahead and are not timed.
        std::vector<float> sorted = centroids;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    };
    for (auto _ : state) ours();
    const auto timed = bakeRounds(ours, base);
    state.counters["triangles"] = double(centroids.size());
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ratio_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["ratio_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_DistanceFieldMakeBesideCentroidSort)->Unit(benchmark::kMillisecond)->Iterations(3);

// The fixed seed gives the same points in every run, within a cube of half-width spread around the
// origin.
std::vector<vec3> randomQueries(std::size_t count, float spread) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> around(-spread, spread);
    std::vector<vec3> points(count);
    for (vec3& p : points) p = vec3(around(random), around(random), around(random));
    return points;
}

void BM_DistanceQueriesBesideBruteForce(benchmark::State& state) {
    const MeshGeometry sphere = fieldSphere();
    const auto field = MeshDistanceField::make(sphere);
    const std::vector<vec3> queries = randomQueries(10'000, 1);
    // Each brute-force query scans about 100k triangles, so ten are enough to time; the counters
    // are scaled to match below.
    constexpr std::size_t bruteQueries = 10;
    double sink = 0;
    auto ours = [&] {
        for (const vec3& p : queries) sink += field->distance(p.x, p.y, p.z);
    };
    // Point-to-triangle by the same regions, over every triangle.
    auto base = [&] {
        for (std::size_t q = 0; q < bruteQueries; ++q) {
            const vec3 p = queries[q];
            float best = 3.4028235e38f;
            for (std::size_t t = 0; t + 2 < sphere.indices.size(); t += 3) {
                const vec3 a = sphere.vertices[sphere.indices[t]].position, b = sphere.vertices[sphere.indices[t + 1]].position,
                           c = sphere.vertices[sphere.indices[t + 2]].position;
                const vec3 ab = b - a, ac = c - a, ap = p - a;
                const vec3 n = cross(ab, ac);
                const float nn = dot(n, n);
                // n is zero for a triangle without area, and h / nn would then divide by zero.
                // Written as a negation, the test skips NaN too.
                if (!(nn > 0)) continue;
                const float h = dot(ap, n);
                const vec3 foot = p - n * (h / nn);
                // Each value is non-negative when the foot of the perpendicular lies on the inner
                // side of that edge; all three together put it inside the triangle.
                const float u = dot(cross(b - a, foot - a), n), v = dot(cross(c - b, foot - b), n), w = dot(cross(a - c, foot - c), n);
                float d2;
                if (u >= 0 && v >= 0 && w >= 0) {
                    // n is not normalised, so h is the height times its length. For the triangle
                    // (0,0,0), (2,0,0), (0,2,0) and p = (0.5, 0.5, 3), n = (0, 0, 4), h = 12 and
                    // 144 / 16 = 9, the squared distance.
                    d2 = h * h / nn;
                } else {
                    auto seg = [&](vec3 s0, vec3 s1) {
                        const vec3 d = s1 - s0;
                        // The clamp moves the nearest point to an end of the edge when it would
                        // fall past it, which covers the corners. Zero-length edges were already
                        // skipped by the nn test.
                        const float k = std::clamp(dot(p - s0, d) / dot(d, d), 0.0f, 1.0f);
                        const vec3 e = p - (s0 + d * k);
                        return dot(e, e);
                    };
                    d2 = std::min({seg(a, b), seg(b, c), seg(c, a)});
                }
                best = std::min(best, d2);
            }
            sink += best;
        }
    };
    for (auto _ : state) ours();
    const auto timed = bakeRounds(base, ours, 5);
    benchmark::DoNotOptimize(sink);
    // Per query: the brute force ran 10 queries, the field 10,000.
    const double scale = double(queries.size()) / double(bruteQueries);
    // The scale is 10,000 / 10 = 1,000, so a raw time ratio of 0.6 is a speedup of 600 per query.
    state.counters["speedup"] = timed.medianRatio() * scale;
    state.counters["speedup_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end()) * scale;
    state.counters["speedup_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end()) * scale;
    state.counters["aim_speedup"] = 500;
}
BENCHMARK(BM_DistanceQueriesBesideBruteForce)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LowerBoundBesideDistance(benchmark::State& state) {
    const auto field = MeshDistanceField::make(fieldSphere());
    const std::vector<vec3> centres = randomQueries(10'000, 2);
    const vec3 half(0.05f);
    double sink = 0;
    auto ours = [&] {
        // Boxes of edge 0.1 around the same centres that the reference queries. Both sides make
        // 10,000 calls, so the ratio needs no scaling.
        for (const vec3& c : centres) sink += field->lowerBound(c - half, c + half);
    };
    auto base = [&] {
        for (const vec3& c : centres) sink += field->distance(c.x, c.y, c.z);
    };
    for (auto _ : state) ours();
    const auto timed = bakeRounds(base, ours);
    benchmark::DoNotOptimize(sink);
    state.counters["speedup"] = timed.medianRatio();
    state.counters["speedup_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["speedup_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["aim_speedup"] = 5;
}
BENCHMARK(BM_LowerBoundBesideDistance)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

