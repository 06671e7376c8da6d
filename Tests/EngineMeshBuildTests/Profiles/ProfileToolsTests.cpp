/*
 * Checks the 2D helpers that prepare profiles for meshing: cleaning the points, measuring signed
 * area, finding self-crossings and cutting an outline into triangles. They build on each other's
 * results, since earClip needs a counter-clockwise outline and the sign of doubleSignedArea tells
 * which way one runs.
 */
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;

namespace {

float triangleArea(const std::vector<vec2>& p, const IndexTriple& t) {
    // Half the cross product of two sides, positive when the triangle runs counter-clockwise.
    return planeCross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]) / 2;
}

} // namespace

TEST(ProfileTools, CleanDropsNonNumbersAndRepeats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::string> warnings;
    // The NaN and infinite points go with a warning, while (0, 0.0000005) goes quietly as a repeat
    // of the point before it. The final (0, 0) stays, because a point is compared with its
    // neighbour and not with the start of the list.
    EXPECT_THAT(cleanProfile({{0, 0}, {nan, 1}, {0, 0.0000005f}, {1, 0}, {1, inf}, {1, 1}, {0, 0}}, "lathe", warnings),
                ElementsAre(vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0)));
    EXPECT_THAT(warnings, ElementsAre("lathe profile: 2 point(s) that aren't numbers were left out"));
    warnings.clear();
    // A gap of 0.00001 is already wide enough for two separate points.
    EXPECT_THAT(cleanProfile({{0, 0}, {0, 0.00001f}}, "sweep", warnings), ElementsAre(vec2(0, 0), vec2(0, 0.00001f)));
    EXPECT_THAT(warnings, ElementsAre());
}

TEST(ProfileTools, SignedAreaFollowsTheWinding) {
    const std::vector<vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(doubleSignedArea(square), 2.0f);
    EXPECT_EQ(doubleSignedArea({square.rbegin(), square.rend()}), -2.0f);
    // The two halves of a bow-tie run in opposite directions and cancel, so zero area doesn't mean
    // that the points are on one line.
    EXPECT_EQ(doubleSignedArea({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), 0.0f);
}

TEST(ProfileTools, SelfIntersectionFindsCrossingsAndTouches) {
    struct Case {
        const char* name;
        std::vector<vec2> points;
        bool crosses;
    };
    // Touching counts as crossing, but the corner shared by neighbouring edges doesn't. The tiny
    // case shows that the test still works on outlines 2e-7 wide.
    const std::vector<Case> cases{
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false},
        {"L", {{0, 0}, {0.6f, 0}, {0.6f, 0.2f}, {0.2f, 0.2f}, {0.2f, 1}, {0, 1}}, false},
        {"crossing", {{0, 0}, {2, 2}, {2, 0}, {0, 1}}, true},
        {"corner on an edge", {{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}}, true},
        {"tiny crossing", {{0, 0}, {2e-7f, 2e-7f}, {2e-7f, 0}, {0, 1e-7f}}, true},
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(polygonSelfIntersects(c.points), c.crosses) << c.name;
}

TEST(ProfileTools, EarClipCoversTheOutlineCounterClockwise) {
    EXPECT_THAT(*earClip({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), ElementsAre(IndexTriple{3, 0, 1}, IndexTriple{1, 2, 3}));

    const std::vector<vec2> l{{0, 0}, {0.6f, 0}, {0.6f, 0.2f}, {0.2f, 0.2f}, {0.2f, 1}, {0, 1}};
    const std::optional<std::vector<IndexTriple>> triangles = earClip(l);
    ASSERT_TRUE(triangles);
    // An outline of n corners gives n - 2 triangles, here 6 - 2 = 4.
    EXPECT_EQ(triangles->size(), 4u);
    float area = 0;
    for (const IndexTriple& t : *triangles) {
        EXPECT_GT(triangleArea(l, t), 0) << t[0] << " " << t[1] << " " << t[2];
        area += triangleArea(l, t);
    }
    EXPECT_NEAR(area, doubleSignedArea(l) / 2, 1e-6f);

    // A point on a straight run is dropped without a sliver.
    EXPECT_THAT(*earClip({{0.5f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}),
                ElementsAre(IndexTriple{4, 1, 2}, IndexTriple{2, 3, 4}));
    // Clockwise, every corner is reflex: no ear.
    EXPECT_FALSE(earClip({{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    // Too few points give an empty list, unlike the clockwise outline, which gives no list at all.
    EXPECT_THAT(*earClip({{0, 0}, {1, 0}}), ElementsAre());
}
