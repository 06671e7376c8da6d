/*
 * Checks continuous collision, where a fast body whose last step carried it through an obstacle is
 * pulled back along its path to just before the hit. The Wall fixture fakes such a step by writing
 * both poses by hand, so a test can change one property and run the sweep without a solver step.
 * Other tests run whole steps to check the broadphase box, equal results across thread counts and
 * the query for sliding contacts. Expected positions follow from the geometry: the face at 0.975
 * less the radius 0.05 puts the contact at 0.925.
 */
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::testing;

namespace {

/// A world with a thin static wall at x = 1 (faces at 0.975 and 1.025) and a
/// continuous 5 cm sphere whose last step went from x = 0 to `endX`.
struct Wall {
    PhysicsWorld world;
    BodyID wall, ball;

    explicit Wall(float endX = 2, float ballY = 0) {
        // Without gravity the ball in a full step travels along x alone, so the positions can be
        // worked out by hand.
        world.gravity = {};
        wall = world.addBody(boxBody({1, 0, 0}, {0.025f, 1, 1}, MotionType::staticBody));
        BodyDescriptor d;
        d.shape = ColliderShape::sphere(0.05f);
        d.continuous = true;
        // At 120 m/s a step of 1/60 s covers 2 m, the same distance as the default faked move from
        // 0 to 2.
        d.linearVelocity = {120, 0, 0};
        d.pose = Pose({0, ballY, 0}, Quat::identity);
        ball = world.addBody(d);
        moveBall({0, ballY, 0}, {endX, ballY, 0});
    }
    Body& body() { return world.bodies[ball.index]; }
    // The sweep works on the path between the two poses, so both must be set. updateDerived comes
    // last because it has to see the new pose; otherwise the centre and boxes would still describe
    // the old one.
    void moveBall(const vec3& from, const vec3& to) {
        body().previousPose = Pose(from, Quat::identity);
        body().pose = Pose(to, Quat::identity);
        body().updateDerived();
    }
    float x() { return body().pose.position.x; }
};

} // namespace

TEST(PhysicsContinuous, StopsShortOfTheWallAndRemovesOrReflectsTheApproach) {
    Wall stop;
    stop.world.sweepContinuousBodies();
    // Contact at x = 0.925; backed off by 2 × linearSlop along the path.
    EXPECT_NEAR(stop.x(), 0.921f, 2e-3f);
    // The tolerance above would still accept 0.9225, so this bound makes sure that a real gap of
    // more than 3 mm is left.
    EXPECT_LT(stop.x(), 0.925f - 0.003f);
    EXPECT_EQ(stop.body().linearVelocity, vec3());
    EXPECT_EQ(stop.body().center, stop.body().pose.position);
    EXPECT_TRUE(stop.body().fatBox.contains(stop.world.bodies[stop.ball.index].fatBox));

    Wall bounce;
    bounce.world.bodies[bounce.wall.index].material.restitution = 0.5f;
    bounce.world.sweepContinuousBodies();
    // Half of the 120 m/s approach comes back with its sign turned: -0.5 × 120 = -60.
    EXPECT_NEAR(bounce.body().linearVelocity.x, -60, 1e-3f);

    // Slower than the restitution threshold: stopped, not reflected.
    Wall slow;
    slow.world.bodies[slow.wall.index].material.restitution = 0.5f;
    slow.body().linearVelocity = {0.5f, 0, 0};
    slow.world.sweepContinuousBodies();
    EXPECT_EQ(slow.body().linearVelocity, vec3());

    // A contact closer than the back-off leaves the body at its start.
    Wall close;
    close.moveBall({0.9f, 0, 0}, {2, 0, 0});
    close.world.sweepContinuousBodies();
    EXPECT_NEAR(close.x(), 0.921f, 2e-3f);
    Wall closer;
    closer.moveBall({0.922f, 0, 0}, {2, 0, 0});
    closer.world.sweepContinuousBodies();
    // The gap to the contact is only 0.925 - 0.922 = 0.003, less than the back-off. The exact
    // comparison shows that the ball is not pushed back behind its start.
    EXPECT_EQ(closer.x(), 0.922f);
}

TEST(PhysicsContinuous, AStepLeavesTheStoppedBodysBroadphaseBoxAroundItsNewPose) {
    Wall w;
    // A zero-length move puts the ball back at the origin, so it is the step itself that carries
    // it towards the wall.
    w.moveBall({0, 0, 0}, {0, 0, 0});
    w.world.step(w.world.fixedTimestep);
    EXPECT_LT(w.x(), 0.925f) << "the step's 2 m were cut short at the wall";
    EXPECT_TRUE(w.body().fatBox.contains(*w.world.bounds(w.ball)));
}

// Each edit breaks one condition for a correction, and the ball must then keep its end pose bit
// for bit, hence the exact comparison.
TEST(PhysicsContinuous, BodiesThatAreNeverCorrected) {
    struct Case {
        const char* name;
        void (*edit)(Wall&);
    };
    const Case cases[] = {
        {"below the threshold", [](Wall& w) { w.moveBall({0.95f - 0.04f, 0, 0}, {0.95f, 0, 0}); }},
        {"not continuous", [](Wall& w) { w.world.setContinuous(w.ball, false); }},
        {"kinematic", [](Wall& w) { w.body().motion = MotionType::kinematic; }},
        {"asleep", [](Wall& w) { w.body().isAwake = false; }},
        {"a trigger", [](Wall& w) { w.body().isTrigger = true; }},
        {"a trigger wall", [](Wall& w) { w.world.bodies[w.wall.index].isTrigger = true; }},
        {"same group", [](Wall& w) { w.body().group = w.world.bodies[w.wall.index].group = 7; }},
        {"other layers", [](Wall& w) { w.body().mask = 2; }},
        {"touching at the start", [](Wall& w) { w.moveBall({0.9255f, 0, 0}, {2, 0, 0}); }},
        {"moving away", [](Wall& w) { w.moveBall({2, 0, 0}, {3.5f, 0, 0}); }},
    };
    for (const Case& c : cases) {
        Wall w;
        c.edit(w);
        float before = w.x();
        w.world.sweepContinuousBodies();
        EXPECT_EQ(w.x(), before) << c.name;
    }
    // A joint without collideConnected filters the pair; with it, the wall stops the ball.
    for (bool collide : {false, true}) {
        Wall w;
        JointDescriptor joint;
        joint.kind = JointKind::distance;
        joint.bodyA = w.ball;
        joint.bodyB = w.wall;
        joint.collideConnected = collide;
        ASSERT_TRUE(w.world.addJoint(joint));
        w.moveBall({0, 0, 0}, {2, 0, 0});
        w.world.sweepContinuousBodies();
        // Filtered, the ball stays at x = 2 and the comparison is false; with collideConnected it
        // stops near 0.921 and the comparison is true.
        EXPECT_EQ(w.x() < 1, collide);
    }
    // The fixture adds just two bodies, so this ID names none, and the query must answer false for
    // it.
    EXPECT_FALSE(Wall().world.isContinuous(BodyID{5, 1}));
    Wall removed;
    removed.world.removeBody(removed.ball);
    // Setting the flag through the ID of a removed body must have no effect.
    removed.world.setContinuous(removed.ball, true);
    EXPECT_FALSE(removed.world.isContinuous(removed.ball));
}

TEST(PhysicsContinuous, SweepsAgainstMeshesAndWakesDynamicBodies) {
    Wall mesh;
    mesh.world.removeBody(mesh.wall);
    BodyDescriptor plane;
    plane.motion = MotionType::staticBody;
    plane.pose = Pose({1, 0, 0}, Quat::identity);
    // A flat square of two triangles in the plane x = 1. The ball meets it at the centre, on the
    // diagonal that both triangles share. With no thickness the contact is at 1 - 0.05 = 0.95, and
    // the back-off gives 0.946.
    plane.shape = ColliderShape::triangleMesh({{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}, {0, 1, 2, 0, 2, 3});
    mesh.world.addBody(plane);
    mesh.moveBall({0, 0, 0}, {2, 0, 0});
    mesh.world.sweepContinuousBodies();
    EXPECT_NEAR(mesh.x(), 0.946f, 2e-3f);

    Wall sleeper;
    Body& wall = sleeper.world.bodies[sleeper.wall.index];
    sleeper.world.setMotion(sleeper.wall, MotionType::dynamic);
    // Put to sleep after the change of motion, so that the wall is asleep when the sweep starts
    // and only the hit can wake it.
    wall.isAwake = false;
    sleeper.moveBall({0, 0, 0}, {2, 0, 0});
    sleeper.world.sweepContinuousBodies();
    EXPECT_LT(sleeper.x(), 1);
    EXPECT_TRUE(sleeper.world.isAwake(sleeper.wall));
}

TEST(PhysicsContinuous, BulletsNeverTunnelAndGiveTheSameHashOnOneAndEightThreads) {
    std::vector<uint64_t> hashes;
    for (int threads : {1, 8}) {
        PhysicsWorld world;
        world.jobs = std::make_shared<JobSystem>(threads);
        addBullets(world, 60);
        for (int i = 0; i < 30; ++i) world.step(1.0f / 60);
        for (const Body& b : world.bodies)
            if (b.isAlive && b.isDynamic()) {
                // Checked once after all 30 steps: a bullet that had passed the barrier at any
                // time and flown on would be found beyond this limit.
                EXPECT_LT(b.pose.position.x, 3 - 0.025f);
            }
        hashes.push_back(stateHash(world));
    }
    // The hashes must be equal, not just close, so the result may not depend on how the jobs are
    // spread over the threads.
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(PhysicsContinuous, SlidingContactsInOrderWithTheSpeedBoundary) {
    PhysicsWorld world;
    world.addBody(groundBody());
    BodyDescriptor box = boxBody({0, 0.5f, 0});
    BodyID slider = world.addBody(box);
    BodyID rester = world.addBody(boxBody({5, 0.5f, 0}));
    // The first step lets both boxes settle into contact with the ground before one of them is
    // pushed.
    world.step(1.0f / 60);
    world.setLinearVelocity(slider, {2, 0, 0});
    world.step(1.0f / 60);
    std::vector<ContactSlide> slides = world.slidingContacts(0);
    ASSERT_FALSE(slides.empty());
    const ContactSlide* moving = nullptr;
    for (const ContactSlide& s : slides)
        if (s.bodyB == slider || s.bodyA == slider) moving = &s;
    ASSERT_TRUE(moving);
    EXPECT_GT(moving->speed, 1);
    // The sign of the normal depends on which body is A, so only its size along y is tested.
    EXPECT_NEAR(std::fabs(moving->normal.y), 1, 1e-3f);
    // Exactly the speed counts.
    std::vector<ContactSlide> atSpeed = world.slidingContacts(moving->speed);
    ASSERT_FALSE(atSpeed.empty());
    EXPECT_EQ(atSpeed.back().speed, moving->speed);
    // The next float above the measured speed must already drop the slider's contact, which pins
    // the limit as inclusive to the last bit.
    EXPECT_TRUE(world.slidingContacts(std::nextafter(moving->speed, 100.0f)).size() < slides.size());
    // Asleep on a static ground: not sliding.
    world.sleep(rester);
    world.sleep(slider);
    EXPECT_TRUE(world.slidingContacts(0).empty());
}
