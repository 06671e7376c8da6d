// Procedural textures: each generator's preset rendered at 512² beside a plain
// parallelRows fill of the same RGBA bytes with one colour. "ratio" is the
// median over rounds timed alternately of the render's time over the fill's;
// the four pattern generators take four samples a pixel and aim within 12.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineMeshBuild/Textures/TileNoise.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace quarn;

namespace {

void BM_ProceduralTextureRender(benchmark::State& state) {
    const auto generator = ProceduralTexture::allGenerators()[std::size_t(state.range(0))];
    const int64_t side = bench::briefRun() ? 64 : 512;
    ProceduralTexture texture = ProceduralTexture::preset(generator);
    texture.width = texture.height = side;
    auto render = [&] { benchmark::DoNotOptimize(texture.render()); };
    auto fill = [&] {
        benchmark::DoNotOptimize(TileNoise::parallelRows<uint8_t>(
            side, side * 4, 255, [&](int64_t, TileNoise::SharedPointer<uint8_t> row) {
                for (int64_t x = 0; x < side; ++x) {
                    row[4 * x] = 200;
                    row[4 * x + 1] = 120;
                    row[4 * x + 2] = 40;
                }
            }));
    };
    bench::AlternatingRounds timed;
    for (auto _ : state) timed.round(3, render, fill, 1);
    const bool pattern = generator == ProceduralTexture::Generator::windowGrid ||
                         generator == ProceduralTexture::Generator::checker ||
                         generator == ProceduralTexture::Generator::bricks ||
                         generator == ProceduralTexture::Generator::stripes;
    state.SetLabel(std::string(ProceduralTexture::name(generator)));
    state.counters["render_us"] = bench::medianOf(timed.first) * 1e6;
    state.counters["fill_us"] = bench::medianOf(timed.second) * 1e6;
    state.counters["ratio"] = timed.medianRatio();
    if (pattern) state.counters["aim_ratio"] = 12;
}
BENCHMARK(BM_ProceduralTextureRender)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
