/*
 * Checks the physics world on its own, without entities: handles and slots, motion types, mass,
 * time stepping, interpolation and how bad numbers are contained. Tests add bodies from
 * descriptors, run `step` or `advance`, then compare through the handle accessors or directly in
 * the body, contact and tree storage. Slot 0 belongs to a static anchor, so real bodies start at
 * index 1 and the storage holds one slot more than the peak of living bodies. The tests with bad
 * input share a small scene and finiteness checks over bodies, contacts and the broad-phase tree.
 * They ask both that the world stays finite and that untouched bodies go on behaving normally.
 */
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "World2DScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>

using namespace quarn;
using namespace quarn::world2dScenes;

namespace physicsWorld2dTests {

constexpr float step60 = 1.0f / 60.0f;

TEST(PhysicsWorld2D, ANewWorldHoldsOnlyTheStaticAnchorWhichNoHandleNames) {
    PhysicsWorld2D w;
    EXPECT_EQ(w.bodyCount(), 0);
    EXPECT_TRUE(w.bodyIDs().empty());
    EXPECT_EQ(w.stepCount(), 0);
    // The anchor takes up a slot but is left out of bodyCount and bodyIDs, so the storage is one
    // larger than the count.
    ASSERT_EQ(w.bodies.size(), 1u);
    EXPECT_TRUE(w.bodies[0].isAlive);
    EXPECT_TRUE(w.bodies[0].isStatic());
    // Slot 0 is alive and still this handle is refused, so no caller can move or remove the
    // anchor.
    EXPECT_FALSE(w.contains(Body2DID{0, 0}));
    EXPECT_FALSE(w.pose({0, 0}));
}

TEST(PhysicsWorld2D, HandlesCompareHashAndPrintByIndexThenGeneration) {
    EXPECT_EQ((Body2DID{3, 1}).description(), "Body2D(3v1)");
    EXPECT_LT((Body2DID{1, 9}), (Body2DID{2, 0}));
    EXPECT_LT((Body2DID{1, 1}), (Body2DID{1, 2}));
    // Three entries with one repeat leave two: handles with the same index but other generations
    // are different keys.
    std::unordered_set<Body2DID> set{{1, 1}, {1, 2}, {1, 1}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PhysicsWorld2D, AReusedSlotRaisesItsGenerationAndTheOldHandleAnswersNothing) {
    PhysicsWorld2D w;
    Body2DID first = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    Body2DID other = w.addBody(boxBody({5, 0}, {0.5f, 0.5f}));
    w.removeBody(first);
    EXPECT_FALSE(w.contains(first));
    Body2DID second = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    EXPECT_EQ(second.index, first.index);
    // A slot's first body has generation 1 and its next one 2, which is how an outdated handle is
    // told apart.
    EXPECT_EQ(second.generation, 2u);
    EXPECT_FALSE(w.pose(first));
    EXPECT_EQ(w.mass(first), 0);
    // The stale handle points at an occupied slot. Going by the index alone would remove `second`,
    // and the count would drop to 1.
    w.removeBody(first);
    EXPECT_EQ(w.bodyCount(), 2);
    // The list runs by slot, so `second` comes first although it was added last.
    EXPECT_EQ(w.bodyIDs(), (std::vector<Body2DID>{second, other}));
    // A handle past the slots or of the anchor is ignored the same way.
    w.removeBody(Body2DID{99, 1});
    w.setPose(Body2DID{0, 0}, Pose2D({3, 3}, Rot2::identity));
    EXPECT_EQ(w.bodies[0].pose, Pose2D::identity);
}

TEST(PhysicsWorld2D, SleepAndWakeFollowTheMotion) {
    PhysicsWorld2D w;
    BodyDescriptor2D asleep = boxBody({0, 10}, {0.5f, 0.5f});
    asleep.startsAsleep = true;
    Body2DID a = w.addBody(asleep);
    BodyDescriptor2D moving = boxBody({5, 0}, {0.5f, 0.5f}, MotionType::staticBody);
    // A static body cannot move, so these velocities must be dropped as the body is added.
    moving.linearVelocity = {3, 4};
    moving.angularVelocity = 2;
    Body2DID s = w.addBody(moving);
    EXPECT_FALSE(w.isAwake(a));
    for (int i = 0; i < 10; ++i) w.step(step60);
    // Ten steps of gravity leave a sleeping body exactly where it was; it takes no part until
    // something wakes it.
    EXPECT_EQ(w.pose(a)->position, vec2(0, 10));
    w.wake(a);
    EXPECT_TRUE(w.isAwake(a));
    // Waking has no effect on a static body, which stays asleep for good.
    w.wake(s);
    EXPECT_FALSE(w.isAwake(s));
    EXPECT_EQ(w.linearVelocity(s), vec2());
    EXPECT_EQ(w.angularVelocity(s), 0);
    // Static: both velocities zero and asleep; the same motion changes nothing.
    w.setLinearVelocity(a, {1, 0});
    // Setting the motion it already has must return early. Running the full switch could reset the
    // velocity that was just set.
    w.setMotion(a, MotionType::dynamic);
    EXPECT_EQ(w.linearVelocity(a), vec2(1, 0));
    w.setMotion(a, MotionType::staticBody);
    EXPECT_FALSE(w.isAwake(a));
    EXPECT_EQ(w.linearVelocity(a), vec2());
    EXPECT_EQ(w.mass(a), 0);
}

TEST(PhysicsWorld2D, MassComesFromAreaExceptForLinesAndShapelessBodies) {
    struct Case {
        const char* name;
        std::optional<ColliderShape2D> shape;
        bool fixedRotation;
        float mass;
        bool rotates;
    };
    const Case cases[] = {
        {"box", ColliderShape2D::box({1, 0.5f}), false, 2000, true},
        {"fixed box", ColliderShape2D::box({1, 0.5f}), true, 2000, false},
        {"edge", ColliderShape2D::edge({-1, 0}, {1, 0}), false, 1, false},
        {"chain", ColliderShape2D::chain({{0, 0}, {1, 0}, {1, 1}}, false), false, 1, false},
        {"no shape", std::nullopt, false, 1, false},
    };
    for (const Case& c : cases) {
        PhysicsWorld2D w;
        BodyDescriptor2D d = boxBody({2, 3}, {1, 1});
        d.shape = c.shape;
        d.fixedRotation = c.fixedRotation;
        Body2DID id = w.addBody(d);
        const Body2D& b = w.bodies[id.index];
        EXPECT_NEAR(w.mass(id), c.mass, 1e-2f) << c.name;
        // An inverse inertia of 0 is how a body that never turns is stored.
        EXPECT_EQ(b.invInertia > 0, c.rotates) << c.name;
        // The centre of mass is at the body's position even for the chain, whose points do not
        // average to its origin.
        EXPECT_EQ(*w.centerOfMass(id), vec2(2, 3)) << c.name;
    }
    PhysicsWorld2D w;
    // A density whose mass has no finite inverse falls back to the unit mass.
    BodyDescriptor2D speck = boxBody({0, 0}, {0.5f, 0.5f});
    // The box has area 1, so its mass would be about 1e-44. The inverse, 1e44, lies beyond the
    // float range and would be infinite.
    speck.material.density = 1e-44f;
    Body2DID tiny = w.addBody(speck);
    EXPECT_EQ(w.mass(tiny), 1);
    EXPECT_EQ(w.bodies[tiny.index].invMass, 1);
    Body2DID k = w.addBody(boxBody({0, 0}, {1, 1}, MotionType::kinematic));
    // Kinematic bodies report mass 0 along with an inverse of 0. The inverse is what makes them
    // immovable to impulses.
    EXPECT_EQ(w.mass(k), 0);
    EXPECT_EQ(w.bodies[k.index].invMass, 0);
}

TEST(PhysicsWorld2D, AdvanceStepsWithinATolerancePerCallAndDropsWhatIsOverTheCap) {
    PhysicsWorld2D w;
    EXPECT_EQ(w.advance(step60), 1);
    // Slightly under a full step still counts as one. The accumulator ends at exactly 0 and does
    // not go negative or keep a remainder.
    EXPECT_EQ(w.advance(0.999999f * step60), 1);
    EXPECT_EQ(w.accumulator, 0);
    // One second would be 60 steps, but a call runs at most 8. The other 52 are dropped, not saved
    // up, so a long pause does not slow the frames that follow.
    EXPECT_EQ(w.advance(1), 8);
    EXPECT_EQ(w.accumulator, 0);
    // Negative and non-finite times run nothing and leave the accumulator alone. A single NaN
    // added to it would spoil all later calls.
    EXPECT_EQ(w.advance(-1), 0);
    EXPECT_EQ(w.advance(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(w.advance(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(w.accumulator, 0);
    EXPECT_EQ(w.advance(step60 * 0.5f), 0);
    EXPECT_NEAR(w.interpolationAlpha(), 0.5f, 1e-5f);
    w.accumulator = 5;
    // The accumulator is set far past one step to show that the fraction is held at 1, so a pose
    // is never extrapolated.
    EXPECT_EQ(w.interpolationAlpha(), 1);
    // The sum of the calls so far: 1 + 1 + 8. The half step has only been stored.
    EXPECT_EQ(w.stepCount(), 10);

    // A step of no length runs nothing and is not counted.
    w.fixedTimestep = 0;
    w.accumulator = 0.5f;
    EXPECT_EQ(w.advance(1), 0);
    // The stored time is cleared as well, since no step could ever use it up.
    EXPECT_EQ(w.accumulator, 0);
    EXPECT_EQ(w.stepCount(), 10);
}

TEST(PhysicsWorld2D, InterpolationRunsBetweenThePreviousAndTheCurrentPose) {
    PhysicsWorld2D w;
    Body2DID still = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}, MotionType::kinematic));
    Body2DID ground = w.addBody(boxBody({0, -5}, {0.5f, 0.5f}, MotionType::staticBody));
    Body2DID falling = w.addBody(boxBody({10, 10}, {0.5f, 0.5f}));
    w.setAngularVelocity(falling, 3);
    w.step(step60);
    // Bodies that did not move must return their pose bit for bit at an odd fraction, with no
    // rounding from the blend.
    EXPECT_EQ(*w.interpolatedPose(still, 0.37f), *w.pose(still));
    EXPECT_EQ(*w.interpolatedPose(ground, 0.37f), *w.pose(ground));
    const Body2D& b = w.bodies[falling.index];
    Pose2D at0 = *w.interpolatedPose(falling, 0.f), at1 = *w.interpolatedPose(falling, 1.f);
    // Fraction 0 gives the pose before the step and 1 the pose after it. The shown motion
    // therefore trails the simulation by up to one step.
    EXPECT_EQ(at0.position, b.previousPose.position);
    EXPECT_NEAR(at1.position.y, b.pose.position.y, 1e-6f);
    EXPECT_NEAR(at1.rotation.s, b.pose.rotation.s, 1e-6f);
    Pose2D half = *w.interpolatedPose(falling, 0.5f);
    EXPECT_NEAR(half.position.y, (b.previousPose.position.y + b.pose.position.y) / 2, 1e-5f);

    // Exactly a half turn: the midpoint of the two rotations has no length.
    w.bodies[falling.index].previousPose.rotation = Rot2(1, 0);
    // The cosine and sine pairs (1, 0) and (-1, 0) average to (0, 0), which cannot be normalised.
    // The current rotation is used instead of dividing by zero.
    w.bodies[falling.index].pose.rotation = Rot2(-1, 0);
    EXPECT_EQ(w.interpolatedPose(falling, 0.5f)->rotation, Rot2(-1, 0));
}

TEST(PhysicsWorld2D, AKinematicMoveTakesTheSignedShortAngleOverItsStep) {
    PhysicsWorld2D w;
    Body2DID k = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}, MotionType::kinematic));
    Pose2D target({2, 1}, 0.1f);
    // The velocities are chosen to arrive within the step: 0.1 rad in 1/60 s is 6 rad/s, and 2 m
    // is 120 m/s.
    w.moveKinematic(k, target, step60);
    EXPECT_NEAR(w.angularVelocity(k), 6.0f, 1e-3f);
    EXPECT_NEAR(w.linearVelocity(k).x, 120, 1e-2f);
    // Across the half turn the shorter way round is taken.
    w.setPose(k, Pose2D({}, 3.0f));
    // The plain difference from 3 to -3 is -6 rad. Going on through the half turn takes only
    // 6.2832 - 6 = 0.283 rad, with a positive sign.
    w.moveKinematic(k, Pose2D({}, -3.0f), 1);
    EXPECT_NEAR(w.angularVelocity(k), 6.2831853f - 6.0f, 1e-4f);

    // No velocity follows from a time of 0, so the body is placed at the target directly. The
    // previous pose moves along with it, or interpolation would sweep the body across the gap, and
    // no target is left for a later step.
    w.moveKinematic(k, target, 0);
    EXPECT_EQ(*w.pose(k), target);
    EXPECT_EQ(w.bodies[k.index].previousPose, target);
    EXPECT_FALSE(w.bodies[k.index].kinematicTarget);
}

/// The value a bad input takes, by name for the failure text.
struct Bad {
    const char* name;
    float value;
};
// FLT_MAX is finite, so a check for finiteness alone lets it pass, yet squaring or doubling it
// overflows to infinity. It tests the range limits, the other three the finiteness checks.
const Bad badValues[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                         {"+inf", std::numeric_limits<float>::infinity()},
                         {"-inf", -std::numeric_limits<float>::infinity()},
                         {"max", FLT_MAX}};

// Collects warnings for the tests to inspect. The handler captures `this`, so the object must
// outlive the logging and the destructor must remove the handler.
struct QuietLog {
    std::vector<std::string> warnings;
    QuietLog() {
        EngineLog::setHandler([this](EngineLog::Level level, const std::string& message) {
            if (level == EngineLog::Level::warning) warnings.push_back(message);
        });
    }
    ~QuietLog() { EngineLog::setHandler(nullptr); }
};

/// A ground, a resting box, a falling circle and a kinematic mover, away
/// from the origin where refused poses land.
void addSmallScene(PhysicsWorld2D& w) {
    // The ground's top is at y = 40, so the box of half extent 0.5 placed at 40.5 begins at rest
    // on it.
    addGround(w, 40, 5, 100);
    w.addBody(boxBody({100, 40.5f}, {0.5f, 0.5f}));
    w.addBody(circleBody({101.5f, 43}, 0.4f));
    Body2DID k = w.addBody(boxBody({97, 41}, {0.5f, 0.2f}, MotionType::kinematic));
    w.setLinearVelocity(k, {0.5f, 0});
}

bool allFinite(const PhysicsWorld2D& w) {
    for (const Body2D& b : w.bodies) {
        // Dead slots are skipped, as what they hold no longer takes part in the simulation.
        if (!b.isAlive) continue;
        for (float v : {b.pose.position.x, b.pose.position.y, b.pose.rotation.c, b.pose.rotation.s, b.center.x,
                        b.center.y, b.linearVelocity.x, b.linearVelocity.y, b.angularVelocity, b.mass, b.invMass,
                        b.invInertia, b.force.x, b.force.y, b.torque, b.sleepTime, b.extent})
            if (!std::isfinite(v)) return false;
    }
    // Only the first pointCount entries of a contact are in use, so the rest must not be judged.
    for (const Contact2D& c : w.contacts)
        for (uint8_t k = 0; k < c.pointCount; ++k)
            if (!std::isfinite(c.points[k].normalImpulse) || !std::isfinite(c.points[k].separation)) return false;
    return true;
}

TEST(PhysicsWorld2D, NoNonFiniteValueOfABadBodyReachesTheWorld) {
    using Edit = std::function<void(BodyDescriptor2D&, float)>;
    // Each entry spoils one field of a good descriptor, so a failure names the field that got
    // through.
    const std::pair<const char*, Edit> fields[] = {
        {"pose.x", [](BodyDescriptor2D& d, float v) { d.pose.position.x = v; }},
        {"pose.y", [](BodyDescriptor2D& d, float v) { d.pose.position.y = v; }},
        {"pose.c", [](BodyDescriptor2D& d, float v) { d.pose.rotation.c = v; }},
        {"pose.s", [](BodyDescriptor2D& d, float v) { d.pose.rotation.s = v; }},
        {"offset.x", [](BodyDescriptor2D& d, float v) { d.shapeOffset.position.x = v; }},
        {"offset.c", [](BodyDescriptor2D& d, float v) { d.shapeOffset.rotation.c = v; }},
        {"friction", [](BodyDescriptor2D& d, float v) { d.material.friction = v; }},
        {"restitution", [](BodyDescriptor2D& d, float v) { d.material.restitution = v; }},
        {"density", [](BodyDescriptor2D& d, float v) { d.material.density = v; }},
        {"velocity.x", [](BodyDescriptor2D& d, float v) { d.linearVelocity.x = v; }},
        {"velocity.y", [](BodyDescriptor2D& d, float v) { d.linearVelocity.y = v; }},
        {"angularVelocity", [](BodyDescriptor2D& d, float v) { d.angularVelocity = v; }},
        {"linearDamping", [](BodyDescriptor2D& d, float v) { d.linearDamping = v; }},
        {"angularDamping", [](BodyDescriptor2D& d, float v) { d.angularDamping = v; }},
        {"gravityScale", [](BodyDescriptor2D& d, float v) { d.gravityScale = v; }},
        {"box half extent", [](BodyDescriptor2D& d, float v) { d.shape = ColliderShape2D::box({v, 0.5f}); }},
        {"circle radius", [](BodyDescriptor2D& d, float v) { d.shape = ColliderShape2D::circle(v); }},
    };
    using Act = std::function<void(PhysicsWorld2D&, Body2DID, float)>;
    // These calls reach a body that is already living. Force and torque are applied twice because
    // FLT_MAX + FLT_MAX is infinite: the running sum needs a bound as well as each input.
    const std::pair<const char*, Act> setters[] = {
        {"setPose", [](PhysicsWorld2D& w, Body2DID id, float v) { w.setPose(id, Pose2D({v, 0}, Rot2::identity)); }},
        {"setPose rotation", [](PhysicsWorld2D& w, Body2DID id, float v) { w.setPose(id, Pose2D({}, Rot2(v, 0))); }},
        {"moveKinematic", [](PhysicsWorld2D& w, Body2DID id, float v) { w.moveKinematic(id, Pose2D({v, 1}, 0.f), step60); }},
        {"moveKinematic dt", [](PhysicsWorld2D& w, Body2DID id, float v) { w.moveKinematic(id, Pose2D({1, 1}, 0.f), v); }},
        {"setLinearVelocity", [](PhysicsWorld2D& w, Body2DID id, float v) { w.setLinearVelocity(id, {v, 1}); }},
        {"setAngularVelocity", [](PhysicsWorld2D& w, Body2DID id, float v) { w.setAngularVelocity(id, v); }},
        {"applyImpulse", [](PhysicsWorld2D& w, Body2DID id, float v) { w.applyImpulse(id, {v, v}, vec2(0.5f, 0)); }},
        {"applyImpulse point", [](PhysicsWorld2D& w, Body2DID id, float v) { w.applyImpulse(id, {1, 0}, vec2(v, 0)); }},
        {"applyForce", [](PhysicsWorld2D& w, Body2DID id, float v) { w.applyForce(id, {v, 0}, vec2(0, 0.5f)); w.applyForce(id, {v, 0}); }},
        {"applyTorque", [](PhysicsWorld2D& w, Body2DID id, float v) { w.applyTorque(id, v); w.applyTorque(id, v); }},
    };
    QuietLog log;
    // The same scene with no bad body. Comparing exactly against it shows that the bad one has no
    // influence at all, beyond everything merely staying finite.
    PhysicsWorld2D reference;
    addSmallScene(reference);
    for (int i = 0; i < 90; ++i) reference.step(step60);
    // The bad body is added after the scene and so takes a later slot. Slots 1 up to this count
    // are the ones both worlds share.
    const size_t sceneSlots = reference.bodies.size();

    auto check = [&](PhysicsWorld2D& w, const std::string& what) {
        for (int i = 0; i < 90; ++i) w.step(step60);
        EXPECT_TRUE(allFinite(w)) << what;
        for (size_t i = 1; i < sceneSlots; ++i) {
            EXPECT_EQ(w.bodies[i].pose, reference.bodies[i].pose) << what << " body " << i;
            EXPECT_EQ(w.bodies[i].linearVelocity, reference.bodies[i].linearVelocity) << what << " body " << i;
        }
        for (float y : {40.2f, 41.f}) {
            auto hit = w.raycast({80, y}, {1, 0}, INFINITY);
            // Whether anything is hit is left open here; a hit that does come back must have
            // finite numbers.
            if (hit) {
                EXPECT_TRUE(std::isfinite(hit->distance) && isFinite2(hit->point)) << what;
            }
        }
    };
    for (const Bad& bad : badValues) {
        for (const auto& [name, edit] : fields)
            for (MotionType motion : {MotionType::dynamic, MotionType::kinematic}) {
                PhysicsWorld2D w;
                addSmallScene(w);
                // Far from the scene around x = 100, so that contact between the two cannot
                // explain a difference.
                BodyDescriptor2D d = boxBody({-60, 10}, {0.5f, 0.5f}, motion);
                edit(d, bad.value);
                w.addBody(d);
                check(w, std::string(name) + " " + bad.name);
            }
        for (const auto& [name, act] : setters)
            for (MotionType motion : {MotionType::dynamic, MotionType::kinematic}) {
                PhysicsWorld2D w;
                addSmallScene(w);
                Body2DID id = w.addBody(boxBody({-60, 10}, {0.5f, 0.5f}, motion));
                act(w, id, bad.value);
                check(w, std::string(name) + " " + bad.name);
            }
    }
    // The bad values have to be reported as well as contained.
    EXPECT_FALSE(log.warnings.empty());
}

// A negative height marks a node that is not in use, whose box does not matter. In a used node,
// one bad bound would spread to its parents and mislead searches for unrelated bodies.
bool treeFinite(const PhysicsWorld2D& w) {
    for (const AABBTree2D::Node& n : w.tree.nodes)
        if (n.height >= 0 && !(isFinite2(n.box.min) && isFinite2(n.box.max))) return false;
    return true;
}

// A finite density near the float range, as a scene's Collider2D may give it:
// its mass and the stack's impulses stay bounded, nothing non-finite reaches
// the state or the broad-phase tree, and a box dropped 10 m away still lands
// on the floor and is hit by a ray.
TEST(PhysicsWorld2D, AHugeDensityKeepsTheWorldFiniteAndOtherBodiesColliding) {
    for (float density : {3e38f, 1e30f, FLT_MAX}) {
        QuietLog log;
        PhysicsWorld2D w;
        addGround(w, 0, 50);
        w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
        w.addBody(boxBody({0, 1.5f}, {0.5f, 0.5f}));
        // The heavy box is third in the stack, with ordinary boxes below and above it, so its load
        // passes through contacts with a huge mass ratio in both directions.
        BodyDescriptor2D heavy = boxBody({0, 2.5f}, {0.5f, 0.5f});
        heavy.material.density = density;
        w.addBody(heavy);
        w.addBody(boxBody({0.2f, 3.5f}, {0.5f, 0.5f}));
        for (int i = 0; i < 240; ++i) {
            w.step(step60);
            // Checked after each step, so a failure tells the first step at which something went
            // wrong.
            ASSERT_TRUE(allFinite(w) && treeFinite(w)) << density << ": step " << i + 1;
        }
        for (const Body2D& b : w.bodies)
            ASSERT_LE(b.mass, PhysicsWorld2D::maxMass) << density;
        for (const Contact2D& c : w.contacts)
            for (uint8_t k = 0; k < c.pointCount; ++k)
                ASSERT_LE(std::fabs(c.points[k].normalImpulse), PhysicsWorld2D::maxImpulse) << density;

        // Added 10 m to the side after the stack has run for 240 steps, so it shows whether the
        // broad phase and the floor still work for others.
        const Body2DID dropped = w.addBody(boxBody({10, 3}, {0.5f, 0.5f}));
        for (int i = 0; i < 180; ++i) w.step(step60);
        ASSERT_TRUE(allFinite(w) && treeFinite(w)) << density;
        EXPECT_NEAR(w.pose(dropped)->position.y, 0.5f, 0.02f) << density;
        const std::optional<RaycastHit2D> hit = w.raycast({10, 10}, {0, -1}, 20);
        ASSERT_TRUE(hit) << density;
        EXPECT_EQ(hit->body, dropped) << density;
        // The dropped box rests with its centre at 0.5, so a ray from above meets its top at y =
        // 1.
        EXPECT_NEAR(hit->point.y, 1, 0.02f) << density;
        EXPECT_LE(log.warnings.size(), 4u) << density;  // at most one a body
    }
}

// The last stop: a step that would make a body non-finite or carry it out of
// range (here through a contact's stored impulse, which the warm start
// applies, spoilt in a way the solver never stores) puts the body back where
// the step began, at rest and asleep, with one warning; the impulse is
// dropped and other bodies go on colliding.
TEST(PhysicsWorld2D, ABodyWhoseStepWouldLeaveTheBoundsIsPutBackAndToSleep) {
    for (float impulse : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        QuietLog log;
        PhysicsWorld2D w;
        addGround(w, 0, 50);
        const Body2DID box = w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
        // The contact needs some steps to form and store its impulses. Without one there would be
        // nothing to spoil, hence the assertion that follows.
        for (int i = 0; i < 10; ++i) w.step(step60);
        ASSERT_FALSE(w.contacts.empty());
        const Pose2D before = *w.pose(box);
        for (Contact2D& c : w.contacts)
            for (uint8_t k = 0; k < c.pointCount; ++k) c.points[k].normalImpulse = impulse;
        w.step(step60);
        EXPECT_TRUE(allFinite(w) && treeFinite(w)) << impulse;
        // Compared exactly: the body returns to the pose from which the step began, not to some
        // repaired position close by.
        EXPECT_EQ(*w.pose(box), before) << impulse;
        EXPECT_FALSE(w.isAwake(box)) << impulse;
        ASSERT_EQ(log.warnings.size(), 1u) << impulse;
        EXPECT_NE(log.warnings[0].find(box.description()), std::string::npos);
        EXPECT_NE(log.warnings[0].find("put back"), std::string::npos);

        const Body2DID dropped = w.addBody(boxBody({10, 3}, {0.5f, 0.5f}));
        for (int i = 0; i < 120; ++i) w.step(step60);
        EXPECT_TRUE(allFinite(w) && treeFinite(w)) << impulse;
        EXPECT_NEAR(w.pose(dropped)->position.y, 0.5f, 0.02f) << impulse;
        EXPECT_NEAR(w.pose(box)->position.y, 0.5f, 0.02f) << impulse;
        // Still one warning after 120 more steps, so the spoilt impulse was not kept to do the
        // same again.
        EXPECT_EQ(log.warnings.size(), 1u) << impulse;
    }
}

// The tree's own stop: a pose or velocity spoilt behind the world's back (no
// step stores one) leaves the fixture's proxy where it was, so every node
// stays finite and a ray elsewhere still finds its body.
TEST(PhysicsWorld2D, ASpoiltPoseOrVelocityNeverReachesTheTree) {
    // As constants these can be used in the lambdas below without a capture.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::function<void(Body2D&)> spoils[] = {
        [](Body2D& b) { b.pose.position.x = nan; },
        [](Body2D& b) { b.pose.rotation.s = inf; },
        [](Body2D& b) { b.linearVelocity = {inf, 0}; },
        [](Body2D& b) { b.linearVelocity = {0, nan}; },
    };
    for (std::size_t i = 0; i < std::size(spoils); ++i) {
        PhysicsWorld2D w;
        addGround(w, 0, 50);
        const Body2DID box = w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
        const Body2DID other = w.addBody(boxBody({10, 0.5f}, {0.5f, 0.5f}));
        w.step(step60);
        spoils[i](w.bodies[box.index]);
        // Called directly in place of a step, since a step would meet the spoilt state first and
        // the tree's own check would go untested.
        w.refreshProxies(int64_t(box.index), true);
        EXPECT_TRUE(treeFinite(w)) << i;
        const std::optional<RaycastHit2D> hit = w.raycast({10, 10}, {0, -1}, 20);
        ASSERT_TRUE(hit) << i;
        // The ray goes down at x = 10, away from the spoilt box, so it fails only if the damage
        // has spread through the tree.
        EXPECT_EQ(hit->body, other) << i;
    }
}

TEST(PhysicsWorld2D, ARefusedInputWarnsOnceNamingTheBodyAndTheField) {
    QuietLog log;
    PhysicsWorld2D w;
    BodyDescriptor2D d = boxBody({0, 0}, {0.5f, 0.5f});
    d.gravityScale = std::numeric_limits<float>::quiet_NaN();
    Body2DID id = w.addBody(d);
    // The bad value is replaced by the default of 1 and the body is still added.
    EXPECT_EQ(w.bodies[id.index].gravityScale, 1);
    w.setLinearVelocity(id, {INFINITY, 0});
    // A refused velocity leaves the old one in place, here zero.
    EXPECT_EQ(w.linearVelocity(id), vec2());
    // Two inputs were refused but only the first is reported: one warning a body, so a bad value
    // set each frame cannot flood the log.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("Body2D(1v1)"), std::string::npos);
    EXPECT_NE(log.warnings[0].find("gravityScale"), std::string::npos);
}

TEST(PhysicsWorld2D, BadSettingsFallBackToTheirDefaultsAndSpeedsStayBounded) {
    QuietLog log;
    for (const Bad& bad : badValues) {
        using Set = std::function<void(PhysicsWorld2D&, float)>;
        // These are plain public fields, so an assignment cannot be checked. The world has to test
        // them when it uses them, which is why each case is followed by a run.
        const std::pair<const char*, Set> settings[] = {
            {"gravity.x", [](PhysicsWorld2D& w, float v) { w.gravity.x = v; }},
            {"gravity.y", [](PhysicsWorld2D& w, float v) { w.gravity.y = v; }},
            {"contactHertz", [](PhysicsWorld2D& w, float v) { w.contactHertz = v; }},
            {"contactDampingRatio", [](PhysicsWorld2D& w, float v) { w.contactDampingRatio = v; }},
            {"jointDampingRatio", [](PhysicsWorld2D& w, float v) { w.jointDampingRatio = v; }},
            {"fixedTimestep", [](PhysicsWorld2D& w, float v) { w.fixedTimestep = v; }},
            {"timeToSleep", [](PhysicsWorld2D& w, float v) { w.timeToSleep = v; }},
            {"sleepLinearVelocity", [](PhysicsWorld2D& w, float v) { w.sleepLinearVelocity = v; }},
            {"sleepAngularVelocity", [](PhysicsWorld2D& w, float v) { w.sleepAngularVelocity = v; }},
            {"linearSlop", [](PhysicsWorld2D& w, float v) { w.linearSlop = v; }},
            {"speculativeDistance", [](PhysicsWorld2D& w, float v) { w.speculativeDistance = v; }},
            {"restitutionThreshold", [](PhysicsWorld2D& w, float v) { w.restitutionThreshold = v; }},
        };
        for (const auto& [name, set] : settings) {
            PhysicsWorld2D w;
            addSmallScene(w);
            set(w, bad.value);
            // `advance` is used and not `step`, because only then does the world read its own
            // fixedTimestep.
            for (int i = 0; i < 60; ++i) w.advance(step60);
            EXPECT_TRUE(allFinite(w)) << name << " " << bad.name;
            for (const Body2D& b : w.bodies)
                EXPECT_LE(length2(b.linearVelocity), PhysicsWorld2D::maxLinearSpeed * 1.0001f) << name;
        }
    }
}

TEST(PhysicsWorld2D, ManyAddsAndRemovesReuseSlotsWithoutGrowingPastThePeak) {
    PhysicsWorld2D w;
    // A fixed seed makes each run add and remove in the same order.
    std::mt19937 random(186);
    std::vector<Body2DID> alive;
    size_t peak = 0;
    for (int i = 0; i < 10000; ++i) {
        // About two rounds in three add a body, so the world grows while removals keep opening
        // gaps at random slots.
        if (alive.empty() || random() % 3 != 0) {
            alive.push_back(w.addBody(boxBody({float(random() % 100), float(random() % 100)}, {0.5f, 0.5f})));
        } else {
            size_t k = random() % alive.size();
            w.removeBody(alive[k]);
            EXPECT_FALSE(w.contains(alive[k]));
            alive.erase(alive.begin() + std::ptrdiff_t(k));
        }
        peak = std::max(peak, alive.size());
        // A step now and then gives the world contacts and moved proxies, so removals also have
        // those to clean up.
        if (i % 500 == 0) w.step(step60);
    }
    // One slot for the anchor plus the highest number alive at once. A freed slot left unused
    // while a new one was appended would exceed this.
    EXPECT_EQ(w.bodies.size(), peak + 1);
    EXPECT_EQ(size_t(w.bodyCount()), alive.size());
    for (Body2DID id : alive) EXPECT_TRUE(w.contains(id));
    // The tree is checked as a structure after thousands of insertions and removals; no problems
    // reported means it is consistent.
    EXPECT_TRUE(w.tree.validate().empty());
    size_t fixturesAlive = 0;
    for (const Fixture2D& f : w.fixtures) fixturesAlive += f.isAlive;
    // Each box has one fixture, so a surplus here would mean that a removed body left its fixture
    // behind.
    EXPECT_EQ(fixturesAlive, alive.size());
    w.removeAllBodies();
    EXPECT_EQ(w.bodyCount(), 0);
    EXPECT_EQ(w.contactCount(), 0);
    // Clearing the world leaves no events behind either, so nobody reads about bodies that are
    // gone.
    EXPECT_TRUE(w.events().empty());
}

} // namespace physicsWorld2dTests
