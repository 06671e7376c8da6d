/*
 * Drives a character through climbing, hanging and pull-ups in a level of known walls, and checks
 * the mode, position and velocities it ends each step with. A step takes the feet position and
 * returns the new one, while everything else the character remembers is kept in its
 * CharacterController, so both have to be carried from call to call. Requests such as jump, drop,
 * grabLedge and mantle are flags set before a step. The climbable wall has its face at x = 2.5 and
 * its top at 2.2, and most expected numbers follow from these two and the controller's defaults.
 */
#include "EnginePhysicsTests/CharacterLevel.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr float dt = CharacterLevel::dt;

// Keeps whatever velocity and requests the controller already holds, so callers set those first.
vec3 stepFor(CharacterLevel& level, CharacterController& c, vec3 feet, int steps) {
    for (int i = 0; i < steps; ++i) feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
    return feet;
}

/// A character walked into the climbable wall until it climbs.
vec3 climbing(CharacterLevel& level, CharacterController& c, float z = CharacterLevel::climbLane) {
    // From 1.6 to contact at 2.5 - 0.3 - 0.02 = 2.18 is 0.58 m. At 2 m/s a step covers 1/30 m, so
    // about 18 steps are needed and 30 leave some slack. Running out leaves the mode at walking,
    // so callers check it.
    vec3 feet = level.settle(c, {1.6f, 0.05f, z});
    c.moveVelocity = {2, 0, 0};
    for (int i = 0; i < 30 && c.mode == CharacterMode::walking; ++i)
        feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
    return feet;
}

/// A character that grabbed the climbable wall's ledge from the ground.
vec3 hanging(CharacterLevel& level, CharacterController& c, float z = CharacterLevel::climbLane, float x = 1.9f) {
    // One step is enough to turn the request into a hang, and the returned feet are already at the
    // hanging position. Callers check the mode, since a grab that finds nothing would return too.
    vec3 feet = level.settle(c, {x, 0.05f, z});
    c.grabLedge = true;
    return level.physics->moveCharacter(c, feet, dt, std::nullopt);
}

} // namespace

// The level is shared, but each case has a fresh controller, so no mode or ledge is left over from
// the case before. `degrees` is measured from the wall's normal, so 0 walks straight at it.
TEST(CharacterClimbing, StartsOnClimbableWallsWalkedIntoSteeplyEnough) {
    struct Case {
        const char* name;
        float lane;
        float degrees;
        float climbSpeed;
        bool crouch;
        bool climbs;
    } cases[] = {
        {"head on", CharacterLevel::climbLane, 0, 2, false, true},
        {"at 45 degrees", CharacterLevel::climbLane, 45, 2, false, true},
        {"at 70 degrees", CharacterLevel::climbLane, 70, 2, false, false},
        {"plain wall", CharacterLevel::plainWallLane, 0, 2, false, false},
        {"climb speed 0", CharacterLevel::climbLane, 0, 0, false, false},
        {"crouching", CharacterLevel::climbLane, 0, 2, true, false},
    };
    CharacterLevel level;
    for (const Case& k : cases) {
        CharacterController c;
        c.climbSpeed = k.climbSpeed;
        c.crouch = k.crouch;
        // Starting one metre to the side leaves room for the sideways part of an angled walk. At
        // 45 degrees the 0.58 m to the wall also moves the character 0.58 m along z, at about
        // 0.024 m a step, which takes some 25 of the 40 steps.
        vec3 feet = level.settle(c, {1.6f, 0.05f, k.lane - 1});
        const float a = k.degrees * 3.1415925f / 180;
        c.moveVelocity = vec3(std::cos(a), 0, std::sin(a)) * 2;
        bool climbed = false;
        for (int i = 0; i < 40 && !climbed; ++i) {
            feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
            // The loop stops on the step that starts the climb, so the checks below see the ledge
            // fields just as that step set them.
            climbed = c.mode == CharacterMode::climbing;
        }
        EXPECT_EQ(climbed, k.climbs) << k.name;
        if (climbed) {
            EXPECT_EQ(c.ledgeBody, level.body(level.climbWall)) << k.name;
            // The normal points out of the wall, back toward the character.
            EXPECT_EQ(c.ledgeNormal, vec3(-1, 0, 0)) << k.name;
            EXPECT_FALSE(c.isGrounded) << k.name;
        }
    }
}

TEST(CharacterClimbing, ClimbsAtMostAtClimbSpeedSidewaysAndOverTheTop) {
    CharacterLevel level;
    CharacterController c;
    vec3 feet = climbing(level, c);
    ASSERT_EQ(c.mode, CharacterMode::climbing);
    EXPECT_NEAR(feet.x, 2.5f - c.radius - c.skinWidth, 2e-3f);

    // Pushing into the wall is turned into climbing up, and pulling away into climbing down, while
    // z stays sideways. The first input asks for 3 m/s and gets the default climb speed of 2; the
    // slower ones pass through unchanged, and zero input holds still.
    struct Move {
        vec3 input;
        vec3 perStep;
    } moves[] = {{{3, 0, 0}, {0, 2 * dt, 0}}, {{0, 0, 1}, {0, 0, dt}}, {{}, {}}, {{-1, 0, 0}, {0, -dt, 0}}};
    // The helper returns on the step that switched to climbing, so one full climbing step is taken
    // before differences are measured.
    feet = stepFor(level, c, feet, 1);
    for (const Move& m : moves) {
        c.moveVelocity = m.input;
        const vec3 next = level.physics->moveCharacter(c, feet, dt, std::nullopt);
        EXPECT_NEAR(next.y - feet.y, m.perStep.y, 1e-4f);
        EXPECT_NEAR(next.z - feet.z, m.perStep.z, 1e-4f);
        EXPECT_NEAR(next.x, feet.x, 1e-3f);
        EXPECT_EQ(c.mode, CharacterMode::climbing);
        feet = next;
    }

    // Up over the top: a pull-up onto the wall, ending grounded on it.
    c.moveVelocity = {3, 0, 0};
    // The limit only keeps a climb that never ends from hanging the test. About 2.2 m at 2 m/s
    // takes some 66 steps, and the mode check below fails if the limit is what ended the loop.
    int steps = 0;
    while (c.mode == CharacterMode::climbing && steps++ < 200) feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
    ASSERT_EQ(c.mode, CharacterMode::mantling);
    // A pull-up lasts 0.45 s, or 27 to 28 steps, so 30 finish it.
    feet = stepFor(level, c, feet, 30);
    EXPECT_EQ(c.mode, CharacterMode::walking);
    EXPECT_TRUE(c.isGrounded);
    EXPECT_EQ(c.groundBody, level.body(level.climbWall));
    EXPECT_NEAR(feet.y, 2.2f + c.skinWidth, 1e-3f);
}

TEST(CharacterClimbing, JumpOffDropAndClimbingDownToTheGround) {
    CharacterLevel level;
    // Jumping off pushes away from the wall at 2.5 m/s and up at 0.6 of the default jump speed,
    // 0.6 * 5.5 = 3.3. Dropping only nudges it away at 0.5 and leaves the fall to start from zero.
    struct Case {
        bool jump, drop;
        vec3 launch;
        float vertical;
    } cases[] = {{true, false, {-2.5f, 0, 0}, 0.6f * 5.5f}, {false, true, {-0.5f, 0, 0}, 0}};
    for (const Case& k : cases) {
        CharacterController c;
        vec3 feet = climbing(level, c);
        ASSERT_EQ(c.mode, CharacterMode::climbing);
        c.jump = k.jump;
        c.drop = k.drop;
        // The step that lets go does not move the character; it only sets the velocities for the
        // next one. It also clears both requests, so they cannot fire again.
        EXPECT_EQ(level.physics->moveCharacter(c, feet, dt, std::nullopt), feet);
        EXPECT_EQ(c.mode, CharacterMode::walking);
        EXPECT_NEAR(c.launchVelocity.x, k.launch.x, 1e-5f);
        EXPECT_NEAR(c.verticalVelocity, k.vertical, 1e-5f);
        EXPECT_FALSE(c.ledgeBody || c.jump || c.drop);
    }
    // Climbing down until the feet meet the ground stands the character there.
    CharacterController c;
    vec3 feet = climbing(level, c);
    c.moveVelocity = {3, 0, 0};
    // Ten steps up at the capped 2 m/s gain about 0.33 m. Thirty steps down could cover a metre,
    // so the feet surely meet the ground before they run out.
    feet = stepFor(level, c, feet, 10);
    c.moveVelocity = {-2, 0, 0};
    feet = stepFor(level, c, feet, 30);
    EXPECT_EQ(c.mode, CharacterMode::walking);
    EXPECT_TRUE(c.isGrounded);
    EXPECT_EQ(c.groundBody, level.body(level.ground));
}

TEST(CharacterLedges, GrabHangShuffleWithinTheLedgesHeightAndDrop) {
    CharacterLevel level;
    CharacterController c;
    vec3 feet = hanging(level, c);
    ASSERT_EQ(c.mode, CharacterMode::hanging);
    EXPECT_NEAR(c.ledgePoint.x, 2.5f, 1e-3f);
    EXPECT_NEAR(c.ledgePoint.y, 2.2f, 1e-3f);
    EXPECT_EQ(c.ledgeNormal, vec3(-1, 0, 0));
    EXPECT_EQ(c.ledgeBody, level.body(level.climbWall));
    EXPECT_NEAR(feet.x, 2.5f - c.radius - c.skinWidth, 1e-3f);
    // The feet hang 1.1 body heights below the ledge: 2.2 - 1.1 * 1.8 = 0.22, just clear of the
    // ground.
    EXPECT_NEAR(feet.y, 2.2f - 1.1f * c.height, 1e-3f);
    ASSERT_TRUE(c.handTargets());
    EXPECT_NEAR(c.handTargets()->right.z - c.handTargets()->left.z, 0.48f, 1e-4f);

    // Sideways toward the taller block: the grip stops where the ledge's height changes.
    c.moveVelocity = {0, 0, 2};
    feet = stepFor(level, c, feet, 240);
    EXPECT_EQ(c.mode, CharacterMode::hanging);
    EXPECT_GT(feet.z, 37.5f);
    EXPECT_LT(feet.z, 38.05f);
    EXPECT_NEAR(c.ledgePoint.y, 2.2f, 1e-3f);
    // The other way: it stops at the wall's end.
    c.moveVelocity = {0, 0, -2};
    // Twice as many steps as before, since the character now starts from the far stop and has to
    // cross the whole ledge.
    feet = stepFor(level, c, feet, 480);
    EXPECT_EQ(c.mode, CharacterMode::hanging);
    EXPECT_GT(feet.z, 33.9f);
    EXPECT_LT(feet.z, 34.5f);

    // With no wanted velocity, the 0.02 m backward shift is due to the drop alone. Unlike letting
    // go of a climb, dropping from a hang moves the feet in the same step.
    c.moveVelocity = {};
    c.drop = true;
    const vec3 hang = feet;
    feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
    EXPECT_EQ(c.mode, CharacterMode::walking);
    EXPECT_NEAR(feet.x, hang.x - 0.02f, 1e-4f);
    EXPECT_NEAR(c.launchVelocity.x, -0.5f, 1e-5f);
    feet = stepFor(level, c, feet, 60);
    EXPECT_TRUE(c.isGrounded);
}

TEST(CharacterLedges, JumpWhileHangingPullsUpAlongTheTwoPhasePath) {
    CharacterLevel level;
    CharacterController c;
    vec3 feet = hanging(level, c);
    ASSERT_EQ(c.mode, CharacterMode::hanging);
    c.jump = true;
    feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
    ASSERT_EQ(c.mode, CharacterMode::mantling);
    const vec3 from = c.mantleFrom, to = c.mantleTo;
    // The step that accepts the jump only records the path; the feet do not move until the next
    // one.
    EXPECT_EQ(feet, from);
    EXPECT_NEAR(to.x, 2.5f + c.radius + 0.12f, 1e-3f);
    EXPECT_NEAR(to.y, 2.2f + c.skinWidth, 1e-3f);
    int steps = 0;
    while (c.mode == CharacterMode::mantling && steps < 100) {
        // Worked out before the call because the step itself advances mantleProgress. Each step
        // adds (1/60) / 0.45, about 0.037, so step 17 is the first past 0.6. Up to there the
        // character only rises, then it only moves across at the final height, which keeps it from
        // cutting through the wall's edge.
        const float progress = c.mantleProgress + dt / c.mantleTime;
        feet = level.physics->moveCharacter(c, feet, dt, std::nullopt);
        ++steps;
        if (progress < 0.6f) {
            EXPECT_EQ(feet.x, from.x);
            EXPECT_LT(feet.y, to.y);
        } else if (progress < 1) {
            EXPECT_EQ(feet.y, to.y);
        }
    }
    // 0.45 s at 60 steps a second.
    EXPECT_GE(steps, 27);
    // Rounding in the summed progress can leave it just under 1 after 27 steps, so one more is
    // allowed.
    EXPECT_LE(steps, 28);
    EXPECT_EQ(feet, to);
    EXPECT_TRUE(c.isGrounded);
    EXPECT_EQ(c.groundBody, level.body(level.climbWall));
    EXPECT_FALSE(c.ledgeBody);
}

TEST(CharacterLedges, PullUpsFromTheGroundStandingOrCrouched) {
    CharacterLevel level;
    // A slab 1.4 m above a second low wall: room only for a crouched character on top.
    level.physics->addBody(boxBody({3, 0.5f, 86}, {1, 0.5f, 2}, MotionType::staticBody));
    // The slab's underside is at 2.65 - 0.25 = 2.4 and the wall's top at 1. A standing 1.8 m
    // character does not fit in between, while a crouched one of 1 m does. The slab also covers
    // the starting place, where 2.4 m above the ground is enough to stand.
    level.physics->addBody(boxBody({2, 2.4f + 0.25f, 86}, {3, 0.25f, 2}, MotionType::staticBody));
    struct Case {
        float lane;
        bool crouched;
    } cases[] = {{CharacterLevel::lowWallLane, false}, {86, true}};
    for (const Case& k : cases) {
        CharacterController c;
        vec3 feet = level.settle(c, {1.6f, 0.05f, k.lane});
        c.moveVelocity = {1, 0, 0};
        c.mantle = true;
        EXPECT_EQ(level.physics->moveCharacter(c, feet, dt, std::nullopt), feet);
        ASSERT_EQ(c.mode, CharacterMode::mantling) << k.lane;
        EXPECT_FALSE(c.mantle);
        // The crouch is decided when the pull-up starts, not on arrival, and without the `crouch`
        // request ever being set.
        EXPECT_EQ(c.isCrouching, k.crouched);
        // Without this the character would go on walking once on top.
        c.moveVelocity = {};
        feet = stepFor(level, c, feet, 30);
        EXPECT_EQ(c.mode, CharacterMode::walking);
        EXPECT_NEAR(feet.y, 1 + c.skinWidth, 1e-3f);
        // The extra steps show that the crouch lasts for as long as there is no room to stand, and
        // that the character on the open wall stays upright.
        feet = stepFor(level, c, feet, 5);
        EXPECT_TRUE(c.isGrounded);
        EXPECT_EQ(c.isCrouching, k.crouched) << k.lane;
    }
}

TEST(CharacterLedges, AMovingLedgeCarriesTheCharacterAndALostOneDropsIt) {
    CharacterLevel level;
    PhysicsWorld& physics = *level.physics;
    // Its face at 3 - 0.5 = 2.5 and its top at 2.2 match the climbable wall, so the same helper
    // can grab it at z = 80.
    BodyID ledge = physics.addBody(boxBody({3, 1.1f, 80}, {0.5f, 1.1f, 2}, MotionType::kinematic));
    CharacterController c;
    vec3 feet = hanging(level, c, 80);
    ASSERT_EQ(c.mode, CharacterMode::hanging);
    ASSERT_EQ(c.ledgeBody, ledge);
    const vec3 grip = c.ledgePoint, start = feet;
    for (int i = 0; i < 10; ++i) {
        // A move of dt metres in dt seconds is 1 m/s. The world steps before the character does,
        // so the character follows the ledge to where it now is and does not lag a step behind.
        physics.moveKinematic(ledge, Pose(physics.pose(ledge)->position + vec3(0, 0, dt), Quat::identity), dt);
        physics.step(dt);
        feet = physics.moveCharacter(c, feet, dt, std::nullopt);
    }
    EXPECT_EQ(c.mode, CharacterMode::hanging);
    EXPECT_NEAR(c.groundVelocity.z, 1, 1e-3f);
    EXPECT_NEAR(c.ledgePoint.z - grip.z, 10 * dt, 1e-3f);
    EXPECT_NEAR(feet.z - start.z, 10 * dt, 1e-3f);
    EXPECT_NEAR(feet.x, start.x, 1e-4f);

    physics.removeBody(ledge);
    // An upward speed is planted here to show that losing the ledge clears it. The character also
    // gets no launch velocity from the ledge it rode on, unlike a jump off a moving platform.
    c.verticalVelocity = 2;
    EXPECT_EQ(physics.moveCharacter(c, feet, dt, std::nullopt), feet);
    EXPECT_EQ(c.mode, CharacterMode::walking);
    EXPECT_EQ(c.verticalVelocity, 0);
    EXPECT_EQ(c.launchVelocity, vec3());
    EXPECT_FALSE(c.ledgeBody);
}

TEST(CharacterLedges, FindLedgeSearchesEightDirectionsAndRefuses) {
    CharacterLevel level;
    CharacterController c;
    CharacterSweep sweep(*level.physics, c, std::nullopt);
    const vec3 feet(1.9f, 0.02f, CharacterLevel::climbLane);
    // No direction: the nearest of eight, here the wall at +x.
    auto any = sweep.findLedge(feet, {}, 1, 2.3f, true);
    ASSERT_TRUE(any);
    EXPECT_NEAR(any->point.x, 2.5f, 1e-3f);
    EXPECT_EQ(any->body, *level.body(level.climbWall));
    // The vertical part of the direction is ignored: {1, 5, 0} gives the same ledge as the search
    // without a direction.
    EXPECT_EQ(sweep.findLedge(feet, {1, 5, 0}, 1, 2.3f, true), any);
    struct Refusal {
        const char* name;
        vec3 feet;
        vec3 toward;
        float low, high;
    } refusals[] = {
        {"window upside down", feet, {1, 0, 0}, 2.3f, 2.2f},
        {"the top above the window", feet, {1, 0, 0}, 1, 2},
        {"the top below the window", feet, {1, 0, 0}, 2.3f, 2.5f},
        {"away from the wall", feet, {-1, 0, 0}, 1, 2.3f},
        {"a ceiling over the top", {0.5f, 0.02f, CharacterLevel::ceilingLane}, {1, 0, 0}, 0.1f, 1.2f},
        {"a steep top", {0.8f, 0.02f, CharacterLevel::steepLane}, {1, 0, 0}, 0.1f, 2},
    };
    for (const Refusal& r : refusals) EXPECT_FALSE(sweep.findLedge(r.feet, r.toward, r.low, r.high, true)) << r.name;
    // A window far taller than the rays cover spreads them out: the search
    // ends, and still finds the wall's top within reach. A giant's window
    // once took a ray every 10 cm, forever where a float cannot step by 10 cm.
    auto tall = sweep.findLedge(feet, {1, 0, 0}, 1, 100, true);
    ASSERT_TRUE(tall);
    EXPECT_NEAR(tall->point.x, 2.5f, 1e-3f);
    // At 3.6e17 neighbouring floats lie about 3.4e10 apart, so adding 0.1 changes nothing. What
    // counts is that the call returns; with the window this tall, no ledge is found.
    EXPECT_FALSE(sweep.findLedge(feet, {1, 0, 0}, 1, 3.6e17f, true));
}
