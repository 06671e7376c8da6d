// The post-processing chain at 1280x720: bloom, automatic exposure, depth of
// field and a lookup table, then the output pass, at the high tier and at
// the low one (no bloom, depth of field gathered at a quarter of the
// resolution). On the Vulkan device (lavapipe without a GPU) its GPU time
// beside one full-screen copy of the same size and format in the same run;
// on the recording device the CPU cost of recording a steady frame of it
// beside recording one full-screen pass,
// with the device's command lines and without them, and the render targets
// a steady frame makes counted (it must make none).
#include "Support/ScratchFolder.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostProcessing.h"
#include "EngineAssets/Project/Project.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRenderingTests/CopyPass.h"
#include "Support/RecordingRenderDevice.h"

#include "GPUFrameTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{1280, 720};

/// A project in a fresh temporary folder with one identity ".cube" table,
/// removed again with the value.
struct LUTProject {
    std::filesystem::path root;
    std::shared_ptr<AssetDatabase> database;

    LUTProject() {
        root = bench::makeScratchFolder("quarn-post-bench");
        Project project = Project::create(root / "Game");
        std::filesystem::create_directories(project.root / "Assets/Grading");
        std::ofstream cube(project.root / "Assets/Grading/identity.cube");
        const int n = 16;
        cube << "LUT_3D_SIZE " << n << "\n";
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r)
                    cube << float(r) / (n - 1) << " " << float(g) / (n - 1) << " " << float(b) / (n - 1) << "\n";
        cube.close();
        database = std::make_shared<AssetDatabase>(project);
        database->refresh();
    }
    ~LUTProject() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

PostProcessSettings wholeChain() {
    PostProcessSettings s;
    s.tonemapper = PostProcessSettings::Tonemapper::aces;
    s.bloom = true;
    s.bloomIntensity = 0.1f;
    s.autoExposure = true;
    s.depthOfField = true;
    s.focusDistance = 4;
    s.maxBlur = 1.5f;
    s.vignette = 0.3f;
    s.filmGrain = 0.1f;
    s.lut = "Grading/identity.cube";
    return s;
}

std::shared_ptr<GPUTexture> sceneImage(RenderDevice& device) {
    std::vector<uint8_t> pixels(size_t(frameSize.width * frameSize.height * 8));
    for (size_t i = 0; i < pixels.size(); i += 2) pixels[i + 1] = uint8_t(0x30 + (i >> 3) % 8);
    return device.makeTexture({TextureMipLevel{frameSize.width, frameSize.height, pixels}}, TextureFormat::rgba16Float);
}

struct GPUBench {
    std::shared_ptr<VulkanRenderDevice> device =
        std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
    LUTProject project;
    std::shared_ptr<PostProcessor> chain = PostProcessor::make(device);
    std::shared_ptr<GPUTexture> scene = sceneImage(*device);
    std::shared_ptr<GPUTexture> depth =
        device->makeTexture(TextureDescriptor{frameSize.width, frameSize.height, TextureFormat::depth32Float, false});
    std::shared_ptr<GPURenderTarget> output =
        device->makeRenderTarget(RenderTargetDescriptor::color(frameSize.width, frameSize.height, TextureFormat::rgba8Srgb));
    std::shared_ptr<GPURenderTarget> copyTarget = device->makeRenderTarget(
        RenderTargetDescriptor::color(frameSize.width, frameSize.height, TextureFormat::rgba16Float));
    std::shared_ptr<RenderPipeline> copy =
        test::makeCopyPipeline(*device, QUARN_POST_BENCHMARK_SHADERS, TextureFormat::rgba16Float);
    std::shared_ptr<GPUSampler> sampler = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    std::map<std::string, double> seconds;
    /// GPU seconds per pass name over the chain's timed frames.
    std::map<std::string, double> passSeconds;
    int64_t chainFrames = 0;

    GPUBench() { chain->assets = project.database; }
    ~GPUBench() {
        chain.reset();
        device->shutdown();
    }

    /// One frame of the chain (at the tier) or of the copy; the GPU seconds of its passes.
    double frame(bool post, RenderQuality quality = RenderQuality::high) {
        device->beginFrame(frameSize);
        if (post) {
            // A depth of the scene's size for depth of field, cleared halfway.
            device->beginDepthPass(depth, 0.5f);
            device->endPass();
            // The low tier has no bloom, as the engine switches it off there.
            PostProcessSettings settings = wholeChain();
            if (quality == RenderQuality::low) settings.bloom = false;
            chain->quality = quality;
            chain->renderPreview(scene, settings, output, 1.0f / 60,
                                 PostProcessor::Depth{depth, Mat4::perspective(1, 16.0f / 9, 0.1f, 100)});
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
        double total = 0;
        for (const GPUPassTime& p : device->gpuPassTimes()) {
            bool chainPass = p.name == "depth of field" || p.name == "bloom" || p.name == "exposure" ||
                             p.name == "post fx preview";
            if (post ? chainPass : p.name == "copy") total += p.seconds;
            if (post && chainPass) passSeconds[p.name] += p.seconds;
        }
        if (post) ++chainFrames;
        return total;
    }
};

GPUBench& gpuBench() {
    static GPUBench b;
    return b;
}

void gpu(benchmark::State& state, const std::string& name, bool post, RenderQuality quality) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    GPUBench& b = gpuBench();
    b.passSeconds.clear();
    b.chainFrames = 0;
    bench::timeGPUFrames(state, [&] { return b.frame(post, quality); }, b.seconds, name, "copy");
    if (post) state.counters["aim_ratio"] = quality == RenderQuality::low ? 6 : 12;
    // Where the chain's time goes, per frame (warm-up frames included).
    for (const auto& [pass, total] : b.passSeconds) {
        std::string key = pass + "_ms";
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters[key] = b.chainFrames ? total / double(b.chainFrames) * 1e3 : 0;
    }
}

// CPU: recording on the recording device, which keeps only command lines,
// or with its lines off, which leaves the chain's own work and the device's
// frame and pass checks.
struct CPUBench {
    std::shared_ptr<testing::RecordingRenderDevice> device = std::make_shared<testing::RecordingRenderDevice>();
    LUTProject project;
    std::shared_ptr<PostProcessor> chain = PostProcessor::make(device);
    std::shared_ptr<GPUTexture> scene =
        device->makeTexture(TextureDescriptor{frameSize.width, frameSize.height, TextureFormat::rgba16Float, false});
    std::shared_ptr<GPUTexture> depth =
        device->makeTexture(TextureDescriptor{frameSize.width, frameSize.height, TextureFormat::depth32Float, false});
    std::shared_ptr<GPURenderTarget> output =
        device->makeRenderTarget(RenderTargetDescriptor::color(frameSize.width, frameSize.height, TextureFormat::rgba8Srgb));
    std::shared_ptr<RenderPipeline> pipeline = device->makePipeline(
        PipelineDescriptor(ShaderSource::load("post", "tonemap", ResourceBundle::engineResources()), VertexLayout::none()));
    std::shared_ptr<GPUSampler> sampler = device->makeSampler(SamplerDescriptor());
    /// A steady frame's look, the same record every frame.
    const PostProcessSettings settings = wholeChain();
    std::map<std::string, double> seconds;

    explicit CPUBench(bool lines) {
        chain->assets = project.database;
        device->keepsCommands = lines;
    }

    void frame(bool post) {
        device->commands.clear();
        device->beginFrame(frameSize);
        if (post) {
            chain->renderPreview(scene, settings, output, 1.0f / 60,
                                 PostProcessor::Depth{depth, Mat4::perspective(1, 16.0f / 9, 0.1f, 100)});
        } else {
            auto pass = device->beginPass(output, {0, 0, 0, 0}, 1, "copy");
            pass->setPipeline(pipeline);
            pass->setTexture(scene, 1);
            pass->setSampler(sampler, 1);
            pass->draw(3, 1);
            device->endPass();
        }
        device->endFrame();
    }
};

CPUBench& cpuBench(bool lines) {
    static CPUBench withLines(true);
    static CPUBench withoutLines(false);
    return lines ? withLines : withoutLines;
}

void cpu(benchmark::State& state, const std::string& name, bool post, bool lines) {
    CPUBench& b = cpuBench(lines);
    for (int i = 0; i < 4; ++i) b.frame(post);
    int64_t made = b.device->renderTargetsMade;
    auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        b.frame(post);
        ++frames;
    }
    double mean = frames ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames)
                         : 0;
    b.seconds[name] = mean;
    state.counters["targets_made_per_frame"] = frames ? double(b.device->renderTargetsMade - made) / double(frames) : 0;
    auto found = b.seconds.find("one pass");
    if (found != b.seconds.end() && found->second > 0) state.counters["ratio_to_one_pass"] = mean / found->second;
}

} // namespace

BENCHMARK_CAPTURE(gpu, copy, std::string("copy"), false, RenderQuality::high)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gpu, wholeChain, std::string("chain"), true, RenderQuality::high)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The copy again, so each chain is beside a copy timed just before it.
BENCHMARK_CAPTURE(gpu, copyAgain, std::string("copy"), false, RenderQuality::high)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gpu, wholeChainLowTier, std::string("chain at low"), true, RenderQuality::low)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpu, recordOnePass, std::string("one pass"), false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cpu, recordWholeChain, std::string("chain"), true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cpu, recordOnePassWithoutLines, std::string("one pass"), false, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cpu, recordWholeChainWithoutLines, std::string("chain"), true, false)
    ->Unit(benchmark::kMicrosecond);
