// The animator's state machine over the sampling it drives: 1,000 animators
// of 60 joints each on one clip state, updated at 60 Hz, beside sampling the
// same clip at the same times into the same poses directly; a two-state
// cross-fade whose states are three-clip 1D blends, beside the bare
// sampling and blending it implies; the 1D and 2D blend weights; and the
// allocations of a steady update (none). Ratios come from rounds timed
// alternately, so both sides meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "SeededGenerator.h"
#include "StageTimes.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipLanes.h"
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animator/Animator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

using namespace quarn;

namespace {

constexpr int64_t animators = 1000;
constexpr int64_t joints = 60;
constexpr int64_t keys = 32;
constexpr float frameStep = 1.0f / 60;

using Generator = bench::SeededGenerator;

/// Translation and rotation of every joint, linear, 32 keys over 1 s.
AnimationClip jointClip(const std::string& name, uint64_t seed) {
    Generator g;
    g.state ^= seed;
    std::vector<float> times;
    for (int64_t k = 0; k < keys; ++k) times.push_back(float(k) / float(keys - 1));
    std::vector<AnimationChannel> channels;
    for (int64_t j = 0; j < joints; ++j) {
        std::vector<float> positions, rotations;
        for (int64_t k = 0; k < keys; ++k) {
            positions.insert(positions.end(), {g.next(), g.next() + 1, g.next()});
            Quat q = Quat(g.next() * 2, vec3(g.next() - 0.5f, 1, g.next() - 0.5f)).normalized();
            rotations.insert(rotations.end(), {q.x(), q.y(), q.z(), q.w()});
        }
        channels.emplace_back(j, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, times, positions));
        channels.emplace_back(j, AnimationPath::rotation,
                              AnimationSampler(SamplerInterpolation::linear, times, rotations));
    }
    return AnimationClip(name, std::move(channels), 1.0f);
}

std::vector<Transform> jointRest() { return std::vector<Transform>(std::size_t(joints), Transform()); }

float phaseOf(int64_t i) { return float((i * 7919) % 1000) / 1000.0f; }

struct Library {
    AnimationLibrary library;
    AnimationClipHandle walk, slow, mid, fast;
    Library() {
        walk = library.registerClip(jointClip("walk", 1), "walk");
        slow = library.registerClip(jointClip("slow", 2), "slow");
        mid = library.registerClip(jointClip("mid", 3), "mid");
        fast = library.registerClip(jointClip("fast", 4), "fast");
    }
};

/// 1,000 animators on one looping clip state, each at its own phase.
struct AnimatorCrowd {
    const Library& clips;
    std::vector<Animator> crowd;
    std::vector<AnimationPose> out;
    AnimatorWorkspace workspace;
    explicit AnimatorCrowd(const Library& clips) : clips(clips), out(std::size_t(animators)) {
        for (int64_t i = 0; i < animators; ++i)
            crowd.emplace_back(std::vector<Entity>(std::size_t(joints)), jointRest(), clips.walk, true, 1.0f,
                               phaseOf(i));
    }
    void step() {
        for (std::size_t i = 0; i < crowd.size(); ++i) crowd[i].update(frameStep, clips.library, out[i], workspace);
        benchmark::DoNotOptimize(out.data());
    }
};

/// The same clip at the same times sampled over the rest into the same poses.
struct DirectCrowd {
    const AnimationClip& clip;
    std::vector<Transform> rest = jointRest();
    std::vector<float> times;
    std::vector<AnimationPose> out;
    explicit DirectCrowd(const Library& clips)
        : clip(*clips.library.clip(clips.walk)), out(std::size_t(animators)) {
        for (int64_t i = 0; i < animators; ++i) times.push_back(phaseOf(i));
    }
    void step() {
        for (std::size_t i = 0; i < out.size(); ++i) {
            float t = times[i] + frameStep;
            times[i] = t;
            clip.lanes().sampleOverRest((t - std::floor(t)) * clip.duration, rest, out[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
};

AnimationMotion threeClipBlend(const Library& clips) {
    return AnimationMotion::blend1D("speed", {{clips.slow, 0}, {clips.mid, 1}, {clips.fast, 2}});
}

/// One animator held in a cross-fade between two three-clip blend states.
struct FadingAnimator {
    const Library& clips;
    Animator animator;
    AnimationPose out;
    AnimatorWorkspace workspace;
    explicit FadingAnimator(const Library& clips)
        : clips(clips),
          animator(std::vector<Entity>(std::size_t(joints)), jointRest(),
                   AnimationStateMachine({AnimationState("a", threeClipBlend(clips)),
                                          AnimationState("b", threeClipBlend(clips))},
                                         {})) {
        animator.setFloat("speed", 0.4f);
        animator.update(0, clips.library, out, workspace);
        // A fade long enough to last the whole run.
        animator.play("b", 1e9f);
        animator.update(frameStep, clips.library, out, workspace);
    }
    void step() {
        animator.update(frameStep, clips.library, out, workspace);
        benchmark::DoNotOptimize(&out);
    }
};

/// The work that fade implies, written out: each state's two weighted clips
/// sampled and blended in one pass, then the two states blended.
struct BareFade {
    const Library& clips;
    std::vector<Transform> rest = jointRest();
    std::array<AnimationPose, 2> states;
    AnimationPose out;
    float ta = 0.3f, tb = 0.1f, fade = 0.5f;
    explicit BareFade(const Library& clips) : clips(clips) {}
    void step() {
        const AnimationClip& slow = *clips.library.clip(clips.slow);
        const AnimationClip& mid = *clips.library.clip(clips.mid);
        ta += frameStep;
        tb += frameStep;
        for (int s = 0; s < 2; ++s) {
            const float t = s == 0 ? ta : tb;
            const float u = t - std::floor(t);
            const std::array<AnimationBlendInput, 2> inputs{
                AnimationBlendInput{&slow.lanes(), u * slow.duration, 0.6f, nullptr},
                AnimationBlendInput{&mid.lanes(), u * mid.duration, 0.4f, nullptr}};
            sampleAndBlend(inputs, rest, states[std::size_t(s)]);
        }
        const std::array<float, 2> weights{1 - fade, fade};
        AnimationPose::blend(states, weights, rest, out);
        benchmark::DoNotOptimize(&out);
    }
};

void AnimatorCrowdUpdate(benchmark::State& state) {
    Library clips;
    AnimatorCrowd crowd(clips);
    // The first frames fill the shared workspace's poses; after that the
    // poses only change hands.
    for (int i = 0; i < 3; ++i) crowd.step();
    bench::runWithoutAllocating(state, [&] { crowd.step(); }, "allocations_per_frame",
                                "a steady animator update allocated");
}
BENCHMARK(AnimatorCrowdUpdate)->Unit(benchmark::kMillisecond);

void AnimatorCrowdDirectSampling(benchmark::State& state) {
    Library clips;
    DirectCrowd crowd(clips);
    crowd.step();
    for (auto _ : state) crowd.step();
}
BENCHMARK(AnimatorCrowdDirectSampling)->Unit(benchmark::kMillisecond);

/// Animators over direct sampling, frame for frame (bound: 1.15).
void AnimatorOverDirectSamplingRatio(benchmark::State& state) {
    Library clips;
    AnimatorCrowd animator(clips);
    DirectCrowd direct(clips);
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(20), [&] { animator.step(); }, [&] { direct.step(); }, 2);
    state.counters["animator_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["direct_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(AnimatorOverDirectSamplingRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

/// A cross-fade between two blend states over its bare work (bound: 1.25).
void CrossFadeOverBareWorkRatio(benchmark::State& state) {
    Library clips;
    FadingAnimator fading(clips);
    BareFade bare(clips);
    fading.step();
    int64_t before = bench::allocations.load();
    fading.step();
    const int64_t allocations = bench::allocations.load() - before;
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(400), [&] { fading.step(); }, [&] { bare.step(); }, 20);
    state.counters["animator_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["bare_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["allocations_per_update"] = double(allocations);
    if (allocations != 0) state.SkipWithError("a steady cross-fade update allocated");
}
BENCHMARK(CrossFadeOverBareWorkRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

void BlendWeights1D(benchmark::State& state) {
    std::vector<float> positions = {0, 0.5f, 1, 1.5f, 2, 3, 4, 6};
    float value = 0.1f;
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        value = value > 6 ? 0.1f : value + 0.37f;
        benchmark::DoNotOptimize(AnimationMotion::blendWeights(positions, value));
    }
    state.counters["allocations"] = double(bench::allocations.load() - before);
}
BENCHMARK(BlendWeights1D);

void BlendWeights2D(benchmark::State& state) {
    const int64_t side = state.range(0);
    std::vector<vec2> points;
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) points.push_back(vec2(float(x), float(y)));
    vec2 value(0.3f, 0.7f);
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        value.x = value.x > float(side) ? 0.3f : value.x + 0.37f;
        benchmark::DoNotOptimize(AnimationMotion::blendWeights2D(points, value));
    }
    // Up to 64 entries (8 × 8 here) the weights stay inline.
    const int64_t allocations = bench::allocations.load() - before;
    state.counters["allocations_per_call"] = double(allocations) / double(state.iterations());
    if (allocations != 0) state.SkipWithError("blend weights allocated");
}
BENCHMARK(BlendWeights2D)->Arg(3)->Arg(8);

} // namespace
