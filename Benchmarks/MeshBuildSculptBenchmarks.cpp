// Sculpt primitives: the distance of each analytic kind at 10^6 points beside
// a plain sphere distance (length minus radius) at the same points. Each
// "ratio" counter is ours over the reference: the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "FixedWorkers.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Sculpt/SculptPrimitive.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quarn;
using namespace quarn::meshbuild;

namespace {

// The points are made on the first call and kept for the whole program, so each distance benchmark
// reads the same million positions and the returned reference stays valid.
const std::vector<vec3>& sculptBenchPoints() {
    static const std::vector<vec3> points = [] {
        std::mt19937 random(5);
        // The cube reaches 1.5 from the origin on each axis, so the samples fall both inside and
        // well outside the shapes.
        std::uniform_real_distribution<float> spread(-1.5f, 1.5f);
        std::vector<vec3> out(1'000'000);
        for (vec3& p : out) p = vec3(spread(random), spread(random), spread(random));
        return out;
    }();
    return points;
}

// Turns the part into one primitive, moved off centre and rotated, then sums its distance over the
// shared points. The result of primitive is dereferenced unchecked, so the part must be of a shape
// that yields one.
void sculptDistanceFigures(benchmark::State& state, MeshBuildPart part) {
    std::vector<std::string> warnings;
    const SculptPrimitive prim =
        *primitive(MeshBuildSculptChild{.part = std::move(part), .position = {0.1f, 0, -0.1f},
                                        .rotation = Quat::fromEulerDegrees({15, 30, 0})},
                   warnings);
    // Fetched before any timing, so making the points is not measured.
    const std::vector<vec3>& points = sculptBenchPoints();
    auto ours = [&] {
        // The sum makes each distance count towards a result that is kept; without it the compiler
        // could drop the calls.
        float sum = 0;
        for (const vec3& p : points) sum += prim.distance(p.x, p.y, p.z);
        benchmark::DoNotOptimize(sum);
    };
    auto plain = [&] {
        float sum = 0;
        // The reference is a sphere of radius 0.5 at the origin, with one square root per point.
        for (const vec3& p : points) sum += std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 0.5f;
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(11), 1, ours, plain).medianRatio();
    // Shows as a number which kind of primitive the part became, so a shape that starts taking
    // another path can be noticed.
    state.counters["tag"] = double(uint8_t(prim.tag));
}

// Radii alternate between 0.5 and 0.35 every 15 degrees, which gives a concave star with twelve
// tips: point 0 is (0.5, 0) and point 1 about (0.338, 0.091).
std::vector<vec2> sculptBenchOutline() {
    std::vector<vec2> points;
    for (int i = 0; i < 24; ++i) {
        const float t = float(i) * 6.283185f / 24;
        const float r = i % 2 ? 0.35f : 0.5f;
        points.push_back(vec2(std::cos(t) * r, std::sin(t) * r));
    }
    return points;
}

// The part is taken as variable arguments because braces do not shield commas from the
// preprocessor: {.shape = a, .bevel = b} arrives as two arguments and is joined again by
// __VA_ARGS__. The macro ends in its own semicolon, so its uses need none.
#define SCULPT_DISTANCE_BENCH(label, ...)                                                             \
    void BM_SculptDistance_##label(benchmark::State& state) { sculptDistanceFigures(state, __VA_ARGS__); } \
    BENCHMARK(BM_SculptDistance_##label)->Unit(benchmark::kMillisecond)->Iterations(3);

// Several labels name the primitive aimed at rather than the shape: ellipsoid is a sphere of
// uneven size, revolve a cone, prism an extrude and convex a pyramid. Fields not given keep their
// defaults.
SCULPT_DISTANCE_BENCH(box, {.shape = MeshBuildShape::box, .bevel = 0.1f})
SCULPT_DISTANCE_BENCH(sphere, {.shape = MeshBuildShape::sphere})
SCULPT_DISTANCE_BENCH(ellipsoid, {.shape = MeshBuildShape::sphere, .size = {1, 0.6f, 1.2f}})
SCULPT_DISTANCE_BENCH(dome, {.shape = MeshBuildShape::hemisphere})
SCULPT_DISTANCE_BENCH(cylinder, {.shape = MeshBuildShape::cylinder, .size = {1, 1, 0.7f}, .bevel = 0.1f})
SCULPT_DISTANCE_BENCH(capsule, {.shape = MeshBuildShape::capsule, .size = {0.6f, 1.4f, 0.6f}})
SCULPT_DISTANCE_BENCH(torus, {.shape = MeshBuildShape::torus, .size = {1.2f, 0.3f, 1}})
SCULPT_DISTANCE_BENCH(tube, {.shape = MeshBuildShape::tube})
SCULPT_DISTANCE_BENCH(revolve, {.shape = MeshBuildShape::cone})
SCULPT_DISTANCE_BENCH(prism, {.shape = MeshBuildShape::extrude, .profile = sculptBenchOutline()})
SCULPT_DISTANCE_BENCH(convex, {.shape = MeshBuildShape::pyramid})

} // namespace


// Gathering a 2,000-part build with 20 sculpts, each holding a chain of
// groups and boxes, beside copying its parts into a vector.
#include "EngineMeshBuild/Sculpt/SculptGathering.h"

namespace {

// Each of the 20 sculpts brings itself and 99 descendants, 2,000 parts in all. Parents are
// referred to by name, so the names must stay unique, and each parent is added before its
// children.
MeshBuild sculptGatherBenchBuild() {
    MeshBuild build;
    for (int s = 0; s < 20; ++s) {
        const std::string sculpt = "Sculpt " + std::to_string(s);
        build.parts.push_back(MeshBuildPart{.name = sculpt, .shape = MeshBuildShape::sculpt});
        for (int i = 0; i < 99; ++i) {
            // Every tenth part is a group, which gives ten groups and 89 boxes per sculpt.
            const bool pivot = i % 10 == 0;
            const std::string prefix = "Part " + std::to_string(s) + "-";
            // Used for groups only: the first hangs from the sculpt and each later one from the
            // group before it, so group 30 has parent 20. A box hangs from the group of its own
            // ten: box 37 has parent 30, and reaches the sculpt through 20, 10 and 0.
            const std::string parent = i < 10 ? sculpt : prefix + std::to_string(i / 10 * 10 - 10);
            // Group numbers are multiples of ten, so i % 5 is 0 and groups are not turned; boxes
            // turn by 0 to 40 degrees.
            build.parts.push_back(MeshBuildPart{.name = "Part " + std::to_string(s) + "-" + std::to_string(i),
                                                .shape = pivot ? MeshBuildShape::group : MeshBuildShape::box,
                                                .parent = pivot ? parent : "Part " + std::to_string(s) + "-" +
                                                                               std::to_string(i / 10 * 10),
                                                .position = {0.1f * float(i % 7), 0.2f, 0},
                                                .rotation = {0, 10.0f * float(i % 5), 0}});
        }
    }
    return build;
}

void BM_SculptGathering(benchmark::State& state) {
    const MeshBuild build = sculptGatherBenchBuild();
    auto ours = [&] {
        MeshBuildSculpting sculpting = gatheringSculpts(build);
        benchmark::DoNotOptimize(sculpting);
    };
    // The reference copies each part with its strings and frees the vector within the timed call,
    // as ours does with its result.
    auto copying = [&] {
        std::vector<MeshBuildPart> parts(build.parts.begin(), build.parts.end());
        benchmark::DoNotOptimize(parts);
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(11), 3, ours, copying).medianRatio();
    state.counters["parts"] = double(build.parts.size());
}
BENCHMARK(BM_SculptGathering)->Unit(benchmark::kMillisecond);

} // namespace


// Sculpted meshes: a 10-child sculpt at resolution 64 beside writing as many
// triangles of a parametric sphere into reserved arrays; the same sculpt with
// the block pass off beside it on; on 4 workers beside 1 (bytes compared);
// and a cache hit of a 50-child sculpt beside meshing it.
#include "EngineMeshBuild/Profiles/SculptMesh.h"
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"
#include "EngineMeshBuild/Sculpt/SculptCache.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"

#include <cstdlib>

namespace {

// Builds the same part for the same count on each call, which lets the cache benchmark mesh
// directly the very sculpt it looks up.
MeshBuildPart sculptMeshBenchPart(int children) {
    MeshBuildPart sculpt{.name = "Bench sculpt", .shape = MeshBuildShape::sculpt, .resolution = 64};
    for (int i = 0; i < children; ++i) {
        // Each lump is turned about 137.5 degrees from the last, at one of five radii from 0.15 to
        // 0.55, so the lumps spread around the centre instead of lining up.
        const float a = float(i) * 2.39996f, r = 0.15f + 0.5f * float(i % 5) / 5;
        MeshBuildPart part{.name = "Lump " + std::to_string(i),
                           .shape = i % 3 == 0 ? MeshBuildShape::box : MeshBuildShape::sphere,
                           .size = {0.5f, 0.4f + 0.05f * float(i % 4), 0.45f}};
        // The first lump keeps the default smooth value; all later ones get 0.08.
        if (i > 0) part.smooth = 0.08f;
        if (i % 3 == 0) part.bevel = 0.05f;
        sculpt.sculptChildren.push_back(MeshBuildSculptChild{
            .part = part, .position = {r * std::cos(a), 0.1f * float(i % 3), r * std::sin(a)},
            .rotation = Quat::fromEulerDegrees({0, 17.0f * float(i), 0})});
    }
    return sculpt;
}

// The look groups are worked out from the very part that is passed to make, so the child groups
// match its children. Calling value() demands that a sculptor was made.
MeshBuildSculptor sculptMeshBenchSculptor(int children) {
    std::vector<std::string> warnings;
    const MeshBuildPart part = sculptMeshBenchPart(children);
    return MeshBuildSculptor::make(part, sculptLookGroups(part).childGroups, warnings).value();
}

// Triangles of a parametric sphere written into reserved arrays.
void sculptBenchSphereWrite(std::size_t triangles) {
    // A row of 64 cells holds 128 triangles, so the count is rounded down to whole rows: 10,000
    // triangles give 78 rows and 9,984 triangles. Fewer than 256 still give two rows.
    const std::size_t columns = 64, rows = std::max<std::size_t>(2, triangles / (2 * columns));
    std::vector<vec3> positions;
    std::vector<uint32_t> indices;
    // The extra row and column hold the far pole and the repeated seam. Both reserves match
    // exactly what the loops push, so no push reallocates.
    positions.reserve((rows + 1) * (columns + 1));
    indices.reserve(rows * columns * 6);
    for (std::size_t r = 0; r <= rows; ++r)
        for (std::size_t c = 0; c <= columns; ++c) {
            const float t = 3.1415925f * float(r) / float(rows), p = 6.283185f * float(c) / float(columns);
            positions.emplace_back(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p));
        }
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            // Vertex b lies one row below a, 65 further on: row 1, column 2 gives a = 67 and b =
            // 132. The cell is then split into (a, b, a + 1) and (a + 1, b, b + 1).
            const auto a = uint32_t(r * (columns + 1) + c), b = uint32_t(a + columns + 1);
            for (uint32_t i : {a, b, a + 1, a + 1, b, b + 1}) indices.push_back(i);
        }
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(indices.data());
}

void BM_SculptMeshBeside(benchmark::State& state) {
    MeshBuildSculptor sculptor = sculptMeshBenchSculptor(10);
    // One worker keeps the comparison even, as the plain writer runs on a single thread.
    sculptor.loop = &bench::oneWorker;
    std::vector<std::string> warnings;
    // Meshed once before timing to learn the triangle count that the reference has to match.
    const std::size_t triangles = sculptor.mesh(warnings).value().geometry.indices.size() / 3;
    auto ours = [&] { benchmark::DoNotOptimize(sculptor.mesh(warnings)); };
    auto plain = [&] { sculptBenchSphereWrite(triangles); };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(5), 1, ours, plain).medianRatio();
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_SculptMeshBeside)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SculptMeshBlocks(benchmark::State& state) {
    MeshBuildSculptor blocks = sculptMeshBenchSculptor(10);
    blocks.loop = &bench::oneWorker;
    // Copied after the loop is set, so both sculptors run on one worker and differ in blockPass
    // alone.
    MeshBuildSculptor every = blocks;
    every.blockPass = false;
    std::vector<std::string> warnings;
    // Both lambdas store their latest mesh here, so the results can be compared once timing is
    // over.
    std::optional<MeshBuildSculptMesh> a, b;
    auto ours = [&] { a = blocks.mesh(warnings); };
    auto base = [&] { b = every.mesh(warnings); };
    for (auto _ : state) ours();
    // These rounds must come before the comparison, since b is filled nowhere else. A ratio below
    // 1 means the block pass saves time.
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(3), 1, ours, base).medianRatio();
    state.counters["equal"] = a == b ? 1 : 0;
}
BENCHMARK(BM_SculptMeshBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SculptMeshFourWorkers(benchmark::State& state) {
    MeshBuildSculptor four = sculptMeshBenchSculptor(10);
    four.loop = &bench::fourWorkers;
    // The copy shares all settings, and only its loop is then replaced, so any difference in the
    // mesh comes from the number of workers.
    MeshBuildSculptor one = four;
    one.loop = &bench::oneWorker;
    std::vector<std::string> warnings;
    std::optional<MeshBuildSculptMesh> a, b;
    auto ours = [&] { a = four.mesh(warnings); };
    auto base = [&] { b = one.mesh(warnings); };
    for (auto _ : state) ours();
    // Four workers over one: perfect scaling would give 0.25.
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(5), 1, ours, base).medianRatio();
    // A mismatch shows up as 0 in this counter and does not stop the benchmark.
    state.counters["equal"] = a == b ? 1 : 0;
}
BENCHMARK(BM_SculptMeshFourWorkers)->Unit(benchmark::kMillisecond)->Iterations(3);

// Calls sculptMesh once before timing so that the cache can already hold the part when the timed
// calls ask for it. The reference calls the sculptor's own mesh instead, and making that sculptor
// is left out of the timing.
void BM_SculptCacheHit(benchmark::State& state) {
    const MeshBuildPart part = sculptMeshBenchPart(50);
    std::vector<std::string> warnings;
    (void)meshbuild::sculptMesh(part, warnings);
    MeshBuildSculptor sculptor = sculptMeshBenchSculptor(50);
    // Warnings are cleared after each call on both sides, so the list cannot grow from round to
    // round and skew later ones.
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::sculptMesh(part, warnings)); warnings.clear(); };
    auto base = [&] { benchmark::DoNotOptimize(sculptor.mesh(warnings)); warnings.clear(); };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(3), 1, ours, base).medianRatio();
}
BENCHMARK(BM_SculptCacheHit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
