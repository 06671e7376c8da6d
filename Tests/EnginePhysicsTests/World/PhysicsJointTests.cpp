/*
 * Builds small PhysicsWorld scenes of one or two boxes, ties them with joints, steps them by
 * fixedTimestep and compares the resulting poses, contacts and slots with values worked out from
 * geometry. A descriptor goes in through addJoint, which returns a handle or nothing, and motion
 * is read back from pose and centerOfMass after each step. Worlds are local to their test, and to
 * each case where a test loops, so no simulation state carries over. The EngineLog handler is the
 * exception: it is global and has to be cleared by the test that sets it.
 */
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::testing;

namespace {

// Anchor and axis are given in world space; the world converts them to body space when the joint
// is added. An empty `b` ties body `a` to the world itself. Limits, anchorB and collideConnected
// keep their defaults, so tests that need them set them on the result.
JointDescriptor joint(JointKind kind, BodyID a, std::optional<BodyID> b, const vec3& anchor,
                      const vec3& axis = {0, 1, 0}) {
    JointDescriptor d;
    d.kind = kind;
    d.bodyA = a;
    d.bodyB = b;
    d.anchor = anchor;
    d.axis = axis;
    return d;
}

/// The angle of the body's rotation about `axis`, assuming it turns about that axis.
float angleAbout(const Quat& q, const vec3& axis) {
    // The imaginary part along a unit axis is sin(θ/2) and w is cos(θ/2), so atan2 gives the
    // signed half angle. For a quarter turn both are about 0.707, atan2 gives 0.785 and the result
    // is 1.571.
    return 2 * std::atan2(dot(q.imaginary(), axis), q.w());
}

} // namespace

TEST(PhysicsJoints, SlotsHandlesAndWhatTheWorldStores) {
    PhysicsWorld world;
    BodyID a = world.addBody(boxBody({0, 5, 0}));
    BodyID b = world.addBody(boxBody({3, 5, 0}));

    // An empty id and an id for a slot that was never filled are both refused, and a refused joint
    // must not use up a slot, as the later {0, 1} handle confirms.
    EXPECT_FALSE(world.addJoint(joint(JointKind::ball, BodyID{}, b, {})));
    EXPECT_FALSE(world.addJoint(joint(JointKind::ball, a, BodyID{9, 1}, {})));
    EXPECT_EQ(world.jointCount(), 0);

    // The axis is passed with length 2 on purpose: the stored one must come out as a unit vector.
    std::optional<JointID> first = world.addJoint(joint(JointKind::hinge, a, std::nullopt, {1, 5, 0}, {0, 0, 2}));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (JointID{0, 1}));
    const JointData& data = world.joints[0];
    // Index 0 stands for the world, whose frame is world space, so the anchor on side B is stored
    // unchanged.
    EXPECT_EQ(data.b, 0);
    EXPECT_EQ(data.localAnchorB, vec3(1, 5, 0));
    EXPECT_EQ(data.localAxisB, vec3(0, 0, 1));
    // Body `a` sits at (0, 5, 0), so the world anchor (1, 5, 0) becomes (1, 0, 0) in its frame.
    EXPECT_EQ(data.localAnchorA, vec3(1, 0, 0));
    world.removeJoint(*first);
    std::optional<JointID> second = world.addJoint(joint(JointKind::ball, a, b, {1, 5, 0}));
    // The freed slot 0 is used again with its generation raised from 1 to 2, which is how the old
    // handle is told from the new one.
    EXPECT_EQ(*second, (JointID{0, 2}));
    EXPECT_FALSE(world.contains(*first));
    // Removing through the stale handle must do nothing; matching on the index alone would delete
    // the new joint.
    world.removeJoint(*first);
    EXPECT_TRUE(world.contains(*second));

    JointDescriptor rod = joint(JointKind::distance, a, b, {0, 5, 0});
    rod.anchorB = vec3(2, 5, 0);
    // The rest length comes from the distance between the two anchors, here 2. Without anchorB
    // both ends share one anchor and the length is 0.
    EXPECT_EQ(world.joints[world.addJoint(rod)->index].length, 2);
    rod.anchorB.reset();
    EXPECT_EQ(world.joints[world.addJoint(rod)->index].length, 0);
    EXPECT_EQ(world.jointCount(), 3);

    // Removing a body removes its joints.
    world.removeBody(b);
    // The ball joint and both rods were attached to `b`, so all three go, and their pair records
    // with them.
    EXPECT_EQ(world.jointCount(), 0);
    EXPECT_TRUE(world.jointPairs.empty());
}

TEST(PhysicsJoints, JointsWithoutCollideConnectedFilterTheirPair) {
    PhysicsWorld world;
    // Without gravity the overlapping boxes are not pulled along, so contact changes come from the
    // joints.
    world.gravity = {};
    BodyID a = world.addBody(boxBody({0, 0, 0}));
    BodyID b = world.addBody(boxBody({0, 0.9f, 0}));
    world.step(world.fixedTimestep);
    ASSERT_EQ(world.touchingContactCount(), 1);
    // Drops the event from the first touch, so that the later empty check sees only what adding
    // joints causes.
    world.clearEvents();

    JointDescriptor keep = joint(JointKind::ball, a, b, {0, 0.45f, 0});
    keep.collideConnected = true;
    world.addJoint(keep);
    EXPECT_EQ(world.contactCount(), 1);

    // Two filtering joints on one pair: the contact goes as soon as they are added, without a
    // step, and must stay away until both are removed.
    JointID j1 = *world.addJoint(joint(JointKind::ball, a, b, {0, 0.45f, 0}));
    JointID j2 = *world.addJoint(joint(JointKind::ball, a, b, {0, 0.45f, 0}));
    EXPECT_EQ(world.contactCount(), 0);
    EXPECT_TRUE(world.events().empty()) << "no end event for a contact a joint deletes";
    world.removeJoint(j1);
    world.step(world.fixedTimestep);
    EXPECT_EQ(world.contactCount(), 0);
    world.removeJoint(j2);
    world.step(world.fixedTimestep);
    // The `keep` joint still ties the pair, but as it allows collision the next step finds the
    // contact again.
    EXPECT_EQ(world.contactCount(), 1);
}

TEST(PhysicsJoints, APendulumKeepsItsLength) {
    for (JointKind kind : {JointKind::ball, JointKind::distance}) {
        PhysicsWorld world;
        BodyDescriptor bob = boxBody({2, 5, 0}, vec3(0.1f));
        bob.allowSleep = false;
        BodyID id = world.addBody(bob);
        JointDescriptor d = joint(kind, id, std::nullopt, {0, 5, 0});
        // A distance joint takes its length from two anchors, so it runs from the bob's centre to
        // the pivot, 2 apart. The ball joint gets the same arm from a single anchor at the pivot.
        if (kind == JointKind::distance) {
            d.anchor = {2, 5, 0};
            d.anchorB = vec3(0, 5, 0);
        }
        world.addJoint(d);
        float lowest = 5;
        for (int i = 0; i < 240; ++i) {
            world.step(world.fixedTimestep);
            vec3 c = *world.centerOfMass(id);
            EXPECT_NEAR(length(c - vec3(0, 5, 0)), 2, 0.02f) << int(kind) << " step " << i;
            lowest = std::min(lowest, c.y);
        }
        // The pivot is at height 5 and the arm is 2 long, so the bottom of the swing is at 3.
        EXPECT_LT(lowest, 3.1f) << "it swings through the bottom";
    }
}

TEST(PhysicsJoints, AFixedJointHoldsPoseAgainstGravity) {
    PhysicsWorld world;
    BodyID box = world.addBody(boxBody({1, 5, 0}));
    world.addJoint(joint(JointKind::fixed, box, std::nullopt, {0, 5, 0}));
    // The impulse acts 0.5 from the centre, so it both pushes the box along z and twists it about
    // y. The joint has to absorb both.
    world.applyImpulse(box, {0, 0, 500}, vec3(1.5f, 5, 0));
    for (int i = 0; i < 120; ++i) world.step(world.fixedTimestep);
    Pose p = *world.pose(box);
    EXPECT_NEAR(length(p.position - vec3(1, 5, 0)), 0, 0.01f);
    // The absolute value is taken because q and −q are the same rotation. A w of 0.999 allows a
    // turn of about 0.09 radians.
    EXPECT_GT(std::fabs(p.rotation.w()), 0.999f);
}

TEST(PhysicsJoints, AHingeTurnsOnlyAboutItsAxisWithinItsLimits) {
    struct Case {
        std::optional<float> minAngle, maxAngle;
        float spin;
        // An expectHigh of 100 marks the row without limits, which is judged by its final angle
        // rather than its extreme.
        float expectLow, expectHigh;
    };
    // Limits bound the turn of the second body (the world) relative to the
    // first (the door): the door turning by θ is a twist of −θ.
    for (Case c : {Case{std::nullopt, std::nullopt, 4, 1.0f, 100}, Case{std::nullopt, 0.5f, -4, 0.45f, 0.52f},
                   Case{-0.3f, std::nullopt, 4, -0.32f, -0.27f}}) {
        PhysicsWorld world;
        world.gravity = {};
        BodyDescriptor door = boxBody({0.5f, 0, 0}, {0.5f, 1, 0.05f});
        door.allowSleep = false;
        BodyID id = world.addBody(door);
        JointDescriptor d = joint(JointKind::hinge, id, std::nullopt, {0, 0, 0}, {0, 1, 0});
        if (c.minAngle || c.maxAngle) d.limits = JointLimits{std::nullopt, c.minAngle, c.maxAngle};
        world.addJoint(d);
        // A push about the hinge axis and one across it.
        world.setAngularVelocity(id, {1.5f, c.spin, 0});
        float angle = 0, extreme = 0;
        for (int i = 0; i < 60; ++i) {
            world.step(world.fixedTimestep);
            Quat q = world.pose(id)->rotation;
            vec3 axis = q * vec3(0, 1, 0);
            EXPECT_GT(axis.y, 0.999f) << "step " << i;
            // Negated to turn the door's rotation into the joint's twist: a spin of 4 drives the
            // twist down towards minAngle, a spin of −4 up towards maxAngle.
            angle = -angleAbout(q, {0, 1, 0});
            // Keeps the sign of the widest twist, since the door may have turned back from its
            // limit by the last step.
            if (std::fabs(angle) > std::fabs(extreme)) extreme = angle;
            if (c.maxAngle) {
                EXPECT_LT(angle, *c.maxAngle + 0.05f);
            }
            if (c.minAngle) {
                EXPECT_GT(angle, *c.minAngle - 0.05f);
            }
        }
        if (c.expectHigh < 100) {
            EXPECT_GE(extreme, c.expectLow) << "it reaches its limit";
            EXPECT_LE(extreme, c.expectHigh);
        } else {
            EXPECT_GT(std::fabs(angle), c.expectLow) << "free about its axis";
        }
        // The door's centre must stay where the rotation carries (0.5, 0, 0), which shows the
        // hinge point never left the origin.
        EXPECT_NEAR(length(*world.centerOfMass(id) - world.pose(id)->rotation * vec3(0.5f, 0, 0)), 0, 0.01f);
    }
}

TEST(PhysicsJoints, ABallJointsSwingStopsAtItsCone) {
    for (std::optional<float> swing : {std::optional<float>(0.5f), std::optional<float>()}) {
        PhysicsWorld world;
        world.gravity = {};
        BodyDescriptor ball = boxBody({}, vec3(0.2f));
        ball.allowSleep = false;
        BodyID id = world.addBody(ball);
        JointDescriptor d = joint(JointKind::ball, id, std::nullopt, {}, {1, 0, 0});
        if (swing) d.limits = JointLimits{swing, std::nullopt, std::nullopt};
        world.addJoint(d);
        world.setAngularVelocity(id, {0, 0, 2});
        float widest = 0;
        for (int i = 0; i < 60; ++i) {
            world.step(world.fixedTimestep);
            vec3 axis = world.pose(id)->rotation * vec3(1, 0, 0);
            // The x of the turned unit axis is the cosine of the swing. Rounding can push it just
            // past 1, where acos gives NaN, and std::max would then silently keep the old value.
            widest = std::max(widest, std::acos(std::clamp(axis.x, -1.0f, 1.0f)));
            EXPECT_NEAR(length(*world.centerOfMass(id)), 0, 1e-3f);
        }
        if (swing) {
            EXPECT_LT(widest, 0.52f);
            EXPECT_GT(widest, 0.45f);
        } else {
            EXPECT_GT(widest, 1.5f);
        }
    }
}

TEST(PhysicsJoints, LimitsOnLongArmsHoldUnderLoad) {
    // A small bob on a long arm, dropped from level and pulled down by four
    // times its weight more: the limit row once turned the bob about its own
    // centre, the point row undid it, and the arm swung past its limit.
    struct Case {
        JointKind kind;
        float length;
    };
    for (Case c : {Case{JointKind::ball, 1}, Case{JointKind::ball, 8}, Case{JointKind::hinge, 1},
                   Case{JointKind::hinge, 8}}) {
        SCOPED_TRACE(std::string(EnumText<JointKind>::name(c.kind)) + " " + std::to_string(c.length));
        Pose final[2];
        for (int64_t threads : {1, 8}) {
            PhysicsWorld world;
            world.jobs = std::make_shared<JobSystem>(threads);
            BodyDescriptor bob = boxBody({c.length, 10, 0}, vec3(0.1f));
            bob.allowSleep = false;
            BodyID id = world.addBody(bob);
            // The ball's cone axis lies along the arm, so the swing is the arm's tilt from level.
            // The hinge axis is z, so gravity turns the arm in the xy plane.
            JointDescriptor d = joint(c.kind, id, std::nullopt, {0, 10, 0}, c.kind == JointKind::ball ? vec3(1, 0, 0) : vec3(0, 0, 1));
            d.limits = c.kind == JointKind::ball ? JointLimits{0.5f, std::nullopt, std::nullopt}
                                                 : JointLimits{std::nullopt, -0.5f, 0.5f};
            ASSERT_TRUE(world.addJoint(d));
            float widest = 0;
            for (int i = 0; i < 300; ++i) {
                // Applied again before every step, so the load lasts for the whole run.
                world.applyForce(id, {0, -4 * 9.81f * world.mass(id), 0});
                world.step(world.fixedTimestep);
                const Quat q = world.pose(id)->rotation;
                // The hinge angle loses its sign, which is harmless because the limits are
                // symmetric at ±0.5.
                const float angle = c.kind == JointKind::ball
                                        ? std::acos(std::clamp((q * vec3(1, 0, 0)).x, -1.0f, 1.0f))
                                        : std::fabs(angleAbout(q, {0, 0, 1}));
                widest = std::max(widest, angle);
            }
            EXPECT_GT(widest, 0.49f) << "it reaches its limit";
            EXPECT_LT(widest, 0.505f) << threads << " threads";
            // The tolerance grows with the arm: 0.01 at length 1, 0.08 at length 8.
            EXPECT_NEAR(length(*world.centerOfMass(id) - vec3(0, 10, 0)), c.length, 0.01f * c.length);
            final[threads == 1 ? 0 : 1] = *world.pose(id);
        }
        // Compared exactly, not within a tolerance: the thread count must not change a single bit
        // of the outcome.
        EXPECT_EQ(final[0], final[1]) << "one thread and eight agree";
    }
}

TEST(PhysicsJoints, OpposedTwistLimitsWarnOnce) {
    int warnings = 0;
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& message) {
        if (level == EngineLog::Level::warning && message.find("minAngle") != std::string::npos) ++warnings;
    });
    PhysicsWorld world;
    BodyID a = world.addBody(boxBody({}));
    JointDescriptor d = joint(JointKind::hinge, a, std::nullopt, {});
    // The minimum lies above the maximum, which should warn; the second descriptor has them in
    // order and should not.
    d.limits = JointLimits{std::nullopt, 0.5f, 0.2f};
    world.addJoint(d);
    d.limits = JointLimits{std::nullopt, 0.1f, 0.2f};
    world.addJoint(d);
    // The handler captures the local counter by reference, so it must be gone before the test
    // returns.
    EngineLog::setHandler(nullptr);
    EXPECT_EQ(warnings, 1);
    // The opposed joint is still in the world, so this checks that limits no angle can satisfy do
    // not blow up the solver.
    for (int i = 0; i < 30; ++i) world.step(world.fixedTimestep);
    EXPECT_TRUE(std::isfinite(world.pose(a)->position.y));
}

TEST(PhysicsJoints, KindsAndLimitsCodeByName) {
    EXPECT_EQ(AssetJSON::decodeFile<JointKind>("\"hinge\""), JointKind::hinge);
    EXPECT_THROW(AssetJSON::decodeFile<JointKind>("\"slider\""), DecodingError);
    EXPECT_EQ(EnumText<MotionType>::name(MotionType::staticBody), "static");
    EXPECT_EQ(EnumText<PhysicsEvent::Kind>::fromName("triggerStayed"), PhysicsEvent::Kind::triggerStayed);
    // An unknown name gives an empty result here, whereas decoding one from JSON throws.
    EXPECT_FALSE(EnumText<PhysicsEvent::Kind>::fromName("collision"));
    // The arguments are swing, minAngle and maxAngle in degrees: 90 becomes π/2, 45 becomes π/4,
    // and an absent limit stays absent.
    JointLimits limits = JointLimits::degrees(90, std::nullopt, 45);
    EXPECT_NEAR(*limits.swing, 1.5707963f, 1e-6f);
    EXPECT_NEAR(*limits.maxAngle, 0.7853981f, 1e-6f);
    EXPECT_FALSE(limits.minAngle);
}
