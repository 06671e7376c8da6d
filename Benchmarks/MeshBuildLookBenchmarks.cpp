// Surface look textures, each beside a reference in the same run:
// - one 512² texture set painted on all workers beside the same set on the
//   calling thread alone ("speedup" is one worker's time over all workers'),
//   with "equal_bytes" 1 when both give the same images;
// - sampling every look per texel beside a 4-octave fbm at the same points,
//   one "ratio_<look>" counter each and the heaviest as "heaviest_ratio";
// - a cache hit of a 512² set beside copying one 512² RGBA image.
// Each ratio is the median of rounds timed alternately, so both sides meet
// the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Looks/MeshBuildLookSampler.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Textures/TileNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// A brief run paints a small set, so the sanitized pass stays short.
int64_t setResolution() { return bench::briefRun() ? 64 : 512; }

void BM_LookTexturesOnAllWorkers(benchmark::State& state) {
    const int64_t N = setResolution();
    const MeshBuildLook look = MeshBuildLook::brick;
    const MeshBuildLookTextures all = MeshBuildLookTextures::generated(look, 2, N);
    const MeshBuildLookTextures one = MeshBuildLookTextures::generated(look, 2, N, TileNoise::RowThreads::one);
    auto single = [&] {
        benchmark::DoNotOptimize(MeshBuildLookTextures::generated(look, 2, N, TileNoise::RowThreads::one));
    };
    auto shared = [&] { benchmark::DoNotOptimize(MeshBuildLookTextures::generated(look, 2, N)); };
    bench::AlternatingRounds timed;
    for (auto _ : state) timed.round(1, single, shared, 1);
    state.counters["one_worker_ms"] = bench::medianOf(timed.first) * 1e3;
    state.counters["all_workers_ms"] = bench::medianOf(timed.second) * 1e3;
    state.counters["speedup"] = timed.medianRatio();
    state.counters["aim_speedup"] = 3;
    state.counters["equal_bytes"] = all == one ? 1 : 0;
    state.counters["resolution"] = double(N);
}
BENCHMARK(BM_LookTexturesOnAllWorkers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SamplePerTexel(benchmark::State& state) {
    constexpr int side = 64;
    std::vector<std::pair<float, float>> points;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) points.emplace_back((float(i) + 0.5f) / side, (float(j) + 0.5f) / side);
    auto fbm = [&] {
        float sum = 0;
        for (const auto& [u, v] : points) sum += TileNoise::fbm(u, v, 3, 3, 4, 17, 0.5f);
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state)
        for (const auto& [u, v] : points)
            benchmark::DoNotOptimize(MeshBuildLookSampler::sample(MeshBuildLook::dirt, u, v, 0.5f));
    double heaviest = 0;
    for (MeshBuildLook look : EnumText<MeshBuildLook>::allCases) {
        auto sample = [&] {
            float sum = 0;
            for (const auto& [u, v] : points) sum += MeshBuildLookSampler::sample(look, u, v, 0.5f).red;
            benchmark::DoNotOptimize(sum);
        };
        const double ratio = bench::alternatingRounds(bench::briefOr(9), 1, sample, fbm).medianRatio();
        state.counters["ratio_" + std::string(EnumText<MeshBuildLook>::name(look))] = ratio;
        heaviest = std::max(heaviest, ratio);
    }
    state.counters["heaviest_ratio"] = heaviest;
}
BENCHMARK(BM_SamplePerTexel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CacheHit(benchmark::State& state) {
    const int64_t N = setResolution();
    MeshBuildLookTextures::textures(MeshBuildLook::stone, 1, N);
    const Image image(512, 512, std::vector<uint8_t>(512 * 512 * 4, 77));
    auto hit = [&] { benchmark::DoNotOptimize(MeshBuildLookTextures::textures(MeshBuildLook::stone, 1, N)); };
    auto copy = [&] {
        Image copied = image;
        benchmark::DoNotOptimize(copied.pixels().data());
    };
    for (auto _ : state) hit();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(11), 200, hit, copy).medianRatio();
    state.counters["aim_ratio"] = 0.01;
}
BENCHMARK(BM_CacheHit);

} // namespace
