/*
 * Drives PhysicsWorld through body handles, motion types, stepping, pairing, contacts, events,
 * warm starting, sleep and bad input. Most tests add bodies, step or advance the world and then
 * read poses, contacts and events. The two ways of moving time differ: step adds to the events
 * already there, while advance starts a new list. Several tests compare whole states through
 * stateHash, which works because equal scenes given equal calls must stay identical.
 */
#include "EnginePhysicsTests/PhysicsExpectations.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/// Counts the warnings about refused non-finite input while alive.
struct WarningCounter {
    int count = 0;
    WarningCounter() {
        EngineLog::setHandler([this](EngineLog::Level level, const std::string& message) {
            if (level == EngineLog::Level::warning && message.find("non-finite") != std::string::npos) ++count;
        });
    }
    ~WarningCounter() { EngineLog::setHandler(nullptr); }
};

} // namespace

TEST(PhysicsWorld, SlotsAreReusedLastFreedFirstAndOldHandlesDie) {
    PhysicsWorld world;
    EXPECT_EQ(world.bodyCount(), 0);
    EXPECT_TRUE(world.bodyIDs().empty());
    EXPECT_FALSE(world.contains(BodyID{0, 0}));

    BodyID first = world.addBody(boxBody({0, 5, 0}));
    // The first body gets slot 1 with generation 1, so the zero handle tested above names no body.
    EXPECT_EQ(first, (BodyID{1, 1}));
    EXPECT_EQ(first.description(), "Body(1v1)");
    world.removeBody(first);
    BodyID again = world.addBody(boxBody({0, 5, 0}));
    // The slot is the same and the generation has gone up, which is what makes the old handle
    // differ from the new one.
    EXPECT_EQ(again, (BodyID{1, 2}));

    // A dead handle answers absent, zero or false and changes nothing.
    EXPECT_FALSE(world.contains(first));
    EXPECT_FALSE(world.pose(first));
    EXPECT_FALSE(world.motion(first));
    EXPECT_FALSE(world.bounds(first));
    EXPECT_FALSE(world.centerOfMass(first));
    EXPECT_FALSE(world.interpolatedPose(first));
    EXPECT_FALSE(world.isAwake(first));
    EXPECT_EQ(world.mass(first), 0);
    // These writes go through the dead handle. If only the index were checked, they would move the
    // new body that now lives in slot 1.
    world.setLinearVelocity(first, {1, 2, 3});
    world.applyImpulse(first, {0, 100, 0});
    world.setPose(first, Pose({9, 9, 9}, Quat::identity));
    EXPECT_EQ(world.linearVelocity(again), vec3());
    EXPECT_EQ(world.pose(again)->position, vec3(0, 5, 0));

    BodyID b2 = world.addBody(boxBody({3, 5, 0}));
    BodyID b3 = world.addBody(boxBody({6, 5, 0}));
    world.removeBody(again);
    world.removeBody(b2);
    world.removeBody(b3);
    // The slots were freed in the order 1, 2, 3 and come back as 3, 2, 1.
    EXPECT_EQ(world.addBody(boxBody({})).index, 3u);
    EXPECT_EQ(world.addBody(boxBody({})).index, 2u);
    EXPECT_EQ(world.addBody(boxBody({})).index, 1u);
    EXPECT_EQ(world.bodyCount(), 3);
}

TEST(PhysicsWorld, DescriptorsSetMotionMassAndSleep) {
    PhysicsWorld world;
    BodyDescriptor still = boxBody({}, vec3(0.5f), MotionType::staticBody);
    still.linearVelocity = {1, 0, 0};
    BodyID s = world.addBody(still);
    // The velocity asked for in the descriptor is dropped, because a static body does not move.
    EXPECT_EQ(world.linearVelocity(s), vec3());
    EXPECT_FALSE(world.isAwake(s));
    EXPECT_EQ(world.awakeBodyCount(), 0);

    BodyDescriptor asleep = boxBody({0, 3, 0});
    asleep.startsAsleep = true;
    EXPECT_FALSE(world.isAwake(world.addBody(asleep)));

    BodyDescriptor bare;
    BodyID shapeless = world.addBody(bare);
    // Without a shape there is no volume to weigh, so mass 1 and an identity inverse inertia stand
    // in. A triangle mesh gets mass 1 as well.
    EXPECT_EQ(world.mass(shapeless), 1);
    EXPECT_EQ(world.bodies[shapeless.index].invInertiaLocal, Mat3::identity);
    EXPECT_FALSE(world.bounds(shapeless));

    BodyDescriptor mesh = bare;
    mesh.shape = ColliderShape::triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    EXPECT_EQ(world.mass(world.addBody(mesh)), 1);

    BodyDescriptor box = boxBody({0, 8, 0});
    // The box is a 1 m cube, so its mass equals the material's density of 1000.
    EXPECT_NEAR(world.mass(world.addBody(box)), 1000, 1e-2f);
    box.material.density = 0;
    // Zero density ends in a tiny positive mass instead of zero, which keeps the inverse mass
    // finite.
    EXPECT_NEAR(world.mass(world.addBody(box)), 1e-6f, 1e-9f);
}

TEST(PhysicsWorld, ImpulsesForcesAndVelocitiesActByMotionType) {
    PhysicsWorld world;
    BodyID kinematic = world.addBody(boxBody({}, vec3(0.5f), MotionType::kinematic));
    world.sleep(kinematic);
    world.applyImpulse(kinematic, {0, 10, 0});
    world.applyForce(kinematic, {0, 10, 0});
    // Impulses and forces act on dynamic bodies. A kinematic one neither gains speed nor wakes up.
    EXPECT_EQ(world.linearVelocity(kinematic), vec3());
    EXPECT_FALSE(world.isAwake(kinematic));

    BodyID box = world.addBody(boxBody({0, 5, 0}));
    world.sleep(box);
    // The point lies 0.5 to the right of the centre of mass, so the upward impulse also gives a
    // positive turn about z: (0.5, 0, 0) × (0, 1000, 0) = (0, 0, 500). Its linear part is 1000 /
    // 1000 = 1 m/s.
    world.applyImpulse(box, {0, 1000, 0}, vec3(0.5f, 5, 0));
    EXPECT_TRUE(world.isAwake(box));
    expectNear(world.linearVelocity(box), {0, 1, 0});
    EXPECT_GT(world.angularVelocity(box).z, 0);
    // At the centre of mass the spin adds nothing, so the point velocity equals the linear one.
    EXPECT_EQ(world.velocity(box, *world.centerOfMass(box)), world.linearVelocity(box));
}

TEST(PhysicsWorld, KinematicMovesReachTheirTargetAndCarryTheirVelocity) {
    PhysicsWorld world;
    world.gravity = {};
    BodyID k = world.addBody(boxBody({}, vec3(0.5f), MotionType::kinematic));
    const float dt = world.fixedTimestep;

    // With a duration of 0 no velocity can be derived, so the call leaves no target behind.
    world.moveKinematic(k, Pose({1, 0, 0}, Quat::identity), 0);
    EXPECT_FALSE(world.bodies[k.index].kinematicTarget);

    // Half a turn about y: angular speed π/dt. The same rotation negated: none.
    world.moveKinematic(k, Pose({}, Quat(0, 1, 0, 0)), dt);
    EXPECT_NEAR(length(world.angularVelocity(k)), 3.1415925f / dt, 1e-2f);
    // A quaternion and its negative are the same orientation. Without taking the shorter way
    // round, this would come out as a full turn.
    world.moveKinematic(k, Pose({}, Quat(0, 0, 0, -1)), dt);
    EXPECT_EQ(world.angularVelocity(k), vec3());

    world.sleep(k);
    world.moveKinematic(k, Pose({}, Quat::identity), dt);
    EXPECT_FALSE(world.isAwake(k)) << "a move of zero does not wake";

    world.moveKinematic(k, Pose({0.5f, 0, 0}, Quat::identity), dt);
    world.step(dt);
    EXPECT_EQ(world.pose(k)->position, vec3(0.5f, 0, 0));
    // Once the target is reached the linear velocity reads zero, so the body does not drift on.
    // The point velocity still reports the move just made, 0.5 / dt, until the next step.
    EXPECT_EQ(world.linearVelocity(k), vec3());
    expectNear(world.velocity(k, {0.5f, 3, 0}), {0.5f / dt, 0, 0}, 1e-2f);
    world.step(dt);
    EXPECT_EQ(world.velocity(k, {0.5f, 3, 0}), vec3());

    // Without a target an awake kinematic body keeps its velocity.
    world.setLinearVelocity(k, {0, 0, 6});
    world.step(dt);
    // At 6 m/s, one step of 1/60 s covers 0.1 m.
    expectNear(world.pose(k)->position, {0.5f, 0, 0.1f}, 1e-5f);
    EXPECT_EQ(world.linearVelocity(k), vec3(0, 0, 6));
}

TEST(PhysicsWorld, AdvanceTakesWholeStepsAndDropsTheRest) {
    struct Case {
        float frame;
        int64_t maxSteps;
        int64_t steps;
        float accumulator;
    };
    const float step = 1.0f / 60.0f;
    // A frame one microsecond short still counts as a full step, without leaving a negative
    // remainder. A frame of 1 s would need 60 steps, so 8 are taken and the rest is thrown away.
    // Half a step is kept for the next call.
    for (Case c : {Case{step, 8, 1, 0}, Case{step - 1e-6f, 8, 1, 0}, Case{1, 8, 8, 0}, Case{0, 8, 0, 0},
                   Case{-1, 8, 0, 0}, Case{step, 0, 0, 0}, Case{step * 0.5f, 8, 0, step * 0.5f}}) {
        PhysicsWorld world;
        world.maxStepsPerAdvance = c.maxSteps;
        EXPECT_EQ(world.advance(c.frame), c.steps) << c.frame;
        EXPECT_EQ(world.stepCount(), c.steps);
        EXPECT_NEAR(world.accumulator(), c.accumulator, 1e-7f) << c.frame;
        EXPECT_GE(world.accumulator(), 0);
    }
    PhysicsWorld world;
    world.advance(1);
    EXPECT_EQ(world.interpolationAlpha(), 0);
    world.step(0);
    world.step(-1);
    // The count is still the 8 steps of the advance above, so steps of zero or negative length are
    // not taken.
    EXPECT_EQ(world.stepCount(), 8);
}

TEST(PhysicsWorld, PairingRules) {
    // The trigger kinds come last so that one comparison with statTrigger tells them apart from
    // the solid ones.
    enum Kind { stat, kin, dyn, statTrigger, kinTrigger, dynTrigger };
    auto describe = [](Kind k, const vec3& at) {
        MotionType m = (k == stat || k == statTrigger)  ? MotionType::staticBody
                       : (k == kin || k == kinTrigger) ? MotionType::kinematic
                                                       : MotionType::dynamic;
        BodyDescriptor d = boxBody(at, vec3(0.5f), m);
        d.isTrigger = k >= statTrigger;
        // Without gravity the pair stays where it was placed during the step.
        d.gravityScale = 0;
        return d;
    };
    struct Case {
        Kind a, b;
        bool pairs;
    };
    // Two triggers do not pair, and neither do two bodies when both are static or both are
    // kinematic. A static trigger ignores static bodies, while a kinematic trigger does notice
    // them.
    for (Case c : {Case{statTrigger, dynTrigger, false}, Case{statTrigger, stat, false}, Case{kinTrigger, stat, true},
                   Case{statTrigger, kin, true}, Case{statTrigger, dyn, true}, Case{kin, kin, false},
                   Case{stat, stat, false}, Case{kin, dyn, true}, Case{stat, dyn, true}}) {
        PhysicsWorld world;
        world.addBody(describe(c.a, {}));
        // The boxes are 1 m high and 0.8 apart, so they overlap by 0.2. A missing contact is
        // therefore due to the rules and not to distance.
        world.addBody(describe(c.b, {0, 0.8f, 0}));
        world.step(world.fixedTimestep);
        EXPECT_EQ(world.contactCount(), c.pairs ? 1 : 0) << c.a << " " << c.b;
    }

    // Groups, layers and masks.
    struct Filter {
        uint32_t groupA, groupB, layerB, maskA;
        bool pairs;
    };
    // Bodies in the same group do not pair unless the group is 0. Only a's mask is set, so the
    // refusal of one side is enough: layer 2 against mask 1 shares no bit, against mask 3 it does.
    for (Filter f : {Filter{3, 3, 1, ~0u, false}, Filter{0, 0, 1, ~0u, true}, Filter{3, 4, 1, ~0u, true},
                     Filter{0, 0, 2, 1, false}, Filter{0, 0, 2, 3, true}}) {
        PhysicsWorld world;
        BodyDescriptor a = describe(dyn, {}), b = describe(dyn, {0, 0.8f, 0});
        a.group = f.groupA;
        b.group = f.groupB;
        b.layer = f.layerB;
        a.mask = f.maskA;
        world.addBody(a);
        world.addBody(b);
        world.step(world.fixedTimestep);
        EXPECT_EQ(world.contactCount(), f.pairs ? 1 : 0) << f.groupA << " " << f.groupB << " " << f.layerB;
    }
}

TEST(PhysicsWorld, ADroppedBoxBeginsOnceAndEndsWhenLifted) {
    PhysicsWorld world;
    world.addBody(groundBody());
    BodyID box = world.addBody(boxBody({0, 1.5f, 0}));
    std::vector<PhysicsEvent> delivered;
    world.onEvent = [&](const PhysicsEvent& e) { delivered.push_back(e); };
    std::vector<PhysicsEvent> all;
    // 120 steps are two seconds. The list can be appended after each advance without counting an
    // event twice, since advance starts it afresh.
    for (int i = 0; i < 120; ++i) {
        world.advance(world.fixedTimestep);
        all.insert(all.end(), world.events().begin(), world.events().end());
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, PhysicsEvent::Kind::collisionBegan);
    // The ground was added first and has the smaller slot, so the box comes second in the pair.
    EXPECT_EQ(all[0].bodyB, box);
    // The speed is that of the last step before touching: close to the fall speed.
    EXPECT_GT(all[0].speed, 2.5f);
    EXPECT_NEAR(all[0].normal.y, 1, 1e-3f);
    EXPECT_NEAR(world.pose(box)->position.y, 0.5f, 0.01f);
    EXPECT_EQ(delivered.size(), 1u);

    world.setPose(box, Pose({0, 5, 0}, Quat::identity));
    world.advance(world.fixedTimestep);
    ASSERT_EQ(world.events().size(), 1u);
    const PhysicsEvent& ended = world.events()[0];
    EXPECT_EQ(ended.kind, PhysicsEvent::Kind::collisionEnded);
    // An end event carries no contact data: point, normal and speed are all zero.
    EXPECT_EQ(ended.point, vec3());
    EXPECT_EQ(ended.normal, vec3());
    EXPECT_EQ(ended.speed, 0);
}

// Events pile up until a clear (a step never clears them); the running
// number of the first one lets a reader take each once, however its host
// clears, and a world made anew is told apart from the old one.
TEST(PhysicsWorld, EventNumbersLetAReaderTakeEachEventOnce) {
    PhysicsWorld world;
    world.gravity = {};
    // The three boxes stand face to face at x = -0.5 and 0.5, so the first step begins exactly two
    // contacts.
    BodyID left = world.addBody(boxBody({-1, 0, 0}, vec3(0.5f), MotionType::kinematic));
    world.addBody(boxBody({0, 0, 0}));
    world.addBody(boxBody({1, 0, 0}, vec3(0.5f), MotionType::kinematic));
    PhysicsEventCursor cursor;
    std::size_t taken = 0;
    auto take = [&] {
        // unreadFrom gives the index in the current list of the first event not yet taken, and
        // moves the cursor on, since a second call finds nothing new.
        const std::size_t from = cursor.unreadFrom(world);
        taken += world.events().size() - from;
        return world.events().size() - from;
    };
    world.step(world.fixedTimestep);
    ASSERT_EQ(world.events().size(), 2u);
    EXPECT_EQ(take(), 2u);
    EXPECT_EQ(take(), 0u);
    world.step(world.fixedTimestep);
    EXPECT_EQ(world.events().size(), 2u) << "a step adds to what is there";
    world.clearEvents();
    // Events 0 and 1 were cleared, so the next one carries number 2. That is the end of the left
    // contact, caused by the removal below.
    EXPECT_EQ(world.firstEventNumber(), 2u);
    world.removeBody(left);
    EXPECT_EQ(take(), 1u);
    // An advance of zero takes no step but still clears the list, which moves the first number on
    // to 3.
    world.advance(0);
    EXPECT_EQ(world.firstEventNumber(), 3u);
    EXPECT_EQ(take(), 0u);
    EXPECT_EQ(taken, 3u);
    PhysicsWorld other;
    EXPECT_NE(other.instanceNumber(), world.instanceNumber());
    EXPECT_NE(other.instanceNumber(), 0u);
}

TEST(PhysicsWorld, BoxesDroppedFlatLandFlatAndReportTheirFallSpeed) {
    for (float height : {0.5f, 1.0f, 2.0f, 3.0f, 8.0f}) {
        SCOPED_TRACE(height);
        PhysicsWorld world;
        world.addBody(groundBody());
        // The box's half height is added, so height is the free gap between its underside and the
        // ground.
        BodyID box = world.addBody(boxBody({0, 0.5f + height, 0}));
        std::vector<PhysicsEvent> began;
        float spin = 0;
        // Four seconds are enough for the longest drop: 8 m take about 1.3 s.
        for (int i = 0; i < 240; ++i) {
            world.step(world.fixedTimestep);
            for (const PhysicsEvent& e : world.events())
                if (e.kind == PhysicsEvent::Kind::collisionBegan) began.push_back(e);
            world.clearEvents();
            // Spin is measured from the step of the first contact on, because the landing is what
            // could set the box turning.
            if (!began.empty()) spin = std::max(spin, length(world.angularVelocity(box)));
        }
        ASSERT_EQ(began.size(), 1u);
        const float fall = std::sqrt(2 * 9.81f * height);
        EXPECT_NEAR(began[0].speed, fall, 0.02f * fall);
        EXPECT_LE(spin, 0.01f) << "no spin after landing";
        EXPECT_NEAR(world.pose(box)->position.y, 0.5f, 0.01f);
        // The absolute value is needed because w = 1 and w = -1 both mean no rotation.
        EXPECT_GT(std::fabs(world.pose(box)->rotation.w()), 0.99999f);
    }
}

TEST(PhysicsWorld, ManyBoxesOnEightThreadsBeginAndEndOnceEachInPairOrder) {
    // More contacts than one narrowphase batch holds, so every batch's
    // events and separations are gathered.
    PhysicsWorld world;
    world.jobs = std::make_shared<JobSystem>(8);
    world.addBody(groundBody());
    std::vector<BodyID> boxes;
    // The boxes are 1 m wide and 2 m apart, so none touches its neighbour and each has one
    // contact, with the ground.
    for (int i = 0; i < 40; ++i) boxes.push_back(world.addBody(boxBody({2.0f * float(i) - 40, 1.5f, 0})));
    auto bodiesOf = [](const std::vector<PhysicsEvent>& events, PhysicsEvent::Kind kind) {
        std::vector<BodyID> out;
        for (const PhysicsEvent& e : events)
            if (e.kind == kind) out.push_back(e.bodyB);
        return out;
    };
    std::vector<PhysicsEvent> all;
    for (int i = 0; i < 120; ++i) {
        world.advance(world.fixedTimestep);
        all.insert(all.end(), world.events().begin(), world.events().end());
    }
    EXPECT_EQ(all.size(), boxes.size());
    // Comparing the lists in order also demands that events come out by pair and not by whichever
    // thread finished first.
    EXPECT_EQ(bodiesOf(all, PhysicsEvent::Kind::collisionBegan), boxes);

    std::vector<BodyID> lifted;
    // Every second box is lifted, 20 of the 40, so lifted and resting contacts alternate in the
    // contact list.
    for (size_t i = 0; i < boxes.size(); i += 2) {
        world.setPose(boxes[i], Pose({2.0f * float(i) - 40, 5, 0}, Quat::identity));
        lifted.push_back(boxes[i]);
    }
    world.advance(world.fixedTimestep);
    EXPECT_EQ(world.events().size(), lifted.size());
    EXPECT_EQ(bodiesOf(world.events(), PhysicsEvent::Kind::collisionEnded), lifted);
    EXPECT_EQ(world.contacts.size(), boxes.size() - lifted.size()) << "the lifted boxes' contacts are gone";
}

TEST(PhysicsWorld, TriggersEnterStayAndExitWithTheTriggerFirst) {
    PhysicsWorld world;
    world.gravity = {};
    world.addBody(boxBody({0, 100, 0}));  // the slot order puts the trigger second
    BodyDescriptor zone = boxBody({}, vec3(1), MotionType::staticBody);
    zone.isTrigger = true;
    BodyID trigger = world.addBody(zone);
    BodyDescriptor mover = boxBody({-3, 0, 0});
    // At 6 m/s for 80 steps the box goes from x = -3 to 5. It overlaps the zone from x = -1.5 to
    // 1.5, roughly steps 15 to 45, so entry and exit both fall within the run.
    mover.linearVelocity = {6, 0, 0};
    mover.allowSleep = false;
    BodyID box = world.addBody(mover);
    std::vector<PhysicsEvent::Kind> kinds;
    for (int i = 0; i < 80; ++i) {
        world.step(world.fixedTimestep);
        for (const PhysicsEvent& e : world.events()) {
            EXPECT_EQ(e.bodyA, trigger);
            EXPECT_EQ(e.bodyB, box);
            // Repeats in a row are folded together, since a stay is reported over many steps.
            if (kinds.empty() || kinds.back() != e.kind) kinds.push_back(e.kind);
        }
        world.clearEvents();
    }
    EXPECT_EQ(kinds, (std::vector<PhysicsEvent::Kind>{PhysicsEvent::Kind::triggerEntered,
                                                      PhysicsEvent::Kind::triggerStayed,
                                                      PhysicsEvent::Kind::triggerExited}));
    EXPECT_EQ(world.linearVelocity(box), vec3(6, 0, 0)) << "triggers take no contact response";
}

TEST(PhysicsWorld, RemovingABodyEndsItsContactsAndWakesPartners) {
    PhysicsWorld world;
    BodyID left = world.addBody(boxBody({-1, 0, 0}, vec3(0.5f), MotionType::kinematic));
    BodyID middle = world.addBody(boxBody({0, 0, 0}));
    BodyID right = world.addBody(boxBody({1, 0, 0}, vec3(0.5f), MotionType::kinematic));
    world.gravity = {};
    world.step(world.fixedTimestep);
    ASSERT_EQ(world.touchingContactCount(), 2);
    // The began events are cleared first so that the two counted below are the ends caused by the
    // removal.
    world.clearEvents();
    world.sleep(left);
    world.sleep(right);
    int calls = 0;
    // The handler is set before the removal to show that events raised outside a step are recorded
    // in the list but not passed on at once.
    world.onEvent = [&](const PhysicsEvent&) { ++calls; };
    world.removeBody(middle);
    EXPECT_EQ(world.events().size(), 2u);
    EXPECT_EQ(world.contactCount(), 0);
    EXPECT_TRUE(world.isAwake(left));
    EXPECT_TRUE(world.isAwake(right));
    EXPECT_EQ(calls, 0);
}

TEST(PhysicsWorld, WarmStartCarriesImpulsesOnlyToNearbyPointsWithSimilarNormals) {
    Body a, b;
    a.pose = b.pose = Pose::identity;
    // The pose was assigned directly, so the values derived from it have to be recomputed before
    // the body is used.
    a.updateDerived();
    b.updateDerived();
    ManifoldPoints previous;
    ManifoldPoint old;
    old.localA = {0, 0, 0};
    old.normal = {0, 1, 0};
    old.normalImpulse = 7;
    previous.push_back(old);
    // Both bodies sit at the identity pose, so world points equal local points and one vector can
    // serve for both sides.
    auto impulseFor = [&](const vec3& pointA, const vec3& normal) {
        ContactList points{ContactPoint{pointA, pointA, normal, 0}};
        return PhysicsWorld::makeManifold(previous, points, a, b)[0].normalImpulse;
    };
    // The two distances bracket the limit for a match at 2 cm. Beyond it the point starts with no
    // impulse.
    EXPECT_EQ(impulseFor({0.019f, 0, 0}, {0, 1, 0}), 7);
    EXPECT_EQ(impulseFor({0.021f, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(impulseFor({0, 0, 0}, normalize(vec3(0.30f, 1, 0))), 7);  // about 17°
    EXPECT_EQ(impulseFor({0, 0, 0}, normalize(vec3(0.36f, 1, 0))), 0);  // about 20°
}

TEST(PhysicsWorld, AManifoldIsRefreshedOnlyWhileThePairKeepsItsRelativePose) {
    // A box resting on the ground, moved a little: below a millimetre of
    // relative motion the points stay where they were on both bodies (only
    // the separation follows the poses); beyond it they are found afresh and
    // the ground's points follow the box's corners.
    struct Case {
        vec3 shift;
        float turn;
        bool refreshed;
    };
    const Case cases[] = {
        {{0.0006f, 0, 0}, 0, true},
        {{0, 0.0008f, 0}, 0, true},
        {{0, 0, 0}, 0.0008f, true},
        {{0.003f, 0, 0}, 0, false},
        {{0, 0, 0}, 0.01f, false},
    };
    for (const Case& c : cases) {
        PhysicsWorld world;
        world.gravity = {};
        world.addBody(groundBody());
        // With its centre at 0.5 the box just touches the ground, and with gravity off it stays
        // there until the test moves it.
        BodyID box = world.addBody(boxBody({0, 0.5f, 0}));
        world.step(world.fixedTimestep);
        ASSERT_EQ(world.contacts.size(), 1u);
        const ManifoldPoints before = world.contacts[0].points;
        ASSERT_EQ(before.size(), 4u);
        const Pose pose = *world.pose(box);
        // The turn is about the vertical. A corner is 0.707 from the axis, so 0.0008 rad moves it
        // about 0.57 mm and 0.01 rad about 7 mm, on either side of the millimetre.
        world.setPose(box, Pose(pose.position + c.shift, Quat(c.turn, vec3(0, 1, 0)) * pose.rotation));
        world.step(world.fixedTimestep);
        const ManifoldPoints& after = world.contacts[0].points;
        ASSERT_EQ(after.size(), 4u);
        bool same = true;
        // Body A is the ground. Its local points are compared exactly, so they match only if the
        // old ones were kept.
        for (size_t i = 0; i < 4; ++i) same &= after[i].localA == before[i].localA;
        EXPECT_EQ(same, c.refreshed) << c.shift.x << " " << c.shift.y << " " << c.turn;
        // Either way the separations are those of the current poses.
        for (const ManifoldPoint& m : after) EXPECT_NEAR(m.separation, c.shift.y, 2e-5f);
    }
}

TEST(PhysicsWorld, NonFiniteInputNeverEntersTheWorld) {
    // Builds and runs one scene, with or without the refused calls, and returns its final state.
    // The counter is created first so that it sees the warnings of the whole run.
    auto run = [](bool poison, int* warnings) {
        WarningCounter counter;
        PhysicsWorld world;
        world.addBody(groundBody());
        addPyramid(world, 3);
        if (poison) {
            BodyID victim = world.bodyIDs()[4];
            // Each refused call leaves the body exactly as it was.
            const Body before = world.bodies[victim.index];
            auto unchanged = [&](const char* call) { EXPECT_EQ(world.bodies[victim.index], before) << call; };
            world.setLinearVelocity(victim, {notANumber, 0, 0});
            unchanged("setLinearVelocity");
            world.setAngularVelocity(victim, {0, notANumber, 0});
            unchanged("setAngularVelocity");
            // The impulse itself is good here. A bad point alone is enough to have the call
            // refused.
            world.applyImpulse(victim, {0, 1, 0}, vec3(notANumber, 0, 0));
            unchanged("applyImpulse");
            world.applyForce(victim, {notANumber, 0, 0});
            unchanged("applyForce");
            world.applyTorque(victim, {0, 0, std::numeric_limits<float>::infinity()});
            unchanged("applyTorque");
            world.setPose(victim, Pose({notANumber, 0, 0}, Quat::identity));
            unchanged("setPose");
        }
        for (int i = 0; i < 60; ++i) world.step(world.fixedTimestep);
        if (warnings) *warnings = counter.count;
        return std::make_pair(stateHash(world), world.tree);
    };
    int warnings = 0;
    auto clean = run(false, nullptr);
    auto poisoned = run(true, &warnings);
    // Equal hashes and trees after 60 steps show that the refused calls left no trace, not even in
    // values that matter only later.
    EXPECT_EQ(clean.first, poisoned.first);
    EXPECT_EQ(clean.second, poisoned.second);
    EXPECT_EQ(warnings, 1) << "one warning per body";

    WarningCounter counter;
    PhysicsWorld world;
    BodyDescriptor d = boxBody({notANumber, 0, 0});
    d.linearVelocity = {0, notANumber, 0};
    BodyID id = world.addBody(d);
    // A bad descriptor is not rejected. The body is added with its bad pose replaced by identity
    // and its bad velocity by zero, and the two faults share one warning.
    EXPECT_EQ(*world.pose(id), Pose::identity);
    EXPECT_EQ(world.linearVelocity(id), vec3());
    EXPECT_EQ(counter.count, 1);
}

TEST(PhysicsWorld, TeleportsAreNeverInterpolated) {
    PhysicsWorld world;
    BodyID box = world.addBody(boxBody({0, 5, 0}));
    world.step(world.fixedTimestep);
    // One step has pulled the box down a little, so the halfway pose must lie strictly between the
    // start height and the current one.
    Pose mid = *world.interpolatedPose(box, 0.5f);
    EXPECT_LT(mid.position.y, 5);
    EXPECT_GT(mid.position.y, world.pose(box)->position.y);
    world.setPose(box, Pose({1, 2, 3}, Quat::identity));
    // setPose replaces the earlier pose along with the current one, so any blend factor gives
    // exactly the new position.
    for (float alpha : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(world.interpolatedPose(box, alpha)->position, vec3(1, 2, 3));
}

TEST(PhysicsWorld, ASleepingWorldStepsOnUnchangedAndAHitWakesOnlyItsIsland) {
    // A pyramid and, apart, a small pile inside a static trigger; once all
    // sleep, one world rests for a while and the other does not before a box
    // drops on the pyramid: resting must change nothing, and the drop must
    // wake the pyramid and leave the pile asleep.
    auto build = [](PhysicsWorld& w) {
        w.addBody(groundBody());
        addPyramid(w, 4);
        addPyramid(w, 2, {8, 0, 0});
        BodyDescriptor zone = boxBody({8, 0.5f, 0}, vec3(0.3f), MotionType::staticBody);
        zone.isTrigger = true;
        w.addBody(zone);
    };
    PhysicsWorld rested, direct;
    build(rested);
    build(direct);
    const std::vector<BodyID> ids = rested.bodyIDs();
    // The ground is first, followed by the pyramid's 16 + 9 + 4 + 1 = 30 boxes and the pile's 4 +
    // 1 = 5. The ranges depend on the order of calls in build.
    const std::vector<BodyID> pyramid(ids.begin() + 1, ids.begin() + 31), pile(ids.begin() + 31, ids.begin() + 36);
    for (PhysicsWorld* w : {&rested, &direct}) {
        // The bound ends the loop if the scene does not come to rest, and the check after it then
        // fails.
        int steps = 0;
        while (w->awakeBodyCount() > 0 && steps++ < 1000) w->advance(w->fixedTimestep);
        ASSERT_EQ(w->awakeBodyCount(), 0);
    }
    // One more advance replaces the events of the settling phase, so the list and the hash are
    // those of a world fully at rest.
    rested.advance(rested.fixedTimestep);
    const uint64_t resting = stateHash(rested);
    ASSERT_EQ(rested.events().size(), 4u) << "the trigger holds the pile's four lowest boxes";
    for (const PhysicsEvent& e : rested.events()) EXPECT_EQ(e.kind, PhysicsEvent::Kind::triggerStayed);
    for (int i = 0; i < 50; ++i) {
        rested.advance(rested.fixedTimestep);
        ASSERT_EQ(stateHash(rested), resting) << "rest step " << i;
    }

    // Both worlds get the same box, though one has rested 51 steps longer. From here on their
    // states must match step by step.
    for (PhysicsWorld* w : {&rested, &direct}) w->addBody(boxBody({0.2f, 5, 0.1f}));
    bool hit = false;
    for (int i = 0; i < 120; ++i) {
        rested.advance(rested.fixedTimestep);
        direct.advance(direct.fixedTimestep);
        ASSERT_EQ(stateHash(rested), stateHash(direct)) << "step " << i << " after the drop";
        // Checked at each step, because the pile must stay asleep during the fall, the hit and the
        // settling.
        for (BodyID b : pile) EXPECT_FALSE(rested.isAwake(b));
        if (hit) continue;
        for (const PhysicsEvent& e : rested.events())
            hit |= e.kind == PhysicsEvent::Kind::collisionBegan && e.bodyB == rested.bodyIDs().back();
        // The pyramid is checked once, in the step of the first hit. Waking has to reach all its
        // boxes through their contacts within that step.
        if (hit) {
            for (BodyID b : pyramid) EXPECT_TRUE(rested.isAwake(b)) << b.description();
        }
    }
    EXPECT_TRUE(hit);
}
