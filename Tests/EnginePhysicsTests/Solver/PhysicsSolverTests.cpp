/*
 * Tests the constraint solver from the planner up to whole worlds. A step produces contacts,
 * planSolverUnits groups awake bodies, contacts and joints into units, and a SolverIsland built
 * from one unit solves it on bodies and contacts of its own. Several islands can therefore start
 * from the same world state, and the tests use this to compare the different ways of solving. The
 * world has to be stepped before it is planned by hand, since the contacts come from the step.
 * Results that must not depend on lanes, threads or takeover are compared bit for bit.
 */
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::testing;

namespace {

/// A dynamic box resting on (or just above) a static ground, contact made,
/// no gravity, ready for one hand-driven island solve.
struct BoxOnGround {
    PhysicsWorld world;
    BodyID box;

    // gap is the distance between the box's underside and the ground: negative values start it
    // overlapping, so -0.5 sinks it by half its height.
    explicit BoxOnGround(float gap, MotionType motion = MotionType::dynamic) {
        world.gravity = {};
        world.addBody(groundBody());
        box = world.addBody(boxBody({0, 0.5f + gap, 0}, vec3(0.5f), motion));
        // Finds the contact. With gravity off the box is not pulled down, so a positive gap stays
        // open.
        world.step(world.fixedTimestep);
    }

    /// The box's height change over one solve of one substep of h.
    float solvedDrop(const vec3& velocity, float h = 1.0f / 240.0f) {
        // Also clears whatever velocity the step in the constructor left behind.
        world.setLinearVelocity(box, velocity);
        // solverSettings would divide h among the world's substeps, so both fields are set by hand
        // to get a single substep of the full h. The softness stays as computed.
        SolverSettings settings = world.solverSettings(h);
        settings.substeps = 1;
        settings.h = h;
        SolverPlan plan = world.planSolverUnits();
        EXPECT_EQ(plan.units.size(), 1u);
        SolverIsland island(plan.units[0], world.bodies, world.contacts, world.joints, plan.local, settings);
        // The box is the unit's one member and has local index 0; the ground is a neighbour.
        float before = island.bodies[0].center.y;
        island.solve();
        return island.bodies[0].center.y - before;
    }
};

} // namespace

TEST(SolverPlanner, PacksWholeIslandsIntoUnitsClosedAt256) {
    // Bodies 1–6 form three two-body islands of work 200, 100 and 50 on
    // ground 0; body 7 sleeps and is touched by nothing.
    SolverPlanner planner(8);
    for (int i = 1; i <= 7; ++i) planner.isDynamic[size_t(i)] = true;
    // Body 7 is dynamic but not active, so it must end up in no unit.
    for (int i = 1; i <= 6; ++i) planner.active[size_t(i)] = true;
    // Adds a contact the way a world would: recorded for its rows of work, then linked so that two
    // moving bodies join one island.
    auto contact = [&](int64_t index, int64_t a, int64_t b, int64_t rows) {
        planner.contacts.push_back({index, a, b, rows});
        planner.link(a, b);
    };
    // The work of an island is its rows plus its bodies: 198 + 2 = 200, then 98 + 2 = 100 and 48 +
    // 2 = 50.
    contact(0, 1, 2, 198);
    // Contacts with the ground add no rows here. Linking to a body that is not dynamic must not
    // merge islands, or the ground would tie all three into one.
    contact(1, 0, 1, 0);
    contact(2, 3, 4, 98);
    contact(3, 0, 3, 0);
    contact(4, 5, 6, 48);
    contact(5, 0, 5, 0);
    SolverPlan plan = planner.units();
    ASSERT_EQ(plan.units.size(), 2u);
    // The first island brings 200, which is below 256, so the next whole island is added. That
    // makes 300 and closes the unit, and the last island opens a new one.
    EXPECT_EQ(plan.units[0].work, 300);
    EXPECT_EQ(plan.units[1].work, 50);
    EXPECT_EQ(plan.units[0].members, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(plan.units[0].neighbours, (std::vector<int64_t>{0})) << "each neighbour listed once per unit";
    EXPECT_EQ(plan.units[1].neighbours, (std::vector<int64_t>{0}));
    EXPECT_EQ(plan.units[0].contacts, (std::vector<int64_t>{0, 1, 2, 3}));
    // local gives a body's position within its own unit, so it starts again at 0 for body 5. The
    // ground and the sleeping body have -1.
    EXPECT_EQ(plan.local, (std::vector<int32_t>{-1, 0, 1, 2, 3, 0, 1, -1}));

    SolverPlanner idle(3);
    SolverPlan none = idle.units();
    EXPECT_TRUE(none.units.empty());
    EXPECT_EQ(none.local, (std::vector<int32_t>{-1, -1, -1}));
}

TEST(SolverPlanner, TheWorldPlansOnlyContactsWithAnAwakeDynamicBody) {
    PhysicsWorld world;
    world.gravity = {};
    world.addBody(groundBody());
    BodyID low = world.addBody(boxBody({0, 0.5f, 0}));
    BodyID high = world.addBody(boxBody({0, 1.5f, 0}));
    BodyDescriptor trigger = boxBody({3, 0.5f, 0});
    trigger.isTrigger = true;
    BodyID zone = world.addBody(trigger);
    world.step(world.fixedTimestep);
    // Puts the bodies to sleep by hand, leaving the contacts of the step in place, so that sleep
    // alone explains the empty plan.
    world.sleep(zone);
    world.sleep(low);
    world.sleep(high);
    EXPECT_TRUE(world.planSolverUnits().units.empty()) << "sleeping bodies and triggers plan nothing";

    // An awake box resting on a sleeping one draws it into the unit.
    world.bodies[high.index].isAwake = true;
    SolverPlan plan = world.planSolverUnits();
    ASSERT_EQ(plan.units.size(), 1u);
    EXPECT_EQ(plan.units[0].members, (std::vector<int64_t>{low.index, high.index}));
    EXPECT_EQ(plan.units[0].contacts.size(), 1u) << "the ground contact of the sleeping box stays out";
}

TEST(SolverPlanner, TheKeptPlanServesOnlyWhileItsInputsStayTheSame) {
    PhysicsWorld world;
    world.gravity = {};
    world.addBody(groundBody());
    BodyID low = world.addBody(boxBody({0, 0.5f, 0}));
    world.addBody(boxBody({0, 1.5f, 0}));
    BodyID floating = world.addBody(boxBody({4, 5, 0}));
    world.step(world.fixedTimestep);
    // Compares the contents of two plans, both the units and the table of local indices.
    auto same = [](const SolverPlan& x, const SolverPlan& y) { return x.units == y.units && x.local == y.local; };
    // Kept as a copy, because the world's own plan is replaced when its inputs change.
    SolverPlan before = world.plannedUnits();
    EXPECT_TRUE(same(before, world.planSolverUnits()));

    // Each change of the inputs: the fresh plan differs from the kept one,
    // and the world plans afresh.
    auto changed = [&](const char* what) {
        // planSolverUnits computes a plan from scratch, while plannedUnits may return the kept
        // one. The first check makes sure that the change really alters the plan, as otherwise a
        // stale plan would pass the second.
        SolverPlan fresh = world.planSolverUnits();
        EXPECT_FALSE(same(fresh, before)) << what;
        EXPECT_TRUE(same(world.plannedUnits(), fresh)) << what;
        before = fresh;
    };
    world.sleep(floating);
    changed("a body without contacts asleep");
    // Edits the contact behind the world's back. No call announces the change, so it has to be
    // noticed by looking at the contact itself.
    world.contacts.back().points.count = 0;
    changed("a contact without points");
    JointDescriptor joint;
    joint.bodyA = low;
    joint.bodyB = world.addBody(boxBody({0, 3, 0}));
    ASSERT_TRUE(world.addJoint(joint));
    changed("a body and a joint added");
}

TEST(SolverSettings, SoftnessFollowsTheSubstepRate) {
    PhysicsWorld world;
    SolverSettings s = world.solverSettings(1.0f / 60.0f);
    EXPECT_EQ(s.substeps, 4);
    EXPECT_FLOAT_EQ(s.h, 1.0f / 240.0f);
    // The frequency is a quarter of the substep rate, here 240 / 4 = 60. With ω = 2π·60 = 377 and
    // ω·h = 1.571, the contact rate is 377 / (2·10 + 1.571) = 17.48, and the joint rate with
    // damping 2 is 377 / (2·2 + 1.571) = 67.67.
    EXPECT_NEAR(s.softness.biasRate, 17.477f, 1e-3f);
    EXPECT_NEAR(s.softness.massScale, 0.97133f, 1e-5f);
    EXPECT_NEAR(s.softness.impulseScale, 0.028667f, 1e-5f);
    EXPECT_NEAR(s.jointSoftness.biasRate, 67.673f, 1e-3f);
    EXPECT_NEAR(s.jointSoftness.massScale, 0.89744f, 1e-5f);
    // Zero substeps count as one, so h stays finite. The rate is then 60 and the frequency 15.
    world.substeps = 0;
    SolverSettings one = world.solverSettings(1.0f / 60.0f);
    EXPECT_EQ(one.substeps, 1);
    EXPECT_EQ(one.softness, Softness::make(15, 10, 1.0f / 60.0f));
    EXPECT_EQ(one.jointSoftness, Softness::make(15, 2, 1.0f / 60.0f));
}

TEST(SolverIsland, NormalRowsPushOutSpeculateAndRelax) {
    // Moves over one substep (the relax pass then takes the push-out
    // velocity back). Under the slop: no push. Deep: out at no more than 3 m/s.
    const float h = 1.0f / 240.0f;
    EXPECT_NEAR(BoxOnGround(-0.001f).solvedDrop({}), 0, 1e-7f);
    float out = BoxOnGround(-0.5f).solvedDrop({});
    // At 3 m/s one substep covers 0.0125 m. The lower bound of 0.0083 shows that the box is pushed
    // nearly at the limit, although half a metre of overlap would ask for far more.
    EXPECT_GT(out, 2 * h);
    EXPECT_LE(out, 3 * h + 1e-6f);
    // 0.01 apart closing at 5 m/s: slowed to 2.4 m/s, so it just touches.
    EXPECT_NEAR(BoxOnGround(0.01f).solvedDrop({0, -5, 0}), -0.01f, 2e-4f);
    // Separating: no impulse.
    EXPECT_NEAR(BoxOnGround(0.01f).solvedDrop({0, 5, 0}), 5 * h, 1e-6f);
}

TEST(SolverIsland, RestitutionBouncesOnlyFastApproaches) {
    struct Case {
        float restitution, speed, expectedUp, tolerance;
    };
    // The slow case would bounce at 0.8 · 0.5 = 0.4 m/s, but an approach that slow is treated as
    // coming to rest. The last case is fast without restitution and must not bounce either.
    for (Case c : {Case{0.5f, 5, 2.5f, 0.3f}, Case{0.5f, 0.8f, 0, 0.05f}, Case{0, 5, 0, 0.05f}}) {
        PhysicsWorld world;
        world.gravity = {};
        world.addBody(groundBody());
        // The sphere starts 0.1 above the ground. Even at 0.8 m/s it arrives after an eighth of a
        // second, well within the 30 steps.
        BodyDescriptor ball = boxBody({0, 0.6f, 0});
        ball.shape = ColliderShape::sphere(0.5f);
        ball.material.restitution = c.restitution;
        ball.linearVelocity = {0, -c.speed, 0};
        BodyID id = world.addBody(ball);
        float up = -1e9f;
        for (int i = 0; i < 30; ++i) {
            world.step(world.fixedTimestep);
            // Keeps the highest upward speed seen, since the step in which the bounce happens
            // differs between the cases.
            up = std::max(up, world.linearVelocity(id).y);
        }
        EXPECT_NEAR(up, c.expectedUp, c.tolerance) << c.restitution << " " << c.speed;
    }
}

TEST(SolverIsland, FrictionBrakesASlidingBox) {
    struct Case {
        float friction, expected;
    };
    // v = 5 − μ·g·t after half a second.
    for (Case c : {Case{0.5f, 5 - 0.5f * 9.81f * 0.5f}, Case{0, 5}}) {
        PhysicsWorld world;
        BodyDescriptor ground = groundBody();
        // Ground and box get the same friction, and the expected speed uses that value as it is.
        ground.material.friction = c.friction;
        world.addBody(ground);
        BodyDescriptor slider = boxBody({0, 0.5f, 0});
        slider.material.friction = c.friction;
        slider.linearVelocity = {5, 0, 0};
        BodyID id = world.addBody(slider);
        for (int i = 0; i < 30; ++i) world.step(world.fixedTimestep);
        EXPECT_NEAR(world.linearVelocity(id).x, c.expected, 0.1f) << c.friction;
        EXPECT_NEAR(world.pose(id)->position.y, 0.5f, 0.01f);
        EXPECT_NEAR(world.angularVelocity(id).z, 0, 0.05f) << "no tipping";
    }
}

TEST(PhysicsWorld, AStackSleepsAsOneIslandAndWakesWhole) {
    PhysicsWorld world;
    world.addBody(groundBody());
    std::vector<BodyID> stack;
    for (int i = 0; i < 4; ++i) stack.push_back(world.addBody(boxBody({0, 0.5f + float(i), 0})));
    BodyID apart = world.addBody(boxBody({5, 0.5f, 0}));
    int step = 0;
    // Stops at the first step that leaves the lowest box asleep. Checking the others after each
    // step catches a stack that falls asleep box by box.
    for (; step < 400 && world.isAwake(stack[0]); ++step) {
        world.step(world.fixedTimestep);
        bool first = world.isAwake(stack[0]);
        for (BodyID id : stack) EXPECT_EQ(world.isAwake(id), first) << "step " << step;
    }
    EXPECT_LT(step, 400);
    EXPECT_NEAR(world.pose(stack.back())->position.y, 3.5f, 0.01f);
    // Put to sleep by hand so that its state is certain before the stack is disturbed.
    world.sleep(apart);

    // Wakes the box it acts on, but the rest of the stack sleeps on until the next step spreads
    // the waking through the island.
    world.applyImpulse(stack[2], {0, 1, 0});
    EXPECT_FALSE(world.isAwake(stack[0]));
    world.step(world.fixedTimestep);
    for (BodyID id : stack) EXPECT_TRUE(world.isAwake(id));
    EXPECT_FALSE(world.isAwake(apart)) << "a separate island stays asleep";

    // A body that may not sleep keeps its whole island awake.
    PhysicsWorld restless;
    restless.addBody(groundBody());
    BodyID bottom = restless.addBody(boxBody({0, 0.5f, 0}));
    BodyDescriptor top = boxBody({0, 1.5f, 0});
    // The box that refuses to sleep is the upper one, so the lower one is kept awake purely
    // through the contact between them.
    top.allowSleep = false;
    restless.addBody(top);
    for (int i = 0; i < 200; ++i) restless.step(restless.fixedTimestep);
    EXPECT_TRUE(restless.isAwake(bottom));
}

TEST(PhysicsWorld, AMovingPlatformWakesWhatRestsOnIt) {
    PhysicsWorld world;
    BodyID platform = world.addBody(boxBody({0, -0.5f, 0}, {5, 0.5f, 5}, MotionType::kinematic));
    BodyID box = world.addBody(boxBody({0, 0.5f, 0}));
    // Two seconds at rest, long enough for both to fall asleep before the platform starts to move.
    for (int i = 0; i < 120; ++i) world.step(world.fixedTimestep);
    ASSERT_FALSE(world.isAwake(box));
    ASSERT_FALSE(world.isAwake(platform));
    for (int i = 1; i <= 60; ++i) {
        // The target is renewed before each step, since a step uses it up. It rises by 2 mm a
        // step, which is 0.12 m/s, and adds up to 0.12 m after 60 steps.
        world.moveKinematic(platform, Pose({0, -0.5f + 0.002f * float(i), 0}, Quat::identity), world.fixedTimestep);
        world.step(world.fixedTimestep);
        EXPECT_TRUE(world.isAwake(box)) << i;
        // Checks the timer as well as the flag: a box that kept counting its time at rest would
        // drop off while being carried.
        EXPECT_EQ(world.bodies[box.index].sleepTime, 0);
    }
    EXPECT_NEAR(world.pose(box)->position.y, 0.5f + 0.12f, 0.01f);
}

TEST(PhysicsWorld, AForceActsForOneStepOnly) {
    PhysicsWorld world;
    world.gravity = {};
    BodyID box = world.addBody(boxBody({}));
    // A one-metre cube at density 1000 has a mass of 1000 kg, so this force gives 60 m/s² and,
    // over 1/60 s, a speed of 1 m/s.
    world.applyForce(box, {1000 * 60, 0, 0});
    world.step(world.fixedTimestep);
    EXPECT_NEAR(world.linearVelocity(box).x, 1, 1e-4f);
    EXPECT_EQ(world.bodies[box.index].force, vec3());
    // A force left in place would raise the speed to 2 here.
    world.step(world.fixedTimestep);
    EXPECT_NEAR(world.linearVelocity(box).x, 1, 1e-4f);
}

TEST(PhysicsWorld, ASmallPyramidSettlesInPlace) {
    PhysicsWorld world;
    world.addBody(groundBody());
    addPyramid(world, 5);
    // Relies on addPyramid adding its topmost box last.
    BodyID top = world.bodyIDs().back();
    float start = world.pose(top)->position.y;
    int step = 0;
    // Ends when the world is asleep. The cap keeps a pyramid that never settles from hanging the
    // test, and the check below reports that case.
    while (step < 600 && world.awakeBodyCount() > 0) {
        world.step(world.fixedTimestep);
        ++step;
    }
    EXPECT_LT(step, 600) << "asleep";
    EXPECT_NEAR(world.pose(top)->position.y, start, 0.01f);
}

TEST(PhysicsWorld, ATallColouredPyramidSleepsSoonWithoutSinking) {
    // 1,240 boxes: one island solved in colours. Their order decides how
    // fast the load reaches the ground; a poor one keeps the stack moving
    // past 40 steps and sinks its top by 12 mm.
    PhysicsWorld world;
    world.addBody(groundBody());
    addPyramid(world, 15);
    const BodyID top = world.bodyIDs().back();
    const float start = world.pose(top)->position.y;
    int step = 0;
    while (step < 120 && world.awakeBodyCount() > 0) {
        world.step(world.fixedTimestep);
        ++step;
    }
    // Counts the steps until the whole world is asleep, so it fails on a stack that is stable but
    // slow to come to rest.
    EXPECT_LE(step, 32);
    // The difference is signed, so it limits sinking; a top that ended slightly higher would pass.
    EXPECT_LT(start - world.pose(top)->position.y, 0.01f);
}

TEST(PhysicsWorld, TheStateIsTheSameOnEveryThreadCount) {
    // The pyramid is one island large enough to be coloured and solved in
    // parallel, the chain one of joints; the piles are many islands solved
    // side by side.
    auto run = [](int64_t threads, void (*build)(PhysicsWorld&), int steps) {
        // Builds a fresh world for each run, so runs have nothing in common but the scene. build
        // is a plain function pointer, which is why the scene lambdas below capture nothing.
        auto jobs = std::make_shared<JobSystem>(threads);
        PhysicsWorld world;
        world.jobs = jobs;
        world.addBody(groundBody());
        build(world);
        for (int i = 0; i < steps; ++i) world.step(world.fixedTimestep);
        return std::pair(stateHash(world), world.touchingContactCount());
    };
    auto pyramid = [](PhysicsWorld& w) { addPyramid(w, 8); };
    auto piles = [](PhysicsWorld& w) { addPiles(w); };
    auto chain = [](PhysicsWorld& w) { addChain(w, 300, {-60, 4, 0}); };
    const auto pyramidOnOne = run(1, pyramid, 300);
    // Makes sure that the pyramid has enough contacts to be solved in colours. Below that number
    // this comparison would not reach the parallel solve of a single island.
    EXPECT_GE(size_t(pyramidOnOne.second), SolverIsland::colouredContacts);
    const auto pilesOnOne = run(1, piles, 300);
    const auto chainOnOne = run(1, chain, 300);
    EXPECT_GT(chainOnOne.second, 0) << "the chain lands on the ground";
    for (int64_t threads : {2, 8, 15}) {
        EXPECT_EQ(run(threads, pyramid, 300).first, pyramidOnOne.first) << threads << " threads";
        EXPECT_EQ(run(threads, piles, 300).first, pilesOnOne.first) << threads << " threads";
        EXPECT_EQ(run(threads, chain, 300).first, chainOnOne.first) << threads << " threads";
    }
    // The same thread count twice: a result that depended on how the threads happened to be
    // scheduled could differ between two such runs.
    EXPECT_EQ(run(8, pyramid, 300).first, pyramidOnOne.first) << "a second run";
}

TEST(SolverIsland, AChainsJointsAreColouredAndHoldOnEveryThread) {
    // 300 joints weigh as much as 1,200 contacts: the chain is coloured, its
    // joints spread over the colours beside the contacts of its links on
    // the ground, and solved in parallel chunks.
    auto jobs = std::make_shared<JobSystem>(8);
    PhysicsWorld world;
    world.jobs = jobs;
    world.addBody(groundBody(80));
    const int links = 300;
    // A link's ends lie 0.2 to either side of its centre, so 300 links make a chain about 120 m
    // long, from x −60 to 60, above the wider ground made for it.
    addChain(world, links, {-60, 3, 0});
    for (int i = 0; i < 90; ++i) world.step(world.fixedTimestep);
    ASSERT_GT(world.touchingContactCount(), 0);
    SolverPlan plan = world.planSolverUnits();
    ASSERT_EQ(plan.units.size(), 1u);
    // Builds an island outside the world's own step, because the colours have to be inspected
    // after the solve.
    SolverIsland island(plan.units[0], world.bodies, world.contacts, world.joints, plan.local,
                        world.solverSettings(world.fixedTimestep));
    island.solve(jobs.get());
    ASSERT_TRUE(island.coloured());
    EXPECT_LE(island.colourCount(), 4u);
    // Counts how often each joint and each contact turns up over the colours. Zero would be a
    // constraint left unsolved, two would be one applied twice.
    std::vector<int> seenJoints(island.joints.size(), 0), seenContacts(island.contacts.size(), 0);
    for (size_t colour = 0; colour < island.colourCount(); ++colour) {
        std::vector<int64_t> moving;
        // Local indices below memberCount are bodies that the unit moves. Neighbours such as the
        // ground come after them and may recur within a colour, since the solve does not change
        // them.
        auto add = [&](int64_t body) {
            if (size_t(body) < island.memberCount()) moving.push_back(body);
        };
        for (const ContactGroup& g : island.colourGroups(colour))
            for (uint32_t l = 0; l < g.laneCount; ++l) {
                ++seenContacts[size_t(g.constraint[l])];
                add(g.a[l]);
                add(g.b[l]);
            }
        for (uint32_t j : island.colourJoints(colour)) {
            ++seenJoints[j];
            add(island.joints[j].a);
            add(island.joints[j].b);
        }
        // After sorting, a body used twice within a colour shows up as two equal neighbours in the
        // list. Chunks of a colour run in parallel, so two constraints on one body would write its
        // velocity at the same time.
        std::sort(moving.begin(), moving.end());
        EXPECT_EQ(std::adjacent_find(moving.begin(), moving.end()), moving.end()) << "colour " << colour;
    }
    EXPECT_TRUE(std::all_of(seenJoints.begin(), seenJoints.end(), [](int n) { return n == 1; })) << "each joint once";
    EXPECT_TRUE(std::all_of(seenContacts.begin(), seenContacts.end(), [](int n) { return n == 1; }))
        << "each contact once";

    // Links stay joined end to end.
    const std::vector<BodyID> ids = world.bodyIDs();
    float widest = 0;
    for (int i = 1; i < links; ++i) {
        // Index 0 is the ground, so the links are 1 to 300. The loop ends at 299 because it also
        // reads the following one.
        const Pose a = *world.pose(ids[size_t(i)]), b = *world.pose(ids[size_t(i) + 1]);
        widest = std::max(widest, length((a.position + a.rotation * vec3(0.2f, 0, 0)) -
                                         (b.position + b.rotation * vec3(-0.2f, 0, 0))));
    }
    EXPECT_LT(widest, 0.02f);
}

// An eight-layer pyramid on the ground, five steps in: one large island.
static SolverPlan settledPyramid(PhysicsWorld& world) {
    world.addBody(groundBody());
    addPyramid(world, 8);
    for (int i = 0; i < 5; ++i) world.step(world.fixedTimestep);
    return world.planSolverUnits();
}

TEST(SolverIsland, ALargeIslandsColoursShareNoMovingBody) {
    PhysicsWorld world;
    const SolverPlan plan = settledPyramid(world);
    ASSERT_EQ(plan.units.size(), 1u);
    SolverIsland island(plan.units[0], world.bodies, world.contacts, world.joints, plan.local,
                        world.solverSettings(world.fixedTimestep));
    // A smaller island would be solved without colours and leave nothing to check below.
    ASSERT_GE(island.contacts.size(), SolverIsland::colouredContacts);
    island.solve();
    ASSERT_TRUE(island.coloured());
    // Far fewer colours than a box has neighbours twice over.
    EXPECT_LE(island.colourCount(), 24u);
    std::vector<int> seen(island.contacts.size(), 0);
    for (size_t colour = 0; colour < island.colourCount(); ++colour) {
        std::vector<int32_t> moving;
        for (const ContactGroup& g : island.colourGroups(colour))
            for (uint32_t l = 0; l < g.laneCount; ++l) {
                ++seen[size_t(g.constraint[l])];
                // The ground touches many boxes of the bottom layer, so it is left out here:
                // leaving its velocity alone, its contacts may share a colour.
                for (int32_t body : {g.a[l], g.b[l]})
                    if (size_t(body) < island.memberCount()) moving.push_back(body);
            }
        std::sort(moving.begin(), moving.end());
        EXPECT_EQ(std::adjacent_find(moving.begin(), moving.end()), moving.end()) << "colour " << colour;
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) << "each contact once";
}

TEST(SolverIsland, AnEveryThreadSolveThatFallsBehindIsFinishedByOneThreadWithTheSameResult) {
    PhysicsWorld world;
    const SolverPlan plan = settledPyramid(world);
    ASSERT_EQ(plan.units.size(), 1u);
    // Each call builds a new island from the unchanged world and plan, so the runs start from
    // identical input. byOne reports whether a single thread finished the solve.
    auto solved = [&](JobSystem* jobs, ColouredSolvePace* pace, bool& byOne) {
        SolverIsland island(plan.units[0], world.bodies, world.contacts, world.joints, plan.local,
                            world.solverSettings(world.fixedTimestep));
        island.solve(jobs, pace);
        EXPECT_TRUE(island.coloured());
        byOne = island.finishedByOneThread();
        // Collects poses, velocities and impulses as plain floats, so that two results can be
        // compared with one memcmp.
        std::vector<float> out;
        for (const Body& b : island.bodies)
            for (const vec3& v : {b.pose.position, b.center, b.linearVelocity, b.angularVelocity})
                out.insert(out.end(), {v.x, v.y, v.z});
        for (const ContactSolution& c : island.contacts) {
            out.insert(out.end(), c.normalImpulse.begin(), c.normalImpulse.end());
            out.insert(out.end(), {c.tangentImpulse.x, c.tangentImpulse.y, c.twistImpulse});
        }
        return out;
    };
    bool byOne = false;
    // Without a job system the calling thread does all the work; this is the result that the
    // others must match.
    const std::vector<float> alone = solved(nullptr, nullptr, byOne);
    EXPECT_FALSE(byOne);
    auto jobs = std::make_shared<JobSystem>(8);
    // Alone known to take no time: every solve on every thread is behind
    // at once. Known to take ages: none is.
    for (double aloneSeconds : {1e-15, 1.0}) {
        // Where the takeover happens depends on how the threads are scheduled, so several runs
        // give it the chance to fall at different points of the solve.
        for (int run = 0; run < 10; ++run) {
            ColouredSolvePace pace;
            // Records a time for solving alone only. With nothing known about the other way, the
            // pace still picks every thread, as the test needs.
            pace.record(false, aloneSeconds);
            ASSERT_TRUE(pace.everyThread());
            const std::vector<float> every = solved(jobs.get(), &pace, byOne);
            EXPECT_EQ(byOne, aloneSeconds < 1) << aloneSeconds;
            ASSERT_EQ(every.size(), alone.size());
            EXPECT_EQ(std::memcmp(every.data(), alone.data(), alone.size() * sizeof(float)), 0) << aloneSeconds;
        }
    }
}

TEST(SolverIsland, SideBySideRowsMatchSolvingOneAfterAnother) {
    // Resting boxes (four points), tipped boxes and spheres (fewer points, no
    // twist row), a bouncing sphere and a pile that shares the ground: the
    // lanes must give bit for bit what the plain loop gives.
    PhysicsWorld world;
    world.addBody(groundBody());
    addPyramid(world, 4);
    addPyramid(world, 2, {8, 0, 0});
    for (int i = 0; i < 6; ++i) {
        // The boxes lean by 0.3 to 1.8 radians, so they land on corners and edges and give
        // contacts with fewer than four points.
        BodyDescriptor tipped = boxBody({-6 + float(i) * 0.9f, 0.8f, 5}, vec3(0.4f));
        tipped.pose.rotation = Quat(0.3f * float(i + 1), normalize(vec3(1, 0.2f, 0.5f)));
        tipped.angularVelocity = {0, 2, 0};
        world.addBody(tipped);
        // Balls with an even index start touching the ground and the others 0.4 above it, which
        // spreads their impacts over several steps.
        BodyDescriptor ball = boxBody({-6 + float(i) * 0.9f, 0.3f + 0.4f * float(i & 1), -5});
        ball.shape = ColliderShape::sphere(0.3f);
        ball.material.restitution = 0.6f;
        ball.linearVelocity = {0.5f, -3, 0};
        world.addBody(ball);
    }
    SolverSettings settings = world.solverSettings(world.fixedTimestep);
    // Takes the raw bytes of a value, because a float comparison would accept 0 for −0 and would
    // reject two identical NaNs.
    auto bits = [](const auto& value) {
        std::array<unsigned char, sizeof(value)> raw;
        std::memcpy(raw.data(), &value, sizeof(value));
        return raw;
    };
    int compared = 0;
    for (int step = 0; step < 40; ++step) {
        SolverPlan plan = world.planSolverUnits();
        for (const SolverUnit& unit : plan.units) {
            SolverIsland lanes(unit, world.bodies, world.contacts, world.joints, plan.local, settings);
            // Copied before either solve runs, so both start from the same bodies, contacts and
            // stored impulses.
            SolverIsland plain = lanes;
            lanes.solve();
            plain.solveInOrder();
            for (size_t i = 0; i < unit.members.size(); ++i) {
                const Body &x = lanes.bodies[i], &y = plain.bodies[i];
                ASSERT_EQ(bits(x.linearVelocity), bits(y.linearVelocity)) << "step " << step << " body " << i;
                ASSERT_EQ(bits(x.angularVelocity), bits(y.angularVelocity)) << "step " << step << " body " << i;
                ASSERT_EQ(bits(x.pose), bits(y.pose)) << "step " << step << " body " << i;
            }
            for (size_t k = 0; k < lanes.contacts.size(); ++k) {
                const ContactSolution &x = lanes.contacts[k], &y = plain.contacts[k];
                // Compares the points in use; entries past pointCount carry no result.
                for (uint32_t p = 0; p < x.pointCount; ++p)
                    ASSERT_EQ(bits(x.normalImpulse[p]), bits(y.normalImpulse[p]));
                ASSERT_EQ(bits(x.tangentImpulse), bits(y.tangentImpulse));
                ASSERT_EQ(bits(x.twistImpulse), bits(y.twistImpulse));
            }
            compared += int(lanes.contacts.size());
        }
        // The two islands were solved beside the world. This step moves the world itself on, so
        // the next round compares a new state.
        world.step(world.fixedTimestep);
    }
    // Guards against a hollow pass: units without contacts would leave the comparisons above with
    // nothing to do.
    EXPECT_GT(compared, 40 * 40);
}

TEST(SolverIsland, LaneMinAndMaxAreStdMinAndMaxBitForBit) {
    // Ties of signed zeros and NaNs decide which operand comes back.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Eight pairs fill the four lanes twice. With (0, −0) std::min returns its first operand,
    // since neither is less than the other; with (NaN, 1) it returns NaN and with (1, NaN) it
    // returns 1.
    const std::array<std::pair<float, float>, 8> pairs{{{0.0f, -0.0f}, {-0.0f, 0.0f}, {nan, 1}, {1, nan},
                                                        {-2, 3}, {3, -2}, {5, 5}, {-nan, 0}}};
    for (size_t first = 0; first < pairs.size(); first += 4) {
        Lanes a{}, b{};
        for (uint32_t l = 0; l < 4; ++l) {
            a[l] = pairs[first + l].first;
            b[l] = pairs[first + l].second;
        }
        const Lanes lo = lanesMin(a, b), hi = lanesMax(a, b);
        for (uint32_t l = 0; l < 4; ++l) {
            const auto [x, y] = pairs[first + l];
            const float wantLo = std::min(x, y), wantHi = std::max(x, y);
            const float gotLo = lo[l], gotHi = hi[l];
            // Bytes are compared because == treats both zeros as equal and a NaN as unequal to
            // itself.
            EXPECT_EQ(std::memcmp(&gotLo, &wantLo, sizeof(float)), 0) << x << " " << y;
            EXPECT_EQ(std::memcmp(&gotHi, &wantHi, sizeof(float)), 0) << x << " " << y;
        }
    }
}

namespace {

/// A box asleep on the ground inside a static trigger zone, a sleeping
/// kinematic platform aside and a kinematic body without a shape (in no
/// broadphase), stepped until a step has found them all asleep.
struct SettledWorld {
    // The zone lies around the box at the same centre, so the two overlap for as long as neither
    // is moved or removed.
    PhysicsWorld world;
    BodyID box, platform, zone, marker;

    SettledWorld() {
        world.addBody(groundBody());
        box = world.addBody(boxBody({0, 0.5f, 0}));
        platform = world.addBody(boxBody({10, 0.5f, 0}, vec3(1, 0.5f, 1), MotionType::kinematic));
        BodyDescriptor trigger = boxBody({0, 0.5f, 0}, vec3(1), MotionType::staticBody);
        trigger.isTrigger = true;
        zone = world.addBody(trigger);
        BodyDescriptor shapeless = boxBody({-10, 5, 0}, vec3(0.5f), MotionType::kinematic);
        // Without a shape the body has no mass to collide with and no proxy, so nothing but a
        // direct call can tell the world that it changed.
        shapeless.shape.reset();
        marker = world.addBody(shapeless);
        for (int i = 0; i < 200 && world.awakeBodyCount() > 0; ++i) world.step(world.fixedTimestep);
        EXPECT_EQ(world.awakeBodyCount(), 0);
        // One step more, so that the world has also run a step that began with nothing awake.
        world.step(world.fixedTimestep);
    }

    // Counts the events gathered since the last clearEvents, so clear them before the step that is
    // to be counted.
    int64_t triggerStays() const {
        return std::count_if(world.events().begin(), world.events().end(), [](const PhysicsEvent& e) {
            return e.kind == PhysicsEvent::Kind::triggerStayed;
        });
    }
};

} // namespace

TEST(PhysicsWorld, AnAsleepWorldsStepsSolveNothingAndLeaveEveryBodyAsItWas) {
    SettledWorld settled;
    PhysicsWorld& world = settled.world;
    struct Kept {
        Pose pose, previousPose;
        // These four must stay together and in this order: the comparison below covers them with
        // one memcmp that starts at linearVelocity and is four vectors long.
        vec3 linearVelocity, angularVelocity, force, carryLinear;
        bool isAwake;
    };
    auto kept = [&] {
        std::vector<Kept> all;
        for (const Body& b : world.bodies)
            all.push_back({b.pose, b.previousPose, b.linearVelocity, b.angularVelocity, b.force, b.carryLinear,
                           b.isAwake});
        return all;
    };
    auto same = [](const std::vector<Kept>& x, const std::vector<Kept>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::memcmp(&x[i].pose, &y[i].pose, sizeof(Pose)) != 0 ||
                std::memcmp(&x[i].previousPose, &y[i].previousPose, sizeof(Pose)) != 0 ||
                std::memcmp(&x[i].linearVelocity, &y[i].linearVelocity, sizeof(vec3) * 4) != 0 ||
                x[i].isAwake != y[i].isAwake)
                return false;
        return true;
    };
    const std::vector<Kept> before = kept();
    const int64_t contactsBefore = world.contactCount();
    for (int i = 0; i < 30; ++i) {
        // Empties the list so that the count after the step belongs to that step alone.
        world.clearEvents();
        world.step(world.fixedTimestep);
        // No unit may be solved while the world sleeps, but the trigger that the box lies in must
        // still be reported once per step.
        EXPECT_EQ(world.solvedUnitCount(), 0) << "step " << i;
        EXPECT_EQ(settled.triggerStays(), 1) << "the touching trigger still reports, step " << i;
    }
    EXPECT_TRUE(same(kept(), before)) << "bit for bit";
    EXPECT_EQ(world.contactCount(), contactsBefore);

    // The way back: after 30 idle steps an impulse must bring the box into the solver again at the
    // very next step.
    world.applyImpulse(settled.box, {0, 1, 0});
    world.step(world.fixedTimestep);
    EXPECT_EQ(world.solvedUnitCount(), 1) << "an awake body is solved again";
}

TEST(PhysicsWorld, AnAsleepWorldSeesEveryChangeAtItsNextStep) {
    // Each change made between the steps of a world that has settled: the
    // step after it must not take the world for unchanged.
    struct Case {
        const char* name;
        void (*change)(SettledWorld&);
        bool (*seen)(SettledWorld&);
    };
    // Each entry pairs a change with the sign that the next step took it in. The impulse, for
    // instance, gives the 1000 kg box 3 m/s, which lifts it by about 0.05 in one step, past the
    // limit of 0.52.
    const Case cases[] = {
        {"an impulse", [](SettledWorld& s) { s.world.applyImpulse(s.box, {0, 3000, 0}); },
         [](SettledWorld& s) { return s.world.pose(s.box)->position.y > 0.52f; }},
        {"a force", [](SettledWorld& s) { s.world.applyForce(s.box, {0, 1e6f, 0}); },
         [](SettledWorld& s) { return s.world.pose(s.box)->position.y > 0.52f; }},
        {"a pose", [](SettledWorld& s) { s.world.setPose(s.box, Pose({3, 2, 0}, Quat::identity)); },
         [](SettledWorld& s) { return s.world.pose(s.box)->position.y < 2; }},
        {"a velocity", [](SettledWorld& s) { s.world.setLinearVelocity(s.box, {1, 0, 0}); },
         [](SettledWorld& s) { return s.world.pose(s.box)->position.x > 0.01f; }},
        // A target where the platform already is: no velocity, no wake, but
        // the target is reached and let go of at the end of the step.
        {"a kinematic target",
         [](SettledWorld& s) { s.world.moveKinematic(s.platform, *s.world.pose(s.platform), s.world.fixedTimestep); },
         [](SettledWorld& s) { return !s.world.bodies[s.platform.index].kinematicTarget.has_value(); }},
        {"a new body", [](SettledWorld& s) { s.world.addBody(boxBody({-5, 3, 0})); },
         [](SettledWorld& s) { return s.world.awakeBodyCount() == 1 && s.world.solvedUnitCount() == 1; }},
        // Bodies without a shape move no proxy: only the call itself tells.
        {"a new body without a shape",
         [](SettledWorld& s) {
             BodyDescriptor d = boxBody({-5, 3, 0});
             d.shape.reset();
             s.world.addBody(d);
         },
         [](SettledWorld& s) { return s.world.solvedUnitCount() == 1; }},
        {"a motion", [](SettledWorld& s) { s.world.setMotion(s.marker, MotionType::dynamic); },
         [](SettledWorld& s) { return s.world.pose(s.marker)->position.y < 5; }},
        {"a removed trigger", [](SettledWorld& s) { s.world.removeBody(s.zone); },
         [](SettledWorld& s) { return s.triggerStays() == 0; }},
    };
    // Each case gets a world of its own, so one change cannot wake the world for the next case.
    for (const Case& c : cases) {
        SettledWorld settled;
        settled.world.step(settled.world.fixedTimestep);
        c.change(settled);
        // Clears after the change and before the step, so that the removed trigger is judged by
        // the events of that step alone.
        settled.world.clearEvents();
        settled.world.step(settled.world.fixedTimestep);
        EXPECT_TRUE(c.seen(settled)) << c.name;
    }
}

TEST(ColouredSolvePace, TakesTheFasterWayAndTriesTheOtherLessOftenWhileItLoses) {
    ColouredSolvePace pace;
    // `n` solves at the given seconds per unit of work each way: 'E' for
    // every thread, 'A' for the calling thread alone.
    auto run = [&](int n, double every, double alone) {
        std::string ways;
        for (int i = 0; i < n; ++i) {
            // The pace chooses first and then learns the time of the way it chose, which is the
            // order a real solve follows.
            const bool e = pace.everyThread();
            pace.record(e, e ? every : alone);
            ways += e ? 'E' : 'A';
        }
        return ways;
    };
    auto positions = [](const std::string& ways, char way) {
        std::vector<size_t> at;
        for (size_t i = 0; i < ways.size(); ++i)
            if (ways[i] == way) at.push_back(i);
        return at;
    };
    // A quiet machine: every thread wins; alone is tried after 8 solves,
    // then 16, then 32 more.
    const std::string quiet = run(8 + 16 + 32 + 1, 1.0, 2.0);
    // The wait doubles each time solving alone loses: the first try comes at 8, the next 16 later
    // at 24, then 32 later at 56.
    EXPECT_EQ(positions(quiet, 'A'), (std::vector<size_t>{8, 24, 56})) << quiet;

    // The processors get busy: every thread is now the slower way. The
    // choice turns within a few solves; every thread is tried again as the
    // eighth solve from the turn, then as the sixteenth after that.
    const std::string busy = run(40, 3.0, 2.0);
    // Positions are counted from the turn, because the number of solves needed to notice the
    // slowdown is only bounded, not fixed.
    const size_t turned = busy.find('A');
    ASSERT_LE(turned, 4u) << busy;
    // The waiting starts afresh with the new winner: the first try is the eighth solve from the
    // turn, at 7, and the next comes 16 later, at 23.
    EXPECT_EQ(positions(busy.substr(turned), 'E'), (std::vector<size_t>{7, 23})) << busy;

    // Quiet again: the next try finds every thread faster and keeps it.
    const std::string calm = run(40, 1.0, 2.0);
    // Looks at the end of the run, since the switch back has to wait for the next try to come
    // round.
    EXPECT_EQ(calm.substr(calm.size() - 8), "EEEEEEEE") << calm;

    // A time that is no time at all changes nothing.
    ColouredSolvePace fresh;
    // Neither a NaN nor a negative time may be stored. Taken as real, −1 would make solving alone
    // look unbeatable and turn the choice.
    fresh.record(true, std::numeric_limits<double>::quiet_NaN());
    fresh.record(false, -1);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(fresh.everyThread());
}
