#include "EngineGraphics/DebugDraw.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/TransientRing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quarn;

// A frame of per-draw uniform blocks through the upload ring: after the
// first frame the ring makes no chunk, so this is the steady-state cost.
static void TransientRingUniformFrame(benchmark::State& state) {
    std::vector<std::unique_ptr<std::vector<uint8_t>>> chunks;
    TransientRing<int> ring([&](int64_t size) {
        chunks.push_back(std::make_unique<std::vector<uint8_t>>(size_t(size)));
        return std::make_pair(int(chunks.size()), chunks.back()->data());
    });
    std::vector<uint8_t> block(192, 7);
    const int64_t draws = state.range(0);
    for (auto _ : state) {
        ring.reset();
        for (int64_t i = 0; i < draws; ++i) benchmark::DoNotOptimize(ring.upload(block, 256));
    }
    state.SetItemsProcessed(state.iterations() * draws);
    state.counters["chunks"] = double(chunks.size());
}
BENCHMARK(TransientRingUniformFrame)->Arg(1000)->Arg(10000);

// Full sRGB and linear chains of a 1024x1024 RGBA8 image.
static void MipChainGenerate(benchmark::State& state) {
    const int64_t side = 1024;
    std::vector<uint8_t> pixels(size_t(side * side * 4));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 + (i >> 12));
    const bool srgb = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(MipChain::generate(pixels, side, side, srgb));
    state.SetBytesProcessed(state.iterations() * int64_t(pixels.size()));
}
BENCHMARK(MipChainGenerate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A frame of debug shapes queued and aged away again.
static void DebugDrawFrame(benchmark::State& state) {
    DebugDraw draw;
    const vec4 color{1, 0.5f, 0, 1};
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            float x = float(i);
            draw.line({x, 0, 0}, {x, 1, 0}, color);
            draw.box(Bounds({x, 0, 0}, {0.5f, 0.5f, 0.5f}), color);
            draw.sphere({x, 2, 0}, 0.5f, color);
            draw.arrow({x, 0, 0}, {x, 0, 2}, color);
        }
        draw.beginFrame(1.0f / 60);
    }
    state.SetItemsProcessed(state.iterations() * 100 * (1 + 12 + 96 + 5));
}
BENCHMARK(DebugDrawFrame);
