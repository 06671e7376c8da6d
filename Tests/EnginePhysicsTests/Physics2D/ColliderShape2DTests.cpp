/*
 * Turns shape descriptions into placed geometry and checks the vertices, normals and radii that
 * come out, then reads and writes the shapes as JSON. Sizes are cleaned, points that are not
 * finite are dropped, and polygons pass through a convex hull limited to eight vertices. The limit
 * is checked against a slow but simple version kept here, which is compared vertex by vertex, so
 * both must start at the same point and break ties alike.
 */
#include "EnginePhysics/Physics2D/ColliderShape2D.h"

#include "EngineCore/Math/Constants.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <random>
#include <string>
#include <vector>

using namespace quarn;

namespace shape2dTests {

// Copied into a vector so that a whole outline can be compared, and printed on failure, in one
// check.
std::vector<vec2> vertsOf(const Geom2D& g) { return {g.verts.begin(), g.verts.end()}; }

// Returns the error's description, or its general text if that is empty. A successful read gives a
// marker text instead, so that it cannot match an expected message.
std::string decodeFailure(const std::string& json) {
    try {
        AssetJSON::decodeFile<ColliderShape2D>(json);
    } catch (const DecodingError& e) {
        return e.debugDescription.empty() ? e.what() : e.debugDescription;
    }
    return "(decoded)";
}

/// The vertex cap by rescanning the outline after every removal: the
/// smallest bend goes, the first in order on a tie.
std::vector<vec2> rescanCap(std::vector<vec2> hull) {
    while (hull.size() > 8) {
        size_t n = hull.size(), worst = 0;
        float smallest = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < n; ++i) {
            // Neighbours wrap around the ends; n is added before subtracting 1 because the index
            // is unsigned and would wrap at i = 0.
            const vec2 &p = hull[(i + n - 1) % n], &v = hull[i], &q = hull[(i + 1) % n];
            // The cross product is twice the area of the triangle p, v, q. For a unit square's
            // corner (1, 0) between (0, 0) and (1, 1) it is 1.
            float area = std::fabs(cross2(v - p, q - p));
            // The strict comparison keeps the first vertex on a tie, which the hull has to match.
            if (area < smallest) {
                smallest = area;
                worst = i;
            }
        }
        // A removal changes the bends of both neighbours, so areas from the earlier pass cannot be
        // kept.
        hull.erase(hull.begin() + std::ptrdiff_t(worst));
    }
    return hull;
}

/// Points on a circle, counter-clockwise from the leftmost (lowest on a tie):
/// already their own uncapped hull.
std::vector<vec2> circleOutline(const std::vector<float>& angles, float radius) {
    std::vector<vec2> points;
    // The angles must rise for the outline to run counter-clockwise.
    for (float a : angles) points.push_back({radius * std::cos(a), radius * std::sin(a)});
    auto leftmost = std::min_element(points.begin(), points.end(), [](const vec2& a, const vec2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::rotate(points.begin(), leftmost, points.end());
    return points;
}


TEST(ColliderShape2D, BoxesAndRoundShapesTakeAbsoluteSizes) {
    std::vector<vec2> expected = {{-1, -2}, {1, -2}, {1, 2}, {-1, 2}};
    // The signs of the half sizes must not turn the outline around: the corners start at the lower
    // left and run counter-clockwise in all three cases.
    for (vec2 half : {vec2(-1, 2), vec2(1, 2), vec2(-1, -2)}) {
        std::vector<Geom2D> g = ColliderShape2D::box(half).geoms(Pose2D::identity);
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(vertsOf(g[0]), expected);
        EXPECT_EQ(g[0].radius, 0.f);
    }

    // A negative radius becomes 0 rather than 3, which leaves a single point with no area and so
    // no mass.
    std::vector<Geom2D> circle = ColliderShape2D::circle(-3).geoms(Pose2D::identity);
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_EQ(vertsOf(circle[0]), std::vector<vec2>{vec2()});
    EXPECT_EQ(circle[0].radius, 0.f);
    EXPECT_EQ(circle[0].massData(1).mass, 0.f);

    // The radius comes first and is raised to 0; the half height of -2 counts by its size, so the
    // ends lie at -2 and 2.
    std::vector<Geom2D> capsule = ColliderShape2D::capsule(-1, -2).geoms(Pose2D::identity);
    ASSERT_EQ(capsule.size(), 1u);
    EXPECT_EQ(vertsOf(capsule[0]), (std::vector<vec2>{{0, -2}, {0, 2}}));
    EXPECT_EQ(capsule[0].radius, 0.f);
}

TEST(ColliderShape2D, GeometryIsPlacedByTheOffset) {
    Pose2D offset({3, 1}, pi / 2);
    std::vector<Geom2D> g = ColliderShape2D::box({2, 1}).geoms(offset);
    ASSERT_EQ(g.size(), 1u);
    // (-2, -1) turned a quarter and moved: (1, -2) + (3, 1).
    EXPECT_NEAR(g[0].verts[0].x, 4, 1e-5f);
    EXPECT_NEAR(g[0].verts[0].y, -1, 1e-5f);
    // Normals are turned but not moved, so the offset (3, 1) must not show in them.
    EXPECT_NEAR(g[0].normals[0].x, 1, 1e-6f);  // the bottom face's (0, -1), turned
    EXPECT_NEAR(g[0].normals[0].y, 0, 1e-6f);

    std::vector<Geom2D> edge = ColliderShape2D::edge({0, 0}, {1, 0}).geoms(Pose2D({5, 5}, Rot2::identity));
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_EQ(vertsOf(edge[0]), (std::vector<vec2>{{5, 5}, {6, 5}}));
    // An edge collides on both sides, so it carries two opposite normals.
    EXPECT_EQ(edge[0].normals[0], -edge[0].normals[1]);
}

TEST(ColliderShape2D, ChainsSkipRepeatedPointsAndLoopsClose) {
    vec2 a(0, 0), b(1, 0), c(1, 1);
    // Each segment of a chain is a geometry of its own, so the nested lists show both which points
    // are joined and in what order.
    auto segments = [](const ColliderShape2D& shape) {
        std::vector<std::vector<vec2>> out;
        for (const Geom2D& g : shape.geoms(Pose2D::identity)) out.push_back(vertsOf(g));
        return out;
    };
    using Segments = std::vector<std::vector<vec2>>;
    EXPECT_EQ(segments(ColliderShape2D::chain({a, b, b, c}, false)), (Segments{{a, b}, {b, c}}));
    EXPECT_EQ(segments(ColliderShape2D::chain({a, b, b, c}, true)), (Segments{{a, b}, {b, c}, {c, a}}));
    // A loop of two points gives the same segment there and back. One distinct point gives none,
    // since a segment needs two ends.
    EXPECT_EQ(segments(ColliderShape2D::chain({a, b}, true)), (Segments{{a, b}, {b, a}}));
    EXPECT_EQ(segments(ColliderShape2D::chain({a}, true)), Segments{});
    EXPECT_EQ(segments(ColliderShape2D::chain({a, a}, true)), Segments{});
}

TEST(ColliderShape2D, HullsDegenerateAndNearDuplicatePoints) {
    struct Case {
        const char* name;
        std::vector<vec2> points;
        std::vector<vec2> hull;
    } cases[] = {
        {"nothing", {}, {}},
        {"collinear", {{1, 1}, {0, 0}, {2, 2}}, {{0, 0}, {2, 2}}},
        {"one point five times", {{3, 4}, {3, 4}, {3, 4}, {3, 4}, {3, 4}}, {{3, 4}}},
        {"5e-6 apart merge", {{0, 0}, {0.000005f, 0}}, {{0, 0}}},
        {"2e-5 apart stay", {{0, 0}, {0.00002f, 0}}, {{0, 0}, {0.00002f, 0}}},
        {"square with its centre, from the leftmost-lowest",
         {{1, 1}, {-1, 1}, {0, 0}, {1, -1}, {-1, -1}},
         {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
        {"point on an edge dropped", {{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
    };
    // Exact comparison also fixes the starting vertex and the direction. The two close pairs
    // bracket the merging distance: 0.000005 apart counts as one point, 0.00002 as two.
    for (const Case& c : cases) EXPECT_EQ(ColliderShape2D::convexHull(c.points), c.hull) << c.name;

    // Fewer than three hull points still make geometry: collinear points become a segment, equal
    // points a single vertex without radius, and only an empty list gives nothing.
    std::vector<Geom2D> segment = ColliderShape2D::polygon({{1, 1}, {0, 0}, {2, 2}}).geoms(Pose2D::identity);
    ASSERT_EQ(segment.size(), 1u);
    EXPECT_EQ(segment[0].verts.size(), 2u);
    std::vector<Geom2D> point = ColliderShape2D::polygon(std::vector<vec2>(5, vec2(3, 4))).geoms(Pose2D::identity);
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(point[0].verts.size(), 1u);
    EXPECT_EQ(point[0].radius, 0.f);
    EXPECT_TRUE(ColliderShape2D::polygon({}).geoms(Pose2D::identity).empty());
}

TEST(ColliderShape2D, TheVertexCapRemovesTheSmallestBendsFirst) {
    // The bends of a regular outline differ only by rounding, so this case tests the order in
    // which near ties are removed.
    std::vector<float> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(float(i) * 2 * pi / 12);
    std::vector<vec2> outline = circleOutline(twelve, 1);
    std::vector<vec2> shuffled = outline;
    // Reversed order makes the hull sort the points itself; the expected outline is already
    // sorted.
    std::reverse(shuffled.begin(), shuffled.end());
    std::vector<vec2> hull = ColliderShape2D::convexHull(shuffled);
    EXPECT_EQ(hull.size(), 8u);
    EXPECT_EQ(hull, rescanCap(outline));

    // Irregular outlines, where the bends differ and change as neighbours go.
    std::mt19937 random(185);
    std::uniform_real_distribution<float> jitter(0.1f, 0.9f);
    for (int round = 0; round < 200; ++round) {
        // Between 9 and 32 points, so at least one has to be removed in each round.
        int n = 9 + round % 24;
        std::vector<float> angles;
        // The jitter keeps a point inside its own sector, so the angles keep rising and neighbours
        // stay at least a fifth of a sector apart.
        for (int i = 0; i < n; ++i) angles.push_back((float(i) + jitter(random)) * 2 * pi / float(n));
        std::vector<vec2> points = circleOutline(angles, 10);
        std::vector<vec2> input = points;
        std::shuffle(input.begin(), input.end(), random);
        ASSERT_EQ(ColliderShape2D::convexHull(input), rescanCap(points)) << "round " << round;
    }
}

TEST(ColliderShape2D, LargeHullsAreCappedWithoutQuadraticWork) {
    std::vector<vec2> circle;
    for (int i = 0; i < 100000; ++i) {
        float a = float(i) * 2 * pi / 100000;
        circle.push_back({std::cos(a) * 50, std::sin(a) * 50});
    }
    EXPECT_EQ(ColliderShape2D::convexHull(circle).size(), 8u);

    // Floats keep only a few thousand points of a circle convex, so the
    // outline that makes the cap work hard is a lattice polygon: every
    // primitive step (a, b) with |a|, |b| <= 160, in angle order. Its
    // coordinates and turns are exact integers, so all of its ~60,000
    // vertices survive the chains. Rescanning them per removal takes many
    // seconds.
    std::vector<std::pair<int, int>> steps;
    // A gcd of 1 leaves out (0, 0), whose gcd is 0, and multiples such as (2, 2), which would put
    // a vertex in the middle of the edge made by (1, 1).
    for (int a = -160; a <= 160; ++a)
        for (int b = -160; b <= 160; ++b)
            if (std::gcd(a, b) == 1) steps.push_back({a, b});
    // Sorting by angle makes the outline turn one way only. For every step its opposite is present
    // too, so the path closes.
    std::sort(steps.begin(), steps.end(), [](const auto& p, const auto& q) {
        return std::atan2(double(p.second), double(p.first)) < std::atan2(double(q.second), double(q.first));
    });
    std::vector<vec2> lattice;
    // The sums are kept as integers and stay below about five million, which a float still holds
    // exactly.
    int x = 0, y = 0;
    for (const auto& [a, b] : steps) {
        // The corner is stored before the step is taken, so the return to the origin after the
        // last step adds no duplicate.
        lattice.push_back({float(x), float(y)});
        x += a;
        y += b;
    }
    ASSERT_GT(lattice.size(), 50000u);
    // Only the hull is timed, not the building of the lattice, on a clock that cannot be set back.
    auto start = std::chrono::steady_clock::now();
    std::vector<vec2> hull = ColliderShape2D::convexHull(lattice);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(hull.size(), 8u);
    EXPECT_LT(seconds, 2.0);
}

TEST(ColliderShape2D, NonFiniteValuesMakeNoGeometry) {
    // The last member of a case is the number of geometries expected. A chain loses only the
    // segments that touch a bad point: 0-1 and 3-4 remain of five points, and 1 is not joined to
    // 3. The loop of three keeps 0-1 and loses its closing segment too.
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        ColliderShape2D shape;
        size_t geoms;
    } cases[] = {
        {"circle nan", ColliderShape2D::circle(nan), 0},
        {"circle inf", ColliderShape2D::circle(inf), 0},
        {"box nan", ColliderShape2D::box({1, nan}), 0},
        {"capsule nan height", ColliderShape2D::capsule(1, nan), 0},
        {"capsule inf radius", ColliderShape2D::capsule(inf, 1), 0},
        {"edge inf", ColliderShape2D::edge({0, 0}, {inf, 0}), 0},
        {"polygon of nan", ColliderShape2D::polygon({{nan, 0}, {0, nan}}), 0},
        {"chain through nan", ColliderShape2D::chain({{0, 0}, {1, 0}, {nan, 1}, {2, 2}, {3, 2}}, false), 2},
        {"loop through nan", ColliderShape2D::chain({{0, 0}, {1, 0}, {nan, 1}}, true), 1},
    };
    for (const Case& c : cases) {
        std::vector<Geom2D> g = c.shape.geoms(Pose2D::identity);
        EXPECT_EQ(g.size(), c.geoms) << c.name;
        for (const Geom2D& geom : g)
            for (const vec2& v : geom.verts) EXPECT_TRUE(isFinite2(v)) << c.name;
    }
    // A polygon drops its bad points and builds the hull from the rest, here three; a point is bad
    // if either coordinate is.
    std::vector<Geom2D> polygon =
        ColliderShape2D::polygon({{nan, nan}, {0, 0}, {inf, 1}, {1, 0}, {0, 1}}).geoms(Pose2D::identity);
    ASSERT_EQ(polygon.size(), 1u);
    EXPECT_EQ(vertsOf(polygon[0]), (std::vector<vec2>{{0, 0}, {1, 0}, {0, 1}}));
    // A pose that is not finite spoils a sound shape as well, so placement is checked too.
    EXPECT_TRUE(ColliderShape2D::box({1, 1}).geoms(Pose2D({nan, 0}, Rot2::identity)).empty());

    // The "nan" text of the asset files reads as a NaN and gives nothing.
    ColliderShape2D read = AssetJSON::decodeFile<ColliderShape2D>(R"({"circle": {"radius": "nan"}})");
    EXPECT_TRUE(read.geoms(Pose2D::identity).empty());
    EXPECT_FALSE(read == read);
}

TEST(ColliderShape2D, EveryCaseSurvivesAJSONRoundTrip) {
    // The open chain without points is included because it makes no geometry but still has to keep
    // its case and its flag when stored.
    const ColliderShape2D shapes[] = {
        ColliderShape2D::circle(0.5f),
        ColliderShape2D::box({1, 2}),
        ColliderShape2D::polygon({{0, 0}, {1, 0}, {0, 1}}),
        ColliderShape2D::capsule(0.25f, 1),
        ColliderShape2D::edge({-1, 0}, {1, 0.5f}),
        ColliderShape2D::chain({{0, 0}, {1, 1}, {2, 0}}, true),
        ColliderShape2D::chain({}, false),
    };
    for (const ColliderShape2D& shape : shapes) {
        std::string text = AssetJSON::encode(shape);
        EXPECT_EQ(AssetJSON::decodeFile<ColliderShape2D>(text), shape) << text;
    }
    // Pins the names to the argument order: the first number is the radius, the second the half
    // height.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(ColliderShape2D::capsule(1, 2))),
              AssetJSON::canonical(JSONValue::parse(R"({"capsule": {"halfHeight": 2, "radius": 1}})")));
    // The case counts in a comparison, not only the numbers: a capsule of no height has a circle's
    // outline and still differs.
    EXPECT_NE(ColliderShape2D::circle(1), ColliderShape2D::capsule(1, 0));
    EXPECT_NE(ColliderShape2D::chain({{0, 0}, {1, 0}}, true), ColliderShape2D::chain({{0, 0}, {1, 0}}, false));
    // Negative zero compares equal to zero, which a comparison of bytes would not give.
    EXPECT_EQ(ColliderShape2D::circle(-0.f), ColliderShape2D::circle(0));
}

TEST(ColliderShape2D, ReadingNeedsExactlyOneCaseKeyAndEveryInnerKey) {
    // Unknown keys are passed over, both beside the case and inside it.
    EXPECT_EQ(AssetJSON::decodeFile<ColliderShape2D>(R"({"circle": {"radius": 2, "note": 1}, "colour": "red"})"),
              ColliderShape2D::circle(2));
    const std::string oneKey = "Invalid number of keys found, expected one.";
    EXPECT_EQ(decodeFailure(R"({"circle": {"radius": 2}, "box": {"halfExtents": [1, 1]}})"), oneKey);
    EXPECT_EQ(decodeFailure("{}"), oneKey);
    // An unknown key is not counted as a case, so this object has none, just like the empty one.
    EXPECT_EQ(decodeFailure(R"({"note": 1})"), oneKey);
    try {
        AssetJSON::decodeFile<ColliderShape2D>("{}");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::typeMismatch);
    }
    // These have one case key but lack an inner key, hold a value of the wrong form or are no
    // object at all. A missing isLoop is an error, not a default of false.
    for (const char* bad : {R"({"capsule": {"radius": 1}})", R"({"edge": {"from": [0, 0]}})",
                            R"({"chain": {"points": [[0, 0], [1, 1]]}})", R"({"chain": {"isLoop": true}})",
                            R"({"box": {"halfExtents": 1}})", R"({"polygon": {"points": [[0, 0, 0]]}})",
                            R"({"circle": 1})", "[]"}) {
        EXPECT_THROW(AssetJSON::decodeFile<ColliderShape2D>(bad), DecodingError) << bad;
    }
}

} // namespace shape2dTests
