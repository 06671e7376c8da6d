/*
 * Bakes navigation meshes from small physics worlds and checks the spans, regions, rectangles,
 * links and warnings that come out. A bake samples walkable surfaces in columns one voxel wide,
 * takes a margin off their edges, groups the rest into regions and covers these with linked
 * rectangles. Counts such as 46 * 46 follow from the 10 m floor, the voxel size and that margin.
 * Bad settings, huge areas and odd geometry must still give a mesh that survives its own file
 * format, which a shared helper verifies.
 */
#include "EngineRendering/Navigation/NavMeshBake.h"

#include "NavigationBakeWorlds.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace quarn;
using namespace quarn::navigationTest;

namespace {

struct Extent {
    float x0, z0, x1, z1;
    bool operator==(const Extent&) const = default;
};

Extent extent(const NavMeshPolygon& p) {
    const NavMeshFlatBounds b = p.flatBounds();
    // Rounds to whole millimetres. Dividing a whole number by 1000 gives the same float as the
    // decimal literal, so 8.4f in an expected Extent can be compared with ==.
    auto r = [](float v) { return std::round(v * 1000) / 1000; };
    return {r(b.minX), r(b.minZ), r(b.maxX), r(b.maxZ)};
}

std::set<int32_t> edgeNeighbours(const NavMeshPolygon& p) {
    std::set<int32_t> out;
    // Off-mesh links are left out because they join distant places and say nothing about shared
    // edges. The set merges several portals to one neighbour.
    for (const NavMeshLink& link : p.links)
        if (!link.isOffMesh()) out.insert(link.polygon);
    return out;
}

// A returned mesh reads back from its own file, unchanged, and finds each of
// its polygons under the polygon's centre.
void expectReadsBackAndLocates(const NavMesh& mesh, const std::string& what) {
    NavMesh back;
    // A failed ASSERT leaves only this helper, so the calling test carries on with its next case.
    // An empty mesh still gets the round trip, but has no polygon to locate.
    ASSERT_NO_THROW(back = AssetJSON::decodeFile<NavMesh>(AssetJSON::encode(mesh))) << what;
    EXPECT_EQ(back, mesh) << what;
    for (std::size_t i = 0; i < back.polygons.size(); ++i) {
        const std::optional<NavMeshLocation> at = back.locate(back.polygons[i].center(), 0);
        ASSERT_TRUE(at) << what << ": polygon " << i;
        EXPECT_EQ(at->polygon, int32_t(i)) << what;
    }
}

NavMeshBakeReport bakeOf(const PhysicsWorld& world, const AABB& bounds, const NavigationSettings& settings = {}) {
    NavMeshBakeReport report = NavMesh::bake(world, bounds, settings);
    // Checks the portals on each bake that goes through here. Tests that call NavMesh::bake
    // directly have to ask for this check themselves.
    expectPortalsOriented(report.navMesh);
    return report;
}

} // namespace

TEST(NavMeshBake, TheFloorErodesToOneRegionCoveredByFourRectangles) {
    const auto world = floorWorld();
    const NavMeshBakeReport report = bakeOf(*world, floorBounds());
    // The floor is 10 m / 0.2 m = 50 columns wide. Two columns are lost along each edge, which
    // leaves 46 each way.
    EXPECT_EQ(report.walkableSpans, 46 * 46);
    EXPECT_EQ(report.regionCount, 1);
    EXPECT_FALSE(report.cached);
    EXPECT_GE(report.seconds, 0);
    // front() on an empty vector would be undefined, but the streamed message is evaluated only
    // when the expectation fails, and then there is a warning.
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    EXPECT_EQ(report.navMesh.warnings, report.warnings);
    EXPECT_EQ(report.navMesh.voxelSize, 0.2f);
    EXPECT_EQ(report.navMesh.settings.voxelSize, 0.2f);

    const std::vector<NavMeshPolygon>& p = report.navMesh.polygons;
    ASSERT_EQ(p.size(), 4u);
    // What remains runs from 0.4 to 9.6, or 9.2 m. A rectangle takes 8 m of it and leaves 1.2 m,
    // in both directions, hence four pieces. In voxels of 0.2 m that makes 40 and 6 detail
    // columns.
    EXPECT_EQ(extent(p[0]), (Extent{0.4f, 0.4f, 8.4f, 8.4f}));
    EXPECT_EQ(extent(p[1]), (Extent{8.4f, 0.4f, 9.6f, 8.4f}));
    EXPECT_EQ(extent(p[2]), (Extent{0.4f, 8.4f, 8.4f, 9.6f}));
    EXPECT_EQ(extent(p[3]), (Extent{8.4f, 8.4f, 9.6f, 9.6f}));
    EXPECT_EQ(edgeNeighbours(p[0]), (std::set<int32_t>{1, 2}));
    EXPECT_EQ(edgeNeighbours(p[1]), (std::set<int32_t>{0, 3}));
    EXPECT_EQ(edgeNeighbours(p[2]), (std::set<int32_t>{0, 3}));
    EXPECT_EQ(edgeNeighbours(p[3]), (std::set<int32_t>{1, 2}));
    // The shared edge of 0 and 1 is one portal, its ends swapped between the two.
    const NavMeshLink& a = p[0].links[0];
    EXPECT_EQ(a.edge, 1);
    const auto back = std::find_if(p[1].links.begin(), p[1].links.end(), [](const NavMeshLink& l) { return l.polygon == 0; });
    ASSERT_NE(back, p[1].links.end());
    EXPECT_LT(length(back->left - a.right), 1e-5f);
    EXPECT_LT(length(back->right - a.left), 1e-5f);
    EXPECT_NEAR(length(a.left - a.right), 8, 1e-5f);
    EXPECT_EQ(p[0].detailColumns, 40);
    EXPECT_EQ(p[0].detailRows, 40);
    EXPECT_EQ(p[1].detailColumns, 6);
    EXPECT_EQ(report.navMesh.islandCount, 1);
}

TEST(NavMeshBake, SlabsHideTheFloorUntilThereIsHeadRoomUnderThem) {
    struct Case {
        float bottom, thickness;
        int64_t spans, regions;
        std::set<float> heights;
    };
    // The first slab lies on the floor and replaces it at height 0.1. The second leaves 1 m below
    // it, too little for the agent, so only its top at 1.2 counts. The third leaves 2 m, so floor
    // and top are both walkable, with twice the spans and two regions.
    for (const Case& c : {Case{0, 0.1f, 46 * 46, 1, {0.1f}}, Case{1, 0.2f, 46 * 46, 1, {1.2f}},
                          Case{2, 0.2f, 2 * 46 * 46, 2, {0, 2.2f}}}) {
        const auto world = floorWorld();
        addBox(*world, {5, c.bottom + c.thickness / 2, 5}, {5, c.thickness / 2, 5});
        const NavMeshBakeReport report = bakeOf(*world, floorBounds());
        EXPECT_EQ(report.walkableSpans, c.spans) << c.bottom;
        EXPECT_EQ(report.regionCount, c.regions) << c.bottom;
        std::set<float> heights;
        for (const NavMeshPolygon& p : report.navMesh.polygons) heights.insert(std::round(p.center().y * 100) / 100);
        EXPECT_EQ(heights, c.heights) << c.bottom;
    }
}

TEST(NavMeshBake, SamplesOnlyTheGroundTheObstacleTestAccepts) {
    for (MotionType motion : {MotionType::kinematic, MotionType::dynamic}) {
        const auto world = floorWorld(motion);
        const NavMeshBakeReport report = bakeOf(*world, floorBounds());
        EXPECT_TRUE(report.navMesh.polygons.empty());
        EXPECT_EQ(report.warnings,
                  std::vector<std::string>{"Nothing walkable: no surface is flat, wide and open enough for the agent"});
    }
    const auto world = floorWorld(MotionType::kinematic);
    // Kinematic and dynamic bodies are not sampled by default. A caller's own test replaces that
    // rule, and here it accepts the same kind of floor that gave nothing above.
    const NavMeshBakeReport accepted =
        NavMesh::bake(*world, floorBounds(), NavigationSettings(), {}, [](BodyID) { return true; });
    EXPECT_EQ(accepted.walkableSpans, 46 * 46);
}

TEST(NavMeshBake, SlopeLimitAndAgentRadius) {
    NavigationSettings level;
    // A limit of 0 must still accept a perfectly level floor, so rounding in the slope comparison
    // may not refuse it, while a tilt of 3 degrees is too much.
    level.maxSlope = 0;
    EXPECT_EQ(bakeOf(*floorWorld(), floorBounds(), level).walkableSpans, 46 * 46);
    auto tilted = std::make_unique<PhysicsWorld>();
    addBox(*tilted, {5, -0.5f, 5}, {6, 0.5f, 6}, MotionType::staticBody, aboutZ(3));
    EXPECT_EQ(bakeOf(*tilted, floorBounds(), level).walkableSpans, 0);
    EXPECT_GT(bakeOf(*tilted, floorBounds()).walkableSpans, 0);

    NavigationSettings thin;
    thin.agentRadius = 0;
    const NavMeshBakeReport report = bakeOf(*floorWorld(), floorBounds(), thin);
    // Without a radius nothing is taken off the edges and the voxels are finer: 10 m / 0.1 m = 100
    // columns each way.
    EXPECT_EQ(report.navMesh.voxelSize, 0.1f);
    EXPECT_EQ(report.walkableSpans, 100 * 100);
}

TEST(NavMeshBake, TheCellLimitGrowsTheVoxels) {
    auto big = std::make_unique<PhysicsWorld>();
    addBox(*big, {0, -0.5f, 0}, {500, 0.5f, 500});
    const NavMeshBakeReport wide = bakeOf(*big, AABB({-500, -1, -500}, {500, 2, 500}));
    // At 0.2 m this area would need 5000 × 5000 columns. The limit of 250000 allows 500 × 500, so
    // 1000 m / 500 gives voxels of 2 m.
    EXPECT_EQ(wide.navMesh.voxelSize, 2.0f);
    EXPECT_EQ(wide.walkableSpans, 500 * 500);
    ASSERT_FALSE(wide.warnings.empty());
    EXPECT_EQ(wide.warnings[0], "The area needs more than 250000 voxels; baked with 2.00 m voxels instead (raise "
                                "maxCells or shrink the NavigationArea)");

    NavigationSettings few;
    few.maxCells = 3;
    const NavMeshBakeReport sixteen = bakeOf(*floorWorld(), floorBounds(), few);
    // A limit of 3 is raised to 16 columns, 4 each way, and 10 m / 4 is 2.5 m.
    EXPECT_EQ(sixteen.navMesh.voxelSize, 2.5f);
    EXPECT_EQ(sixteen.warnings.at(0).substr(0, 61), "The area needs more than 16 voxels; baked with 2.50 m voxels ");

    // However large `maxCells` is, the columns stay within the cap.
    NavigationSettings huge;
    huge.maxCells = std::numeric_limits<int64_t>::max();
    const PhysicsWorld empty;
    const NavMeshBakeReport capped = NavMesh::bake(empty, AABB({0, 0, 0}, {1e4f, 1, 1e4f}), huge);
    EXPECT_EQ(capped.warnings.at(0).substr(0, 35), "The area needs more than 4194304 vo");
    // The cap of 4194304 is 2048 × 2048, and 10000 m / 2048 is about 4.88 m.
    EXPECT_GT(capped.navMesh.voxelSize, 4.8f);
}

TEST(NavMeshBake, RectanglesFollowRampsAndSplitAtSteps) {
    // 0.1 up per 0.2 m column.
    auto ramp = std::make_unique<PhysicsWorld>();
    // aboutZ takes degrees, hence the conversion from the radians of atan. The slope rises 0.5 m
    // per metre.
    addBox(*ramp, {0, 0, 0}, {4, 0.5f, 2}, MotionType::staticBody, aboutZ(std::atan(0.5f) * 180 / pi));
    const NavMeshBakeReport climbing = bakeOf(*ramp, AABB({-2, -5, -1.5f}, {2, 5, 1.5f}));
    ASSERT_EQ(climbing.navMesh.polygons.size(), 1u);
    const NavMeshPolygon& slope = climbing.navMesh.polygons[0];
    // The 4 m area has 20 columns and loses two at each end, even though the ramp itself continues
    // past both. The 16 left span 3.2 m, which at this slope rises the 1.6 m checked next.
    EXPECT_EQ(slope.detailColumns, 16);
    EXPECT_NEAR(slope.vertices[1].y - slope.vertices[0].y, 1.6f, 1e-3f);
    EXPECT_NEAR(slope.vertices[2].y - slope.vertices[1].y, 0, 1e-3f);
    EXPECT_NEAR(slope.detailHeights[1] - slope.detailHeights[0], 0.1f, 1e-4f);

    // A 0.3 m step at x = 5: walkable across, beyond the plane's tolerance.
    auto stepped = std::make_unique<PhysicsWorld>();
    addBox(*stepped, {2.5f, -0.5f, 5}, {2.5f, 0.5f, 5});
    // Centre −0.2 plus half height 0.5 puts this top at 0.3, against 0 for the other box.
    addBox(*stepped, {7.5f, -0.2f, 5}, {2.5f, 0.5f, 5});
    const NavMeshBakeReport split = bakeOf(*stepped, floorBounds());
    EXPECT_EQ(split.regionCount, 1);
    EXPECT_EQ(split.navMesh.islandCount, 1);
    bool crossed = false;
    for (const NavMeshPolygon& p : split.navMesh.polygons) {
        const Extent e = extent(p);
        EXPECT_TRUE(e.x1 <= 5 || e.x0 >= 5);
        for (const NavMeshLink& link : p.links)
            crossed = crossed || (e.x1 == 5 && extent(split.navMesh.polygons[std::size_t(link.polygon)]).x0 == 5);
    }
    // Proves that the two sides are joined and not just in one region: some rectangle ending at x
    // = 5 has a link to one that starts there.
    EXPECT_TRUE(crossed);

    NavigationSettings small;
    // A size below one voxel cannot be met, so each column becomes a polygon of its own.
    small.maxPolygonSize = 0.05f;
    const NavMeshBakeReport cells = bakeOf(*floorWorld(), floorBounds(), small);
    EXPECT_EQ(cells.navMesh.polygons.size(), std::size_t(46 * 46));
    EXPECT_EQ(cells.navMesh.islandCount, 1);
}

TEST(NavMeshBake, BadInputGivesAMeshWithWarnings) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto world = floorWorld();
    // Builds settings with one or two fields changed, so that each row of the table shows only
    // what is wrong with it.
    auto with = [](auto change) {
        NavigationSettings s;
        change(s);
        return s;
    };
    struct Case {
        AABB bounds;
        NavigationSettings settings;
        // Unusable bounds leave nothing to bake and must be explained by a warning. Unusable
        // settings must still give polygons on the ordinary floor.
        bool empty;
    };
    const Case cases[] = {
        {AABB({nan, -1, 0}, {10, 4, 10}), {}, true},
        {AABB({0, -1, 0}, {10, inf, 10}), {}, true},
        {AABB({-1e30f, -1, -1e30f}, {1e30f, 4, 1e30f}), {}, true},
        {floorBounds(), with([&](NavigationSettings& s) { s.voxelSize = inf; }), false},
        {floorBounds(), with([&](NavigationSettings& s) { s.cellSize = nan; s.agentRadius = nan; }), false},
        {floorBounds(), with([](NavigationSettings& s) { s.maxPolygonSize = 0; }), false},
        {floorBounds(), with([&](NavigationSettings& s) { s.maxPolygonSize = nan; }), false},
        {floorBounds(), with([](NavigationSettings& s) { s.maxPolygonSize = 1e30f; }), false},
        {floorBounds(), with([](NavigationSettings& s) { s.maxSlope = 120; }), false},
        {floorBounds(), with([&](NavigationSettings& s) { s.maxSlope = nan; }), false},
        {floorBounds(), with([](NavigationSettings& s) { s.agentRadius = -1; s.stepHeight = -1; }), false},
        {floorBounds(), with([&](NavigationSettings& s) { s.agentHeight = nan; s.stepHeight = nan; }), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const NavMeshBakeReport report = NavMesh::bake(*world, cases[i].bounds, cases[i].settings);
        EXPECT_EQ(report.navMesh.polygons.empty(), cases[i].empty) << i;
        if (cases[i].empty) {
            EXPECT_FALSE(report.warnings.empty()) << i;
        }
        EXPECT_TRUE(std::isfinite(report.navMesh.voxelSize)) << i;
        for (const NavMeshPolygon& p : report.navMesh.polygons)
            for (const vec3& v : p.vertices) EXPECT_TRUE(isFinite(v)) << i;
        expectPortalsOriented(report.navMesh);
        expectReadsBackAndLocates(report.navMesh, std::to_string(i));
    }
}

TEST(NavMeshBake, SettingsThatAreNotFiniteOrOutOfRangeGiveAMeshThatReadsBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Setting {
        const char* name;
        // A pointer to member lets one loop put the same bad values into each float setting in
        // turn.
        float NavigationSettings::*field;
    };
    const Setting fields[] = {{"cellSize", &NavigationSettings::cellSize},
                              {"agentRadius", &NavigationSettings::agentRadius},
                              {"agentHeight", &NavigationSettings::agentHeight},
                              {"stepHeight", &NavigationSettings::stepHeight},
                              {"maxSlope", &NavigationSettings::maxSlope},
                              {"voxelSize", &NavigationSettings::voxelSize},
                              {"maxPolygonSize", &NavigationSettings::maxPolygonSize}};
    const auto world = floorWorld();
    auto names = [](const NavMeshBakeReport& report, const std::string& name) {
        return std::any_of(report.warnings.begin(), report.warnings.end(), [&](const std::string& w) {
            // rfind with position 0 tries only the start of the string, so it tests for a prefix.
            // The value the bake used instead follows it and is not compared.
            return w.rfind("The setting \"" + name + "\" is not a finite number; baked with ", 0) == 0;
        });
    };
    for (const Setting& f : fields)
        for (float value : {nan, inf, -inf, -1.0f, 0.0f, 1e30f}) {
            NavigationSettings s;
            s.*f.field = value;
            const NavMeshBakeReport report = NavMesh::bake(*world, floorBounds(), s);
            const std::string what = std::string(f.name) + " " + std::to_string(value);
            // Only NaN and the infinities earn this warning. Finite values such as −1 or 1e30 may
            // be adjusted by the bake, but must not be reported as not finite.
            EXPECT_EQ(names(report, f.name), !std::isfinite(value)) << what;
            expectReadsBackAndLocates(report.navMesh, what);
        }
    // Every one of them at once: the defaults' bake, with seven warnings.
    NavigationSettings unset;
    for (const Setting& f : fields) unset.*f.field = nan;
    const NavMeshBakeReport defaults = NavMesh::bake(*world, floorBounds(), unset);
    for (const Setting& f : fields) EXPECT_TRUE(names(defaults, f.name)) << f.name;
    EXPECT_EQ(defaults.navMesh.polygons, NavMesh::bake(*world, floorBounds(), NavigationSettings()).navMesh.polygons);
    expectReadsBackAndLocates(defaults.navMesh, "every setting");

    // The agent's sizes are stored as the sampling applied them, so the
    // mesh's own queries still find its surface and walk over it.
    NavigationSettings negative;
    negative.agentHeight = -1;
    negative.stepHeight = -1;
    const NavMesh m = NavMesh::bake(*world, floorBounds(), negative).navMesh;
    EXPECT_FLOAT_EQ(m.settings.agentHeight, 0.07f);
    // The stored step height is the 0 that was used, not the −1 that was asked for.
    EXPECT_EQ(m.settings.stepHeight, 0);
    EXPECT_TRUE(m.isClear({1, 0, 1}, {9, 0, 9}));
}

TEST(NavMeshBake, FarAreasAndLinksWithoutAFiniteCostGiveAMeshThatReadsBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A floor far past what the mesh file holds: only the part of the area
    // near enough is baked.
    auto far = std::make_unique<PhysicsWorld>();
    // Neighbouring floats are 8 m apart at 1e8, far coarser than a voxel, so positions there could
    // not describe a mesh. The whole area lies beyond the limit.
    addBox(*far, {1e8f, -0.5f, 5}, {5, 0.5f, 5});
    const NavMeshBakeReport beyond = NavMesh::bake(*far, AABB({1e8f - 5, -1, 0}, {1e8f + 5, 4, 10}), {});
    EXPECT_EQ(beyond.warnings.at(0), "The bake area reaches past 2500000 m from the origin; only the part within it "
                                     "was baked");
    expectReadsBackAndLocates(beyond.navMesh, "far floor");

    // Off-mesh links whose cost is not finite: NaN counts as none, an
    // infinite cost as the largest the file holds.
    const auto world = floorWorld();
    std::vector<NavigationLinkPlacement> links;
    // The three links share their ends and differ only in cost, so the checks below also show that
    // equal links are neither merged nor reordered.
    for (float cost : {nan, inf, -inf})
        links.emplace_back(vec3(1, 0, 1), vec3(9, 0, 9), true, NavigationLinkKind::jump, cost, 1.0f, "");
    const NavMeshBakeReport linked = NavMesh::bake(*world, floorBounds(), NavigationSettings(), links);
    ASSERT_EQ(linked.navMesh.offMeshLinks.size(), 3u);
    EXPECT_EQ(linked.navMesh.offMeshLinks[0].cost, 0);
    EXPECT_EQ(linked.navMesh.offMeshLinks[1].cost, NavMesh::maxCoordinate);
    EXPECT_EQ(linked.navMesh.offMeshLinks[2].cost, -NavMesh::maxCoordinate);
    expectReadsBackAndLocates(linked.navMesh, "links");
}

TEST(NavMeshBake, SamplingByRowsAnswersAsTheWorldsRaysDo) {
    // Shapes of every kind, turned, stacked, on cell borders and past the
    // area, a slab low enough to block the head room and one high enough not
    // to, and bodies the obstacle test may refuse.
    auto world = floorWorld();
    addBox(*world, {2, 0.5f, 2}, {0.6f, 0.5f, 0.6f}, MotionType::staticBody, aboutZ(20));
    addBox(*world, {5, 0.15f, 5}, {1, 0.15f, 0.8f});
    // The undersides of this slab and the next are at 1.0 m and 2.0 m, the same head rooms that
    // are refused and accepted in the slab test.
    addBox(*world, {6.2f, 1.1f, 2.6f}, {1.2f, 0.1f, 1.2f});
    addBox(*world, {3, 2.1f, 7.5f}, {1.5f, 0.1f, 1.5f});
    addBox(*world, {9.8f, 0.3f, 9.8f}, {1, 0.3f, 1});
    addBox(*world, {8, 0.2f, 4}, {0.5f, 0.2f, 0.5f}, MotionType::dynamic);
    BodyDescriptor round;
    round.motion = MotionType::staticBody;
    round.pose = Pose(vec3(7.5f, 0.3f, 7.5f), Quat::identity);
    round.shape = ColliderShape::sphere(0.8f);
    world->addBody(round);
    round.pose = Pose(vec3(1.5f, 0.2f, 5), aboutZ(90));
    round.shape = ColliderShape::capsule(0.3f, 1.2f);
    world->addBody(round);
    round.pose = Pose(vec3(5, 0, 8.5f), Quat::identity);
    round.shape = ColliderShape::triangleMesh({{-1, 0.25f, -1}, {1, 0.25f, -1}, {1, 0.5f, 1}, {-1, 0.5f, 1}}, {0, 2, 1, 0, 3, 2});
    world->addBody(round);
    // The default test, one that accepts every body and so also the dynamic box, and one that
    // refuses bodies with even indices. Both ways of sampling must honour each of them alike.
    const std::vector<NavigationObstacleTest> tests{{}, [](BodyID) { return true; },
                                                    [](BodyID body) { return body.index % 2 == 1; }};
    for (std::size_t t = 0; t < tests.size(); ++t) {
        const NavMeshBakeReport rows = navigationBake::bakeNavMesh(*world, floorBounds(), NavigationSettings(), {},
                                                                   tests[t], NavMesh::maxBakeSpans,
                                                                   navigationBake::Sampling::byRow);
        const NavMeshBakeReport columns = navigationBake::bakeNavMesh(*world, floorBounds(), NavigationSettings(), {},
                                                                      tests[t], NavMesh::maxBakeSpans,
                                                                      navigationBake::Sampling::perColumn);
        // Guards against a hollow success: two empty meshes would also be equal.
        EXPECT_GT(rows.navMesh.polygonCount(), 10) << t;
        EXPECT_EQ(rows.navMesh, columns.navMesh) << t;
        EXPECT_EQ(rows.walkableSpans, columns.walkableSpans) << t;
        EXPECT_EQ(rows.regionCount, columns.regionCount) << t;
        EXPECT_EQ(rows.warnings, columns.warnings) << t;
    }
}

TEST(NavMeshBake, SamplingStopsAtTheSpanLimit) {
    const auto world = floorWorld();
    const NavMeshBakeReport report =
        navigationBake::bakeNavMesh(*world, floorBounds(), NavigationSettings(), {}, {}, 120);
    // An upper bound and not an equality, because the limit applies while sampling, and the margin
    // taken off afterwards can lower the count further.
    EXPECT_LE(report.walkableSpans, 120);
    ASSERT_FALSE(report.warnings.empty());
    EXPECT_EQ(report.warnings[0], "The area has more than 120 walkable surfaces; sampling stopped there");
}

TEST(NavMeshBake, AFloorOfAMillionTrianglesSomeOfThemDegenerateBakesLikeABox) {
    // 500 × 500 squares of 2 cm over 10 × 10 m, two triangles each, and as
    // many again with no area at all (repeated corners): 10⁶ triangles.
    constexpr int across = 500, deep = 500;
    std::vector<vec3> vertices;
    vertices.reserve(std::size_t(across + 1) * (deep + 1));
    for (int z = 0; z <= deep; ++z)
        for (int x = 0; x <= across; ++x) vertices.emplace_back(0.02f * float(x), 0, 0.02f * float(z));
    std::vector<uint32_t> indices;
    indices.reserve(std::size_t(across) * deep * 12);
    // A row has one vertex more than squares, so the stride is 501 and the last index 251000.
    auto at = [&](int x, int z) { return uint32_t(z * (across + 1) + x); };
    for (int z = 0; z < deep; ++z)
        for (int x = 0; x < across; ++x) {
            // Both triangles run counter-clockwise seen from above, so their normals point up.
            indices.insert(indices.end(), {at(x, z), at(x, z + 1), at(x + 1, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
            // Two triangles that repeat a corner and have no area, hence no normal. They share
            // edges with the real ones, so a ray may meet both at once.
            indices.insert(indices.end(), {at(x, z), at(x, z), at(x + 1, z), at(x, z), at(x + 1, z), at(x + 1, z)});
        }
    PhysicsWorld world;
    BodyDescriptor d;
    d.motion = MotionType::staticBody;
    d.shape = ColliderShape::triangleMesh(std::move(vertices), std::move(indices));
    world.addBody(d);
    const AABB bounds({0, -1, 0}, {10, 2, 10});
    const NavMeshBakeReport report = NavMesh::bake(world, bounds, NavigationSettings());
    // The same walkable surface as a box floor of that size.
    auto box = std::make_unique<PhysicsWorld>();
    addBox(*box, {5, -0.5f, 5}, {5, 0.5f, 5});
    const NavMeshBakeReport plain = NavMesh::bake(*box, bounds, NavigationSettings());
    EXPECT_EQ(report.walkableSpans, plain.walkableSpans);
    // Compares counts and not whole meshes, which leaves room for small rounding differences in
    // the heights of the two floors.
    EXPECT_EQ(report.navMesh.polygonCount(), plain.navMesh.polygonCount());
    expectReadsBackAndLocates(report.navMesh, "a million triangles");
    EXPECT_TRUE(report.navMesh.findPath({1, 0, 1}, {9, 0, 9}));
}
