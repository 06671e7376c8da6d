/*
 * Checks how a mesh build's animations turn into tracks that a field animator can play. Short
 * motions such as a spin or a bob expand into keyed tracks, and these join the explicit tracks.
 * For one named part they then become one additive curve per moved axis. The tests check each
 * stage by itself, from reading the JSON to the final curves, and one test runs the curves in a
 * world to compare the resulting transform. Expected times and values follow from each motion's
 * amount and period.
 */
#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace mesh_build_animation_tests {

MeshBuildAnimation readAnimation(std::string_view text) { return AssetJSON::decodeFile<MeshBuildAnimation>(text); }

std::vector<float> times(const MeshBuildTrack& track) {
    std::vector<float> out;
    for (const MeshBuildKey& key : track.keys) out.push_back(key.time);
    return out;
}

std::vector<std::string> targets(const std::vector<AnimationTrack>& tracks) {
    std::vector<std::string> out;
    for (const AnimationTrack& track : tracks) out.push_back(track.target);
    return out;
}

// Leaves out interpolation and tangents, which the tests check separately where they matter.
std::vector<std::pair<float, float>> curvePoints(const AnimationTrack& track) {
    std::vector<std::pair<float, float>> out;
    for (const Keyframe<float>& key : track.curve.keys()) out.emplace_back(key.time, key.value);
    return out;
}

// The single part shares its name with the motions made by the next helper, so their tracks belong
// to it.
MeshBuild withAnimation(MeshBuildAnimation animation) {
    MeshBuild build;
    build.parts.push_back(MeshBuildPart{.name = "Fan"});
    build.animations.push_back(std::move(animation));
    return build;
}

// An amount or period left out stays empty in the motion, and its kind then picks the default when
// the track is made. The cases below rely on this: a bob without an amount rises 0.25, a swing
// turns 30 degrees.
MeshBuildMotion motion(MeshBuildMotion::Kind kind, MeshBuildAxis axis = MeshBuildAxis::y,
                       std::optional<float> amount = std::nullopt, std::optional<float> period = std::nullopt) {
    return MeshBuildMotion{.part = "Fan", .kind = kind, .axis = axis, .amount = amount, .period = period};
}

} // namespace mesh_build_animation_tests

using namespace mesh_build_animation_tests;

TEST(MeshBuildAnimation, EmptyObjectsReadAsDefaultsAndWriteEveryKey) {
    MeshBuildAnimation animation = readAnimation("{}");
    EXPECT_EQ(animation, MeshBuildAnimation());
    EXPECT_EQ(animation.name, "Animation");
    EXPECT_TRUE(animation.autoplay);
    EXPECT_EQ(animation.loop, AnimationLoop::loop);
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(animation)),
              R"({"autoplay":true,"loop":"loop","motions":[],"name":"Animation","speed":1,"tracks":[]})");

    // An empty track object reads as a default track, and a motion that names just its part is a
    // spin about y.
    MeshBuildAnimation fan = readAnimation(R"({"motions": [{"part": "Fan"}], "tracks": [{}]})");
    EXPECT_EQ(fan.tracks, std::vector<MeshBuildTrack>{MeshBuildTrack()});
    ASSERT_EQ(fan.motions.size(), 1u);
    MeshBuildTrack spin = fan.motions[0].track();
    EXPECT_EQ(spin.property, MeshBuildProperty::rotation);
    EXPECT_EQ(spin.interpolation, KeyInterpolation::linear);
    // The default spin is one full turn in 2 seconds. It needs linear keys so that the speed stays
    // even across the loop.
    EXPECT_EQ(spin.keys, (std::vector<MeshBuildKey>{{0, {0, 0, 0}}, {2, {0, 360, 0}}}));
    // Unlike the animation above, a motion does not write its unset amount and period. Writing the
    // defaults would turn "not set" into fixed numbers.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(fan.motions[0])), R"({"axis":"y","kind":"spin","part":"Fan"})");
    EXPECT_EQ(readAnimation(AssetJSON::encode(fan)), fan);
}

TEST(MeshBuildAnimation, WrongValuesFailTheRead) {
    // These reads are strict about type as well as spelling: 1 is no boolean, a key's value needs
    // three numbers, and an object is no list. One bad entry deep inside is enough to fail the
    // read.
    for (const char* bad : {R"({"loop": "forever"})", R"({"speed": "fast"})", R"({"autoplay": 1})",
                            R"({"motions": [{"kind": "wobble"}]})", R"({"motions": [{"amount": "big"}]})",
                            R"({"tracks": [{"property": "colour"}]})", R"({"tracks": [{"interpolation": "cubic"}]})",
                            R"({"tracks": [{"keys": [{"value": [1, 2]}]}]})", R"({"tracks": {}})"})
        EXPECT_THROW(readAnimation(bad), DecodingError) << bad;
}

TEST(MeshBuildAnimation, MotionsStandForKeyedTracks) {
    using K = MeshBuildMotion::Kind;
    struct Case {
        MeshBuildMotion motion;
        MeshBuildProperty property;
        KeyInterpolation interpolation;
        std::vector<MeshBuildKey> keys;
    };
    // Amounts mean different things by kind. Half a turn of spin is 180 degrees; a bob peaks at
    // half its period; a swing reaches 30 degrees at a quarter and -30 at three quarters. A pulse
    // grows all three axes from 1 to 1 + 0.5, whatever axis it names. A shake steps through
    // quarters of its short 0.2 second period in straight lines.
    const Case cases[] = {
        {motion(K::spin, MeshBuildAxis::x, 0.5f, 4), MeshBuildProperty::rotation, KeyInterpolation::linear,
         {{0, {0, 0, 0}}, {4, {180, 0, 0}}}},
        {motion(K::bob), MeshBuildProperty::position, KeyInterpolation::hermite,
         {{0, {0, 0, 0}}, {1, {0, 0.25f, 0}}, {2, {0, 0, 0}}}},
        {motion(K::swing, MeshBuildAxis::z), MeshBuildProperty::rotation, KeyInterpolation::hermite,
         {{0, {0, 0, 0}}, {0.5f, {0, 0, 30}}, {1.5f, {0, 0, -30}}, {2, {0, 0, 0}}}},
        {motion(K::pulse, MeshBuildAxis::x, 0.5f), MeshBuildProperty::scale, KeyInterpolation::hermite,
         {{0, {1, 1, 1}}, {1, {1.5f, 1.5f, 1.5f}}, {2, {1, 1, 1}}}},
        {motion(K::shake), MeshBuildProperty::position, KeyInterpolation::linear,
         {{0, {0, 0, 0}}, {0.05f, {0, 0.05f, 0}}, {0.1f, {0, 0, 0}}, {0.15f, {0, -0.05f, 0}}, {0.2f, {0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        MeshBuildTrack track = c.motion.track();
        const std::string kind(EnumText<K>::name(c.motion.kind));
        EXPECT_EQ(track.part, "Fan") << kind;
        EXPECT_EQ(track.property, c.property) << kind;
        EXPECT_EQ(track.interpolation, c.interpolation) << kind;
        EXPECT_EQ(track.keys, c.keys) << kind;
    }
    // Periods that would divide by nothing are raised to a hundredth.
    for (float period : {0.0f, -1.0f, 0.005f, std::nanf("")})
        EXPECT_EQ(times(motion(K::bob, MeshBuildAxis::y, std::nullopt, period).track()),
                  (std::vector<float>{0, 0.005f, 0.01f}))
            << period;
}

// The order is fixed, explicit tracks before motions, although the initializer's order has no say
// in it.
TEST(MeshBuildAnimation, AllTracksListsExplicitTracksThenMotions) {
    MeshBuildTrack door{.part = "Door", .property = MeshBuildProperty::rotation, .keys = {{1, {0, 90, 0}}}};
    MeshBuildAnimation animation{.tracks = {door}, .motions = {motion(MeshBuildMotion::Kind::bob)}};
    std::vector<MeshBuildTrack> all = animation.allTracks();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], door);
    EXPECT_EQ(all[1], animation.motions[0].track());
}

TEST(MeshBuildAnimation, AnimatorTracksAreAdditiveCurvesOfTheMovedAxes) {
    // A speed of 2 must reach the animator track as a number and must not squeeze the key times.
    MeshBuild pulse = withAnimation(
        {.loop = AnimationLoop::loop, .speed = 2, .motions = {motion(MeshBuildMotion::Kind::pulse, MeshBuildAxis::x, 0.5f)}});
    std::vector<AnimationTrack> tracks = pulse.animatorTracks("Fan");
    EXPECT_EQ(targets(tracks), (std::vector<std::string>{"Transform.scale.x", "Transform.scale.y", "Transform.scale.z"}));
    for (const AnimationTrack& t : tracks) {
        // Scale keys 1, 1.5 and 1 become 0, 0.5 and 0, since an additive track adds to the part's
        // own scale. Keeping the 1 would double the part at rest.
        EXPECT_EQ(curvePoints(t), (std::vector<std::pair<float, float>>{{0, 0}, {1, 0.5f}, {2, 0}})) << t.target;
        // Starts from a default track and sets just the fields expected to differ, so the
        // comparison also catches a change in a field not named here.
        AnimationTrack fixed;
        fixed.target = t.target;
        fixed.mode = TrackMode::curve;
        fixed.additive = true;
        fixed.curve = t.curve;
        fixed.speed = 2;
        EXPECT_EQ(t, fixed) << t.target;
        EXPECT_EQ(t.curve.wrap, CurveWrap::loop);
        EXPECT_EQ(t.curve.keys()[1].interpolation, KeyInterpolation::hermite);
        EXPECT_FALSE(t.curve.keys()[1].inTangent || t.curve.keys()[1].outTangent);
    }

    MeshBuild bob = withAnimation({.motions = {motion(MeshBuildMotion::Kind::bob)}});
    // A bob keeps x and z at zero, and axes that never leave rest get no track.
    EXPECT_EQ(targets(bob.animatorTracks("Fan")), std::vector<std::string>{"Transform.position.y"});
    // Upper and lower case count in part names.
    EXPECT_TRUE(bob.animatorTracks("fan").empty());
    EXPECT_TRUE(bob.animatorTracks("Door").empty());
}

TEST(MeshBuildAnimation, KeysAreSortedStablyAndHeldFromTimeZero) {
    // Two keys share time 3. Sorting must keep them in written order, 2 before 5, because together
    // they form a jump. The first key is at 1, so its value is also held from time 0.
    MeshBuildTrack late{.part = "Fan",
                        .property = MeshBuildProperty::position,
                        .keys = {{3, {2, 0, 0}}, {1, {1, 0, 0}}, {3, {5, 0, 0}}}};
    // The key at -1 comes out at time 0 with its value 3, not with the 3.5 that lies halfway to
    // the next key.
    MeshBuildTrack early{.part = "Fan", .property = MeshBuildProperty::position, .keys = {{1, {0, 4, 0}}, {-1, {0, 3, 0}}}};
    // A track without keys yields nothing, so no rotation target is expected.
    MeshBuildTrack empty{.part = "Fan", .property = MeshBuildProperty::rotation};
    MeshBuild build = withAnimation({.loop = AnimationLoop::once, .tracks = {late, early, empty}});
    std::vector<AnimationTrack> tracks = build.animatorTracks("Fan");
    ASSERT_EQ(targets(tracks), (std::vector<std::string>{"Transform.position.x", "Transform.position.y"}));
    EXPECT_EQ(curvePoints(tracks[0]), (std::vector<std::pair<float, float>>{{0, 1}, {1, 1}, {3, 2}, {3, 5}}));
    EXPECT_EQ(curvePoints(tracks[1]), (std::vector<std::pair<float, float>>{{0, 3}, {1, 4}}));
    EXPECT_EQ(tracks[0].curve.wrap, CurveWrap::clamp);
}

TEST(MeshBuildAnimation, OnlyAutoplayAnimationsContributeEachWithItsWrap) {
    MeshBuild build;
    for (AnimationLoop loop : {AnimationLoop::pingPong, AnimationLoop::once, AnimationLoop::loop})
        build.animations.push_back({.loop = loop, .motions = {motion(MeshBuildMotion::Kind::spin)}});
    // Without autoplay an animation adds nothing to the part's tracks. The filter sits in
    // animatorTracks, so allTracks still lists this bob, as the last check shows.
    build.animations.push_back({.autoplay = false, .motions = {motion(MeshBuildMotion::Kind::bob)}});
    std::vector<AnimationTrack> tracks = build.animatorTracks("Fan");
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].curve.wrap, CurveWrap::pingPong);
    EXPECT_EQ(tracks[1].curve.wrap, CurveWrap::clamp);
    EXPECT_EQ(tracks[2].curve.wrap, CurveWrap::loop);
    for (const AnimationTrack& t : tracks) {
        EXPECT_EQ(t.target, "Transform.rotation.y");
        // The track's own loop field is the same whatever the animation's loop; the animation's
        // choice is carried by the curve's wrap.
        EXPECT_EQ(t.loop, AnimationLoop::pingPong);
    }
    EXPECT_EQ(build.animations[3].allTracks().size(), 1u);
}

TEST(MeshBuildAnimation, APartsTracksPlayOnAFieldAnimator) {
    MeshBuild build;
    // A position away from the origin makes the difference visible between adding to the part's
    // place and overwriting it.
    build.parts.push_back(MeshBuildPart{.name = "Lamp", .position = {1, 2, 3}});
    build.animations.push_back({.motions = {{.part = "Lamp", .kind = MeshBuildMotion::Kind::spin, .period = 4},
                                            {.part = "Lamp", .kind = MeshBuildMotion::Kind::bob, .amount = 0.5f},
                                            {.part = "Lamp", .kind = MeshBuildMotion::Kind::pulse, .amount = 0.5f}}});
    const MeshBuildPart& lamp = build.parts[0];
    World world;
    Entity e = world.spawn(lamp.transform(), FieldAnimator(build.animatorTracks("Lamp")));
    // Each run of the animators moves time on by this step, so two runs reach 0.5 seconds and four
    // reach 1.
    world.time.delta = 0.25f;

    // The expected offsets come from the motions' own keys: a spin of one
    // turn in 4 s, and a bob and a pulse of 0.5 over 2 s on hermite curves.
    using Key = Keyframe<float>;
    const AnimationCurve<float> rise({Key(0, 0, KeyInterpolation::hermite), Key(1, 0.5f, KeyInterpolation::hermite),
                                      Key(2, 0, KeyInterpolation::hermite)},
                                     CurveWrap::loop);
    struct Expected {
        float time;
        float spinDegrees;
        float bob;
        float growth;
    };
    // At 90 degrees a second the spin reaches 45 and then 90 degrees. At 1 second both hermite
    // curves are at their peak key, exactly 0.5. The times must rise, because the clock runs on
    // from one check to the next.
    const Expected checks[] = {{0.5f, 45, rise.evaluate(0.5f), rise.evaluate(0.5f)}, {1, 90, 0.5f, 0.5f}};
    float clock = 0;
    for (const Expected& x : checks) {
        // The small margin keeps a rounding error in the summed clock from adding one extra step.
        while (clock < x.time - 1e-6f) {
            runFieldAnimators(world);
            clock += 0.25f;
        }
        const Transform t = *world.get<Transform>(e);
        EXPECT_NEAR(t.position.x, 1, 1e-5f) << x.time;
        EXPECT_NEAR(t.position.y, 2 + x.bob, 1e-5f) << x.time;
        EXPECT_NEAR(t.position.z, 3, 1e-5f) << x.time;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.scale[i], 1 + x.growth, 1e-5f) << x.time;
        const Quat expected = Quat::fromEulerDegrees(vec3(0, x.spinDegrees, 0));
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
        // Taking the absolute value accepts both.
        EXPECT_NEAR(std::fabs(detail::dot4(t.rotation.normalized(), expected)), 1, 1e-5f) << x.time;
    }
}

TEST(MeshBuildAnimation, PartNamesMatchUnderCanonicalEquivalence) {
    struct Case {
        const char* asked;
        const char* written;
        bool matches;
    };
    // Names match when they are the same text to Unicode, even with different code points. A
    // combining accent belongs to the letter before it, so "Cafe" must not match as a mere prefix
    // of "Cafe" plus an accent. Spaces are not trimmed.
    const Case cases[] = {
        {"K", "\u212A", true},             // the Kelvin sign is K
        {"Caf\u00e9", "Cafe\u0301", true},  // precomposed or combined
        {"Cafe\u0301", "Caf\u00e9", true},
        {"Fan", "Fan ", false},
        {"Fan", "Fa", false},
        {"Fa\u00f1", "Fan", false},
        {"Caf", "Cafe\u0301", false},
        {"Cafe", "Cafe\u0301", false},
        {"Cafx", "Cafe\u0301", false},
        {"A\u212A", "A\u212A", true},
        {"AK", "A\u212A", true},
        {"AKB", "A\u212AB", true},
        {"e", "e\u0301", false},
    };
    for (const Case& c : cases) {
        MeshBuild build;
        // The build has no parts: tracks are found by the name in the motion alone. A default
        // motion is a spin about y and so gives exactly one track on a match.
        build.animations.push_back({.motions = {{.part = c.written}}});
        EXPECT_EQ(build.animatorTracks(c.asked).size(), c.matches ? 1u : 0u) << c.asked << " / " << c.written;
    }
}
