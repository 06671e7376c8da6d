/*
 * Puts joints into a physics world and checks both the stored joint data and the motion that
 * follows. Most tests add bodies with the shared scene helpers, start from a revolute descriptor
 * and change its kind, limits or motor, then step at 1/60 s and read poses, angles or impulses. A
 * handle pairs a slot index with a generation, and many checks use the index to read the joint's
 * slot directly. The last test runs one large scene on one and on eight threads and compares
 * hashes of the final state.
 */
#include "EnginePhysics/Physics2D/ContactSolver2D.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EngineScene/Jobs/JobSystem.h"

#include "World2DScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>
#include <limits>

using namespace quarn;
using namespace quarn::world2dScenes;

namespace joints2dTests {

// At this length 60 steps are one second of simulated time.
constexpr float jointStep = 1.0f / 60.0f;
using Kind = PhysicsEvent2D::Kind;

// The anchor is given in world space, and the world derives the local anchors from it. Fields not
// set here keep the descriptor's defaults, so tests of other kinds start from this and overwrite
// kind.
Joint2DDescriptor revoluteAt(Body2DID a, std::optional<Body2DID> b, vec2 anchor) {
    Joint2DDescriptor d;
    d.kind = Joint2DKind::revolute;
    d.bodyA = a;
    d.bodyB = b;
    d.anchor = anchor;
    return d;
}

TEST(Joints2D, AddingReadsTheDescriptor) {
    PhysicsWorld2D w;
    const Body2DID a = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    const Body2DID b = w.addBody(boxBody({3, 0}, {0.5f, 0.5f}));

    // An absent second body is the anchor body; a stale one refuses.
    const std::optional<Joint2DID> pinned = w.addJoint(revoluteAt(a, std::nullopt, {0, 1}));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(w.joints[pinned->index].b, 0);
    EXPECT_EQ(w.joints[pinned->index].localAnchorA, vec2(0, 1));
    const Body2DID gone = w.addBody(boxBody({9, 0}, {0.5f, 0.5f}));
    w.removeBody(gone);
    EXPECT_FALSE(w.addJoint(revoluteAt(a, gone, {0, 0})));
    EXPECT_FALSE(w.addJoint(revoluteAt(gone, b, {0, 0})));
    // A body joined to itself is refused.
    EXPECT_FALSE(w.addJoint(revoluteAt(a, a, {0, 0})));

    // Limits are ordered; a revolute ignores anchorB.
    Joint2DDescriptor limited = revoluteAt(a, b, {1.5f, 0});
    limited.lowerAngle = 1;
    limited.upperAngle = -1;
    limited.anchorB = vec2(10, 10);
    const JointData2D& l = w.joints[w.addJoint(limited)->index];
    EXPECT_EQ(l.lowerAngle, -1);
    EXPECT_EQ(l.upperAngle, 1);
    // The anchor (1.5, 0) lies 1.5 to the left of body b at (3, 0). Had anchorB been used, this
    // would be (7, 10).
    EXPECT_EQ(l.localAnchorB, vec2(-1.5f, 0));
    EXPECT_EQ(l.restLength, 0);

    // Distance rest lengths: the anchors' distance, 0 without anchorB, or as given.
    struct Case {
        std::optional<vec2> anchorB;
        std::optional<float> length;
        float rest;
    };
    // The anchors (3, 0) and (3, 2) lie 2 apart. The last row keeps them, so its 0.5 shows that a
    // given length wins over the measured one.
    for (const Case& c : {Case{vec2(3, 2), std::nullopt, 2}, Case{std::nullopt, std::nullopt, 0},
                          Case{vec2(3, 2), 0.5f, 0.5f}}) {
        Joint2DDescriptor d = revoluteAt(a, b, {3, 0});
        d.kind = Joint2DKind::distance;
        d.anchorB = c.anchorB;
        d.length = c.length;
        EXPECT_EQ(w.joints[w.addJoint(d)->index].restLength, c.rest);
    }
    // One pinned, one limited and three distance joints: the refused calls left nothing behind.
    EXPECT_EQ(w.jointCount(), 5);
}

TEST(Joints2D, SlotsAreReusedUnderANewGeneration) {
    PhysicsWorld2D w;
    const Body2DID a = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    const Joint2DID first = *w.addJoint(revoluteAt(a, std::nullopt, {0, 0}));
    w.removeJoint(first);
    EXPECT_FALSE(w.contains(first));
    // Removal also resets the slot's fields, so no setting of the old joint reaches the next one.
    // The slot has to be read before the next addJoint, which fills it again.
    const JointData2D& blank = w.joints[first.index];
    EXPECT_FALSE(blank.isAlive);
    EXPECT_EQ(blank.maxLength, std::numeric_limits<float>::infinity());
    EXPECT_EQ(blank.axis, vec2(0, 1));
    const Joint2DID second = *w.addJoint(revoluteAt(a, std::nullopt, {0, 0}));
    EXPECT_EQ(second.index, first.index);
    // Both handles have the same index, so only the higher generation marks the first one as
    // stale.
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_TRUE(w.contains(second));
    EXPECT_FALSE(w.contains(first));
    // Removing a body removes its joints.
    w.removeBody(a);
    EXPECT_FALSE(w.contains(second));
    EXPECT_EQ(w.jointCount(), 0);
}

TEST(Joints2D, ANonCollidingJointFiltersThePairUntilItsLastJointGoes) {
    PhysicsWorld2D w;
    w.gravity = {0, 0};
    const Body2DID a = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    // Centres 0.9 apart with half widths of 0.5 overlap by 0.1, so the boxes touch in the first
    // step.
    const Body2DID b = w.addBody(boxBody({0.9f, 0}, {0.5f, 0.5f}));
    w.step(jointStep);
    ASSERT_EQ(w.touchingContactCount(), 1);
    // Drops what the step reported, so the single event expected below can only come from
    // addJoint.
    w.clearEvents();

    const Joint2DID one = *w.addJoint(revoluteAt(a, b, {0.45f, 0}));
    // The dropped touching contact reports its end.
    EXPECT_EQ(w.contactCount(), 0);
    ASSERT_EQ(w.events().size(), 1u);
    EXPECT_EQ(w.events()[0].kind, Kind::collisionEnded);
    const Joint2DID two = *w.addJoint(revoluteAt(a, b, {0.45f, 0.2f}));
    // Index 0 is the anchor body, so the two boxes are 1 and 2. The pair keeps a count, not a
    // flag, so that removing one of two joints does not let the boxes collide again.
    EXPECT_EQ(w.jointPairs.at(PhysicsWorld2D::pairKey(1, 2)), 2);
    w.removeJoint(one);
    w.step(jointStep);
    EXPECT_EQ(w.contactCount(), 0);
    w.removeJoint(two);
    EXPECT_TRUE(w.jointPairs.empty());
    w.step(jointStep);
    EXPECT_EQ(w.contactCount(), 1);
}

TEST(Joints2D, RevoluteAngleUnwrapsAndLimitsAndMotorsFollowTheirSetters) {
    PhysicsWorld2D w;
    w.gravity = {0, 0};
    // The angle is body b's relative to body a.
    const Body2DID hub = w.addBody(circleBody({0, 0}, 0.1f, MotionType::staticBody));
    const Body2DID wheel = w.addBody(circleBody({0, 0}, 0.5f));
    const Joint2DID pin = *w.addJoint(revoluteAt(hub, wheel, {0, 0}));
    // 1.5 turns counter-clockwise read as 3π, not -π.
    w.setAngularVelocity(wheel, 3 * 3.1415925f);
    // One second at 3π rad/s. Unwrapping compares successive angles, which works while a step
    // turns less than half a turn; here it is about 0.16 rad.
    for (int k = 0; k < 60; ++k) w.step(jointStep);
    EXPECT_NEAR(*w.jointAngle(pin), 3 * 3.1415925f, 0.05f);

    w.setLimits(pin, -1, 1);
    JointData2D& j = w.joints[pin.index];
    EXPECT_TRUE(j.enableLimit);
    // The impulses are planted by hand and no step runs before the checks, so the zeros below can
    // only come from setLimits.
    j.lowerImpulse = 1;
    j.upperImpulse = 2;
    // One absent bound switches off the whole limit, even though the other is given.
    w.setLimits(pin, 0.5f, std::nullopt);
    EXPECT_FALSE(j.enableLimit);
    EXPECT_EQ(j.lowerImpulse, 0);
    EXPECT_EQ(j.upperImpulse, 0);

    // The limit has to be off by now: the wheel stands near 3π, far outside -1 to 1, and a live
    // limit would work against the motor. The large torque cap lets the motor slow the wheel from
    // 3π to 2 rad/s within the 30 steps.
    w.setMotor(pin, 2.0f, 1e5f);
    EXPECT_TRUE(j.enableMotor);
    for (int k = 0; k < 30; ++k) w.step(jointStep);
    EXPECT_NEAR(w.angularVelocity(wheel), 2.0f, 0.05f);
    w.setMotor(pin, std::nullopt, std::nullopt);
    EXPECT_FALSE(j.enableMotor);
    EXPECT_EQ(j.motorImpulse, 0);
    // The index is that of a live joint, but the generation is one ahead, so the answer must be
    // empty.
    EXPECT_FALSE(w.jointAngle(Joint2DID{pin.index, pin.generation + 1}));
}

TEST(Joints2D, ALimitedRevoluteStopsAtItsBound) {
    PhysicsWorld2D w;
    w.gravity = {0, 0};
    const Body2DID hub = w.addBody(circleBody({0, 0}, 0.1f, MotionType::staticBody));
    const Body2DID wheel = w.addBody(circleBody({0, 0}, 0.5f));
    Joint2DDescriptor d = revoluteAt(hub, wheel, {0, 0});
    d.enableLimit = true;
    d.lowerAngle = -0.5f;
    d.upperAngle = 0.5f;
    const Joint2DID pin = *w.addJoint(d);
    // At 5 rad/s the wheel reaches 0.5 after 0.1 s, about 6 steps. The rest of the second shows
    // that it neither creeps past the bound nor bounces far back.
    w.setAngularVelocity(wheel, 5);
    for (int k = 0; k < 60; ++k) w.step(jointStep);
    EXPECT_LT(*w.jointAngle(pin), 0.55f);
    EXPECT_GT(*w.jointAngle(pin), 0.3f);
}

TEST(Joints2D, APendulumKeepsItsPivotAndAWeldHoldsItsPose) {
    PhysicsWorld2D w;
    const Body2DID bob = w.addBody(boxBody({2, 0}, {0.2f, 0.2f}));
    const Joint2DID pin = *w.addJoint(revoluteAt(bob, std::nullopt, {0, 0}));
    const Body2DID shelf = w.addBody(boxBody({0, 5}, {1, 0.1f}));
    // The weld sits at the shelf's left end, one unit from its centre, so gravity also tries to
    // turn the shelf. The angle check below therefore tests the weld's hold on rotation as well as
    // on position.
    Joint2DDescriptor weld = revoluteAt(shelf, std::nullopt, {-1, 5});
    weld.kind = Joint2DKind::weld;
    w.addJoint(weld);
    for (int k = 0; k < 120; ++k) w.step(jointStep);
    const JointData2D& j = w.joints[pin.index];
    // The side that is not the anchor body is the bob. Its centre plus its rotated local anchor
    // gives the pivot in world space, which must still be the origin where the joint was made.
    const Body2D& b = w.bodies[j.b == 0 ? j.a : j.b];
    EXPECT_NEAR(length2(b.center + b.pose.rotation.rotate(j.localAnchorA)), 0, 0.02f);
    EXPECT_LT(w.pose(bob)->position.y, -0.5f);
    EXPECT_NEAR(w.pose(shelf)->position.y, 5, 0.05f);
    EXPECT_NEAR(w.pose(shelf)->angle(), 0, 0.02f);
}

TEST(Joints2D, DistanceBoundsActOnlyOnSprings) {
    struct Case {
        const char* name;
        // A hertz of 0 makes a rigid rod and a positive one a spring, and only the spring uses the
        // two length bounds.
        float hertz, minLength, maxLength;
        float below, above;  // the joint's length after the pull stays within these
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Rest length 2, pulled apart fast: a rod holds 2, a spring's max bound
    // does nothing (infinite), its min bound stops a push inwards.
    const Case cases[] = {
        {"rod ignores its bounds", 0, 1.9f, 2.05f, 1.95f, 2.05f},
        {"spring without bounds stretches", 5, 0, inf, 2.2f, 100},
    };
    for (const Case& c : cases) {
        PhysicsWorld2D w;
        w.gravity = {0, 0};
        const Body2DID a = w.addBody(circleBody({0, 0}, 0.1f, MotionType::staticBody));
        const Body2DID b = w.addBody(circleBody({2, 0}, 0.1f));
        Joint2DDescriptor d = revoluteAt(b, a, {2, 0});
        d.kind = Joint2DKind::distance;
        d.anchorB = vec2(0, 0);
        d.hertz = c.hertz;
        d.dampingRatio = 0;
        d.minLength = c.minLength;
        d.maxLength = c.maxLength;
        d.collideConnected = true;
        w.addJoint(d);
        // Unhindered, 20 units per second would carry b 3.3 units in the 10 steps, so staying
        // within 2.05 takes a rod that really holds.
        w.setLinearVelocity(b, {20, 0});
        float longest = 0;
        for (int k = 0; k < 10; ++k) {
            w.step(jointStep);
            // The other body is static at the origin and b moves along x, so its x is the joint's
            // length.
            longest = std::max(longest, w.pose(b)->position.x);
        }
        EXPECT_GE(longest, c.below) << c.name;
        EXPECT_LE(longest, c.above) << c.name;
    }
    // A spring with minLength 1: a push inwards stops near 1.
    for (float minLength : {1.0f, 0.0f}) {
        PhysicsWorld2D w;
        w.gravity = {0, 0};
        const Body2DID a = w.addBody(circleBody({0, 0}, 0.1f, MotionType::staticBody));
        const Body2DID b = w.addBody(circleBody({2, 0}, 0.1f));
        Joint2DDescriptor d = revoluteAt(b, a, {2, 0});
        d.kind = Joint2DKind::distance;
        d.anchorB = vec2(0, 0);
        d.hertz = 0.5f;
        d.minLength = minLength;
        w.addJoint(d);
        // At 30 units per second the 10 steps could cover 5 units, and a spring of 0.5 Hz hardly
        // slows that. Only the bound can stop b near 1, and the run with minLength 0 confirms it
        // by passing 0.9.
        w.setLinearVelocity(b, {-30, 0});
        float nearest = 10;
        for (int k = 0; k < 10; ++k) {
            w.step(jointStep);
            nearest = std::min(nearest, w.pose(b)->position.x);
        }
        if (minLength > 0)
            EXPECT_GT(nearest, 0.9f);
        else
            EXPECT_LT(nearest, 0.9f);
    }
}

TEST(Joints2D, AMouseJointIsForceCappedAndDampsSpin) {
    PhysicsWorld2D w;
    w.gravity = {0, 0};
    const Body2DID box = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    const Body2DID wall = w.addBody(boxBody({5, 0}, {0.5f, 0.5f}, MotionType::staticBody));
    // A static body cannot be dragged, so no joint is made for it.
    EXPECT_FALSE(w.addMouseJoint(wall, {0, 0}, 10, 5, 0.7f));
    const Joint2DID mouse = *w.addMouseJoint(box, {0, 0}, 10, 5, 0.7f);
    // The target is 100 units away, so the spring asks for far more than the allowed force of 10
    // and the cap has to act.
    w.setMouseTarget(mouse, {100, 0});
    SolverSettings2D settings = SolverSettings2D::make(w, jointStep);
    const float h = settings.h;
    for (int k = 0; k < 5; ++k) {
        w.step(jointStep);
        // The cap is a force, while the joint stores an impulse, so the bound is 10 times the
        // substep length h. The factor leaves room for rounding.
        EXPECT_LE(length2(w.joints[mouse.index].linearImpulse), 10 * h * 1.0001f);
    }
    // The spin damping alone: the box turns at its centre, the target on it.
    PhysicsWorld2D spin;
    spin.gravity = {0, 0};
    const Body2DID s = spin.addBody(circleBody({0, 0}, 0.5f));
    // A maximum force of 0 silences the pull towards the target, which leaves the damping as the
    // joint's only effect.
    spin.addMouseJoint(s, {0, 0}, 0, 5, 0.7f);
    spin.setAngularVelocity(s, 1);
    spin.step(jointStep);
    const float hs = SolverSettings2D::make(spin, jointStep).h;
    // Each substep divides the spin by 1 + 4h, the implicit form of damping at rate 4, so a start
    // value of 1 ends as that factor to the power of the substep count.
    EXPECT_NEAR(spin.angularVelocity(s), std::pow(1 / (1 + 4 * hs), float(spin.substeps)), 1e-5f);
}

TEST(Joints2D, NonFiniteInputNeverReachesAJoint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PhysicsWorld2D w;
    const Body2DID a = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    EXPECT_FALSE(w.addJoint(revoluteAt(a, std::nullopt, {nan, 0})));
    EXPECT_FALSE(w.addMouseJoint(a, {0, nan}, 10, 5, 0.7f));
    // A bad anchor refuses the joint, but a bad setting is replaced and the joint is still made:
    // the speed becomes 0 and the length bound infinite.
    Joint2DDescriptor d = revoluteAt(a, std::nullopt, {0, 0});
    d.motorSpeed = nan;
    d.maxLength = nan;
    const Joint2DID j = *w.addJoint(d);
    EXPECT_EQ(w.joints[j.index].motorSpeed, 0);
    EXPECT_EQ(w.joints[j.index].maxLength, std::numeric_limits<float>::infinity());
    // A NaN speed or bound switches the motor or the limit off, as an absent one does.
    w.setMotor(j, nan, nan);
    EXPECT_FALSE(w.joints[j.index].enableMotor);
    EXPECT_EQ(w.joints[j.index].maxMotorTorque, 0);
    w.setLimits(j, nan, 1);
    EXPECT_FALSE(w.joints[j.index].enableLimit);
    const Joint2DID mouse = *w.addMouseJoint(a, {0, 0}, 10, 5, 0.7f);
    // A bad target is ignored and the previous one stays in force.
    w.setMouseTarget(mouse, {nan, 0});
    EXPECT_EQ(w.joints[mouse.index].target, vec2(0, 0));
    // A NaN spreads through each sum it enters, so a position still finite after ten steps shows
    // that none got into the solver.
    for (int k = 0; k < 10; ++k) w.step(jointStep);
    EXPECT_TRUE(isFinite2(w.pose(a)->position));
}

/// Every kind of joint at once: two chains made in opposite directions (one
/// link limited, one motored), a weld, a rod, a bounded spring, a mouse joint
/// dragged along, and boxes dropped across the chains.
uint64_t runEveryJointKind(int64_t threads) {
    PhysicsWorld2D w;
    // The thread count is the only difference between runs. Bodies and joints must be added in the
    // same order from the same numbers, or the hashes could not be compared.
    w.jobs = std::make_shared<JobSystem>(threads);
    addGround(w, 0, 40);
    std::optional<Body2DID> previous;
    std::vector<Joint2DID> made;
    for (int i = 0; i < 12; ++i) {
        const Body2DID link = w.addBody(boxBody({0.5f + float(i), 8}, {0.5f, 0.125f}));
        // The first link has no previous one and hangs from the anchor body. Each later link i is
        // joined to its predecessor at x = i, where their ends meet.
        Joint2DDescriptor d = revoluteAt(link, previous, {float(i), 8});
        if (i == 4) {
            d.enableLimit = true;
            d.lowerAngle = -0.05f;
            d.upperAngle = 0.02f;
        }
        if (i == 7) {
            d.enableMotor = true;
            d.motorSpeed = 1.5f;
            d.maxMotorTorque = 20;
        }
        made.push_back(*w.addJoint(d));
        previous = link;
    }
    // Without this the second chain would hang from the last link of the first one.
    previous.reset();
    for (int i = 0; i < 8; ++i) {
        const Body2DID link = w.addBody(boxBody({-0.5f - float(i), 6}, {0.5f, 0.125f}));
        // Here the older link is body a and the new one body b, the reverse of the first chain, so
        // both index orders reach the solver.
        made.push_back(previous ? *w.addJoint(revoluteAt(*previous, link, {-float(i), 6}))
                                : *w.addJoint(revoluteAt(link, std::nullopt, {0, 6})));
        previous = link;
    }
    const Body2DID shelf = w.addBody(boxBody({-12, 4}, {1, 0.1f}));
    Joint2DDescriptor weld = revoluteAt(shelf, std::nullopt, {-13, 4});
    weld.kind = Joint2DKind::weld;
    made.push_back(*w.addJoint(weld));
    const Body2DID left = w.addBody(circleBody({15, 3}, 0.3f)), right = w.addBody(circleBody({17, 3}, 0.3f));
    Joint2DDescriptor rod = revoluteAt(left, right, {15, 3});
    rod.kind = Joint2DKind::distance;
    rod.anchorB = vec2(17, 3);
    made.push_back(*w.addJoint(rod));
    Joint2DDescriptor spring = revoluteAt(right, std::nullopt, {17, 3});
    spring.kind = Joint2DKind::distance;
    spring.anchorB = vec2(19, 7);
    spring.hertz = 2;
    spring.dampingRatio = 0.3f;
    // The anchors (17, 3) and (19, 7) are sqrt(20), about 4.47, apart. Bounds of 4.4 and 4.6 lie
    // close on both sides, so a small swing is enough to reach them.
    spring.minLength = 4.4f;
    spring.maxLength = 4.6f;
    made.push_back(*w.addJoint(spring));
    const Body2DID dragged = w.addBody(boxBody({-20, 1}, {0.5f, 0.5f}));
    const Joint2DID mouse = *w.addMouseJoint(dragged, {-20, 1.2f}, 500, 5, 0.7f);
    made.push_back(mouse);
    // The boxes start at x = 1.5 to 11.5, above the first chain, each one unit higher than the
    // last, so they arrive one after another.
    for (int k = 0; k < 6; ++k) w.addBody(boxBody({1.5f + 2 * float(k), 10 + float(k)}, {0.3f, 0.3f}));
    for (int i = 0; i < 240; ++i) {
        // Over the 240 steps the target climbs from (-20, 1.2) to about (-8, 6), passing close to
        // the welded shelf at (-12, 4).
        w.setMouseTarget(mouse, {-20 + 0.05f * float(i), 1.2f + 0.02f * float(i)});
        w.step(jointStep);
    }
    uint64_t h = stateHash(w);
    // Joint angles and accumulated impulses go into the hash too, so a difference that has not yet
    // moved a body still shows. The handles must all be alive here, because the optional angle is
    // read without a test.
    for (Joint2DID id : made) {
        const JointData2D& j = w.joints[id.index];
        for (float v : {*w.jointAngle(id), j.lastRawAngle, j.linearImpulse.x, j.linearImpulse.y, j.angularImpulse,
                        j.motorImpulse, j.lowerImpulse, j.upperImpulse, j.axialImpulse})
            mix(h, v);
    }
    return h;
}

TEST(Joints2D, EveryJointKindStepsToTheSameBitsOnOneAndEightThreads) {
    // Pinned: a change to the joint passes that moves any float operation
    // shows here, not only as a different swing.
    const uint64_t one = runEveryJointKind(1);
    EXPECT_EQ(one, 0xd7ff6e1cfb8eb3feull) << std::hex << one;
    // Floating-point addition depends on its order, so threads that applied impulses in another
    // order would change the low bits and with them the hash.
    EXPECT_EQ(runEveryJointKind(8), one);
}

} // namespace joints2dTests
