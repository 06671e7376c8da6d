// Recording 256 visible decals into a scene pass on the Vulkan device
// (lavapipe without a GPU), beside a hand-written loop that binds the same
// 240-byte constants and texture and draws the same 36 vertices per decal,
// in the same run; and the decal renderer's own work into a pass that does
// nothing. Only the recording is timed, not the frame's execution.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineGraphics/Frame.h"
#include "EngineRendering/Effects/DecalRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "NullPass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{320, 180};
constexpr int decalCount = 256;

double referenceSeconds = 0;

std::shared_ptr<VulkanRenderDevice> openDevice(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return nullptr;
    }
    return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
}

Mat4 viewProjection() {
    return Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 100.0f) * Mat4::lookAt({0, 12, 10}, {0, 0, 0}, {0, 1, 0});
}

/// Small decals in a 16 × 16 grid on the floor, all in view.
void spawnDecals(World& world) {
    for (int i = 0; i < decalCount; ++i) {
        Decal decal;
        decal.tint = {1, float(i % 7) / 7, 0.2f};
        decal.sortOrder = i % 5;
        vec3 at{float(i % 16) - 7.5f, 0, float(i / 16) - 7.5f};
        world.spawn(Transform(Mat4::translation(at) * Mat4::rotation(-1.5707964f, {1, 0, 0}) *
                              Mat4::scale({0.5f, 0.5f, 0.5f})),
                    decal);
    }
    world.propagateTransforms(JobSystem::shared());
}

struct Setup {
    std::shared_ptr<VulkanRenderDevice> device;
    ParticleSceneDepth depth;
};

std::optional<Setup> setUp(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return std::nullopt;
    auto texture = device->makeTexture(
        TextureDescriptor{frameSize.width, frameSize.height, TextureFormat::depth32Float, false});
    return Setup{device, ParticleSceneDepth{texture, viewProjection()}};
}

/// Times `record` inside an open scene pass of each frame.
template <class Record>
double run(benchmark::State& state, VulkanRenderDevice& device, const std::shared_ptr<GPUTexture>& depth,
           Record record) {
    double total = 0;
    for (auto _ : state) {
        device.beginFrame(frameSize);
        device.beginDepthPass(depth, 1);
        device.endPass();
        auto pass = device.beginScreenPass({0, 0, 0, 1}, 1);
        auto start = std::chrono::steady_clock::now();
        record(*pass);
        double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(once);
        total += once;
        device.endFrame();
    }
    device.waitIdle();
    return total / double(state.iterations());
}

// The reference: the same bindings and draws, one pipeline, no decal work.
void BM_BareDecalDraws256(benchmark::State& state) {
    auto setup = setUp(state);
    if (!setup) return;
    PipelineDescriptor d(ShaderSource::load("decal", "decal", ResourceBundle::engineResources()), VertexLayout::none());
    d.cullMode = CullMode::front;
    d.depthTest = false;
    d.depthWrite = false;
    d.blendMode = BlendMode::alpha;
    auto pipeline = setup->device->makePipeline(d);
    auto sampler = setup->device->makeSampler(SamplerDescriptor());
    const uint8_t white[4] = {255, 255, 255, 255};
    auto texture = setup->device->makeTexture({TextureMipLevel{1, 1, {white, white + 4}}}, TextureFormat::rgba8Unorm);
    World world;
    spawnDecals(world);
    std::vector<DecalRenderer::Uniforms> constants;
    Mat4 inverseViewProj = viewProjection().inverse();
    world.query<Decal, GlobalTransform>([&](Entity, const Decal& decal, const GlobalTransform& transform) {
        constants.push_back(DecalRenderer::uniforms(decal, transform.matrix, inverseViewProj, false));
    });
    referenceSeconds = run(state, *setup->device, setup->depth.texture, [&](RenderPass& pass) {
        pass.setPipeline(pipeline);
        pass.setSampler(sampler, 1);
        pass.setTexture(setup->depth.texture, 2);
        for (const DecalRenderer::Uniforms& u : constants) {
            pass.setUniformData(u, 2, ShaderStage::all);
            pass.setTexture(texture, 1);
            pass.draw(36, 1);
        }
    });
}
BENCHMARK(BM_BareDecalDraws256)->Unit(benchmark::kMicrosecond)->UseManualTime();

/// The decal renderer with the benchmark's decals gathered, drawing them
/// without textures or graphs.
struct Decals {
    DecalRenderer renderer;
    const ParticleSceneDepth& depth;
    DecalRenderer::TextureLookup texture = [](const TextureHandle&) { return std::shared_ptr<GPUTexture>(); };
    DecalRenderer::GraphLookup graph = [](const MaterialHandle&) { return std::optional<DecalRenderer::Graph>(); };

    explicit Decals(const Setup& setup) : renderer(setup.device), depth(setup.depth) {
        World world;
        spawnDecals(world);
        renderer.gather(world);
    }
    void draw(RenderPass& pass) { renderer.draw(pass, viewProjection(), false, depth, 0, texture, graph); }
};

void report(benchmark::State& state, double perFrame) {
    state.counters["ms_per_frame"] = perFrame * 1e3;
    if (referenceSeconds > 0) state.counters["ratio_to_bare_draws"] = perFrame / referenceSeconds;
}

// The decal renderer: culling, order, per-decal constants and inverses,
// texture lookup and the draws.
void BM_RecordVisibleDecals256(benchmark::State& state) {
    auto setup = setUp(state);
    if (!setup) return;
    Decals decals(*setup);
    double perFrame = run(state, *setup->device, setup->depth.texture, [&](RenderPass& pass) { decals.draw(pass); });
    CountingRenderPass counting;
    counting.inner = std::make_shared<bench::NullPass>();
    decals.draw(counting);
    state.counters["decals_drawn"] = double(counting.drawCalls());
    report(state, perFrame);
}
BENCHMARK(BM_RecordVisibleDecals256)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The decal renderer's own share: the same frame into a pass that does
// nothing, so the device's recording cost drops out.
void BM_DecalWorkIntoANullPass256(benchmark::State& state) {
    auto setup = setUp(state);
    if (!setup) return;
    Decals decals(*setup);
    bench::NullPass pass;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) decals.draw(pass);
    report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations()));
}
BENCHMARK(BM_DecalWorkIntoANullPass256)->Unit(benchmark::kMicrosecond);

} // namespace
