#include "EngineRendering/Navigation/NavMesh.h"
#include "NavMeshTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::navtest;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// Two unlinked floors over the same square, at 0 and 3 m.
NavMesh stackedFloors() { return mesh({quad(0, 0, 4, 4, 0), quad(0, 0, 4, 4, 3)}); }

} // namespace

TEST(NavMeshQueries, LocateKeepsTheNearestFloorWithinTheVerticalWindow) {
    const NavMesh m = stackedFloors();
    EXPECT_EQ(m.locate({1, 0.5f, 1}, 0)->polygon, 0);
    EXPECT_EQ(m.locate({1, 2.9f, 1}, 0)->polygon, 1);
    EXPECT_EQ(m.locate({1, 2.9f, 1}, 0)->point, vec3(1, 3, 1));
    // Step 0.2 still reaches 0.25 below; agent height 1.8 above.
    struct Case {
        float y;
        bool found;
    };
    for (const Case& c : {Case{-0.24f, true}, Case{-0.3f, false}, Case{3 + 1.7f, true}, Case{3 + 1.9f, false}})
        EXPECT_EQ(m.locate({1, c.y, 1}, 0).has_value(), c.found) << c.y;
    EXPECT_TRUE(m.locate({1, -0.3f, 1}, 0.1f));
    EXPECT_FALSE(m.locate({5, 0, 1}, 0));
    EXPECT_EQ(m.height({1, 2.8f, 1}), 3);
    EXPECT_FALSE(m.height({1, -1, 1}));
}

TEST(NavMeshQueries, APointOnASharedEdgeIsInTheLowerPolygon) {
    const NavMesh m = mesh(corridor(2));
    EXPECT_EQ(m.locate({2, 0, 1}, 0)->polygon, 0);
    EXPECT_TRUE(m.areConnected({1, 0, 1}, {3, 0, 1}));
    EXPECT_FALSE(m.areConnected({1, 0, 1}, {9, 0, 1}));
}

TEST(NavMeshQueries, NearestSnapsWithinTheDistance) {
    const NavMesh m = mesh({quad(0, 0, 4, 4, 0.5f)});
    EXPECT_FALSE(m.nearest({5, 0.5f, 2}, 0.5f));
    const std::optional<NavMeshLocation> near = m.nearest({5, 0.5f, 2}, 2);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->point, vec3(4, 0.5f, 2));
    EXPECT_EQ(m.nearest({1, 0.5f, 1}, 0)->point, vec3(1, 0.5f, 1));
    EXPECT_EQ(m.nearestWalkablePoint({5, 0.5f, 2}, 2), vec3(4, 0.5f, 2));
}

TEST(NavMeshQueries, NearestOnIslandScansEveryPolygonForAnInfiniteDistance) {
    const NavMesh m = mesh({quad(0, 0, 1, 1), quad(100, 0, 101, 1)});
    EXPECT_FALSE(m.nearestOnIsland({50, 0, 0.5f}, 1, 10));
    for (float d : {inf, std::numeric_limits<float>::quiet_NaN()}) {
        const std::optional<NavMeshLocation> far = m.nearestOnIsland({50, 0, 0.5f}, 1, d);
        ASSERT_TRUE(far);
        EXPECT_EQ(far->polygon, 1);
        EXPECT_EQ(far->point, vec3(100, 0, 0.5f));
    }
}

TEST(NavMeshQueries, PointsAndDistancesThatAreNotFiniteAnswerNothing) {
    const NavMesh m = mesh(corridor(3));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (vec3 p : {vec3(nan, 0, 1), vec3(1, nan, 1), vec3(inf, 0, 1), vec3(1, 0, -inf)}) {
        EXPECT_FALSE(m.locate(p, 0));
        EXPECT_FALSE(m.nearest(p, 3));
        EXPECT_FALSE(m.nearestOnIsland(p, 0, inf));
        EXPECT_FALSE(m.isClear({1, 0, 1}, p));
        EXPECT_FALSE(m.navigationPath({1, 0, 1}, p, true));
        EXPECT_EQ(m.move({0, {1, 0, 1}}, p), NavMeshLocation(0, {1, 0, 1}));
    }
    EXPECT_FALSE(m.locate({1, 0, 1}, nan));
    for (float d : {nan, inf, -1.0f}) EXPECT_FALSE(m.nearest({1, 5, 1}, d));
    EXPECT_TRUE(m.candidates(1, 1, nan).empty());
    EXPECT_TRUE(m.candidates(1, 1, -1).empty());
    EXPECT_EQ(m.candidates(1, 1, 1e30f), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(m.walk(7, {1, 0, 1}, {2, 0, 1}).t, 0);
    EXPECT_EQ(m.move({-1, {1, 0, 1}}, {2, 0, 1}).polygon, -1);
}

TEST(NavMeshQueries, WalkCrossesPortalsWithinToleranceAndStopsAtWalls) {
    // Polygon 1 joins polygon 0 along x = 2 only for z in 0.5...1.5.
    std::vector<NavMeshPolygon> p{quad(0, 0, 2, 2), quad(2, 0, 4, 2)};
    join(p, 0, 1);
    p[0].links[0].left = {2, 0, 1.5f};
    p[0].links[0].right = {2, 0, 0.5f};
    const NavMesh m = mesh(p);  // voxel 0.1: tolerance 0.005
    EXPECT_EQ(m.walk(0, {0.5f, 0, 1}, {1.5f, 0, 1}), (NavMesh::WalkResult{0, 1, std::nullopt}));
    EXPECT_EQ(m.walk(0, {1, 0, 1}, {3, 0, 1}), (NavMesh::WalkResult{1, 1, std::nullopt}));
    EXPECT_EQ(m.walk(0, {1, 0, 1.504f}, {3, 0, 1.504f}).polygon, 1);
    const NavMesh::WalkResult blocked = m.walk(0, {1, 0, 1.51f}, {3, 0, 1.51f});
    EXPECT_EQ(blocked.polygon, 0);
    EXPECT_FLOAT_EQ(blocked.t, 0.5f);
    EXPECT_EQ(blocked.wallEdge, 1);
    EXPECT_EQ(m.walk(0, {1, 0, 1}, {1, 0, 5}).wallEdge, 2);
}

TEST(NavMeshQueries, MoveSlidesAlongASlantedWallAndBacksOffAStraightOne) {
    const NavMesh m = mesh({quad(0, 0, 4, 4)});
    // Straight into the wall at x = 4: stops short of it by the back-off.
    const NavMeshLocation straight = m.move({0, {2, 0, 2}}, {6, 0, 2});
    EXPECT_EQ(straight.polygon, 0);
    EXPECT_NEAR(straight.point.x, 4 - 0.001f, 1e-5f);
    EXPECT_FLOAT_EQ(straight.point.z, 2);
    // At a slant: the part along the wall carries on.
    const NavMeshLocation slanted = m.move({0, {2, 0, 2}}, {6, 0, 3});
    EXPECT_NEAR(slanted.point.x, 4, 0.01f);
    EXPECT_NEAR(slanted.point.z, 3, 0.01f);
    EXPECT_TRUE(m.polygons[0].contains(slanted.point.x, slanted.point.z, 0.001f));
    // Into a corner: every answer stays in the polygon.
    const NavMeshLocation corner = m.move({0, {2, 0, 2}}, {9, 0, 9});
    EXPECT_TRUE(m.polygons[0].contains(corner.point.x, corner.point.z, 0.001f));
    EXPECT_EQ(m.move({0, {1, 0, 1}}, {3, 0, 3}), NavMeshLocation(0, {3, 0, 3}));
}

TEST(NavMeshQueries, IsClearNeedsOneIslandAndAStepWithinReach) {
    EXPECT_TRUE(mesh(corridor(3)).isClear({1, 0, 1}, {5, 0, 1}));
    EXPECT_FALSE(mesh(corridor(3)).isClear({1, 0, 1}, {7, 0, 1}));
    // Overlapping floors on two islands: no wall, but not clear.
    EXPECT_FALSE(stackedFloors().isClear({1, 0, 1}, {3, 3, 3}));
    // A platform over the floor, joined to it: the walk stays on the floor,
    // so the platform's height must be within step + 0.05 of it.
    for (auto [platform, clear] : {std::pair{0.24f, true}, std::pair{0.3f, false}}) {
        std::vector<NavMeshPolygon> p{quad(0, 0, 4, 2), quad(2, 0, 6, 2, platform)};
        join(p, 0, 1);
        EXPECT_EQ(mesh(p).isClear({1, 0, 1}, {3, platform, 1}), clear) << platform;
    }
}

TEST(NavMeshQueries, IslandReportCountsAreasAndListsAtMostFive) {
    // Islands of 10, 4 and 4 m².
    const NavMesh three = mesh({quad(0, 0, 5, 2), quad(10, 0, 12, 2, 1), quad(20, 0, 22, 2)});
    EXPECT_EQ(three.mainIsland(), 0);
    EXPECT_EQ(three.islandWarnings(),
              (std::vector<std::string>{"2 walkable areas can't be reached from the largest one (10.0 m²)",
                                        "  unreachable: 4.0 m² around (11.0, 1.0, 1.0)",
                                        "  unreachable: 4.0 m² around (21.0, 0.0, 1.0)"}));
    const NavMesh two = mesh({quad(0, 0, 2, 2), quad(10, 0, 13, 2)});
    EXPECT_EQ(two.mainIsland(), 1);
    EXPECT_EQ(two.islandWarnings()[0], "1 walkable area can't be reached from the largest one (6.0 m²)");
    EXPECT_EQ(mesh({quad(0, 0, 2, 2), quad(10, 0, 12, 2)}).mainIsland(), 0);
    EXPECT_TRUE(mesh(corridor(2)).islandWarnings().empty());
    std::vector<NavMeshPolygon> many;
    for (int i = 0; i < 8; ++i) many.push_back(quad(float(i) * 10, 0, float(i) * 10 + 1, 1));
    const std::vector<std::string> lines = mesh(many).islandWarnings();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "7 walkable areas can't be reached from the largest one (1.0 m²)");
    EXPECT_EQ(lines[5], "  unreachable: 1.0 m² around (50.5, 0.0, 0.5)");
}

TEST(NavMeshQueries, AWalkThroughACornerOrAlongAnEdgeGoesOnWhereTheMeshDoes) {
    // Three quads of an L round the missing (2…4, 0…2): 0 and 2 share x = 2,
    // 1 lies over 0 along z = 2.
    std::vector<NavMeshPolygon> l{quad(0, 0, 2, 2), quad(0, 2, 2, 4), quad(2, 2, 4, 4)};
    join(l, 0, 1);
    join(l, 1, 2);
    const NavMesh m = mesh(l);
    struct Case {
        vec3 from, to;
        bool clear;
    };
    const Case cases[] = {
        // Through the inner corner (2, 2), from 0 into 2.
        {{1, 0, 1}, {3, 0, 3}, true},
        // From the corner itself, which locates in 0.
        {{2, 0, 2}, {3, 0, 3}, true},
        // Along the edge 0 shares with 1, past 0's end, on along 2's.
        {{1, 0, 2}, {3, 0, 2}, true},
        // Into the missing quad.
        {{1, 0, 1}, {3, 0, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.isClear(c.from, c.to), c.clear) << c.from.x << ", " << c.from.z << " to " << c.to.x << ", " << c.to.z;
    EXPECT_EQ(m.walk(0, {1, 0, 1}, {3, 0, 3}), (NavMesh::WalkResult{2, 1, std::nullopt}));
    // A segment that strays past a wall's line by less than the tolerance
    // (0.005 here) is clear, as one that misses a portal's end by as much:
    // here it runs up the wall beside 0 into 1, 0.5 mm off the wall's line.
    std::vector<NavMeshPolygon> side{quad(0, 0, 2, 4), quad(-2, 2, 0, 4)};
    join(side, 0, 1);
    const NavMesh beside = mesh(side);
    EXPECT_TRUE(beside.isClear({0, 0, 0.5f}, {-0.0005f, 0, 3.5f}));
    EXPECT_FALSE(beside.isClear({0, 0, 0.5f}, {-0.02f, 0, 3.5f}));
    // A plain walk stops at the wall, as agents moving along it do.
    EXPECT_EQ(beside.walk(0, {0, 0, 0.5f}, {-0.0005f, 0, 3.5f}).wallEdge, 3);
    // Quads that touch at a corner only do not let a walk through.
    const NavMesh pinch = mesh({quad(0, 0, 2, 2), quad(2, 2, 4, 4)});
    EXPECT_EQ(pinch.walk(0, {1, 0, 1}, {3, 0, 3}).polygon, 0);
    EXPECT_LT(pinch.walk(0, {1, 0, 1}, {3, 0, 3}).t, 1);
}
