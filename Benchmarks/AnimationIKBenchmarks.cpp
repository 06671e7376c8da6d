// Inverse kinematics, noise and the animation system. A two-bone solve on a
// 60-bone rig beside composing the rig's model transforms once; FABRIK over
// ten bones; foot placement for two feet beside the same model-transform pass
// (its rays timed apart and taken off) and beside the two rays alone; noise
// beside a bare hash of the same lattice points; and the animation system
// over 1,000 animators of 60 bones on one and eight threads, its own work
// apart from the animators' updates, its allocations per frame and a state
// hash that must agree between thread counts and runs. Ratios come from
// rounds timed alternately, so both sides meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "SeededGenerator.h"
#include "StageTimes.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/AnimationIK/AnimationIKState.h"
#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineAssets/AnimationIK/IKPose.h"
#include "EngineAssets/AnimationIK/IKSolver.h"
#include "EngineAssets/Animator/AnimationSystem.h"
#include "EngineCore/FNV1a.h"
#include "EngineCore/Math/Ray.h"
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace quarn;

namespace {

constexpr int64_t rigBones = 60;

/// Bone names and local rest transforms of a 60-bone humanoid-ish rig:
/// hips, two legs, a spine chain with an arm, and the rest hanging off the
/// spine, every parent before its children.
struct RigShape {
    std::vector<std::string> names;
    std::vector<std::optional<int64_t>> parents;
    std::vector<Transform> rest;
    RigShape() {
        auto add = [&](std::string name, std::optional<int64_t> parent, vec3 at) {
            names.push_back(std::move(name));
            parents.push_back(parent);
            rest.push_back(Transform(at));
            return int64_t(names.size() - 1);
        };
        int64_t hips = add("hips", std::nullopt, vec3(0, 1, 0));
        for (float side : {-0.2f, 0.2f}) {
            std::string s = side < 0 ? ".L" : ".R";
            int64_t upper = add("upperLeg" + s, hips, vec3(side, 0, 0));
            int64_t lower = add("lowerLeg" + s, upper, vec3(0, -0.5f, 0.15f));
            add("foot" + s, lower, vec3(0, -0.5f, -0.15f));
        }
        int64_t spine = add("spine", hips, vec3(0, 0.2f, 0));
        int64_t upperArm = add("upperArm", spine, vec3(0.3f, 0.2f, 0));
        int64_t lowerArm = add("lowerArm", upperArm, vec3(0.3f, 0, 0.05f));
        add("hand", lowerArm, vec3(0.3f, 0, 0));
        int64_t previous = spine;
        while (int64_t(names.size()) < rigBones)
            previous = add("extra" + std::to_string(names.size()), previous, vec3(0, 0.05f, 0.01f));
    }
    AnimationSkeleton skeleton() const {
        std::vector<AnimationSkeleton::Bone> bones;
        for (std::size_t i = 0; i < names.size(); ++i) bones.emplace_back(names[i], parents[i], rest[i]);
        return AnimationSkeleton(std::move(bones));
    }
};

/// The rig as entities under a character, with an animated pose over it.
struct RigScene {
    RigShape shape;
    World world;
    Entity hero = world.spawn(Transform(), Name("hero"));
    std::vector<Entity> targets;
    AnimationPose pose;
    RigScene() {
        for (std::size_t i = 0; i < shape.names.size(); ++i) {
            Entity e = world.spawn(shape.rest[i], Name(shape.names[i]));
            world.setParent(e, shape.parents[i] ? targets[std::size_t(*shape.parents[i])] : hero);
            targets.push_back(e);
        }
        pose = AnimationPose(shape.rest);
        for (int64_t i = 0; i < pose.count(); ++i) pose.setAnimated(i);
    }
};

/// The reference: the rig's 60 model transforms composed once.
struct ModelPass {
    AnimationSkeleton skeleton = RigShape().skeleton();
    std::vector<Transform> local = RigShape().rest;
    void step() { benchmark::DoNotOptimize(skeleton.modelTransforms(local)); }
};

/// A two-bone solve as `applyIK` makes it: the view built from the pose,
/// the arm solved, the pose written back.
struct TwoBoneOnRig {
    RigScene scene;
    IKPose view;
    AnimationPose out;
    float phase = 0;
    void step() {
        phase = phase > 1 ? 0 : phase + 0.01f;
        out = scene.pose;
        view.assign(scene.world, scene.targets, scene.shape.parents, out, {});
        // upperArm, lowerArm and hand.
        view.solveTwoBone(8, 9, 10, vec3(0.6f, 1.3f + phase * 0.2f, 0.3f), vec3(0, 0, 1), 1);
        view.writeBack(out);
        benchmark::DoNotOptimize(&out);
    }
};

void TwoBoneOverModelTransformsRatio(benchmark::State& state) {
    TwoBoneOnRig ik;
    ModelPass model;
    ik.step();
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(2000), [&] { ik.step(); }, [&] { model.step(); }, 50);
    state.counters["two_bone_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["model_pass_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(TwoBoneOverModelTransformsRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

void Fabrik10Bones10Passes(benchmark::State& state) {
    std::vector<vec3> chain, work;
    for (int i = 0; i < 10; ++i) chain.push_back(vec3(0, float(i) * 0.3f, 0));
    std::vector<float> lengths;
    float t = 0;
    for (auto _ : state) {
        t = t > 1 ? 0 : t + 0.01f;
        work = chain;
        // A negative tolerance never stops early: all ten passes run.
        IKSolver::fabrik(work, vec3(1 + t, 1.5f, 0.5f), 10, -1, lengths);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(Fabrik10Bones10Passes)->Unit(benchmark::kMicrosecond);

/// Foot placement for both feet of the rig over a floor in a real physics world.
struct FeetOnRig {
    RigScene scene;
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    AnimationIKState state;
    Animator animator;
    AnimationPose out;
    FeetOnRig() {
        BodyDescriptor floor;
        floor.motion = MotionType::staticBody;
        floor.shape = ColliderShape::box(vec3(5, 0.05f, 5));
        floor.pose = Pose(vec3(0, -0.1f, 0), Quat::identity);
        physics->addBody(floor);
        physics->step(1.0f / 60);
        PhysicsAttachment::set(physics, scene.world);
        animator.targets = scene.targets;
        animator.restPose = scene.shape.rest;
        animator.ik = std::vector<AnimationIKNode>{AnimationIKNode::humanoidFeet("feet")};
    }
    ~FeetOnRig() { PhysicsAttachment::set(nullptr, scene.world); }
    void step() {
        out = scene.pose;
        applyIK(scene.world, animator, scene.hero, out, state);
        benchmark::DoNotOptimize(&out);
    }
    /// The two ground rays alone, as foot placement casts them.
    void rays() {
        for (float x : {-0.2f, 0.2f})
            benchmark::DoNotOptimize(
                physics->raycastAll(Ray(vec3(x, 0.6f, 0), vec3(0, -1, 0)), 1.1f, QueryFilter{}));
    }
};

void FootPlacementOverModelTransformsRatio(benchmark::State& state) {
    FeetOnRig feet;
    ModelPass model;
    feet.step();
    bench::AlternatingRounds withRays, rays;
    for (auto _ : state) {
        withRays.round(bench::briefOr(2000), [&] { feet.step(); }, [&] { model.step(); }, 50);
        rays.round(bench::briefOr(2000), [&] { feet.rays(); }, [&] { model.step(); }, 50);
    }
    std::vector<double> without;
    for (std::size_t i = 0; i < withRays.first.size(); ++i)
        without.push_back((withRays.first[i] - rays.first[i]) / withRays.second[i]);
    state.counters["feet_with_rays_us"] = bench::medianOf(withRays.first) * 1e6;
    state.counters["rays_alone_us"] = bench::medianOf(rays.first) * 1e6;
    state.counters["model_pass_us"] = bench::medianOf(withRays.second) * 1e6;
    state.counters["ratio_without_rays"] = bench::medianOf(without);
    state.counters["ratio_with_rays_over_rays"] = bench::medianOf(withRays.first) / bench::medianOf(rays.first);
}
BENCHMARK(FootPlacementOverModelTransformsRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

void NoiseOverBareHashRatio(benchmark::State& state) {
    std::vector<float> positions;
    for (int i = 0; i < 4096; ++i) positions.push_back(float(i) * 0.37f - 700);
    const uint64_t seed = AnimationNoise::seed(3, Entity(7, 0));
    auto noise = [&] {
        float sum = 0;
        for (float t : positions) sum += AnimationNoise::value(t, seed);
        benchmark::DoNotOptimize(sum);
    };
    auto bare = [&] {
        float sum = 0;
        for (float t : positions) {
            int64_t i = int64_t(std::floor(t));
            sum += AnimationNoise::hash(seed, i) + AnimationNoise::hash(seed, i + 1);
        }
        benchmark::DoNotOptimize(sum);
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(200), noise, bare, 5);
    state.counters["value_ns"] = bench::medianOf(rounds.first) * 1e9 / 4096;
    state.counters["bare_hash_ns"] = bench::medianOf(rounds.second) * 1e9 / 4096;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(NoiseOverBareHashRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- The animation system ----------------------------------------------

constexpr int64_t crowd = 1000;

AnimationClip rigClip() {
    std::vector<float> times;
    for (int k = 0; k < 32; ++k) times.push_back(float(k) / 31);
    std::vector<AnimationChannel> channels;
    bench::SeededGenerator g;
    auto next = [&] { return g.next(); };
    RigShape shape;
    for (int64_t b = 0; b < rigBones; ++b) {
        std::vector<float> rotations, positions;
        for (int k = 0; k < 32; ++k) {
            Quat q = Quat(next() * 0.3f, vec3(next() - 0.5f, 1, next() - 0.5f)).normalized();
            rotations.insert(rotations.end(), {q.x(), q.y(), q.z(), q.w()});
            vec3 p = shape.rest[std::size_t(b)].position;
            positions.insert(positions.end(), {p.x, p.y, p.z + next() * 0.01f});
        }
        channels.emplace_back(b, AnimationPath::rotation,
                              AnimationSampler(SamplerInterpolation::linear, times, rotations));
        channels.emplace_back(b, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, times, positions));
    }
    return AnimationClip("walk", std::move(channels), 1.0f, {{0.5f, "step"}});
}

/// 1,000 animators of 60 bones on one clip, each at its own phase, with an
/// (empty or reaching) IK list, driven by the animation system.
struct CrowdScene {
    JobSystem jobs;
    std::shared_ptr<AnimationLibrary> library = std::make_shared<AnimationLibrary>();
    World world;
    std::vector<Entity> bones;
    uint64_t eventHash = FNV1a64::offsetBasis;
    CrowdScene(int64_t threads, bool reaching) : jobs(threads) {
        library->registerClip(rigClip(), "walk");
        RigShape shape;
        for (int64_t i = 0; i < crowd; ++i) {
            Entity hero = world.spawn(Transform(vec3(float(i % 40), 0, float(i / 40))));
            std::vector<Entity> targets;
            for (std::size_t b = 0; b < shape.names.size(); ++b) {
                Entity e = world.spawn(shape.rest[b], Name(shape.names[b]));
                world.setParent(e, shape.parents[b] ? targets[std::size_t(*shape.parents[b])] : hero);
                targets.push_back(e);
                bones.push_back(e);
            }
            Animator a(targets, shape.rest, AnimationClipHandle("walk"), true, 1.0f + float(i % 7) * 0.05f,
                       float((i * 7919) % 1000) / 1000.0f);
            a.ik = std::vector<AnimationIKNode>{};
            if (reaching) {
                AnimationIKNode reach;
                reach.name = "reach";
                reach.bones = {"upperArm", "lowerArm", "hand"};
                reach.target = vec3(float(i % 40) + 0.7f, 1.4f, float(i / 40) + 0.2f);
                a.ik->push_back(reach);
            }
            world.spawn(a);
        }
        addAnimationSystem(world, library, "animation", SystemStage::update, jobs,
                           [this](Entity e, const FiredAnimationEvent& event) {
                               FNV1a64 h{eventHash};
                               h.add(reinterpret_cast<const uint8_t*>(&e.index), sizeof e.index);
                               h.add(event.name);
                               eventHash = h.value;
                           });
        world.time.delta = 1.0f / 60;
        system = world.systemFunction("animation");
    }
    /// The system alone, without the stage around it.
    void frame() { system(world); }
    std::function<void(World&)> system;
};

void AnimationSystemEightOverOneThread(benchmark::State& state) {
    CrowdScene one(1, false), eight(8, false);
    // A clip's cycle and more, so every list has met its largest frame.
    for (int i = 0; i < bench::briefOr(70); ++i) {
        one.frame();
        eight.frame();
    }
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(10), [&] { one.frame(); }, [&] { eight.frame(); }, 2);
    state.counters["one_thread_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["eight_threads_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["speedup"] = rounds.medianRatio();
    // Where the one-thread update goes: the animators' loop, and the
    // system's own gather, IK bookkeeping and write-back outside it.
    bench::stageCounters(state, "one_", bench::briefOr(10), [&] { one.frame(); });
    bench::stageCounters(state, "eight_", bench::briefOr(10), [&] { eight.frame(); });
    state.counters["own_work_share"] =
        state.counters["one_serial_us"] / (state.counters["one_serial_us"] + state.counters["one_animators_us"]);
    // The animators' loop alone, on one thread over eight.
    state.counters["loop_speedup"] = state.counters["one_animators_us"] / state.counters["eight_animators_us"];
    for (CrowdScene* scene : {&one, &eight}) {
        int64_t before = bench::allocations.load();
        scene->frame();
        state.counters[scene == &one ? "allocations_one_thread" : "allocations_eight_threads"] =
            double(bench::allocations.load() - before);
    }
}
BENCHMARK(AnimationSystemEightOverOneThread)->Iterations(9)->Unit(benchmark::kMillisecond);

/// The state hash of every bone's transform bits after every frame, and of
/// the fired events, over 300 frames with two-bone IK on every animator.
uint64_t crowdHash(int64_t threads, int frames) {
    CrowdScene scene(threads, true);
    FNV1a64 hash;
    for (int f = 0; f < frames; ++f) {
        scene.frame();
        for (Entity e : scene.bones) {
            // The ten floats' bits; the struct's padding is not part of the state.
            const Transform& t = *scene.world.find<Transform>(e);
            const float lanes[10] = {t.position.x, t.position.y, t.position.z, t.rotation.x(), t.rotation.y(),
                                     t.rotation.z(), t.rotation.w(), t.scale.x, t.scale.y, t.scale.z};
            hash.add(reinterpret_cast<const uint8_t*>(lanes), sizeof lanes);
        }
    }
    hash.add(reinterpret_cast<const uint8_t*>(&scene.eventHash), sizeof scene.eventHash);
    return hash.value;
}

void AnimationSystemStateHashAcrossThreads(benchmark::State& state) {
    const int frames = bench::briefRun() ? 5 : 300;
    bool same = true;
    uint64_t first = 0;
    for (auto _ : state) {
        first = crowdHash(1, frames);
        same = same && crowdHash(8, frames) == first && crowdHash(8, frames) == first;
    }
    state.counters["frames"] = frames;
    state.counters["hashes_agree"] = same ? 1 : 0;
    if (!same) state.SkipWithError("the state hash differs between thread counts or runs");
}
BENCHMARK(AnimationSystemStateHashAcrossThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
