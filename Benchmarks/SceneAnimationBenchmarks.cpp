// The scene animation system over 1,000 animators of 32 targets each: its own
// work (gathering, clip cache hits, transform writes: the system's run beyond
// the same animators' bare updates) beside those updates on one thread
// (bound: 20%), with the whole world frame, whose transform propagation
// follows the system's writes, reported beside it; the system on one thread
// against eight on the same world (bound: 4x); and the allocations of a
// steady frame, the system's own apart. Rounds are timed alternately, so both sides meet the same
// load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineRendering/Animation/SceneAnimation.h"

#include <benchmark/benchmark.h>

using namespace quarn;

namespace {

constexpr int animators = 1000;
constexpr int targets = 32;
constexpr int keys = 32;

/// Translation and rotation of every target, 32 linear keys over 1 s.
AnimationClip rigClip(const std::string& name, float phase) {
    std::vector<float> times;
    for (int k = 0; k < keys; ++k) times.push_back(float(k) / float(keys - 1));
    std::vector<AnimationChannel> channels;
    for (int j = 0; j < targets; ++j) {
        std::vector<float> positions, rotations;
        for (int k = 0; k < keys; ++k) {
            const float a = phase + float(j) * 0.1f + times[std::size_t(k)];
            positions.insert(positions.end(), {std::sin(a), 1, std::cos(a)});
            Quat q = Quat(a, vec3(0, 1, 0)).normalized();
            rotations.insert(rotations.end(), {q.x(), q.y(), q.z(), q.w()});
        }
        channels.emplace_back(j, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, times, positions));
        channels.emplace_back(j, AnimationPath::rotation,
                              AnimationSampler(SamplerInterpolation::linear, times, rotations));
    }
    return AnimationClip(name, std::move(channels), 1.0f);
}

/// A world of scene-driven animators (each names a graph, with no database
/// at hand) on a two-state machine over library clips, on its own job system.
struct Crowd {
    JobSystem jobs;
    World world;
    std::shared_ptr<AnimationLibrary> library;

    explicit Crowd(int64_t threads) : jobs(threads) {
        library = addSceneAnimationSystem(world, [] { return std::shared_ptr<AssetDatabase>(); }, "scene",
                                          SystemStage::update, jobs, {});
        library->registerClip(rigClip("walk", 0), "walk");
        library->registerClip(rigClip("run", 1), "run");
        AnimationStateMachine machine({AnimationState("Walk", AnimationMotion::clip(AnimationClipHandle("walk"))),
                                       AnimationState("Run", AnimationMotion::clip(AnimationClipHandle("run")))},
                                      {});
        for (int i = 0; i < animators; ++i) {
            std::vector<Entity> rig;
            for (int j = 0; j < targets; ++j) rig.push_back(world.spawn(Transform()));
            Animator animator(rig, std::vector<Transform>(std::size_t(targets)), machine);
            animator.graph = AssetReference(AssetID(1, uint64_t(i)));
            world.spawn(std::move(animator));
        }
        for (int i = 0; i < 3; ++i) frame();
        run = world.systemFunction("scene");
    }
    void frame() { world.update(1.0 / 60.0); }
    /// The system alone, without the stages and the transform propagation around it.
    void system() { run(world); }
    std::function<void(World&)> run;
};

/// The same animators updated bare, one after another, with the same clips.
struct BareUpdates {
    std::vector<Animator> animators;
    std::vector<AnimationPose> poses;
    AnimatorWorkspace workspace;
    const AnimationLibrary& library;
    explicit BareUpdates(const Crowd& crowd) : library(*crowd.library) {
        ComponentStore<Animator>::View view = crowd.world.existingStore<Animator>()->view();
        animators.assign(view.values, view.values + view.count);
        poses.resize(animators.size());
    }
    void step() {
        for (std::size_t i = 0; i < animators.size(); ++i)
            animators[i].update(1.0f / 60, library, poses[i], workspace);
        benchmark::DoNotOptimize(poses.data());
    }
};

/// The system on one thread beside the bare updates: own work is the
/// difference (bound: 20% of the updates). The whole world frame beside the
/// same updates adds the propagation of the written transforms.
void SceneAnimationOwnWorkShare(benchmark::State& state) {
    Crowd crowd(1);
    BareUpdates bare(crowd);
    bench::AlternatingRounds rounds, frames;
    for (auto _ : state) {
        rounds.round(bench::briefOr(20), [&] { crowd.system(); }, [&] { bare.step(); }, 2);
        frames.round(bench::briefOr(20), [&] { crowd.frame(); }, [&] { bare.step(); }, 2);
    }
    state.counters["system_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["updates_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["own_share"] = rounds.medianRatio() - 1;
    state.counters["frame_ms"] = bench::medianOf(frames.first) * 1e3;
    state.counters["frame_share"] = frames.medianRatio() - 1;
}
BENCHMARK(SceneAnimationOwnWorkShare)->Iterations(9)->Unit(benchmark::kMillisecond);

void SceneAnimationEightThreadsOverOne(benchmark::State& state) {
    Crowd one(1), eight(8);
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(20), [&] { one.system(); }, [&] { eight.system(); }, 3);
    state.counters["one_thread_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["eight_threads_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["speedup"] = rounds.medianRatio();
}
BENCHMARK(SceneAnimationEightThreadsOverOne)->Iterations(9)->Unit(benchmark::kMillisecond);

void SceneAnimationSteadyFrameAllocations(benchmark::State& state) {
    Crowd crowd(1);
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = bench::allocations.load();
        crowd.frame();
        allocations += bench::allocations.load() - before;
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    // The system alone: the rest of the frame's come from propagating its writes.
    int64_t before = bench::allocations.load();
    for (int i = 0; i < 5; ++i) crowd.system();
    state.counters["system_allocations_per_frame"] = double(bench::allocations.load() - before) / 5;
    // The same world's frame without the system, for what the world itself
    // allocates, once the system's last writes are propagated.
    crowd.frame();
    crowd.world.removeSystem("scene");
    before = bench::allocations.load();
    for (int i = 0; i < 5; ++i) crowd.frame();
    state.counters["world_allocations_per_frame"] = double(bench::allocations.load() - before) / 5;
}
BENCHMARK(SceneAnimationSteadyFrameAllocations)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
