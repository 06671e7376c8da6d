/*
 * Draws small worlds into a DebugDraw and checks the number, order, colour and position of the
 * line segments that come out. Bodies, their boxes and their axes go into the depth-tested list,
 * contacts and joints into the one drawn on top. The tests find a part by its index in these
 * lists, so a change in drawing order or in the segments per part shows up here.
 */
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "EngineGraphics/DebugDraw.h"

#include "World2DScenes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace quarn;
using namespace quarn::world2dScenes;

namespace physicsDebug2dTests {

const PhysicsWorld::DebugColors debugColors2D;

// Copies the tested segments first and appends those on top, so that one loop can check both
// lists.
std::vector<DebugSegment> allSegments2D(const DebugDraw& d) {
    std::vector<DebugSegment> out = d.segments(DebugDepth::tested);
    const auto& top = d.segments(DebugDepth::onTop);
    out.insert(out.end(), top.begin(), top.end());
    return out;
}

Joint2DDescriptor debugJoint2D(Joint2DKind kind, Body2DID a, std::optional<Body2DID> b, vec2 anchor,
                               std::optional<vec2> anchorB) {
    Joint2DDescriptor j;
    j.kind = kind;
    j.bodyA = a;
    j.bodyB = b;
    j.anchor = anchor;
    j.anchorB = anchorB;
    // Keeps contacts between the joined bodies, so adding a joint does not take contacts out of
    // the picture.
    j.collideConnected = true;
    return j;
}

TEST(PhysicsDebug2D, OptionsChooseWhatIsDrawnInOrder) {
    PhysicsWorld2D w;
    addGround(w);
    // Placed at 0.49 with a half height of 0.5, the box sinks slightly into the ground and has a
    // contact after a single step.
    const Body2DID box = w.addBody(boxBody({0, 0.49f}, {0.5f, 0.5f}));
    w.addJoint(debugJoint2D(Joint2DKind::revolute, box, std::nullopt, {0, 1}, std::nullopt));
    w.step(1.0f / 60);
    ASSERT_GT(w.contactCount(), 0);

    DebugDraw none;
    w.drawDebug(none, PhysicsDebugOptions{0}, 0, debugColors2D);
    EXPECT_TRUE(none.isEmpty());

    DebugDraw all;
    w.drawDebug(all, PhysicsDebugOptions::all, 3, debugColors2D);
    // Bodies (tested) first; then contacts and joints over the scene, in that order.
    const auto& tested = all.segments(DebugDepth::tested);
    const auto& top = all.segments(DebugDepth::onTop);
    // Two boxes of 4 edges, two fat boxes of 4, two axis lines of the box.
    EXPECT_EQ(tested.size(), 4u + 4u + 4u + 4u + 2u);
    // The last tested segment is the second axis line, which shows that the axes are drawn after
    // the shapes and the fat boxes.
    EXPECT_EQ(tested.back().color, vec4(0.3f, 1, 0.3f, 1));
    // Each contact point: 3 lines; the joint: one line and an 8-segment circle.
    const size_t points = size_t(w.contacts[0].pointCount);
    // With two contact points this is 2 * 3 + 1 + 8 = 15. It has to hold before the joint's colour
    // is looked up at index points * 3.
    ASSERT_EQ(top.size(), points * 3 + 1 + 8);
    EXPECT_EQ(top.front().color, debugColors2D.contact);
    EXPECT_EQ(top[points * 3].color, debugColors2D.joint);
    // The drawing is flat, so the z passed to drawDebug must reach every segment in both lists.
    for (const DebugSegment& s : allSegments2D(all)) EXPECT_EQ(s.start.z, 3);
}

TEST(PhysicsDebug2D, ColoursFollowBodyStateAndSeparation) {
    PhysicsWorld2D w;
    BodyDescriptor2D trigger = boxBody({10, 0}, {0.5f, 0.5f});
    trigger.isTrigger = true;
    trigger.startsAsleep = true;
    w.addBody(trigger);
    BodyDescriptor2D bare = boxBody({20, 0}, {0.5f, 0.5f});
    bare.shape.reset();
    w.addBody(bare);
    DebugDraw d;
    w.drawDebug(d, PhysicsDebugOptions::colliders | PhysicsDebugOptions::centersOfMass, 0, debugColors2D);
    const auto& tested = d.segments(DebugDepth::tested);
    // The sleeping trigger in the trigger colour, then its axes; the body
    // without fixtures still has its axes.
    ASSERT_EQ(tested.size(), 4u + 2u + 2u);
    // The body is both asleep and a trigger; the trigger colour wins.
    EXPECT_EQ(tested[0].color, debugColors2D.trigger);
    // Index 6 follows the trigger's 4 edges and 2 axes, so it is the first axis of the body
    // without a shape. The fourth component is compared with itself, so only the position counts.
    EXPECT_EQ(tested[6].start, vec4(20, 0, 0, tested[6].start.w));

    // Separation exactly 2·slop is a contact, a little more speculative.
    for (float extra : {0.0f, 1e-4f}) {
        PhysicsWorld2D c;
        // The contact is written into the list by hand and no step is run, so the separation stays
        // exactly as set.
        c.contacts.emplace_back();
        Contact2D& contact = c.contacts.back();
        contact.pointCount = 1;
        // Derived from the world's own slop, so the limit is still met exactly if that setting
        // changes.
        contact.points[0].separation = 2 * c.linearSlop + extra;
        DebugDraw into;
        c.drawDebug(into, PhysicsDebugOptions::contacts, 0, debugColors2D);
        ASSERT_EQ(into.segments(DebugDepth::onTop).size(), 3u);
        EXPECT_EQ(into.segments(DebugDepth::onTop)[0].color, extra == 0 ? debugColors2D.contact : debugColors2D.speculative);
    }
}

TEST(PhysicsDebug2D, JointsDrawTheirLinesAndAnchorCircle) {
    PhysicsWorld2D w;
    const Body2DID a = w.addBody(boxBody({0, 0}, {0.5f, 0.5f}));
    const Body2DID b = w.addBody(boxBody({3, 0}, {0.5f, 0.5f}));
    w.addJoint(debugJoint2D(Joint2DKind::revolute, a, std::nullopt, {0, 1}, std::nullopt));
    DebugDraw pinned;
    w.drawDebug(pinned, PhysicsDebugOptions::joints, 0, debugColors2D);
    EXPECT_EQ(pinned.segments(DebugDepth::onTop).size(), 1u + 8u);
    w.removeJoint(Joint2DID{0, 1});
    w.addJoint(debugJoint2D(Joint2DKind::distance, a, b, {0.5f, 0}, vec2(2.5f, 0)));
    DebugDraw spring;
    w.drawDebug(spring, PhysicsDebugOptions::joints, 0, debugColors2D);
    // Only the distance joint may appear: 3 lines and the circle make 11. Were the removed joint
    // still drawn, its 9 segments would bring the count to 20.
    EXPECT_EQ(spring.segments(DebugDepth::onTop).size(), 3u + 8u);
}

TEST(PhysicsDebug2D, GeometriesByVertexCount) {
    const DebugDraw::Style style{1.2f, false, DebugDepth::tested};
    const vec4 white{1, 1, 1, 1};
    // Returns a copy of the first geometry, which can be kept and changed apart from the list that
    // geoms gives back.
    auto first = [](const ColliderShape2D& shape) { return shape.geoms(Pose2D::identity).at(0); };
    Geom2D rounded = first(ColliderShape2D::box({0.5f, 0.5f}));
    // The added radius must not change the count: only the 4 core edges are drawn, without arcs at
    // the corners.
    rounded.radius = 0.1f;
    struct Case {
        const char* name;
        Geom2D geom;
        size_t segments;
    };
    const Case cases[] = {
        {"disc: 24 around and a radius", first(ColliderShape2D::circle(0.5f)), 24 + 1},
        {"capsule: two sides and two 10-segment arcs", first(ColliderShape2D::capsule(0.5f, 0.25f)), 2 + 10 + 10},
        {"rounded box: its core polygon", rounded, 4},
        {"edge: one line", first(ColliderShape2D::edge({0, 0}, {1, 0})), 1},
    };
    for (const Case& c : cases) {
        DebugDraw d;
        PhysicsWorld2D::drawGeom(c.geom, white, style, d, 0);
        EXPECT_EQ(d.segments(DebugDepth::tested).size(), c.segments) << c.name;
    }
    // The disc's points use π as 3.1415925f: point 12 lies at that angle.
    DebugDraw disc;
    PhysicsWorld2D::drawGeom(ColliderShape2D::circle(1).geoms(Pose2D::identity)[0], white, style, disc, 0);
    // Point 12 of 24 is half a turn, so the angle is the constant itself. Its sine is about
    // 1.5e-7, while the next float up, 3.1415927, lies past π and gives a negative sine.
    const float a = (12.0f / 24) * 2 * std::bit_cast<float>(0x40490FDAu);
    // With radius 1 and the centre at the origin, y is the sine itself. The exact comparison makes
    // even the last bit of the constant count.
    EXPECT_EQ(disc.segments(DebugDepth::tested)[12].start.y, std::sin(a));
}

} // namespace physicsDebug2dTests
