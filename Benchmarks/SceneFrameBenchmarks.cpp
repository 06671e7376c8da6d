// The scene renderer's whole frame on the Vulkan device (lavapipe without a
// GPU): one lit cube, and the shadowed main-road scene (a sun with cascades,
// a shadowed spot, two point lights, one shadowed), at 1280x720 beside the
// device's own clear-and-triangle frame at the same size, in the same run.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/ResourceBundle.h"
#include "EngineRendering/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{1280, 720};

// Wall seconds per frame of the latest triangle run, registered first so the
// cube frame reports its ratio to it.
double triangleFrameSeconds = 0;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::shared_ptr<VulkanRenderDevice> openDevice(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return nullptr;
    }
    return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
}

// The reference: a screen pass cleared and one window-covering triangle.
void BM_ClearAndTriangleFrame1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    PipelineDescriptor d(ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders"), VertexLayout::none());
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    auto pipeline = device->makePipeline(d);
    auto scene = device->makeTexture({TextureMipLevel{1, 1, {255, 128, 0, 255}}}, TextureFormat::rgba8Unorm);
    auto sampler = device->makeSampler(SamplerDescriptor());
    BlitConstants constants(frameSize, frameSize);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        device->beginFrame(frameSize);
        auto pass = device->beginScreenPass({0.1f, 0.2f, 0.3f, 1}, 1);
        pass->setPipeline(pipeline);
        pass->setTexture(scene, 1);
        pass->setSampler(sampler, 1);
        pass->setPushConstants(constants);
        pass->draw(3, 1);
        device->endFrame();
    }
    triangleFrameSeconds = seconds(start) / double(state.iterations());
    device->waitIdle();
}
BENCHMARK(BM_ClearAndTriangleFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The renderer's frame: preparation, the instance upload, the environment
// and the main pass of one default-material cube under the sun.
void BM_OneCubeFrame1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    // The quality sets the shadow atlas the sun renders into.
    const RenderQuality quality = state.range(0) ? RenderQuality::high : RenderQuality::low;
    test::TestSceneHost host(device, frameSize, quality);
    auto renderer = std::make_shared<SceneRenderer>(host);
    renderer->messageSink = nullptr;
    World world;
    world.spawn(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}), Camera());
    DirectionalLight sun;
    sun.direction = vec3{0.5f, -1.0f, 0.6f};
    world.spawn(Transform(), sun);
    world.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        device->beginFrame(frameSize);
        Frame frame(device, std::make_shared<CountingRenderPass>());
        renderer->renderOffscreen(world, host, frame);
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer->draw(*pass);
        device->endFrame();
    }
    double perFrame = seconds(start) / double(state.iterations());
    device->waitIdle();
    if (triangleFrameSeconds > 0) state.counters["ratio_to_triangle"] = perFrame / triangleFrameSeconds;
    state.counters["drawCalls"] = double(renderer->stats().list.drawCalls);
}
BENCHMARK(BM_OneCubeFrame1280x720)
    ->ArgName("highQuality")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The main-road scene at low quality, with the renderer's own CPU time per
// frame (preparation, the offscreen passes and the main pass recorded).
void BM_MainRoadFrame1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    test::TestSceneHost host(device, frameSize, RenderQuality::low);
    auto renderer = std::make_shared<SceneRenderer>(host);
    renderer->messageSink = nullptr;
    test::registerMainRoadMaterials(*renderer);
    World world;
    test::buildMainRoadScene(world, false);
    double rendererSeconds = 0;
    auto frame = [&] {
        device->beginFrame(frameSize);
        auto start = std::chrono::steady_clock::now();
        Frame f(device, std::make_shared<CountingRenderPass>());
        renderer->renderOffscreen(world, host, f);
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer->draw(*pass);
        rendererSeconds += seconds(start);
        device->endFrame();
    };
    for (int i = 0; i < 3; ++i) frame(); // pipelines and the atlas made
    device->waitIdle();
    rendererSeconds = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) frame();
    double perFrame = seconds(start) / double(state.iterations());
    device->waitIdle();
    if (triangleFrameSeconds > 0) state.counters["ratio_to_triangle"] = perFrame / triangleFrameSeconds;
    state.counters["renderer_cpu_us"] = rendererSeconds / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_MainRoadFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
