/*
 * Checks the geometry used for picking and culling: boxes around points, rays against boxes,
 * triangles, planes and lines, and frustum planes against still and moving boxes, followed by the
 * index loop helpers. Boxes are given as centre and half extent throughout. Most cases are exact,
 * with inputs whose results can be worked out by hand; rotations use a tolerance for each lane.
 */
#include "EngineCore/ForEachIndex.h"
#include "EngineCore/Math/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

using namespace quarn;

namespace {
const float qnan = std::numeric_limits<float>::quiet_NaN();

void expectNearLanes(const vec3& a, const vec3& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
}
} // namespace

TEST(Bounds, EnclosingPoints) {
    // No points give a zero box at the origin, not an inverted or infinite one.
    EXPECT_EQ(Bounds::enclosing(std::vector<vec3>{}), Bounds({0, 0, 0}, {0, 0, 0}));
    EXPECT_EQ(Bounds::enclosing({vec3(1, -2, 3)}), Bounds({1, -2, 3}, {0, 0, 0}));
    // In the first case x runs from -1 to 3, so its centre is 1 and its half extent 2; z runs from
    // -2 to 2, giving 0 and 2.
    EXPECT_EQ(Bounds::enclosing({vec3(-1, 0, 2), vec3(3, 4, -2), vec3(0, 1, 0)}), Bounds({1, 2, 0}, {2, 2, 2}));
    // NaN lanes are skipped, lane by lane.
    EXPECT_EQ(Bounds::enclosing({vec3(qnan, 2, 0), vec3(1, qnan, 0), vec3(3, 4, 0)}), Bounds({2, 3, 0}, {1, 1, 0}));
    // When a lane has no number in any point, the whole result is the default box, and the valid y
    // of 2 is not kept.
    EXPECT_EQ(Bounds::enclosing({vec3(qnan, 2, 0)}), Bounds());
}

TEST(Bounds, TransformedKeepsTheBoxAroundTheTurnedBox) {
    Bounds box({1, 0, 0}, {2, 1, 0.5f});
    // A quarter turn about Z takes the centre (1, 0, 0) to (0, 1, 0) and swaps the x and y
    // extents.
    Bounds turned = box.transformed(Mat4::rotation(std::numbers::pi_v<float> / 2, {0, 0, 1}));
    expectNearLanes(turned.center, {0, 1, 0});
    expectNearLanes(turned.halfExtent, {1, 2, 0.5f});
    // Translation moves the box without widening it; a mirror keeps extents positive.
    EXPECT_EQ(box.transformed(Mat4::translation({5, 5, 5})), Bounds({6, 5, 5}, {2, 1, 0.5f}));
    // The centre keeps the sign of the scale (1 * -2 = -2), but the extent uses its magnitude (2 *
    // 2 = 4).
    EXPECT_EQ(box.transformed(Mat4::scale({-2, 1, 1})), Bounds({-2, 0, 0}, {4, 1, 0.5f}));
    // A 45 degree turn widens the box to hold its corners.
    Bounds cube({0, 0, 0}, {1, 1, 1});
    // Each of x and y becomes cos 45 + sin 45, about 1.414; z lies along the axis and stays 1.
    expectNearLanes(cube.transformed(Mat4::rotation(std::numbers::pi_v<float> / 4, {0, 0, 1})).halfExtent,
               {std::sqrt(2.0f), std::sqrt(2.0f), 1});
}

TEST(Ray, ConstructorNormalisesTheDirectionOnly) {
    Ray ray({1, 2, 3}, {0, 0, -4});
    EXPECT_EQ(ray.direction, vec3(0, 0, -1));
    EXPECT_EQ(ray.point(2), vec3(1, 2, 1));
    // A zero direction stays zero instead of turning into NaN.
    EXPECT_EQ(Ray({0, 0, 0}, {0, 0, 0}).direction, vec3(0, 0, 0));
    // Assigning the field bypasses the constructor, so t is a distance only while the caller keeps
    // the direction at unit length.
    ray.direction = {0, 0, -4};
    EXPECT_EQ(ray.direction, vec3(0, 0, -4));
}

TEST(Ray, SlabTestAgainstBoxes) {
    Bounds box({0, 0, 0}, {1, 1, 1});
    // A hit holds the entry and exit parameters: from z = 5 the ray enters at z = 1 (4) and leaves
    // at z = -1 (6). From inside, entry is clamped to 0. A lane with zero direction cannot be
    // divided by; there the origin must lie within the slab, faces included, and the next float
    // above 1 is already outside.
    struct Case {
        const char* name;
        vec3 origin, direction;
        std::optional<Ray::BoxHit> expected;
    } cases[] = {
        {"head on", {0, 0, 5}, {0, 0, -1}, Ray::BoxHit{4, 6}},
        {"from inside", {0, 0, 0.5f}, {0, 0, -1}, Ray::BoxHit{0, 1.5f}},
        {"box behind", {0, 0, 5}, {0, 0, 1}, std::nullopt},
        {"passes beside", {3, 0, 5}, {0, 0, -1}, std::nullopt},
        {"zero lane on the max face", {1, 0, 5}, {0, 0, -1}, Ray::BoxHit{4, 6}},
        {"zero lane on the min face", {0, -1, 5}, {0, 0, -1}, Ray::BoxHit{4, 6}},
        {"zero lane just outside", {0, std::nextafter(1.0f, 2.0f), 5}, {0, 0, -1}, std::nullopt},
        {"misses the corner", {2, 0, 2}, {0, 1, -1}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto hit = Ray::intersect(c.origin, c.direction, box);
        // ASSERT ends the test on a mismatch, so the expected value is dereferenced below only
        // when it exists.
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.name;
        if (hit) {
            EXPECT_EQ(*hit, *c.expected) << c.name;
        }
    }
    // The direction of length 2 is normalised first, otherwise this would give 2 and 3.
    EXPECT_EQ(Ray({0, 0, 5}, {0, 0, -2}).intersect(box), (Ray::BoxHit{4, 6}));
}

TEST(Ray, TriangleHitsBothFacesAndReportsWhich) {
    vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);  // counter-clockwise seen from +Z
    // u and v are the weights of b and c: the point (0.2, 0.3) is 0.2 of the way along b and 0.3
    // along c.
    auto front = Ray::intersectTriangle({0.2f, 0.3f, 2}, {0, 0, -1}, a, b, c);
    ASSERT_TRUE(front);
    EXPECT_FLOAT_EQ(front->t, 2);
    EXPECT_FLOAT_EQ(front->u, 0.2f);
    EXPECT_FLOAT_EQ(front->v, 0.3f);
    EXPECT_TRUE(front->frontFacing);

    auto back = Ray::intersectTriangle({0.2f, 0.3f, -2}, {0, 0, 1}, a, b, c);
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->t, 2);
    EXPECT_FALSE(back->frontFacing);

    // The first row fails because u + v is 1.2, above 1. The last has no area, so no plane to hit.
    struct Miss {
        const char* name;
        vec3 origin, direction, a, b, c;
    } misses[] = {
        {"outside the hypotenuse", {0.6f, 0.6f, 1}, {0, 0, -1}, a, b, c},
        {"left of the triangle", {-0.1f, 0.5f, 1}, {0, 0, -1}, a, b, c},
        {"behind the origin", {0.2f, 0.2f, 1}, {0, 0, 1}, a, b, c},
        {"parallel to the plane", {0.2f, 0.2f, 0}, {1, 0, 0}, a, b, c},
        {"degenerate a = b", {0.2f, 0.2f, 1}, {0, 0, -1}, a, a, c},
    };
    for (const auto& m : misses) EXPECT_FALSE(Ray::intersectTriangle(m.origin, m.direction, m.a, m.b, m.c)) << m.name;

    // The parallel test is relative: a tiny triangle far away is still hit.
    float s = 1e-4f;
    // The edges are 1e-4 long, so their cross product is about 1e-8, which a fixed threshold could
    // take for parallel. This overload returns only t.
    auto tiny = Ray({0.2f * s, 0.2f * s, 100}, {0, 0, -1}).intersect(a * s, b * s, c * s);
    ASSERT_TRUE(tiny);
    EXPECT_FLOAT_EQ(*tiny, 100);
}

TEST(Ray, PlaneAndClosestPointOnALine) {
    Ray ray({0, 5, 0}, {0, -1, 0});
    // The length of the normal cancels out: the plane y = 1 is 4 below the origin at y = 5. The
    // next line shows that its sign does not matter either.
    EXPECT_EQ(ray.intersectPlane({7, 1, -3}, {0, 10, 0}), 4.0f);
    EXPECT_EQ(ray.intersectPlane({0, 1, 0}, {0, -1, 0}), 4.0f);
    EXPECT_FALSE(ray.intersectPlane({0, 6, 0}, {0, 1, 0}));  // behind the origin
    EXPECT_FALSE(ray.intersectPlane({0, 1, 0}, {0, 0, 0}));
    EXPECT_FALSE(ray.intersectPlane({0, 1, 0}, {1, 0, 0}));  // parallel

    Ray down({2, 1, 5}, {0, 0, -1});
    // The result is measured along the line, not the ray, and in units of distance: the nearest
    // point is x = 2, which is 2 and not 2/3 although the direction has length 3.
    EXPECT_EQ(down.closestParameter({0, 0, 0}, {3, 0, 0}), 2.0f);
    EXPECT_EQ(down.closestParameter({5, 0, 0}, {-1, 0, 0}), 3.0f);
    // Parallel lines are equally close everywhere, so there is no single answer.
    EXPECT_FALSE(down.closestParameter({0, 0, 0}, {0, 0, 2}));
}

namespace {
// Camera at the origin looking down -Z, 90 degree field of view, depth 1 to 10.
Frustum testFrustum() { return Frustum(Mat4::perspective(std::numbers::pi_v<float> / 2, 1, 1, 10)); }
} // namespace

TEST(Frustum, PlanesFromTheViewProjection) {
    Frustum f = testFrustum();
    // Points just inside and outside the near and far planes.
    auto inside = [](const vec4& p, vec3 x) { return p.x * x.x + p.y * x.y + p.z * x.z + p.w >= 0; };
    EXPECT_TRUE(inside(f.p4, {0, 0, -1.01f}));
    EXPECT_FALSE(inside(f.p4, {0, 0, -0.99f}));
    EXPECT_TRUE(inside(f.p5, {0, 0, -9.9f}));
    EXPECT_FALSE(inside(f.p5, {0, 0, -10.1f}));
    // With a 90 degree view the half width equals the depth, so at z = -5 the edges lie at x and y
    // = ±5. The checks fix the order: p0 left, p1 right, p2 bottom, p3 top, p4 near, p5 far.
    EXPECT_TRUE(inside(f.p0, {-4.9f, 0, -5}));
    EXPECT_FALSE(inside(f.p0, {-5.1f, 0, -5}));
    EXPECT_FALSE(inside(f.p1, {5.1f, 0, -5}));
    EXPECT_FALSE(inside(f.p2, {0, -5.1f, -5}));
    EXPECT_FALSE(inside(f.p3, {0, 5.1f, -5}));
    auto planes = f.planes();
    EXPECT_EQ(planes[4], f.p4);
}

TEST(Frustum, BoxCulling) {
    Frustum f = testFrustum();
    // A box stays visible if any part may be inside: centre -11 with half extent 1.5 reaches back
    // to -9.5, before the far plane at -10. Comparisons with NaN are false, so rejection must need
    // a true "outside" result for the NaN row to stay visible.
    struct Case {
        const char* name;
        vec3 center, halfExtent;
        bool visible;
    } cases[] = {
        {"in the middle", {0, 0, -5}, {1, 1, 1}, true},
        {"straddles the near plane", {0, 0, -1}, {0.5f, 0.5f, 0.5f}, true},
        {"wholly beyond the far plane", {0, 0, -12}, {1, 1, 1}, false},
        {"overlaps the far plane", {0, 0, -11}, {1.5f, 1.5f, 1.5f}, true},
        {"behind the camera", {0, 0, 5}, {1, 1, 1}, false},
        {"left of the view", {-8, 0, -5}, {1, 1, 1}, false},
        {"above the view", {0, 8, -5}, {1, 1, 1}, false},
        {"overlaps the right edge", {5.5f, 0, -5}, {1, 1, 1}, true},
        {"NaN centre never counts as outside", {qnan, 0, -5}, {1, 1, 1}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(f.intersects(c.center, c.halfExtent), c.visible) << c.name;
}

TEST(Frustum, SweptBoxCulling) {
    Frustum f = testFrustum();
    // The sweep is a displacement, not an end point. The third box goes from x = -20 to x = 20 and
    // is out of view at both ends, so testing only those two positions would lose it.
    struct Case {
        const char* name;
        vec3 center, halfExtent, sweep;
        bool visible;
    } cases[] = {
        {"sweeps from behind into view", {0, 0, 5}, {1, 1, 1}, {0, 0, -10}, true},
        {"sweeps further away behind", {0, 0, 5}, {1, 1, 1}, {0, 0, 10}, false},
        {"sweeps across the view from the left", {-20, 0, -5}, {1, 1, 1}, {40, 0, 0}, true},
        {"still and outside", {-20, 0, -5}, {1, 1, 1}, {0, 0, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(f.intersects(c.center, c.halfExtent, c.sweep), c.visible) << c.name;
}

TEST(FrustumDeathTest, SettingAnythingButSixPlanesStops) {
    Frustum f;
    std::vector<vec4> five(5, vec4(0, 0, 0, 1));
    // The death test runs its statement in a child process, so f is still usable here afterwards.
    EXPECT_DEATH(f.setPlanes(five), "exactly 6 planes, not 5");
    std::vector<vec4> six(6, vec4(1, 2, 3, 4));
    f.setPlanes(six);
    EXPECT_EQ(f.p5, vec4(1, 2, 3, 4));
}

TEST(ForEachIndex, HalfOpenAndClosedRanges) {
    std::vector<int64_t> seen;
    auto record = [&](int64_t i) { seen.push_back(i); };
    forEachIndex(3, 3, record);
    EXPECT_TRUE(seen.empty());
    forEachIndexThrough(3, 3, record);
    EXPECT_EQ(seen, std::vector<int64_t>{3});
    seen.clear();
    forEachIndex(-1, 2, record);
    // An end below the start calls nothing, so only the three indices of the previous call are
    // recorded.
    forEachIndexThrough(5, 4, record);
    EXPECT_EQ(seen, (std::vector<int64_t>{-1, 0, 1}));
    seen.clear();
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    // A closed loop written as i <= end would overflow on the increment after the largest int64_t,
    // so the loop must stop before that step.
    forEachIndexThrough(top - 1, top, record);
    EXPECT_EQ(seen, (std::vector<int64_t>{top - 1, top}));
}
