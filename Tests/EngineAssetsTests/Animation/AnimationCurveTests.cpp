/*
 * Checks how a keyframe curve turns a time into a value: wrapping outside the key range, choosing
 * and interpolating a segment, ordering keys, and reading and writing JSON. A curve is built from
 * a key list and an optional wrap mode, then queried through evaluate, and the expected numbers
 * follow by hand from the key values. Float tables pass through expectValues, while quaternion and
 * vector curves are compared directly. The tests share no state, so they can run in any order.
 */
#include "EngineAssets/Animation/AnimationCurve.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

using FloatKey = Keyframe<float>;
using FloatCurve = AnimationCurve<float>;

struct TimeCase {
    float t;
    float expected;
};

// The non-fatal EXPECT lets the remaining times run after a mismatch, and the message carries the
// label and time because the failing line is the same for every table.
void expectValues(const FloatCurve& curve, std::initializer_list<TimeCase> cases, const char* what) {
    for (const TimeCase& c : cases) EXPECT_FLOAT_EQ(curve.evaluate(c.t), c.expected) << what << " at " << c.t;
}

} // namespace

TEST(AnimationCurve, EachWrapModeAtAndBeyondTheEnds) {
    FloatCurve clamp({FloatKey(0, 0), FloatKey(1, 10)}, CurveWrap::clamp);
    expectValues(clamp, {{0.25f, 2.5f}, {-1, 0}, {0, 0}, {1, 10}, {2, 10}}, "clamp");

    FloatCurve loop({FloatKey(0, 0), FloatKey(1, 10)}, CurveWrap::loop);
    // The end time itself is not wrapped: 1 gives the last value 10, while 2 wraps to the start
    // and gives 0. Negative times wrap upwards, so -0.5 lands on 0.5 and gives 5.
    expectValues(loop, {{1, 10}, {1.5f, 5}, {-0.5f, 5}, {2, 0}, {-1, 0}, {3.25f, 2.5f}}, "loop");

    // A ping-pong over keys 0 and 2 runs back from 2 to 4 and forth again.
    FloatCurve pingPong({FloatKey(0, 0), FloatKey(2, 20)}, CurveWrap::pingPong);
    const float atOne = pingPong.evaluate(1);
    EXPECT_FLOAT_EQ(atOne, 10);
    // With a period of 4, time 3 is mirrored to 1, 5 is one period after 1, and -1 reflects to 1.
    for (float t : {3.0f, 5.0f, -1.0f}) EXPECT_FLOAT_EQ(pingPong.evaluate(t), atOne) << t;
    expectValues(pingPong, {{4, 0}, {2, 20}, {6, 20}, {-2, 20}}, "pingPong");

    // Keys that do not start at 0 wrap around their own start.
    FloatCurve shifted({FloatKey(1, 0), FloatKey(3, 4)}, CurveWrap::loop);
    // The range is 1 to 3, so its length is 2. Time 4 is 3 past the start, which leaves 1 and
    // samples time 2; time 0 is 1 before the start and also lands on 2. Both are halfway from 0 to
    // 4.
    expectValues(shifted, {{4, 2}, {0, 2}, {3, 4}}, "shifted loop");
}

TEST(AnimationCurve, DegenerateKeyListsAnswerWithoutWrapping) {
    EXPECT_EQ(FloatCurve().evaluate(3), 0.0f);
    // An empty curve gives the zero of its value type, which for a quaternion is four zeros and
    // not the identity rotation.
    EXPECT_EQ(AnimationCurve<Quat>().evaluate(1), Quat(0, 0, 0, 0));
    EXPECT_EQ(AnimationCurve<vec3>().evaluate(1), vec3(0));
    for (CurveWrap wrap : EnumText<CurveWrap>::allCases) {
        FloatCurve one({FloatKey(2, 7)}, wrap);
        // Keys that share one time span no duration, so there is no period to wrap by. The first
        // key in the list answers, here 3, whatever the time or wrap mode.
        FloatCurve sameTime({FloatKey(1, 3), FloatKey(1, 5), FloatKey(1, 9)}, wrap);
        for (float t : {-5.0f, 1.0f, 2.0f, 100.0f}) {
            EXPECT_EQ(one.evaluate(t), 7.0f);
            EXPECT_EQ(sameTime.evaluate(t), 3.0f);
        }
        // A NaN time must come out as NaN in each wrap mode instead of being clamped or wrapped to
        // a key.
        EXPECT_TRUE(std::isnan(FloatCurve({FloatKey(0, 0), FloatKey(1, 1)}, wrap).evaluate(NAN)));
    }
}

TEST(AnimationCurve, HermiteUsesAutomaticOrGivenTangents) {
    // Catmull-Rom inside, one-sided at the ends: tangents 1, 0, -1.
    FloatCurve hill({FloatKey(0, 0, KeyInterpolation::hermite), FloatKey(1, 1, KeyInterpolation::hermite),
                     FloatKey(2, 0, KeyInterpolation::hermite)});
    // At the middle of a segment the Hermite weights are 0.5 for both values and 0.125 and -0.125
    // for the tangents: 0.5 * 0 + 0.125 * 1 + 0.5 * 1 - 0.125 * 0 = 0.625.
    EXPECT_FLOAT_EQ(hill.evaluate(0.5f), 0.625f);
    EXPECT_FLOAT_EQ(hill.evaluate(1.5f), 0.625f);
    // Given tangents win: flat tangents give smoothstep between the values.
    FloatCurve smooth({FloatKey(0, 2, KeyInterpolation::hermite, std::nullopt, 0.0f),
                       FloatKey(1, 6, KeyInterpolation::linear, 0.0f, std::nullopt)});
    // The first key of a segment chooses its interpolation, so the linear mode on the second key
    // has no effect here. At u = 0.5 the result is 2 + 4 * 0.5 = 4.
    for (float u : {0.25f, 0.5f, 0.8f}) EXPECT_FLOAT_EQ(smooth.evaluate(u), 2 + 4 * (u * u * (3 - 2 * u))) << u;
    // Tangents are per second: over a 2 s segment they count twice.
    FloatCurve slow({FloatKey(0, 0, KeyInterpolation::hermite, std::nullopt, 1.0f),
                     FloatKey(2, 2, KeyInterpolation::hermite, 1.0f, std::nullopt)});
    // Time 0.5 is u = 0.25, and both tangents become 1 * 2 = 2. The terms are 0.28125 + 0.3125 -
    // 0.09375 = 0.5; unscaled tangents would give 0.40625.
    EXPECT_FLOAT_EQ(slow.evaluate(0.5f), 0.5f);
    // Nothing flattens an extremum: the curve overshoots as the formula gives.
    FloatCurve peak({FloatKey(0, 0, KeyInterpolation::hermite), FloatKey(1, 1, KeyInterpolation::hermite),
                     FloatKey(2, 1, KeyInterpolation::hermite), FloatKey(3, 0, KeyInterpolation::hermite)});
    // The automatic tangents at times 1 and 2 are 0.5 and -0.5, so the middle is 0.5 + 0.0625 +
    // 0.5 + 0.0625 = 1.125, above both keys.
    EXPECT_GT(peak.evaluate(1.5f), 1.0f);
}

TEST(AnimationCurve, StepHoldsUntilTheNextKeyAndTheLastModeIsUnused) {
    FloatCurve steps({FloatKey(0, 1, KeyInterpolation::step), FloatKey(1, 5, KeyInterpolation::hermite)});
    // The value jumps exactly at the next key's time: 0.999 still gives 1, and 1 gives 5. Time 3
    // lies past the last key and holds its value.
    expectValues(steps, {{0, 1}, {0.5f, 1}, {0.999f, 1}, {1, 5}, {3, 5}}, "step");
    FloatCurve lastStep({FloatKey(0, 0), FloatKey(1, 10, KeyInterpolation::step)});
    FloatCurve lastHermite({FloatKey(0, 0), FloatKey(1, 10, KeyInterpolation::hermite)});
    // Exact equality is intended: both curves take the linear mode of their first key, so the mode
    // of the last one must not change a single bit.
    for (float t : {0.3f, 0.7f, 1.0f}) EXPECT_EQ(lastStep.evaluate(t), lastHermite.evaluate(t));
}

TEST(AnimationCurve, KeysAreSortedOnConstructionAndAddButNotOnDecoding) {
    // Two keys share time 1 to show that the sort is stable: 10 was given before 11 and stays
    // before it.
    FloatCurve sorted({FloatKey(2, 20), FloatKey(0, 0), FloatKey(1, 10), FloatKey(1, 11)});
    std::vector<float> times, values;
    for (const FloatKey& k : sorted.keys()) times.push_back(k.time), values.push_back(k.value);
    EXPECT_EQ(times, (std::vector<float>{0, 1, 1, 2}));
    EXPECT_EQ(values, (std::vector<float>{0, 10, 11, 20}));

    FloatCurve curve({FloatKey(0, 0), FloatKey(1, 1), FloatKey(2, 2)});
    // A key added at an occupied time goes behind the one already there, giving times 0, 1, 1, 2
    // with 99 at index 2.
    curve.add(FloatKey(1, 99));
    EXPECT_EQ(curve.keys()[2].value, 99.0f);
    curve.add(FloatKey(5, 5));
    EXPECT_EQ(curve.keys().back().value, 5.0f);
    EXPECT_EQ(curve.startTime(), 0.0f);
    EXPECT_EQ(curve.endTime(), 5.0f);
    EXPECT_EQ(curve.duration(), 5.0f);

    // Decoding keeps the file's order, so the key at time 2 stays first. Code that needs sorted
    // keys cannot assume them after decoding.
    FloatCurve decoded = test::fromJSON<FloatCurve>(R"({"wrap": "clamp", "keys": [
        {"time": 2, "value": 20, "interpolation": "linear"},
        {"time": 0, "value": 0, "interpolation": "linear"},
        {"time": 1, "value": 10, "interpolation": "step"}]})");
    EXPECT_EQ(decoded.keys()[0].time, 2.0f);
    EXPECT_EQ(decoded.keys()[2].interpolation, KeyInterpolation::step);

    FloatCurve ramp = FloatCurve::linear(3, 5, 2);
    EXPECT_FLOAT_EQ(ramp.evaluate(1), 4);
    EXPECT_FLOAT_EQ(ramp.evaluate(10), 5);
    // A negative duration puts the end key at time -2, before the start key at 0, so sorting moves
    // the value 5 to the front.
    EXPECT_EQ(FloatCurve::linear(3, 5, -2).keys().front().value, 5.0f);
}

TEST(AnimationCurve, RotationsFollowTheShorterArcAndStayUnit) {
    const Quat q(0.6f, vec3(0, 1, 0));
    // Negating all four components keeps the rotation but puts it on the far side of the
    // quaternion sphere, so interpolation has to flip a sign to take the short way.
    const Quat minusQ(-q.vector);
    AnimationCurve<Quat> linear({Keyframe<Quat>(0, Quat::identity), Keyframe<Quat>(1, minusQ)});
    EXPECT_EQ(linear.evaluate(0.5f), Quat::slerp(Quat::identity, minusQ, 0.5f));

    AnimationCurve<Quat> hermite({Keyframe<Quat>(0, Quat::identity, KeyInterpolation::hermite),
                                  Keyframe<Quat>(1, minusQ, KeyInterpolation::hermite)});
    Quat mid = hermite.evaluate(0.5f);
    EXPECT_NEAR(mid.length(), 1.0f, 1e-6f);
    // Halfway to q (the same rotation as -q): a turn of 0.3 rad about +Y.
    Quat half(0.3f, vec3(0, 1, 0));
    // The absolute value accepts either sign of the result, since both stand for the same
    // rotation.
    EXPECT_NEAR(std::fabs(detail::dot4(mid, half)), 1.0f, 1e-4f);

    // Vectors interpolate lane by lane.
    AnimationCurve<vec2> v({Keyframe<vec2>(0, vec2(0, 10)), Keyframe<vec2>(2, vec2(4, 0))});
    EXPECT_EQ(v.evaluate(1), vec2(2, 5));
}

TEST(AnimationCurve, JSONLeavesAbsentTangentsOutAndIsStrict) {
    using Kind = DecodingError::Kind;
    FloatCurve curve({FloatKey(0, 1), FloatKey(1, 2, KeyInterpolation::hermite, 0.5f, std::nullopt)},
                     CurveWrap::pingPong);
    JSONValue tree = AssetJSON::value(curve);
    EXPECT_EQ(*tree.asObject()->find("wrap")->asString(), "pingPong");
    const JSONArray& keys = *tree.asObject()->find("keys")->asArray();
    EXPECT_EQ(test::writtenKeys(curve.keys()[0]), (std::vector<std::string>{"interpolation", "time", "value"}));
    EXPECT_EQ(test::writtenKeys(curve.keys()[1]),
              (std::vector<std::string>{"inTangent", "interpolation", "time", "value"}));
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(test::roundTrip(curve), curve);
    // The tangents are not unit quaternions, and one is zero yet present. The round trip must
    // neither normalize them nor drop the zero one as absent.
    AnimationCurve<Quat> rotations({Keyframe<Quat>(0, Quat(0, 0, 0.6f, 0.8f), KeyInterpolation::step,
                                                   Quat(0, 0, 0, 0), Quat(1, 0, 0, 0))});
    EXPECT_EQ(test::roundTrip(rotations), rotations);

    struct Case {
        const char* json;
        Kind kind;
        const char* path;
    };
    // Decoding fills in no defaults, even though the constructors let wrap and interpolation be
    // omitted. A missing key and an unknown enum name give different kinds, and the path includes
    // the array index, as in keys.0.interpolation.
    const Case cases[] = {
        {R"({"keys": []})", Kind::keyNotFound, "wrap"},
        {R"({"wrap": "clamp"})", Kind::keyNotFound, "keys"},
        {R"({"keys": [], "wrap": "bounce"})", Kind::dataCorrupted, "wrap"},
        {R"({"keys": [{"time": 0, "value": 1}], "wrap": "loop"})", Kind::keyNotFound, "keys.0.interpolation"},
        {R"({"keys": [{"time": 0, "value": 1, "interpolation": "cubic"}], "wrap": "loop"})", Kind::dataCorrupted,
         "keys.0.interpolation"},
    };
    for (const Case& c : cases) {
        auto [kind, path] = test::decodingFailure<FloatCurve>(c.json);
        EXPECT_EQ(kind, c.kind) << c.json;
        EXPECT_EQ(path, c.path) << c.json;
    }
}
