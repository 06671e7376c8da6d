/*
 * Pins down how animation keys become poses, from a single sampler up to a whole clip and its JSON
 * form. A sampler finds the segment for a time and interpolates inside it; a clip runs its
 * channels' samplers and writes the results into an AnimationPose, marking the targets it touched.
 * Clips check their channels both when constructed and when decoded, so a channel whose keys
 * cannot be played is gone before sampling starts. The remaining tests fix what is stored, what is
 * computed, and which key path a decoding error names.
 */
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using Interp = SamplerInterpolation;

// One-component values shown as x, padded to vec3 elements.
AnimationSampler scalarSampler(Interp interpolation, std::vector<float> times, const std::vector<float>& xs) {
    // Each x becomes three floats, so {10, 20, 30} gives nine values for three keys. Cubic
    // samplers take three elements per key, so their xs must hold three numbers for each time.
    std::vector<float> values;
    for (float x : xs) values.insert(values.end(), {x, 0, 0});
    return AnimationSampler(interpolation, std::move(times), std::move(values));
}


const float clipNaN = std::numeric_limits<float>::quiet_NaN();
const float clipInfinity = std::numeric_limits<float>::infinity();

// Position 9 on every axis occurs in none of the clips sampled here, so a target that was wrongly
// written shows up at once. Rotation and scale keep their defaults, identity and 1.
std::vector<Transform> clipRest(int64_t n) { return std::vector<Transform>(std::size_t(n), Transform(vec3(9, 9, 9))); }

} // namespace

TEST(AnimationSampler, SampleTable) {
    struct Case {
        const char* what;
        AnimationSampler sampler;
        float time;
        float expected;
    };
    // Between keys, time 2.25 lies a quarter of the way from key 2 to key 3, giving 20 + 0.25 · 10
    // = 22.5. At a cubic midpoint with zero tangents both key values weigh one half: 0.5 · 1 + 0.5
    // · 3 = 2. Times that are not finite, plus infinity included, read the first key and not the
    // last.
    const Case cases[] = {
        {"one key before it", scalarSampler(Interp::linear, {1}, {7}), 0, 7},
        {"one key at it", scalarSampler(Interp::linear, {1}, {7}), 1, 7},
        {"one key after it", scalarSampler(Interp::linear, {1}, {7}), 5, 7},
        {"before the first key", scalarSampler(Interp::linear, {1, 2, 3}, {10, 20, 30}), -4, 10},
        {"at the last key", scalarSampler(Interp::linear, {1, 2, 3}, {10, 20, 30}), 3, 30},
        {"after the last key", scalarSampler(Interp::linear, {1, 2, 3}, {10, 20, 30}), 9, 30},
        {"at an inner key", scalarSampler(Interp::linear, {1, 2, 3}, {10, 20, 30}), 2, 20},
        {"between keys", scalarSampler(Interp::linear, {1, 2, 3}, {10, 20, 30}), 2.25f, 22.5f},
        {"repeated times settle on the last of the run", scalarSampler(Interp::linear, {0, 1, 1, 2}, {0, 5, 8, 10}), 1, 8},
        {"step holds the earlier key", scalarSampler(Interp::step, {0, 1}, {5, 9}), 0.99f, 5},
        {"step at the next key", scalarSampler(Interp::step, {0, 1}, {5, 9}), 1, 9},
        // Cubic: elements (in, value, out) per key.
        {"cubic with zero tangents passes through the keys",
         scalarSampler(Interp::cubicSpline, {0, 2}, {0, 1, 0, 0, 3, 0}), 0, 1},
        {"cubic midpoint with zero tangents", scalarSampler(Interp::cubicSpline, {0, 2}, {0, 1, 0, 0, 3, 0}), 1, 2},
        // h10 = h11 = ±0.125 at s = 0.5 and dt = 2: 0.125·2·4 − 0.125·2·(−4) = 2.
        {"cubic tangents scale with the segment length",
         scalarSampler(Interp::cubicSpline, {0, 2}, {0, 0, 4, -4, 0, 0}), 1, 2},
        {"NaN time reads the first key", scalarSampler(Interp::linear, {1, 2}, {10, 20}), clipNaN, 10},
        {"infinite time reads the first key", scalarSampler(Interp::linear, {1, 2}, {10, 20}), clipInfinity, 10},
        {"minus infinity reads the first key", scalarSampler(Interp::linear, {1, 2}, {10, 20}), -clipInfinity, 10},
        {"no keys give zero", scalarSampler(Interp::linear, {}, {}), 1, 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.sampler.sampleVec3(c.time).x, c.expected) << c.what;

    AnimationSampler repeated = scalarSampler(Interp::linear, {0, 1, 1, 2}, {0, 5, 8, 10});
    // With times {0, 1, 1, 2}, time 1 has to select key 2, the start of the segment from 1 to 2.
    // The segment between the two equal times has no length, so u could not be found by dividing
    // by it.
    AnimationSampler::Segment s = repeated.segment(1);
    EXPECT_EQ(s.key, 2);
    EXPECT_EQ(s.u, 0);

    // Zero tangents: the slope vanishes at both ends of the segment.
    AnimationSampler flat = scalarSampler(Interp::cubicSpline, {0, 2}, {0, 1, 0, 0, 3, 0});
    // Here s = 0.0005, so the curve has risen by about 2 · 3s² = 0.0000015, well inside the
    // tolerance. A straight line would already be at 1.001 and fail.
    EXPECT_NEAR(flat.sampleVec3(0.001f).x, 1, 1e-5f);
    EXPECT_NEAR(flat.sampleVec3(1.999f).x, 3, 1e-5f);
}

TEST(AnimationSampler, RotationsComeOutUnitLengthOnTheShorterArc) {
    // Unnormalised linear keys.
    AnimationSampler linear(Interp::linear, {0, 1}, {0, 0, 0, 2, 0, 0, 3, 3});
    Quat mid = linear.sampleQuat(0.5f);
    EXPECT_NEAR(mid.length(), 1, 1e-6f);
    // Key 0 normalises to the identity and key 1 to a quarter turn about z. Halfway is 45 degrees,
    // and a quaternion stores the sine of half its angle: 22.5 degrees, or 0.3926991 radians.
    EXPECT_NEAR(mid.z(), std::sin(0.3926991f), 1e-5f);  // an eighth of a turn of the quarter turn

    // Cubic with the next value in the opposite hemisphere: interpolated
    // towards its negation, so the midpoint stays near both.
    std::vector<float> values = {0, 0, 0, 0, /**/ 0, 0, 0, 1, /**/ 0, 0, 0, 0,
                                 0, 0, 0, 0, /**/ 0, 0, -0.1f, -0.995f, /**/ 0, 0, 0, 0};
    AnimationSampler cubic(Interp::cubicSpline, {0, 1}, values);
    // Negated, the second key is (0, 0, 0.1, 0.995), so the midpoint is about (0, 0, 0.05,
    // 0.9975). Blending without the negation would nearly cancel w and, once normalised, leave a
    // rotation far from both keys.
    Quat q = cubic.sampleQuat(0.5f);
    EXPECT_NEAR(q.length(), 1, 1e-6f);
    EXPECT_GT(q.w(), 0.99f);
    EXPECT_NEAR(q.z(), 0.05f, 0.01f);

    AnimationSampler empty(Interp::linear, {}, {});
    // With no keys a rotation falls back to the identity, where sampleVec3 falls back to zero: a
    // zero quaternion would not be a rotation.
    EXPECT_EQ(empty.sampleQuat(3), Quat::identity);
    AnimationSampler held(Interp::step, {0}, {0, 0, 0, 5});
    // A held step key is normalised too, so w = 5 comes out as 1.
    EXPECT_EQ(held.sampleQuat(1), Quat::identity);
    // Two linear rotation keys need eight floats and only four are given. The sampler answers with
    // the identity rather than reading key 1 beyond the end of the list.
    EXPECT_EQ(AnimationSampler(Interp::linear, {0, 1}, {0, 0, 0, 1}).sampleQuat(0.5f), Quat::identity)
        << "too short for its keys";
}

TEST(AnimationClip, ConstructionComputesDurationAndSortsEvents) {
    // The nullopt asks for a computed duration, the latest last key over all channels: max(1.5, 2)
    // = 2. The events are given out of order, with two at time 1 and one at NaN.
    AnimationClip clip("walk",
                       {AnimationChannel(0, AnimationPath::translation, scalarSampler(Interp::linear, {0, 1.5f}, {0, 1})),
                        AnimationChannel(1, AnimationPath::translation, scalarSampler(Interp::linear, {0, 2}, {0, 1}))},
                       std::nullopt, {{1.0f, "b"}, {clipNaN, "late"}, {0.5f, "a"}, {1.0f, "c"}});
    EXPECT_EQ(clip.duration, 2.0f);
    std::vector<std::string> names;
    for (const AnimationEvent& e : clip.events) names.push_back(e.name);
    // Events at the same time keep their given order, so b stays before c. NaN goes last; since it
    // compares false with everything, a plain less-than on times would give the sort no consistent
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "late"}));
    EXPECT_EQ(AnimationClip("none", {}).duration, 0);
    // A duration passed in is kept even though there are no channels to support it.
    EXPECT_EQ(AnimationClip("given", {}, 4.0f).duration, 4.0f);

    // Decoding keeps the file's order and stored duration.
    AnimationClip decoded = test::fromJSON<AnimationClip>(
        R"({"name": "d", "channels": [], "duration": 7, "events": [{"time": 1, "name": "y"}, {"time": 0, "name": "x"}]})");
    // Computed from its empty channel list the duration would be 0, so 7 can only be the stored
    // one.
    EXPECT_EQ(decoded.duration, 7);
    EXPECT_EQ(decoded.events[0].name, "y");
}

TEST(AnimationClip, TargetCountIsOneMoreThanTheLargestTarget) {
    auto clipOf = [](std::vector<int64_t> targets) {
        std::vector<AnimationChannel> channels;
        for (int64_t t : targets) channels.emplace_back(t, AnimationPath::scale, scalarSampler(Interp::step, {0}, {1}));
        return AnimationClip("c", std::move(channels));
    };
    EXPECT_EQ(clipOf({0, 4, 2}).targetCount(), 5);
    EXPECT_EQ(clipOf({}).targetCount(), 0);
    // Negative targets address nothing: the count is 0, not -3 + 1 = -2.
    EXPECT_EQ(clipOf({-3}).targetCount(), 0);
    // One more than the largest int64_t would overflow, which is undefined for signed integers, so
    // the count stays at the maximum.
    EXPECT_EQ(clipOf({std::numeric_limits<int64_t>::max()}).targetCount(), std::numeric_limits<int64_t>::max());
}

TEST(AnimationClip, SamplingWritesOnlyTargetsInsideThePose) {
    // Targets -1 and 3 lie just outside a pose of three on either side, while target 0 gets a
    // translation and a rotation but no scale.
    AnimationClip clip("reach",
                       {AnimationChannel(-1, AnimationPath::translation, scalarSampler(Interp::step, {0}, {1})),
                        AnimationChannel(0, AnimationPath::translation, scalarSampler(Interp::step, {0}, {1})),
                        AnimationChannel(0, AnimationPath::rotation,
                                         AnimationSampler(Interp::step, {0}, {0, 0, 0, 2})),
                        AnimationChannel(3, AnimationPath::scale, scalarSampler(Interp::step, {0}, {1}))});
    AnimationPose pose(clipRest(3));
    clip.sample(0, pose);
    // Only target 0 is marked. The channels outside the pose must neither write nor mark anything.
    EXPECT_EQ(pose.animated(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(pose.position(0), vec3(1, 0, 0));
    EXPECT_EQ(pose.rotation(0), Quat::identity);
    EXPECT_EQ(pose.scale(0), vec3(1, 1, 1)) << "a field no channel writes keeps its value";
    EXPECT_EQ(pose.transform(1), Transform(vec3(9, 9, 9)));

    // Later channels of the same target and path win.
    AnimationClip twice("twice", {AnimationChannel(0, AnimationPath::translation, scalarSampler(Interp::step, {0}, {1})),
                                  AnimationChannel(0, AnimationPath::translation, scalarSampler(Interp::step, {0}, {2}))});
    // Both channels write target 0 in list order, so x = 2 replaces x = 1. The pose is reused,
    // which also shows that a new sample overwrites the old position.
    twice.sample(0, pose);
    EXPECT_EQ(pose.position(0), vec3(2, 0, 0));

    AnimationPose untouched(clipRest(2));
    AnimationClip("empty", {}).sample(0, untouched);
    EXPECT_EQ(untouched, AnimationPose(clipRest(2)));
}

TEST(AnimationClip, UnplayableSamplersAreDroppedOnceWithAWarning) {
    test::LogCapture log;
    // Only channel 0 is playable. Each of the other four has one defect: too few floats, too few
    // cubic elements, a NaN time or an infinite value.
    std::vector<AnimationChannel> channels{
        AnimationChannel(0, AnimationPath::translation, scalarSampler(Interp::linear, {0, 1}, {1, 2})),
        // Two rotation keys need eight floats.
        AnimationChannel(1, AnimationPath::rotation, AnimationSampler(Interp::linear, {0, 1}, {0, 0, 0, 1, 0, 0, 0})),
        // Two cubic keys need six elements.
        AnimationChannel(2, AnimationPath::scale, scalarSampler(Interp::cubicSpline, {0, 1}, {1, 1, 1, 1, 1})),
        AnimationChannel(3, AnimationPath::translation, scalarSampler(Interp::linear, {0, clipNaN}, {1, 2})),
        AnimationChannel(4, AnimationPath::translation, scalarSampler(Interp::linear, {0, 1}, {1, clipInfinity}))};
    AnimationClip clip("short\nclip", channels);
    // The size must be right before channels()[0] is read, hence the assertion that ends the test.
    ASSERT_EQ(clip.channels().size(), 1u);
    EXPECT_EQ(clip.channels()[0].target, 0);
    std::vector<std::string> warnings = log.entries("warning: ");
    ASSERT_EQ(warnings.size(), 4u);
    // The line break in the clip's name is written as \x0a, so a name taken from a file cannot
    // split the warning over two log lines. Both the channel's index and its target are named.
    EXPECT_EQ(warnings[0], "warning: Animation clip 'short\\x0aclip': channel 1 (target 1, rotation) has 7 values for "
                           "2 keys; the channel is dropped");
    EXPECT_NE(warnings[3].find("channel 4 (target 4, translation) has a key that is not a finite number"),
              std::string::npos);

    // The same clip made again, or decoded, warns no more; the rest plays.
    AnimationClip again = test::roundTrip(AnimationClip("short\nclip", channels));
    // Building the clip from the same bad channels would have added four warnings, making eight.
    EXPECT_EQ(log.entries("warning: ").size(), 4u);
    AnimationPose pose(clipRest(5));
    again.sample(0.5f, pose);
    // The pose has room for all five targets, so the unmarked ones are unmarked because their
    // channels were dropped, not because they fell outside.
    EXPECT_EQ(pose.animated(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(pose.position(0), vec3(1.5f, 0, 0));

    // Decoding drops them too, before anything can sample them.
    AnimationClip decoded = test::fromJSON<AnimationClip>(
        R"({"name": "d2", "duration": 1, "events": [], "channels": [{"target": 0, "path": "rotation",
            "sampler": {"interpolation": "LINEAR", "times": [0, 1, 2], "values": [0, 0, 0, 1]}}]})");
    // Three rotation keys need twelve floats and the text holds four.
    EXPECT_TRUE(decoded.channels().empty());
}

// The finite check reads keys four floats at a time and the rest one by
// one: a bad float anywhere in the times or the values drops the channel,
// and the finite extremes keep it.
TEST(AnimationClip, AKeyThatIsNotFiniteAnywhereInItsListsDropsTheChannel) {
    test::LogCapture log;
    const auto clipOf = [](const std::vector<float>& times, const std::vector<float>& values) {
        return AnimationClip("keys", {AnimationChannel(0, AnimationPath::scale,
                                                       AnimationSampler(Interp::linear, times, values))});
    };
    const float bad[] = {clipNaN, clipInfinity, -clipInfinity};
    // One to six keys give time lists of 1 to 6 floats and value lists of 3 to 18. Divided by
    // four, each kind of list leaves every remainder from 0 to 3, so bad floats land both in full
    // groups and in the leftovers.
    for (std::size_t keys = 1; keys <= 6; ++keys) {
        std::vector<float> times;
        for (std::size_t k = 0; k < keys; ++k) times.push_back(float(k));
        const std::vector<float> values(3 * keys, 0.5f);
        for (float b : bad) {
            // One time is replaced per round and all the values stay good, so a drop can only come
            // from that position.
            for (std::size_t at = 0; at < times.size(); ++at) {
                std::vector<float> t = times;
                t[at] = b;
                EXPECT_TRUE(clipOf(t, values).channels().empty()) << keys << " keys, time " << at << " is " << b;
            }
            for (std::size_t at = 0; at < values.size(); ++at) {
                std::vector<float> v = values;
                v[at] = b;
                EXPECT_TRUE(clipOf(times, v).channels().empty()) << keys << " keys, value " << at << " is " << b;
            }
        }
        // Negative zero, the largest floats of both signs and the smallest denormal are all
        // finite. The largest float is the last one before infinity, so a check with too low a
        // limit would drop this channel.
        std::vector<float> extremes = values;
        for (std::size_t at = 0; at < extremes.size(); ++at)
            extremes[at] = std::array{-0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::denorm_min()}[at % 4];
        EXPECT_EQ(clipOf(times, extremes).channels().size(), 1u) << keys << " keys";
    }
}

TEST(AnimationClip, JSONRoundTripsAndWritesTheSkeletonOnlyWhenPresent) {
    // A cubic rotation key holds three elements of four floats, so one key needs twelve. The given
    // duration of 1.25 differs from the 0 its only key would yield, so the round trip has to carry
    // it.
    AnimationClip clip("idle", {AnimationChannel(2, AnimationPath::rotation,
                                                 AnimationSampler(Interp::cubicSpline, {0},
                                                                  {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}))},
                       1.25f, {{0.5f, "step"}});
    EXPECT_EQ(test::roundTrip(clip), clip);
    // Without a skeleton the key is left out altogether, not written as null; setting one below
    // brings the count to five.
    EXPECT_EQ(test::writtenKeys(clip), (std::vector<std::string>{"channels", "duration", "events", "name"}));
    clip.skeleton = AnimationSkeleton({AnimationSkeleton::Bone("hips")});
    EXPECT_EQ(test::roundTrip(clip), clip);
    EXPECT_EQ(test::writtenKeys(clip).size(), 5u);
    JSONValue channel = AssetJSON::value(clip.channels()[0]);
    // Paths are written in lower case and interpolations in capitals, the spellings glTF uses.
    EXPECT_EQ(*channel.asObject()->find("path")->asString(), "rotation");
    EXPECT_EQ(*channel.asObject()->find("sampler")->asObject()->find("interpolation")->asString(), "CUBICSPLINE");
}

TEST(AnimationClip, BadFilesFailNamingTheKeyPath) {
    using Kind = DecodingError::Kind;
    // Builds an otherwise valid clip with one key, so whichever word is passed in is the only
    // thing that can fail.
    auto clipText = [](const std::string& interpolation, const std::string& path) {
        return R"({"name": "c", "duration": 1, "events": [], "channels": [{"target": 0, "path": ")" + path +
               R"(", "sampler": {"interpolation": ")" + interpolation + R"(", "times": [0], "values": [0, 0, 0]}}]})";
    };
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
    };
    // Array positions appear in the path as plain numbers, and a missing key is named as the
    // path's last part. Spelling is strict: "linear" in lower case is corrupt data, and a number
    // in quotes is a type mismatch. The list of events is required even when there are none.
    const Case cases[] = {
        {clipText("linear", "translation"), Kind::dataCorrupted, "channels.0.sampler.interpolation"},
        {clipText("LINEAR", "position"), Kind::dataCorrupted, "channels.0.path"},
        {R"({"name": "c", "duration": 1, "channels": []})", Kind::keyNotFound, "events"},
        {R"({"name": "c", "duration": "1", "events": [], "channels": []})", Kind::typeMismatch, "duration"},
        {R"({"name": "c", "duration": 1, "events": [], "channels": [{"target": "0", "path": "scale"}]})",
         Kind::typeMismatch, "channels.0.target"},
        {R"({"name": "c", "duration": 1, "events": [{"time": 0}], "channels": []})", Kind::keyNotFound,
         "events.0.name"},
        {R"({"name": "c", "duration": 1, "events": [], "channels": {}})", Kind::typeMismatch, "channels"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::decodingFailure<AnimationClip>(c.text), std::pair(c.kind, c.path))
        << c.text;

    // Truncated text is no JSON at all.
    std::string whole = clipText("LINEAR", "scale");
    // The cuts leave just the opening brace, half the text, and everything but the closing brace.
    for (std::size_t cut : {std::size_t(1), whole.size() / 2, whole.size() - 1})
        EXPECT_ANY_THROW(test::fromJSON<AnimationClip>(whole.substr(0, cut))) << cut;
    // The uncut text decodes, so the failures above come from the cutting alone.
    EXPECT_NO_THROW(test::fromJSON<AnimationClip>(whole));
}
