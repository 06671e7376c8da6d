// 100,000 sprites in four atlases: filling the batch from the world and
// preparing it, beside a plain loop that writes the same 400,000 vertices and
// 600,000 indices from precomputed corners; rendering that batch on the
// recording device, with its draws and state changes counted beside the
// group changes of the sorted order; and packing 1,000 images of mixed sizes
// (page retries included) beside one shelf packer placing the same padded
// rectangles once. Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=3 to interleave.
#include "EngineRendering/Sprites/SpriteRenderer.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineText/ShelfPacker.h"
#include "Support/RecordingRenderDevice.h"

#include "BriefRun.h"
#include "SeededGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;
using quarn::testing::RecordingTexture;

namespace {

int64_t spriteBenchCount() { return bench::briefRun() ? 2000 : 100000; }

// The constructor draws and prepares the whole world once and keeps the resulting vertices, so the
// plain loop starts from corners already placed and sorted. The benchmarks share this one scene,
// so a setting that one of them changes, such as keepsCommands, has to be put back.
struct SpriteBenchScene {
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    SpriteRenderer renderer{device, SpriteRenderer::DepthMode::tested(true)};
    World world;
    std::vector<std::array<SpriteVertex, 4>> corners;

    SpriteBenchScene() {
        device->keepsCommands = false;
        for (int a = 0; a < 4; ++a) {
            std::vector<SpriteFrame> frames;
            for (int f = 0; f < 8; ++f) frames.push_back({"f" + std::to_string(f), f * 16, 0, 16, 16, {}, {}, {}});
            renderer.registerAtlas(std::make_shared<SpriteAtlas>(std::make_shared<RecordingTexture>(), frames,
                                                                 nullptr, 16),
                                   "atlas" + std::to_string(a));
        }
        bench::SeededGenerator random;
        for (int64_t i = 0; i < spriteBenchCount(); ++i) {
            // Submission interleaves the four atlases; each atlas has its own
            // order, so the sorted batch holds four runs, one per group.
            Sprite sprite(SpriteAtlasHandle("atlas" + std::to_string(i % 4)), i % 8);
            // Sprite 6 gets atlas 2, frame 6 and order 2. Since 4 divides 8, an atlas shows just
            // two of its eight frames: atlas 2 shows frames 2 and 6.
            sprite.order = float(i % 4);
            // Braces evaluate left to right, so x takes the first random number and y the second
            // with every compiler; parentheses would leave that order open.
            world.spawn(Transform(vec3{random.next() * 100, random.next() * 100, 0}), sprite);
        }
        world.propagateTransforms(JobSystem::shared());
        renderer.draw(world);
        const SpriteBatchData data = renderer.batch().prepare();
        renderer.batch().clear();
        corners.resize(data.vertices.size() / 4);
        for (size_t i = 0; i < corners.size(); ++i) std::copy_n(data.vertices.begin() + 4 * i, 4, corners[i].begin());
    }
};

SpriteBenchScene& spriteBenchScene() {
    static SpriteBenchScene scene;
    return scene;
}

void BM_SpriteDrawWorldAndPrepare100k(benchmark::State& state) {
    SpriteBenchScene& scene = spriteBenchScene();
    // Kept outside the loop so that prepare can fill the same buffers again, without later
    // iterations having to allocate new ones.
    SpriteBatchData data;
    for (auto _ : state) {
        scene.renderer.draw(scene.world);
        scene.renderer.batch().prepare(data);
        benchmark::DoNotOptimize(data.vertices.data());
        scene.renderer.batch().clear();
    }
    state.counters["draws"] = double(data.draws.size());
    state.counters["vertices"] = double(data.vertices.size());
}
BENCHMARK(BM_SpriteDrawWorldAndPrepare100k)->Unit(benchmark::kMillisecond);

// The reference: the same vertices and indices from corners computed beforehand.
void BM_SpritePlainVertexLoop100k(benchmark::State& state) {
    SpriteBenchScene& scene = spriteBenchScene();
    std::vector<SpriteVertex> vertices;
    std::vector<uint32_t> indices;
    for (auto _ : state) {
        const size_t n = scene.corners.size();
        vertices.resize(n * 4);
        indices.resize(n * 6);
        // A sprite's two triangles share the diagonal from corner 0 to corner 2: sprite 2 owns
        // vertices 8 to 11 and writes 8, 9, 10, 8, 10, 11 at index positions 12 to 17.
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(vertices.data() + 4 * i, scene.corners[i].data(), sizeof(scene.corners[i]));
            const auto b = uint32_t(4 * i);
            uint32_t* q = indices.data() + 6 * i;
            q[0] = b, q[1] = b + 1, q[2] = b + 2, q[3] = b, q[4] = b + 2, q[5] = b + 3;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_SpritePlainVertexLoop100k)->Unit(benchmark::kMillisecond);

void BM_SpriteRenderOnTheRecordingDevice100k(benchmark::State& state) {
    SpriteBenchScene& scene = spriteBenchScene();
    scene.device->keepsCommands = true;
    int64_t drawCalls = 0, stateChanges = 0, groupChanges = 0;
    for (auto _ : state) {
        // Filling the batch, preparing it for the group count and opening the pass stay off the
        // clock, so that only render is timed.
        state.PauseTiming();
        scene.renderer.draw(scene.world);
        const SpriteBatchData data = scene.renderer.batch().prepare();
        groupChanges = int64_t(data.draws.size());
        // Drops the previous frame's log, so the count below covers one frame and not a running
        // total.
        scene.device->commands.clear();
        scene.device->beginFrame({64, 64});
        auto pass = scene.device->beginWindowPass();
        state.ResumeTiming();
        drawCalls = scene.renderer.render(*pass, Mat4::identity).drawCalls;
        state.PauseTiming();
        stateChanges = 0;
        // Each matching line adds one, as true converts to 1. setPipeline has to be the whole
        // line, while texture and sampler lines match by their start, whatever follows the name.
        for (const std::string& line : scene.device->commands)
            stateChanges += line == "setPipeline" || line.starts_with("setTexture") || line.starts_with("setSampler");
        scene.device->endPass();
        scene.device->endFrame();
        // The timer has to be running when the body ends, because the library stops it itself
        // after the last iteration.
        state.ResumeTiming();
    }
    scene.device->keepsCommands = false;
    state.counters["sprites"] = double(spriteBenchCount());
    state.counters["draw_calls"] = double(drawCalls);
    state.counters["state_changes"] = double(stateChanges);
    state.counters["group_changes"] = double(groupChanges);
}
BENCHMARK(BM_SpriteRenderOnTheRecordingDevice100k)->Unit(benchmark::kMillisecond);

struct PackBench {
    SpriteAtlasBuilder builder{1, 1, 4096};
    std::vector<std::pair<int64_t, int64_t>> rectangles;
    int64_t side = 0;
    PackBench() {
        bench::SeededGenerator random;
        const int count = bench::briefRun() ? 100 : 1000;
        for (int i = 0; i < count; ++i) {
            // next() stays below 1, so the cast gives sides of 4 to 63 pixels. w is drawn before
            // h, which keeps the sizes the same in every run.
            const auto w = int64_t(4 + random.next() * 60), h = int64_t(4 + random.next() * 60);
            builder.add("image" + std::to_string(i), Image(w, h, std::vector<uint8_t>(size_t(w * h * 4), 128)));
            rectangles.push_back({w + 3, h + 3});
        }
        // This untimed pack finds the width of the page the builder settles on, which the shelf
        // packer's benchmark uses for both sides of its page.
        side = builder.pack().image.width();
        // Tallest first, so a shelf opened for one rectangle is high enough for those after it.
        // Equal heights keep the order they were added in.
        std::stable_sort(rectangles.begin(), rectangles.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
    }
};

PackBench& packBench() {
    static PackBench bench;
    return bench;
}

void BM_SpriteAtlasPack1000(benchmark::State& state) {
    PackBench& bench = packBench();
    for (auto _ : state) benchmark::DoNotOptimize(bench.builder.pack());
    state.counters["page_side"] = double(bench.side);
}
BENCHMARK(BM_SpriteAtlasPack1000)->Unit(benchmark::kMillisecond);

// The reference: the final page's shelf packer placing the padded rectangles once.
void BM_SpriteShelfPackerOnce1000(benchmark::State& state) {
    PackBench& bench = packBench();
    for (auto _ : state) {
        // A new packer for each iteration, since a used one has its space taken and the next pass
        // would start on a partly filled page.
        ShelfPacker packer(bench.side, bench.side);
        for (const auto& [w, h] : bench.rectangles) benchmark::DoNotOptimize(packer.pack(w, h));
    }
}
BENCHMARK(BM_SpriteShelfPackerOnce1000)->Unit(benchmark::kMillisecond);

} // namespace

