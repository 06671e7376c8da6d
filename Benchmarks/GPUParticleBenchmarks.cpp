// GPU particles on the Vulkan device: sorting 262,144 alpha particles beside
// std::sort of the same keys, and the fire preset simulated and drawn per
// frame beside a full-screen copy pass, with the fence waits they cause.
#include "EngineAssets/Effects/VFXBuild.h"
#include "EngineAssets/Effects/VFXBuildImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineBackends/VulkanPresenter.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRendering/Effects/ParticleSystem.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineRenderingTests/CopyPass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

using namespace quarn;

namespace {

// The one number serves as emitter capacity, burst size and key count of the CPU sort, so the GPU
// sort and its reference handle equally many elements.
constexpr int64_t sortedCount = 262144;
// 320 by 180 is 16:9, the aspect that fireViewProjection uses; the copy benchmark's texture has
// this size too, so texels and pixels match one to one.
constexpr PixelSize frameSize{320, 180};

// A null result means the benchmark is already marked as skipped with the reason, so callers must
// return before using the device.
std::shared_ptr<VulkanRenderDevice> openParticleDevice(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return nullptr;
    }
    return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
}

/// Frames through the device, each waited for: the GPU time is the point.
template <class Encode>
void timeFrames(benchmark::State& state, VulkanRenderDevice& device, Encode encode) {
    for (auto _ : state) {
        // The interval is wall time from before beginFrame until the device is idle, so the CPU
        // work done in encode counts as well as the GPU's.
        const auto start = std::chrono::steady_clock::now();
        device.beginFrame(frameSize);
        // The caller owns the device, so this shared_ptr gets a deleter that does nothing; a
        // default one would delete the device when the first frame ends.
        Frame frame(std::shared_ptr<RenderDevice>(&device, [](RenderDevice*) {}),
                    std::make_shared<CountingRenderPass>());
        encode(frame);
        device.endFrame();
        // Without this wait the clock would stop once the work was handed over, and a frame's GPU
        // work could run into the next iteration.
        device.waitIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Two untimed frames fill the emitter, then the timed frames run prepare and simulate without
// world.update, so the particle set stays the same from one iteration to the next.
void BM_SortAlphaParticles262144(benchmark::State& state) {
    auto device = openParticleDevice(state);
    if (!device) return;
    auto system = ParticleSystem::make(device);
    // Read the count back every frame so the alive counter is current.
    system->countReadbackInterval = 1;
    World world;
    ParticleEmitter e;
    e.capacity = sortedCount;
    // With no steady rate, the single burst is the only source of particles. Lifetimes of a
    // million seconds and zero speed keep them alive and in place for the whole run.
    e.rate = 0;
    e.bursts = {ParticleBurst{0, sortedCount, 0, 1}};
    e.lifetime = {1e6f, 1e6f};
    e.speed = {0, 0};
    e.shape = ParticleEmitterShape::box;
    e.shapeSize = {20, 20, 20};
    e.blend = ParticleBlend::alpha;
    Entity entity = world.spawn(Transform(), e);
    world.propagateTransforms(JobSystem::shared());
    // Only these two frames advance the world, first by 0 and then by 1/60 s, so the burst has to
    // be spawned here, before timing starts.
    for (double dt : {0.0, 1.0 / 60.0}) {
        world.update(dt);
        system->prepare(world, {0, 0, 40});
        device->beginFrame(frameSize);
        Frame frame(device, std::make_shared<CountingRenderPass>());
        system->simulate(frame);
        device->endFrame();
        device->waitIdle();
    }
    // Paused world: each frame compacts and sorts the same particles.
    timeFrames(state, *device, [&](Frame& frame) {
        system->prepare(world, {0, 0, 40});
        system->simulate(frame);
    });
    // Read after the last frame; a value below 262144 would mean that the GPU sorted fewer
    // particles than the CPU reference.
    state.counters["alive"] = double(system->emitters().at(entity)->alive);
}
BENCHMARK(BM_SortAlphaParticles262144)->Unit(benchmark::kMillisecond)->UseManualTime();

// The reference: the same kind of keys (inverted distance bits, slot) on the CPU.
void BM_StdSortOfTheSameKeys262144(benchmark::State& state) {
    // A fixed seed gives the same keys on every run, so timings can be compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-20, 20);
    std::vector<uint64_t> keys(sortedCount), work;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The distance is taken to (0, 0, 40), the same viewpoint the GPU benchmark passes to
        // prepare.
        const float d = length(vec3{coordinate(random), coordinate(random), coordinate(random) - 40});
        uint32_t bits = 0;
        std::memcpy(&bits, &d, 4);
        // Bits of non-negative floats order like their values, so inverting them puts far
        // particles first: 40 gives 0xBDDFFFFF and 20 gives 0xBE5FFFFF, so 40 sorts ahead. The
        // slot in the low half makes each key unique and settles equal distances.
        keys[i] = (uint64_t(~bits) << 32) | i;
    }
    for (auto _ : state) {
        // Each iteration needs unsorted input again, so this copy is part of the measured time.
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortOfTheSameKeys262144)->Unit(benchmark::kMillisecond);

// The eye (0, 1.5, 4) must stay equal to the viewpoint given to prepare and draw in the fire
// benchmark.
Mat4 fireViewProjection() {
    return Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 100.0f) * Mat4::lookAt({0, 1.5f, 4}, {0, 0.8f, 0}, {0, 1, 0});
}

void BM_FirePresetSimulatedAndDrawn(benchmark::State& state) {
    auto device = openParticleDevice(state);
    if (!device) return;
    auto system = ParticleSystem::make(device);
    World world;
    VFXBuild build = *VFXBuild::preset("fire");
    ImportContext context(AssetID(), "Effects/fire.vfx", "Effects/fire.vfx", "", std::nullopt, AssetPathTable());
    // The preset is written to file bytes and imported again, so the prefab placed in the world
    // has been through the importer.
    const ImportedAsset asset = VFXBuildImporter::importBytes(build.fileData(), context);
    (void)instantiate(world, *asset.object(asset.main, AssetKind::prefab)->value.prefab());
    world.propagateTransforms(JobSystem::shared());
    // Warm up so the fire burns at its steady count.
    for (int i = 0; i < 90; ++i) {
        world.update(1.0 / 60.0);
        system->prepare(world, {0, 1.5f, 4});
        device->beginFrame(frameSize);
        Frame frame(device, std::make_shared<CountingRenderPass>());
        system->simulate(frame);
        device->endFrame();
    }
    // Finishes the warm-up work, which would otherwise be charged to the first timed frame. The
    // observer is set only afterwards, so warm-up waits are not counted.
    device->waitIdle();
    int64_t waits = 0, waitsInside = 0;
    device->slotWaitObserver = [&](const VulkanRenderDevice::SlotWait&) { ++waits; };
    timeFrames(state, *device, [&](Frame& frame) {
        world.update(1.0 / 60.0);
        system->prepare(world, {0, 1.5f, 4});
        // Taken after prepare, so only waits during simulate, the pass and draw count, not those
        // of beginFrame or waitIdle. If waits goes from 5 to 7 in between, 2 are added.
        const int64_t before = waits;
        system->simulate(frame);
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        system->draw(*pass, fireViewProjection(), {0, 1.5f, 4}, false, nullptr);
        device->endPass();
        waitsInside += waits - before;
    });
    // The observer refers to the local waits, which is destroyed before the device, so it must be
    // removed before this function returns.
    device->slotWaitObserver = nullptr;
    // This is a total over all timed iterations, not a figure per frame.
    state.counters["fenceWaitsInSimulateAndDraw"] = double(waitsInside);
    state.counters["emitters"] = double(system->stats().emitters);
}
BENCHMARK(BM_FirePresetSimulatedAndDrawn)->Unit(benchmark::kMillisecond)->UseManualTime();

// The reference: one full-screen copy of a texture into the same screen pass.
void BM_FullScreenCopyPass(benchmark::State& state) {
    auto device = openParticleDevice(state);
    if (!device) return;
    auto pipeline = test::makeCopyPipeline(*device, QUARN_RENDERING_TEST_SHADER_BUNDLE, PipelineTarget::screen());
    std::vector<uint8_t> texels(size_t(frameSize.width * frameSize.height * 4), 128);
    auto texture = device->makeTexture({TextureMipLevel{frameSize.width, frameSize.height, texels}},
                                       TextureFormat::rgba8Unorm);
    auto sampler = device->makeSampler(SamplerDescriptor());
    timeFrames(state, *device, [&](Frame&) {
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        pass->setPipeline(pipeline);
        pass->setTexture(texture, 1, ShaderStage::fragment);
        pass->setSampler(sampler, 1, ShaderStage::fragment);
        // No vertex buffer is bound, so the three vertices have to come from the pipeline's own
        // shader.
        pass->draw(3, 1, 0);
        device->endPass();
    });
}
BENCHMARK(BM_FullScreenCopyPass)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
