/*
 * Checks a 2D shape, a core of vertices inflated by a radius, against values worked out by hand.
 * The tests build small shapes from literal vertices, with a helper for rectangles, and read back
 * edge normals, posed bounds, mass data, signed distances and ray hits. One, two and more vertices
 * are tried separately, because a disc, a segment and a polygon each have their own degenerate
 * cases. The last test expects the process to stop on too many vertices or on none.
 */
#include "EnginePhysics/Physics2D/Geom2D.h"

#include "EngineCore/Math/Constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quarn;

namespace geom2dTests {

// Corners run counter-clockwise from the lower left, so edge 0 is the bottom, 1 the right, 2 the
// top and 3 the left. The normal checks rely on this order.
Geom2D box(float hx, float hy, float radius = 0) { return Geom2D({{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}, radius); }

void expectNear(const vec2& actual, const vec2& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}


TEST(Geom2D, NormalsPointOutOfEachEdge) {
    Geom2D b = box(1, 2);
    ASSERT_EQ(b.normals.size(), 4u);
    EXPECT_EQ(b.normals[0], vec2(0, -1));
    EXPECT_EQ(b.normals[1], vec2(1, 0));
    EXPECT_EQ(b.normals[2], vec2(0, 1));
    EXPECT_EQ(b.normals[3], vec2(-1, 0));

    // Two vertices make two edges, there and back, so a segment has a normal on each side.
    Geom2D segment({{0, 0}, {2, 0}}, 0.5f);
    ASSERT_EQ(segment.normals.size(), 2u);
    EXPECT_EQ(segment.normals[0], vec2(0, -1));
    EXPECT_EQ(segment.normals[1], vec2(0, 1));

    // Coinciding vertices give an edge no direction. The normal must be zero, not the NaN of a
    // division by zero length.
    Geom2D zero({{1, 1}, {1, 1}}, 0);
    EXPECT_EQ(zero.normals[0], vec2());
    EXPECT_TRUE(Geom2D({{3, 3}}, 1).normals.empty());
}

TEST(Geom2D, PlacingAndBoundsFollowThePose) {
    Pose2D pose({10, 0}, pi / 2);
    // A quarter turn maps (x, y) to (-y, x): the corner (-1, -2) becomes (2, -1) and lands at (12,
    // -1).
    Geom2D placed = box(1, 2, 0.5f).placed(pose);
    expectNear(placed.verts[0], {12, -1});
    expectNear(placed.normals[0], {1, 0});
    EXPECT_EQ(placed.radius, 0.5f);
    // The turn swaps the half extents to 2 and 1, and the radius adds 0.5 on each side, so x spans
    // 10 ± 2.5 and y spans ± 1.5.
    AABB2 bounds = box(1, 2, 0.5f).bounds(pose);
    expectNear(bounds.min, {7.5f, -1.5f});
    expectNear(bounds.max, {12.5f, 1.5f});
    AABB2 disc = Geom2D({{1, 1}}, 2).bounds(Pose2D::identity);
    EXPECT_EQ(disc, AABB2({-1, -1}, {3, 3}));
}

TEST(Geom2D, MassDataByVertexCount) {
    Geom2D::MassData disc = Geom2D({{1, 2}}, 2).massData(3);
    EXPECT_FLOAT_EQ(disc.mass, 3 * pi * 4);
    EXPECT_EQ(disc.center, vec2(1, 2));
    EXPECT_FLOAT_EQ(disc.inertia, 0.5f * disc.mass * 4);

    // A 2 × 4 box placed off centre: inertia about its own centre.
    Geom2D::MassData rectangle = box(1, 2).placed(Pose2D({5, -1}, Rot2::identity)).massData(2);
    EXPECT_FLOAT_EQ(rectangle.mass, 16);
    expectNear(rectangle.center, {5, -1}, 1e-5f);
    EXPECT_NEAR(rectangle.inertia, 16 * (4 + 16) / 12.f, 1e-3f);

    // Capsule of core length 2 and radius 1: a 2 × 2 box and a unit disc.
    Geom2D::MassData capsule = Geom2D({{0, -1}, {0, 1}}, 1).massData(1);
    float boxMass = 4, capMass = pi;
    EXPECT_FLOAT_EQ(capsule.mass, boxMass + capMass);
    EXPECT_EQ(capsule.center, vec2(0, 0));
    // The two end caps form one disc of mass pi. By the parallel axis rule its share is m (r²/2 +
    // d² + 2dc), with d = 1 the half core length and c = 4 / (3 pi) the distance from a half
    // disc's flat side to its centroid.
    EXPECT_NEAR(capsule.inertia, boxMass * (4 + 4) / 12 + capMass * (0.5f + 1 + (4 / (3 * pi)) * 2), 1e-5f);

    Geom2D::MassData bare = Geom2D({{0, 0}, {4, 2}}, 0).massData(1);
    EXPECT_EQ(bare.mass, 0.f);
    EXPECT_EQ(bare.center, vec2(2, 1));
    // Collinear vertices enclose no area. The expected centre is (0, 0), neither their mean (1, 0)
    // nor the NaN of a division by zero area.
    Geom2D::MassData flat = Geom2D({{0, 0}, {1, 0}, {2, 0}}, 0).massData(1);
    EXPECT_EQ(flat.mass, 0.f);
    EXPECT_EQ(flat.center, vec2(0, 0));
}

TEST(Geom2D, DistanceInsideOutsideAndAlongEdges) {
    Geom2D b = box(2, 1);
    // Distances are negative inside. The right face is 0.5 away and the top 0.75, so the right one
    // is reported.
    Geom2D::Distance inside = b.distance({1.5f, 0.25f});
    EXPECT_FLOAT_EQ(inside.distance, -0.5f);  // nearest face is x = 2
    expectNear(inside.closest, {2, 0.25f});
    EXPECT_EQ(inside.normal, vec2(1, 0));

    // Past a corner the closest point is the corner itself: (5, 5) - (2, 1) = (3, 4), of length 5
    // and direction (0.6, 0.8).
    Geom2D::Distance corner = b.distance({5, 5});
    EXPECT_FLOAT_EQ(corner.distance, 5);
    expectNear(corner.closest, {2, 1});
    expectNear(corner.normal, {0.6f, 0.8f});

    Geom2D segment({{0, 0}, {4, 0}}, 0);
    Geom2D::Distance beyond = segment.distance({6, 0});
    EXPECT_FLOAT_EQ(beyond.distance, 2);
    EXPECT_EQ(beyond.closest, vec2(4, 0));
    Geom2D::Distance on = segment.distance({1, 0});
    EXPECT_EQ(on.distance, 0.f);
    EXPECT_EQ(on.normal, vec2(0, -1));  // the edge's own normal when the gap vanishes

    // At the centre of a disc no direction is nearest, so the normal falls back to straight up.
    Geom2D::Distance centre = Geom2D({{1, 1}}, 1).distance({1, 1});
    EXPECT_EQ(centre.normal, vec2(0, 1));
}

TEST(Geom2D, RaysHitFacesRoundedCornersAndDiscs) {
    Geom2D b = box(1, 1);
    // An empty t expects a miss. A zero normal leaves the direction of the hit unchecked, though
    // its length is still tested.
    struct Case {
        const char* name;
        Geom2D geom;
        vec2 origin, direction;
        // The inflation in extra applies to one cast: with 0.5 the face at x = -1 moves to -1.5,
        // and a ray from -5 hits at 3.5 instead of 4.
        float maxT, extra;
        std::optional<float> t;
        vec2 normal;
    } cases[] = {
        {"face", b, {-5, 0}, {1, 0}, 10, 0, 4.f, {-1, 0}},
        {"face at exactly maxT", b, {-5, 0}, {1, 0}, 4, 0, 4.f, {-1, 0}},
        {"face beyond maxT", b, {-5, 0}, {1, 0}, 3.9f, 0, std::nullopt, {}},
        {"miss", b, {-5, 3}, {1, 0}, 10, 0, std::nullopt, {}},
        {"away", b, {-5, 0}, {-1, 0}, 10, 0, std::nullopt, {}},
        {"inflated face", b, {-5, 0}, {1, 0}, 10, 0.5f, 3.5f, {-1, 0}},
        {"rounded corner", box(1, 1, 1), {-5, 1.5f}, {1, 0}, 10, 0, 4.f - std::sqrt(0.75f), {}},
        {"disc", Geom2D({{0, 0}}, 1), {0, -3}, {0, 1}, 10, 0, 2.f, {0, -1}},
        {"point without radius", Geom2D({{0, 0}}, 0), {0, -3}, {0, 1}, 10, 0, std::nullopt, {}},
        {"segment from above", Geom2D({{-1, 0}, {1, 0}}, 0), {0, 2}, {0, -1}, 10, 0, 2.f, {0, 1}},
        {"segment from below", Geom2D({{-1, 0}, {1, 0}}, 0), {0, -2}, {0, 1}, 10, 0, 2.f, {0, -1}},
    };
    // In the rounded corner row the ray passes 0.5 above the corner (-1, 1), whose radius is 1, so
    // it enters sqrt(1 - 0.25) before t = 4.
    for (const Case& c : cases) {
        std::optional<Geom2D::RayHit> hit = c.geom.castRay(c.origin, c.direction, c.maxT, c.extra);
        // Has to end the test on a mismatch, because reading *c.t below is valid only when both
        // optionals agree.
        ASSERT_EQ(hit.has_value(), c.t.has_value()) << c.name;
        if (!hit) continue;
        EXPECT_NEAR(hit->t, *c.t, 1e-5f) << c.name;
        if (c.normal != vec2()) expectNear(hit->normal, c.normal);
        EXPECT_NEAR(length2(hit->normal), 1, 1e-5f) << c.name;
    }

    // An origin inside the inflated solid reports t 0 against the ray.
    for (vec2 origin : {vec2(0.5f, 0), vec2(1.2f, 0)}) {
        // Inflated by 0.25 the box reaches x = 1.25, so the origin at 1.2 lies inside the added
        // margin only.
        std::optional<Geom2D::RayHit> inside = b.castRay(origin, {0, 1}, 10, 0.25f);
        ASSERT_TRUE(inside);
        EXPECT_EQ(inside->t, 0.f);
        EXPECT_EQ(inside->normal, vec2(0, -1));
    }
}

TEST(Geom2DDeathTest, TooManyVerticesOrNoneStopTheProgram) {
    std::vector<vec2> nine(9, vec2(1, 0));
    // The statement runs in a child process, so its abort does not end the test run, and the text
    // is matched against what the child writes to stderr.
    EXPECT_DEATH(Geom2D(nine, 0), "at most 8 vertices, not 9");
    EXPECT_DEATH(Geom2D().distance({0, 0}), "without vertices");
    EXPECT_DEATH(Geom2D().castRay({0, 0}, {1, 0}, 1, 0), "without vertices");
}

} // namespace geom2dTests
