/*
 * Checks the number a single track gives for a time and an entity seed, without a world or a
 * component. One helper builds a from-to ramp and another compares a list of times with their
 * expected values. The tests go through the from-to, wave, noise and curve modes in turn, and the
 * last one stores a track as JSON and reads it back. A track is sampled at absolute times, so
 * nothing has to be stepped from one sample to the next.
 */
#include "EngineAssets/Animation/AnimationTrack.h"
#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// The values run from 2 to 4, so a progress of p gives 2 + 2p and halfway reads 3. Neither end is
// 0, which tells a held end from a value that was never set.
AnimationTrack ramp(AnimationLoop loop, float duration = 1, float delay = 0, float speed = 1) {
    AnimationTrack t = AnimationTrack::fromTo("X.y", 2, 4, duration, Easing::linear, loop, false);
    t.delay = delay;
    t.speed = speed;
    return t;
}

struct TrackSample {
    float t;
    float expected;
};

// One call covers several samples, so the failure message carries both the text and the time.
void expectSamples(const AnimationTrack& track, std::initializer_list<TrackSample> samples, const char* what) {
    for (const TrackSample& s : samples) EXPECT_FLOAT_EQ(track.value(s.t, 0), s.expected) << what << " at " << s.t;
}

} // namespace

TEST(AnimationTrack, FromToPassesRepeatAfterTheDelayAtTheirSpeed) {
    // With a delay of 1 and a duration of 2, time 2 is (2 - 1) / 2 = 0.5 of the pass and gives 3.
    // During the delay the track already reads `from`, and after the pass it holds `to`.
    expectSamples(ramp(AnimationLoop::once, 2, 1), {{0, 2}, {1, 2}, {2, 3}, {3, 4}, {10, 4}}, "once, delayed");
    // At the end of a pass a loop starts again; a ping-pong turns.
    expectSamples(ramp(AnimationLoop::loop), {{0.25f, 2.5f}, {1, 2}, {1.5f, 3}, {2, 2}}, "loop");
    // Of the times shared with the loop, only 1 tells the two apart: 4 here, 2 there. At 1.5 the
    // second pass is half done on its way down, and at 2.5 the third is half done on its way up.
    expectSamples(ramp(AnimationLoop::pingPong), {{0.25f, 2.5f}, {1, 4}, {1.5f, 3}, {2, 2}, {2.5f, 3}}, "pingPong");
    // The speed scales only the time after the delay.
    expectSamples(ramp(AnimationLoop::once, 2, 1, 2), {{1, 2}, {1.5f, 3}, {2, 4}}, "speed 2");
    // Backwards: once and ping-pong hold `from`, a loop runs through the pass in reverse.
    expectSamples(ramp(AnimationLoop::once, 1, 0, -1), {{0.5f, 2}, {3, 2}}, "once backwards");
    expectSamples(ramp(AnimationLoop::pingPong, 1, 0, -1), {{0.5f, 2}, {1.5f, 2}}, "pingPong backwards");
    // At 0.25 the scaled time is -0.25, which wraps to 0.75 of the pass and gives 2 + 2 * 0.75 =
    // 3.5.
    expectSamples(ramp(AnimationLoop::loop, 1, 0, -1), {{0.25f, 3.5f}, {0.75f, 2.5f}}, "loop backwards");
    // A zero (or NaN) duration counts as 0.0001 s: `from` at 0, `to` right after.
    for (float d : {0.0f, -1.0f, NAN}) {
        // A negative duration ends at the same minimum. Dividing time 0 by a duration of 0 would
        // give NaN instead of `from`.
        AnimationTrack instant = ramp(AnimationLoop::once, d);
        EXPECT_EQ(instant.value(0, 0), 2.0f) << d;
        EXPECT_EQ(instant.value(0.0001f, 0), 4.0f) << d;
    }
    // Easing shapes the progress.
    AnimationTrack eased = ramp(AnimationLoop::once);
    // quadIn squares the progress: 0.5 becomes 0.25, so the value is 2 + 2 * 0.25 = 2.5 and not
    // the linear 3.
    eased.easing = Easing::quadIn;
    EXPECT_FLOAT_EQ(eased.value(0.5f, 0), 2.5f);
}

TEST(AnimationTrack, WavesHaveTheirShapesAroundTheOffset) {
    struct Case {
        AnimationWave wave;
        float quarters[5];  // at 0, 1/4, 1/2, 3/4 and 1 cycle
    };
    // Square and sawtooth jump, and their rows fix which side owns the jump: the square is already
    // -1 at half a cycle, and the sawtooth is back at -1 after a whole one.
    const Case cases[] = {
        {AnimationWave::sine, {0, 1, 0, -1, 0}},
        {AnimationWave::triangle, {0, 1, 0, -1, 0}},
        {AnimationWave::square, {1, 1, -1, -1, 1}},
        {AnimationWave::sawtooth, {-1, -0.5f, 0, 0.5f, -1}},
    };
    for (const Case& c : cases) {
        // Two cycles per second, amplitude 3 around 10.
        AnimationTrack w = AnimationTrack::makeWave("X.y", c.wave, 3, 2, 0, 10, true);
        // At 2 cycles per second a quarter cycle lasts 1/8 s, so q = 1 samples 0.125 s, where the
        // sine gives 10 + 3 * 1 = 13.
        for (int q = 0; q < 5; ++q)
            EXPECT_NEAR(w.value(float(q) / 8, 0), 10 + 3 * c.quarters[q], 2e-5f)
                << EnumText<AnimationWave>::name(c.wave) << " quarter " << q;
    }
    // The phase is in cycles; a frequency of 0 (or NaN) holds the phase's value.
    AnimationTrack shifted = AnimationTrack::makeWave("X.y", AnimationWave::sine, 1, 1, 0.25f, 0, true);
    // A quarter cycle into the sine is its peak, so the track starts at 1 instead of 0.
    EXPECT_NEAR(shifted.value(0, 0), 1, 1e-6f);
    for (float f : {0.0f, NAN}) {
        // The triangle peaks at a quarter cycle, so the held value is 1 + 2 * 1 = 3 at 0 s and at
        // 100 s alike.
        AnimationTrack still = AnimationTrack::makeWave("X.y", AnimationWave::triangle, 2, f, 0.25f, 1, true);
        for (float t : {0.0f, 5.0f, 100.0f}) EXPECT_FLOAT_EQ(still.value(t, 0), 3) << f;
    }
}

TEST(AnimationTrack, NoiseRepeatsForTheSameSeedsAndCurvesPlayInSeconds) {
    AnimationTrack a = AnimationTrack::makeWave("X.y", AnimationWave::noise, 1, 1, 0, 0, true);
    a.seed = 5;
    AnimationTrack b = a;
    // The two tracks differ in nothing but the seed, so a difference in their values can only come
    // from it.
    b.seed = 6;
    const uint64_t entitySeed = AnimationNoise::seed(5, Entity(3, 0));
    bool differs = false;
    for (int i = 0; i < 50; ++i) {
        float t = float(i) * 0.137f;
        float v = a.value(t, entitySeed);
        EXPECT_EQ(v, a.value(t, entitySeed));
        // The track's seed is multiplied and then combined with the entity's by exclusive or. The
        // formula is written out because changing either step would change the noise that a given
        // seed produces.
        EXPECT_EQ(v, AnimationNoise::value(t, entitySeed ^ (uint64_t(5) * 2654435769ull)));
        EXPECT_TRUE(v >= -1 && v <= 1);
        // Two seeds may agree at one moment, so one difference among the 50 samples is enough.
        differs = differs || v != b.value(t, entitySeed);
    }
    EXPECT_TRUE(differs);
    // A negative seed multiplies with wrap-around.
    a.seed = -1;
    // With an entity seed of 0 the exclusive or leaves the product as it is. The product is
    // unsigned, where overflow is well defined.
    EXPECT_EQ(a.value(0.5f, 0), AnimationNoise::value(0.5f, uint64_t(-1) * 2654435769ull));

    AnimationTrack curve;
    curve.mode = TrackMode::curve;
    // Time 1.5 reads the curve at (1.5 - 1) * 2 = 1 s, halfway between the keys, which gives 4.
    // Time 2 lands on the last key at 2 s.
    curve.curve = AnimationCurve<float>({Keyframe<float>(0, 0), Keyframe<float>(2, 8)});
    curve.speed = 2;
    curve.delay = 1;
    curve.duration = 100;  // takes no part
    EXPECT_FLOAT_EQ(curve.value(1.5f, 0), 4);
    EXPECT_FLOAT_EQ(curve.value(2, 0), 8);
    EXPECT_TRUE(std::isnan(curve.value(NAN, 0)));
}

TEST(AnimationTrack, JSONWritesEveryKeyAndReadsEachAsOptional) {
    AnimationTrack defaults = test::fromJSON<AnimationTrack>("{}");
    // Equality alone would still hold if a default changed in both places, so the values
    // themselves are pinned below.
    EXPECT_EQ(defaults, AnimationTrack());
    EXPECT_EQ(defaults.mode, TrackMode::wave);
    EXPECT_EQ(defaults.wave, AnimationWave::sine);
    EXPECT_TRUE(defaults.additive);
    EXPECT_EQ(defaults.amplitude, 1.0f);
    EXPECT_EQ(defaults.target, "");
    EXPECT_EQ(defaults.curve, AnimationCurve<float>::linear(0, 1, 1));

    // Mode, additive, wave, amplitude and curve differ from the defaults above, so a key that is
    // written but not read back breaks the round trip.
    AnimationTrack full("PointLight.color.r", TrackMode::curve, false, 1, 2, Easing::backOut, AnimationLoop::loop,
                        AnimationWave::sawtooth, 0.5f, 3, 0.25f, -1, AnimationCurve<float>::linear(1, 0, 4), 2, 0.5f,
                        1.5f, -42);
    EXPECT_EQ(test::writtenKeys(full),
              (std::vector<std::string>{"additive", "amplitude", "curve", "delay", "duration", "easing", "frequency",
                                        "from", "loop", "mode", "offset", "phase", "seed", "speed", "target", "to",
                                        "wave"}));
    EXPECT_EQ(test::roundTrip(full), full);
    JSONValue tree = AssetJSON::value(full);
    EXPECT_EQ(*tree.asObject()->find("seed")->asInt(), -42);
    EXPECT_EQ(*tree.asObject()->find("loop")->asString(), "loop");

    using Kind = DecodingError::Kind;
    // A missing key falls back to its default, but a present one with a bad value must fail. In
    // the last case the curve is present without its wrap, so the path points inside it.
    for (auto [json, path] : {std::pair{R"({"wave": "zigzag"})", "wave"}, std::pair{R"({"mode": "spline"})", "mode"},
                              std::pair{R"({"loop": "forever"})", "loop"}, std::pair{R"({"easing": 3})", "easing"},
                              std::pair{R"({"curve": {"keys": []}})", "curve.wrap"}}) {
        auto [kind, at] = test::decodingFailure<AnimationTrack>(json);
        EXPECT_NE(kind, Kind::valueNotFound) << json;
        EXPECT_EQ(at, path) << json;
    }
}
