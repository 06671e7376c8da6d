#include "EngineRendering/Navigation/NavMesh.h"
#include "NavMeshTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::navtest;

namespace {

using Kind = NavigationLinkKind;

// Two floors: a upper one and a lower one 2 m down, joined by a drop from
// the upper one only.
NavMesh dropMesh(bool alsoListedAtTheEnd, bool bidirectional) {
    std::vector<NavMeshPolygon> p{quad(0, 0, 4, 4), quad(10, 0, 14, 4, -2)};
    NavMeshOffMeshLink off{.start = {3.5f, 0, 2}, .end = {10.5f, -2, 2}, .startPolygon = 0, .endPolygon = 1,
                           .bidirectional = bidirectional, .kind = Kind::drop, .cost = -5};
    p[0].links.push_back({.polygon = 1, .left = off.start, .right = off.start, .edge = -1, .offMesh = 0});
    if (alsoListedAtTheEnd)
        p[1].links.push_back({.polygon = 0, .left = off.end, .right = off.end, .edge = -1, .offMesh = 0});
    return mesh(p, {off});
}

// An L: east along z 0...2, then north from x 2...4.
NavMesh lMesh() {
    std::vector<NavMeshPolygon> p{quad(0, 0, 2, 2), quad(2, 0, 4, 2), quad(2, 2, 4, 4)};
    join(p, 0, 1);
    join(p, 1, 2);
    return mesh(p);
}

// A floor 10 m long whose height grid is flat to x = 5 and then climbs
// `slope` metres per metre.
NavMesh bentFloor(float slope) {
    NavMeshPolygon p = quad(0, 0, 10, 2);
    p.detailStep = 1;
    p.detailColumns = 11;
    p.detailRows = 1;
    for (int c = 0; c <= 10; ++c) p.detailHeights.push_back(c <= 5 ? 0.0f : float(c - 5) * slope);
    return mesh({p});
}

} // namespace

TEST(NavMeshPath, OnePolygonGivesTwoPointsEvenForIdenticalEnds) {
    const NavMesh m = mesh({quad(0, 0, 4, 4)});
    EXPECT_EQ(m.navigationPath({1, 0, 1}, {3, 0, 3}, false),
              NavigationPath({{1, 0, 1}, {3, 0, 3}}, {Kind::walk}));
    const std::optional<NavigationPath> same = m.navigationPath({1, 0, 1}, {1, 0, 1}, false);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->points.size(), 2u);
    EXPECT_EQ(same->segments, std::vector<Kind>{Kind::walk});
    EXPECT_EQ(m.findPath({1, 0, 1}, {3, 0, 3}), (std::vector<vec3>{{1, 0, 1}, {3, 0, 3}}));
    EXPECT_FLOAT_EQ(NavigationPath({{0, 0, 0}, {3, 4, 0}, {3, 4, 2}}).length(), 7);
    EXPECT_EQ(NavigationPath({{0, 0, 0}}).segments.size(), 0u);
}

TEST(NavMeshPath, AStraightCorridorIsOneLineAndAnLTurnsAtItsInnerCorner) {
    EXPECT_EQ(mesh(corridor(4)).findPath({0.5f, 0, 1}, {7.5f, 0, 1.5f}),
              (std::vector<vec3>{{0.5f, 0, 1}, {7.5f, 0, 1.5f}}));
    EXPECT_EQ(lMesh().findPath({0.5f, 0, 1}, {3, 0, 3.5f}),
              (std::vector<vec3>{{0.5f, 0, 1}, {2, 0, 2}, {3, 0, 3.5f}}));
    // The funnel alone, over the corridor's portals.
    const NavMesh l = lMesh();
    const std::vector<std::pair<vec3, vec3>> portals{{l.polygons[0].links[0].left, l.polygons[0].links[0].right},
                                                     {l.polygons[1].links[1].left, l.polygons[1].links[1].right}};
    EXPECT_EQ(NavMesh::funnel({0.5f, 0, 1}, {3, 0, 3.5f}, portals),
              (std::vector<vec3>{{0.5f, 0, 1}, {2, 0, 2}, {3, 0, 3.5f}}));
    EXPECT_EQ(NavMesh::funnel({1, 0, 1}, {1, 0, 1}, {}).size(), 2u);
}

TEST(NavMeshPath, TargetsOnAnotherIslandOrOffTheMesh) {
    const NavMesh m = mesh({quad(0, 0, 4, 4), quad(10, 0, 14, 4)});
    EXPECT_FALSE(m.navigationPath({1, 0, 2}, {12, 0, 2}, false));
    // Partial: the island's best point, at any distance past the snap.
    EXPECT_EQ(m.findPath({1, 0, 2}, {12, 0, 2}, true), (std::vector<vec3>{{1, 0, 2}, {4, 0, 2}}));
    // Off the mesh within the snap distance: the snapped point, without partial.
    EXPECT_EQ(m.findPath({1, 0, 2}, {5.5f, 0, 2}), (std::vector<vec3>{{1, 0, 2}, {4, 0, 2}}));
    EXPECT_FALSE(m.findPath({1, 0, 2}, {8, 0, 2}));
    EXPECT_FALSE(m.findPath({-5, 0, 2}, {1, 0, 2}));
    EXPECT_EQ(m.findPath({-2, 0, 2}, {1, 0, 2}), (std::vector<vec3>{{0, 0, 2}, {1, 0, 2}}));
}

TEST(NavMeshPath, AOneWayLinkIsOfferedOnlyFromItsStart) {
    const NavMesh m = dropMesh(false, false);
    const std::optional<NavigationPath> down = m.navigationPath({1, 0, 2}, {12, -2, 2}, false);
    ASSERT_TRUE(down);
    EXPECT_EQ(*down, NavigationPath({{1, 0, 2}, {3.5f, 0, 2}, {10.5f, -2, 2}, {12, -2, 2}},
                                    {Kind::walk, Kind::drop, Kind::walk}));
    // One island, but the link does not lead back up.
    EXPECT_EQ(m.islandCount, 1);
    EXPECT_FALSE(m.navigationPath({12, -2, 2}, {1, 0, 2}, false));
    EXPECT_EQ(m.findPath({12, -2, 2}, {1, 0, 2}, true), (std::vector<vec3>{{12, -2, 2}, {10, -2, 2}}));
    // Listed at its end too, a one-way link still is not crossed backwards.
    EXPECT_FALSE(dropMesh(true, false).navigationPath({12, -2, 2}, {1, 0, 2}, false));
    const std::optional<NavigationPath> up = dropMesh(true, true).navigationPath({12, -2, 2}, {1, 0, 2}, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->segments, (std::vector<Kind>{Kind::walk, Kind::drop, Kind::walk}));
    // A negative cost counts as none: the corridor is the same as at cost 0.
    NavMesh free = dropMesh(false, false);
    free.offMeshLinks[0].cost = 0;
    const NavMeshLocation a(0, {1, 0, 2}), b(1, {12, -2, 2});
    EXPECT_EQ(m.search(a, b, false), free.search(a, b, false));
}

TEST(NavMeshPath, DrapingKeepsOnlySamplesWhereTheSurfaceBendsPastTolerance) {
    const std::vector<vec3> ends{{0, 0, 1}, {10, 0, 1}};
    const std::vector<vec3> bent = bentFloor(0.5f).drape(ends, {0});
    ASSERT_EQ(bent.size(), 3u);
    EXPECT_NEAR(bent[1].x, 5, 0.11f);
    EXPECT_NEAR(bent[1].y, 0, 0.06f);
    EXPECT_FLOAT_EQ(bent[2].y, 2.5f);
    // A bend of 0.025 m from the straight line keeps nothing; nor does a
    // flat floor.
    EXPECT_EQ(bentFloor(0.01f).drape(ends, {0}).size(), 2u);
    EXPECT_EQ(mesh({quad(0, 0, 10, 2)}).drape(ends, {0}).size(), 2u);
    // The whole chain: a path over the bend gets its sample.
    const std::optional<NavigationPath> path = bentFloor(0.5f).navigationPath({0.5f, 0, 1}, {9.5f, 2.25f, 1}, false);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->points.size(), 3u);
    EXPECT_EQ(path->segments.size(), 2u);
}

TEST(NavMeshPath, DrapingSamplesALongSegmentAtMost511Times) {
    NavMeshPolygon p = quad(0, 0, 400, 2);
    p.detailStep = 0.5f;
    p.detailColumns = 801;
    p.detailRows = 1;
    for (int c = 0; c < 801; ++c) p.detailHeights.push_back(c % 2 ? 1.0f : 0.0f);
    const NavMesh m = mesh({p}, {}, 0.05f);
    const std::vector<vec3> draped = m.drape({{0, 0, 1}, {400, 0, 1}}, {0});
    EXPECT_GT(draped.size(), 100u);
    EXPECT_LE(draped.size(), 513u);
}
