/*
 * Steps small worlds and checks the motion, contacts, islands and sleep that come out. Most tests
 * go through the world's own step; the restitution test instead builds an island by hand so that a
 * single pass can be run alone. Bodies joined by contacts are solved and put to sleep together,
 * while static ground does not join them. Results must not depend on the number of threads, which
 * the mixed scene checks by comparing hashes of the final state.
 */
#include "EnginePhysics/Physics2D/ContactSolver2D.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "World2DScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace quarn;
using namespace quarn::world2dScenes;

namespace contactSolver2dTests {

// Substeps divide this further: with the default of four, h is 1/240 of a second.
constexpr float step60 = 1.0f / 60.0f;

TEST(ContactSolver2D, SettingsKeepOneSubstepAtLeastAndCapTheContactStiffness) {
    PhysicsWorld2D w;
    SolverSettings2D four = SolverSettings2D::make(w, step60);
    EXPECT_EQ(four.substeps, 4);
    EXPECT_EQ(four.h, step60 / 4);
    EXPECT_EQ(four.softness, Softness2D::make(30, 10, four.h));
    EXPECT_EQ(four.jointSoftness, Softness2D::make(60, 2, four.h));
    w.substeps = 1;
    SolverSettings2D slow = SolverSettings2D::make(w, 0.125f);
    // The contact frequency is capped at a quarter of the substep rate: 0.25 / 0.125 = 2 instead
    // of 30, and joints get twice that, 4. At 1/240 the cap would be 60, so 30 stands.
    EXPECT_EQ(slow.softness, Softness2D::make(2, 10, 0.125f));
    EXPECT_EQ(slow.jointSoftness, Softness2D::make(4, 2, 0.125f));
    // Values that make no sense are raised, to one substep and to no iterations, so the step is
    // never divided by zero.
    w.substeps = 0;
    w.velocityIterations = -3;
    SolverSettings2D none = SolverSettings2D::make(w, step60);
    EXPECT_EQ(none.substeps, 1);
    EXPECT_EQ(none.h, step60);
    EXPECT_EQ(none.velocityIterations, 0);

    Softness2D s = Softness2D::make(30, 10, 0.25f / 30);
    // With this h, omega times h is about 1.571, so a1 is about 21.57 and a2 about 33.9. That
    // gives a mass scale near 0.971 and an impulse scale near 0.029, which add up to 1.
    const float omega = 6.283185f * 30, a1 = 20 + omega * 0.25f / 30, a2 = omega * 0.25f / 30 * a1;
    EXPECT_FLOAT_EQ(s.biasRate, omega / a1);
    EXPECT_FLOAT_EQ(s.massScale, a2 / (1 + a2));
    EXPECT_FLOAT_EQ(s.impulseScale, 1 / (1 + a2));
    EXPECT_EQ(Softness2D::make(0, 10, 0.1f), Softness2D());
}

TEST(ContactSolver2D, WithoutIterationsTheRelaxPassStillStopsABodyAtTheGround) {
    for (int iterations : {0, -2}) {
        PhysicsWorld2D w;
        w.velocityIterations = iterations;
        addGround(w);
        // The box starts with its bottom at y = 0 and moves down at 5, so any speed it loses has
        // to come from the contact.
        Body2DID box = w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
        w.setLinearVelocity(box, {0, -5});
        w.step(step60);
        EXPECT_GT(w.linearVelocity(box).y, -0.5f) << iterations;
    }
}

TEST(ContactSolver2D, PushOutOfADeepOverlapStaysAtThreeMetresPerSecond) {
    PhysicsWorld2D w;
    // Without gravity, the push out of the overlap is the only thing that moves the box.
    w.gravity = {};
    addGround(w, 0, 5);
    Body2DID box = w.addBody(boxBody({0, -0.3f}, {0.5f, 0.5f}));
    // The relax pass takes the push-out speed back; the distance moved shows it.
    float fastest = 0;
    for (int i = 0; i < 30; ++i) {
        float before = w.pose(box)->position.y;
        w.step(step60);
        // The limit of 3 metres per second means at most 0.05 metres in one step of 1/60 second.
        fastest = std::max(fastest, (w.pose(box)->position.y - before) / step60);
    }
    EXPECT_GT(fastest, 1);
    EXPECT_LE(fastest, 3.0001f);
}

/// A static body under a dynamic one, touching at one point along +y.
SolverIsland2D bounceIsland(float restitution, float approach) {
    SolverIsland2D island;
    island.settings.restitutionThreshold = 1;
    SolverBody2D ground, ball;
    ground.isAlive = ball.isAlive = ball.isAwake = true;
    ball.motion = MotionType::dynamic;
    ball.invMass = 1;
    // The ball is body 0 and the ground body 1, while the constraint names the ground as a. The
    // normal points from a to b, so a positive impulse lifts the ball.
    island.bodies = {ball, ground};
    ContactConstraint2D c;
    c.a = 1;
    c.b = 0;
    c.normal = {0, 1};
    c.restitution = restitution;
    c.pointCount = 1;
    c.points[0].normalMass = 1;
    // A negative approach speed means the two are closing in.
    c.points[0].approachSpeed = approach;
    // A largest impulse above zero marks the point as having pushed during the step; without it
    // there is no bounce.
    c.points[0].maxNormalImpulse = 1;
    island.constraints = {c};
    return island;
}

TEST(ContactSolver2D, RestitutionActsOnceAndOnlyAboveTheThreshold) {
    // Closing at 4 with restitution 0.5 gives 2 upwards. The slow case closes at 0.5, under the
    // threshold of 1, and keeps its speed of 0.
    SolverIsland2D fast = bounceIsland(0.5f, -4);
    fast.applyRestitution();
    EXPECT_FLOAT_EQ(fast.bodies[0].linearVelocity.y, 2);
    SolverIsland2D slow = bounceIsland(0.5f, -0.5f);
    slow.applyRestitution();
    EXPECT_EQ(slow.bodies[0].linearVelocity.y, 0);
    SolverIsland2D untouched = bounceIsland(0.5f, -4);
    untouched.constraints[0].points[0].maxNormalImpulse = 0;
    untouched.applyRestitution();
    EXPECT_EQ(untouched.bodies[0].linearVelocity.y, 0);
}

TEST(ContactSolver2D, VelocityIntegrationClampsSpinAndHoldsLinearSpeed) {
    PhysicsWorld2D w;
    w.gravity = {};
    Body2DID spinner = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    w.setAngularVelocity(spinner, 1000);
    Body2DID pushed = w.addBody(boxBody({10, 0}, {0.5f, 0.5f}));
    // Strong enough to pass the speed limit in one step, so the result shows the clamp and not the
    // force.
    w.applyForce(pushed, {1e12f, 0});
    w.step(step60);
    // The spin is limited to a quarter turn in a substep: 1.5708 times 240 is about 377 radians
    // per second, well below the 1000 asked for.
    EXPECT_LE(std::fabs(w.angularVelocity(spinner)), 1.5707963f / (step60 / 4) + 1e-3f);
    EXPECT_GT(std::fabs(w.angularVelocity(spinner)), 300);
    EXPECT_NEAR(length2(w.linearVelocity(pushed)), PhysicsWorld2D::maxLinearSpeed, 1e-2f);
}

TEST(ContactSolver2D, AKinematicPlatformEndsOnItsTargetAndCarriesWhatRestsOnIt) {
    PhysicsWorld2D w;
    Body2DID platform = w.addBody(boxBody({0, 0}, {2, 0.1f}, MotionType::kinematic));
    Body2DID rider = w.addBody(boxBody({0, 0.6f}, {0.5f, 0.5f}));
    // The rider's bottom meets the platform's top at y = 0.1; a second of steps lets the contact
    // settle before the move.
    for (int i = 0; i < 60; ++i) w.step(step60);
    ASSERT_EQ(w.touchingContactCount(), 1);
    Pose2D target({0.1f, 0}, 0.05f);
    w.moveKinematic(platform, target, step60);
    w.step(step60);
    EXPECT_EQ(*w.pose(platform), target);
    EXPECT_EQ(w.linearVelocity(platform), vec2());
    // Moving 0.1 in 1/60 second is 6 metres per second, and turning 0.05 is 3 radians per second.
    // This carrying motion is kept apart from the platform's own velocity, which is already zero
    // again.
    EXPECT_NEAR(w.velocity(platform, {0, 0}).x, 6, 1e-3f);
    EXPECT_NEAR(w.bodies[platform.index].carryAngular, 3, 1e-3f);
    EXPECT_GT(w.linearVelocity(rider).x, 0.05f);
    // Without a target the platform stops carrying and falls asleep.
    w.step(step60);
    EXPECT_EQ(w.velocity(platform, {0, 0}), vec2());
    EXPECT_FALSE(w.isAwake(platform));
}

TEST(ContactSolver2D, ASleepingIslandIsNotSolvedAndKeepsItsVelocities) {
    PhysicsWorld2D w;
    BodyDescriptor2D d = boxBody({0, 5}, {0.5f, 0.5f});
    d.linearVelocity = {1, 0};
    d.startsAsleep = true;
    // The sleeper has a velocity and gravity acts on the world, so an unchanged position shows
    // that it was left out of the solve. The second body is awake and forms the one unit planned.
    Body2DID sleeper = w.addBody(d);
    w.addBody(boxBody({10, 5}, {0.5f, 0.5f}));
    w.step(step60);
    EXPECT_EQ(w.pose(sleeper)->position, vec2(0, 5));
    EXPECT_EQ(w.linearVelocity(sleeper), vec2(1, 0));
    EXPECT_EQ(w.planSolverUnits().units.size(), 1u);
}

TEST(ContactSolver2D, BodiesOnAFloorAreIslandsApartAndAStackSleepsWhole) {
    PhysicsWorld2D w;
    addGround(w);
    Body2DID left = w.addBody(boxBody({-3, 0.5f}, {0.5f, 0.5f}));
    Body2DID right = w.addBody(boxBody({3, 0.5f}, {0.5f, 0.5f}));
    std::vector<Body2DID> stack;
    for (int k = 0; k < 4; ++k) stack.push_back(w.addBody(boxBody({10, 0.5f + float(k)}, {0.5f, 0.5f})));
    w.step(step60);
    // Both boxes touch the same ground but keep different roots, so one can sleep while the other
    // moves.
    EXPECT_NE(w.findRoot(int32_t(left.index)), w.findRoot(int32_t(right.index)));
    for (Body2DID id : stack) EXPECT_EQ(w.findRoot(int32_t(id.index)), int32_t(stack[0].index));
    // Held awake at the top, the whole stack stays awake.
    w.bodies[stack.back().index].allowSleep = false;
    for (int i = 0; i < 120; ++i) w.step(step60);
    for (Body2DID id : stack) EXPECT_TRUE(w.isAwake(id));
    EXPECT_FALSE(w.isAwake(left));
    w.bodies[stack.back().index].allowSleep = true;
    int asleepAt = -1;
    for (int i = 0; i < 120 && asleepAt < 0; ++i) {
        w.step(step60);
        size_t sleeping = 0;
        // Counts sleeping boxes, so that any number between none and all four shows up as a torn
        // island.
        for (Body2DID id : stack) sleeping += !w.isAwake(id);
        EXPECT_TRUE(sleeping == 0 || sleeping == stack.size()) << i;
        if (sleeping) asleepAt = i;
    }
    // Slow for half a second since the top box was let go.
    EXPECT_GE(asleepAt + 1, 30);
    EXPECT_LE(asleepAt + 1, 32);
}

/// A pyramid, a one-way platform, a trigger and a kinematic mover.
void addMixedScene(PhysicsWorld2D& w) {
    // The order in which bodies are added matters: runMixed finds the kinematic mover by counting
    // back from the end of the list.
    addGround(w, 0, 40);
    addPyramid(w, 10, {0, 0});
    BodyDescriptor2D platform = boxBody({15, 3}, {3, 0.1f}, MotionType::staticBody);
    platform.isOneWay = true;
    w.addBody(platform);
    w.addBody(circleBody({15, 1}, 0.3f));
    w.addBody(circleBody({15.2f, 6}, 0.4f));
    BodyDescriptor2D zone = boxBody({-12, 1}, {2, 1}, MotionType::staticBody);
    zone.isTrigger = true;
    w.addBody(zone);
    w.addBody(boxBody({-12, 4}, {0.3f, 0.3f}));
    w.addBody(boxBody({25, 0.6f}, {1, 0.1f}, MotionType::kinematic));
    w.addBody(boxBody({25, 1.2f}, {0.3f, 0.3f}));
}

// The outcome of a run, compared as a whole: the hash of the final state and the first step at
// which no body was awake, or -1 if there was none.
struct MixedRun {
    uint64_t hash = 0;
    int64_t sleepStep = -1;
    bool operator==(const MixedRun&) const = default;
};

MixedRun runMixed(int64_t threads) {
    PhysicsWorld2D w;
    // The thread count is the only thing that differs between runs.
    w.jobs = std::make_shared<JobSystem>(threads);
    addMixedScene(w);
    w.setLinearVelocity(w.bodyIDs()[w.bodyIDs().size() - 4], {0, 8});
    MixedRun r;
    for (int i = 0; i < 600; ++i) {
        if (i < 120) {
            Body2DID mover = w.bodyIDs()[w.bodyIDs().size() - 2];
            // The mover goes 0.02 further with each step for 120 steps, then gets no more targets,
            // so the scene can come to rest.
            w.moveKinematic(mover, Pose2D({25 + 0.02f * float(i), 0.6f}, 0.f), step60);
        }
        w.step(step60);
        if (r.sleepStep < 0 && w.awakeBodyCount() == 0) r.sleepStep = i;
    }
    r.hash = stateHash(w);
    return r;
}

TEST(ContactSolver2D, TheStepIsTheSameOnOneTwoAndEightThreadsAndAcrossRuns) {
    MixedRun one = runMixed(1);
    // Makes sure the scene did fall asleep, so that equal runs do not merely agree on -1.
    EXPECT_GE(one.sleepStep, 0);
    EXPECT_EQ(runMixed(2), one);
    EXPECT_EQ(runMixed(8), one);
    // Repeating eight threads catches results that depend on how the work happened to be
    // scheduled.
    EXPECT_EQ(runMixed(8), one);
}

TEST(ContactSolver2D, TheStepRecordsItsProfilerScopes) {
    PhysicsWorld2D w;
    w.jobs = std::make_shared<JobSystem>(2);
    addGround(w);
    addPyramid(w, 3, {0, 0});
    // The profiler is shared by the whole program, so old frames are cleared first, and it is
    // cleared and switched off again for later tests. The names are copied into strings before
    // that clearing.
    Profiler::setEnabled(true);
    Profiler::clear();
    Profiler::beginFrame(0);
    w.step(step60);
    Profiler::endFrame();
    std::set<std::string> names;
    for (const ProfilerFrame& frame : Profiler::frames())
        for (const ProfilerEvent& e : frame.events) names.insert(e.name);
    Profiler::clear();
    Profiler::setEnabled(false);
    for (const char* name : {"islands", "solver", "sleep update", "solver islands", "solve islands", "solver write back"})
        EXPECT_TRUE(names.count(name)) << name;
}

TEST(ContactSolver2D, ALargePyramidComesToRestAndSleeps) {
    // In a tall stack the faces of two boxes separate alike, so the face the
    // contact is measured from changes from step to step; the stack rests
    // only when its contacts keep their warm start through that.
    PhysicsWorld2D w;
    addGround(w);
    addPyramid(w, 40, {0, 0});
    // The position is copied before the first step, as the measure for drift at the end; the last
    // body added is used as the top.
    const vec2 top = w.pose(w.bodyIDs().back())->position;
    int asleepAt = -1;
    // The loop ends once all bodies sleep, so -1 afterwards means that 600 steps, ten seconds,
    // were not enough.
    for (int i = 0; i < 600 && asleepAt < 0; ++i) {
        w.step(step60);
        if (w.awakeBodyCount() == 0) asleepAt = i;
    }
    EXPECT_GE(asleepAt, 0);
    EXPECT_NEAR(w.pose(w.bodyIDs().back())->position.x, top.x, 0.05f);
    // Soft contacts give a little under forty rows' weight: upright, not fallen.
    EXPECT_NEAR(w.pose(w.bodyIDs().back())->position.y, top.y, 0.5f);
}

TEST(ContactSolver2D, APyramidSettlesUprightAndSleeps) {
    PhysicsWorld2D w;
    addGround(w);
    addPyramid(w, 10, {0, 0});
    const vec2 top = w.pose(w.bodyIDs().back())->position;
    // All ten seconds are run, without stopping at the first sleep, so a pyramid that wakes again
    // would fail the check.
    for (int i = 0; i < 600; ++i) w.step(step60);
    EXPECT_EQ(w.awakeBodyCount(), 0);
    EXPECT_NEAR(w.pose(w.bodyIDs().back())->position.x, top.x, 0.05f);
    EXPECT_NEAR(w.pose(w.bodyIDs().back())->position.y, top.y, 0.1f);
}

} // namespace contactSolver2dTests
