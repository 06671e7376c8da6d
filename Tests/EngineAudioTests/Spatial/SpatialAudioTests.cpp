/*
 * Checks the arithmetic that turns a listener and a source into gains, pan, pitch and low-pass
 * cutoffs for the two ears. Most cases go through `heard`, which fills in a default listener at
 * the origin, looking along -z with +x to its right; rolloff, Doppler and panning are also called
 * directly. Expected values are worked out by hand from distances and angles, so a changed default
 * setting breaks them as surely as a changed formula.
 */
#include "EngineAudio/Spatial/SpatialAudio.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// A listener without a velocity of its own counts as standing still.
SpatialResult heard(vec3 position, SpatialSettings settings = {}, AudioListenerState listener = {},
                    vec3 velocity = {}, std::optional<vec3> direction = std::nullopt) {
    return SpatialAudio::compute(listener, listener.velocity.value_or(vec3()), position, velocity, direction,
                                 settings, 1);
}

} // namespace

TEST(SpatialAudio, DefaultSettingsAtOneMetreAheadAndFurther) {
    const SpatialResult ahead = heard({0, 0, -1});
    EXPECT_FLOAT_EQ(ahead.gain, 1);
    EXPECT_FLOAT_EQ(ahead.pan, 0);
    // In the middle both ears get the square root of one half, so their summed power equals that
    // of the full gain.
    EXPECT_NEAR(ahead.gainL, 0.70710677f, 1e-6f);
    EXPECT_FLOAT_EQ(ahead.gainL, ahead.gainR);
    EXPECT_EQ(ahead.cutoffL, 24000);
    EXPECT_EQ(ahead.cutoffR, 24000);
    EXPECT_EQ(ahead.pitch, 1);

    const SpatialResult ten = heard({0, 0, -10});
    EXPECT_FLOAT_EQ(ten.gain, 0.1f);
    // The cutoff falls by equal ratios from 24000 Hz at 1 m to 2500 Hz at 50 m. At 10 m it is 9/49
    // of the way, about 15841 Hz.
    EXPECT_NEAR(ten.cutoffL, 24000 * std::pow(2500.0 / 24000, 9.0 / 49), 0.05);
    // Past 50 m gain and cutoff hold their last values, so 80 m sounds like 50 m.
    for (float far : {50.0f, 80.0f}) {
        const SpatialResult r = heard({0, 0, -far});
        EXPECT_FLOAT_EQ(r.gain, 1.0f / 50) << far;
        EXPECT_NEAR(r.cutoffL, 2500, 0.01) << far;
    }
}

TEST(SpatialAudio, RolloffsAsATable) {
    struct Case {
        AudioRolloff rolloff;
        float min, max, factor, distance, gain;
    };
    // Linear at 6 m gives 1 - (6 - 2) / (10 - 2) = 0.5. Equal minimum and maximum must give 1
    // instead of dividing by zero. Exponential at 4 m gives 4 to the power -2, 1/16.
    const Case cases[] = {
        {AudioRolloff::linear, 2, 10, 1, 6, 0.5f},      {AudioRolloff::linear, 2, 10, 1, 10, 0},
        {AudioRolloff::linear, 2, 10, 1, 25, 0},        {AudioRolloff::linear, 2, 2, 1, 25, 1},
        {AudioRolloff::exponential, 1, 50, 2, 4, 1.0f / 16}, {AudioRolloff::inverse, 1, 50, 1, 0.5f, 1},
        // A minimum of 0 is raised to 1e-4; NaN factors count as 0.
        {AudioRolloff::inverse, 0, 50, NAN, 20, 1},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SpatialAudio::attenuation(c.distance, c.min, c.max, c.rolloff, c.factor), c.gain)
            << int(c.rolloff) << " at " << c.distance;
}

TEST(SpatialAudio, ConeGainsOffTheFacingDirection) {
    SpatialSettings cone;
    // The angles are full widths, so the gain is 1 up to 45 degrees off axis and 0.2 from 90. At
    // 67.5, halfway, it is 0.6.
    cone.coneInnerAngle = 90;
    cone.coneOuterAngle = 180;
    cone.coneOuterGain = 0.2f;
    cone.distanceLowPass = false;
    // The source sits 2 m ahead and faces rotated away from the listener by `degrees`.
    for (auto [degrees, gain] : {std::pair{30.0f, 1.0f}, {67.5f, 0.6f}, {100.0f, 0.2f}, {180.0f, 0.2f}}) {
        const float a = degrees * 3.14159265f / 180;
        // At 0 degrees this is +z, from the source straight to the listener. The factor 0.5 below
        // is the inverse rolloff at 2 m.
        const vec3 facing{std::sin(a), 0, std::cos(a)};
        EXPECT_NEAR(heard({0, 0, -2}, cone, {}, {}, facing).gain, gain * 0.5f, 1e-5f) << degrees;
    }
    // No direction, or one of length zero, means no cone.
    EXPECT_FLOAT_EQ(heard({0, 0, -2}, cone, {}, {}, vec3()).gain, 0.5f);
}

TEST(SpatialAudio, PanHeadShadowAndTheMiddleUpClose) {
    SpatialSettings noLowPass;
    // With the distance low-pass off, the 2400 Hz at the far ear comes from the head shadow alone.
    noLowPass.distanceLowPass = false;
    const SpatialResult right = heard({3, 0, 0}, noLowPass);
    EXPECT_FLOAT_EQ(right.pan, 1);
    EXPECT_NEAR(right.gainL, 0, 1e-6f);
    EXPECT_NEAR(right.gainR, 1.0f / 3, 1e-6f);
    EXPECT_NEAR(right.cutoffL, 2400, 0.01f);
    EXPECT_EQ(right.cutoffR, 24000);

    // Within a metre the pan shrinks towards the middle, so a source passing through the listener
    // does not jump between ears.
    EXPECT_FLOAT_EQ(heard({0.5f, 0, 0}).pan, 0.5f);
    const SpatialResult at = heard({0, 0, 0});
    EXPECT_EQ(at.pan, 0);
    EXPECT_EQ(at.pitch, 1);
    EXPECT_FLOAT_EQ(at.gain, 1);

    // A listener whose forward is its up has no right: both ears alike.
    AudioListenerState skyward;
    skyward.forward = {0, 1, 0};
    const SpatialResult r = heard({4, 0, 0}, {}, skyward);
    EXPECT_EQ(r.pan, 0);
    EXPECT_FLOAT_EQ(r.gainL, r.gainR);
}

TEST(SpatialAudio, DopplerIsLimitedAndClamped) {
    AudioListenerState listener;
    // Approaching at the speed of sound: limited to 0.99 of it, then held at 2.
    EXPECT_FLOAT_EQ(SpatialAudio::doppler(listener.position, {}, {0, 0, -10}, {0, 0, 343}, 343, 1), 2);
    // Moving away, 343 / 1343 is about 0.26 and is raised to 0.5. Limiting this direction to 0.99
    // as well would give about 0.5025 and fail.
    EXPECT_FLOAT_EQ(SpatialAudio::doppler(listener.position, {}, {0, 0, -10}, {0, 0, -1000}, 343, 1), 0.5f);
    EXPECT_NEAR(SpatialAudio::doppler(listener.position, {}, {0, 0, -10}, {0, 0, 34.3f}, 343, 1), 343.0 / 308.7, 1e-5);
    // Off when the factor is 0 or the source sits on the listener.
    EXPECT_EQ(SpatialAudio::doppler(listener.position, {}, {0, 0, -10}, {0, 0, 100}, 343, 0), 1);
    EXPECT_EQ(SpatialAudio::doppler(listener.position, {}, {}, {0, 0, 100}, 343, 1), 1);
}

TEST(SpatialAudio, NumbersThatAreNotFiniteComeOutAsSilence) {
    SpatialSettings odd;
    odd.coneOuterGain = NAN;
    odd.coneInnerAngle = 10;
    odd.coneOuterAngle = 20;
    // The source faces directly away, outside the outer cone, so the NaN gain is really used.
    const SpatialResult r = heard({0, 0, -2}, odd, {}, {}, vec3(0, 0, -1));
    EXPECT_EQ(r.gainL, 0);
    EXPECT_EQ(r.gainR, 0);
    const SpatialResult lost = heard({NAN, 0, 0});
    for (float x : {lost.gainL, lost.gainR, lost.pitch, lost.cutoffL, lost.cutoffR}) EXPECT_TRUE(std::isfinite(x));
}

TEST(SpatialAudio, EqualPowerGains) {
    auto [l, r] = SpatialAudio::equalPowerGains(-3);
    // A pan of -3 is held at full left, where the gains are exactly 1 and 0.
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 0);
    auto [cl, cr] = SpatialAudio::equalPowerGains(0);
    EXPECT_FLOAT_EQ(cl, cr);
}
