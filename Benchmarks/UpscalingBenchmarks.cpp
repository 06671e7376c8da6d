// GPU time of each upscaling method at 1280x720 output from a 640x360
// scene, beside a plain bilinear blit to the same size. Each iteration is one
// frame; its time is the summed GPU time of the frame's "upscale" passes.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/UpscalePass.h"

#include "GPUFrameTiming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace quarn;

namespace {

// Draws one offscreen frame per iteration on a Vulkan device that the four registered runs share,
// and reports what the GPU spent on the upscale. run hands bench::timeGPUFrames a lambda that
// calls Bench::frame with a rising index; frame sets the jitter and method, records the passes,
// waits for the device and sums the matching pass times. The textures, the blit pipeline and the
// map of seconds live in one static Bench, so they carry over from one run to the next.
constexpr PixelSize renderSize{640, 360}, outputSize{1280, 720};

struct Bench {
    std::shared_ptr<OffscreenPresenter> presenter = std::make_shared<OffscreenPresenter>();
    // Members are destroyed in reverse order, so the pass goes before the backend it was built on,
    // and the backend before the device. Keep this order when adding members that use the device.
    std::unique_ptr<VulkanRenderDevice> device;
    std::unique_ptr<DeviceUpscaleBackend> backend;
    std::unique_ptr<UpscalePass> pass;
    std::shared_ptr<GPUTexture> color, depth, motion;
    std::shared_ptr<GPURenderTarget> blitTarget;
    std::shared_ptr<RenderPipeline> blit;
    std::map<std::string, double> seconds;

    Bench() {
        device = std::make_unique<VulkanRenderDevice>(presenter);
        backend = std::make_unique<DeviceUpscaleBackend>(*device);
        pass = std::make_unique<UpscalePass>(*backend);
        std::vector<uint8_t> pixels(size_t(renderSize.width * renderSize.height * 4));
        // Fills the image with repeatable noise from bits 24 to 31 of a product: i = 1 gives 158
        // and i = 2 gives 60. Alpha bytes get noise too.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 2654435761u) >> 24);
        color = device->makeTexture({TextureMipLevel{renderSize.width, renderSize.height, pixels}},
                                    TextureFormat::rgba8Unorm);
        depth = device->makeTexture(TextureDescriptor{renderSize.width, renderSize.height, TextureFormat::depth32Float});
        motion = device->makeTexture(
            TextureDescriptor{renderSize.width, renderSize.height, TextureFormat::rg16Float, true});
        blitTarget = device->makeRenderTarget(
            RenderTargetDescriptor::color(outputSize.width, outputSize.height, TextureFormat::rgba16Float));
        PipelineDescriptor d(ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders"),
                             VertexLayout::none());
        // Has to match the format of blitTarget, since a Vulkan pipeline is built for the format
        // it draws into.
        d.target = PipelineTarget::color(TextureFormat::rgba16Float);
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        blit = device->makePipeline(d);
    }
    ~Bench() { device->shutdown(); }

    /// One frame; answers the GPU seconds of its "upscale" passes.
    double frame(const std::optional<Upscaler>& method, int64_t index) {
        TemporalInputs t;
        t.jitter = TemporalJitter::offset(index, 32);
        device->setTemporalInputs(t);
        if (method) device->setUpscaler(*method);
        device->beginFrame({64, 64});
        // A pass without draws, there for its clear to 1, so the depth texture has defined
        // contents before an upscaler reads it.
        device->beginDepthPass(depth, 1);
        device->endPass();
        if (method) {
            pass->upscale(UpscaleScene{color, color, depth, motion}, outputSize);
        } else {
            // The pass name is what the summing loop below looks for; under another name the blit
            // would count as 0 seconds.
            auto p = device->beginPass(blitTarget, {0, 0, 0, 0}, 1, "upscale");
            p->setPipeline(blit);
            p->setTexture(color);
            p->setPushConstants(BlitConstants(renderSize, outputSize));
            p->draw(3, 1);
            device->endPass();
        }
        device->endFrame();
        device->waitIdle();
        // The times arrive when the slot comes round again: read the latest resolved frame.
        double total = 0;
        // A method may record several passes of this name, so they are added up: 0.2 ms and 0.3 ms
        // give 0.5 ms. With no match the answer is 0.
        for (const GPUPassTime& p : device->gpuPassTimes())
            if (p.name == "upscale") total += p.seconds;
        return total;
    }
};

Bench& bench() {
    // Built at the first call, when a benchmark runs, not at program start.
    static Bench b;
    return b;
}

void run(benchmark::State& state, const std::string& name, std::optional<Upscaler> method) {
    Bench& b = bench();
    // Starts at 0 in every run, so the methods meet the same sequence of jitter offsets.
    int64_t index = 0;
    bench::timeGPUFrames(state, [&] { return b.frame(method, index++); }, b.seconds, name, "blit");
}

} // namespace

// Manual time makes the library report the seconds it is handed, which keeps CPU work and the idle
// wait out of the figure. Benchmarks run in registration order by default, so the blit, named as
// the reference, comes before the methods.
BENCHMARK_CAPTURE(run, blit, std::string("blit"), std::nullopt)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, fsr1, std::string("fsr1"), Upscaler::fsr1())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, taau, std::string("taau"), Upscaler::taau())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, fsr3, std::string("fsr3"), Upscaler::fsr3())->UseManualTime()->Unit(benchmark::kMillisecond);
