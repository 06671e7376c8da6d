// Sculpt primitives: the distance of each analytic kind at 10^6 points beside
// a plain sphere distance (length minus radius) at the same points. Each
// "ratio" counter is ours over the reference: the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Sculpt/SculptPrimitive.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quarn;
using namespace quarn::meshbuild;

namespace {

const std::vector<vec3>& sculptBenchPoints() {
    static const std::vector<vec3> points = [] {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-1.5f, 1.5f);
        std::vector<vec3> out(1'000'000);
        for (vec3& p : out) p = vec3(spread(random), spread(random), spread(random));
        return out;
    }();
    return points;
}

void sculptDistanceFigures(benchmark::State& state, MeshBuildPart part) {
    std::vector<std::string> warnings;
    const SculptPrimitive prim =
        *primitive(MeshBuildSculptChild{.part = std::move(part), .position = {0.1f, 0, -0.1f},
                                        .rotation = Quat::fromEulerDegrees({15, 30, 0})},
                   warnings);
    const std::vector<vec3>& points = sculptBenchPoints();
    auto ours = [&] {
        float sum = 0;
        for (const vec3& p : points) sum += prim.distance(p.x, p.y, p.z);
        benchmark::DoNotOptimize(sum);
    };
    auto plain = [&] {
        float sum = 0;
        for (const vec3& p : points) sum += std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 0.5f;
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(11), 1, ours, plain).medianRatio();
    state.counters["tag"] = double(uint8_t(prim.tag));
}

std::vector<vec2> sculptBenchOutline() {
    std::vector<vec2> points;
    for (int i = 0; i < 24; ++i) {
        const float t = float(i) * 6.283185f / 24;
        const float r = i % 2 ? 0.35f : 0.5f;
        points.push_back(vec2(std::cos(t) * r, std::sin(t) * r));
    }
    return points;
}

#define SCULPT_DISTANCE_BENCH(label, ...)                                                             \
    void BM_SculptDistance_##label(benchmark::State& state) { sculptDistanceFigures(state, __VA_ARGS__); } \
    BENCHMARK(BM_SculptDistance_##label)->Unit(benchmark::kMillisecond)->Iterations(3);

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

MeshBuild sculptGatherBenchBuild() {
    MeshBuild build;
    for (int s = 0; s < 20; ++s) {
        const std::string sculpt = "Sculpt " + std::to_string(s);
        build.parts.push_back(MeshBuildPart{.name = sculpt, .shape = MeshBuildShape::sculpt});
        for (int i = 0; i < 99; ++i) {
            const bool pivot = i % 10 == 0;
            const std::string prefix = "Part " + std::to_string(s) + "-";
            const std::string parent = i < 10 ? sculpt : prefix + std::to_string(i / 10 * 10 - 10);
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
