/*
 * Checks the procedural clips made for the four character templates. A clip comes from sampling a
 * pose function at evenly spaced phases from 0 to 1, so the tests work on both ends: the clip's
 * keys and the pose that a phase gives. The first tests cover names, durations, events and the
 * structure of each clip; the next compares every key with its pose bit for bit. The rest check
 * the pieces, namely the easing curve, the order of the Euler turns and the pose formulas, against
 * values worked out separately.
 */
#include "EngineAssets/Characters/CharacterClips.h"

#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineCore/Math/Quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quarn;

namespace {

using ClipKeys = std::vector<std::pair<float, float>>;

// Spelled out by hand; a new template has to be added here to be covered by the loops below.
constexpr CharacterTemplate clipTemplates[] = {CharacterTemplate::humanoid, CharacterTemplate::quadruped,
                                               CharacterTemplate::bird, CharacterTemplate::blob};

// Only height and legs vary, as these are the factors that the test of the sinking root needs.
CharacterRig clipRig(CharacterTemplate t, float height = 1, float legs = 1) {
    CharacterProportions p;
    p.height = height;
    p.legs = legs;
    return CharacterRig(t, p);
}

// Returns a pointer into the clip, so the clip must outlive it. Null is an ordinary answer: a bone
// that the clip leaves alone has no channel.
const AnimationChannel* channelOf(const AnimationClip& clip, int64_t target, AnimationPath path) {
    for (const AnimationChannel& channel : clip.channels())
        if (channel.target == target && channel.path == path) return &channel;
    return nullptr;
}

// Relies on the first channel being the root's translation, which
// EveryStockClipIsWellFormedAndPlays checks. Values are packed three to a key, so key 6 is read
// from indices 18 to 20; the key is not checked against the number of keys.
vec3 rootKey(const AnimationClip& clip, std::size_t key) {
    const std::vector<float>& v = clip.channels().front().sampler.values;
    return {v[3 * key], v[3 * key + 1], v[3 * key + 2]};
}

} // namespace

TEST(CharacterClips, OnlyStockNamesMakeClipsOnceEachInStockOrder) {
    CharacterRig humanoid = clipRig(CharacterTemplate::humanoid);
    EXPECT_FALSE(CharacterClips::clip("wave", humanoid));
    // Names match exactly, including their case.
    EXPECT_FALSE(CharacterClips::clip("Idle", humanoid));
    // The request is out of order, holds a duplicate and ends in an unknown name; the result has
    // idle before die, once each, and nothing for 'wave'.
    std::vector<std::string> asked{"die", "idle", "idle", "wave"};
    std::vector<AnimationClip> made = CharacterClips::clips(asked, humanoid);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].name, "idle");
    EXPECT_EQ(made[1].name, "die");
    // An unknown name gives an empty pose here, where clip() gives no clip at all.
    EXPECT_EQ(CharacterClips::pose("wave", CharacterTemplate::humanoid, 0.5f, 0.94f).rotations.size(), 0u);
}

TEST(CharacterClips, DurationsAndEvents) {
    EXPECT_FLOAT_EQ(CharacterClips::duration("run", CharacterTemplate::humanoid), 0.64f);
    EXPECT_FLOAT_EQ(CharacterClips::duration("run", CharacterTemplate::quadruped), 0.5f);
    EXPECT_FLOAT_EQ(CharacterClips::duration("walk", CharacterTemplate::blob), 0.7f);
    EXPECT_FLOAT_EQ(CharacterClips::duration("attack", CharacterTemplate::bird), 0.6f);
    // An unknown clip falls back to one second.
    EXPECT_FLOAT_EQ(CharacterClips::duration("wave", CharacterTemplate::bird), 1.0f);

    // An event sits at a fixed share of the duration: the hit at 0.45, so 0.7 s gives 0.315 s.
    std::vector<AnimationEvent> hit = CharacterClips::events("attack", 0.7f);
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].name, "hit");
    EXPECT_NEAR(hit[0].time, 0.315f, 1e-6f);
    // Take-off and landing lie at 0.28 and 0.78 of the jump, the same phases between which the
    // jump arc is above zero. With a duration of 2 they fall at 0.56 and 1.56.
    std::vector<AnimationEvent> jump = CharacterClips::events("jump", 2);
    ASSERT_EQ(jump.size(), 2u);
    EXPECT_EQ(jump[0], AnimationEvent(0.56f, "takeoff"));
    EXPECT_EQ(jump[1], AnimationEvent(1.56f, "land"));
    EXPECT_TRUE(CharacterClips::events("idle", 2.4f).empty());
    // The bird's die lasts 1.2 s and puts its event at three quarters of that.
    EXPECT_EQ(CharacterClips::clip("die", clipRig(CharacterTemplate::bird))->events,
              std::vector<AnimationEvent>{AnimationEvent(0.75f * 1.2f, "down")});
}

// Every clip of every template: evenly spaced shared keys, one root
// translation first, channels in rig order, unit rotations kept in one
// hemisphere, and a pose the landed sampler plays finite at every key.
TEST(CharacterClips, EveryStockClipIsWellFormedAndPlays) {
    for (CharacterTemplate t : clipTemplates) {
        CharacterRig rig = clipRig(t);
        std::vector<Transform> rest = rig.restPose();
        for (std::string_view name : CharacterClips::stockNames) {
            SCOPED_TRACE(std::string(EnumText<CharacterTemplate>::name(t)) + " " + std::string(name));
            AnimationClip clip = CharacterClips::clip(name, rig).value();
            // The number of intervals, not of keys: a looping clip has 25 keys and any other 31,
            // since both ends are stored.
            const int n = CharacterClips::loops(name) ? 24 : 30;
            const float d = CharacterClips::duration(name, t);
            EXPECT_EQ(clip.duration, d);
            EXPECT_FALSE(clip.skeleton);
            ASSERT_FALSE(clip.channels().empty());
            int translations = 0;
            int64_t lastTarget = -1;
            for (const AnimationChannel& channel : clip.channels()) {
                if (channel.path == AnimationPath::translation) ++translations;
                // Equal targets are allowed because one bone can have a rotation and a scale
                // channel; a smaller one would break rig order.
                EXPECT_GE(channel.target, lastTarget);
                lastTarget = channel.target;
                const std::vector<float>& times = channel.sampler.times;
                ASSERT_EQ(times.size(), std::size_t(n + 1));
                for (int j = 0; j <= n; ++j) EXPECT_NEAR(times[std::size_t(j)], d * float(j) / float(n), 1e-6f);
                // The times are checked for each channel, but the checks below read four floats
                // per key and only fit quaternions.
                if (channel.path != AnimationPath::rotation) continue;
                const std::vector<float>& q = channel.sampler.values;
                for (std::size_t j = 0; j <= std::size_t(n); ++j) {
                    // Points at the x of key j, so k[-4] to k[-1] are the four components of the
                    // key before. That is why the second check has to skip key 0.
                    const float* k = &q[4 * j];
                    EXPECT_NEAR(k[0] * k[0] + k[1] * k[1] + k[2] * k[2] + k[3] * k[3], 1.0f, 1e-5f);
                    if (j > 0) {
                        // A quaternion and its negation are the same turn. A dot product below
                        // zero would mean that neighbouring keys lie in opposite hemispheres, and
                        // blending between them could take the long way round.
                        EXPECT_GE(k[0] * k[-4] + k[1] * k[-3] + k[2] * k[-2] + k[3] * k[-1], 0.0f);
                    }
                }
            }
            EXPECT_EQ(translations, 1);
            EXPECT_EQ(clip.channels().front().target, 0);
            EXPECT_EQ(clip.channels().front().path, AnimationPath::translation);

            // One pose is reused for all the times, as a player would do it, and starts from the
            // rest pose so that bones without a channel have values too.
            AnimationPose pose(rest);
            for (float time : clip.channels().front().sampler.times) {
                clip.sample(time, pose);
                // One sum stands for all components: a NaN or an infinity in any of them makes the
                // sum non-finite, and opposite infinities add up to NaN.
                for (vec3 p : pose.positions()) EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
                for (Quat r : pose.rotations()) EXPECT_TRUE(std::isfinite(r.x() + r.y() + r.z() + r.w()));
                for (vec3 s : pose.scales()) EXPECT_TRUE(std::isfinite(s.x + s.y + s.z));
            }
        }
    }
}

// Every key of every clip holds, bit for bit, what the pose of its phase
// says: each named bone's `rotation` of its angles (or its negation, kept in
// the previous key's hemisphere) and the identity for a bone the pose leaves
// alone, each named scale and unit scale elsewhere. The clips made together
// for one rig are the clips made one by one.
TEST(CharacterClips, EveryKeyHoldsItsPoseBitForBit) {
    // Compares bytes, not values, so 0 and -0 count as different and no rounding is forgiven.
    const auto sameBits = [](const float* key, const float* expected, std::size_t count) {
        return std::memcmp(key, expected, count * sizeof(float)) == 0;
    };
    // The names are taken in stock order, which is the order clips() returns, so together[c] is
    // the clip of names[c].
    const std::vector<std::string> names(CharacterClips::stockNames.begin(), CharacterClips::stockNames.end());
    for (CharacterTemplate t : clipTemplates) {
        const CharacterRig rig = clipRig(t);
        // The pose needs the rig's own root height, since some of its moves, such as the fall in
        // 'die', depend on it.
        const float h0 = CharacterClips::rootHeight(rig);
        const std::vector<AnimationClip> together = CharacterClips::clips(names, rig);
        ASSERT_EQ(together.size(), names.size());
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::string_view name = names[c];
            const AnimationClip clip = CharacterClips::clip(name, rig).value();
            EXPECT_EQ(together[c], clip) << name;
            const std::size_t n = CharacterClips::loops(name) ? 24 : 30;
            for (std::size_t j = 0; j <= n; ++j) {
                // The phase has to be j divided by n in float. Another way to reach it, such as
                // adding up steps of 1/n, may round differently and fail the exact comparison.
                const CharacterClips::Pose pose = CharacterClips::pose(name, t, float(j) / float(n), h0);
                for (std::size_t i = 0; i < rig.bones.size(); ++i) {
                    SCOPED_TRACE(std::string(EnumText<CharacterTemplate>::name(t)) + " " + std::string(name) +
                                 " key " + std::to_string(j) + " " + rig.bones[i].name);
                    const vec3* angles = pose.rotations.find(rig.bones[i].name);
                    if (const AnimationChannel* turn = channelOf(clip, int64_t(i), AnimationPath::rotation)) {
                        // The sign that a key was stored with depends on the key before it, so
                        // both q and -q are accepted. Negation also turns 0 into -0, which is why
                        // the flipped value is compared as a whole.
                        const vec4 q = angles ? CharacterClips::rotation(*angles) : vec4(0, 0, 0, 1), flipped = -q;
                        const float* key = &turn->sampler.values[4 * j];
                        EXPECT_TRUE(sameBits(key, &q.x, 4) || sameBits(key, &flipped.x, 4))
                            << key[0] << " " << key[1] << " " << key[2] << " " << key[3];
                    } else {
                        // Without a channel the pose may not name the bone at any key, or its turn
                        // would be missing from the clip.
                        EXPECT_FALSE(angles);
                    }
                    const vec3* scale = pose.scales.find(rig.bones[i].name);
                    if (const AnimationChannel* scaled = channelOf(clip, int64_t(i), AnimationPath::scale)) {
                        // A bone can have a scale channel and still be left out of the pose at
                        // some phase; its key then has to hold unit scale, not zero.
                        const vec3 expected = scale ? *scale : vec3(1, 1, 1);
                        EXPECT_TRUE(sameBits(&scaled->sampler.values[3 * j], &expected.x, 3));
                    } else {
                        EXPECT_FALSE(scale);
                    }
                }
            }
        }
    }
}

TEST(CharacterClips, HumanoidIdleChannels) {
    CharacterRig humanoid = clipRig(CharacterTemplate::humanoid);
    AnimationClip idle = CharacterClips::clip("idle", humanoid).value();
    // Lists pairs of target and path, where the target is the bone's index in the rig. Bones
    // missing from the expected list, such as 3, are ones that the idle leaves alone.
    std::vector<std::pair<int64_t, AnimationPath>> got;
    for (const AnimationChannel& channel : idle.channels()) got.emplace_back(channel.target, channel.path);
    const auto rot = AnimationPath::rotation;
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, AnimationPath>>{{0, AnimationPath::translation},
                                                                   {1, rot},
                                                                   {2, rot},
                                                                   {4, rot},
                                                                   {5, rot},
                                                                   {6, rot},
                                                                   {11, rot},
                                                                   {12, rot}}));
    // Key 6 of 24 is phase 0.25, where the sine peaks: a rest height of 0.94 plus 0.006 gives
    // 0.946.
    EXPECT_NEAR(rootKey(idle, 6).y, 0.946f, 1e-6f);
    // A key whose angles are all zero is the identity.
    const std::vector<float>& spine = channelOf(idle, 1, rot)->sampler.values;
    EXPECT_EQ((vec4(spine[0], spine[1], spine[2], spine[3])), vec4(0, 0, 0, 1));
}

TEST(CharacterClips, BlobScalesItsBodyAndNeverTurnsItsRoot) {
    CharacterRig blob = clipRig(CharacterTemplate::blob);
    // value() throws if the rig has no such bone, which fails the test at once.
    const int64_t body = blob.index("body").value();
    for (std::string_view name : CharacterClips::stockNames) {
        AnimationClip clip = CharacterClips::clip(name, blob).value();
        // Bone 0 carries the translation, so the blob's squash is on a separate bone.
        EXPECT_TRUE(channelOf(clip, body, AnimationPath::scale)) << name;
        EXPECT_FALSE(channelOf(clip, 0, AnimationPath::rotation)) << name;
    }
    // The idle never moves: 25 keys, each the root's rest offset.
    AnimationClip idle = CharacterClips::clip("idle", blob).value();
    ASSERT_EQ(idle.channels().front().sampler.times.size(), 25u);
    for (std::size_t j = 0; j < 25; ++j) EXPECT_EQ(rootKey(idle, j), blob.bones[0].offset);
}

TEST(CharacterClips, DieSinksTheRootToAFixedShareOfHeight) {
    for (auto [height, legs] : {std::pair{1.0f, 1.0f}, {1.0f, 2.0f}, {2.0f, 0.5f}}) {
        CharacterRig humanoid = clipRig(CharacterTemplate::humanoid, height, legs);
        AnimationClip die = CharacterClips::clip("die", humanoid).value();
        // Key 30 is the last of the clip. The root ends at 0.14 of the height however long the
        // legs are: a height of 2 gives 0.28 with legs of 0.5, and z goes to -0.5. The fall
        // therefore can't be a fixed distance from the rest height.
        EXPECT_NEAR(rootKey(die, 30).y, 0.14f * height, 1e-5f) << height << " " << legs;
        EXPECT_NEAR(rootKey(die, 30).z, -0.25f * height, 1e-5f);
    }
}

TEST(CharacterClips, JumpArcVanishesOutsideTheAirTime) {
    // The blob's jump moves its root by 0.6 of the arc alone.
    for (auto [p, arc] : {std::pair{0.0f, 0.0f}, {0.28f, 0.0f}, {0.53f, 1.0f}, {0.78f, 0.0f}, {0.9f, 0.0f}})
        EXPECT_NEAR(CharacterClips::pose("jump", CharacterTemplate::blob, p, 0).move.y, 0.6f * arc, 1e-5f) << p;
}

TEST(CharacterClips, CurveEasesBetweenItsKeys) {
    // Two keys share phase 0.6, which makes a step: the curve arrives at 6 and leaves from 9.
    // Halfway from there to the last key, at 0.8, it has the mean of 9 and 1, which is 5.
    const ClipKeys keys{{0.2f, 2}, {0.6f, 6}, {0.6f, 9}, {1, 1}};
    struct Case {
        ClipKeys keys;
        float p, expected;
    } cases[] = {
        {{}, 0.5f, 0},             // no keys
        {keys, 0.0f, 2},           // before the first key
        {keys, 0.2f, 2},           // at it
        {keys, 0.4f, 4},           // halfway: the mean
        {keys, 0.3f, 2 + 4 * 0.15625f}, // a quarter: 3u² − 2u³ = 0.15625
        {keys, 0.6f, 6},           // the first of two keys at one phase
        {keys, 0.8f, 5},           // after a step, from the later value
        {keys, 1.5f, 1},           // beyond the last key
    };
    for (const Case& c : cases) EXPECT_NEAR(CharacterClips::curve(c.keys, c.p), c.expected, 1e-5f) << c.p;
}

TEST(CharacterClips, EulerTurnsAboutZThenXThenY) {
    // The angles are in degrees about x, y and z, and the result is a quaternion with w last.
    EXPECT_EQ(CharacterClips::rotation({0, 0, 0}), vec4(0, 0, 0, 1));
    // Turns a vector by the angles, so the cases can be stated as directions instead of quaternion
    // components. Each case uses two axes and would end elsewhere if they were applied in the
    // other order: in the first, Y before Z would take +X to -Z.
    auto apply = [](vec3 degrees, vec3 v) {
        vec4 q = CharacterClips::rotation(degrees);
        return Quat(q.x, q.y, q.z, q.w) * v;
    };
    auto near = [](vec3 a, vec3 b) { return length(a - b) < 1e-5f; };
    // Z first takes +X to +Y, which Y then leaves alone.
    EXPECT_TRUE(near(apply({0, 90, 90}, {1, 0, 0}), {0, 1, 0}));
    // Z first takes +X to +Y, which X then takes to +Z.
    EXPECT_TRUE(near(apply({90, 0, 90}, {1, 0, 0}), {0, 0, 1}));
    // X first takes +Y to +Z, which Y then takes to +X.
    EXPECT_TRUE(near(apply({90, 90, 0}, {0, 1, 0}), {1, 0, 0}));
}

// Spot values of every template's clips, worked from the pose formulas:
// the root's move and one bone's angles at the start, a quarter and half way.
TEST(CharacterClips, SpotValuesFollowThePoseFormulas) {
    // The expected values use these float constants, so they can differ from the poses in the last
    // digits; the comparisons below have tolerances for that.
    const float tau = 6.283185f, pi = 3.1415925f;
    // The inner function keeps its own copy of the keys; a reference would dangle once the call to
    // K had returned. It evaluates them with the curve() under test, whose easing
    // CurveEasesBetweenItsKeys checks on its own.
    const auto K = [](ClipKeys keys) { return [keys](float p) { return CharacterClips::curve(keys, p); }; };
    // Rises to 1 at 0.18, rests at 0 from 0.3 to 0.7 and rises again to 0.8 at 0.82, on either
    // side of the time in the air.
    const auto K1 = K({{0, 0}, {0.18f, 1}, {0.3f, 0}, {0.7f, 0}, {0.82f, 0.8f}, {1, 0}});
    const auto K2 = K({{0, 0}, {0.18f, 1}, {0.3f, 0}, {0.7f, 0}, {0.82f, 0.7f}, {1, 0}});
    const auto K5 = K({{0, 0}, {0.2f, 1}, {0.8f, 1}, {1, 0}});
    const auto K6 = K({{0, 0}, {0.3f, -8}, {0.5f, 15}, {0.75f, 10}, {1, 0}});
    const auto K7 = K({{0, 0}, {0.3f, -25}, {0.5f, 20}, {1, 0}});
    const auto K8 = K({{0, 0}, {0.2f, 0}, {0.72f, 1}, {0.82f, 0.93f}, {1, 1}});
    const auto K9 = K({{0, 0}, {0.25f, 1}, {0.6f, 0.6f}, {1, 0.3f}});
    const auto K10 = K({{0, 0}, {0.25f, -15}, {0.5f, 0}, {0.7f, 12}, {0.85f, 0}, {1, 0}});
    const auto K11 = K({{0, 0}, {0.3f, -25}, {0.5f, 35}, {0.7f, 30}, {1, 0}});
    const auto K15 = K({{0, 0}, {0.3f, -0.06f}, {0.5f, 0.15f}, {0.7f, 0.12f}, {1, 0}});
    const auto K16 = K({{0, 0}, {0.25f, 0.05f}, {0.72f, 1}, {0.82f, 0.93f}, {1, 1}});
    const auto K20 = K({{0, 0}, {0.3f, -20}, {0.45f, 50}, {0.6f, 45}, {1, 0}});
    const auto K24 = K({{0, 6}, {0.5f, -4}, {1, 6}});
    const auto K25 = K({{0, 0}, {0.2f, -20}, {0.3f, 60}, {0.75f, 40}, {0.85f, -10}, {1, 0}});
    const auto K27 = K({{0, 0}, {0.3f, -0.3f}, {0.5f, 1}, {0.7f, 0.8f}, {1, 0}});
    const auto K28 = K({{0, 0}, {0.3f, -0.15f}, {0.75f, 1}, {0.85f, 0.9f}, {1, 1}});
    const auto s = [&](float p) { return std::sin(tau * p); };
    const auto c = [&](float p) { return std::cos(tau * p); };
    const auto s2 = [&](float p) { return std::sin(2 * tau * p); };
    const auto c2 = [&](float p) { return std::cos(2 * tau * p); };
    const auto s3 = [&](float p) { return std::sin(3 * tau * p); };
    const auto sh = [&](float p) { return std::sin(pi * p); };
    // Zero at and outside both limits. At phase 0.5 it is sin(0.44 pi), about 0.982, so the
    // humanoid's jump is then about 0.442 above its rest height.
    const auto arc = [&](float p) { return p > 0.28f && p < 0.78f ? std::sin(pi * (p - 0.28f) / 0.5f) : 0.0f; };
    // Cuts off the negative half of a wave, so a knee bends one way only.
    const auto pos = [](float x) { return std::max(x, 0.0f); };
    using Fn = std::function<vec3(float)>;
    // Root heights of the humanoid, quadruped and bird at neutral proportions. The die rows use
    // them, while the pose is given the rig's own height, so the two have to agree.
    const float hh = 0.94f, hq = 0.55f, hb = 0.37f;
    // Holds the expected root move and the angles of one chosen bone as functions of the phase.
    // The functions capture the locals above by reference, so a row must not outlive this test.
    struct Row {
        CharacterTemplate t;
        const char* clip;
        Fn move;
        const char* bone;
        Fn angles;
    };
    using T = CharacterTemplate;
    // Four templates with six clips each. For the humanoid's walk the move in y is 0.02 - 0.01 =
    // 0.01 at phase 0, -0.03 at a quarter and 0.01 again at half; the left lower leg goes from 46
    // degrees to 6 and stays there.
    const Row rows[] = {
        {T::humanoid, "idle", [&](float p) { return vec3(0, 0.006f * s(p), 0); }, "head",
         [&](float p) { return vec3(-1.5f * s(p), 6 * std::sin(tau * p + 0.8f), 0); }},
        {T::humanoid, "walk", [&](float p) { return vec3(0, 0.02f * c2(p) - 0.01f, 0); }, "lowerLeg.L",
         [&](float p) { return vec3(6 + 40 * pos(c(p)), 0, 0); }},
        {T::humanoid, "run", [&](float p) { return vec3(0, 0.045f * c2(p) - 0.03f, 0); }, "foot.R",
         [&](float p) { return vec3(c(p) > 0 ? -12 * c(p) : -8 * c(p), 0, 0); }},
        {T::humanoid, "jump", [&](float p) { return vec3(0, -0.18f * K1(p) + 0.45f * arc(p), 0); }, "upperArm.R",
         [&](float p) { return vec3(-35 * K1(p) + 120 * arc(p), 0, -6 - 14 * arc(p)); }},
        {T::humanoid, "attack", [&](float p) { return vec3(0, -0.05f * K5(p), 0); }, "spine",
         [&](float p) { return vec3(K6(p), K7(p), 0); }},
        {T::humanoid, "die",
         [&](float p) {
             // The last two terms together are -0.15 K9 (1 - K8), a dip that fades out as the fall
             // completes. With K8 at 1 only 0.14 - hh is left, so the root ends at 0.14 above the
             // ground whatever K9 is.
             return vec3(0, (0.14f - hh) * K8(p) - 0.15f * K9(p) + 0.15f * K8(p) * K9(p), -0.25f * K8(p));
         },
         "head", [&](float p) { return vec3(15 * K8(p) - 10 * K9(p), 25 * K8(p), 0); }},
        {T::quadruped, "idle", [&](float p) { return vec3(0, 0.004f * s(p), 0); }, "tailTip",
         [&](float p) { return vec3(0, 20 * std::sin(tau * p - 0.6f), 0); }},
        {T::quadruped, "walk", [&](float p) { return vec3(0, 0.012f * c2(p), 0); }, "backLower.L",
         [&](float p) { return vec3(35 * pos(std::cos(tau * p + pi)), 0, 0); }},
        {T::quadruped, "run", [&](float p) { return vec3(0, 0.05f * std::fabs(std::sin(tau * p + 0.8f)) - 0.02f, 0); },
         "frontUpper.R", [&](float p) { return vec3(-42 * std::sin(tau * p + 0.5f), 0, 0); }},
        {T::quadruped, "jump", [&](float p) { return vec3(0, -0.1f * K1(p) + 0.4f * arc(p), 0); }, "hips",
         [&](float p) { return vec3(K10(p), 0, 0); }},
        {T::quadruped, "attack", [&](float p) { return vec3(0, 0, K15(p)); }, "neck",
         [&](float p) { return vec3(K11(p), 0, 0); }},
        {T::quadruped, "die", [&](float p) { return vec3(0, (0.17f - hq) * K16(p), 0); }, "hips",
         [&](float p) { return vec3(0, 0, 85 * K16(p)); }},
        {T::bird, "idle", [&](float p) { return vec3(0, 0.004f * s(p), 0); }, "wing.L",
         [&](float p) { return vec3(0, 80, 2 * pos(s3(p)) - 10); }},
        {T::bird, "walk", [&](float p) { return vec3(0, 0.01f * c2(p), 0); }, "shin.R",
         [&](float p) { return vec3(35 * pos(-c(p)), 0, 0); }},
        {T::bird, "run", [&](float p) { return vec3(0, 0.02f * c2(p), 0); }, "wingTip.R",
         [&](float p) { return vec3(0, -15 * 0.45f, -0.4f * (15 + 12 * s2(p))); }},
        {T::bird, "jump", [&](float p) { return vec3(0, -0.06f * K2(p) + 0.5f * arc(p), 0); }, "shin.L",
         [&](float p) { return vec3(70 * K2(p) + 60 * arc(p), 0, 0); }},
        {T::bird, "attack", [&](float) { return vec3(0, 0, 0); }, "neck", [&](float p) { return vec3(K20(p), 0, 0); }},
        {T::bird, "die", [&](float p) { return vec3(0, (0.12f - hb) * K16(p), 0); }, "body",
         [&](float p) { return vec3(0, 0, -88 * K16(p)); }},
        {T::blob, "idle", [&](float) { return vec3(0, 0, 0); }, "arm.R", [&](float p) { return vec3(0, 0, -10 * s(p)); }},
        {T::blob, "walk", [&](float p) { return vec3(0, 0.12f * sh(p), 0); }, "top",
         [&](float p) { return vec3(K24(p), 0, 0); }},
        {T::blob, "run", [&](float p) { return vec3(0, 0.18f * sh(p), 0); }, "arm.L",
         [&](float) { return vec3(0, 30, -20); }},
        {T::blob, "jump", [&](float p) { return vec3(0, 0.6f * arc(p), 0); }, "arm.R",
         [&](float p) { return vec3(0, 0, -K25(p)); }},
        {T::blob, "attack", [&](float p) { return vec3(0, 0, 0.2f * pos(K27(p)) - 0.05f * pos(-K27(p))); }, "top",
         [&](float p) { return vec3(20 * pos(K27(p)), 0, 0); }},
        {T::blob, "die", [&](float) { return vec3(0, 0, 0); }, "arm.L",
         [&](float p) { return vec3(0, 0, -30 * pos(K28(p))); }},
    };
    for (const Row& row : rows) {
        CharacterRig rig = clipRig(row.t);
        const float h0 = CharacterClips::rootHeight(rig);
        AnimationClip clip = CharacterClips::clip(row.clip, rig).value();
        const std::size_t n = CharacterClips::loops(row.clip) ? 24 : 30;
        // These phases are exact in float, so they can be compared with == and multiplied into key
        // numbers.
        for (float p : {0.0f, 0.25f, 0.5f}) {
            SCOPED_TRACE(std::string(EnumText<CharacterTemplate>::name(row.t)) + " " + row.clip + " at " +
                         std::to_string(p));
            CharacterClips::Pose pose = CharacterClips::pose(row.clip, row.t, p, h0);
            const vec3 move = row.move(p), angles = row.angles(p);
            EXPECT_LT(length(pose.move - move), 1e-4f);
            const vec3* got = pose.rotations.find(row.bone);
            // Ends the test if the pose doesn't name the bone, since the next line dereferences
            // the pointer.
            ASSERT_TRUE(got);
            EXPECT_LT(length(*got - angles), 1e-3f) << got->x << " " << got->y << " " << got->z;
            // With 30 intervals a quarter would be key 7.5, which doesn't exist. Phases 0 and 0.5
            // give whole numbers for both counts: key 0, and key 12 or 15.
            if (p == 0.25f) continue;
            const vec3 root = rootKey(clip, std::size_t(p * float(n)));
            // The pose's move is relative, while the clip stores the root's position, so the rest
            // offset is added before comparing.
            EXPECT_LT(length(root - (rig.bones[0].offset + move)), 1e-4f);
        }
    }
}
