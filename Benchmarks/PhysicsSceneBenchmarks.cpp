// The scene side of physics, each measured beside the physics step of the
// same scene in the same run:
// - body sync in and out for 1,000 collider entities that do not change, one
//   of them a 100,000-vertex mesh ("sync_vs_step" wants 0.25 or less; the
//   unchanged mesh collider is compared without copying its vertices, so
//   "mesh_vertices_shared" stays 1 and the sync costs what it costs without
//   the mesh, "with_mesh_vs_without");
// - 16 piles of 10 limp eleven-bone ragdolls on a level mesh: the ragdoll
//   fixed step plus the pose write-back ("ragdoll_vs_step" wants 0.15 or less).
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "EnginePhysicsTests/RagdollScenes.h"

#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <memory>

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr float step = 1.0f / 60.0f;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/// 999 awake boxes resting on a static mesh, and the mesh: 1,000 collider
/// entities. Without the mesh, a box ground of the same size.
struct SyncScene {
    World world;
    PhysicsWorld physics;
    Entity ground;

    SyncScene(const std::shared_ptr<JobSystem>& jobs, bool mesh) {
        physics.jobs = jobs;
        physics.timeToSleep = std::numeric_limits<float>::infinity();
        constexpr int cells = 316;
        constexpr float size = 0.5f;
        if (mesh) {
            ground = testing::spawnLevelMesh(world, cells, size);
        } else {
            ground = world.spawn(Transform({0, -0.5f, 0}),
                                 Collider(ColliderShape::box({0.5f * cells * size, 0.5f, 0.5f * cells * size})));
        }
        for (int i = 0; i < 999; ++i) {
            const float x = float(i % 32) * 1.5f - 24, z = float(i / 32) * 1.5f - 24;
            world.spawn(Transform({x, 0.5f, z}), RigidBody(MotionType::dynamic), Collider(ColliderShape::box(vec3(0.5f))));
        }
        for (int i = 0; i < bench::briefOr(30); ++i) frame();
    }
    void frame() {
        physics.syncFromWorld(world, step);
        physics.step(step);
        physics.syncToWorld(world);
    }
};

struct SyncTimes {
    double in = 0, out = 0, step = 0;
    int64_t allocationsIn = 0;
};

SyncTimes timeSync(SyncScene& scene, int steps) {
    SyncTimes t;
    for (int i = 0; i < steps; ++i) {
        const int64_t before = bench::allocations.load();
        Clock::time_point a = Clock::now();
        scene.physics.syncFromWorld(scene.world, step);
        Clock::time_point b = Clock::now();
        t.allocationsIn += bench::allocations.load() - before;
        scene.physics.step(step);
        Clock::time_point c = Clock::now();
        scene.physics.syncToWorld(scene.world);
        Clock::time_point d = Clock::now();
        t.in += ms(a, b);
        t.step += ms(b, c);
        t.out += ms(c, d);
    }
    t.in /= steps;
    t.out /= steps;
    t.step /= steps;
    t.allocationsIn /= steps;
    return t;
}

void SyncUnchangedColliders(benchmark::State& state) {
    auto jobs = std::make_shared<JobSystem>(state.range(0));
    const int steps = bench::briefOr(200);
    for (auto _ : state) {
        SyncScene withMesh(jobs, true);
        SyncTimes t = timeSync(withMesh, steps);
        SyncScene boxGround(jobs, false);
        SyncTimes plain = timeSync(boxGround, steps);
        state.counters["ms_sync_in"] = t.in;
        state.counters["ms_sync_out"] = t.out;
        state.counters["ms_step"] = t.step;
        state.counters["sync_vs_step"] = (t.in + t.out) / t.step;
        state.counters["with_mesh_vs_without"] = (t.in + t.out) / (plain.in + plain.out);
        state.counters["allocations_per_sync_in"] = double(t.allocationsIn);
        // The body keeps the very vertex array the component holds.
        const std::optional<BodyID> body = withMesh.physics.body(withMesh.ground);
        const Collider component = *withMesh.world.get<Collider>(withMesh.ground);
        const std::optional<Collider>& synced = withMesh.physics.bodyScene[body->index].sync.collider;
        state.counters["mesh_vertices_shared"] =
            synced && synced->shape.as<ColliderShape::TriangleMesh>()->vertices ==
                          component.shape.as<ColliderShape::TriangleMesh>()->vertices;
        state.counters["mesh_vertices"] =
            double(component.shape.as<ColliderShape::TriangleMesh>()->vertices->size());
    }
}
BENCHMARK(SyncUnchangedColliders)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

void RagdollPiles(benchmark::State& state) {
    auto jobs = std::make_shared<JobSystem>(state.range(0));
    const int steps = bench::briefOr(240);
    for (auto _ : state) {
        World world;
        PhysicsWorld physics;
        physics.jobs = jobs;
        physics.timeToSleep = std::numeric_limits<float>::infinity();
        testing::spawnRagdollPiles(world, 16, 10);
        double ragdoll = 0, pose = 0, physicsStep = 0;
        for (int i = 0; i < steps; ++i) {
            world.time.delta = step;
            Clock::time_point a = Clock::now();
            physics.ragdolls->fixedStep(world, physics, step);
            Clock::time_point b = Clock::now();
            physics.syncFromWorld(world, step);
            Clock::time_point c = Clock::now();
            physics.step(step);
            Clock::time_point d = Clock::now();
            physics.syncToWorld(world);
            Clock::time_point e = Clock::now();
            physics.ragdolls->writePose(world, physics, step);
            Clock::time_point f = Clock::now();
            ragdoll += ms(a, b);
            physicsStep += ms(c, d);
            pose += ms(e, f);
        }
        state.counters["bodies"] = double(physics.bodyCount());
        state.counters["ms_ragdoll_step"] = ragdoll / steps;
        state.counters["ms_write_pose"] = pose / steps;
        state.counters["ms_step"] = physicsStep / steps;
        state.counters["ragdoll_vs_step"] = (ragdoll + pose) / physicsStep;
    }
}
BENCHMARK(RagdollPiles)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
