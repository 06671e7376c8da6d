/*
 * Checks how an animation clip is carried from one skeleton to another: which bones pair up, how
 * rotation, translation and scale keys are rewritten, and how the options are hashed, read and
 * written. Small rigs and a short walk clip built by the helpers feed many of the tests, which
 * retarget a clip under one set of options and look up the resulting channels by target bone and
 * path. The copy and local modes are compared key by key with the source, while the world mode is
 * checked as a bake at a sample rate. The helpers hold no changing state, so the tests can run in
 * any order.
 */
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetMap.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using Bone = AnimationSkeleton::Bone;
using Options = AnimationRetargetOptions;
using RotationMode = Options::Rotation;
using TranslationMode = Options::Translation;

// The bones get a name and nothing else, which is enough for the pairing tests because there a
// bone is found by its name and reported by its index.
AnimationSkeleton namedSkeleton(const std::vector<std::string>& names) {
    std::vector<Bone> bones;
    for (const std::string& name : names) bones.emplace_back(name);
    return AnimationSkeleton(std::move(bones));
}

// These defaults are not the ones of Options itself, which start at world rotation and root
// translation. A test that leaves the modes out here gets copy and all, so keys are rewritten in
// place and not baked.
Options retargetOptions(std::map<std::string, std::string> map = {}, bool matchNames = true, RotationMode rotation = RotationMode::copy,
                        TranslationMode translation = TranslationMode::all, std::optional<float> rootScale = std::nullopt, float rate = 30) {
    return Options(std::move(map), matchNames, rotation, translation, rootScale, rate);
}

// Source and target rigs of one shape with other proportions and rests.
const Quat targetArmRest(0.4f, vec3(0, 0, 1));
// The hips rest at a height of 1 against 0.9 on the target rig, which gives the derived scale of
// 0.9 that many expected values below rest on. Changing either height changes those numbers.
AnimationSkeleton sourceRig() {
    return AnimationSkeleton({Bone("Hips", std::nullopt, Transform(vec3(0, 1, 0))),
                              Bone("Spine", 0, Transform(vec3(0, 0.2f, 0))), Bone("Arm", 1, Transform(vec3(0.3f, 0, 0)))});
}
// The names differ from the source only in case, so pairing the two rigs depends on the normalised
// names. Bone order is the same, so indexes 0, 1 and 2 mean the same bone on both sides. Only the
// arm has a turned rest, which makes it the bone that shows a rest correction.
AnimationSkeleton targetRig() {
    return AnimationSkeleton({Bone("hips", std::nullopt, Transform(vec3(0, 0.9f, 0))),
                              Bone("spine", 0, Transform(vec3(0, 0.18f, 0))),
                              Bone("arm", 1, Transform(vec3(0.27f, 0, 0), targetArmRest))});
}

// The angle in radians, given by its bits so that the clip and the expected rotation start from
// exactly the same float.
const float retargetQuarter = std::bit_cast<float>(0x3FC90FDBu);

// Hips rise along z by 1 over the second; the spine turns a quarter about y.
AnimationClip walkClip(float duration = 1) {
    // The key times stay at 0 and 1 whatever duration is passed, so a test can stretch or break
    // the length without touching the keys. The hips' y stays at 1, their source rest height, so
    // only z carries movement. The two events are given late one first on purpose.
    Quat turned(retargetQuarter, vec3(0, 1, 0));
    return AnimationClip(
        "walk",
        {AnimationChannel(0, AnimationPath::translation,
                          AnimationSampler(SamplerInterpolation::linear, {0, 1}, {0, 1, 0, 0, 1, 1})),
         AnimationChannel(1, AnimationPath::rotation,
                          AnimationSampler(SamplerInterpolation::linear, {0, 1},
                                           {0, 0, 0, 1, turned.x(), turned.y(), turned.z(), turned.w()})),
         AnimationChannel(1, AnimationPath::scale, AnimationSampler(SamplerInterpolation::step, {0}, {2, 2, 2}))},
        duration, {{0.75f, "b"}, {0.25f, "a"}}, sourceRig());
}

// Returns the first channel that matches both bone and path, or null if there is none; several
// tests use that null to show that a channel was dropped. The pointer leads into the clip's own
// list, so the clip must outlive it.
const AnimationChannel* clipChannelOf(const AnimationClip& clip, int64_t target, AnimationPath path) {
    for (const AnimationChannel& c : clip.channels())
        if (c.target == target && c.path == path) return &c;
    return nullptr;
}

// Takes four packed floats in x, y, z, w order, so it works on sampler keys and on a Quat's vector
// alike. For unit quaternions an absolute value of 1 means the same rotation, since q and -q turn
// alike, and a negative sign means the two lie on opposite halves.
float retargetQuatDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

} // namespace

// The table pins three steps: everything up to the last ':' or '|' goes, then separators such as
// '_', '.', '-' and spaces go, and letters are lowered, also outside ASCII. So "a:b|C-D" is cut to
// "C-D" and ends as "cd", while "name:" has nothing left after its colon.
TEST(AnimationRetarget, NormalizedBoneNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"mixamorig:LeftForeArm", "leftforearm"}, {"Armature|spine_02", "spine02"}, {"name:", ""},
        {"Left_Arm", "leftarm"}, {"left.arm", "leftarm"}, {"upper_arm.L", "upperarml"},
        {"a:b|C-D", "cd"}, {"Ärm Links", "ärmlinks"}, {"\xc4\xb0k", "ik"},  // İ lowers to i and a dropped dot
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(Options::normalizedBoneName(name), expected) << name;
}

TEST(AnimationRetarget, MapClaimingRules) {
    struct Case {
        const char* what;
        std::vector<std::string> source, target;
        Options options;
        // Indexed by target bone and holding the index of the source bone that drives it, or
        // nothing if the target stays unpaired.
        std::vector<std::optional<int64_t>> sourceOfTarget;
        std::vector<std::string> unmatchedSources;
    };
    // In the third case "Head" is mapped to "Skull", which the target lacks. The entry still takes
    // the bone out of name matching, so the target's own "Head" stays empty. In the fourth, the
    // map key "hips" finds the source "Hips", so map entries go through the normalised form too,
    // even with name matching off.
    const Case cases[] = {
        {"names pair through their normalised forms", {"Hips", "mixamorig:Spine"}, {"hips", "spine", "head"},
         retargetOptions(), {0, 1, std::nullopt}, {}},
        {"the earliest source reaching a target wins",
         {"mixamorig:Hips", "mixamorig:Spine1", "mixamorig:Spine2"}, {"hips", "chest"},
         retargetOptions(Options::mixamoHumanoid()), {0, 1}, {"mixamorig:Spine2"}},
        {"a mapped bone is never paired by its own name", {"Head", "Neck"}, {"Head", "Neck"},
         retargetOptions({{"Head", "Skull"}}), {std::nullopt, 1}, {"Head"}},
        {"without name matching only mapped bones pair", {"Hips", "Spine"}, {"hips", "Spine"},
         retargetOptions({{"hips", "Spine"}}, false), {std::nullopt, 0}, {"Spine"}},
        {"a target claimed by the map keeps its source", {"Spine", "Chest"}, {"Chest"},
         retargetOptions({{"Spine", "chest"}}), {0}, {"Chest"}},
        {"map entries naming no bone are ignored", {"Hips"}, {"hips"}, retargetOptions({{"Tail", "tail"}}), {0}, {}},
    };
    for (const Case& c : cases) {
        AnimationRetargetMap map(namedSkeleton(c.source), namedSkeleton(c.target), c.options);
        EXPECT_EQ(map.sourceOfTarget, c.sourceOfTarget) << c.what;
        EXPECT_EQ(map.unmatchedSources(), c.unmatchedSources) << c.what;
        // The matched count and the unmatched targets are derived from the expected pairing, so
        // the table cannot contradict itself. The targets are collected by rising index, which
        // makes their order part of the check.
        int64_t matched = 0;
        std::vector<std::string> unmatchedTargets;
        for (std::size_t t = 0; t < c.sourceOfTarget.size(); ++t) {
            if (c.sourceOfTarget[t]) ++matched;
            else unmatchedTargets.push_back(c.target[t]);
        }
        EXPECT_EQ(map.matchedCount(), matched) << c.what;
        EXPECT_EQ(map.unmatchedTargets(), unmatchedTargets) << c.what;
    }
    EXPECT_EQ(Options::mixamoHumanoid().size(), 18u);
}

TEST(AnimationRetarget, RewritesKeepTimesAndCorrectRotationsAndTranslations) {
    AnimationClip clip = walkClip();
    // Copy with the derived scale (0.9 / 1) keeps rotations and scales as they are.
    AnimationClip copied = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::copy, TranslationMode::all));
    EXPECT_EQ(copied.name, "walk");
    EXPECT_EQ(copied.duration, 1);
    EXPECT_EQ(copied.skeleton, targetRig());
    // Stops the test here on a wrong count, because the next line reads the first event. The clip
    // was given "b" at 0.75 before "a" at 0.25, so finding "a" in front shows the earlier event
    // comes first.
    ASSERT_EQ(copied.events.size(), 2u);
    EXPECT_EQ(copied.events[0].name, "a");
    EXPECT_EQ(clipChannelOf(copied, 1, AnimationPath::rotation)->sampler, clip.channels()[1].sampler);
    EXPECT_NE(clipChannelOf(copied, 1, AnimationPath::scale), nullptr);
    const AnimationSampler& moved = clipChannelOf(copied, 0, AnimationPath::translation)->sampler;
    EXPECT_EQ(moved.times, clip.channels()[0].sampler.times);
    // Index 5 is z of the second key, as each key takes three floats: 1 · 0.9 = 0.9.
    EXPECT_NEAR(moved.values[5], 0.9f, 1e-6f);

    // Local: a key equal to the source rest becomes the target rest; the
    // translation keys move about the target's rest; scales are dropped.
    AnimationClip local = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::local, TranslationMode::all));
    const AnimationSampler& spine = clipChannelOf(local, 1, AnimationPath::rotation)->sampler;
    EXPECT_EQ(spine.times, clip.channels()[1].sampler.times);
    EXPECT_EQ(spine.interpolation, SamplerInterpolation::linear);
    // Both spines rest at the identity, so the first key, which equals the source rest, can be
    // compared exactly and without a tolerance.
    EXPECT_EQ(Quat(spine.values[0], spine.values[1], spine.values[2], spine.values[3]), Quat::identity);
    EXPECT_EQ(clipChannelOf(local, 1, AnimationPath::scale), nullptr);
    const AnimationSampler& hips = clipChannelOf(local, 0, AnimationPath::translation)->sampler;
    EXPECT_NEAR(hips.values[1], 0.9f, 1e-6f);  // 0.9 + 0.9 · (1 − 1)
    EXPECT_NEAR(hips.values[5], 0.9f, 1e-6f);  // z: 0.9 · 1

    // An arm key at its source rest lands on the target arm's rest rotation.
    AnimationClip armClip("arm", {AnimationChannel(2, AnimationPath::rotation,
                                                   AnimationSampler(SamplerInterpolation::step, {0}, {0, 0, 0, 1}))},
                          1.0f, {}, sourceRig());
    AnimationClip armMoved = armClip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::local));
    const AnimationSampler& arm = clipChannelOf(armMoved, 2, AnimationPath::rotation)->sampler;
    Quat landed(arm.values[0], arm.values[1], arm.values[2], arm.values[3]);
    // Both rotations are about z, so their x and y are 0 and the two remaining products make up
    // the whole dot product. The absolute value accepts either sign of the same rotation.
    EXPECT_NEAR(std::fabs(landed.z() * targetArmRest.z() + landed.w() * targetArmRest.w()), 1, 1e-6f);
}

TEST(AnimationRetarget, CopyScalesEveryTranslationFloatTangentsIncluded) {
    // A cubic key holds nine floats: in-tangent, value, out-tangent, three each. Every float is
    // different, so one left unscaled or moved to another place would show.
    std::vector<float> cubic{1, 2, 3, /**/ 4, 5, 6, /**/ 7, 8, 9};
    AnimationClip clip("c",
                       {AnimationChannel(0, AnimationPath::translation,
                                         AnimationSampler(SamplerInterpolation::cubicSpline, {0}, cubic))},
                       1.0f, {}, sourceRig());
    // A given root scale of 1 replaces the derived 0.9, so the sampler has to come back equal
    // float for float.
    AnimationClip same = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::copy, TranslationMode::root, 1.0f));
    EXPECT_EQ(same.channels()[0].sampler, clip.channels()[0].sampler);
    AnimationClip half = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::copy, TranslationMode::root, 0.5f));
    for (std::size_t i = 0; i < cubic.size(); ++i) EXPECT_FLOAT_EQ(half.channels()[0].sampler.values[i], cubic[i] * 0.5f);
    // Local: values move about the rests, tangents only scale.
    AnimationClip local = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::local, TranslationMode::root, 0.5f));
    // With a scale of 0.5, source hips at y = 1 and target hips at y = 0.9, the key's y of 5
    // becomes 0.9 + 0.5 · 4 = 2.9. A tangent is a rate of change, so the rests must not enter it:
    // 1 becomes 0.5 and 9 becomes 4.5.
    const std::vector<float>& v = local.channels()[0].sampler.values;
    EXPECT_FLOAT_EQ(v[0], 0.5f);                        // in-tangent
    EXPECT_FLOAT_EQ(v[4], 0.9f + 0.5f * (5 - 1));       // value y about the rests
    EXPECT_FLOAT_EQ(v[8], 4.5f);                        // out-tangent
}

TEST(AnimationRetarget, TranslationModesAndTheRootTarget) {
    // Both Hips and Spine move; Spine2 sits as deep as Spine but later.
    AnimationSkeleton rig({Bone("Hips"), Bone("Spine", 0), Bone("Spine2", 0)});
    auto moving = [](int64_t target) {
        return AnimationChannel(target, AnimationPath::translation,
                                AnimationSampler(SamplerInterpolation::step, {0}, {1, 2, 3}));
    };
    // The channels go in as 2, 1, 0, so the expected 0, 1, 2 for the all mode also shows that the
    // result comes out in target order.
    AnimationClip clip("t", {moving(2), moving(1), moving(0)}, 1.0f, {}, rig);
    auto translated = [&](TranslationMode mode, const AnimationSkeleton& target) {
        std::vector<int64_t> targets;
        AnimationClip moved = clip.retargeted(target, retargetOptions({}, true, RotationMode::copy, mode));
        for (const AnimationChannel& c : moved.channels())
            if (c.path == AnimationPath::translation) targets.push_back(c.target);
        return targets;
    };
    EXPECT_EQ(translated(TranslationMode::none, rig), std::vector<int64_t>{});
    EXPECT_EQ(translated(TranslationMode::all, rig), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(translated(TranslationMode::root, rig), std::vector<int64_t>{0});
    // Without a hips target, the two spines are equally shallow: the lower index wins.
    AnimationSkeleton spines({Bone("Spine2"), Bone("Spine")});
    // Here Spine2 is target 0 and Spine is target 1, the reverse of their order in the source. The
    // answer 0 therefore shows that the target's index breaks the tie, not the source's.
    EXPECT_EQ(translated(TranslationMode::root, spines), std::vector<int64_t>{0});
}

TEST(AnimationRetarget, WorldScaleComesFromTheRootHeights) {
    // Holds the hips at their own rest height and moves them 1 along z, so the last float of the
    // baked channel is the scale itself. If the channel is missing it returns NaN, which fails
    // every EXPECT_NEAR.
    auto hipsZ = [](const AnimationSkeleton& source, std::optional<float> rootScale) {
        AnimationClip clip("h", {AnimationChannel(0, AnimationPath::translation,
                                                  AnimationSampler(SamplerInterpolation::linear, {0, 1},
                                                                   {0, source.bones[0].rest.position.y, 0, 0,
                                                                    source.bones[0].rest.position.y, 1}))},
                           1.0f, {}, source);
        AnimationClip baked = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::world, TranslationMode::root, rootScale));
        const AnimationChannel* c = clipChannelOf(baked, 0, AnimationPath::translation);
        return c ? c->sampler.values.back() : std::numeric_limits<float>::quiet_NaN();
    };
    EXPECT_NEAR(hipsZ(sourceRig(), std::nullopt), 0.9f, 1e-6f);
    EXPECT_NEAR(hipsZ(sourceRig(), 2.0f), 2, 1e-6f);
    // These hips rest at height 0, which leaves nothing to divide the target's 0.9 by, so the
    // scale falls back to 1 and z stays 1.
    AnimationSkeleton grounded({Bone("Hips"), Bone("Spine", 0)});
    EXPECT_NEAR(hipsZ(grounded, std::nullopt), 1, 1e-6f);
}

TEST(AnimationRetarget, BakingSamplesTimesAndDropsBonesAtRest) {
    auto bakedTimes = [](float duration, float rate) {
        AnimationClip baked = walkClip(duration).retargeted(targetRig(), retargetOptions({}, true, RotationMode::world, TranslationMode::root, {}, rate));
        // Both arms of the conditional yield a vector by value, so the times are copied out before
        // the baked clip is destroyed.
        return baked.channels().empty() ? std::vector<float>{} : baked.channels()[0].sampler.times;
    };
    // At 0.5 samples per second the keys would lie 2 s apart, yet they are expected 1 s apart, so
    // this rate is sampled as one per second. The end of the clip gets its own key at 2.5 even
    // though it falls between two steps.
    EXPECT_EQ(bakedTimes(2.5f, 0.5f), (std::vector<float>{0, 1, 2, 2.5f}));
    EXPECT_EQ(bakedTimes(0, 30), std::vector<float>{0});
    // One second at 30 per second makes 30 steps and, with both ends counted, 31 keys. The last
    // must be exactly 1, with no rounding left over from adding up steps.
    EXPECT_EQ(bakedTimes(1, 30).size(), 31u);
    EXPECT_EQ(bakedTimes(1, 30).back(), 1);

    AnimationClip baked = walkClip().retargeted(targetRig(), retargetOptions({}, true, RotationMode::world, TranslationMode::root));
    EXPECT_EQ(baked.skeleton, targetRig());
    // The hips only move and the arm keeps its local rest (only its parent
    // turns): neither gets a rotation channel. The spine turns a quarter.
    EXPECT_EQ(clipChannelOf(baked, 0, AnimationPath::rotation), nullptr);
    EXPECT_EQ(clipChannelOf(baked, 2, AnimationPath::rotation), nullptr);
    EXPECT_NE(clipChannelOf(baked, 0, AnimationPath::translation), nullptr);
    EXPECT_EQ(clipChannelOf(baked, 1, AnimationPath::scale), nullptr);
    const AnimationChannel* spine = clipChannelOf(baked, 1, AnimationPath::rotation);
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->sampler.interpolation, SamplerInterpolation::linear);
    const std::vector<float>& keys = spine->sampler.values;
    ASSERT_EQ(keys.size(), 31u * 4);
    // Neighbouring keys must lie on the same half of the quaternion sphere. With a negative dot
    // product, linear interpolation between them would pass through the long way round.
    for (std::size_t k = 4; k < keys.size(); k += 4) EXPECT_GE(retargetQuatDot(&keys[k - 4], &keys[k]), 0) << k;

    // Played on the target, the baked clip turns the spine as the source did.
    AnimationPose pose(targetRig().modelTransforms());
    std::vector<Transform> rest;
    // Binding the loop to the bones member keeps the whole temporary rig alive until the loop
    // ends.
    for (const Bone& b : targetRig().bones) rest.push_back(b.rest);
    // Bones at rest have no channel in the baked clip, so the pose has to hold the rest transforms
    // before the clip is sampled into it.
    pose.reset(rest);
    baked.sample(1, pose);
    Quat expected(retargetQuarter, vec3(0, 1, 0));
    // The hips never turn, so the spine's local rotation is also its rotation in the model and can
    // be compared with the source's quarter turn directly.
    EXPECT_NEAR(std::fabs(retargetQuatDot(&pose.rotation(1).vector.x, &expected.vector.x)), 1, 1e-5f);
    EXPECT_NEAR(pose.position(0).z, 0.9f, 1e-5f);
}

TEST(AnimationRetarget, BakesThatCannotEndAreRefusedWithOneWarning) {
    // Must exist before the first retarget, since the warnings counted at the end are the ones
    // logged while it is alive.
    test::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float duration;
        float rate;
    };
    // The last two cases lie on either side of the sample limit: 33334 s at 30 per second asks for
    // over a million samples and is refused, 1000 s asks for about 30000 and is baked.
    const Case cases[] = {{"nan duration", nan, 30}, {"endless", inf, 30}, {"nan rate", 1, nan},
                          {"infinite rate", 1, inf}, {"too many samples", 33334, 30}, {"many samples", 1000, 30}};
    for (const Case& c : cases) {
        AnimationClip clip = walkClip(c.duration);
        clip.name = c.name;
        AnimationClip baked = clip.retargeted(targetRig(), retargetOptions({}, true, RotationMode::world, TranslationMode::root, {}, c.rate));
        // Wrapped in a string so that the text is compared and not the two pointers.
        bool refused = std::string(c.name) != "many samples";
        EXPECT_EQ(baked.channels().empty(), refused) << c.name;
        EXPECT_EQ(baked.name, c.name);
    }
    std::vector<std::string> warnings = log.entries("warning: ");
    // Five of the six cases are refused, so this count allows one warning for each of them and
    // none for the clip that is baked.
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_EQ(warnings[0], "warning: Animation clip 'nan duration': retargeting would bake nan s at 30.0 samples per "
                           "second; not baked");
}

TEST(AnimationRetarget, AClipWithoutASkeletonComesBackUnchanged) {
    AnimationClip clip = walkClip();
    clip.skeleton = std::nullopt;
    // The overload without a source skeleton takes it from the clip. With none there, no bone can
    // be paired, and the clip must come back equal in every part, still without a skeleton.
    EXPECT_EQ(clip.retargeted(targetRig(), retargetOptions()), clip);
    // With the source given, it retargets all the same.
    EXPECT_EQ(clip.retargeted(sourceRig(), targetRig(), retargetOptions()).skeleton, targetRig());
}

TEST(AnimationRetarget, CharacterRigsGiveSkeletonsOfOffsets) {
    CharacterRig rig;
    // A rig bone holds only an offset from its parent, so the skeleton has to fill in the identity
    // rotation and a scale of 1 itself.
    rig.bones = {{"hips", std::nullopt, vec3(0, 1, 0)}, {"spine", 0, vec3(0, 0.3f, 0)}};
    AnimationSkeleton skeleton = rig.animationSkeleton();
    ASSERT_EQ(skeleton.count(), 2);
    EXPECT_EQ(skeleton.bones[1], Bone("spine", 0, Transform(vec3(0, 0.3f, 0))));
    EXPECT_EQ(skeleton.bones[1].rest.rotation, Quat::identity);
    EXPECT_EQ(skeleton.bones[1].rest.scale, vec3(1, 1, 1));
}

TEST(AnimationRetarget, ClipsLandOnAGeneratedHumanoid) {
    AnimationSkeleton humanoid = CharacterBuild().rig().animationSkeleton();
    AnimationClip clip = walkClip().retargeted(humanoid, retargetOptions());
    EXPECT_EQ(clip.skeleton, humanoid);
    // "Hips" and "Spine" find the rig's "hips" and "spine"; "Arm" finds nothing.
    EXPECT_TRUE(clipChannelOf(clip, 0, AnimationPath::translation));
    EXPECT_TRUE(clipChannelOf(clip, 1, AnimationPath::rotation));
    // The walk clip drives only source bones 0 and 1, and they pair with the same indexes here, so
    // a target of 2 or above would mean a key on the wrong bone.
    for (const AnimationChannel& c : clip.channels()) EXPECT_LT(c.target, 2);
}

TEST(AnimationRetarget, OptionsReadEveryKeyAsOptional) {
    Options defaults = test::fromJSON<Options>("{}");
    EXPECT_EQ(defaults, Options());
    EXPECT_EQ(defaults.rotation, RotationMode::world);
    EXPECT_EQ(defaults.translation, TranslationMode::root);
    EXPECT_EQ(defaults.sampleRate, 30);
    EXPECT_TRUE(defaults.matchNames);
    // The root scale has no value by default and so is left out of the written keys.
    EXPECT_EQ(test::writtenKeys(defaults),
              (std::vector<std::string>{"boneMap", "matchNames", "rotation", "sampleRate", "translation"}));
    // Every value here differs from its default, so a key lost in writing or reading would fall
    // back to the default and break the comparison.
    Options full = retargetOptions({{"A", "b"}}, false, RotationMode::local, TranslationMode::none, 0.5f, 12);
    EXPECT_EQ(test::roundTrip(full), full);
    // 0.0f and -0.0f compare equal but differ in their bits, so hashing the raw bits would give
    // equal options different hashes.
    EXPECT_EQ(std::hash<Options>()(retargetOptions({}, true, RotationMode::copy, TranslationMode::all, 0.0f)),
              std::hash<Options>()(retargetOptions({}, true, RotationMode::copy, TranslationMode::all, -0.0f)));

    using Kind = DecodingError::Kind;
    EXPECT_EQ(test::decodingFailure<Options>(R"({"rotation": "spin"})"), std::pair(Kind::dataCorrupted, std::string("rotation")));
    // Mode names are matched with their case: "Root" is refused although "root" is valid. The
    // error carries the path of the key at fault, with nested keys joined by a dot as in
    // "boneMap.a".
    EXPECT_EQ(test::decodingFailure<Options>(R"({"translation": "Root"})"),
              std::pair(Kind::dataCorrupted, std::string("translation")));
    EXPECT_EQ(test::decodingFailure<Options>(R"({"matchNames": 1})").first, Kind::typeMismatch);
    EXPECT_EQ(test::decodingFailure<Options>(R"({"boneMap": {"a": 3}})"), std::pair(Kind::typeMismatch, std::string("boneMap.a")));
}
