/*
 * Drops a default controller onto the level's ground until it rests at the skin width, then checks
 * one step.
 */
#include "EnginePhysicsTests/CharacterLevel.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::testing;

namespace {
constexpr float dt = CharacterLevel::dt;
}

TEST(CharacterMovement, Smoke) {
    CharacterLevel level;
    CharacterController c;
    vec3 feet = level.settle(c, {0, 0.5f, 0}, 60);
    EXPECT_TRUE(c.isGrounded);
    EXPECT_NEAR(feet.y, 0.02f, 1e-3f);
    // The upward 5 must not lift it; x gains 2 × 0.1 = 0.2.
    c.moveVelocity = {2, 5, 0};
    vec3 next = level.physics->moveCharacter(c, feet, 0.1f, std::nullopt);
    EXPECT_NEAR(next.x - feet.x, 0.2f, 1e-4f);
    EXPECT_NEAR(next.y, feet.y, 1e-4f);
}
