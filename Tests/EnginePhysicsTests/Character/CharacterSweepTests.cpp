#include "EnginePhysicsTests/CharacterLevel.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::testing;

namespace {

/// A static box wall whose face toward the character has normal `n` (horizontal), passing through `point`.
BodyID wall(PhysicsWorld& world, const vec3& point, const vec3& n, float halfWidth = 3, float halfHeight = 3) {
    BodyDescriptor d = boxBody({}, {0.5f, halfHeight, halfWidth}, MotionType::staticBody);
    // The box's local -x face looks along n.
    const float angle = std::atan2(n.z, -n.x);
    d.pose = Pose(point - n * 0.5f, Quat(angle, vec3(0, 1, 0)));
    return world.addBody(d);
}

/// The smallest gap between the capsule at `feet` and any body.
float clearance(const CharacterSweep& sweep, const vec3& feet) {
    float smallest = 1e9f;
    for (size_t i = 1; i < sweep.world.bodies.size(); ++i) {
        if (!sweep.world.bodies[i].isAlive) continue;
        for (const ContactPoint& p : sweep.world.contactsWith(sweep.baked, sweep.pose(feet), int64_t(i), 1))
            smallest = std::min(smallest, p.separation);
    }
    return smallest;
}

} // namespace

TEST(CharacterSweep, WalkableLimitAndTheFilter) {
    PhysicsWorld world;
    struct Case {
        float degrees, walkable;
    } cases[] = {{0, 1}, {-10, 1}, {45, std::cos(45 * 3.1415925f / 180)}, {90, std::cos(89.9f * 3.1415925f / 180)},
                 {400, std::cos(89.9f * 3.1415925f / 180)}};
    for (const Case& k : cases) {
        CharacterController c;
        c.maxSlopeAngle = k.degrees;
        EXPECT_EQ(CharacterSweep(world, c, std::nullopt).walkable, k.walkable) << k.degrees;
    }
    CharacterController c;
    c.collisionMask = 6;
    BodyID own = world.addBody(boxBody({0, 1, 0}, vec3(0.3f), MotionType::kinematic));
    CharacterSweep sweep(world, c, own);
    EXPECT_EQ(sweep.filter.mask, 6u);
    EXPECT_FALSE(sweep.filter.includeTriggers);
    EXPECT_EQ(sweep.filter.excluding, std::vector<BodyID>{own});
    // A stale handle is still left out.
    world.removeBody(own);
    EXPECT_EQ(CharacterSweep(world, c, own).filter.excluding, std::vector<BodyID>{own});
    EXPECT_TRUE(CharacterSweep(world, c, std::nullopt).filter.excluding.empty());
}

TEST(CharacterSweep, DepenetratesOutOfTwoWallsAndLeavesATouchingCapsule) {
    PhysicsWorld world;
    wall(world, {1, 0, 0}, {-1, 0, 0});
    wall(world, {0, 0, 1}, {0, 0, -1});
    CharacterController c;
    CharacterSweep sweep(world, c, std::nullopt);
    vec3 feet(0.75f, 0.5f, 0.8f);
    ASSERT_LT(clearance(sweep, feet), -0.04f);
    sweep.depenetrate(feet);
    EXPECT_GE(clearance(sweep, feet), c.skinWidth / 2 - 0.0002f);
    EXPECT_NEAR(feet.x, 1 - 0.3f - 0.01f, 1e-3f);
    EXPECT_NEAR(feet.z, 1 - 0.3f - 0.01f, 1e-3f);
    EXPECT_EQ(feet.y, 0.5f);

    // Half the skin away: touching, not moved.
    vec3 touching(1 - 0.3f - 0.0101f, 0.5f, -1);
    const vec3 before = touching;
    sweep.depenetrate(touching);
    EXPECT_EQ(touching, before);
}

TEST(CharacterSweep, SlidesHeadOnAlongAndIntoCreases) {
    PhysicsWorld world;
    wall(world, {2, 0, 0}, {-1, 0, 0});
    CharacterController c;
    {
        CharacterSweep sweep(world, c, std::nullopt);
        vec3 feet(0, 0.5f, 0);
        CharacterSweep::Slide s = sweep.slide(feet, {3, 0, 0}, true);
        EXPECT_NEAR(feet.x, 2 - 0.3f - c.skinWidth, 2e-3f);
        ASSERT_TRUE(s.wall);
        EXPECT_NEAR(s.wall->normal.x, -1, 1e-3f);
        EXPECT_EQ(s.hits.size(), 1u);
        // Without pushes only walkable hits are recorded.
        vec3 again(0, 0.5f, 0);
        EXPECT_TRUE(sweep.slide(again, {3, 0, 0}, false).hits.empty());

        // Along the wall at 45°: the parallel part goes on.
        vec3 along(1.5f, 0.5f, 0);
        sweep.slide(along, {1, 0, 1}, true);
        // The skin is kept along the motion, so the gap is between skin × cos 45° and the skin.
        EXPECT_GE(along.x, 2 - 0.3f - c.skinWidth - 1e-3f);
        EXPECT_LE(along.x, 2 - 0.3f - c.skinWidth * 0.7f + 1e-3f);
        EXPECT_NEAR(along.z, 1, 0.01f);

        // Within the skin and moving away: the whole motion, no further sweep.
        vec3 away(2 - 0.3f - 0.015f, 0.5f, 0);
        const vec3 start = away;
        CharacterSweep::Slide leaving = sweep.slide(away, {-0.5f, 0, 0.25f}, true);
        EXPECT_EQ(away, start + vec3(-0.5f, 0, 0.25f));
        EXPECT_TRUE(leaving.hits.empty());
    }
    // One iteration: what is left after the first hit is dropped.
    c.maxIterations = 0;
    CharacterSweep once(world, c, std::nullopt);
    vec3 dropped(1.5f, 0.5f, 0);
    once.slide(dropped, {1, 0, 1}, true);
    EXPECT_LT(dropped.z, 0.25f);

    // A V of two walls: the sideways part is stopped, the crease's own (vertical) part goes on.
    PhysicsWorld vee;
    wall(vee, {2, 0, 0.5f}, normalize(vec3(-0.6f, 0, -0.8f)));
    wall(vee, {2, 0, -0.5f}, normalize(vec3(-0.6f, 0, 0.8f)));
    CharacterController k;
    k.maxIterations = 8;
    CharacterSweep sweep(vee, k, std::nullopt);
    vec3 feet(0, 0, 0);
    sweep.slide(feet, {3, 1, 0}, true);
    EXPECT_GT(feet.y, 0.9f);
    // Both walls 0.32 away: the capsule sits in the crease, which is 2.67 m along x.
    EXPECT_NEAR(feet.x, 2 + (0.4f - 0.32f) / 0.6f, 0.02f);
    EXPECT_NEAR(feet.z, 0, 0.02f);
    EXPECT_GE(clearance(sweep, feet), 0);
}

TEST(CharacterSweep, ASteepSlopeIsAWallAndACeilingNever) {
    CharacterLevel level;
    CharacterController c;
    CharacterSweep sweep(*level.physics, c, std::nullopt);
    // Horizontally into the 50° ramp from its foot: stopped, not climbed.
    vec3 feet(0.5f, 0.02f, CharacterLevel::steepLane);
    CharacterSweep::Slide s = sweep.slide(feet, {3.5f, 0, 0}, true);
    ASSERT_TRUE(s.wall);
    EXPECT_GT(s.wall->normal.y, 0);
    EXPECT_NEAR(feet.y, 0.02f, 1e-4f);
    EXPECT_LT(feet.x, 3.2f);
    // The gentle ramp is walkable: recorded, never a wall, and slid up.
    vec3 gentle(0.5f, 0.05f, CharacterLevel::gentleLane);
    CharacterSweep::Slide up = sweep.slide(gentle, {3.5f, 0, 0}, false);
    EXPECT_FALSE(up.wall);
    EXPECT_FALSE(up.hits.empty());
    EXPECT_GT(gentle.y, 0.3f);

    // Straight up into the low ceiling: stopped below it, and no wall.
    CharacterController small;
    small.height = 1;
    CharacterSweep under(*level.physics, small, std::nullopt);
    vec3 head(4, 0.02f, CharacterLevel::ceilingLane);
    CharacterSweep::Slide rise = under.slide(head, {0, 1, 0}, true);
    EXPECT_FALSE(rise.wall);
    EXPECT_EQ(rise.hits.size(), 1u);
    EXPECT_NEAR(head.y + 1, 1.3f - small.skinWidth, 2e-3f);
}

TEST(CharacterSweep, StepUpClimbsTheLowStairAndRefusesTheRest) {
    CharacterLevel level;
    PhysicsWorld& world = *level.physics;
    // Under a slab 0.3 m above a 0.2 m stair: no head room.
    world.addBody(boxBody({3, 0.1f, 70}, {1, 0.1f, 2}, MotionType::staticBody));
    world.addBody(boxBody({3, 1.3f + 0.5f, 70}, {3, 0.5f, 2}, MotionType::staticBody));
    // A 5 cm stair, 4 cm deep, with a wall right behind it: stepping up gains less than a quarter of the motion.
    world.addBody(boxBody({2.02f, 0.025f, 76}, {0.02f, 0.025f, 2}, MotionType::staticBody));
    world.addBody(boxBody({2.54f, 1.5f, 76}, {0.5f, 1.5f, 2}, MotionType::staticBody));

    struct Case {
        const char* name;
        float lane;
        float stepHeight;
        float fromY;
        bool climbs;
        vec3 wallNormal{-1, 0, 0};
        float flat = 0.2f;
    } cases[] = {
        {"low stair", CharacterLevel::lowStairLane, 0.35f, 0.02f, true},
        {"high stair", CharacterLevel::highStairLane, 0.35f, 0.02f, false},
        {"no step height", CharacterLevel::lowStairLane, 0, 0.02f, false},
        {"vertical wall normal", CharacterLevel::lowStairLane, 0.35f, 0.02f, false, {0, 1, 0}},
        {"top level with the feet", CharacterLevel::lowStairLane, 0.35f, 0.2975f, false},
        {"no head room", 70, 0.35f, 0.02f, false},
        {"no gain over the slide", 76, 0.35f, 0.02f, false, {-1, 0, 0}, 1},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.stepHeight = k.stepHeight;
        if (k.lane == 70) c.height = 1.2f;
        CharacterSweep sweep(world, c, std::nullopt);
        const float faceX = k.lane == 76 ? 2 : CharacterLevel::faceX;
        const vec3 from(faceX - 0.3f - c.skinWidth, k.fromY, k.lane);
        RaycastHit hit;
        hit.point = {faceX, k.fromY + 0.01f, k.lane};
        hit.normal = k.wallNormal;
        std::optional<vec3> raised = sweep.stepUp(from, {k.flat, 0, 0}, from, hit);
        EXPECT_EQ(raised.has_value(), k.climbs) << k.name;
        if (raised && k.climbs) {
            EXPECT_NEAR(raised->y, 0.3f + c.skinWidth, 1e-4f) << k.name;
        }
    }
}

TEST(CharacterSweep, GroundProbeConfirmsAStepEdgeWithItsRays) {
    CharacterLevel level;
    CharacterController c;
    CharacterSweep sweep(*level.physics, c, std::nullopt);
    // The rounded bottom resting on the low stair's edge, 0.25 m beyond it.
    const float y = 0.3f - 0.3f + std::sqrt(0.09f - 0.0625f) + 0.01f;
    auto edge = sweep.probeGround({CharacterLevel::faceX - 0.25f, y, CharacterLevel::lowStairLane}, 0.1f);
    ASSERT_TRUE(edge);
    EXPECT_TRUE(edge->walkable);
    EXPECT_NEAR(edge->normal.y, 1, 1e-5f);
    EXPECT_NEAR(edge->distance, 0.01f, 2e-3f);
    EXPECT_EQ(edge->body, *level.body(level.lowStair));
    // The capsule sweep's own distance: the same probe a little higher adds exactly that.
    auto higher = sweep.probeGround({CharacterLevel::faceX - 0.25f, y + 0.02f, CharacterLevel::lowStairLane}, 0.1f);
    ASSERT_TRUE(higher);
    EXPECT_NEAR(higher->distance - edge->distance, 0.02f, 1e-3f);

    // The steep ramp is found but not walkable; nothing below reach answers none.
    vec3 slope = CharacterLevel::rampPoint(50, CharacterLevel::steepLane) + vec3(0, 0.2f, 0);
    auto steep = sweep.probeGround(slope, 0.5f);
    ASSERT_TRUE(steep);
    EXPECT_FALSE(steep->walkable);
    EXPECT_FALSE(sweep.probeGround({0, 1, 0}, 0.5f));
}

TEST(CharacterSweep, FitsToleratesASliverOfOverlap) {
    PhysicsWorld world;
    wall(world, {1, 0, 0}, {-1, 0, 0});
    CharacterController c;
    CharacterSweep sweep(world, c, std::nullopt);
    struct Case {
        float overlap;
        bool fits;
    } cases[] = {{-0.05f, true}, {0, true}, {0.0005f, true}, {0.01f, false}, {0.2f, false}};
    for (const Case& k : cases)
        EXPECT_EQ(sweep.fits({1 - 0.3f + k.overlap, 0, 0}, 1.8f), k.fits) << k.overlap;
    // A shorter capsule fits under what a taller one hits.
    world.addBody(boxBody({-3, 2, 0}, {1, 0.5f, 1}, MotionType::staticBody));
    EXPECT_FALSE(sweep.fits({-3, 0, 0}, 1.8f));
    EXPECT_TRUE(sweep.fits({-3, 0, 0}, 1.4f));
}
