/*
 * Pins the noise functions to exact values where the formula is known and to bounds elsewhere. A
 * seed made from a number and an entity selects the lattice values that hash() gives, value()
 * eases between them, and fractal() mixes two samples of value().
 */
#include "EngineAssets/AnimationIK/AnimationNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

TEST(AnimationNoise, HashesSeedsAndLatticePointsWithWrappingArithmetic) {
    // Same slot, other generation: same seed; other slot or number: other seeds.
    EXPECT_EQ(AnimationNoise::seed(7, Entity(3, 0)), AnimationNoise::seed(7, Entity(3, 9)));
    EXPECT_NE(AnimationNoise::seed(7, Entity(3, 0)), AnimationNoise::seed(7, Entity(4, 0)));
    EXPECT_NE(AnimationNoise::seed(7, Entity(3, 0)), AnimationNoise::seed(-7, Entity(3, 0)));
    // The mixing written out for seed 0 and index 0: a fixed value.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives at most
    // 16777215/16777216, so the result stays below 1.
    EXPECT_EQ(AnimationNoise::hash(0, 0), float(x >> 40) / 16777216.0f);
    for (int64_t i : {INT64_MIN, int64_t(-1), int64_t(0), int64_t(5), INT64_MAX}) {
        float h = AnimationNoise::hash(12345, i);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 1);
    }
}

TEST(AnimationNoise, ValueEasesBetweenLatticeValues) {
    const uint64_t seed = AnimationNoise::seed(1, Entity(2, 0));
    for (float t : {-3.0f, 0.0f, 4.0f}) EXPECT_EQ(AnimationNoise::value(t, seed), 2 * AnimationNoise::hash(seed, int64_t(t)) - 1);
    float a = AnimationNoise::hash(seed, 2), b = AnimationNoise::hash(seed, 3);
    // Halfway between two lattice points the easing factor is 0.5, so the result is their mean,
    // mapped from [0, 1) to [-1, 1).
    EXPECT_FLOAT_EQ(AnimationNoise::value(2.5f, seed), (a + (b - a) * 0.5f) * 2 - 1);
    // Continuous: small steps give small changes; values and fractals stay in [-1, 1).
    float previous = AnimationNoise::value(-20, seed);
    for (int i = 1; i < 4000; ++i) {
        float t = float(i) * 0.01f - 20;
        float v = AnimationNoise::value(t, seed), f = AnimationNoise::fractal(t, seed);
        EXPECT_LT(std::fabs(v - previous), 0.05f) << t;
        EXPECT_TRUE(v >= -1 && v < 1 && f >= -1 && f < 1) << t;
        previous = v;
    }
    // Weights of 2 and 1 divided by 3 keep the sum within the range of value(). Here the second
    // sample is taken at 2.13 * 1.5 + 7.3 = 10.495.
    EXPECT_FLOAT_EQ(AnimationNoise::fractal(1.5f, seed),
                    (2 * AnimationNoise::value(1.5f, seed) + AnimationNoise::value(2.13f * 1.5f + 7.3f, seed ^ 0x5555u)) / 3);
}

TEST(AnimationNoise, PositionsOutsideTheLatticeAnswerZero) {
    const uint64_t seed = 99;
    const float inf = std::numeric_limits<float>::infinity();
    // The last entry is 2^63, the first float too large for an int64_t index; -2^63 still fits.
    for (float t : {std::nanf(""), inf, -inf, 1e19f, -1e19f, 9223372036854775808.0f}) {
        EXPECT_EQ(AnimationNoise::value(t, seed), 0) << t;
        EXPECT_TRUE(std::isfinite(AnimationNoise::fractal(t, seed))) << t;
    }
    // The last lattice floors on either side still answer noise.
    for (float t : {-9223372036854775808.0f, 9223371487098961920.0f}) EXPECT_TRUE(std::isfinite(AnimationNoise::value(t, seed)));
}
