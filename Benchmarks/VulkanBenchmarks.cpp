// The Vulkan device on the machine's first GPU (lavapipe without one):
// frames per second of an offscreen clear-and-triangle loop at 1280x720, and
// the CPU cost of recording draw calls through the pass encoder.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/ResourceBundle.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quarn;

namespace {

struct Fixture {
    std::shared_ptr<OffscreenPresenter> presenter = std::make_shared<OffscreenPresenter>();
    std::unique_ptr<VulkanRenderDevice> device;
    std::shared_ptr<RenderPipeline> pipeline;

    bool open(benchmark::State& state) {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            state.SkipWithError(reason->c_str());
            return false;
        }
        device = std::make_unique<VulkanRenderDevice>(presenter);
        // The blit shader draws one window-covering triangle from the vertex index.
        PipelineDescriptor d(ShaderSource::load("blit", ResourceBundle::engineResources()), VertexLayout::none());
        d.cullMode = CullMode::none;
        d.depthTest = false;
        pipeline = device->makePipeline(d);
        return true;
    }
};

void BM_ClearAndTriangleFrame1280x720(benchmark::State& state) {
    Fixture f;
    if (!f.open(state)) return;
    auto scene = f.device->makeTexture({TextureMipLevel{1, 1, {255, 128, 0, 255}}}, TextureFormat::rgba8Unorm);
    auto sampler = f.device->makeSampler(SamplerDescriptor());
    BlitConstants constants(PixelSize{1280, 720}, PixelSize{1280, 720});
    for (auto _ : state) {
        f.device->beginFrame({1280, 720});
        auto pass = f.device->beginScreenPass({0.1f, 0.2f, 0.3f, 1}, 1);
        pass->setPipeline(f.pipeline);
        pass->setTexture(scene, 1);
        pass->setSampler(sampler, 1);
        pass->setPushConstants(constants);
        pass->draw(3, 1);
        f.device->endFrame();
    }
    f.device->waitIdle();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndTriangleFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenThousandDrawCalls(benchmark::State& state) {
    Fixture f;
    if (!f.open(state)) return;
    // A 1x1 target keeps the GPU's share small: what is measured is recording.
    auto target = f.device->makeRenderTarget({1, 1, false, TextureFormat::rgba8Srgb, true});
    struct Push {
        float value[4];
    };
    for (auto _ : state) {
        f.device->beginFrame({1, 1});
        auto pass = f.device->beginPass(target, {0, 0, 0, 1}, 1, "draws");
        pass->setPipeline(f.pipeline);
        for (int i = 0; i < 10000; ++i) {
            pass->setPushConstants(Push{{float(i), 0, 0, 0}});
            pass->draw(3, 1);
        }
        f.device->endFrame();
    }
    f.device->waitIdle();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TenThousandDrawCalls)->Unit(benchmark::kMillisecond);

} // namespace
