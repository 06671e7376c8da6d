// Leaf atlases, each beside a reference in the same run:
// - one 512² atlas painted on all workers beside the same atlas on the
//   calling thread alone ("speedup" is one worker's time over all workers'),
//   with "equal_bytes" 1 when both give the same images;
// - the push-pull fill of five 512² channels beside one pass multiplying
//   each by its alpha;
// - 1,000 leaves of 60 px beside a plain loop writing as many pixels into one
//   float channel.
// Each ratio is the median of rounds timed alternately, so both sides meet
// the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace quarn;

namespace {

using Painter = MeshBuildLeafPainter;

int64_t atlasResolution() { return bench::briefRun() ? 64 : 512; }

void BM_LeafAtlasOnAllWorkers(benchmark::State& state) {
    const int64_t N = atlasResolution();
    const MeshBuildLeafLook look = MeshBuildLeafLook::fern;
    const MeshBuildLeafTextures all = Painter::paint(look, N);
    const MeshBuildLeafTextures one = Painter::paint(look, N, TileNoise::RowThreads::one);
    auto single = [&] { benchmark::DoNotOptimize(Painter::paint(look, N, TileNoise::RowThreads::one)); };
    auto shared = [&] { benchmark::DoNotOptimize(Painter::paint(look, N)); };
    bench::AlternatingRounds timed;
    for (auto _ : state) timed.round(1, single, shared, 1);
    state.counters["one_worker_ms"] = bench::medianOf(timed.first) * 1e3;
    state.counters["all_workers_ms"] = bench::medianOf(timed.second) * 1e3;
    state.counters["speedup"] = timed.medianRatio();
    state.counters["aim_speedup"] = 2.5;
    state.counters["equal_bytes"] = all == one ? 1 : 0;
}
BENCHMARK(BM_LeafAtlasOnAllWorkers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PushPullFill(benchmark::State& state) {
    const int64_t N = atlasResolution();
    // One variant at the atlas's size: leaf edges and gaps as the fill sees them.
    const Painter::Canvas atlas = Painter::paintVariant(MeshBuildLeafLook::broadleaf, 0, N);
    const std::vector<std::vector<float>> channels = {atlas.r, atlas.g, atlas.b, atlas.h, atlas.ao};
    auto fill = [&] { benchmark::DoNotOptimize(Painter::pushPullFill(channels, atlas.a, N)); };
    auto multiply = [&] {
        std::vector<std::vector<float>> out(channels.size(), std::vector<float>(atlas.a.size()));
        for (std::size_t c = 0; c < channels.size(); ++c)
            for (std::size_t i = 0; i < atlas.a.size(); ++i) out[c][i] = channels[c][i] * atlas.a[i];
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state) fill();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(9), 3, fill, multiply).medianRatio();
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_PushPullFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Leaves(benchmark::State& state) {
    constexpr int64_t size = 512, count = 1000;
    constexpr float length = 60, width = 24;
    Painter::Canvas canvas(size);
    std::vector<vec2> bases;
    Painter::Random random(7);
    for (int64_t i = 0; i < count; ++i) bases.emplace_back(random.range(80, 432), random.range(80, 432));
    // The pixels the leaves visit: each leaf's bounding square, (2 × 84 + 1)².
    const int64_t side = int64_t(2 * (length + width)) + 1;
    auto leaves = [&] {
        for (int64_t i = 0; i < count; ++i)
            Painter::leaf(canvas, bases[std::size_t(i)], float(i) * 0.37f, length, width,
                          Painter::Outline::broad, vec3(0.1f, 0.3f, 0.05f), 6, 0.1f, 0.5f);
        benchmark::DoNotOptimize(canvas.r.data());
    };
    std::vector<float> channel(std::size_t(size * size));
    auto plain = [&] {
        for (int64_t i = 0; i < count; ++i) {
            const int64_t x0 = int64_t(bases[std::size_t(i)].x) - side / 2;
            const int64_t y0 = int64_t(bases[std::size_t(i)].y) - side / 2;
            for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y0 + side, size); ++y)
                for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + side, size); ++x)
                    channel[std::size_t(y * size + x)] = channel[std::size_t(y * size + x)] * 0.5f + 0.25f;
        }
        benchmark::DoNotOptimize(channel.data());
    };
    for (auto _ : state) leaves();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(7), 1, leaves, plain).medianRatio();
}
BENCHMARK(BM_Leaves)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
