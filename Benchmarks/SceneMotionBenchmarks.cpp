// Camera paths, spin and camera rigs. A 64-point path sampled per call (its
// length table rebuilt every time) beside a hand-written build of the same
// 12-samples-per-segment table and one bisection; 10,000 spinning entities a
// frame beside a bare loop of the same quaternion products; 32 enabled rigs
// a frame through the system beside 32 evaluations of one rig in a bare
// loop, without casts (timed in alternating rounds), and with a wall probe on a real physics world beside
// the same casts alone.
#include "BriefRun.h"
#include "StageTimes.h"

#include "EngineAssets/Meshes/Spline.h"
#include "EngineAssets/Components/Camera.h"
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineRendering/Animation/Spin.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quarn;

namespace {

std::vector<vec3> pathPoints() {
    std::vector<vec3> points;
    for (int i = 0; i < 64; ++i)
        points.push_back(vec3(float(i) * 2, std::sin(float(i) * 0.7f) * 3, std::cos(float(i) * 0.3f) * 5));
    return points;
}

void CameraPathSample(benchmark::State& state) {
    const std::vector<vec3> points = pathPoints();
    CameraPath path;
    path.duration = 60;
    float t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(path.sample(t, points));
        t = t < 60 ? t + 0.37f : 0;
    }
}
BENCHMARK(CameraPathSample);

// The same table and bisection, written out over the spline point function.
void CameraPathSampleReference(benchmark::State& state) {
    const std::vector<vec3> points = pathPoints();
    const int64_t segments = CatmullRom::segmentCount(int64_t(points.size()), false);
    float t = 0;
    for (auto _ : state) {
        const int64_t count = 12 * segments;
        std::vector<float> table(size_t(count) + 1, 0.0f);
        vec3 previous = CatmullRom::position(0, points, false);
        for (int64_t j = 1; j <= count; ++j) {
            const vec3 p = CatmullRom::position(float(j) / 12, points, false);
            table[size_t(j)] = table[size_t(j - 1)] + length(p - previous);
            previous = p;
        }
        const float target = (t / 60) * table.back();
        int64_t lo = 0, hi = count;
        while (hi - lo > 1) {
            const int64_t mid = (lo + hi) / 2;
            if (target >= table[size_t(mid)]) lo = mid;
            else hi = mid;
        }
        const float span = table[size_t(hi)] - table[size_t(lo)];
        const float u = (float(lo) + (span > 0 ? (target - table[size_t(lo)]) / span : 0)) / 12;
        const vec3 at = CatmullRom::position(u, points, false);
        const vec3 forward = CatmullRom::position(std::min(u + 0.02f, float(segments)), points, false) -
                             CatmullRom::position(std::max(u - 0.02f, 0.0f), points, false);
        benchmark::DoNotOptimize(at);
        benchmark::DoNotOptimize(forward);
        t = t < 60 ? t + 0.37f : 0;
    }
}
BENCHMARK(CameraPathSampleReference);

constexpr int spinCount = 10000;

void SpinFrame(benchmark::State& state) {
    World world;
    for (int i = 0; i < spinCount; ++i)
        world.spawn(Transform(vec3(float(i), 0, 0)), Spin(vec3(0, 1, float(i % 3)), 1 + float(i % 7)));
    world.time.delta = 1.0f / 60;
    for (auto _ : state) runSpin(world);
    state.SetItemsProcessed(state.iterations() * spinCount);
}
BENCHMARK(SpinFrame);

void SpinFrameReference(benchmark::State& state) {
    std::vector<Quat> rotations(spinCount);
    std::vector<Spin> spins;
    for (int i = 0; i < spinCount; ++i) spins.emplace_back(vec3(0, 1, float(i % 3)), 1 + float(i % 7));
    const float dt = 1.0f / 60;
    for (auto _ : state) {
        for (int i = 0; i < spinCount; ++i)
            rotations[size_t(i)] = (Quat(dt * spins[size_t(i)].speed, spins[size_t(i)].axis) * rotations[size_t(i)]).normalized();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * spinCount);
}
BENCHMARK(SpinFrameReference);

constexpr int rigCount = 32;

// 32 third-person rigs following one walking target each, one camera.
struct RigScene {
    World world;
    std::vector<Entity> rigs;
    std::vector<Entity> targets;
    explicit RigScene(bool collision) {
        world.spawn(Transform(), Camera());
        for (int i = 0; i < rigCount; ++i) {
            Entity target = world.spawn(Transform(vec3(float(i) * 3, 0, 0)));
            CameraRig rig(CameraRigMode::thirdPerson, world.ref(target), i);
            rig.collision = collision;
            rigs.push_back(world.spawn(Transform(), rig));
            targets.push_back(target);
        }
        world.time.delta = 1.0f / 60;
    }
    void walk(int frame) {
        for (size_t i = 0; i < targets.size(); ++i)
            world.modifyInPlace<Transform>(targets[i], [&](Transform& t) { t.position.z = float(frame % 600) * 0.05f; });
    }
};

// The system's frame and the bare loop in alternating rounds, so both sides
// meet the same load; each side walks its own scene's targets.
void CameraRigsOverBareEvaluationRatio(benchmark::State& state) {
    RigScene viaSystem(false), bare(false);
    CameraRigSystem& system = addCameraRigs(viaSystem.world);
    CameraRig rig = *bare.world.find<CameraRig>(bare.rigs[0]);
    int systemFrame = 0, bareFrame = 0;
    auto systemSide = [&] {
        viaSystem.walk(++systemFrame);
        system.update();
    };
    auto bareSide = [&] {
        bare.walk(++bareFrame);
        for (int i = 0; i < rigCount; ++i)
            benchmark::DoNotOptimize(CameraRigSystem::evaluate(rig, bare.rigs[0], bare.world, 1.0f / 60, std::nullopt,
                                                               static_cast<const PhysicsWorld*>(nullptr), false));
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(400), systemSide, bareSide, 20);
    state.counters["system_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["bare_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(CameraRigsOverBareEvaluationRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

std::shared_ptr<PhysicsWorld> wallPhysics() {
    auto physics = std::make_shared<PhysicsWorld>();
    for (int i = 0; i < 32; ++i) {
        BodyDescriptor d;
        d.motion = MotionType::staticBody;
        d.pose = Pose(vec3(float(i) * 3, 1.6f, -3), Quat::identity);
        d.shape = ColliderShape::box(vec3(1.5f, 3, 0.1f));
        physics->addBody(d);
    }
    return physics;
}

void CameraRigsFrameWithCasts(benchmark::State& state) {
    RigScene scene(true);
    std::shared_ptr<PhysicsWorld> physics = wallPhysics();
    PhysicsAttachment::set(physics, scene.world);
    CameraRigSystem& system = addCameraRigs(scene.world);
    int frame = 0;
    for (auto _ : state) {
        scene.walk(++frame);
        system.update();
    }
}
BENCHMARK(CameraRigsFrameWithCasts);

// The casts alone: one sphere cast per rig from its followed point backward.
void CameraRigCastsAlone(benchmark::State& state) {
    std::shared_ptr<PhysicsWorld> physics = wallPhysics();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < rigCount; ++i) {
            const vec3 start(float(i) * 3, 1.6f, float(frame % 600) * 0.05f);
            benchmark::DoNotOptimize(physics->sphereCast(start, 0.2f, vec3(0, 0.26f, -0.97f), 4));
        }
    }
}
BENCHMARK(CameraRigCastsAlone);

} // namespace
