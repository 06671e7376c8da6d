// Tangent generation on spheres of 10,000 and 100,000 vertices, beside a
// hand-written reference loop doing the classic per-triangle accumulation
// (no angle weights, no fallbacks) over the same mesh. The scaling case
// times both sizes in one run and reports their ratio, which must stay
// under 12 (linear work, with room for cache effects).
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace quarn;

namespace {

// (segments + 1) × (rings + 1) vertices.
MeshGeometry sphereOf(int64_t vertices) {
    // 400 × 250 gives 100,000 vertices and 100 × 100 gives 10,000. Any request below 100,000 gets
    // the small sphere.
    return vertices >= 100000 ? MeshGeometry::sphere(1, 399, 249) : MeshGeometry::sphere(1, 99, 99);
}

void referenceTangents(MeshGeometry& mesh) {
    std::vector<vec3> sums(mesh.vertices.size());
    // Testing t + 2 keeps an empty list or an incomplete last triangle from being read past its
    // end.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const MeshVertex& a = mesh.vertices[mesh.indices[t]];
        const MeshVertex& b = mesh.vertices[mesh.indices[t + 1]];
        const MeshVertex& c = mesh.vertices[mesh.indices[t + 2]];
        vec3 e1 = b.position - a.position, e2 = c.position - a.position;
        float du1 = b.uv.x - a.uv.x, dv1 = b.uv.y - a.uv.y, du2 = c.uv.x - a.uv.x, dv2 = c.uv.y - a.uv.y;
        // Twice the triangle's signed area in texture space. For corners at (0,0), (1,0) and (0,1)
        // it is 1 and the tangent below comes out as e1, the direction in which u grows.
        float det = du1 * dv2 - du2 * dv1;
        // With almost no texture area the division below would blow up, so such a triangle adds
        // nothing to its corners.
        if (std::fabs(det) <= 1e-12f) continue;
        vec3 tangent = (e1 * dv2 - e2 * dv1) / det;
        for (size_t k = 0; k < 3; ++k) sums[mesh.indices[t + k]] += tangent;
    }
    // Written only after all triangles are summed, because a vertex is shared by several. The
    // handedness in w is a constant 1, not computed.
    for (size_t i = 0; i < sums.size(); ++i) mesh.vertices[i].tangent = vec4(normalize(sums[i]), 1);
}

// The sphere is built once, outside the timed loop; later passes run on a mesh that already has
// tangents.
void GenerateTangents(benchmark::State& state) {
    MeshGeometry mesh = sphereOf(state.range(0));
    for (auto _ : state) {
        mesh.generateTangents();
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    // Counts vertices, so the rates for the two sizes can be compared directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.vertices.size()));
}
BENCHMARK(GenerateTangents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void ReferenceTangentLoop(benchmark::State& state) {
    MeshGeometry mesh = sphereOf(state.range(0));
    for (auto _ : state) {
        // Changes only the tangents, which it does not read, so each pass does the same work.
        referenceTangents(mesh);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.vertices.size()));
}
BENCHMARK(ReferenceTangentLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void GenerateTangentsScaling(benchmark::State& state) {
    MeshGeometry small = sphereOf(10000), large = sphereOf(100000);
    using Clock = std::chrono::steady_clock;
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        // Ten small runs handle as many vertices as one large run, so both timed spans are of
        // similar length. The division by 10 below brings the small one back to a single call.
        for (int i = 0; i < 10; ++i) small.generateTangents();
        Clock::time_point middle = Clock::now();
        large.generateTangents();
        Clock::time_point end = Clock::now();
        smallSeconds += std::chrono::duration<double>(middle - start).count() / 10;
        largeSeconds += std::chrono::duration<double>(end - middle).count();
        benchmark::DoNotOptimize(large.vertices.data());
    }
    // Taken over the totals of all iterations. Purely linear work gives about 10, for example 1 ms
    // against 0.1 ms.
    double ratio = largeSeconds / smallSeconds;
    state.counters["ratio100kTo10k"] = ratio;
    if (ratio > 12) state.SkipWithError("tangent generation grew faster than linear");
}
BENCHMARK(GenerateTangentsScaling)->Unit(benchmark::kMillisecond);

} // namespace
