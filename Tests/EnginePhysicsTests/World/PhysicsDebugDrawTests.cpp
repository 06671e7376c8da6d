/*
 * Checks what the physics world draws for debugging by counting line segments, in total or by
 * colour and depth mode. DebugDrawScene holds one body for each of four colour states and draws
 * into a fresh list on each call, so counts from different options can be compared and added.
 * Where a shape's segment count depends on DebugDraw itself, a test draws the same primitive into
 * a second list and compares the totals.
 */
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineGraphics/DebugDraw.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::testing;

namespace {

int64_t count(const DebugDraw& draw, DebugDepth depth, const vec4& color) {
    int64_t n = 0;
    // Colours are compared exactly, so the counts tell the states apart only as long as their
    // colours differ.
    for (const DebugSegment& s : draw.segments(depth)) n += s.color == color ? 1 : 0;
    return n;
}

/// n triangles in a strip.
ColliderShape strip(int n) {
    std::vector<vec3> vertices;
    std::vector<uint32_t> indices;
    for (int i = 0; i < n + 2; ++i) vertices.push_back({float(i / 2), 0, float(i % 2)});
    for (int i = 0; i < n; ++i) indices.insert(indices.end(), {uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
    return ColliderShape::triangleMesh(std::move(vertices), std::move(indices));
}

/// A static box, a kinematic trigger box, an awake and a sleeping dynamic box.
struct DebugDrawScene {
    PhysicsWorld world;
    PhysicsWorld::DebugColors colors;
    BodyID ground, trigger, awake, asleep;

    DebugDrawScene() {
        ground = world.addBody(groundBody(5));
        BodyDescriptor t = boxBody({4, 3, 0}, vec3(0.5f), MotionType::kinematic);
        t.isTrigger = true;
        trigger = world.addBody(t);
        awake = world.addBody(boxBody({0, 0.5f, 0}));
        asleep = world.addBody(boxBody({2, 0.5f, 0}));
        world.step(1.0f / 60);
        // Sleep comes after the step, so that the step has already produced the contacts that the
        // tests read.
        world.sleep(asleep);
    }
    DebugDraw draw(PhysicsDebugOptions options, int64_t maxMeshTriangles = 100) const {
        DebugDraw d;
        world.drawDebug(d, options, colors, maxMeshTriangles);
        return d;
    }
};

} // namespace

TEST(PhysicsDebugDraw, EachOptionDrawsItsItemsInTheStateColours) {
    DebugDrawScene s;
    EXPECT_TRUE(s.draw(PhysicsDebugOptions()).isEmpty());

    DebugDraw shapes = s.draw(PhysicsDebugOptions::colliders);
    EXPECT_EQ(count(shapes, DebugDepth::tested, s.colors.staticBody), 12);
    EXPECT_EQ(count(shapes, DebugDepth::tested, s.colors.trigger), 12);
    EXPECT_EQ(count(shapes, DebugDepth::tested, s.colors.dynamic), 12);
    EXPECT_EQ(count(shapes, DebugDepth::tested, s.colors.sleeping), 12);
    // The trigger box is also kinematic. Its 12 edges were counted under the trigger colour, so
    // being a trigger takes precedence over the kind of motion.
    EXPECT_EQ(count(shapes, DebugDepth::tested, s.colors.kinematic), 0);
    // Four boxes with 12 edges each, which also shows that no segment was drawn in some other
    // colour.
    EXPECT_EQ(shapes.segmentCount(), 48);
    const DebugDraw::Style shapeStyle{1.2f, false, DebugDepth::tested};
    // The fourth component of a segment's start carries the encoded line width.
    EXPECT_EQ(shapes.segments(DebugDepth::tested)[0].start.w, shapeStyle.widthCode());

    DebugDraw boxes = s.draw(PhysicsDebugOptions::bounds);
    EXPECT_EQ(count(boxes, DebugDepth::tested, s.colors.bounds), 48);

    // Axes for the two dynamic bodies only, in the list's own colours.
    DebugDraw centres = s.draw(PhysicsDebugOptions::centersOfMass);
    DebugDraw oneAxes;
    oneAxes.axes(Mat4::identity, 0.25f, {1.5f, false, DebugDepth::tested});
    EXPECT_EQ(centres.segmentCount(), 2 * oneAxes.segmentCount());

    DebugDraw contacts = s.draw(PhysicsDebugOptions::contacts);
    int64_t points = 0;
    for (const Contact& c : s.world.contacts)
        if (!c.isTrigger) points += int64_t(c.points.size());
    // Without this check the comparison below could pass with zero on both sides.
    ASSERT_GT(points, 0);
    EXPECT_EQ(contacts.segmentCount(), 3 * points);
    EXPECT_EQ(contacts.segments(DebugDepth::onTop).size(), size_t(3 * points));

    DebugDraw all = s.draw(PhysicsDebugOptions::all);
    // The scene has no joints, so the four lists drawn above must add up to everything that the
    // full set of options draws.
    EXPECT_EQ(all.segmentCount(), shapes.segmentCount() + boxes.segmentCount() + centres.segmentCount() +
                                      contacts.segmentCount());
    EXPECT_EQ((PhysicsDebugOptions::colliders | PhysicsDebugOptions::contacts).rawValue, 3);
    // 31 is 1 + 2 + 4 + 8 + 16, one bit for each of the five options used in these tests.
    EXPECT_EQ(PhysicsDebugOptions::all.rawValue, 31);
}

TEST(PhysicsDebugDraw, ContactColourAtTheSlopBoundaryAndNoTriggerContacts) {
    DebugDrawScene s;
    ASSERT_FALSE(s.world.contacts.empty());
    Contact& c = s.world.contacts.front();
    c.isTrigger = false;
    c.points = {};
    ManifoldPoint p;
    // One point lies exactly at twice the slop and the other one float above it. The first must
    // still count as a contact and the second as speculative, with three segments each.
    p.separation = 2 * s.world.linearSlop;
    c.points.push_back(p);
    p.separation = std::nextafter(2 * s.world.linearSlop, 1.0f);
    c.points.push_back(p);
    // Drops the other contacts so that just the two points made here are counted. Shrinking keeps
    // the first element in place, so c stays usable.
    s.world.contacts.resize(1);
    DebugDraw d = s.draw(PhysicsDebugOptions::contacts);
    EXPECT_EQ(count(d, DebugDepth::onTop, s.colors.contact), 3);
    EXPECT_EQ(count(d, DebugDepth::onTop, s.colors.speculative), 3);
    c.isTrigger = true;
    EXPECT_TRUE(s.draw(PhysicsDebugOptions::contacts).isEmpty());
}

TEST(PhysicsDebugDraw, MeshesAboveTheLimitAreOneBoxAndJointsToTheWorld) {
    PhysicsWorld world;
    BodyDescriptor mesh;
    mesh.motion = MotionType::staticBody;
    mesh.shape = strip(6);
    world.addBody(mesh);
    PhysicsWorld::DebugColors colors;
    // The limit is inclusive. Six triangles at a limit of 6 are drawn in full, 6 × 3 = 18 edges
    // with shared ones repeated; at a limit of 5 the mesh becomes a box of 12 edges.
    for (auto [limit, segments] : {std::pair{6, 18}, std::pair{5, 12}}) {
        DebugDraw d;
        world.drawDebug(d, PhysicsDebugOptions::colliders, colors, limit);
        EXPECT_EQ(d.segmentCount(), segments) << limit;
    }

    // A ball joint from the world to a box: no line on the world's side.
    PhysicsWorld jointed;
    BodyID box = jointed.addBody(boxBody({0, 2, 0}));
    JointDescriptor j;
    j.kind = JointKind::hinge;
    // bodyB keeps its default, which stands for the world.
    j.bodyA = box;
    // The anchor is 1 m above the centre of the box, so the line between the two has a visible
    // length.
    j.anchor = {0, 3, 0};
    ASSERT_TRUE(jointed.addJoint(j));
    DebugDraw d;
    jointed.drawDebug(d, PhysicsDebugOptions::joints, colors, 100);
    DebugDraw sphere;
    sphere.sphere({}, 0.06f, colors.joint, 8);
    // One centre line, the anchor sphere, the hinge axis.
    EXPECT_EQ(d.segmentCount(), 1 + sphere.segmentCount() + 1);
    EXPECT_EQ(count(d, DebugDepth::onTop, colors.joint), d.segmentCount());
}

TEST(PhysicsDebugDraw, ShapesOfEveryKind) {
    PhysicsWorld world;
    PhysicsWorld::DebugColors colors;
    // Builds a new world for each shape, so the count covers that one collider alone.
    auto segmentsOf = [&](ColliderShape shape) {
        PhysicsWorld w;
        BodyDescriptor d;
        d.motion = MotionType::staticBody;
        d.shape = std::move(shape);
        w.addBody(d);
        DebugDraw draw;
        w.drawDebug(draw, PhysicsDebugOptions::colliders, colors, 100);
        return draw.segmentCount();
    };
    DebugDraw reference;
    reference.sphere({}, 1, colors.staticBody, 20);
    // The collider adds one segment to the plain sphere.
    EXPECT_EQ(segmentsOf(ColliderShape::sphere(1)), reference.segmentCount() + 1);
    DebugDraw circle;
    circle.circle({}, {0, 1, 0}, 1, colors.staticBody, 20);
    // Two full rings, four single lines and four runs of 10 segments, each run half of a
    // 20-segment circle.
    EXPECT_EQ(segmentsOf(ColliderShape::capsule(0.5f, 1)), 2 * circle.segmentCount() + 4 + 4 * 10);
    EXPECT_EQ(segmentsOf(ColliderShape::compound({CompoundPart(ColliderShape::box(vec3(1))),
                                                  CompoundPart(ColliderShape::box(vec3(1)), {3, 0, 0})})),
              24);
}
