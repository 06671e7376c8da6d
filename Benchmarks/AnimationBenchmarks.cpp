// Animation sampling and blending for a crowd of 1,000 characters of 60
// joints (one 180-channel clip of 32 keys per channel, sampled twice per
// character and blended), beside a hand-written loop over the same key
// arrays doing the same bisection, lerp and slerp, and a memcpy of the bytes
// the frame touches as the bandwidth bound; forward playback against random
// seeks; and the world-mode retarget bake of a 60-bone clip beside the plain
// sampler calls it cannot avoid. Ratios come from rounds timed alternately,
// so both sides meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "SeededGenerator.h"
#include "StageTimes.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace quarn;

namespace {

constexpr int64_t characters = 1000;
constexpr int64_t joints = 60;
constexpr int64_t keys = 32;
constexpr float frameStep = 1.0f / 60;

using Generator = bench::SeededGenerator;

std::vector<float> keyTimes() {
    std::vector<float> times;
    for (int64_t k = 0; k < keys; ++k) times.push_back(float(k) / float(keys - 1));
    return times;
}

/// Translation, rotation and scale of every joint, linear, 32 keys over 1 s.
AnimationClip crowdClip() {
    Generator g;
    std::vector<AnimationChannel> channels;
    for (int64_t j = 0; j < joints; ++j) {
        std::vector<float> positions, rotations, scales;
        for (int64_t k = 0; k < keys; ++k) {
            positions.insert(positions.end(), {g.next(), g.next() + 1, g.next()});
            Quat q = Quat(g.next() * 2, vec3(g.next() - 0.5f, 1, g.next() - 0.5f)).normalized();
            rotations.insert(rotations.end(), {q.x(), q.y(), q.z(), q.w()});
            float s = 0.9f + 0.2f * g.next();
            scales.insert(scales.end(), {s, s, s});
        }
        channels.emplace_back(j, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, keyTimes(), positions));
        channels.emplace_back(j, AnimationPath::rotation,
                              AnimationSampler(SamplerInterpolation::linear, keyTimes(), rotations));
        channels.emplace_back(j, AnimationPath::scale,
                              AnimationSampler(SamplerInterpolation::linear, keyTimes(), scales));
    }
    return AnimationClip("crowd", std::move(channels), 1.0f);
}

std::vector<Transform> crowdRest() { return std::vector<Transform>(std::size_t(joints), Transform()); }

float phaseOf(int64_t character) { return float((character * 7919) % 1000) / 1000.0f; }

/// Clip time of a character's first (second) playback at a frame.
float timeAt(int64_t character, int64_t frame, int playback) {
    float t = phaseOf(character) + float(frame) * frameStep + 0.37f * float(playback);
    return t - std::floor(t);
}

/// The engine's side: two samples per character into its pair of poses,
/// blended into its output pose.
struct EngineCrowd {
    AnimationClip clip = crowdClip();
    std::vector<Transform> rest = crowdRest();
    std::vector<std::array<AnimationPose, 2>> poses;
    std::vector<AnimationPose> out;
    const std::array<float, 2> weights{0.3f, 0.7f};
    int64_t frame = 0;

    EngineCrowd() : poses(std::size_t(characters)), out(std::size_t(characters)) {
        for (auto& pair : poses)
            for (AnimationPose& pose : pair) pose.reset(rest);
        for (AnimationPose& pose : out) pose.reset(rest);
    }
    void step() {
        for (int64_t c = 0; c < characters; ++c) {
            std::array<AnimationPose, 2>& pair = poses[std::size_t(c)];
            clip.sample(timeAt(c, frame, 0), pair[0]);
            clip.sample(timeAt(c, frame, 1), pair[1]);
            AnimationPose::blend(pair, weights, rest, out[std::size_t(c)]);
        }
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
};

/// The hand-written side: the same key arrays read directly, poses as bare
/// arrays, the same bisection and the same lerp and slerp.
struct HandWrittenCrowd {
    struct Channel {
        const float* times;
        const float* values;
        int64_t count;
        int64_t target;
        AnimationPath path;
    };
    struct Pose {
        std::vector<vec3> positions, scales;
        std::vector<Quat> rotations;
        Pose() : positions(std::size_t(joints)), scales(std::size_t(joints)), rotations(std::size_t(joints)) {}
    };
    AnimationClip clip = crowdClip();
    std::vector<Channel> channels;
    std::vector<std::array<Pose, 2>> poses;
    std::vector<Pose> out;
    int64_t frame = 0;

    HandWrittenCrowd() : poses(std::size_t(characters)), out(std::size_t(characters)) {
        for (const AnimationChannel& c : clip.channels())
            channels.push_back({c.sampler.times.data(), c.sampler.values.data(), int64_t(c.sampler.times.size()),
                                c.target, c.path});
    }
    static void sample(const std::vector<Channel>& channels, float t, Pose& pose) {
        for (const Channel& c : channels) {
            int64_t k = 0;
            float u = 0;
            if (t > c.times[0] && t < c.times[c.count - 1]) {
                int64_t lo = 0, hi = c.count - 1;
                while (hi - lo > 1) {
                    int64_t mid = (lo + hi) / 2;
                    if (t >= c.times[mid]) lo = mid;
                    else hi = mid;
                }
                k = lo;
                u = (t - c.times[k]) / (c.times[k + 1] - c.times[k]);
            } else if (t >= c.times[c.count - 1]) {
                k = c.count - 1;
            }
            std::size_t j = std::size_t(c.target);
            if (c.path == AnimationPath::rotation) {
                const float* a = c.values + 4 * k;
                Quat qa = Quat(a[0], a[1], a[2], a[3]).normalized();
                if (u == 0) {
                    pose.rotations[j] = qa;
                    continue;
                }
                Quat qb = Quat(a[4], a[5], a[6], a[7]).normalized();
                pose.rotations[j] = Quat::slerp(qa, qb, u).normalized();
            } else {
                const float* a = c.values + 3 * k;
                vec3 va(a[0], a[1], a[2]);
                vec3 v = u == 0 ? va : va + (vec3(a[3], a[4], a[5]) - va) * u;
                (c.path == AnimationPath::translation ? pose.positions : pose.scales)[j] = v;
            }
        }
    }
    void step() {
        const float w0 = 0.3f, w1 = 0.7f;
        for (int64_t c = 0; c < characters; ++c) {
            std::array<Pose, 2>& pair = poses[std::size_t(c)];
            sample(channels, timeAt(c, frame, 0), pair[0]);
            sample(channels, timeAt(c, frame, 1), pair[1]);
            Pose& o = out[std::size_t(c)];
            for (std::size_t j = 0; j < std::size_t(joints); ++j) {
                o.positions[j] = w0 * pair[0].positions[j] + w1 * pair[1].positions[j];
                o.scales[j] = w0 * pair[0].scales[j] + w1 * pair[1].scales[j];
                vec4 a = pair[0].rotations[j].vector, b = pair[1].rotations[j].vector;
                if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = -b;
                o.rotations[j] = Quat(w0 * a + w1 * b).normalized();
            }
        }
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
};

/// The bytes one crowd frame touches: per sample and channel the two key
/// times and two key elements of its segment, each written pose field; the
/// blend reads two poses and writes one.
int64_t crowdBytesPerFrame() {
    int64_t keyBytes = 0;
    for (AnimationPath path : {AnimationPath::translation, AnimationPath::rotation, AnimationPath::scale})
        keyBytes += 2 * 4 + 2 * animationPathComponents(path) * 4;
    int64_t poseBytes = int64_t(sizeof(vec3) * 2 + sizeof(Quat));
    int64_t perSample = joints * (keyBytes + poseBytes);
    return characters * (2 * perSample + 3 * joints * poseBytes);
}

void SampleAndBlendCrowd(benchmark::State& state) {
    EngineCrowd crowd;
    crowd.step();
    int64_t allocations = 0;
    for (auto _ : state) {
        int64_t before = bench::allocations.load();
        crowd.step();
        allocations += bench::allocations.load() - before;
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    if (allocations != 0) state.SkipWithError("sampling or blending allocated");
    state.SetBytesProcessed(state.iterations() * crowdBytesPerFrame());
}
BENCHMARK(SampleAndBlendCrowd)->Unit(benchmark::kMillisecond);

void SampleAndBlendCrowdHandWritten(benchmark::State& state) {
    HandWrittenCrowd crowd;
    crowd.step();
    for (auto _ : state) crowd.step();
    state.SetBytesProcessed(state.iterations() * crowdBytesPerFrame());
}
BENCHMARK(SampleAndBlendCrowdHandWritten)->Unit(benchmark::kMillisecond);

/// The bandwidth bound: a memcpy of as many bytes as a crowd frame touches.
void SampleAndBlendCrowdMemcpyBound(benchmark::State& state) {
    std::vector<char> from(std::size_t(crowdBytesPerFrame()), 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(SampleAndBlendCrowdMemcpyBound)->Unit(benchmark::kMillisecond);

/// Engine over hand-written, frame for frame, in alternating rounds.
void SampleAndBlendCrowdRatio(benchmark::State& state) {
    EngineCrowd engine;
    HandWrittenCrowd hand;
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(20), [&] { engine.step(); }, [&] { hand.step(); }, 2);
    state.counters["engine_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["hand_written_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(SampleAndBlendCrowdRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

/// One sample per character per frame, at times that advance with the frame
/// (forward play) or at random times (seeks); forward over random.
void ForwardPlaybackOverRandomSeeks(benchmark::State& state) {
    AnimationClip clip = crowdClip();
    std::vector<AnimationPose> poses(static_cast<std::size_t>(characters), AnimationPose(crowdRest()));
    Generator g;
    constexpr int64_t seekFrames = 64;
    std::vector<float> seeks(std::size_t(characters * seekFrames));
    for (float& t : seeks) t = g.next();
    int64_t forwardFrame = 0, seekFrame = 0;
    auto forward = [&] {
        for (int64_t c = 0; c < characters; ++c) clip.sample(timeAt(c, forwardFrame, 0), poses[std::size_t(c)]);
        benchmark::DoNotOptimize(poses.data());
        ++forwardFrame;
    };
    auto random = [&] {
        const float* times = seeks.data() + (seekFrame % seekFrames) * characters;
        for (int64_t c = 0; c < characters; ++c) clip.sample(times[c], poses[std::size_t(c)]);
        benchmark::DoNotOptimize(poses.data());
        ++seekFrame;
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(20), forward, random, 2);
    state.counters["forward_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["random_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(ForwardPlaybackOverRandomSeeks)->Iterations(15)->Unit(benchmark::kMillisecond);

/// A chain of 60 bones, every one turning, the hips also moving, 32 keys
/// over 1 s; the target has other proportions and rest rotations.
struct BakeScene {
    AnimationSkeleton source, target;
    AnimationClip clip;
    AnimationRetargetOptions options;

    BakeScene() {
        Generator g;
        std::vector<AnimationSkeleton::Bone> from, to;
        std::vector<AnimationChannel> channels;
        for (int64_t j = 0; j < joints; ++j) {
            std::optional<int64_t> parent = j == 0 ? std::nullopt : std::optional<int64_t>(j - 1);
            std::string name = "bone" + std::to_string(j);
            from.emplace_back(name, parent, Transform(vec3(0, 0.1f, 0)));
            to.emplace_back(name, parent, Transform(vec3(0, 0.09f, 0), Quat(0.1f, vec3(1, 0, 0))));
            std::vector<float> rotations;
            for (int64_t k = 0; k < keys; ++k) {
                Quat q(0.5f * g.next(), vec3(g.next(), 1, g.next()));
                rotations.insert(rotations.end(), {q.x(), q.y(), q.z(), q.w()});
            }
            channels.emplace_back(j, AnimationPath::rotation,
                                  AnimationSampler(SamplerInterpolation::linear, keyTimes(), rotations));
        }
        std::vector<float> hips;
        for (int64_t k = 0; k < keys; ++k) hips.insert(hips.end(), {0, 0.1f, float(k) / float(keys - 1)});
        channels.emplace_back(0, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, keyTimes(), hips));
        source = AnimationSkeleton(from);
        target = AnimationSkeleton(to);
        clip = AnimationClip("chain", std::move(channels), 1.0f, {}, source);
        options.rotation = AnimationRetargetOptions::Rotation::world;
        options.sampleRate = 30;
    }
};

/// The bake beside the 60 × 31 sampler calls of the source clip it contains
/// (one per bone and sample time, the hips' translation included).
void RetargetBakeOverPlainSampling(benchmark::State& state) {
    BakeScene scene;
    auto bake = [&] { benchmark::DoNotOptimize(scene.clip.retargeted(scene.target, scene.options)); };
    auto plain = [&] {
        for (int64_t k = 0; k <= 30; ++k) {
            float t = std::min(float(k) / 30.0f, 1.0f);
            for (const AnimationChannel& c : scene.clip.channels()) {
                if (c.path == AnimationPath::rotation) benchmark::DoNotOptimize(c.sampler.sampleQuat(t));
                else benchmark::DoNotOptimize(c.sampler.sampleVec3(t));
            }
        }
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(50), bake, plain, 2);
    state.counters["bake_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["plain_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(RetargetBakeOverPlainSampling)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
