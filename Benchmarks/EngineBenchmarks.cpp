// The engine's frame: its own cost on a device and window that do nothing
// (empty game), as a share of a 60 Hz frame and in heap allocations; and a
// frame drawing one triangle at 1280x720 on the Vulkan device beside the
// same frame driven on the device alone (the device-only loop of the Vulkan
// benchmarks, with the window pass the engine opens); and the debug
// overlay's rebuild with a full profiler timeline.
#include "Support/SideBySide.h"
#include "CountingAllocator.h"
#include "Engine/Engine.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "NullPass.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/RecordingWindow.h"

#include <benchmark/benchmark.h>

#include "Engine/DebugOverlay.h"
#include "EngineCore/Diagnostics/Profiler.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{1280, 720};

/// A device whose frame does nothing and keeps no record, so that only the
/// engine's own work is measured.
class IdleDevice final : public testing::RecordingRenderDevice {
public:
    IdleDevice() : pass(std::make_shared<testing::RecordingRenderPass>(*this, frameSize)) {}
    bool beginFrame(PixelSize, std::optional<PixelSize>) override { return true; }
    std::shared_ptr<RenderPass> beginScreenPass(std::array<float, 4>, float) override { return pass; }
    std::shared_ptr<RenderPass> beginWindowPass() override { return pass; }
    void endPass() override {}
    std::optional<Image> endFrame() override { return std::nullopt; }

private:
    std::shared_ptr<RenderPass> pass;
};

struct EmptyGame final : Game {
    void setup(Engine&) override {}
    void update(Engine&, float) override {}
    void render(Engine&, RenderPass&) override {}
};

/// Draws the window-covering triangle of the blit shader.
struct TriangleGame final : Game {
    std::shared_ptr<RenderPipeline> pipeline;
    std::shared_ptr<GPUTexture> texture;
    std::shared_ptr<GPUSampler> sampler;
    BlitConstants constants{frameSize, frameSize};

    void setup(Engine& engine) override { prepare(*engine.device()); }
    void prepare(RenderDevice& device) {
        PipelineDescriptor d(ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders"),
                             VertexLayout::none());
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        pipeline = device.makePipeline(d);
        texture = device.makeTexture({TextureMipLevel{1, 1, {255, 128, 0, 255}}}, TextureFormat::rgba8Unorm);
        sampler = device.makeSampler(SamplerDescriptor());
    }
    void update(Engine&, float) override {}
    void render(Engine&, RenderPass& pass) override { draw(pass); }
    void draw(RenderPass& pass) const {
        pass.setPipeline(pipeline);
        pass.setTexture(texture, 1);
        pass.setSampler(sampler, 1);
        pass.setPushConstants(constants);
        pass.draw(3, 1);
    }
};

EngineConfig benchmarkConfig() {
    EngineConfig c;
    c.width = frameSize.width;
    c.height = frameSize.height;
    c.quality = RenderQuality::low;
    return c;
}

EnginePlatform platformWith(std::function<std::shared_ptr<RenderDevice>()> makeDevice) {
    EnginePlatform p = EnginePlatform::sdlVulkan();
    p.makeWindow = [](const EngineWindowRequest&) -> std::shared_ptr<PlatformWindow> {
        auto window = std::make_shared<testing::RecordingWindow>();
        window->framebuffer = frameSize;
        return window;
    };
    p.makeDevice = [makeDevice](PlatformWindow&, int64_t) { return makeDevice(); };
    return p;
}

void BM_EngineOwnFrameCost(benchmark::State& state) {
    auto engine = std::make_shared<Engine>(benchmarkConfig(),
                                           platformWith([] { return std::make_shared<IdleDevice>(); }));
    engine->start(std::make_shared<EmptyGame>());
    for (int i = 0; i < 100; ++i) engine->tick();  // past first-use growth
    int64_t before = bench::allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(engine->tick());
    double perFrame = bench::secondsSince(start) / double(state.iterations());
    state.counters["allocations_per_frame"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.counters["percent_of_60hz_frame"] = perFrame / (1.0 / 60.0) * 100.0;
    engine->finish();
}
BENCHMARK(BM_EngineOwnFrameCost);

std::shared_ptr<VulkanRenderDevice> vulkanDevice(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return nullptr;
    }
    return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
}

// Engine frames and device-only frames alternate on one device, so that
// the machine's load falls on both alike; the ratio is of their wall times.
void BM_TriangleFrame1280x720EngineBesideDeviceOnly(benchmark::State& state) {
    auto device = vulkanDevice(state);
    if (!device) return;
    auto engine = std::make_shared<Engine>(benchmarkConfig(), platformWith([device] { return device; }));
    auto game = std::make_shared<TriangleGame>();
    engine->start(game);
    double engineSeconds = 0, deviceSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine->tick());
        engineSeconds += bench::secondsSince(start);
        start = std::chrono::steady_clock::now();
        device->beginFrame(frameSize);
        auto pass = device->beginScreenPass({0.1f, 0.2f, 0.3f, 1}, 1);
        game->draw(*pass);
        device->beginWindowPass();
        device->endFrame();
        deviceSeconds += bench::secondsSince(start);
    }
    double n = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds / n * 1e3;
    state.counters["device_only_ms"] = deviceSeconds / n * 1e3;
    state.counters["ratio_to_device_only"] = engineSeconds / deviceSeconds;
    engine->finish();
}
BENCHMARK(BM_TriangleFrame1280x720EngineBesideDeviceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

/// 80 profiled frames, each with main-thread scopes, 16 worker threads'
/// scopes and two GPU passes.
void fillProfiler() {
    Profiler::setEnabled(true);
    for (int frame = 0; frame < 80; ++frame) {
        Profiler::scope("events", [] {});
        Profiler::scope("update", [] {
            Profiler::scope("world", [] {});
            std::vector<std::thread> workers;
            for (int t = 0; t < 16; ++t) workers.emplace_back([] { Profiler::scope("job", [] {}); });
            for (auto& w : workers) w.join();
        });
        Profiler::scope("render", [] {});
        Profiler::endFrame({GPUPassTime("shadow", 0.002), GPUPassTime("scene", 0.006)});
    }
}

void BM_DebugOverlayRebuildWithTimeline(benchmark::State& state) {
    fillProfiler();
    testing::RecordingRenderDevice device;
    DebugOverlay overlay(device);
    bench::NullPass pass;
    FrameStats stats;
    stats.frameTime = 1.0 / 60.0;
    for (int i = 0; i < 120; ++i) overlay.record(stats);
    auto render = [&] {
        overlay.render(pass, stats, 1.0, frameSize, std::nullopt, Upscaler::bilinear(), true, 1.0f,
                       GraphicsBackend::vulkan, "lavapipe", nullptr);
    };
    render();  // the first frame grows the storage
    int64_t before = bench::allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) render();
    double perFrame = bench::secondsSince(start) / double(state.iterations());
    state.counters["allocations_per_frame"] =
        double(bench::allocations.load() - before) / double(state.iterations());
    state.counters["percent_of_60hz_frame"] = perFrame / (1.0 / 60.0) * 100.0;
    state.counters["vertices"] = double(overlay.vertices().size());
    Profiler::setEnabled(false);
}
BENCHMARK(BM_DebugOverlayRebuildWithTimeline)->Unit(benchmark::kMicrosecond);

} // namespace
