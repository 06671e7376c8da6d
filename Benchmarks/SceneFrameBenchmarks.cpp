// The scene renderer's whole frame on the Vulkan device (lavapipe without a
// GPU): one lit cube, and the shadowed main-road scene (a sun with cascades,
// a shadowed spot, two point lights, one shadowed), at 1280x720, each timed
// in rounds alternating with the device's own clear-and-triangle frame at
// the same size, so that both meet the same load; ratios are the medians of
// the rounds, with each side's GPU time per pass from the device's
// timestamps. An editor view of the main road is timed against the CPU
// recording of the game frame of the same scene.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "StageTimes.h"

#include "BriefRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace quarn;

namespace {

constexpr PixelSize frameSize{1280, 720};

std::shared_ptr<VulkanRenderDevice> openDevice(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return nullptr;
    }
    return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
}

/// The reference: a screen pass cleared and one window-covering triangle,
/// on the device the scene frames use.
class TriangleFrame {
public:
    explicit TriangleFrame(const std::shared_ptr<VulkanRenderDevice>& device) : device_(device) {
        PipelineDescriptor d(ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders"),
                             VertexLayout::none());
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        pipeline_ = device->makePipeline(d);
        texture_ = device->makeTexture({TextureMipLevel{1, 1, {255, 128, 0, 255}}}, TextureFormat::rgba8Unorm);
        sampler_ = device->makeSampler(SamplerDescriptor());
    }
    void operator()() {
        device_->beginFrame(frameSize);
        auto pass = device_->beginScreenPass({0.1f, 0.2f, 0.3f, 1}, 1);
        pass->setPipeline(pipeline_);
        pass->setTexture(texture_, 1);
        pass->setSampler(sampler_, 1);
        pass->setPushConstants(BlitConstants(frameSize, frameSize));
        pass->draw(3, 1);
        device_->endFrame();
    }

private:
    std::shared_ptr<VulkanRenderDevice> device_;
    std::shared_ptr<RenderPipeline> pipeline_;
    std::shared_ptr<GPUTexture> texture_;
    std::shared_ptr<GPUSampler> sampler_;
};

// The main-road scene and a low-quality renderer over it, its messages off.
struct MainRoad {
    test::TestSceneHost host;
    std::shared_ptr<SceneRenderer> renderer;
    World world;

    MainRoad(const std::shared_ptr<VulkanRenderDevice>& device, PixelSize size)
        : host(device, size, RenderQuality::low), renderer(std::make_shared<SceneRenderer>(host)) {
        renderer->messageSink = nullptr;
        test::registerMainRoadMaterials(*renderer);
        test::buildMainRoadScene(world, false);
    }
};

/// One game frame of the renderer at `size`; answers the CPU seconds of its
/// recording (preparation, offscreen passes and main pass), the device's
/// frame start and submit left out.
double gameFrame(const std::shared_ptr<VulkanRenderDevice>& device, SceneRenderer& renderer, World& world,
                 test::TestSceneHost& host, PixelSize size) {
    device->beginFrame(size);
    auto start = std::chrono::steady_clock::now();
    Frame frame(device, std::make_shared<CountingRenderPass>());
    renderer.renderOffscreen(world, host, frame);
    auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
    renderer.draw(*pass);
    double elapsed = bench::secondsSince(start);
    device->endFrame();
    return elapsed;
}

using bench::medianOf;

/// Rounds of `frames` scene frames and as many reference frames, each run
/// to the end on the device, so that both meet the same load; the medians
/// of the rounds' per-frame times and of their ratios.
struct Alternation {
    std::vector<double> ours, reference, ratios;
    // GPU seconds per pass over the frames whose timestamps were read, the
    // scene's and the reference's.
    std::map<std::string, double> passSeconds, referencePassSeconds;
    int64_t timedFrames = 0, timedReferenceFrames = 0;

    template <class Ours, class Reference>
    void round(int frames, const std::shared_ptr<VulkanRenderDevice>& device, Ours&& scene, Reference&& peer) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            scene();
            readPasses(i, *device, passSeconds, timedFrames);
        }
        device->waitIdle();
        double a = bench::secondsSince(start) / frames;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            peer();
            readPasses(i, *device, referencePassSeconds, timedReferenceFrames);
        }
        device->waitIdle();
        double b = bench::secondsSince(start) / frames;
        ours.push_back(a);
        reference.push_back(b);
        ratios.push_back(a / b);
    }
    void report(benchmark::State& state) const {
        if (ratios.empty()) return;
        state.counters["frame_ms"] = medianOf(ours) * 1e3;
        state.counters["triangle_ms"] = medianOf(reference) * 1e3;
        state.counters["ratio_to_triangle"] = medianOf(ratios);
        for (const auto& [name, total] : passSeconds)
            state.counters["pass_" + name + "_ms"] = total / double(std::max<int64_t>(timedFrames, 1)) * 1e3;
        for (const auto& [name, total] : referencePassSeconds)
            state.counters["triangle_pass_" + name + "_ms"] =
                total / double(std::max<int64_t>(timedReferenceFrames, 1)) * 1e3;
    }
    // The device resolves timestamps a few frames late: from the fourth
    // frame of a round on, they are that round's own frames.
    static void readPasses(int frame, const VulkanRenderDevice& device, std::map<std::string, double>& into,
                           int64_t& timed) {
        if (frame < 3) return;
        for (const GPUPassTime& pass : device.gpuPassTimes()) into[pass.name] += pass.seconds;
        ++timed;
    }
};

void BM_ClearAndTriangleFrame1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    TriangleFrame frame(device);
    for (auto _ : state) frame();
    device->waitIdle();
}
BENCHMARK(BM_ClearAndTriangleFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The renderer's frame: preparation, the shadow atlas, the instance upload,
// the environment and the main pass of one default-material cube under the
// sun, each iteration a round of frames timed alternately with the device's
// clear-and-triangle frame.
void BM_OneCubeFrame1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    // The quality sets the shadow atlas the sun renders into.
    const RenderQuality quality = state.range(0) ? RenderQuality::high : RenderQuality::low;
    test::TestSceneHost host(device, frameSize, quality);
    auto renderer = std::make_shared<SceneRenderer>(host);
    renderer->messageSink = nullptr;
    World world;
    test::buildOneCubeScene(world);
    auto scene = [&] { gameFrame(device, *renderer, world, host, frameSize); };
    TriangleFrame triangle(device);
    for (int i = 0; i < 3; ++i) {
        scene(); // pipelines and the atlas made
        triangle();
    }
    Alternation timing;
    for (auto _ : state) timing.round(bench::briefOr(8), device, scene, triangle);
    timing.report(state);
    state.counters["aim_ratio"] = 2;
    state.counters["drawCalls"] = double(renderer->stats().list.drawCalls);
}
BENCHMARK(BM_OneCubeFrame1280x720)
    ->ArgName("highQuality")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(9);

// The one-cube frame lit by a procedural sky through the environment atlas,
// with the sky drawn behind it, timed alternately with the same frame under
// the colour sky's hemisphere ambient. The atlas is built before timing: an
// unchanged sky rebuilds nothing.
void BM_OneCubeFrameEnvironment1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    auto make = [&](SkyMode sky) {
        auto host = std::make_unique<test::TestSceneHost>(device, frameSize, RenderQuality::high);
        auto renderer = std::make_shared<SceneRenderer>(*host);
        renderer->messageSink = nullptr;
        auto world = std::make_unique<World>();
        test::buildOneCubeScene(*world);
        SceneEnvironment environment;
        environment.sky = sky;
        world->spawn(Transform(), environment);
        return std::tuple{std::move(host), std::move(renderer), std::move(world)};
    };
    auto [litHost, litRenderer, litWorld] = make(SkyMode::procedural);
    auto [plainHost, plainRenderer, plainWorld] = make(SkyMode::color);
    auto lit = [&] { gameFrame(device, *litRenderer, *litWorld, *litHost, frameSize); };
    auto plain = [&] { gameFrame(device, *plainRenderer, *plainWorld, *plainHost, frameSize); };
    for (int i = 0; i < 3; ++i) {
        lit(); // pipelines, the atlas and the sky made
        plain();
    }
    Alternation timing;
    for (auto _ : state) timing.round(bench::briefOr(8), device, lit, plain);
    timing.report(state);
    // The reference here is the colour-sky frame, not the triangle.
    state.counters["ratio_to_colour_sky"] = state.counters["ratio_to_triangle"];
    state.counters["colour_sky_ms"] = state.counters["triangle_ms"];
    state.counters.erase("ratio_to_triangle");
    state.counters.erase("triangle_ms");
    state.counters["aim_ratio"] = 1.25;
}
BENCHMARK(BM_OneCubeFrameEnvironment1280x720)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(9);

// Two one-cube frames, `build` given true for the first and false for the
// second, timed alternately; `aim` is the goal for the first over the second.
template <class Build>
void alternateOneCubeFrames(benchmark::State& state, Build&& build, const char* ratioName, double aim) {
    auto device = openDevice(state);
    if (!device) return;
    auto make = [&](bool with) {
        auto host = std::make_unique<test::TestSceneHost>(device, frameSize, RenderQuality::high);
        auto renderer = std::make_shared<SceneRenderer>(*host);
        renderer->messageSink = nullptr;
        auto world = std::make_unique<World>();
        test::buildOneCubeScene(*world);
        build(*renderer, *world, with);
        return std::tuple{std::move(host), std::move(renderer), std::move(world)};
    };
    auto [withHost, withRenderer, withWorld] = make(true);
    auto [plainHost, plainRenderer, plainWorld] = make(false);
    auto with = [&] { gameFrame(device, *withRenderer, *withWorld, *withHost, frameSize); };
    auto plain = [&] { gameFrame(device, *plainRenderer, *plainWorld, *plainHost, frameSize); };
    for (int i = 0; i < 3; ++i) {
        with();
        plain();
    }
    Alternation timing;
    for (auto _ : state) timing.round(bench::briefOr(8), device, with, plain);
    timing.report(state);
    state.counters[ratioName] = state.counters["ratio_to_triangle"];
    state.counters["reference_ms"] = state.counters["triangle_ms"];
    state.counters.erase("ratio_to_triangle");
    state.counters.erase("triangle_ms");
    state.counters["aim_ratio"] = aim;
}

// The one-cube frame with probe-lit pipelines inside one 4 x 2 x 4 volume
// and one reflection probe, both baked, beside the same frame under the
// hemisphere ambient.
void BM_OneCubeFrameProbes1280x720(benchmark::State& state) {
    auto build = [](SceneRenderer& renderer, World& world, bool lit) {
        if (!lit) return;
        ReflectionProbe probe;
        const Entity p = world.spawn(Transform(vec3(0, 1, 0)), probe);
        IrradianceVolume volume;
        volume.countX = 4;
        volume.countY = 2;
        volume.countZ = 4;
        const Entity v = world.spawn(Transform(vec3(0, 1, 0)), volume);
        world.propagateTransforms(JobSystem::shared());
        const LightProbeFrame pf(world.find<GlobalTransform>(p)->matrix);
        const LightProbeFrame vf(world.find<GlobalTransform>(v)->matrix);
        renderer.probeState().storeReflection(
            {probe.bakeKey(pf), std::vector<uint32_t>(size_t(ReflectionProbeImage::wordCount), 0x3C003000u)});
        std::vector<float> numbers(size_t(36 * volume.probeCount()), 0.2f);
        for (size_t i = 3; i < numbers.size(); i += 36) numbers[i] = 1;
        renderer.probeState().storeVolume({volume.bakeKey(vf), volume.counts(), std::move(numbers)});
    };
    alternateOneCubeFrames(state, build, "ratio_to_hemisphere", 1.5);
}
BENCHMARK(BM_OneCubeFrameProbes1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(9);

// The one-cube frame over a floor with the default mirror beside the same
// frame over the same floor without it.
void BM_OneCubeFrameMirror1280x720(benchmark::State& state) {
    auto build = [](SceneRenderer&, World& world, bool mirrored) {
        Entity e = world.spawn(Transform(vec3(0, 0, 0), Quat::identity, vec3(20, 1, 20)),
                               MeshRenderer(MeshHandle::plane, MaterialHandle::default_));
        if (mirrored) world.add(PlanarReflection(), e);
        world.propagateTransforms(JobSystem::shared());
    };
    alternateOneCubeFrames(state, build, "ratio_to_unmirrored", 2);
}
BENCHMARK(BM_OneCubeFrameMirror1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(9);

// `findProbes` of a static world of 16 reflection probes and 4 volumes,
// all baked, beside a plain loop over the same components reading their
// transforms; buffers made after the first search are counted.
void BM_FindProbesStatic16And4(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    test::TestSceneHost host(device, frameSize, RenderQuality::high);
    auto renderer = std::make_shared<SceneRenderer>(host);
    renderer->messageSink = nullptr;
    World world;
    test::buildOneCubeScene(world);
    std::vector<Entity> probes;
    for (int i = 0; i < 16; ++i) probes.push_back(world.spawn(Transform(vec3(float(i) * 3, 1, 0)), ReflectionProbe()));
    for (int i = 0; i < 4; ++i) {
        IrradianceVolume volume;
        volume.countX = volume.countY = volume.countZ = 4;
        probes.push_back(world.spawn(Transform(vec3(float(i) * 10, 1, 10)), volume));
    }
    world.propagateTransforms(JobSystem::shared());
    for (Entity e : probes) {
        const LightProbeFrame frame(world.find<GlobalTransform>(e)->matrix);
        if (const auto* r = world.find<ReflectionProbe>(e))
            renderer->probeState().storeReflection(
                {r->bakeKey(frame), std::vector<uint32_t>(size_t(ReflectionProbeImage::wordCount), 1)});
        else if (const auto* v = world.find<IrradianceVolume>(e))
            renderer->probeState().storeVolume(
                {v->bakeKey(frame), v->counts(), std::vector<float>(size_t(36 * v->probeCount()), 1)});
    }
    renderer->findProbes(world);
    const int64_t first = renderer->probeState().buffersMade;
    auto ours = [&] { renderer->findProbes(world); };
    auto plain = [&] {
        float sum = 0;
        world.query<ReflectionProbe>([&](Entity e, const ReflectionProbe& p) {
            if (p.isEnabled) sum += world.find<GlobalTransform>(e)->matrix.c3.x;
        });
        world.query<IrradianceVolume>([&](Entity e, const IrradianceVolume& v) {
            if (v.isEnabled) sum += world.find<GlobalTransform>(e)->matrix.c3.x;
        });
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) ours();
    const bench::AlternatingRounds rounds = bench::alternatingRounds(bench::briefOr(9), 200, ours, plain);
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["buffers_after_first"] = double(renderer->probeState().buffersMade - first);
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_FindProbesStatic16And4)->Unit(benchmark::kMicrosecond);

// The main-road scene at low quality, with the renderer's own CPU time per
// frame (preparation, the offscreen passes and the main pass recorded).
void BM_MainRoadFrame1280x720(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    MainRoad road(device, frameSize);
    auto& host = road.host;
    auto& renderer = road.renderer;
    World& world = road.world;
    double rendererSeconds = 0;
    auto frame = [&] { rendererSeconds += gameFrame(device, *renderer, world, host, frameSize); };
    TriangleFrame triangle(device);
    for (int i = 0; i < 3; ++i) {
        frame(); // pipelines and the atlas made
        triangle();
    }
    rendererSeconds = 0;
    Alternation timing;
    const int frames = bench::briefOr(4);
    for (auto _ : state) timing.round(frames, device, frame, triangle);
    timing.report(state);
    state.counters["renderer_cpu_us"] = rendererSeconds / double(state.iterations() * frames) * 1e6;
}
BENCHMARK(BM_MainRoadFrame1280x720)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// An editor view of the main-road scene into a 640x360 target after the
// views' shared preparation, against the CPU recording of the game frame of
// the same scene at the same size (preparation, offscreen passes and main
// pass), in rounds alternating between the two; CPU time of the recording
// only, the device's frame start and submit left out of both.
void BM_MainRoadViewRecording640x360(benchmark::State& state) {
    auto device = openDevice(state);
    if (!device) return;
    constexpr PixelSize size{640, 360};
    MainRoad road(device, size);
    auto& host = road.host;
    auto& renderer = road.renderer;
    World& world = road.world;
    std::optional<Entity> camera;
    world.query<Camera>([&](Entity entity, const Camera&) { camera = entity; });
    SceneView view = *SceneView::camera(*camera, world, host.aspectRatio());
    RenderTarget target(device, size.width, size.height, false, "view");

    auto game = [&] { return gameFrame(device, *renderer, world, host, size); };
    auto viewFrame = [&] {
        device->beginFrame(size);
        Frame f(device, std::make_shared<CountingRenderPass>());
        renderer->beginViews(world, f, view);
        auto start = std::chrono::steady_clock::now();
        renderer->renderView(view, target, f);
        double elapsed = bench::secondsSince(start);
        device->endFrame();
        return elapsed;
    };
    for (int i = 0; i < 3; ++i) {
        game(); // pipelines and the atlas made
        viewFrame();
    }
    std::vector<double> games, views, ratios;
    const int frames = bench::briefOr(8);
    for (auto _ : state) {
        double a = 0, b = 0;
        for (int i = 0; i < frames; ++i) a += viewFrame();
        for (int i = 0; i < frames; ++i) b += game();
        views.push_back(a / frames);
        games.push_back(b / frames);
        ratios.push_back(a / b);
    }
    device->waitIdle();
    state.counters["view_cpu_us"] = medianOf(views) * 1e6;
    state.counters["game_frame_cpu_us"] = medianOf(games) * 1e6;
    state.counters["ratio_to_game_frame"] = medianOf(ratios);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_MainRoadViewRecording640x360)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(9);

} // namespace
