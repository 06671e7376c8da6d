// Profile solids, each beside a plain reference in the same run:
// - a lathe of a 24-point profile at 64 segments, an extrude of a 64-point
//   outline, a rounded box at 32 segments and a ribbon of 200 samples, each
//   beside a loop writing the same vertex and index counts into reserved
//   arrays;
// - ear clipping a 1,000-point star beside fanning its convex hull (the
//   hull found by a monotone chain, then one fan).
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "PlainMeshWrite.h"
#include "StageTimes.h"
#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Profiles/ProfileSolids.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"
#include "EngineMeshBuild/Profiles/RibbonGeometry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quarn;

namespace {

template <class Ours, class Base> double profileMedianRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(11), 1, ours, base).medianRatio();
}

template <class Build> void solidFigures(benchmark::State& state, Build&& build) {
    const MeshGeometry built = build();
    auto ours = [&] { benchmark::DoNotOptimize(build()); };
    auto plain = [&] { bench::plainMeshWrite(built.vertices.size(), built.indices.size()); };
    for (auto _ : state) ours();
    state.counters["ratio"] = profileMedianRatio(ours, plain);
    state.counters["aim_ratio"] = 3;
    state.counters["vertices"] = double(built.vertices.size());
}

// A wavy outline of `count` points around the origin; `dent` > 0 makes
// every other point reach in, so the outline is concave.
std::vector<vec2> wavyOutline(int count, float dent) {
    std::vector<vec2> points;
    for (int i = 0; i < count; ++i) {
        const float t = float(i) * 2 * pi / float(count);
        const float r = i % 2 ? 1 - dent : 1;
        points.push_back(vec2(std::cos(t), std::sin(t)) * r);
    }
    return points;
}

void BM_Lathe(benchmark::State& state) {
    std::vector<vec2> profile;
    for (int i = 0; i < 24; ++i) profile.push_back(vec2(0.3f + 0.1f * std::sin(float(i) * 0.5f), float(i) * 0.05f));
    solidFigures(state, [&] {
        std::vector<std::string> warnings;
        return *meshbuild::lathe(profile, 64, 40, warnings);
    });
}
BENCHMARK(BM_Lathe)->Unit(benchmark::kMicrosecond);

void BM_Extrude(benchmark::State& state) {
    const std::vector<vec2> outline = wavyOutline(64, 0.2f);
    solidFigures(state, [&] {
        std::vector<std::string> warnings;
        return *meshbuild::extrude(outline, 0.5f, 40, warnings);
    });
}
BENCHMARK(BM_Extrude)->Unit(benchmark::kMicrosecond);

void BM_RoundedBox(benchmark::State& state) {
    solidFigures(state, [] { return meshbuild::roundedBox(vec3(0.5f, 0.3f, 0.4f), 0.05f, 32); });
}
BENCHMARK(BM_RoundedBox)->Unit(benchmark::kMicrosecond);

void BM_Ribbon(benchmark::State& state) {
    MeshBuildPart part{.shape = MeshBuildShape::sweep};
    std::vector<vec3> path;
    // 101 straight points: 200 samples, two at each inner corner.
    for (int i = 0; i <= 100; ++i) path.push_back(vec3(float(i) * 0.1f, 0, i % 2 ? 0.02f : 0));
    part.path = path;
    part.straight = true;
    part.open = true;
    part.profile = std::vector<vec2>{{-0.1f, 0.05f}, {-0.05f, 0}, {0.05f, 0}, {0.1f, 0.05f}};
    std::vector<std::string> probe;
    state.counters["samples"] = double(meshbuild::ribbonGeometry(part, 24, probe)->vertices.size() / 4);
    solidFigures(state, [&] {
        std::vector<std::string> warnings;
        return *meshbuild::ribbonGeometry(part, 24, warnings);
    });
}
BENCHMARK(BM_Ribbon)->Unit(benchmark::kMicrosecond);

std::vector<vec2> hullOf(std::vector<vec2> p) {
    std::sort(p.begin(), p.end(), [](vec2 a, vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<vec2> hull(2 * p.size());
    std::size_t k = 0;
    auto turn = [](vec2 o, vec2 a, vec2 b) { return meshbuild::planeCross(a - o, b - o); };
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
        hull[k++] = p[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

void BM_EarClip(benchmark::State& state) {
    const std::vector<vec2> star = wavyOutline(1000, 0.3f);
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::earClip(star)); };
    auto fan = [&] {
        const std::vector<vec2> hull = hullOf(star);
        std::vector<meshbuild::IndexTriple> triangles;
        triangles.reserve(hull.size());
        for (uint32_t i = 1; i + 1 < uint32_t(hull.size()); ++i) triangles.push_back({0, i, i + 1});
        benchmark::DoNotOptimize(triangles.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = profileMedianRatio(ours, fan);
    state.counters["triangles"] = double(meshbuild::earClip(star)->size());
}
BENCHMARK(BM_EarClip)->Unit(benchmark::kMillisecond);

} // namespace
