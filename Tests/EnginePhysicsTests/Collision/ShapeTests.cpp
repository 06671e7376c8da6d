/*
 * Tests the geometry behind colliders: polyhedra built directly or as convex hulls, and shapes
 * that turn a ColliderShape plus a scale into clamped, scaled geometry. The polyhedron tests come
 * first because hull shapes rely on that construction and on its mass integration. Later tests
 * follow the same data through fallback spheres, compound parts, bounds at a pose and mass
 * properties. One test redirects the shared log handler and has to restore it before its local
 * warning list goes out of scope.
 */
#include "EnginePhysics/Collision/Shape.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace quarn;

namespace {

std::vector<vec3> cubeCorners(float h) {
    std::vector<vec3> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    return corners;
}

void expectNear(const Mat3& a, const Mat3& b, float tolerance = 1e-5f) {
    // Failures are reported as column, then row, matching the order of the subscripts.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR((&a.c0)[c][r], (&b.c0)[c][r], tolerance) << c << "," << r;
}

} // namespace

TEST(ConvexPolyhedron, BoxAndTriangleEdges) {
    ConvexPolyhedron box = ConvexPolyhedron::box({1, 2, 3});
    EXPECT_EQ(box.vertices.size(), 8u);
    EXPECT_EQ(box.edges.size(), 12u);
    // The box has twelve edges but only three directions, since parallel edges are stored once as
    // a direction.
    EXPECT_EQ(box.edgeDirections.size(), 3u);
    // Pins the face order as well as the values: index 3 is the +y face, whose offset is the half
    // extent 2.
    EXPECT_EQ(box.faces[3].normal, vec3(0, 1, 0));
    EXPECT_EQ(box.faces[3].offset, 2);
    ConvexPolyhedron tri = ConvexPolyhedron::triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(tri.edges.size(), 3u);
    // A triangle is treated as a flat solid with two faces back to back, so it can be met from
    // either side while its three edges are shared.
    ASSERT_EQ(tri.faces.size(), 2u);
    EXPECT_EQ(tri.faces[0].normal, vec3(0, 0, 1));
    EXPECT_EQ(tri.faces[1].normal, vec3(0, 0, -1));
    // The in-place form derives what the general constructor derives.
    vec3 a(0.3f, 0.1f, 2), b(1, 0.5f, 0), c(-1, 2, 0.25f);
    vec3 n = normalize(cross(b - a, c - a));
    // The back face needs all three changes together: negated normal, negated offset and reversed
    // winding. Leaving one out would describe a different plane or a loop that disagrees with its
    // normal.
    ConvexPolyhedron general({a, b, c}, {{n, dot(n, a), {0, 1, 2}}, {-n, -dot(n, a), {0, 2, 1}}});
    // Starting from a box leaves more vertices, edges and faces than a triangle has, so the
    // equality below fails if assignTriangle leaves any of them behind.
    ConvexPolyhedron reused = ConvexPolyhedron::box({1, 1, 1});
    ConvexPolyhedron::assignTriangle(a, b, c, reused);
    EXPECT_EQ(reused, general);
    EXPECT_EQ(ConvexPolyhedron::triangle(a, b, c), general);
}

TEST(ConvexPolyhedron, HullOfACubeIgnoresInnerAndLatePoints) {
    auto checkCube = [](const std::optional<ConvexPolyhedron>& hull) {
        ASSERT_TRUE(hull);
        EXPECT_EQ(hull->vertices.size(), 8u);
        ASSERT_EQ(hull->faces.size(), 6u);
        for (const auto& face : hull->faces) {
            ASSERT_EQ(face.indices.size(), 4u);
            // Counter-clockwise from outside: the loop's winding agrees with the normal.
            vec3 a = hull->vertices[face.indices[0]], b = hull->vertices[face.indices[1]],
                 c = hull->vertices[face.indices[2]];
            EXPECT_GT(dot(cross(b - a, c - a), face.normal), 0);
            // Each corner must lie on its face's plane, which proves that merged quads are really
            // flat.
            for (uint32_t i : face.indices) EXPECT_NEAR(dot(face.normal, hull->vertices[i]), face.offset, 1e-5f);
        }
    };
    std::vector<vec3> points = cubeCorners(1);
    checkCube(ConvexPolyhedron::hull(points));
    points.push_back({0, 0, 0});           // centre
    points.push_back({1, 0, 1});           // edge midpoint
    points.push_back({1, 1, 1.000001f});   // within 1e-5 of a corner
    checkCube(ConvexPolyhedron::hull(points));
    while (points.size() < 64) points.push_back({0.1f * float(points.size() % 7), 0, 0});
    // This point is far outside the cube, so the hull stays a cube only if points after the first
    // 64 are ignored. The filler before it lies between x = 0 and 0.6, inside the cube.
    points.push_back({5, 5, 5}); // the 65th point
    checkCube(ConvexPolyhedron::hull(points));
}

TEST(ConvexPolyhedron, PointsWithoutVolumeGiveNoHull) {
    EXPECT_FALSE(ConvexPolyhedron::hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // Six points, but only three distinct positions, so the count alone must not be taken as
    // enough for a volume.
    EXPECT_FALSE(ConvexPolyhedron::hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    MassProperties flat = ConvexPolyhedron::triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}).massProperties(1);
    EXPECT_EQ(flat.mass, 0);
    // With zero volume there is nothing to divide by, so the centre is the average of the
    // vertices, (1/3, 1/3, 0).
    EXPECT_EQ(flat.center, vec3(1.0f / 3, 1.0f / 3, 0));
}

TEST(ConvexPolyhedron, HullsOfDenseCloudsAreClosed) {
    // Nearly coplanar facets of dense clouds once merged into a neighbour
    // whose plane missed one of their corners, leaving a hole.
    auto checkClosed = [](const std::vector<vec3>& cloud) {
        std::optional<ConvexPolyhedron> hull = ConvexPolyhedron::hull(cloud);
        ASSERT_TRUE(hull);
        // Counts how often each edge is walked in each direction. On a closed surface with
        // consistent winding, an edge a-b is used once by one face and b-a once by its neighbour;
        // a missing reverse is a hole and a count above one is a doubled face.
        std::map<std::pair<uint32_t, uint32_t>, int> directed;
        for (const auto& face : hull->faces)
            for (size_t k = 0; k < face.indices.size(); ++k)
                ++directed[{face.indices[k], face.indices[(k + 1) % face.indices.size()]}];
        for (const auto& [edge, uses] : directed) {
            EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
            EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second << " open";
        }
        const float tol = 1e-3f;
        // Being closed is not enough: each input point must also lie behind each face plane,
        // within the tolerance, or the hull has cut part of the cloud away.
        for (const vec3& p : cloud)
            for (const auto& face : hull->faces) ASSERT_LE(dot(face.normal, p), face.offset + tol);
    };
    std::vector<vec3> fibonacci;
    for (int i = 0; i < 60; ++i) {
        // The heights are taken at the middle of sixty equal bands, from about 0.983 to -0.983, so
        // no point sits on a pole. The radius r then puts each point on the unit sphere before it
        // is scaled to 0.47.
        float y = 1 - 2 * (float(i) + 0.5f) / 60, r = std::sqrt(1 - y * y), phi = float(i) * 2.39996323f;
        fibonacci.push_back(vec3(r * std::cos(phi), y, r * std::sin(phi)) * 0.47f);
    }
    {
        SCOPED_TRACE("sixty points on a sphere");
        checkClosed(fibonacci);
        // Closed, the hull's volume is that of the polyhedron, a little under the sphere's.
        const float volume = ConvexPolyhedron::hull(fibonacci)->massProperties(1).mass;
        const float sphere = 4.0f / 3 * 3.14159265f * 0.47f * 0.47f * 0.47f;
        EXPECT_GT(volume, 0.9f * sphere);
        EXPECT_LT(volume, sphere);
    }
    // The seed is fixed so that a failing cloud number can be reproduced with the same standard
    // library.
    std::mt19937 random(96);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int cloud = 0; cloud < 300; ++cloud) {
        SCOPED_TRACE(cloud);
        // Gives 4 to 64 points: enough for a tetrahedron, and never more than the hull takes into
        // account.
        const int count = 4 + int(random() % 61);
        std::vector<vec3> points;
        while (int(points.size()) < count) {
            vec3 p(unit(random), unit(random), unit(random));
            // Points near the origin are dropped so that normalize has a usable length. Odd clouds
            // lie on a sphere of radius 0.47 and even ones fill a cube, which gives both crowded
            // hulls and hulls with many inner points.
            if (length(p) > 0.1f) points.push_back(cloud % 2 ? normalize(p) * 0.47f : p);
        }
        checkClosed(points);
        // A failed ASSERT leaves only the lambda, so the loop has to stop itself or it would go on
        // through the remaining clouds.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Shape, ConstructionClampsAndScales) {
    Shape tiny(ColliderShape::sphere(0), vec3(1));
    // A zero size is raised to 1e-4 rather than refused, so the shape keeps a nonzero radius. The
    // flat box below gets the same treatment on its y axis alone.
    EXPECT_EQ(tiny.radius(), 1e-4f);
    Shape flatBox(ColliderShape::box({1, 0, 1}), vec3(1));
    EXPECT_EQ(flatBox.boxHalfExtents(), vec3(1, 1e-4f, 1));
    Shape capsule(ColliderShape::capsule(1, 1), vec3(2, 3, 4));
    // Under the scale (2, 3, 4) the radius 1 becomes 4, since a capsule keeps a single radius,
    // while the half height follows y and becomes 3.
    EXPECT_EQ(capsule.radius(), 4);
    EXPECT_EQ(capsule.as<Shape::Capsule>()->halfHeight, 3);
    Shape noCore(ColliderShape::capsule(1, 0), vec3(1));
    ASSERT_TRUE(noCore.as<Shape::Capsule>());
    // Unlike a radius, a half height of zero is kept as it is, and the shape remains a capsule
    // instead of turning into a sphere.
    EXPECT_EQ(noCore.as<Shape::Capsule>()->halfHeight, 0);
    // For radius 2 this is the length of the half extents (2, 2, 2), the square root of 4 + 4 + 4,
    // not the radius itself.
    EXPECT_EQ(Shape(ColliderShape::sphere(2), vec3(1)).extent(), std::sqrt(12.0f));
}

TEST(Shape, FallbackSphereForHullsAndCompoundsWithoutGeometry) {
    std::vector<std::string> warnings;
    // The handler holds a reference to the local list, so it must be removed before this function
    // returns.
    LogCore::shared().setHandler([&](EngineLog::Level, const std::string& line) { warnings.push_back(line); });
    Shape flatHull(ColliderShape::convexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), vec3(1));
    Shape meshesOnly(ColliderShape::compound({CompoundPart(ColliderShape::triangleMesh({{0, 0, 0}}, {}))}), vec3(1));
    std::vector<vec3> many = cubeCorners(1);
    // Adds 62 points at the origin after the eight corners. The corners are among the first 64, so
    // the capped hull still has its volume and only a warning about the count is expected.
    many.resize(70, vec3(0));
    Shape capped(ColliderShape::convexHull(many), vec3(1));
    // Reset before the first ASSERT, because an early return with the handler still installed
    // would leave it referring to a destroyed vector.
    LogCore::shared().setHandler(nullptr);
    for (const Shape* s : {&flatHull, &meshesOnly}) {
        ASSERT_TRUE(s->as<Shape::Sphere>());
        EXPECT_EQ(s->radius(), 0.01f);
    }
    EXPECT_TRUE(capped.as<Shape::Polyhedron>());
    // Three shapes give two warnings: the flat hull and the oversized one. The compound that holds
    // only a mesh takes the fallback sphere without logging.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("4 points spans no volume"), std::string::npos);
    EXPECT_NE(warnings[1].find("70 points"), std::string::npos);
}

TEST(Shape, CompoundOffsetsAreRotatedButNotScaled) {
    Shape compound(ColliderShape::compound({CompoundPart(ColliderShape::sphere(1), {1, 0, 0})}), vec3(2));
    const auto& parts = compound.as<Shape::Compound>()->parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].pose.position, vec3(1, 0, 0));
    EXPECT_EQ(parts[0].shape->radius(), 2);
    // The part's centre stays at x = 1 while its radius doubles to 2, so the bounds run from -1 to
    // 3. A scaled offset would have given 0 to 4.
    EXPECT_EQ(compound.localBounds(), AABB(vec3(-1, -2, -2), vec3(3, 2, 2)));
}

TEST(Shape, BoundsAtAPose) {
    Pose turned(vec3(1, 2, 3), Quat(3.14159265f / 2, vec3(0, 0, 1)));
    Shape box(ColliderShape::box({2, 1, 1}), vec3(1));
    AABB b = box.bounds(turned);
    // The quarter turn about z swaps the x and y half extents to (1, 2, 1). Around the position
    // (1, 2, 3), the lowest x is 0 and the highest y is 4.
    EXPECT_NEAR(b.min.x, 0, 1e-5f);
    EXPECT_NEAR(b.max.y, 4, 1e-5f);
    Shape capsule(ColliderShape::capsule(0.5f, 1), vec3(1));
    AABB c = capsule.bounds(turned);
    // The capsule's axis turns from y onto x, where it reaches 1 + 0.5 = 1.5 each way from x = 1.
    // Across the axis only the radius counts, so y ends at 2.5.
    EXPECT_NEAR(c.min.x, -0.5f, 1e-5f);
    EXPECT_NEAR(c.max.x, 2.5f, 1e-5f);
    EXPECT_NEAR(c.max.y, 2.5f, 1e-5f);
}

TEST(Shape, MassProperties) {
    MassProperties box = Shape(ColliderShape::box({0.5f, 0.5f, 0.5f}), vec3(1)).massProperties(1);
    EXPECT_FLOAT_EQ(box.mass, 1);
    // For a unit cube of mass 1, each diagonal entry is (1 + 1) / 12 = 1/6.
    expectNear(box.inertia, Mat3::diagonal(vec3(1.0f / 6)));
    MassProperties hull = Shape(ColliderShape::convexHull(cubeCorners(0.5f)), vec3(1)).massProperties(1);
    EXPECT_NEAR(hull.mass, 1, 1e-5f);
    // The hull integrates over its faces and the box has a known formula, so agreement here checks
    // one against the other.
    expectNear(hull.inertia, box.inertia);
    EXPECT_NEAR(length(hull.center), 0, 1e-6f);

    MassProperties sphere = Shape(ColliderShape::sphere(1), vec3(1)).massProperties(3);
    EXPECT_FLOAT_EQ(sphere.mass, 4 * 3.1415925f);
    EXPECT_EQ(Shape(ColliderShape::triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), vec3(1))
                  .massProperties(1),
              MassProperties());

    // Two unit boxes side by side, one of its own density; the nested
    // compound's own density is not handed down.
    auto unitBox = ColliderShape::box({0.5f, 0.5f, 0.5f});
    Shape pair(ColliderShape::compound({CompoundPart(unitBox, {-0.5f, 0, 0}, Quat::identity, {1, 1, 1}, 3.0f),
                                        CompoundPart(ColliderShape::compound({CompoundPart(unitBox, {0.5f, 0, 0})}),
                                                     {}, Quat::identity, {1, 1, 1}, 100.0f)}),
               vec3(1));
    MassProperties mp = pair.massProperties(1);
    // The first box weighs 3 by its own density. The second lies in a nested compound whose 100 is
    // ignored, so it uses the density 1 passed to the call, for a total of 4 and a centre of (-1.5
    // + 0.5) / 4 = -0.25.
    EXPECT_FLOAT_EQ(mp.mass, 4);
    EXPECT_FLOAT_EQ(mp.center.x, (-0.5f * 3 + 0.5f) / 4);
    // An explicit density of 0 is a real value and does not fall back to the one passed in. The
    // total mass is then zero, and the default result is returned.
    Shape massless(ColliderShape::compound({CompoundPart(unitBox, {}, Quat::identity, {1, 1, 1}, 0.0f)}), vec3(1));
    EXPECT_EQ(massless.massProperties(1), MassProperties());
}
