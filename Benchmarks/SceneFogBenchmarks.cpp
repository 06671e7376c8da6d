// The volumetric fog pass at 1280x720 with 32 steps over the shadowed
// main-road scene on the Vulkan device (lavapipe without a GPU), beside a
// full-screen copy of a scene image of the same size and format, in the same
// run. Each iteration is one frame; its time is the GPU time of the pass.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/CopyPass.h"
#include "EngineRenderingTests/SceneTestSupport.h"

#include "GPUFrameTiming.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{1280, 720};

struct Bench {
    std::shared_ptr<VulkanRenderDevice> device = std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
    test::TestSceneHost host{device, frameSize, RenderQuality::low};
    std::shared_ptr<SceneRenderer> renderer;
    World world;
    std::shared_ptr<GPUTexture> scene;
    std::shared_ptr<GPURenderTarget> copyTarget;
    std::shared_ptr<RenderPipeline> copy;
    std::shared_ptr<GPUSampler> sampler;
    std::map<std::string, double> seconds;

    Bench() {
        host.postProcessor_ = std::make_shared<PostProcessor>();
        renderer = std::make_shared<SceneRenderer>(host);
        renderer->messageSink = nullptr;
        test::registerMainRoadMaterials(*renderer);
        test::buildMainRoadScene(world, false);
        world.queryMutating<SceneEnvironment>([](Entity, SceneEnvironment& environment) {
            environment.fogDensity = 0.03f;
            environment.volumetricFog = VolumetricFog(true, 1, 0.4f, 60, 32, true);
        });
        std::vector<uint8_t> pixels(size_t(frameSize.width * frameSize.height * 8));
        for (size_t i = 0; i < pixels.size(); i += 2) pixels[i + 1] = uint8_t(0x30 + (i >> 3) % 8);
        scene = device->makeTexture({TextureMipLevel{frameSize.width, frameSize.height, pixels}},
                                    TextureFormat::rgba16Float);
        copyTarget = device->makeRenderTarget(
            RenderTargetDescriptor::color(frameSize.width, frameSize.height, TextureFormat::rgba16Float));
        copy = test::makeCopyPipeline(*device, QUARN_FOG_BENCHMARK_SHADERS, TextureFormat::rgba16Float);
        sampler = device->makeSampler(
            SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    }
    ~Bench() { device->shutdown(); }

    /// One frame with the renderer's offscreen passes, then the fog or the
    /// copy; answers the GPU seconds of that pass.
    double frame(bool fog) {
        device->beginFrame(frameSize);
        Frame f(device, std::make_shared<CountingRenderPass>());
        renderer->renderOffscreen(world, host, f);
        if (fog) {
            host.postProcessor_->sceneEffect(scene);
        } else {
            auto pass = device->beginPass(copyTarget, {0, 0, 0, 0}, 1, "copy");
            pass->setPipeline(copy);
            pass->setTexture(scene, 1);
            pass->setSampler(sampler, 1);
            pass->draw(3, 1);
            device->endPass();
        }
        device->endFrame();
        device->waitIdle();
        // The times arrive when the slot comes round again: read the latest resolved frame.
        double total = 0;
        for (const GPUPassTime& p : device->gpuPassTimes())
            if (p.name == (fog ? "volumetric fog" : "copy")) total += p.seconds;
        return total;
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

void run(benchmark::State& state, const std::string& name, bool fog) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    Bench& b = bench();
    bench::timeGPUFrames(state, [&] { return b.frame(fog); }, b.seconds, name, "copy");
}

} // namespace

BENCHMARK_CAPTURE(run, copy, std::string("copy"), false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, fog32Steps, std::string("fog"), true)->UseManualTime()->Unit(benchmark::kMillisecond);
