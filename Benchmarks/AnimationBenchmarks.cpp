// Animation sampling and blending for a crowd of 1,000 characters of 60
// joints (one 180-channel clip of 32 keys per channel, sampled twice per
// character and blended), beside the same work written plainly over a
// hand-made lane layout of the same keys, the engine's two-step path
// (sample into poses, then blend) and a memcpy of the bytes the frame
// touches as the bandwidth bound; forward playback against random seeks; and
// the world-mode retarget bake of a 60-bone clip beside the plain sampler
// calls it cannot avoid. Ratios come from rounds timed alternately, so both
// sides meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "SeededGenerator.h"
#include "StageTimes.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipLanes.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

/// The engine's side: each character's two playbacks, each with its cursor,
/// sampled and blended in one pass into its output pose.
struct EngineCrowd {
    AnimationClip clip = crowdClip();
    std::vector<Transform> rest = crowdRest();
    std::vector<std::array<AnimationCursor, 2>> cursors;
    std::vector<AnimationPose> out;
    int64_t frame = 0;

    EngineCrowd() : cursors(std::size_t(characters)), out(std::size_t(characters)) {
        for (AnimationPose& pose : out) pose.reset(rest);
    }
    void step() {
        for (int64_t c = 0; c < characters; ++c) {
            std::array<AnimationCursor, 2>& cursor = cursors[std::size_t(c)];
            const std::array<AnimationBlendInput, 2> inputs{
                AnimationBlendInput{&clip.lanes(), timeAt(c, frame, 0), 0.3f, &cursor[0]},
                AnimationBlendInput{&clip.lanes(), timeAt(c, frame, 1), 0.7f, &cursor[1]}};
            sampleAndBlend(inputs, rest, out[std::size_t(c)]);
        }
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
};

/// The engine's two steps, as an animator blends: each playback sampled into
/// a pose of its own, then the poses blended.
struct EnginePosesCrowd {
    AnimationClip clip = crowdClip();
    std::vector<Transform> rest = crowdRest();
    std::vector<std::array<AnimationCursor, 2>> cursors;
    std::vector<std::array<AnimationPose, 2>> poses;
    std::vector<AnimationPose> out;
    const std::array<float, 2> weights{0.3f, 0.7f};
    int64_t frame = 0;

    EnginePosesCrowd() : cursors(std::size_t(characters)), poses(std::size_t(characters)), out(std::size_t(characters)) {
        for (auto& pair : poses)
            for (AnimationPose& pose : pair) pose.reset(rest);
        for (AnimationPose& pose : out) pose.reset(rest);
    }
    void step() {
        for (int64_t c = 0; c < characters; ++c) {
            std::array<AnimationPose, 2>& pair = poses[std::size_t(c)];
            clip.sample(timeAt(c, frame, 0), pair[0], cursors[std::size_t(c)][0]);
            clip.sample(timeAt(c, frame, 1), pair[1], cursors[std::size_t(c)][1]);
            AnimationPose::blend(pair, weights, rest, out[std::size_t(c)]);
        }
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
};

// The arithmetic of the plain side, one float at a time: the sampler's
// polynomials, evaluated in the same pairs.
inline float plainArcCosine(float x) {
    const float x2 = x * x, x4 = x2 * x2;
    const float p01 = 1.5707963050f + -0.2145988016f * x, p23 = 0.0889789874f + -0.0501743046f * x;
    const float p45 = 0.0308918810f + -0.0170881256f * x, p67 = 0.0066700901f + -0.0012624911f * x;
    return std::sqrt(1 - x) * ((p01 + p23 * x2) + (p45 + p67 * x2) * x4);
}

inline float plainSine(float x) {
    const float x2 = x * x, x4 = x2 * x2;
    const float q01 = -1.6666667e-1f + 8.3333333e-3f * x2, q23 = -1.9841270e-4f + 2.7557319e-6f * x2;
    return x + x * x2 * (q01 + (q23 + -2.5052108e-8f * x4) * x4);
}

/// The plain side: the same clip's keys laid out by hand as groups of four
/// joints (per key, each group's four joints side by side, component by
/// component, all groups of a key together), a key cursor per playback, and
/// the same arithmetic written as loops over the four lanes: lerp, slerp by
/// the same polynomials, the weighted sum made as each sample is, the result
/// normalised into the same pose arrays.
struct PlainLanesCrowd {
    static constexpr int64_t groups = joints / 4;
    struct Rows {
        float p[3][4], r[4][4], s[3][4];
    };
    struct Pose {
        std::vector<vec3> positions, scales;
        std::vector<Quat> rotations;
        Pose() : positions(std::size_t(joints)), scales(std::size_t(joints)), rotations(std::size_t(joints)) {}
    };
    std::vector<float> times = keyTimes();
    /// [key][group].
    std::vector<Rows> rows;
    std::vector<std::array<int64_t, 2>> cursors;
    std::vector<Pose> out;
    int64_t frame = 0;

    PlainLanesCrowd() : rows(std::size_t(keys * groups)), cursors(std::size_t(characters)), out(std::size_t(characters)) {
        AnimationClip clip = crowdClip();
        for (const AnimationChannel& c : clip.channels()) {
            const int64_t g = c.target / 4, lane = c.target % 4;
            for (int64_t k = 0; k < keys; ++k) {
                Rows& at = rows[std::size_t(k * groups + g)];
                const float* v = c.sampler.values.data() + animationPathComponents(c.path) * k;
                if (c.path == AnimationPath::rotation) {
                    const Quat q = Quat(v[0], v[1], v[2], v[3]).normalized();
                    for (int i = 0; i < 4; ++i) at.r[i][lane] = q.vector[i];
                } else {
                    for (int i = 0; i < 3; ++i) (c.path == AnimationPath::translation ? at.p : at.s)[i][lane] = v[i];
                }
            }
        }
    }
    /// The key at or before `t` from the cursor, searching when it moved back.
    int64_t keyAt(float t, int64_t& cursor) const {
        int64_t k = cursor;
        if (t < times[std::size_t(k)]) k = std::upper_bound(times.begin(), times.end(), t) - times.begin() - 1;
        while (k + 2 < keys && t >= times[std::size_t(k + 1)]) ++k;
        cursor = k;
        return k;
    }
    void step() {
        for (int64_t c = 0; c < characters; ++c) {
            const float t[2] = {timeAt(c, frame, 0), timeAt(c, frame, 1)};
            const float w[2] = {0.3f, 0.7f};
            const Rows* a[2];
            float u[2];
            for (int i = 0; i < 2; ++i) {
                const int64_t k = keyAt(t[i], cursors[std::size_t(c)][std::size_t(i)]);
                a[i] = rows.data() + k * groups;
                u[i] = (t[i] - times[std::size_t(k)]) / (times[std::size_t(k + 1)] - times[std::size_t(k)]);
            }
            Pose& o = out[std::size_t(c)];
            for (int64_t g = 0; g < groups; ++g) {
                // One loop over the four lanes per step, so the compiler may
                // turn each into one vector instruction.
                float p[3][4] = {}, s[3][4] = {}, r[4][4] = {}, first[4][4] = {};
                for (int i = 0; i < 2; ++i) {
                    const Rows& ka = a[i][g];
                    const Rows& kb = a[i][g + groups];
                    const float ui = u[i], wi = w[i];
                    for (int x = 0; x < 3; ++x)
                        for (int l = 0; l < 4; ++l) {
                            p[x][l] += wi * (ka.p[x][l] + (kb.p[x][l] - ka.p[x][l]) * ui);
                            s[x][l] += wi * (ka.s[x][l] + (kb.s[x][l] - ka.s[x][l]) * ui);
                        }
                    float d[4], sign[4], wa[4], wb[4], q[4][4], squared[4], hemisphere[4];
                    for (int l = 0; l < 4; ++l)
                        d[l] = ka.r[0][l] * kb.r[0][l] + ka.r[1][l] * kb.r[1][l] + ka.r[2][l] * kb.r[2][l] +
                               ka.r[3][l] * kb.r[3][l];
                    for (int l = 0; l < 4; ++l) {
                        sign[l] = d[l] < 0 ? -1.0f : 1.0f;
                        d[l] *= sign[l];
                    }
                    float theta[4], near[4];
                    for (int l = 0; l < 4; ++l) near[l] = d[l] > 0.9995f;
                    for (int l = 0; l < 4; ++l) theta[l] = plainArcCosine(d[l] - near[l] * (d[l] - 0.9995f));
                    for (int l = 0; l < 4; ++l) {
                        const float inverse = 1 / plainSine(theta[l]);
                        const float sa = plainSine((1 - ui) * theta[l]) * inverse, sb = plainSine(ui * theta[l]) * inverse;
                        wa[l] = sa + near[l] * ((1 - ui) - sa);
                        wb[l] = sb + near[l] * (ui - sb);
                    }
                    for (int l = 0; l < 4; ++l) squared[l] = 0;
                    for (int x = 0; x < 4; ++x)
                        for (int l = 0; l < 4; ++l) {
                            q[x][l] = ka.r[x][l] * wa[l] + sign[l] * kb.r[x][l] * wb[l];
                            squared[l] += q[x][l] * q[x][l];
                        }
                    for (int l = 0; l < 4; ++l) squared[l] = 1 / std::sqrt(squared[l]);
                    for (int l = 0; l < 4; ++l) hemisphere[l] = 0;
                    for (int x = 0; x < 4; ++x)
                        for (int l = 0; l < 4; ++l) {
                            q[x][l] *= squared[l];
                            hemisphere[l] += q[x][l] * first[x][l];
                        }
                    for (int l = 0; l < 4; ++l) hemisphere[l] = i > 0 && hemisphere[l] < 0 ? -wi : wi;
                    for (int x = 0; x < 4; ++x)
                        for (int l = 0; l < 4; ++l) {
                            if (i == 0) first[x][l] = q[x][l];
                            r[x][l] += hemisphere[l] * q[x][l];
                        }
                }
                float scale[4];
                for (int l = 0; l < 4; ++l)
                    scale[l] = 1 / std::sqrt(r[0][l] * r[0][l] + r[1][l] * r[1][l] + r[2][l] * r[2][l] + r[3][l] * r[3][l]);
                for (int l = 0; l < 4; ++l) {
                    const std::size_t j = std::size_t(g * 4 + l);
                    o.positions[j] = vec3(p[0][l], p[1][l], p[2][l]);
                    o.scales[j] = vec3(s[0][l], s[1][l], s[2][l]);
                    o.rotations[j] = Quat(r[0][l] * scale[l], r[1][l] * scale[l], r[2][l] * scale[l], r[3][l] * scale[l]);
                }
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
    bench::runWithoutAllocating(state, [&] { crowd.step(); }, "allocations_per_frame",
                                "sampling or blending allocated");
    state.SetBytesProcessed(state.iterations() * crowdBytesPerFrame());
}
BENCHMARK(SampleAndBlendCrowd)->Unit(benchmark::kMillisecond);

void SampleAndBlendCrowdPlainLanes(benchmark::State& state) {
    PlainLanesCrowd crowd;
    crowd.step();
    for (auto _ : state) crowd.step();
    state.SetBytesProcessed(state.iterations() * crowdBytesPerFrame());
}
BENCHMARK(SampleAndBlendCrowdPlainLanes)->Unit(benchmark::kMillisecond);

/// Poses sampled one by one and then blended, as an animator does.
void SampleThenBlendCrowd(benchmark::State& state) {
    EnginePosesCrowd crowd;
    crowd.step();
    bench::runWithoutAllocating(state, [&] { crowd.step(); }, "allocations_per_frame",
                                "sampling or blending allocated");
}
BENCHMARK(SampleThenBlendCrowd)->Unit(benchmark::kMillisecond);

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

/// Engine over the plain lane loop, frame for frame, in alternating rounds
/// (aim: 1.2); engine_ms is the whole crowd's frame.
void SampleAndBlendCrowdRatio(benchmark::State& state) {
    EngineCrowd engine;
    PlainLanesCrowd plain;
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(20), [&] { engine.step(); }, [&] { plain.step(); }, 2);
    state.counters["engine_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["plain_lanes_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(SampleAndBlendCrowdRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

/// One sample per character per frame, at times that advance with the frame
/// (forward play, from each character's cursor) or at random times (seeks,
/// searched); forward over random.
void ForwardPlaybackOverRandomSeeks(benchmark::State& state) {
    AnimationClip clip = crowdClip();
    std::vector<AnimationPose> poses(static_cast<std::size_t>(characters), AnimationPose(crowdRest()));
    Generator g;
    constexpr int64_t seekFrames = 64;
    std::vector<float> seeks(std::size_t(characters * seekFrames));
    for (float& t : seeks) t = g.next();
    int64_t forwardFrame = 0, seekFrame = 0;
    std::vector<AnimationCursor> cursors(static_cast<std::size_t>(characters));
    auto forward = [&] {
        for (int64_t c = 0; c < characters; ++c)
            clip.sample(timeAt(c, forwardFrame, 0), poses[std::size_t(c)], cursors[std::size_t(c)]);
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
