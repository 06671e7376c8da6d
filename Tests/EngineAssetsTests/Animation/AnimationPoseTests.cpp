/*
 * Checks the arithmetic of animation poses, which pair a transform per target with a bit saying
 * whether the target is animated. Blending combines several poses over a rest pose, add applies
 * the difference between two poses, and apply samples a clip and lays it over a pose by override
 * or additively. Each operation is driven by a table whose rows are checked by value and by
 * animated bit, since an operation can set the bit without moving anything. The helpers build
 * poses and clips with simple x positions, so expected results can be worked out by hand.
 */
#include "EngineAssets/Animation/AdditiveAnimationLayer.h"
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationPose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Target i rests at x = i, so a result shows which target's rest it came from.
std::vector<Transform> poseRest(int64_t n) {
    std::vector<Transform> rest;
    for (int64_t i = 0; i < n; ++i) rest.push_back(Transform(vec3(float(i), 0, 0)));
    return rest;
}

// A pose over the rest with the listed targets set and animated.
AnimationPose animatedPose(int64_t n, const std::vector<std::pair<int64_t, Transform>>& set) {
    AnimationPose pose(poseRest(n));
    for (const auto& [i, t] : set) {
        pose.setTransform(i, t);
        pose.setAnimated(i);
    }
    return pose;
}

void expectVecNear(const vec3& a, const vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// A quaternion and its negation are the same rotation, so a dot product near 1 or -1 counts as
// equal. Both inputs must have unit length.
bool samePoseRotation(const Quat& a, const Quat& b) {
    float d = a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w();
    return std::fabs(std::fabs(d) - 1) < 1e-5f;
}

// Every target's x moves from 0 at t = 0 to 1 at t = 1; target 0 also turns.
AnimationClip rampClip(int64_t targets, float duration = 1) {
    std::vector<AnimationChannel> channels;
    // The six numbers are two positions, (0, 0, 0) at time 0 and (1, 0, 0) at time 1, so a sampled
    // x equals the sample time. The key times stay 0 and 1 whatever the duration, which affects
    // how a layer wraps its time.
    for (int64_t i = 0; i < targets; ++i)
        channels.emplace_back(i, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, {0, 1}, {0, 0, 0, 1, 0, 0}));
    return AnimationClip("ramp", std::move(channels), duration);
}

} // namespace

TEST(AnimationPose, BlendTable) {
    Quat q(0.7f, vec3(0, 1, 0));
    Quat turned(1.2f, vec3(0, 0, 1));
    Transform a(vec3(4, 0, 0), q, vec3(2, 2, 2)), b(vec3(8, 0, 0), turned, vec3(4, 4, 4));
    struct Case {
        const char* what;
        std::vector<AnimationPose> poses;
        std::vector<float> weights;
        int64_t target;
        bool animated;
        vec3 position;
        vec3 scale;
        Quat rotation;
    };
    // Rotations are blended by summing components and normalizing, not by slerp. Positions and
    // scales are averaged: 0.25 * 4 + 0.75 * 8 = 7 and 0.25 * 2 + 0.75 * 4 = 3.5.
    Quat weighted = Quat(0.25f * q.vector + 0.75f * turned.vector).normalized();
    // Summing q and its negation directly would give zero, so the blend must align signs first.
    Quat negated(-q.vector);
    // Sums are divided by the total weight. A pose that does not animate a target still
    // contributes its rest: 0.5 * 3 + 0.5 * 8 = 5.5. A negative weight counts in the total but
    // adds no transform, so 1 and -0.5 give 4 / 0.5 = 8. A surplus weight does the same: 4 / 2 =
    // 2. When the total is zero or not finite, the rest comes back unanimated.
    const Case cases[] = {
        {"weighted sum", {animatedPose(6, {{0, a}}), animatedPose(6, {{0, b}})}, {0.25f, 0.75f}, 0, true,
         vec3(7, 0, 0), vec3(3.5f, 3.5f, 3.5f), weighted},
        {"opposite signs of one rotation", {animatedPose(6, {{0, a}}), animatedPose(6, {{0, Transform(a.position, negated, a.scale)}})},
         {0.5f, 0.5f}, 0, true, a.position, a.scale, q},
        {"a pose not animating the target lends the rest", {animatedPose(6, {}), animatedPose(6, {{3, b}})},
         {0.5f, 0.5f}, 3, true, vec3(5.5f, 0, 0), vec3(2.5f, 2.5f, 2.5f),
         Quat(0.5f * Quat::identity.vector + 0.5f * turned.vector).normalized()},
        {"nobody animates it", {animatedPose(6, {{0, a}}), animatedPose(6, {{3, b}})}, {0.5f, 0.5f}, 5, false,
         vec3(5, 0, 0), vec3(1, 1, 1), Quat::identity},
        {"all weights zero", {animatedPose(6, {{0, a}})}, {0}, 0, false, vec3(0, 0, 0), vec3(1, 1, 1), Quat::identity},
        {"weights cancelling out", {animatedPose(6, {{0, a}}), animatedPose(6, {{0, b}})}, {1, -1}, 0, false,
         vec3(0, 0, 0), vec3(1, 1, 1), Quat::identity},
        {"a negative weight only shrinks the total", {animatedPose(6, {{0, a}}), animatedPose(6, {{0, b}})},
         {1, -0.5f}, 0, true, vec3(8, 0, 0), vec3(4, 4, 4), q},
        {"a NaN weight gives the rest", {animatedPose(6, {{0, a}}), animatedPose(6, {{0, b}})},
         {1, std::numeric_limits<float>::quiet_NaN()}, 0, false, vec3(0, 0, 0), vec3(1, 1, 1), Quat::identity},
        {"an infinite weight gives the rest", {animatedPose(6, {{0, a}})}, {std::numeric_limits<float>::infinity()},
         0, false, vec3(0, 0, 0), vec3(1, 1, 1), Quat::identity},
        {"more weights than poses", {animatedPose(6, {{0, a}})}, {1, 1}, 0, true, vec3(2, 0, 0), vec3(1, 1, 1), q},
    };
    for (const Case& c : cases) {
        AnimationPose out = AnimationPose::blend(c.poses, c.weights, poseRest(6));
        // The assertion is fatal because the lines below index the result by target.
        ASSERT_EQ(out.count(), 6) << c.what;
        EXPECT_EQ(out.isAnimated(c.target), c.animated) << c.what;
        expectVecNear(out.position(c.target), c.position, c.what);
        expectVecNear(out.scale(c.target), c.scale, c.what);
        EXPECT_TRUE(samePoseRotation(out.rotation(c.target), c.rotation)) << c.what;
        // samePoseRotation alone would not pin the length, so the blended rotation is also checked
        // to be normalized.
        EXPECT_NEAR(out.rotation(c.target).length(), 1, 1e-6f) << c.what;
    }
    // Empty inputs give the rest pose itself.
    EXPECT_EQ(AnimationPose::blend({}, std::vector<float>{1}, poseRest(2)), AnimationPose(poseRest(2)));
    EXPECT_EQ(AnimationPose::blend(cases[0].poses, {}, poseRest(2)), AnimationPose(poseRest(2)));
    // The rest pose decides the number of targets, so an empty one gives an empty result although
    // the poses hold six.
    EXPECT_EQ(AnimationPose::blend(cases[0].poses, cases[0].weights, {}).count(), 0);
}

TEST(AnimationPose, AddTable) {
    Quat turn(0.5f, vec3(0, 1, 0)), tilt(0.3f, vec3(1, 0, 0));
    struct Case {
        const char* what;
        Transform additive;
        Transform reference;
        float weight;
        Transform expected;
    };
    Transform base(vec3(1, 1, 1), tilt, vec3(2, 2, 2));
    // Positions add the weighted difference: 1 + 0.5 * (2 - 1) = 1.5, and with weight -2, 1 - 2 *
    // 1 = -1. Scales multiply by a ratio: 2 * 3 / 1.5 = 4 in x, while y keeps 2 because its
    // reference is zero and cannot divide. The rotation difference multiplies from the left, so
    // swapping turn and tilt would give another result.
    const Case cases[] = {
        {"half the position difference", Transform(vec3(2, 0, 0)), Transform(vec3(1, 0, 0)), 0.5f,
         Transform(vec3(1.5f, 1, 1), tilt, vec3(2, 2, 2))},
        {"the rotation difference after the current one", Transform(vec3(0), turn), Transform(), 1,
         Transform(vec3(1, 1, 1), turn * tilt, vec3(2, 2, 2))},
        {"scale ratios, a zero reference component left alone",
         Transform(vec3(0), Quat::identity, vec3(3, 5, 2)), Transform(vec3(0), Quat::identity, vec3(1.5f, 0, 1)), 1,
         Transform(vec3(1, 1, 1), tilt, vec3(4, 2, 4))},
        {"weight 0 changes nothing but the bit", Transform(vec3(7), turn, vec3(3)), Transform(), 0, base},
        {"weights extrapolate", Transform(vec3(2, 0, 0)), Transform(vec3(1, 0, 0)), -2,
         Transform(vec3(-1, 1, 1), tilt, vec3(2, 2, 2))},
        {"a NaN weight adds nothing", Transform(vec3(2, 0, 0)), Transform(), std::numeric_limits<float>::quiet_NaN(),
         base},
    };
    for (const Case& c : cases) {
        // The pose starts with no bit set, so the check below proves that add marks the target
        // even when the weight is 0 or NaN.
        AnimationPose pose(std::vector<Transform>{base});
        pose.add(animatedPose(1, {{0, c.additive}}), animatedPose(1, {{0, c.reference}}), c.weight);
        EXPECT_TRUE(pose.isAnimated(0)) << c.what;
        expectVecNear(pose.position(0), c.expected.position, c.what);
        expectVecNear(pose.scale(0), c.expected.scale, c.what);
        EXPECT_TRUE(samePoseRotation(pose.rotation(0), c.expected.rotation)) << c.what;
    }

    // Only targets below all three counts that the additive pose animates.
    AnimationPose pose(poseRest(4));
    Transform moved(vec3(10, 0, 0));
    // The counts are 4, 3 and 2, so targets 0 and 1 are eligible. Of these the additive pose
    // animates 0 alone; target 2 is animated but has no reference and keeps its rest.
    pose.add(animatedPose(3, {{0, moved}, {2, moved}}), AnimationPose(poseRest(2)), 1);
    EXPECT_EQ(pose.animated(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(pose.position(2), vec3(2, 0, 0));
}

TEST(AnimationPose, LayerTable) {
    using Blend = AnimationLayerBlend;
    // The expected bits and x positions cover all three targets, so a row also shows what a layer
    // leaves alone. For a half-weight override at time 0.5, target 0 goes from 5 to 2.75 and
    // target 1 from its rest 1 to 0.75.
    struct Case {
        const char* what;
        AdditiveAnimationLayer layer;
        float duration;
        std::vector<bool> animated;
        std::vector<float> xs;
    };
    // Leaving blend unset selects the additive mode. At time 0.75 with weight 2, the difference
    // from the reference sample at 0 adds 1.5, taking 5 to 6.5.
    auto layer = [](float time, float weight, std::optional<Blend> blend) {
        AdditiveAnimationLayer l;
        l.time = time;
        l.weight = weight;
        l.blend = blend;
        return l;
    };
    // A mask can be given as names or as target indices. Names without indices select nothing, so
    // not even the bits change; an index past the pose, such as 99, is ignored while the valid
    // ones still apply.
    auto masked = [&](std::optional<std::vector<std::string>> mask, std::optional<std::vector<int64_t>> targets) {
        AdditiveAnimationLayer l = layer(0.5f, 1, Blend::override);
        l.mask = std::move(mask);
        l.maskTargets = std::move(targets);
        return l;
    };
    // The pose starts at the rest (x = 0, 1, 2) with target 0 animated at x = 5.
    const Case cases[] = {
        {"override, wrapped negative time", layer(-0.25f, 1, Blend::override), 1, {true, true, true}, {0.75f, 0.75f, 0.75f}},
        {"override, wrapped positive time", layer(2.25f, 1, Blend::override), 1, {true, true, true}, {0.25f, 0.25f, 0.25f}},
        {"override weight above 1 counts as 1", layer(0.5f, 1.5f, Blend::override), 1, {true, true, true},
         {0.5f, 0.5f, 0.5f}},
        {"override weight below 0 counts as 0 but still marks", layer(0.5f, -1, Blend::override), 1,
         {true, true, true}, {5, 1, 2}},
        {"override moves from the animated value, else from the rest", layer(0.5f, 0.5f, Blend::override), 1,
         {true, true, true}, {2.75f, 0.75f, 1.25f}},
        {"override with a NaN weight moves nothing", layer(0.5f, std::numeric_limits<float>::quiet_NaN(), Blend::override),
         1, {true, true, true}, {5, 1, 2}},
        {"a zero duration samples the first keys", layer(0.5f, 1, Blend::override), 0, {true, true, true}, {0, 0, 0}},
        {"a NaN time samples the first keys", layer(std::numeric_limits<float>::quiet_NaN(), 1, Blend::override), 1,
         {true, true, true}, {0, 0, 0}},
        {"additive against the reference time", layer(0.75f, 2, std::nullopt), 1, {true, true, true},
         {6.5f, 2.5f, 3.5f}},
        {"a mask without targets changes nothing", masked(std::vector<std::string>{"spine"}, std::nullopt), 1,
         {true, false, false}, {5, 1, 2}},
        {"mask targets, one out of range", masked(std::nullopt, std::vector<int64_t>{1, 99}), 1,
         {true, true, false}, {5, 0.5f, 2}},
    };
    for (const Case& c : cases) {
        AnimationPose pose(poseRest(3));
        // Target 0 is moved off its rest at x = 0 so that a row can tell blending from the current
        // value apart from blending from the rest.
        pose.position(0) = vec3(5, 0, 0);
        pose.setAnimated(0);
        pose.apply(c.layer, rampClip(3, c.duration), poseRest(3));
        EXPECT_EQ(pose.animated(), c.animated) << c.what;
        for (int64_t i = 0; i < 3; ++i) EXPECT_NEAR(pose.position(i).x, c.xs[std::size_t(i)], 1e-5f) << c.what << " " << i;
    }
}

TEST(AnimationPose, TransformsAndBitsStayInStep) {
    // In words of 64 bits, 130 targets need three: 64 is the first bit of the second word and 129
    // the last used bit of the third. Clearing 64 must leave 129 set.
    AnimationPose pose(poseRest(130));
    pose.setAnimated(129);
    pose.setAnimated(64);
    pose.setAnimated(64, false);
    EXPECT_TRUE(pose.isAnimated(129));
    EXPECT_FALSE(pose.isAnimated(64));
    // Changing bits must leave the transforms untouched.
    EXPECT_EQ(pose.transforms(), poseRest(130));
    // Reset keeps no stale bits, so equal poses compare equal.
    pose.reset(poseRest(3));
    EXPECT_EQ(pose, AnimationPose(poseRest(3)));
}
