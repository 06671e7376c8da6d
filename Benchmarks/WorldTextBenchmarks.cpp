// World text: prepare over 1,000 unchanged text meshes beside a plain loop
// filling the same uniforms from the same (TextMesh, GlobalTransform) pairs;
// prepare with one text changed beside laying that text out alone (add the
// unchanged case for the goal); and drawing the 1,000 items on the
// recording device with uploads, draws and bindings counted. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=3.
#include "EngineRendering/Sprites/WorldTextRenderer.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/RecordingRenderDevice.h"

#include "BriefRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;

namespace {

constexpr int worldTextBenchCount = 1000;

// Each benchmark function builds its own scene, so a text changed or a recording switched on in
// one does not reach another. The device is declared before the renderer because the renderer is
// initialised from it.
struct WorldTextBenchScene {
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    WorldTextRenderer renderer{device};
    World world;
    std::vector<Entity> entities;

    WorldTextBenchScene() {
        TextMeshComponents::registerComponents();
        device->keepsCommands = false;
        renderer.print = [](const std::string&) {};
        for (int i = 0; i < worldTextBenchCount; ++i) {
            TextMesh mesh;
            mesh.text = "Sign " + std::to_string(i);
            mesh.outlineWidth = 0.05f;
            // A grid of 40 columns and 25 rows, with depth cycling through 0 to -6: entity 500
            // lands at (20, 12, -3).
            entities.push_back(world.spawn(Transform(vec3{float(i % 40), float(i / 40), -float(i % 7)}), mesh));
        }
        world.propagateTransforms(JobSystem::shared());
        // Preparing once here keeps the first pass over the 1,000 new texts out of the timed
        // loops. The transforms are propagated before it.
        renderer.prepare(world, nullptr);
    }
};

void BM_WorldTextPrepareUnchanged1000(benchmark::State& state) {
    WorldTextBenchScene scene;
    for (auto _ : state) {
        scene.renderer.prepare(scene.world, nullptr);
        benchmark::DoNotOptimize(scene.renderer.items().data());
    }
    state.counters["items"] = double(scene.renderer.items().size());
}
BENCHMARK(BM_WorldTextPrepareUnchanged1000)->Unit(benchmark::kMicrosecond);

void BM_WorldTextPlainUniformLoop1000(benchmark::State& state) {
    WorldTextBenchScene scene;
    std::vector<std::pair<TextMesh, GlobalTransform>> pairs;
    // The pairs are copied out before timing, so the loop below walks one vector and pays nothing
    // for the world's query.
    scene.world.query<TextMesh, GlobalTransform>(
        [&](Entity, const TextMesh& mesh, const GlobalTransform& global) { pairs.emplace_back(mesh, global); });
    std::vector<WorldTextRenderer::DrawUniforms> out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so after the first iteration has grown the vector the later
        // ones fill it without allocating.
        out.clear();
        for (const auto& [mesh, global] : pairs) {
            WorldTextRenderer::DrawUniforms u;
            u.model = global.matrix;
            // The unused fourth components carry flags: right[3] is 1 for a billboard, up[3] is 1
            // for a mesh that is not double-sided.
            u.right[3] = mesh.billboard ? 1.0f : 0.0f;
            u.up[3] = mesh.doubleSided ? 0.0f : 1.0f;
            u.color = {mesh.color.x, mesh.color.y, mesh.color.z, std::min(mesh.opacity, 1.0f)};
            const vec3 e = mesh.emissiveColor * mesh.emissiveStrength;
            u.emissive = {e.x, e.y, e.z, 0};
            // The width goes in the fourth component, capped at 0.12 and multiplied by 4: the
            // scene's 0.05 gives 0.2, anything from 0.12 up gives 0.48, and zero or less gives 0.
            u.outlineColor = {mesh.outlineColor.x, mesh.outlineColor.y, mesh.outlineColor.z,
                              mesh.outlineWidth > 0 ? 4 * std::min(mesh.outlineWidth, 0.12f) : 0};
            // The glow takes the emissive colour if any channel of it is non-zero, otherwise the
            // text's own colour.
            const vec3 g = (e.x != 0 || e.y != 0 || e.z != 0 ? e : mesh.color) * mesh.glowStrength;
            u.glowColor = {g.x, g.y, g.z, mesh.glowSize > 0 ? 4 * std::min(mesh.glowSize, 0.12f) : 0};
            out.push_back(u);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WorldTextPlainUniformLoop1000)->Unit(benchmark::kMicrosecond);

void BM_WorldTextPrepareOneChanged1000(benchmark::State& state) {
    WorldTextBenchScene scene;
    bool flip = false;
    for (auto _ : state) {
        // Flipping makes the text differ from the previous one on every iteration, including the
        // first, where entity 500 still reads "Sign 500". A fixed string would be a real change
        // only once.
        flip = !flip;
        scene.world.modify<TextMesh>(scene.entities[500],
                                     [&](TextMesh& m) { m.text = flip ? "Changed sign" : "Sign 500"; });
        scene.renderer.prepare(scene.world, nullptr);
        benchmark::DoNotOptimize(scene.renderer.items().data());
    }
}
BENCHMARK(BM_WorldTextPrepareOneChanged1000)->Unit(benchmark::kMicrosecond);

void BM_WorldTextGeometryOfOneText(benchmark::State& state) {
    WorldTextBenchScene scene;
    // One font and one atlas serve all iterations, so getting or building them is not timed. The
    // two strings are the ones the one-changed benchmark alternates between, which keeps the two
    // times comparable.
    std::shared_ptr<const Font> font = scene.renderer.font("", nullptr);
    GlyphAtlas atlas(512);
    TextMesh mesh;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        mesh.text = flip ? "Changed sign" : "Sign 500";
        TextMeshGeometry geometry(mesh, font, atlas);
        benchmark::DoNotOptimize(geometry.vertices.data());
    }
}
BENCHMARK(BM_WorldTextGeometryOfOneText)->Unit(benchmark::kMicrosecond);

void BM_WorldTextDrawOnTheRecordingDevice1000(benchmark::State& state) {
    WorldTextBenchScene scene;
    int64_t uploads = 0, draws = 0, pipelines = 0, samplers = 0;
    const Mat4 view = Mat4::lookAt({20, 12, 30}, {20, 12, 0}, {0, 1, 0});
    for (auto _ : state) {
        // Only the draw call is timed; opening the frame, counting the commands and closing the
        // frame happen while the clock is paused.
        state.PauseTiming();
        // The scene's constructor turned this off, and the counts below are read from the kept
        // commands. Clearing them first leaves just this frame's lines.
        scene.device->keepsCommands = true;
        scene.device->commands.clear();
        scene.device->beginFrame({64, 64});
        auto pass = scene.device->beginWindowPass();
        state.ResumeTiming();
        scene.renderer.draw(*pass, view, {20, 12, 30}, false);
        state.PauseTiming();
        // Reset on each iteration, so the reported counters describe the last frame and do not
        // grow with the iteration count.
        uploads = draws = pipelines = samplers = 0;
        for (const std::string& line : scene.device->commands) {
            // Each comparison adds 0 or 1. The space in "draw " keeps out commands whose longer
            // names merely begin with draw, and "setPipeline" must match the whole line.
            uploads += line.starts_with("setUniformData 160 2");
            draws += line.starts_with("draw ");
            pipelines += line == "setPipeline";
            samplers += line.starts_with("setSampler");
        }
        scene.device->endPass();
        scene.device->endFrame();
        // The clock has to be running again before the next iteration, which begins by pausing it.
        state.ResumeTiming();
    }
    state.counters["items"] = double(scene.renderer.items().size());
    state.counters["uploads"] = double(uploads);
    state.counters["draws"] = double(draws);
    state.counters["pipelines"] = double(pipelines);
    state.counters["samplers"] = double(samplers);
}
BENCHMARK(BM_WorldTextDrawOnTheRecordingDevice1000)->Unit(benchmark::kMicrosecond);

} // namespace
