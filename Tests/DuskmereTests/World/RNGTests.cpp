/*
 * Pins the random generator to known outputs and bounds, and the angle and vector helpers to
 * worked values. The generator's state is compared directly, since whether a call draws decides
 * what later calls return.
 */
#include "Duskmere/World/RNG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace duskmere {
namespace {

TEST(RNG, FollowsSplitMix64AndKeepsItsBoundsRules) {
    // The published SplitMix64 outputs for state 0; the seeding skips the first.
    RNG r(0);
    EXPECT_EQ(r.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(r.next(), 0x06C45D188009454Full);
    EXPECT_EQ(r.next(), 0xF88BB8A8724C81ECull);
    // The first draw for state 0 is a multiple of 10, so its remainder over the ten values is 0.
    EXPECT_EQ(RNG(0).integer(0, 9), 0);

    RNG fixed(0);
    EXPECT_EQ(fixed.integer(5, 5), 5);
    // Reversed bounds give the first one back.
    EXPECT_EQ(fixed.integer(7, 3), 7);
    EXPECT_EQ(fixed.state, RNG(0).state);  // neither drew
    EXPECT_EQ(fixed.range(2, 2), 2);
    // Unlike integer, range draws even when its bounds are equal, so the stream moves on.
    EXPECT_NE(fixed.state, RNG(0).state);

    RNG wide(9);
    for (int i = 0; i < 200; ++i) {
        const int64_t v = wide.integer(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        const float u = wide.range(1, 2);
        EXPECT_GE(u, 1);
        EXPECT_LT(u, 2);
    }
    // The full span holds 2 to the 64th values, a size that wraps to 0 in 64 bits and cannot serve
    // as a divisor.
    EXPECT_NO_FATAL_FAILURE(wide.integer(INT64_MIN, INT64_MAX));
}

TEST(RNG, SmallMathTurnsTheShortWayAndNormalisesSafely) {
    struct AngleCase {
        float current, target, maxStep, expected;
    };
    // From 3 to -3 the short way is 2π - 6, about 0.283 upwards, of which the step allows 0.1.
    for (const AngleCase& c : std::initializer_list<AngleCase>{
             {3.0f, -3.0f, 0.1f, 3.1f},       // over the seam, not back through 0
             {0.0f, 0.05f, 0.1f, 0.05f},      // within the step: the target exactly
             {0.0f, 1.0f, 0.25f, 0.25f},
             {0.0f, -1.0f, 0.25f, -0.25f},
             {20.0f, 20.0f + 6.283185f, 0.1f, 20.0f + 6.283185f},  // a full turn is no turn
             {-3.0f, 3.0f, 0.1f, -3.1f},
         })
        EXPECT_NEAR(approachAngle(c.current, c.target, c.maxStep), c.expected, 1e-5f)
            << c.current << " -> " << c.target;
    EXPECT_EQ(approachAngle(0.0f, 0.05f, 0.1f), 0.05f);

    struct NormCase {
        quarn::vec2 in, out;
    };
    for (const NormCase& c : std::initializer_list<NormCase>{
             {{0, 0}, {0, 0}}, {{1e-7f, 0}, {0, 0}}, {{3, 4}, {0.6f, 0.8f}}, {{0, -2}, {0, -1}}}) {
        const quarn::vec2 got = normalizedSafe(c.in);
        EXPECT_NEAR(got.x, c.out.x, 1e-6f);
        EXPECT_NEAR(got.y, c.out.y, 1e-6f);
    }
    const quarn::vec3 n = normalizedSafe(quarn::vec3{0, 3, 4});
    EXPECT_NEAR(n.y, 0.6f, 1e-6f);
    EXPECT_NEAR(n.z, 0.8f, 1e-6f);
    EXPECT_EQ(normalizedSafe(quarn::vec3{1e-7f, 0, 0}), (quarn::vec3{0, 0, 0}));
    // Comparisons with NaN are false, so a plain "too short" test would let it through.
    EXPECT_EQ(normalizedSafe(quarn::vec3{NAN, 0, 0}), (quarn::vec3{0, 0, 0}));
}

} // namespace
} // namespace duskmere
