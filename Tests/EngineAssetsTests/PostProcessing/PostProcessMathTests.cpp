/*
 * Pins the pure arithmetic behind the post-processing passes to numbers worked out by hand: bloom
 * level sizes, tone curves, exposure, the depth-of-field lens and 8-bit snapping. Much of the
 * input is out of range, zero or NaN, because the functions are expected to clamp it and still
 * return usable values. No device is involved, and no test shares state with another.
 */
#include "EngineAssets/PostProcessing/PostProcessMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::PostProcessMath;

using Tonemapper = PostProcessSettings::Tonemapper;

TEST(PostProcessMath, BloomChainHalvesAndRoundsUp) {
    using Sizes = std::vector<MipSize>;
    // Odd sizes round up: 135 halves to 67.5 and becomes 68.
    const Sizes six{{960, 540}, {480, 270}, {240, 135}, {120, 68}, {60, 34}, {30, 17}};
    EXPECT_EQ(bloomMipSizes(1920, 1080, 6, 8), six);
    Sizes ten = six;
    ten.push_back({15, 9});
    // 8×5 would fall below 8.
    EXPECT_EQ(bloomMipSizes(1920, 1080, 10, 8), ten);
    // The first level is kept even below the minimum size of 4; the minimum only ends the chain
    // after it.
    EXPECT_EQ(bloomMipSizes(1, 1, 3, 4), (Sizes{{1, 1}}));
    EXPECT_EQ(bloomMipSizes(0, 0, 3, 4), (Sizes{{1, 1}}));
    EXPECT_TRUE(bloomMipSizes(1920, 1080, 0, 8).empty());
    EXPECT_TRUE(bloomMipSizes(1920, 1080, -3, 8).empty());
    // A 1×1 level halves to itself; the chain still ends.
    EXPECT_EQ(bloomMipSizes(1, 1, std::numeric_limits<int>::max(), 0).size(), 32u);
    // Half of 2147483647 rounded up is 1073741824; adding 1 before halving would overflow an int.
    EXPECT_EQ(bloomMipSizes(std::numeric_limits<int>::max(), 2, 1, 1), (Sizes{{1073741824, 1}}));
}

TEST(PostProcessMath, ToneCurvesAtKnownValues) {
    auto near = [](vec3 a, vec3 b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
    };
    EXPECT_EQ(tonemap({2, -1, 0.5f}, Tonemapper::none), vec3(1, 0, 0.5f));
    EXPECT_EQ(tonemap({1, 3, 0}, Tonemapper::reinhard), vec3(0.5f, 0.75f, 0));
    EXPECT_EQ(tonemap({std::numeric_limits<float>::quiet_NaN(), 0, 0}, Tonemapper::none), vec3(0));
    for (Tonemapper t : EnumText<Tonemapper>::allCases) {
        EXPECT_EQ(tonemap(vec3(0), t), vec3(0)) << EnumText<Tonemapper>::name(t);
        vec3 bright = tonemap(vec3(1e6f), t);
        // A NaN fails both comparisons, so this also catches a curve that divides infinity by
        // infinity.
        EXPECT_TRUE(bright.x <= 1 && bright.x > 0.9f) << EnumText<Tonemapper>::name(t);
    }
    // Below the shoulder the neutral curve only takes off the toe offset.
    EXPECT_TRUE(near(neutral({0.5f, 0.5f, 0.5f}), vec3(0.46f)));
    EXPECT_TRUE(near(neutral({0, 0, 0}), vec3(0)));
    vec3 n = neutral({2, 1, 0.5f});
    EXPECT_TRUE(n.x > n.y && n.y > n.z && n.x < 1) << n.x;
    // The fitted curve maps grey to grey; 0.18 gives 0.036734 / 0.347885.
    vec3 a = aces(vec3(0.18f));
    EXPECT_NEAR(a.x, a.y, 1e-3f);
    EXPECT_NEAR(a.x, 0.10559f, 1e-4f);
}

TEST(PostProcessMath, ExposureAndAdaptation) {
    EXPECT_EQ(exposureScale(2), 4);
    EXPECT_EQ(ev(0.25f), -2);
    EXPECT_FLOAT_EQ(luminance({1, 1, 1}), 1);
    EXPECT_FLOAT_EQ(autoExposureEV(std::log2(0.18f), -6, 6), 0);
    // The metered value is a log2 luminance: log2(0.18) + 20 is about 17.5, clamped to 6.
    EXPECT_EQ(autoExposureEV(-20, -6, 6), 6);
    EXPECT_EQ(autoExposureEV(20, -6, 6), -6);
    // With the limits crossed (2 above 1), the upper one wins.
    EXPECT_EQ(autoExposureEV(0, 2, 1), 1);
    EXPECT_EQ(adaptationRate(0, 5), 0);
    EXPECT_EQ(adaptationRate(-1, 5), 0);
    // Infinity times 0 is NaN, which must come out as no adaptation.
    EXPECT_EQ(adaptationRate(std::numeric_limits<float>::infinity(), 0), 0);
    EXPECT_FLOAT_EQ(adaptationRate(1, std::log(2.0f)), 0.5f);
    EXPECT_EQ(adapt(3, 7, 1), 7);
    // A rate above 1 lands on the target and does not overshoot it.
    EXPECT_EQ(adapt(3, 7, 5), 7);
    EXPECT_EQ(adapt(3, 7, 0.25f), 4);
}

TEST(PostProcessMath, LensAndCircleOfConfusion) {
    PostProcessSettings s;
    s.focalLength = 0;
    s.focusDistance = 0;
    s.maxBlur = 25;
    s.aperture = 0.1f;
    DepthOfFieldLens lens = depthOfFieldLens(s);
    // Zero focal length becomes 0.001, and the focus is held 0.01 beyond it, so the scale's
    // divisor stays above zero.
    EXPECT_FLOAT_EQ(lens.focus, 0.011f);
    EXPECT_EQ(lens.maxFraction, 0.1f);
    EXPECT_FLOAT_EQ(lens.scale, 0.001f * 0.001f / (0.01f * 0.5f * 0.024f));

    s = PostProcessSettings();
    lens = depthOfFieldLens(s);
    EXPECT_EQ(lens.focus, 10);
    EXPECT_EQ(lens.halfRange, 1);
    EXPECT_FLOAT_EQ(lens.scale, 0.05f * 0.05f / (9.95f * 2.8f * 0.024f));
    EXPECT_FLOAT_EQ(lens.maxFraction, 0.015f);
    for (float d : {9.0f, 10.0f, 11.0f}) EXPECT_EQ(circleOfConfusion(d, lens), 0) << d;
    EXPECT_LT(circleOfConfusion(5, lens), 0);
    EXPECT_GT(circleOfConfusion(20, lens), 0);
    // At distance 20 the blur grows from the edge of the sharp range: 20 - 10 - 1 = 9, over 20.
    EXPECT_FLOAT_EQ(circleOfConfusion(20, lens), lens.scale * 9 / 20);
    for (float d : {0.0f, -5.0f, 1e-9f, 1e9f, std::numeric_limits<float>::infinity()})
        EXPECT_LE(std::fabs(circleOfConfusion(d, lens)), lens.maxFraction) << d;

    // Non-finite settings still give a finite lens.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PostProcessSettings bad;
    bad.focalLength = bad.focusDistance = bad.focusRange = bad.aperture = bad.maxBlur = nan;
    lens = depthOfFieldLens(bad);
    for (float v : {lens.focus, lens.halfRange, lens.scale, lens.maxFraction}) EXPECT_TRUE(std::isfinite(v));
    bad.focalLength = 1e30f;
    // The focal length is capped at 2, and the focus again sits 0.01 beyond it.
    EXPECT_FLOAT_EQ(depthOfFieldLens(bad).focus, 2.01f);

    EXPECT_EQ(depthOfFieldStep(8), 0.5f);
    EXPECT_EQ(depthOfFieldStep(24), 3);
    EXPECT_EQ(depthOfFieldStep(nan), 0.5f);
}

TEST(PostProcessMath, SnapsAlphaWithoutGamma) {
    std::array<float, 4> s = snappedToSRGB8({1.2f, 0, 0, -0.5f});
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[3], 0);
    // 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(snappedToSRGB8({0, 0, 0, 0.5f})[3], 128.0f / 255.0f);
}
