// Fur springs: anchors, the lag behind a steady motion, the reach limit,
// resets and the substep cap.
#include "EngineRendering/Prep/FurSpring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// With no earlier anchor there is no velocity to derive, so the first step returns 0 substeps and
// leaves the offset at rest.
TEST(FurSpring, FirstStepAndNonPositiveStepsOnlyRecordTheAnchor) {
    FurSpring spring;
    EXPECT_EQ(spring.step({1, 2, 3}, 1.0f / 60, 1), 0);
    EXPECT_EQ(spring.lastPosition, (vec3{1, 2, 3}));
    EXPECT_EQ(spring.offset, (vec3{0, 0, 0}));
    // NaN is listed because it fails every comparison: a guard that only asks whether dt <= 0
    // would let it through.
    for (float dt : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(spring.step({5, 2, 3}, dt, 1), 0);
        EXPECT_EQ(spring.lastPosition, (vec3{5, 2, 3}));
        EXPECT_EQ(spring.velocity, (vec3{0, 0, 0}));
    }
}

// Moving at a steady velocity the tips settle 0.06 s behind; standing
// still again they come back to rest; a fast motion is held to the limit.
TEST(FurSpring, SettlesBehindASteadyMotionWithinTheLimit) {
    FurSpring spring;
    const vec3 v{2, 0, -1};
    const float dt = 1.0f / 60;
    vec3 at{0, 0, 0};
    spring.step(at, dt, 1);
    for (int frame = 0; frame < 240; ++frame) {
        at = at + v * dt;
        spring.step(at, dt, 1);
    }
    // The lag is -0.06 s times the velocity: -0.06 * 2 = -0.12 in x and -0.06 * -1 = +0.06 in z.
    EXPECT_NEAR(spring.offset.x, -0.12f, 1e-4f);
    EXPECT_NEAR(spring.offset.z, 0.06f, 1e-4f);
    EXPECT_EQ(spring.lastVelocity.y, 0);
    for (int frame = 0; frame < 240; ++frame) spring.step(at, dt, 1);
    EXPECT_LT(length(spring.offset), 1e-4f);

    FurSpring fast;
    fast.step({0, 0, 0}, dt, 0.05f);
    for (int frame = 1; frame <= 120; ++frame) {
        // Half a unit per frame is 30 units a second, an unclamped lag of 1.8 against a reach of
        // 0.05.
        fast.step({float(frame) * 0.5f, 0, 0}, dt, 0.05f);
        EXPECT_LE(length(fast.offset), 0.05f * (1 + 1e-6f));
    }
    EXPECT_NEAR(fast.offset.x, -0.05f, 1e-6f);
}

TEST(FurSpring, NonFiniteAnchorsResetAndLongFramesAreCapped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (vec3 bad : {vec3{nan, 0, 0}, vec3{0, inf, 0}, vec3{0, 0, -inf}}) {
        FurSpring spring;
        spring.step({0, 0, 0}, 0.1f, 1);
        // This finite move sets the spring going, so the zeros below come from the reset.
        spring.step({0.1f, 0, 0}, 0.1f, 1);
        spring.step(bad, 0.1f, 1);
        EXPECT_EQ(spring.offset, (vec3{0, 0, 0}));
        EXPECT_EQ(spring.velocity, (vec3{0, 0, 0}));
        EXPECT_EQ(spring.lastVelocity, (vec3{0, 0, 0}));
        ASSERT_TRUE(spring.lastPosition);
        // Compared through isnan because NaN never equals itself.
        EXPECT_EQ(std::isnan(spring.lastPosition->x), std::isnan(bad.x));
    }
    FurSpring spring;
    spring.step({0, 0, 0}, 1, 1);
    // 0.25 s in 30 substeps makes each 1/120 s; 0.02 s is 2.4 of them, hence 3 below.
    EXPECT_EQ(spring.step({1, 0, 0}, 5, 1), 30) << "0.25 s at most";
    EXPECT_EQ(spring.step({2, 0, 0}, 0.25f, 1), 30);
    EXPECT_EQ(spring.step({3, 0, 0}, 0.02f, 1), 3) << "the last substep shorter";
}

} // namespace
