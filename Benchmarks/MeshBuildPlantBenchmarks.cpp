// Plants, each beside a plain reference in the same run:
// - the impostor of a 20k-triangle plant (three 512² views and both
//   atlases) beside a loop rasterising the same triangles once into one
//   512² depth buffer;
// - thinning 6,000 foliage cards at level 1 beside copying the mesh;
// - detail levels 1 and 2 of every part of an 80-part plant beside meshing
//   the full build.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineCore/SplitMix64.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Plants/MeshBuildImpostor.h"
#include "EngineMeshBuild/Plants/MeshBuildLOD.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Runs both callables in alternating rounds and returns the median of ours over base. The order of
// the arguments matters: swapping them would turn the ratio over.
template <class Ours, class Base> double plantMedianRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(7), 1, ours, base).medianRatio();
}

// 10,000 cards of edge 0.2 scattered through a 2 × 3 × 2 crown: 20k triangles.
MeshGeometry plantCardCloud(int cards) {
    // The fixed seed gives each call the same cards, so runs can be compared with one another.
    SplitMix64 rng(11);
    MeshGeometry mesh;
    for (int c = 0; c < cards; ++c) {
        // Braces evaluate their elements from left to right, so the random draws go to x, y and z
        // in a fixed order.
        const vec3 at{rng.range(-1, 1), rng.range(0, 3), rng.range(-1, 1)};
        const float turn = rng.range(0, 6.283185f);
        // Edge u lies flat at the random turn and v stands upright, both 0.2 long, so each card is
        // a vertical square.
        const vec3 u{0.2f * std::cos(turn), 0, 0.2f * std::sin(turn)}, v{0, 0.2f, 0};
        // The horizontal part (-u.z, u.x) is perpendicular to u and points the way the triangles
        // wind. The added 0.1 against a length of 0.2 tips the normal up by about 27 degrees.
        const vec3 n = normalize(vec3(-u.z, 0.1f, u.x));
        // Taken before the corners are appended, so b is the index of this card's first vertex.
        const uint32_t b = uint32_t(mesh.vertices.size());
        const vec3 corners[4] = {at, at + u, at + u + v, at + v};
        // Corners 1 and 2 get 1 in the first texture coordinate, corners 2 and 3 in the second.
        // Multiplying u by 5 undoes the 0.2 edge, which leaves a direction of unit length.
        for (int k = 0; k < 4; ++k)
            mesh.vertices.emplace_back(corners[k], n, vec2(float(k == 1 || k == 2), float(k >= 2)),
                                       vec4(u.x * 5, 0, u.z * 5, 0.8f));
        // Two triangles share the diagonal from b to b + 2, so a card costs four vertices and six
        // indices.
        mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return mesh;
}

void BM_Impostor(benchmark::State& state) {
    MeshBuildImpostor::Source source;
    source.geometry = plantCardCloud(10000);
    source.tint = {0.2f, 0.5f, 0.1f};
    source.leafy = true;
    const std::vector<MeshBuildImpostor::Source> sources{source};
    auto ours = [&] { benchmark::DoNotOptimize(MeshBuildImpostor::bake(sources)); };
    // The same triangles onto the front view once, depth only.
    auto raster = [&] {
        // The buffer is allocated and filled inside the lambda, so that cost counts towards the
        // reference time.
        const int res = 512;
        std::vector<float> depth(std::size_t(res * res), -std::numeric_limits<float>::infinity());
        // The view spans 3.06 units from y = -0.03. The point (0, 0) lands at column 256 and row
        // 506.98; a card top at y = 3.2 lands near row -28 and is cut off by the clamps below.
        const float side = 3.06f, bottom = -0.03f;
        const MeshGeometry& m = source.geometry;
        for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            vec3 p[3];
            for (int k = 0; k < 3; ++k) {
                const vec3 q = m.vertices[m.indices[t + std::size_t(k)]].position;
                // y is flipped so that row 0 is the top, while z stays in model units because it
                // is only compared.
                p[k] = {(q.x / side + 0.5f) * res, (1 - (q.y - bottom) / side) * res, q.z};
            }
            // Twice the signed area in pixels; its sign depends on which way the triangle faces.
            const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
            // A card seen edge-on projects to almost no area, and the weights below divide by it.
            if (std::fabs(area) <= 1e-9f) continue;
            // The bounding box is clamped to the image, so the depth index stays in range for
            // triangles that reach past the edge.
            const int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
            const int x1 = std::min(res - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
            const int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
            const int y1 = std::min(res - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                    // Dividing by the signed area makes all three weights positive inside the
                    // triangle for either winding, so cards facing away are drawn too.
                    const float a = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                    const float b = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                    const float c = 1 - a - b;
                    if (a < 0 || b < 0 || c < 0) continue;
                    const float z = a * p[0].z + b * p[1].z + c * p[2].z;
                    float& d = depth[std::size_t(y * res + x)];
                    // The largest z wins, as seen from the +z side; the initial minus infinity
                    // lets the first hit through.
                    if (z > d) d = z;
                }
        }
        benchmark::DoNotOptimize(depth.data());
    };
    for (auto _ : state) ours();
    // The ratio comes from its own rounds after the benchmark loop, so the loop's reported time
    // covers the bake alone.
    state.counters["ratio"] = plantMedianRatio(ours, raster);
    state.counters["aim_ratio"] = 4;
    state.counters["triangles"] = double(source.geometry.indices.size() / 3);
}
BENCHMARK(BM_Impostor)->Unit(benchmark::kMillisecond);

void BM_ThinnedCards(benchmark::State& state) {
    const MeshGeometry cards = plantCardCloud(6000);
    auto ours = [&] { benchmark::DoNotOptimize(MeshBuildLOD::thinnedCards(cards, 0.5f, 1.3f, 1, 42)); };
    // Copies 24,000 vertices and 36,000 indices, and frees them again within the timed call.
    auto copying = [&] {
        MeshGeometry copy = cards;
        benchmark::DoNotOptimize(copy.vertices.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = plantMedianRatio(ours, copying);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_ThinnedCards)->Unit(benchmark::kMicrosecond);

// 80 parts: bark sweeps, cylinders, spheres and foliage clouds.
MeshBuild eightyPartPlant() {
    MeshBuild build;
    for (int k = 0; k < 20; ++k) {
        const std::string n = std::to_string(k);
        // Places the 20 groups of four parts on a grid of 5 by 4: k = 13 stands at x = 3, z = 2.
        const float x = float(k % 5), z = float(k / 5);
        MeshBuildPart branch{.name = "Branch " + n, .shape = MeshBuildShape::sweep, .position = {x, 0, z},
                             .segments = 16, .look = "bark"};
        branch.path = std::vector<vec3>{{0, 0, 0}, {0.3f, 0.8f, 0}, {0, 1.6f, 0.4f}, {-0.4f, 2.2f, 0}, {0, 3, 0}};
        branch.radius = 0.08f;
        build.parts.push_back(branch);
        build.parts.push_back(MeshBuildPart{.name = "Post " + n, .shape = MeshBuildShape::cylinder,
                                            .position = {x, 0, z}, .size = {0.2f, 1, 0.2f}, .segments = 48,
                                            .look = "wood"});
        build.parts.push_back(MeshBuildPart{.name = "Fruit " + n, .shape = MeshBuildShape::sphere,
                                            .position = {x, 3, z}, .size = {0.3f, 0.3f, 0.3f}, .segments = 32});
        build.parts.push_back(MeshBuildPart{.name = "Leaves " + n, .shape = MeshBuildShape::foliage,
                                            .position = {x, 3, z}, .size = {1, 1, 1}, .count = 150});
    }
    return build;
}

// Meshes each part once before timing and hands that mesh to detailLevel, so the cost of the full
// build falls on the reference alone. The result of geometry is dereferenced unchecked, so each
// part in the plant must be one that yields a mesh.
void detailLevels(benchmark::State& state, int64_t level) {
    const MeshBuild build = eightyPartPlant();
    std::vector<MeshGeometry> full;
    for (const MeshBuildPart& part : build.parts) full.push_back(*meshbuild::geometry(part));
    auto ours = [&] {
        for (std::size_t i = 0; i < build.parts.size(); ++i)
            benchmark::DoNotOptimize(meshbuild::detailLevel(build.parts[i], level, full[i]));
    };
    auto meshing = [&] {
        for (const MeshBuildPart& part : build.parts) benchmark::DoNotOptimize(meshbuild::geometry(part));
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = plantMedianRatio(ours, meshing);
    // Both aims lie below 1: deriving a level should cost less than meshing the parts again.
    state.counters["aim_ratio"] = level == 1 ? 0.7 : 0.5;
}

void BM_DetailLevel1(benchmark::State& state) { detailLevels(state, 1); }
BENCHMARK(BM_DetailLevel1)->Unit(benchmark::kMillisecond);
void BM_DetailLevel2(benchmark::State& state) { detailLevels(state, 2); }
BENCHMARK(BM_DetailLevel2)->Unit(benchmark::kMillisecond);

} // namespace
