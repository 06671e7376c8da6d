// The particle system's frame preparation for 1,000 emitters without links
// beside a plain loop copying the same components and their transforms, and
// one spawn-schedule step with a rate and three bursts beside the closed-form
// burst count alone. Each "ratio" counter is ours over its baseline, the
// median of rounds timed alternately, so both meet the same load; steady
// frames must allocate nothing and make no buffers.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "CountingAllocator.h"
#include "Support/SideBySide.h"
#include "EngineRendering/Effects/ParticleSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int emitterCount = 1000;

class CountingDevice final : public testing::RecordingRenderDevice {
public:
    using RenderDevice::makeBuffer;
    int64_t buffersMade = 0;
    std::shared_ptr<GPUBuffer> makeBuffer(int64_t length, BufferUsage usage) override {
        ++buffersMade;
        return testing::RecordingRenderDevice::makeBuffer(length, usage);
    }
};

/// A throw-away bundle with stand-in programs under the particle names.
struct Bundle {
    std::filesystem::path root;
    Bundle() {
        root = bench::makeScratchFolder("quarn-particle-bench");
        std::filesystem::create_directory(root / "Shaders");
        const uint32_t words[] = {0x07230203, 0x00010600, 0, 8, 0, (6u << 16) | 16, 1, 17, 256, 1, 1};
        auto write = [&](const std::string& name) {
            std::ofstream out(root / "Shaders" / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(words), sizeof words);
        };
        for (const char* name : ParticleSystem::kernelNames()) write(std::string(name) + ".comp.spv");
        write("particle.vert.spv");
        write("particle.frag.spv");
    }
    ~Bundle() { std::filesystem::remove_all(root); }
};

struct Scene {
    World world;
    std::shared_ptr<CountingDevice> device = std::make_shared<CountingDevice>();
    std::unique_ptr<ParticleSystem> system;
    std::vector<std::pair<ParticleEmitter, Mat4>> copies;

    Scene() {
        Bundle bundle;
        system = ParticleSystem::make(device, ResourceBundle(bundle.root));
        for (int i = 0; i < emitterCount; ++i) {
            ParticleEmitter e;
            e.blend = i % 4 == 0 ? ParticleBlend::alpha : ParticleBlend::additive;
            e.bursts = {{0, 10, 0.5f, 0}};
            e.color.push_back({0.5f, {1, 0.5f, 0, 1}});
            Entity entity = world.spawn(Transform(vec3(float(i % 40), 0, float(i / 40))), e);
            GlobalTransform global;
            global.matrix = Mat4::translation(vec3(float(i % 40), 0, float(i / 40)));
            world.add(global, entity);
        }
        copies.resize(emitterCount);
        // The first frames size the reused lists; later ones are steady.
        for (int i = 0; i < 3; ++i) {
            frame();
            copyLoop();
        }
    }
    void frame() {
        world.time.elapsed += 1.0 / 60;
        system->prepare(world, {0, 1, 0});
        benchmark::DoNotOptimize(system->order().data());
    }
    // The baseline: one query copying each component and its matrix.
    void copyLoop() {
        size_t i = 0;
        world.query<ParticleEmitter, GlobalTransform>(
            [&](Entity, const ParticleEmitter& emitter, const GlobalTransform& transform) {
                copies[i].first = emitter;
                copies[i].second = transform.matrix;
                ++i;
            });
        benchmark::DoNotOptimize(copies.data());
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_PrepareThousandEmitters(benchmark::State& state) {
    Scene& s = scene();
    const int64_t buffers = s.device->buffersMade;
    bench::runWithoutAllocating(state, [&] { s.frame(); }, "allocations", "a steady frame allocated");
    state.counters["buffers_made"] = double(s.device->buffersMade - buffers);
    if (s.device->buffersMade != buffers) state.SkipWithError("a steady frame made buffers");
    state.counters["ratio"] = bench::medianRatio(1, [&] { s.frame(); }, [&] { s.copyLoop(); });
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_PrepareThousandEmitters)->Unit(benchmark::kMicrosecond);

void BM_PrepareThousandEmitters_CopyLoopAlone(benchmark::State& state) {
    Scene& s = scene();
    bench::runWithoutAllocating(state, [&] { s.copyLoop(); }, "allocations", "the copy loop allocated");
}
BENCHMARK(BM_PrepareThousandEmitters_CopyLoopAlone)->Unit(benchmark::kMicrosecond);

const std::vector<ParticleBurst> bursts{{0, 10, 0.5f, 0}, {1, 3, 0.25f, 8}, {2, 100, 0, 0}};

// The burst count alone, the same closed form without rate, carry or clamps.
int64_t burstCountAlone(double t0, double t1) {
    int64_t n = 0;
    for (const ParticleBurst& b : bursts) {
        if (b.interval > 0) {
            int64_t first = std::max<int64_t>(int64_t(std::ceil((t0 - b.time) / b.interval)), 0);
            int64_t last = int64_t(std::ceil((t1 - b.time) / b.interval)) - 1;
            if (b.cycles > 0) last = std::min(last, b.cycles - 1);
            n += std::max<int64_t>(last - first + 1, 0) * b.count;
        } else if (t0 <= b.time && b.time < t1) {
            n += b.count;
        }
    }
    return n;
}

void BM_ScheduleStep(benchmark::State& state) {
    ParticleSpawnSchedule schedule;
    double t = 0;
    auto ours = [&] { benchmark::DoNotOptimize(schedule.step(1.0 / 60, 200, bursts, true)); };
    auto base = [&] {
        benchmark::DoNotOptimize(burstCountAlone(t, t + 1.0 / 60));
        t += 1.0 / 60;
    };
    bench::runWithoutAllocating(state, ours, "allocations", "a schedule step allocated");
    auto rounds = [&] {
        for (int i = 0; i < 1000; ++i) ours();
    };
    auto baseRounds = [&] {
        for (int i = 0; i < 1000; ++i) base();
    };
    state.counters["ratio"] = bench::medianRatio(1, rounds, baseRounds);
}
BENCHMARK(BM_ScheduleStep)->Unit(benchmark::kNanosecond);

} // namespace

