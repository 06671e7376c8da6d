#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipLanes.h"
#include "EngineAssets/Animation/AnimationPose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace quarn;

namespace {

using Interp = SamplerInterpolation;

/// Deterministic numbers in [0, 1).
struct LaneTestNumbers {
    uint64_t state = 0x2545f4914f6cdd1dull;
    float next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(state >> 40) / float(1 << 24);
    }
};

/// Keys for `times`: positions and scales anywhere in a small box, rotations
/// of up to 3 radians about any axis (so neighbouring keys fall on both
/// sides of the hemisphere and of the near-key threshold), unnormalised.
AnimationSampler laneTestSampler(LaneTestNumbers& g, AnimationPath path, Interp interpolation,
                                 const std::vector<float>& times) {
    const std::size_t elements = times.size() * (interpolation == Interp::cubicSpline ? 3 : 1);
    std::vector<float> values;
    for (std::size_t e = 0; e < elements; ++e) {
        if (path == AnimationPath::rotation) {
            Quat q(g.next() * 6 - 3, vec3(g.next() - 0.5f, g.next() - 0.5f, g.next() - 0.5f));
            const float length = 0.5f + g.next();
            values.insert(values.end(), {q.x() * length, q.y() * length, q.z() * length, q.w() * length});
        } else {
            values.insert(values.end(), {g.next() * 4 - 2, g.next() * 4 - 2, g.next() * 4 - 2});
        }
    }
    return AnimationSampler(interpolation, times, std::move(values));
}

std::vector<float> evenTimes(int keys, float end) {
    std::vector<float> times;
    for (int k = 0; k < keys; ++k) times.push_back(end * float(k) / float(std::max(keys - 1, 1)));
    return times;
}

/// Clip sampling as it was before the lanes: each channel in order through
/// its own sampler.
void samplePerChannel(const AnimationClip& clip, float time, AnimationPose& pose) {
    for (const AnimationChannel& c : clip.channels()) {
        if (c.target < 0 || c.target >= pose.count()) continue;
        switch (c.path) {
        case AnimationPath::translation: pose.position(c.target) = c.sampler.sampleVec3(time); break;
        case AnimationPath::rotation: pose.rotation(c.target) = c.sampler.sampleQuat(time); break;
        case AnimationPath::scale: pose.scale(c.target) = c.sampler.sampleVec3(time); break;
        }
        pose.setAnimated(c.target);
    }
}

void expectPosesNear(const AnimationPose& actual, const AnimationPose& expected, float tolerance,
                     const std::string& what) {
    ASSERT_EQ(actual.count(), expected.count()) << what;
    // The same bits, compared as words: bits past the count stay clear.
    AnimationPose bits = actual;
    for (int64_t i = 0; i < actual.count(); ++i) bits.setTransform(i, expected.transform(i));
    EXPECT_EQ(bits, expected) << what;
    for (int64_t i = 0; i < actual.count(); ++i) {
        const Transform a = actual.transform(i), e = expected.transform(i);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a.position[c], e.position[c], tolerance) << what << ", target " << i;
            EXPECT_NEAR(a.scale[c], e.scale[c], tolerance) << what << ", target " << i;
        }
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.rotation.vector[c], e.rotation.vector[c], tolerance) << what << ", target " << i;
    }
}

std::vector<Transform> laneTestRest(int64_t n) {
    std::vector<Transform> rest;
    for (int64_t i = 0; i < n; ++i)
        rest.emplace_back(vec3(float(i), 1, -1), Quat(0.2f * float(i), vec3(0, 1, 0)), vec3(1, 2, 0.5f));
    return rest;
}

/// Clips that take each of the layouts: shared key times (interleaved
/// rows), tracks with times of their own (gathered), cubic splines (sampled
/// lane by lane), steps, gaps, repeats and targets far apart.
struct LaneClipCase {
    const char* what;
    AnimationClip clip;
    int64_t poseTargets;
};

std::vector<LaneClipCase> laneClipCases() {
    LaneTestNumbers g;
    const AnimationPath paths[] = {AnimationPath::translation, AnimationPath::rotation, AnimationPath::scale};
    std::vector<LaneClipCase> cases;
    auto every = [&](int64_t targets, Interp interpolation, const std::vector<float>& times) {
        std::vector<AnimationChannel> channels;
        for (int64_t t = 0; t < targets; ++t)
            for (AnimationPath path : paths) channels.emplace_back(t, path, laneTestSampler(g, path, interpolation, times));
        return channels;
    };
    cases.push_back({"shared times, linear", AnimationClip("shared", every(10, Interp::linear, evenTimes(16, 1))), 10});
    cases.push_back({"shared times, step", AnimationClip("step", every(6, Interp::step, evenTimes(5, 2))), 6});
    cases.push_back({"a pose shorter than the clip", AnimationClip("long", every(9, Interp::linear, evenTimes(8, 1))), 5});
    cases.push_back({"a pose longer than the clip", AnimationClip("short", every(3, Interp::linear, evenTimes(8, 1))), 7});
    {
        // Every track its own times, some steps, one track without keys and
        // one of a single key; rotations only on odd targets.
        std::vector<AnimationChannel> channels;
        for (int64_t t = 0; t < 8; ++t)
            for (AnimationPath path : paths) {
                if (path == AnimationPath::rotation && t % 2 == 0) continue;
                std::vector<float> times = evenTimes(3 + int(t), 0.5f + 0.1f * float(t));
                if (t == 3) times.clear();
                if (t == 5) times = {0.4f};
                channels.emplace_back(t, path,
                                      laneTestSampler(g, path, t % 3 == 0 ? Interp::step : Interp::linear, times));
            }
        cases.push_back({"times of their own", AnimationClip("own", std::move(channels)), 8});
    }
    {
        std::vector<AnimationChannel> channels = every(8, Interp::linear, evenTimes(6, 1));
        channels[4] = AnimationChannel(1, AnimationPath::rotation,
                                       laneTestSampler(g, AnimationPath::rotation, Interp::cubicSpline, evenTimes(4, 1)));
        channels.emplace_back(6, AnimationPath::translation,
                              laneTestSampler(g, AnimationPath::translation, Interp::cubicSpline, evenTimes(5, 1)));
        cases.push_back({"cubic splines among linear tracks", AnimationClip("cubic", std::move(channels)), 8});
    }
    {
        // The later of two channels for one target and path wins, negative
        // targets address nothing, and far targets make groups of their own.
        std::vector<AnimationChannel> channels;
        for (int64_t t : {0, 9, 42, 43, 45, 201, 9, -3})
            channels.emplace_back(t, AnimationPath::translation,
                                  laneTestSampler(g, AnimationPath::translation, Interp::linear, evenTimes(4, 1)));
        channels.emplace_back(42, AnimationPath::rotation,
                              laneTestSampler(g, AnimationPath::rotation, Interp::linear, evenTimes(4, 1)));
        cases.push_back({"sparse targets and repeats", AnimationClip("sparse", std::move(channels)), 210});
    }
    {
        // Repeated and descending times: the segment is whatever the
        // sampler's search finds, with or without a cursor.
        std::vector<AnimationChannel> channels;
        channels.emplace_back(0, AnimationPath::translation,
                              laneTestSampler(g, AnimationPath::translation, Interp::linear, {0, 0.8f, 0.2f, 0.4f, 1}));
        channels.emplace_back(1, AnimationPath::rotation,
                              laneTestSampler(g, AnimationPath::rotation, Interp::linear, {0, 0.5f, 0.5f, 1}));
        cases.push_back({"times out of order and repeated", AnimationClip("unsorted", std::move(channels)), 2});
    }
    {
        // More key-time lists than a cursorless sample keeps on the stack.
        std::vector<AnimationChannel> channels;
        for (int64_t t = 0; t < 40; ++t)
            channels.emplace_back(t, AnimationPath::rotation,
                                  laneTestSampler(g, AnimationPath::rotation, Interp::linear,
                                                  evenTimes(4, 0.6f + 0.01f * float(t))));
        cases.push_back({"forty key-time lists", AnimationClip("many", std::move(channels)), 40});
    }
    return cases;
}

/// Times before, at, between and after the keys, and not finite.
std::vector<float> laneTestTimes() {
    std::vector<float> times = {-1,    0,     0.2f,  0.3f,  0.4f, 0.5f,
                                0.61f, 0.999f, 1,    1.5f,  2,    3,
                                std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 40; ++k) times.push_back(0.0371f * float(k));
    return times;
}

} // namespace

TEST(AnimationClipLanes, SamplingMatchesEachChannelsSampler) {
    // One pose sampled over the rest through every case, so whatever a
    // larger case left in it must not show through.
    AnimationPose over;
    for (const LaneClipCase& c : laneClipCases()) {
        const std::vector<Transform> rest = laneTestRest(c.poseTargets);
        AnimationCursor cursor;
        for (float t : laneTestTimes()) {
            AnimationPose expected(rest), searched(rest), cursored(rest);
            samplePerChannel(c.clip, t, expected);
            c.clip.sample(t, searched);
            c.clip.sample(t, cursored, cursor);
            c.clip.lanes().sampleOverRest(t, rest, over);
            const std::string what = std::string(c.what) + " at " + std::to_string(t);
            expectPosesNear(searched, expected, 2e-6f, what);
            // A cursor saves searching and changes nothing; nor does
            // sampling over the rest in the same pass.
            EXPECT_EQ(cursored, searched) << what;
            EXPECT_EQ(over, searched) << what;
        }
    }
}

TEST(AnimationClipLanes, ACursorFollowsForwardPlayLoopsAndSeeksAcrossClips) {
    std::vector<LaneClipCase> cases = laneClipCases();
    AnimationCursor cursor;
    // One cursor moved between clips, forward over two loops, then backwards.
    for (const LaneClipCase& c : cases) {
        const std::vector<Transform> rest = laneTestRest(c.poseTargets);
        std::vector<float> times;
        for (int frame = 0; frame < 150; ++frame) times.push_back(std::fmod(float(frame) / 60.0f, 1.1f));
        for (int frame = 0; frame < 30; ++frame) times.push_back(1 - float(frame) / 30.0f);
        for (float t : times) {
            AnimationPose searched(rest), cursored(rest);
            c.clip.sample(t, searched);
            c.clip.sample(t, cursored, cursor);
            ASSERT_EQ(cursored, searched) << c.what << " at " << t;
        }
    }
}

TEST(AnimationClipLanes, ACursorOutlivingItsLanesReadsOnlyTheNewKeys) {
    // New lanes in the old ones' place look bound to the cursor; its key
    // from the longer clip must not be read past the shorter one's keys.
    LaneTestNumbers g;
    auto clip = [&](int keys) {
        return AnimationClip("", {AnimationChannel(0, AnimationPath::translation,
                                                   laneTestSampler(g, AnimationPath::translation, Interp::linear,
                                                                   evenTimes(keys, 1)))});
    };
    const AnimationClip longer = clip(64), shorter = clip(3);
    const std::vector<Transform> rest(1);
    std::optional<AnimationClipLanes> lanes;
    lanes.emplace(longer.channels());
    AnimationCursor cursor;
    AnimationPose pose(rest);
    lanes->sample(0.9f, pose, cursor);
    lanes.emplace(shorter.channels());
    for (float t : {0.95f, 0.97f, 0.2f}) {
        AnimationPose cursored(rest), searched(rest);
        lanes->sample(t, cursored, cursor);
        lanes->sample(t, searched);
        EXPECT_EQ(cursored, searched) << t;
    }
}

TEST(AnimationClipLanes, SlerpFollowsTheSamplerAcrossAnglesAndHemispheres) {
    // Pairs of unit keys from equal to opposite, each side of the
    // near-key threshold: the lanes keep the sampler's sign and length.
    std::vector<float> rotations;
    std::vector<AnimationChannel> channels;
    const float angles[] = {0, 1e-4f, 0.03f, 0.0632f, 0.0633f, 0.5f, 1.5f, 2.5f, 3.1f, 3.14159f, 3.3f, 5, 6.28f};
    int64_t target = 0;
    for (float angle : angles) {
        const Quat a(0.7f, normalize(vec3(1, 2, 3)));
        const Quat b = Quat(angle, normalize(vec3(-2, 1, 0.5f))) * a;
        channels.emplace_back(target++, AnimationPath::rotation,
                              AnimationSampler(Interp::linear, {0, 1},
                                               {a.x(), a.y(), a.z(), a.w(), b.x(), b.y(), b.z(), b.w()}));
    }
    const AnimationClip clip("angles", std::move(channels));
    const std::vector<Transform> rest(std::size(angles));
    for (float t : {0.0f, 0.001f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f}) {
        AnimationPose expected(rest), lanes(rest);
        samplePerChannel(clip, t, expected);
        clip.sample(t, lanes);
        expectPosesNear(lanes, expected, 1e-6f, "t " + std::to_string(t));
        for (int64_t i = 0; i < lanes.count(); ++i) EXPECT_NEAR(lanes.rotation(i).length(), 1, 1e-6f);
    }
}

TEST(AnimationClipLanes, SampleAndBlendMatchesSamplingThenBlending) {
    std::vector<LaneClipCase> cases = laneClipCases();
    const AnimationClip& a = cases[0].clip;   // 10 targets, every field
    const AnimationClip& b = cases[4].clip;   // 8 targets, gaps, own times
    const AnimationClip& c = cases[5].clip;   // cubic tracks
    const AnimationClip& far = cases[6].clip; // sparse
    struct Input {
        const AnimationClip* clip;
        float time, weight;
    };
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        int64_t restTargets;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> blends = {
        {"one clip", {{&a, 0.3f, 1}}, 10},
        {"two samples of one clip", {{&a, 0.3f, 0.3f}, {&a, 0.8f, 0.7f}}, 10},
        {"weights that do not sum to 1", {{&a, 0.1f, 2}, {&b, 0.35f, 6}}, 12},
        {"clips animating different targets", {{&b, 0.2f, 0.5f}, {&c, 0.7f, 0.5f}, {&a, 0.9f, 1}}, 11},
        {"a zero weight still marks its targets", {{&b, 0.2f, 1}, {&far, 0.5f, 0}}, 50},
        {"a negative weight counts in the total only", {{&a, 0.2f, 1.5f}, {&b, 0.4f, -0.5f}}, 10},
        {"an input without a clip blends the rest", {{nullptr, 0, 0.5f}, {&a, 0.6f, 0.5f}}, 10},
        {"more targets than any clip", {{&a, 0.5f, 1}, {&c, 0.5f, 1}}, 13},
        {"fewer targets than the clips", {{&a, 0.5f, 1}, {&b, 0.5f, 1}}, 3},
        {"a NaN weight leaves the rest", {{&a, 0.5f, nan}, {&b, 0.5f, 1}}, 10},
        {"no positive total leaves the rest", {{&a, 0.5f, 0}, {&b, 0.5f, -1}}, 10},
        {"no inputs", {}, 10},
    };
    for (const Case& blend : blends) {
        const std::vector<Transform> rest = laneTestRest(blend.restTargets);
        std::vector<AnimationPose> poses;
        std::vector<float> weights;
        std::vector<AnimationBlendInput> inputs;
        std::vector<AnimationCursor> cursors(blend.inputs.size());
        for (std::size_t i = 0; i < blend.inputs.size(); ++i) {
            const Input& in = blend.inputs[i];
            poses.emplace_back(rest);
            if (in.clip) in.clip->sample(in.time, poses.back());
            weights.push_back(in.weight);
            inputs.push_back({in.clip ? &in.clip->lanes() : nullptr, in.time, in.weight, i % 2 ? &cursors[i] : nullptr});
        }
        AnimationPose expected, fused;
        AnimationPose::blend(poses, weights, rest, expected);
        sampleAndBlend(inputs, rest, fused);
        expectPosesNear(fused, expected, 2e-6f, blend.what);
    }
}

TEST(AnimationClipLanes, BlendTurnsEachSampleIntoTheFirstOnesHemisphere) {
    // The same rotation keyed as q and −q: blended it stays q, not a zero sum.
    const Quat q(1.1f, normalize(vec3(0.3f, 1, -0.2f)));
    auto clipOf = [](Quat r) {
        return AnimationClip("", {AnimationChannel(0, AnimationPath::rotation,
                                                   AnimationSampler(Interp::step, {0}, {r.x(), r.y(), r.z(), r.w()}))});
    };
    const AnimationClip plus = clipOf(q), minus = clipOf(Quat(-q.vector));
    const std::vector<Transform> rest(1);
    const AnimationBlendInput inputs[] = {{&plus.lanes(), 0, 0.5f, nullptr}, {&minus.lanes(), 0, 0.5f, nullptr}};
    AnimationPose out;
    sampleAndBlend(inputs, rest, out);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.rotation(0).vector[c], q.vector[c], 1e-6f);
}
