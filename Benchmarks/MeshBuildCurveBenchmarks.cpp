// Curve parts, each beside a plain reference in the same run:
// - a sweep of 128 columns over 601 rings, and the bottle loft at 128
//   segments, each beside a loop writing the same vertex and index counts
//   into reserved arrays, before the normal refresh they end with and
//   whole;
// - smoothSamples of 100 points beside evaluating centripetal 17 times per
//   segment.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "PlainMeshWrite.h"
#include "Support/SideBySide.h"
#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Curves/Loft.h"
#include "EngineMeshBuild/Curves/Sweep.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quarn;

namespace {

// A rising spiral of 101 points whose radii alternate, so every segment
// asks for 6 rings: 600 in all, 601 samples.
std::vector<vec3> spiral(int points) {
    std::vector<vec3> path;
    for (int i = 0; i < points; ++i) {
        const float a = float(i) * 0.3f;
        path.push_back({std::cos(a), float(i) * 0.05f, std::sin(a)});
    }
    return path;
}

template <class Surface, class Whole> void curveFigures(benchmark::State& state, Surface&& surface, Whole&& whole) {
    const MeshGeometry built = whole();
    auto before = [&] { benchmark::DoNotOptimize(surface()); };
    auto ours = [&] { benchmark::DoNotOptimize(whole()); };
    auto plain = [&] { bench::plainMeshWrite(built.vertices.size(), built.indices.size()); };
    for (auto _ : state) ours();
    state.counters["ratio_before_refresh"] = bench::medianRatio(1, before, plain, 11);
    state.counters["aim_ratio_before_refresh"] = 3;
    state.counters["ratio"] = bench::medianRatio(1, ours, plain, 11);
    state.counters["vertices"] = double(built.vertices.size());
}

void BM_Sweep(benchmark::State& state) {
    const std::vector<vec3> path = spiral(101);
    std::vector<float> radii;
    for (std::size_t i = 0; i < path.size(); ++i) radii.push_back(i % 2 ? 0.9f : 1.0f);
    curveFigures(
        state,
        [&] {
            std::vector<std::string> warnings;
            return *meshbuild::sweepSurface(path, 0.1f, radii, std::nullopt, false, true, 127, 40, 1, warnings);
        },
        [&] {
            std::vector<std::string> warnings;
            return *meshbuild::sweep(path, 0.1f, radii, std::nullopt, false, true, 127, 40, 1, warnings);
        });
}
BENCHMARK(BM_Sweep)->Unit(benchmark::kMillisecond);

void BM_BottleLoft(benchmark::State& state) {
    const std::vector<MeshBuildSection> bottle{
        MeshBuildSection(0.0f, vec2(0.3f, 0.2f), 2.0f), MeshBuildSection(0.3f, vec2(0.32f, 0.22f), 2.0f),
        MeshBuildSection(0.4f, vec2(0.08f, 0.08f)), MeshBuildSection(0.5f, vec2(0.08f, 0.08f))};
    curveFigures(
        state,
        [&] {
            std::vector<std::string> warnings;
            return *meshbuild::loftSurface(bottle, MeshBuildAxis::y, true, 128, 40, warnings);
        },
        [&] {
            std::vector<std::string> warnings;
            return *meshbuild::loft(bottle, MeshBuildAxis::y, true, 128, 40, warnings);
        });
}
BENCHMARK(BM_BottleLoft)->Unit(benchmark::kMillisecond);

void BM_SmoothSamples(benchmark::State& state) {
    const std::vector<vec3> path = spiral(100);
    const std::vector<float> scales(path.size(), 1.0f);
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::smoothSamples(path, scales, false, 1)); };
    auto plain = [&] {
        std::vector<vec3> out;
        out.reserve(17 * path.size());
        for (std::size_t k = 0; k + 1 < path.size(); ++k) {
            const vec3 p0 = k > 0 ? path[k - 1] : 2.0f * path[0] - path[1];
            const vec3 p3 = k + 2 < path.size() ? path[k + 2] : 2.0f * path.back() - path[path.size() - 2];
            for (int l = 0; l <= 16; ++l)
                out.push_back(meshbuild::centripetal(p0, path[k], path[k + 1], p3, float(l) / 16.0f));
        }
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::medianRatio(1, ours, plain, 11);
    state.counters["aim_ratio"] = 2;
    state.counters["samples"] = double(meshbuild::smoothSamples(path, scales, false, 1).size());
}
BENCHMARK(BM_SmoothSamples)->Unit(benchmark::kMicrosecond);

} // namespace
