// Fur geometry on the CPU. Guide strands at the 12,000-strand cap on a
// sphere of about 10,000 triangles (goal: under 50 ms on one thread), with
// the clumping search's share of that time; and the shell mesh of a
// 100,000-triangle sphere beside copying its vertex and index lists once
// (goal: within 3×). Each case times its reference in the same run and
// reports the ratio.
#include "EngineAssets/Meshes/GroomGeometry.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace quarn;

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(auto&& body) {
    Clock::time_point start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

MaterialFur cardFur(float clumping) {
    GroomBuild g;
    g.style = GroomStyle::cards;
    g.density = 40;
    g.curl = 0.3f;
    g.clumping = clumping;
    g.cardSegments = 16;
    return MaterialFur(g);
}

void GuidesAtTheCap(benchmark::State& state) {
    const MeshGeometry sphere = MeshGeometry::sphere(1, 100, 50);
    const MaterialFur clumped = cardFur(0.5f), loose = cardFur(0);
    double with = 0, without = 0;
    size_t strands = 0;
    for (auto _ : state) {
        double once = secondsOf([&] {
            GroomGeometry::Guides grown = GroomGeometry::guides(sphere, clumped);
            strands = grown.guides.size();
            benchmark::DoNotOptimize(grown.guides.data());
        });
        with += once;
        without += secondsOf([&] { benchmark::DoNotOptimize(GroomGeometry::guides(sphere, loose).guides.data()); });
        state.SetIterationTime(once);
    }
    const double n = double(state.iterations());
    state.counters["triangles"] = double(sphere.indices.size() / 3);
    state.counters["strands"] = double(strands);
    state.counters["msPerCall"] = with / n * 1000;
    state.counters["clumpingShare"] = with > 0 ? (with - without) / with : 0;
}
BENCHMARK(GuidesAtTheCap)->Unit(benchmark::kMillisecond)->UseManualTime();

void ShellsBesideACopy(benchmark::State& state) {
    const MeshGeometry sphere = MeshGeometry::sphere(1, 250, 200);
    const MaterialFur fur;
    double shells = 0, copies = 0;
    for (auto _ : state) {
        double once = secondsOf([&] { benchmark::DoNotOptimize(GroomGeometry::shells(sphere, fur)); });
        shells += once;
        copies += secondsOf([&] {
            std::vector<MeshVertex> vertices = sphere.vertices;
            std::vector<uint32_t> indices = sphere.indices;
            benchmark::DoNotOptimize(vertices.data());
            benchmark::DoNotOptimize(indices.data());
        });
        state.SetIterationTime(once);
    }
    state.counters["triangles"] = double(sphere.indices.size() / 3);
    state.counters["overCopy"] = copies > 0 ? shells / copies : 0;
}
BENCHMARK(ShellsBesideACopy)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
