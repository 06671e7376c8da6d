/*
 * Runs small worlds step by step and checks which contacts exist, what state they carry and which
 * events they raise. Most tests build bodies, step the world, then move or remove a body and look
 * at the contact list and the events again. Events are seen in two ways: through the onEvent
 * handler, called while stepping, and through the events() list, read after a call. Expected
 * counts are exact, so an event that is repeated or lost fails a test.
 */
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "World2DScenes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::world2dScenes;

namespace physicsContacts2dTests {

constexpr float step60 = 1.0f / 60.0f;
using Kind = PhysicsEvent2D::Kind;

std::vector<Kind> kindsOf(const std::vector<PhysicsEvent2D>& events) {
    std::vector<Kind> out;
    for (const PhysicsEvent2D& e : events) out.push_back(e.kind);
    return out;
}

TEST(PhysicsContacts2D, ThePairFilterKeepsOnlyPairsThatCanMeet) {
    struct Case {
        const char* name;
        BodyDescriptor2D a, b;
        int64_t contacts;
    };
    // Takes the descriptor by value, so the edit changes a copy and the shared base boxes stay as
    // they are for the other rows.
    auto with = [](BodyDescriptor2D d, auto&& edit) {
        edit(d);
        return d;
    };
    const BodyDescriptor2D dynamicBox = boxBody({0, 0}, {1, 1});
    const BodyDescriptor2D staticBox = boxBody({0.5f, 0}, {1, 1}, MotionType::staticBody);
    const BodyDescriptor2D kinematicBox = boxBody({0.5f, 0}, {1, 1}, MotionType::kinematic);
    const Case cases[] = {
        {"dynamic and static", dynamicBox, staticBox, 1},
        {"two triggers", with(dynamicBox, [](auto& d) { d.isTrigger = true; }),
         with(boxBody({0.5f, 0}, {1, 1}), [](auto& d) { d.isTrigger = true; }), 0},
        {"kinematic and static", kinematicBox, with(staticBox, [](auto& d) { d.pose.position.x = 1; }), 0},
        {"kinematic and static trigger", kinematicBox,
         with(staticBox, [](auto& d) { d.isTrigger = true; }), 1},
        {"one-sided layers", dynamicBox, with(staticBox, [](auto& d) { d.layer = 2; d.mask = 2; }), 0},
        {"one-sided masks", with(dynamicBox, [](auto& d) { d.mask = 4; }), staticBox, 0},
    };
    // The two boxes overlap from the start in every row and nothing pulls them apart, so a count
    // of 0 can only come from the filter. In the layer and mask rows just one body is edited: a
    // refusal by one side is enough.
    for (const Case& c : cases) {
        PhysicsWorld2D w;
        w.gravity = {};
        w.addBody(c.a);
        w.addBody(c.b);
        w.step(step60);
        EXPECT_EQ(w.contactCount(), c.contacts) << c.name;
    }
    // A body's own fixtures never pair: a chain whose segments cross.
    PhysicsWorld2D w;
    BodyDescriptor2D zigzag = boxBody({0, 0}, {1, 1});
    // The segments (0, 0)-(2, 2) and (2, 0)-(0, 2) cross at (1, 1), so they would meet if fixtures
    // of one body were paired.
    zigzag.shape = ColliderShape2D::chain({{0, 0}, {2, 2}, {2, 0}, {0, 2}}, true);
    w.addBody(zigzag);
    w.step(step60);
    EXPECT_EQ(w.contactCount(), 0);
}

TEST(PhysicsContacts2D, TwoMovingFixturesMeetingInOneStepMakeOneContact) {
    PhysicsWorld2D w;
    w.gravity = {};
    w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    w.addBody(boxBody({0.8f, 0}, {0.5f, 0.5f}));
    w.step(step60);
    EXPECT_EQ(w.contactCount(), 1);
    // Both fixtures are new in the same step, so the pair could be found from either side. The key
    // set and the contact list must still hold it once.
    EXPECT_EQ(w.contactKeys.size(), 1u);
    EXPECT_EQ(w.contacts[0].key, PhysicsWorld2D::pairKey(0, 1));
}

TEST(PhysicsContacts2D, ADroppedCircleBeginsAtItsDeepestPointRestsSilentlyAndEndsOnceWhenLifted) {
    PhysicsWorld2D w;
    Body2DID ground = addGround(w);
    Body2DID ball = w.addBody(circleBody({0, 1}, 0.5f));
    std::vector<PhysicsEvent2D> seen;
    w.onEvent = [&](const PhysicsEvent2D& e) { seen.push_back(e); };
    int began = -1;
    // Stops at the first step that reports something. If nothing is reported within 120 steps,
    // began stays -1 and the assertion below ends the test.
    for (int i = 0; i < 120 && began < 0; ++i) {
        w.step(step60);
        if (!seen.empty()) began = i;
    }
    ASSERT_GE(began, 0);
    ASSERT_EQ(seen.size(), 1u);
    // This reference, like the one to the contact below, is used only before the next step: a
    // further event may make the vector move its storage.
    const PhysicsEvent2D& e = seen[0];
    EXPECT_EQ(e.kind, Kind::collisionBegan);
    EXPECT_EQ(e.bodyA, ground);
    EXPECT_EQ(e.bodyB, ball);
    // The normal runs from bodyA to bodyB, here from the ground up to the ball.
    EXPECT_NEAR(e.normal.y, 1, 1e-6f);
    const Contact2D& c = w.contacts[0];
    ASSERT_EQ(c.pointCount, 1);
    EXPECT_LE(c.points[0].separation, 0.01f);
    EXPECT_EQ(e.point, c.points[0].position);
    EXPECT_NEAR(e.point.x, 0, 1e-4f);

    for (int i = 0; i < 120; ++i) w.step(step60);
    EXPECT_EQ(seen.size(), 1u);
    w.setPose(ball, Pose2D({0, 10}, Rot2::identity));
    for (int i = 0; i < 10; ++i) w.step(step60);
    ASSERT_EQ(kindsOf(seen), (std::vector<Kind>{Kind::collisionBegan, Kind::collisionEnded}));
    // An ended contact has no point left to report, so the event carries the zero vector.
    EXPECT_EQ(seen[1].point, vec2());
    EXPECT_EQ(w.contactCount(), 0);
}

TEST(PhysicsContacts2D, AHeldTriggerEntersStaysEveryStepAlsoAsleepAndExits) {
    PhysicsWorld2D w;
    addGround(w);
    Body2DID box = w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
    BodyDescriptor2D zone = boxBody({0, 1}, {2, 2}, MotionType::staticBody);
    zone.isTrigger = true;
    Body2DID trigger = w.addBody(zone);
    std::vector<Kind> kinds;
    bool sleptInside = false;
    for (int i = 0; i < 120; ++i) {
        w.advance(step60);
        // The first step reports the landing on the ground and the entry into the zone; each later
        // one reports only that the box stayed. The ground and the zone overlap too but raise
        // nothing, as both are static.
        ASSERT_EQ(w.events().size(), i == 0 ? 2u : 1u) << i;
        for (const PhysicsEvent2D& e : w.events()) {
            if (e.kind == Kind::collisionBegan) continue;
            kinds.push_back(e.kind);
            // The trigger comes first in its events, although it was added after the box.
            EXPECT_EQ(e.bodyA, trigger);
            EXPECT_EQ(e.bodyB, box);
        }
        sleptInside |= !w.isAwake(box);
    }
    // Without this the loop could pass with the box awake throughout, and the stay events of a
    // sleeping body would go untested.
    EXPECT_TRUE(sleptInside);
    EXPECT_EQ(kinds.front(), Kind::triggerEntered);
    // 120 steps less the first, which reported the entry.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::triggerStayed), 119);
    w.setPose(box, Pose2D({0, 20}, Rot2::identity));
    w.advance(step60);
    EXPECT_EQ(kindsOf(w.events()), (std::vector<Kind>{Kind::collisionEnded, Kind::triggerExited}));
}

/// A static one-way platform at y = 0 and a ball without gravity.
struct Platform {
    PhysicsWorld2D w;
    Body2DID platform, ball;
    explicit Platform(float angle = 0) {
        w.gravity = {};
        BodyDescriptor2D p = boxBody({0, 0}, {2, 0.1f}, MotionType::staticBody);
        p.pose.rotation = Rot2(angle);
        p.isOneWay = true;
        platform = w.addBody(p);
        ball = w.addBody(circleBody({0, -1}, 0.25f));
    }
    float y() const { return w.pose(ball)->position.y; }
    void run(int steps) {
        for (int i = 0; i < steps; ++i) w.step(step60);
    }
};

TEST(PhysicsContacts2D, AOneWayPlatformLetsABodyUpFromBelowAndHoldsItFromAbove) {
    Platform s;
    s.w.setLinearVelocity(s.ball, {0, 3});
    // At 3 units per second the ball climbs 0.05 a step, so the way from -1 to 0.4 takes about 28
    // steps. There its lower edge is at 0.15, just clear of the platform's top at 0.1, while the
    // contact still exists.
    for (int i = 0; i < 60 && s.y() < 0.4f; ++i) s.run(1);
    ASSERT_GE(s.y(), 0.4f);
    ASSERT_EQ(s.w.contactCount(), 1);
    EXPECT_EQ(s.w.contacts[0].oneWay, OneWayState::passing);
    // Back down while the fat boxes still overlap: the same contact, still passing.
    s.w.setLinearVelocity(s.ball, {0, -3});
    // 40 steps of 0.05 are 2 units, enough to carry the ball from about 0.4 to well below the
    // platform if nothing holds it.
    s.run(40);
    EXPECT_LT(s.y(), -0.5f);
    // Once they parted, a body coming from above lands.
    s.w.setPose(s.ball, Pose2D({0, -5}, Rot2::identity));
    // Lets the old contact go away before the ball is put above. Otherwise its passing state could
    // live on and the ball would fall through.
    s.run(2);
    EXPECT_EQ(s.w.contactCount(), 0);
    s.w.setPose(s.ball, Pose2D({0, 1}, Rot2::identity));
    s.w.setLinearVelocity(s.ball, {0, -3});
    s.run(90);
    // The ball rests at the platform's half height plus its own radius: 0.1 + 0.25.
    EXPECT_NEAR(s.y(), 0.35f, 0.02f);
    EXPECT_EQ(s.w.contacts[0].oneWay, OneWayState::solid);
}

TEST(PhysicsContacts2D, APlatformTurnedAQuarterHoldsNothing) {
    Platform s(1.5707963f);
    s.w.gravity = {0, -9.81f};
    s.w.setPose(s.ball, Pose2D({0, 3}, Rot2::identity));
    s.run(120);
    // The platform now stands on end, with its short side at y = 2 right below the ball. The ball
    // must pass through that end as well as along the length.
    EXPECT_LT(s.y(), -3);
}

TEST(PhysicsContacts2D, ImpulsesCarryOverByFeatureIdAndStartAtZeroForANewOne) {
    PhysicsWorld2D w;
    addGround(w);
    w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
    BodyDescriptor2D d = boxBody({0, 0.5f}, {0.5f, 0.5f});
    for (int i = 0; i < 20; ++i) w.step(step60);
    ASSERT_EQ(w.contactCount(), 1);
    Contact2D& c = w.contacts[0];
    ASSERT_EQ(c.pointCount, 2);
    // Copied as a value, since updateContacts rewrites the points that c refers to.
    const float kept = c.points[0].normalImpulse;
    EXPECT_GT(kept, 0);
    // Updates the contacts without solving them, so an equal impulse can only have been carried
    // over.
    w.updateContacts(step60);
    EXPECT_EQ(w.contacts[0].points[0].normalImpulse, kept);
    // An id that the next update does not produce: the point found there matches no old one and
    // starts at zero, while its neighbour keeps its impulse.
    w.contacts[0].points[0].id = 999;
    w.updateContacts(step60);
    EXPECT_EQ(w.contacts[0].points[0].normalImpulse, 0);
    EXPECT_GT(w.contacts[0].points[1].normalImpulse, 0);
}

TEST(PhysicsContacts2D, RemovingARestingBodyWakesTheOtherAndReportsEachTouchingContactOnce) {
    PhysicsWorld2D w;
    addGround(w);
    Body2DID lower = w.addBody(boxBody({0, 0.5f}, {0.5f, 0.5f}));
    Body2DID upper = w.addBody(boxBody({0, 1.5f}, {0.5f, 0.5f}));
    for (int i = 0; i < 200 && w.isAwake(lower); ++i) w.advance(step60);
    ASSERT_FALSE(w.isAwake(lower));
    int passed = 0;
    // Attached only after the stack has fallen asleep, so the count leaves out the events of the
    // landing.
    w.onEvent = [&](const PhysicsEvent2D&) { ++passed; };
    w.removeBody(upper);
    EXPECT_TRUE(w.isAwake(lower));
    ASSERT_EQ(w.events().size(), 1u);
    EXPECT_EQ(w.events()[0].kind, Kind::collisionEnded);
    EXPECT_EQ(w.events()[0].bodyA, lower);
    EXPECT_EQ(w.events()[0].bodyB, upper);
    // Removal puts its event into the list but does not call the handler, because it happens
    // outside a step.
    EXPECT_EQ(passed, 0);
    // A reshape ends its touching contacts too, and wakes nobody else.
    w.setShape(lower, ColliderShape2D::circle(0.5f), Pose2D::identity, {}, false, false, 1, 0xFFFFFFFFu);
    // The list still holds the end from the removal; the reshape adds that of the lower box on the
    // ground.
    EXPECT_EQ(kindsOf(w.events()), (std::vector<Kind>{Kind::collisionEnded, Kind::collisionEnded}));
    // A step passes its own events, and only those.
    w.advance(step60);
    // Equal counts show that the advance dropped the two older ends from the list and did not pass
    // them on late.
    EXPECT_EQ(passed, int(w.events().size()));
}

TEST(PhysicsContacts2D, EventKindsReadByNameAndOtherAnswersTheOtherEntity) {
    EXPECT_EQ(PhysicsEvent2D::kindNamed("triggerStayed"), Kind::triggerStayed);
    EXPECT_EQ(PhysicsEvent2D::kindName(Kind::collisionEnded), "collisionEnded");
    EXPECT_FALSE(PhysicsEvent2D::kindNamed("TriggerStayed"));
    PhysicsEvent2D e;
    e.entityA = Entity(1, 1);
    e.entityB = Entity(2, 1);
    EXPECT_EQ(e.other(Entity(1, 1)), Entity(2, 1));
    EXPECT_EQ(e.other(Entity(2, 1)), Entity(1, 1));
    EXPECT_FALSE(e.other(Entity(3, 1)));
}

} // namespace physicsContacts2dTests
