/*
 * Moves characters over the level's ground, ramps, stairs, platform and crates and checks where
 * they end up and what state they keep. Most tests call moveCharacter directly, passing the
 * returned feet into the next call; the others update the whole level, so that the system copies
 * results into the Transform, the controller and the Collider. Jump and launch velocities,
 * crouching and pushing are each tried with inputs that must work and inputs that must not. The
 * last tests compare whole worlds by hash, to show that prediction leaves no trace and that the
 * thread count does not matter.
 */
#include "EnginePhysicsTests/CharacterLevel.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr float movementStep = CharacterLevel::dt;

/// Walks `steps` fixed steps with `velocity`, answering the feet.
vec3 walk(CharacterLevel& level, CharacterController& c, vec3 feet, const vec3& velocity, int steps) {
    // The velocity stays on the controller after the call, so later steps go on using it until it
    // is replaced.
    c.moveVelocity = velocity;
    for (int i = 0; i < steps; ++i) feet = level.physics->moveCharacter(c, feet, movementStep, std::nullopt);
    return feet;
}

} // namespace

TEST(CharacterMovement, GroundMotionOnFlatRampsAndStairs) {
    CharacterLevel level;
    {
        // Flat: the y of the wanted velocity does nothing.
        CharacterController c;
        vec3 feet = level.settle(c, {0, 0.5f, CharacterLevel::flatLane}, 60);
        EXPECT_TRUE(c.isGrounded);
        EXPECT_NEAR(feet.y, 0.02f, 1e-3f);
        c.moveVelocity = {2, 5, 0};
        // One long step of 0.1 s makes the distance easy to read: 2 m/s gives 0.2 m. The 5 m/s
        // upward must neither lift the character nor add to its speed.
        vec3 next = level.physics->moveCharacter(c, feet, 0.1f, std::nullopt);
        EXPECT_NEAR(next.x - feet.x, 0.2f, 1e-4f);
        EXPECT_NEAR(next.y, feet.y, 1e-4f);
        EXPECT_EQ(next.z, feet.z);
    }
    {
        // The gentle ramp: the motion follows the slope and keeps its length.
        CharacterController c;
        vec3 feet = level.settle(c, CharacterLevel::rampPoint(30, CharacterLevel::gentleLane) + vec3(0, 0.1f, 0), 30);
        ASSERT_TRUE(c.isGrounded);
        EXPECT_NEAR(c.groundNormal.x, CharacterLevel::rampNormal(30).x, 1e-3f);
        c.moveVelocity = {2, 0, 0};
        vec3 next = level.physics->moveCharacter(c, feet, 0.1f, std::nullopt);
        // 0.2 m along a 30 degree slope is about 0.173 m forward and 0.1 m up, a ratio of tan 30,
        // about 0.577. Without the turn along the slope, x alone would gain the full 0.2 m.
        EXPECT_NEAR(length(next - feet), 0.2f, 0.005f);
        EXPECT_NEAR((next.y - feet.y) / (next.x - feet.x), std::tan(30 * 3.1415925f / 180), 0.02f);
        EXPECT_TRUE(c.isGrounded);
    }
    {
        // The steep ramp is not walkable: the character slides down it.
        CharacterController c;
        vec3 start = CharacterLevel::rampPoint(50, CharacterLevel::steepLane) + vec3(0, 0.2f, 0);
        vec3 feet = start;
        // No velocity is wanted here, so all of the motion comes from sliding. 50 degrees is over
        // the default limit of 45, and the downhill speed shows up in launchVelocity.
        for (int i = 0; i < 20; ++i) feet = level.physics->moveCharacter(c, feet, movementStep, std::nullopt);
        EXPECT_TRUE(c.isSliding);
        EXPECT_FALSE(c.isGrounded);
        EXPECT_LT(feet.y, start.y - 0.1f);
        EXPECT_LT(feet.x, start.x - 0.05f);
        EXPECT_LT(c.launchVelocity.x, 0);
    }
    struct Stair {
        float lane;
        bool climbed;
    } stairs[] = {{CharacterLevel::lowStairLane, true}, {CharacterLevel::highStairLane, false}};
    for (const Stair& s : stairs) {
        CharacterController c;
        vec3 feet = level.settle(c, {1, 0.1f, s.lane});
        // Sixty steps at 2 m/s are 2 m, enough to get from x = 1 past 2.5 if the stair lets the
        // character up. The low stair's 0.3 m is within the default step height of 0.35; at the
        // high one the capsule stops with its radius and the skin gap before the face.
        feet = walk(level, c, feet, {2, 0, 0}, 60);
        EXPECT_TRUE(c.isGrounded);
        if (s.climbed) {
            // Within the sweep's tolerance of the skin gap.
            EXPECT_NEAR(feet.y, 0.3f + c.skinWidth, 2e-3f);
            EXPECT_GT(feet.x, 2.5f);
        } else {
            EXPECT_NEAR(feet.y, 0.02f, 1e-3f);
            EXPECT_NEAR(feet.x, CharacterLevel::faceX - c.radius - c.skinWidth, 0.01f);
        }
    }
}

TEST(CharacterMovement, SmallDropsStayGroundedAndLargerOnesFall) {
    // The rounded bottom rolls over an edge, so the drop that still holds is
    // about the radius more than the probe's reach.
    CharacterLevel level;
    struct Case {
        float lane, top;
        bool staysGrounded;
    } cases[] = {{CharacterLevel::lowStairLane, 0.3f, true}, {CharacterLevel::lowWallLane, 1, false}};
    for (const Case& k : cases) {
        CharacterController c;
        vec3 feet = level.settle(c, {3, k.top + 0.05f, k.lane});
        ASSERT_TRUE(c.isGrounded);
        c.moveVelocity = {-3, 0, 0};
        // The whole walk has to be watched, since a character that fell off the wall may have
        // landed again by the last step.
        bool alwaysGrounded = true;
        for (int i = 0; i < 30; ++i) {
            feet = level.physics->moveCharacter(c, feet, movementStep, std::nullopt);
            alwaysGrounded = alwaysGrounded && c.isGrounded;
        }
        EXPECT_EQ(alwaysGrounded, k.staysGrounded) << k.top;
        EXPECT_LT(feet.x, CharacterLevel::faceX - c.radius);
    }
}

// An upward platform adds its speed, 5.5 + 2 = 7.5, but a sinking one takes nothing away, so the
// jump stays at 5.5. Sideways speed goes into the launch velocity instead.
TEST(CharacterMovement, JumpsFromAMovingPlatformAddItsVelocity) {
    struct Case {
        vec3 platform;
        float vertical;
        vec3 launch;
    } cases[] = {{{0, 2, 0}, 7.5f, {}}, {{0, -2, 0}, 5.5f, {}}, {{3, 0, 0}, 5.5f, {3, 0, 0}}};
    for (const Case& k : cases) {
        // A new level each time, because the platform moves and would start the next case
        // somewhere else.
        CharacterLevel level;
        CharacterController c;
        vec3 feet = level.settle(c, {3, 0.3f, CharacterLevel::platformLane});
        ASSERT_TRUE(c.isGrounded);
        ASSERT_EQ(c.groundBody, level.body(level.platform));
        level.platformVelocity = k.platform;
        // The platform has to go through an update with its new speed before the jump, since the
        // jump reads the velocity of the ground body.
        level.update();
        c.jump = true;
        const vec3 before = feet;
        feet = level.physics->moveCharacter(c, feet, movementStep, std::nullopt);
        EXPECT_NEAR(c.verticalVelocity, k.vertical, 1e-3f);
        EXPECT_NEAR(c.launchVelocity.x, k.launch.x, 1e-3f);
        EXPECT_NEAR(c.groundVelocity.y, k.platform.y, 1e-3f);
        EXPECT_FALSE(c.jump);
        EXPECT_FALSE(c.isGrounded);
        EXPECT_GT(feet.y, before.y);
    }
}

TEST(CharacterMovement, SpeedCapsAndACeilingStoppingARise) {
    CharacterLevel level;
    {
        // Falling is capped at 60 m/s.
        CharacterController c;
        c.gravityScale = 10;
        // At no more than 60 m/s the fall covers 60 m at most in one second, so the ground is far
        // out of reach and the cap alone decides the speed.
        vec3 feet(-30, 2000, CharacterLevel::flatLane);
        for (int i = 0; i < 60; ++i) feet = level.physics->moveCharacter(c, feet, movementStep, std::nullopt);
        EXPECT_EQ(c.verticalVelocity, -60);
    }
    {
        // A rise under the low ceiling stops at it with the step's real speed,
        // and the deflected step caps the carried horizontal speed at 30 m/s.
        CharacterController c;
        c.height = 1;
        c.verticalVelocity = 12;
        c.launchVelocity = {100, 0, 0};
        // The head starts at 1.2 and may rise to 1.3 - 0.02 = 1.28. At 12 m/s the step would cover
        // 0.2 m but only 0.08 m is free, so the speed kept is about 0.08 * 60 = 4.8. Keeping the
        // full 12 would press the character against the ceiling for many more steps.
        const vec3 start(1.5f, 0.2f, CharacterLevel::ceilingLane);
        const vec3 feet = level.physics->moveCharacter(c, start, movementStep, std::nullopt);
        EXPECT_NEAR(feet.y + 1, 1.3f - c.skinWidth, 2e-3f);
        EXPECT_NEAR(c.verticalVelocity, (feet.y - start.y) / movementStep, 1e-3f);
        EXPECT_LT(c.verticalVelocity, 6);
        EXPECT_NEAR(length(c.launchVelocity), 30, 1e-3f);
    }
}

TEST(CharacterMovement, CrouchesUnderTheLowCeilingAndStandsWhenThereIsRoom) {
    CharacterLevel level;
    CharacterController c;
    vec3 feet = level.settle(c, {-1, 0.05f, CharacterLevel::ceilingLane});
    // Standing, the ceiling's side stops it.
    vec3 blocked = walk(level, c, feet, {2, 0, 0}, 60);
    EXPECT_LT(blocked.x, 1);
    c.crouch = true;
    // Crouching halves the speed, so 150 steps cover 2.5 m and not 5.
    feet = walk(level, c, blocked, {2, 0, 0}, 150);
    EXPECT_TRUE(c.isCrouching);
    EXPECT_GT(feet.x, 2.5f);
    // Released under the ceiling: still crouched until out from under it.
    c.crouch = false;
    // Two steps without a wanted velocity give the character a chance to stand while it is still
    // under the ceiling. canStand, asked directly, agrees that it cannot.
    feet = walk(level, c, feet, {}, 2);
    EXPECT_TRUE(c.isCrouching);
    EXPECT_FALSE(level.physics->canStand(c, feet, std::nullopt));
    // Still at half speed while crouched, about 1 m/s, so 300 steps are needed to pass the far
    // side, where it stands up without being asked.
    feet = walk(level, c, feet, {2, 0, 0}, 300);
    EXPECT_GT(feet.x, 7.5f);
    EXPECT_FALSE(c.isCrouching);
}

TEST(CharacterMovement, TheCharacterSystemWritesTransformControllerAndACapsuleCollider) {
    CharacterLevel level;
    PhysicsWorld::registerComponents();
    CharacterController c;
    // All three entities get the same crouch request. Only the one with a capsule collider may
    // have its collider changed.
    c.crouch = true;
    Entity capsule = level.world.spawn(Transform({-5, 0.05f, CharacterLevel::flatLane}), c,
                                       Collider(c.colliderShape(), c.colliderOffset()), RigidBody(MotionType::kinematic));
    Entity box = level.world.spawn(Transform({-8, 0.05f, CharacterLevel::flatLane}), c,
                                   Collider(ColliderShape::box({0.3f, 0.9f, 0.3f}), {0, 0.9f, 0}));
    // Without a Transform there is no position to move, so the system has to leave this controller
    // exactly as it was.
    Entity detached = level.world.spawn(c);
    level.update();
    CharacterController crouched = *level.world.get<CharacterController>(capsule);
    EXPECT_TRUE(crouched.isCrouching);
    EXPECT_EQ(level.world.get<Collider>(capsule)->shape, crouched.colliderShape());
    EXPECT_EQ(level.world.get<Collider>(capsule)->offset, vec3(0, 0.5f, 0));
    // This character crouches too, but a collider that is not a capsule was chosen by hand and
    // keeps its shape.
    EXPECT_EQ(level.world.get<Collider>(box)->shape, ColliderShape::box({0.3f, 0.9f, 0.3f}));
    EXPECT_EQ(*level.world.get<CharacterController>(detached), c);

    // Walking: the transform follows, and the kinematic body reaches it in the physics step after.
    level.world.modify<CharacterController>(capsule, [](CharacterController& k) { k.moveVelocity = {3, 0, 0}; });
    for (int i = 0; i < 10; ++i) level.update();
    const vec3 feet = level.world.get<Transform>(capsule)->position;
    // 3 m/s at half speed for 10 steps of 1/60 s is 0.25 m, so x ends near -4.75.
    EXPECT_NEAR(feet.x, -5 + 3 * movementStep * 0.5f * 10, 0.02f);
    const Pose body = *level.physics->pose(*level.body(capsule));
    EXPECT_NEAR(body.position.x, feet.x, 1e-4f);
    // Standing again swaps the collider back.
    level.world.modify<CharacterController>(capsule, [](CharacterController& k) { k.crouch = false; });
    level.update();
    EXPECT_EQ(level.world.get<Collider>(capsule)->shape, CharacterController().colliderShape());
}

TEST(CharacterMovement, PushesDynamicCratesOnlyHeadOn) {
    CharacterLevel level;
    // Lets the crates come to rest first, so a velocity seen later comes from a push and not from
    // settling.
    for (int i = 0; i < 90; ++i) level.update();
    const BodyID crate = *level.body(level.crates[0]);
    const float mass = level.physics->mass(crate);
    struct Case {
        const char* name;
        vec3 from;
        vec3 velocity;
        bool predict;
        bool pushed;
    } cases[] = {
        {"head on", {1.5f, 0.05f, CharacterLevel::crateLane}, {2, 0, 0}, false, true},
        {"grazing", {3 - 0.4f - 0.32f, 0.05f, CharacterLevel::crateLane - 1}, {0.05f, 0, 3}, false, false},
        {"predicted", {1.5f, 0.05f, CharacterLevel::crateLane}, {2, 0, 0}, true, false},
    };
    for (const Case& k : cases) {
        CharacterController c;
        vec3 feet = level.settle(c, k.from);
        c.moveVelocity = k.velocity;
        int pushes = 0;
        for (int i = 0; i < 40; ++i) {
            // Clearing the velocity before each move lets every push be measured alone. The loop
            // does not step the world, so the crate stays in place however often it is pushed.
            level.physics->setLinearVelocity(crate, {});
            feet = k.predict ? level.physics->predictCharacter(c, feet, movementStep, std::nullopt)
                             : level.physics->moveCharacter(c, feet, movementStep, std::nullopt);
            const vec3 v = level.physics->linearVelocity(crate);
            if (v == vec3()) continue;
            ++pushes;
            // A push is a force held for one step: the speed gained is pushForce * dt / mass,
            // whatever the character's own speed.
            EXPECT_NEAR(length(v), movementStep * c.pushForce / mass, 1e-5f) << k.name;
        }
        EXPECT_EQ(pushes > 0, k.pushed) << k.name;
    }
    // Kinematic and static bodies are never pushed.
    CharacterController c;
    vec3 feet = level.settle(c, {-0.5f, 0.05f, CharacterLevel::platformLane});
    feet = walk(level, c, feet, {2, 0, 0}, 30);
    EXPECT_EQ(level.physics->linearVelocity(*level.body(level.platform)), vec3());
}

TEST(CharacterMovement, BadInputChangesNothingOrIsIgnored) {
    CharacterLevel level;
    CharacterController c;
    c.jump = c.grabLedge = c.mantle = c.drop = true;
    c.moveVelocity = {1, 0, 0};
    // A step of zero, negative or NaN length must return the feet as given and leave even the
    // request flags set, so they still count in the next valid step. Each value works on a copy so
    // that `c` stays the reference.
    for (float bad : {0.0f, -1.0f, std::nanf("")}) {
        CharacterController copy = c;
        EXPECT_EQ(level.physics->moveCharacter(copy, {1, 2, 3}, bad, std::nullopt), vec3(1, 2, 3));
        EXPECT_EQ(copy, c);
    }

    // Stale ground and ledge handles.
    BodyID gone = level.physics->addBody(boxBody({0, 5, 80}, vec3(0.5f), MotionType::kinematic));
    level.physics->removeBody(gone);
    CharacterController stale;
    vec3 feet = level.settle(stale, {0, 0.05f, CharacterLevel::flatLane});
    stale.groundBody = gone;
    stale.moveVelocity = {1, 0, 0};
    // The lost ground adds no velocity, and the step finds the real floor again by itself, so the
    // character stays grounded.
    feet = level.physics->moveCharacter(stale, feet, movementStep, std::nullopt);
    EXPECT_EQ(stale.groundVelocity, vec3());
    EXPECT_TRUE(stale.isGrounded);
    stale.mode = CharacterMode::hanging;
    stale.ledgeBody = gone;
    stale.verticalVelocity = 3;
    stale.launchVelocity = {1, 0, 0};
    // Hanging on a lost ledge ends in a step that does not move and also clears the planted launch
    // velocity.
    EXPECT_EQ(level.physics->moveCharacter(stale, feet, movementStep, std::nullopt), feet);
    EXPECT_EQ(stale.mode, CharacterMode::walking);
    EXPECT_FALSE(stale.ledgeBody);
    EXPECT_EQ(stale.launchVelocity, vec3());

    // A non-finite wanted velocity counts as zero, with one warning.
    int warnings = 0;
    // The handler is global and captures a local counter by reference, so it has to be taken out
    // again before this test ends. Its `level` parameter is the log level and hides the
    // CharacterLevel of the same name.
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& message) {
        if (level == EngineLog::Level::warning && message.find("non-finite") != std::string::npos) ++warnings;
    });
    Entity e = level.world.spawn(Transform({-3, 0.05f, CharacterLevel::flatLane}), CharacterController(),
                                 Collider(CharacterController().colliderShape(), CharacterController().colliderOffset()),
                                 RigidBody(MotionType::kinematic));
    level.update();
    level.world.modify<CharacterController>(e, [](CharacterController& k) {
        k.moveVelocity = {std::numeric_limits<float>::infinity(), 0, std::nanf("")};
    });
    // Five updates see the same bad velocity, yet the warning may come only once.
    for (int i = 0; i < 5; ++i) level.update();
    EngineLog::setHandler(nullptr);
    EXPECT_EQ(warnings, 1);
    const vec3 now = level.world.get<Transform>(e)->position;
    EXPECT_TRUE(isFinite(now));
    EXPECT_NEAR(now.x, -3, 1e-4f);
    EXPECT_TRUE(isFinite(level.physics->pose(*level.body(e))->position));
    // The bad value is replaced only for the move; the component keeps what was written to it.
    EXPECT_TRUE(std::isinf(level.world.get<CharacterController>(e)->moveVelocity.x));
}

TEST(CharacterMovement, PredictionMatchesTheMoveAndChangesNothing) {
    CharacterLevel level;
    Entity e = level.world.spawn(Transform({1.2f, 0.05f, CharacterLevel::crateLane}), CharacterController(),
                                 Collider(CharacterController().colliderShape(), CharacterController().colliderOffset()),
                                 RigidBody(MotionType::kinematic));
    for (int i = 0; i < 30; ++i) level.update();
    // The character's own body is handed to both calls, since this one, unlike the bare
    // controllers of the other tests, has a collider in the world.
    const BodyID body = *level.body(e);
    CharacterController c = *level.world.get<CharacterController>(e);
    const vec3 feet = level.world.get<Transform>(e)->position;
    c.moveVelocity = {2, 0, 1};
    c.jump = true;
    for (int i = 0; i < 3; ++i) {
        // Taken anew in each pass because the real move may push the crate. For the same reason
        // the prediction runs first: both calls then start from an equal world.
        const uint64_t before = stateHash(*level.physics);
        CharacterController predicted = c, moved = c;
        const vec3 p = level.physics->predictCharacter(predicted, feet, movementStep, body);
        EXPECT_EQ(stateHash(*level.physics), before);
        const vec3 m = level.physics->moveCharacter(moved, feet, movementStep, body);
        EXPECT_EQ(p, m);
        EXPECT_EQ(predicted, moved);
        // The first pass jumps, the later ones walk another way. Each starts from the same feet,
        // as the results are only compared and not carried on.
        c.jump = false;
        c.moveVelocity = {0.5f, 0, 2};
    }
}

TEST(CharacterMovement, SixtyFourWalkersGiveTheSameStateOnOneAndEightThreads) {
    uint64_t hashes[2] = {};
    int threads[2] = {1, 8};
    std::vector<vec3> feet[2];
    for (int run = 0; run < 2; ++run) {
        CharacterLevel level;
        // Set before the walkers are added and updated, so the whole run uses this number of
        // threads. Each run builds its own level and so starts from the same state.
        level.physics->jobs = std::make_shared<JobSystem>(threads[run]);
        std::vector<Entity> walkers = level.addWalkers(64);
        // Part way round the circuit, which closes after 240 steps.
        for (int i = 0; i < 150; ++i) level.update();
        hashes[run] = stateHash(*level.physics);
        for (const Entity& e : walkers) feet[run].push_back(level.world.get<Transform>(e)->position);
        // They went somewhere.
        EXPECT_GT(length(feet[run][0] - vec3(-6, 0.05f, 0)), 1);
    }
    // Exact equality, with no tolerance: work split over threads must not change the order in
    // which floats are added or contacts are handled.
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(feet[0], feet[1]);
}
