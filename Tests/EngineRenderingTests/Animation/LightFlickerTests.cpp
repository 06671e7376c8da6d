/*
 * Checks how flickering lights get their brightness: first the level computed from a time and a
 * seed, then the run that applies it to lights in a World, then the JSON form. A level depends on
 * nothing but the settings, the time and the seed, so the tests can recompute what the run wrote.
 * The run advances a clock in each flicker, captures the light's intensity once as the base and
 * scales that base from then on.
 */
#include "EngineRendering/Animation/LightFlicker.h"
#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

TEST(LightFlicker, StylesKeepTheirLevels) {
    const uint64_t n = AnimationNoise::seed(3, Entity(5, 0));
    // After the style come the factor at level 0, the factor at level 1, the speed in cells per
    // second, the dropout, the seed and whether it is enabled.
    LightFlicker strobe(FlickerStyle::strobe, 0.4f, 1, 6, 0, 0, true);
    LightFlicker neon(FlickerStyle::neonBuzz, 0.4f, 1, 6, 0, 0, true);
    LightFlicker smooth(FlickerStyle::smooth, 0.4f, 1, 6, 0.15f, 0, true);
    bool sawHalf = false;
    for (int i = 0; i < 600; ++i) {
        const float t = float(i) * 0.013f;
        const float s = strobe.level(t, n);
        // Time is cut into cells of 1/6 s: t = 0.2 gives 1.2 and so cell 1. The strobe holds one
        // level throughout a cell, and with no dropout a hash below 0.15 halves it.
        const int64_t cell = int64_t(std::floor(t * 6));
        EXPECT_EQ(s, AnimationNoise::hash(n, cell) < 0.15f ? 0.5f : 1.0f) << t;
        sawHalf = sawHalf || s == 0.5f;
        const float b = neon.level(t, n);
        EXPECT_TRUE(b >= 0.86f && b <= 1.0f) << t;
        const float l = smooth.level(t, n);
        EXPECT_TRUE(l >= 0 && l <= 1) << t;
    }
    // Makes sure the loop met a halved cell, so that both outcomes were compared.
    EXPECT_TRUE(sawHalf);
    strobe.dropout = 1;
    neon.dropout = 1;
    for (float t : {0.0f, 0.4f, 3.7f}) {
        EXPECT_EQ(strobe.level(t, n), 0.0f);
        // Every cell drops out: off, then dimmed, then the buzz.
        const float f = neon.level(t, n);
        EXPECT_TRUE(f == 0 || f == 0.25f || f >= 0.86f) << t;
    }
    // Speed 0 holds one cell; clocks past any cell index stay in cell 0.
    smooth.speed = 0;
    EXPECT_EQ(smooth.level(1, n), smooth.level(100, n));
    strobe.dropout = 0.15f;
    // None of these times gives a cell number that fits an int64_t, and converting such a float
    // has no defined result.
    for (float t : {INFINITY, NAN, 1e30f}) EXPECT_EQ(strobe.level(t, n), strobe.level(0, n)) << t;
}

TEST(LightFlicker, DrivesItsLightsFromTheCapturedIntensity) {
    World world;
    LightFlicker flicker(FlickerStyle::strobe, 2, 0.5f, 10, 0.5f, 7, true);
    Entity both = world.spawn(PointLight(vec3(1), 4, 10, false), SpotLight(), flicker);
    // The settings and the seed match the first entity's, so different brightness can only come
    // from the entity being mixed into the seed.
    Entity other = world.spawn(PointLight(vec3(1), 4, 10, false), flicker);
    Entity dark = world.spawn(flicker);
    world.time.delta = 0.05f;
    std::vector<float> a, b;
    for (int i = 0; i < 40; ++i) {
        runLightFlickers(world);
        const LightFlicker f = *world.get<LightFlicker>(both);
        // The clock read here is the one the run has just advanced and used, and the same cast to
        // float lets the results be compared exactly.
        const float level = f.level(float(f.time), AnimationNoise::seed(7, both));
        // Level 0 gives 4 × 2 = 8, level 1 gives 4 × 0.5 = 2. The spot light follows the point
        // light's base of 4 too, since one flicker keeps a single base.
        const float expected = 4 * (2 + (0.5f - 2) * level);
        EXPECT_EQ(world.get<PointLight>(both)->intensity, expected);
        EXPECT_EQ(world.get<SpotLight>(both)->intensity, expected);
        a.push_back(expected);
        b.push_back(world.get<PointLight>(other)->intensity);
        // The light's own changes are overwritten: the base was captured once.
        world.modify<PointLight>(both, [](PointLight& l) { l.intensity = 100; });
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(world.get<LightFlicker>(both)->baseIntensity, 4.0f);
    // Forty steps of 0.05 s: the clock runs without a light, while the base stays empty until a
    // light is there to capture.
    EXPECT_NEAR(world.get<LightFlicker>(dark)->time, 2.0, 1e-5);
    EXPECT_EQ(world.get<LightFlicker>(dark)->baseIntensity, std::nullopt);
    world.add(SpotLight(), dark);
    runLightFlickers(world);
    EXPECT_EQ(world.get<LightFlicker>(dark)->baseIntensity, SpotLight().intensity);

    // Disabled, the clock and the light stand still.
    world.modify<LightFlicker>(other, [](LightFlicker& f) { f.enabled = false; });
    const float frozen = world.get<PointLight>(other)->intensity;
    const double clock = world.get<LightFlicker>(other)->time;
    runLightFlickers(world);
    EXPECT_EQ(world.get<PointLight>(other)->intensity, frozen);
    EXPECT_EQ(world.get<LightFlicker>(other)->time, clock);

    // Settings that give no number leave the light alone.
    Entity broken = world.spawn(PointLight(vec3(1), 3, 10, false),
                                LightFlicker(FlickerStyle::smooth, NAN, 1, 6, 0, 0, true));
    runLightFlickers(world);
    EXPECT_EQ(world.get<PointLight>(broken)->intensity, 3);
}

TEST(LightFlicker, JSONWritesTheSevenSettings) {
    LightFlicker f(FlickerStyle::neonBuzz, 0.2f, 1.5f, 12, 0.3f, -9, false);
    // Neither the clock nor the captured base is a setting, so the decoded flicker equals one
    // built from the settings alone.
    f.time = 4;
    f.baseIntensity = 2;
    LightFlicker back = AssetJSON::decodeFile<LightFlicker>(AssetJSON::encode(f));
    EXPECT_EQ(back, LightFlicker(FlickerStyle::neonBuzz, 0.2f, 1.5f, 12, 0.3f, -9, false));
    EXPECT_EQ(AssetJSON::value(f).asObject()->size(), 7u);
    EXPECT_EQ(AssetJSON::decodeFile<LightFlicker>("{}"), LightFlicker());
    for (const char* json : {R"({"style": "pulse"})", R"({"speed": "fast"})"}) {
        EXPECT_THROW(AssetJSON::decodeFile<LightFlicker>(json), DecodingError) << json;
    }
    EXPECT_EQ(LightFlicker::fieldHints().size(), 4u);
}
