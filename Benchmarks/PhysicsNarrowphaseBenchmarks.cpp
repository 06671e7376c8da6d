// Contact generation per shape pair, with the heap allocations each query
// makes once warm (a convex pair of kept world convexes must make none) and
// the GJK support steps of typical pairs. The reference is a hand-written
// sphere-sphere test: the floor any pair query can reach.
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/Shape.h"

#include <benchmark/benchmark.h>

#include "CountingAllocator.h"

#include <cmath>
#include <vector>

namespace {

using namespace quarn;

template <class Query> void measure(benchmark::State& state, Query&& query) {
    // The first call happens before the counter is read, so buffers that grow once are not charged
    // to the loop. For example, 12 allocations during 4 iterations give 3 per query. The query has
    // to return a value, which DoNotOptimize keeps alive.
    query(); // warm
    int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(query());
    state.counters["allocs_per_query"] = double(quarn::bench::allocations.load() - before) / double(state.iterations());
}

void PairReferenceSphereSphere(benchmark::State& state) {
    vec3 a(0, 0, 0), b(0.9f, 0.1f, 0);
    measure(state, [&] {
        // The centres are sqrt(0.82), about 0.906, apart and the radii add up to 1, so the
        // separation is about -0.094: an overlapping pair. The division by `dist` requires
        // distinct centres.
        vec3 d = b - a;
        float dist = length(d);
        ContactPoint c{a + d / dist * 0.5f, b - d / dist * 0.5f, d / dist, dist - 1};
        benchmark::DoNotOptimize(c);
        return c.separation;
    });
}
BENCHMARK(PairReferenceSphereSphere);

void PairSphereSphere(benchmark::State& state) {
    // One point with a radius of 0.5 makes a sphere. Centres and radii equal those of the
    // reference above, so the two times compare directly.
    WorldConvex a{{vec3(0, 0, 0)}, 0.5f, std::nullopt}, b{{vec3(0.9f, 0.1f, 0)}, 0.5f, std::nullopt};
    measure(state, [&] { return Narrowphase::collide(a, b, 0.04f).size(); });
}
BENCHMARK(PairSphereSphere);

void PairBoxBoxResting(benchmark::State& state) {
    Shape ground(ColliderShape::box({2, 0.5f, 2}), vec3(1)), box(ColliderShape::box({0.5f, 0.5f, 0.5f}), vec3(1));
    WorldConvex a = *WorldConvex::make(ground, Pose::identity);
    // Read as half extents, the ground's top is at 0.5 and the box's bottom at 0.99 - 0.5 = 0.49,
    // an overlap of 0.01. The turn about y keeps the touching faces parallel. Both convexes are
    // made outside the lambda, so neither their cost nor their allocations count.
    WorldConvex b = *WorldConvex::make(box, Pose({0.2f, 0.99f, 0}, Quat(0.3f, vec3(0, 1, 0))));
    measure(state, [&] { return Narrowphase::collide(a, b, 0.04f).size(); });
}
BENCHMARK(PairBoxBoxResting);

std::vector<vec3> hullPoints(int count, float radius) {
    std::vector<vec3> points;
    for (int i = 0; i < count; ++i) {
        // Points on a sphere by the golden angle.
        float y = 1 - 2 * (float(i) + 0.5f) / float(count);
        // The heights are slice centres, for 16 points from 0.9375 down to -0.9375. They never
        // reach 1 or -1, so `r` stays above zero and no point falls on a pole.
        float r = std::sqrt(1 - y * y), phi = 2.3999632f * float(i);
        points.push_back(vec3(r * std::cos(phi), y, r * std::sin(phi)) * radius);
    }
    return points;
}

void PairHull16(benchmark::State& state) {
    Shape hull(ColliderShape::convexHull(hullPoints(16, 0.5f)), vec3(1));
    WorldConvex a = *WorldConvex::make(hull, Pose::identity);
    WorldConvex b = *WorldConvex::make(hull, Pose({0.1f, 0.95f, 0.05f}, Quat(0.7f, normalize(vec3(1, 1, 0)))));
    measure(state, [&] { return Narrowphase::collide(a, b, 0.04f).size(); });
    // Counted by one extra call after the loop, so it adds nothing to the measured time.
    state.counters["gjk_iterations"] = gjkDistance(a.points, b.points).iterations;
}
BENCHMARK(PairHull16);

void PairCapsuleOnMesh2048(benchmark::State& state) {
    // 32 x 32 quads of 0.5 m: 2,048 triangles.
    std::vector<vec3> vertices;
    std::vector<uint32_t> indices;
    const int n = 32;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) vertices.push_back({float(x) * 0.5f - 8, 0.05f * std::sin(float(x + z)), float(z) * 0.5f - 8});
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            // A row has n + 1 = 33 vertices, so i + n + 1 is the neighbour in the next row. The
            // first quad gives (0, 33, 1) and (1, 33, 34), which share a diagonal and both wind to
            // face +y.
            uint32_t i = uint32_t(z * (n + 1) + x);
            indices.insert(indices.end(), {i, i + n + 1, i + 1, i + 1, i + n + 1, i + n + 2});
        }
    Shape mesh(ColliderShape::triangleMesh(vertices, indices), vec3(1));
    Shape capsule(ColliderShape::capsule(0.3f, 0.6f), vec3(1));
    Pose standing({0.2f, 0.92f, 0.1f}, Quat::identity);
    // The mesh is not turned into a WorldConvex; this overload takes whole shapes with their
    // poses, so finding the triangles near the capsule is part of the measured time.
    measure(state, [&] { return Narrowphase::collide(capsule, standing, mesh, Pose::identity, 0.04f).size(); });
}
BENCHMARK(PairCapsuleOnMesh2048);

void GJKIterationsTypical(benchmark::State& state) {
    Shape box(ColliderShape::box({0.5f, 0.5f, 0.5f}), vec3(1));
    WorldConvex a = *WorldConvex::make(box, Pose::identity);
    WorldConvex b = *WorldConvex::make(box, Pose({1.5f, 0.3f, 0.2f}, Quat(0.5f, normalize(vec3(0, 1, 1)))));
    // Just the two ends of the capsule's core segment: gjkDistance is given bare points here,
    // without a radius.
    std::vector<vec3> capsule = {{0, 1.2f, 0}, {0, 2.4f, 0}};
    measure(state, [&] { return gjkDistance(a.points, b.points).distance; });
    state.counters["iterations_box_box"] = gjkDistance(a.points, b.points).iterations;
    state.counters["iterations_capsule_box"] = gjkDistance(capsule, a.points).iterations;
}
BENCHMARK(GJKIterationsTypical);

} // namespace
