/*
 * Follows a navigation link from its JSON form through the mesh bake to the points an agent passes
 * while crossing it. The bake tests build small physics worlds, hand them to the bake with a list
 * of link placements, and compare the complete warning list, so an extra or reordered warning
 * fails too. A link that finds ground at both ends is stored in the mesh and listed from the
 * polygons it can be left from. The crossing test needs no world, since a point depends on two
 * ends, a kind and a fraction.
 */
#include "EngineRendering/Navigation/NavigationLink.h"

#include "NavigationBakeWorlds.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::navigationTest;

namespace {

const char* const nothingWalkable = "Nothing walkable: no surface is flat, wide and open enough for the agent";

// Kind jump and cost 2 are fixed here, and the island test checks for those same values in the
// baked link.
NavigationLinkPlacement placement(vec3 start, vec3 end, bool bidirectional = true, float radius = 1,
                                  std::string name = "") {
    return NavigationLinkPlacement(start, end, bidirectional, NavigationLinkKind::jump, 2, radius, std::move(name));
}

// Two 4 × 10 m floors with a 2 m gap between them along x.
std::unique_ptr<PhysicsWorld> islandsWorld() {
    auto world = std::make_unique<PhysicsWorld>();
    // Centre and half extents: this floor spans x 0 to 4 and the next one x 6 to 10, both with
    // their top at y = 0.
    addBox(*world, {2, -0.5f, 5}, {2, 0.5f, 5});
    addBox(*world, {8, -0.5f, 5}, {2, 0.5f, 5});
    return world;
}

} // namespace

TEST(NavigationLink, ReadsDefaultsAndWritesEveryKey) {
    // An empty object has to decode to a usable link: two meters along -z, both ways, a jump, with
    // cost and radius 1.
    EXPECT_EQ(AssetJSON::decodeFile<NavigationLink>("{}"),
              NavigationLink({0, 0, -2}, true, NavigationLinkKind::jump, 1, 1));
    const NavigationLink ladder({1, 2, 3}, false, NavigationLinkKind::ladder, 4, 0.5f);
    const std::string text = AssetJSON::encode(ladder);
    for (const char* key : {"\"end\"", "\"bidirectional\"", "\"kind\"", "\"cost\"", "\"radius\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    EXPECT_NE(text.find("\"ladder\""), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<NavigationLink>(text), ladder);
    // Kind names are case-sensitive, a number is no boolean, and non-finite values fail even when
    // written as strings, also inside a vector.
    for (const char* json : {R"({"kind": "fly"})", R"({"kind": "Jump"})", R"({"bidirectional": 1})",
                             R"({"cost": "nan"})", R"({"end": [0, "inf", 0]})", R"({"radius": "wide"})"})
        EXPECT_THROW(AssetJSON::decodeFile<NavigationLink>(json), DecodingError) << json;

    const FieldHintTable hints = NavigationLink::fieldHints();
    EXPECT_EQ(hints.at("end").step, 0.05);
    EXPECT_FALSE(hints.at("end").range);
    EXPECT_EQ(hints.at("radius").range, (std::pair<double, double>{0.05, 10}));
    EXPECT_EQ(hints.at("cost").tooltip, "Extra cost in meters, so paths prefer walking");
    Navigation::registerComponents();
    EXPECT_TRUE(ComponentRegistry::type(NavigationLink::componentName));
}

TEST(NavigationLink, UnplaceableLinksNameTheMissingEnd) {
    const auto floor = floorWorld();
    // An unnamed link is reported by its position counted from 1, and named links use up a
    // position too: the one after "Gate" is "Link 3". A start that is not a number counts as an
    // end without ground, not as an error.
    const std::vector<NavigationLinkPlacement> links{
        placement({5, 0, 5}, {5, 0, 15}),
        placement({5, 0, -5}, {5, 0, 5}, true, 1, "Gate"),
        placement({std::nanf(""), 0, 5}, {5, 0, 5}),
    };
    const NavMeshBakeReport report = NavMesh::bake(*floor, floorBounds(), NavigationSettings(), links);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                   "Link 1: no walkable surface within 1 m of its end; it isn't connected",
                                   "Gate: no walkable surface within 1 m of its start; it isn't connected",
                                   "Link 3: no walkable surface within 1 m of its start; it isn't connected",
                               }));
    EXPECT_TRUE(report.navMesh.offMeshLinks.empty());

    // An empty world: every link misses both ends, then nothing is walkable.
    const PhysicsWorld empty;
    // The radius is printed with two significant digits, which is why 120 reads "1.2e+02" while
    // 0.25 stays as it is. The link warnings come before the one about the whole bake.
    const NavMeshBakeReport none =
        NavMesh::bake(empty, floorBounds(), NavigationSettings(),
                      {placement({0, 0, 0}, {1, 0, 0}, true, 1), placement({0, 0, 0}, {1, 0, 0}, true, 0.25f),
                       placement({0, 0, 0}, {1, 0, 0}, true, 120)});
    EXPECT_EQ(none.warnings, (std::vector<std::string>{
                                 "Link 1: no walkable surface within 1 m of either end; it isn't connected",
                                 "Link 2: no walkable surface within 0.25 m of either end; it isn't connected",
                                 "Link 3: no walkable surface within 1.2e+02 m of either end; it isn't connected",
                                 nothingWalkable,
                             }));
    EXPECT_TRUE(none.navMesh.polygons.empty());
    EXPECT_EQ(none.walkableSpans, 0);
    EXPECT_EQ(none.regionCount, 0);
}

TEST(NavigationLink, JoinsIslandsAndIsListedFromTheEndsItLeaves) {
    const auto world = islandsWorld();
    const AABB bounds({0, -1, 0}, {10, 4, 10});
    const NavMeshBakeReport apart = NavMesh::bake(*world, bounds, NavigationSettings());
    EXPECT_EQ(apart.navMesh.islandCount, 2);
    EXPECT_FALSE(apart.warnings.empty());

    for (bool both : {true, false}) {
        // The first link spans the gap from x = 3 to x = 7. The second runs from (1, 2) to (2, 3)
        // in x and z, entirely on the first floor, so it is reported and left out.
        const NavMeshBakeReport joined = NavMesh::bake(
            *world, bounds, NavigationSettings(), {placement({3, 0, 5}, {7, 0, 5}, both), placement({1, 0, 2}, {2, 0, 3})});
        const NavMesh& mesh = joined.navMesh;
        // Comparing the full list also shows that the warning of the bake without links is gone
        // once the floors are joined.
        EXPECT_EQ(joined.warnings,
                  std::vector<std::string>{"Link 2: both ends are on the same walkable area; it isn't needed"});
        EXPECT_EQ(mesh.islandCount, 1);
        ASSERT_EQ(mesh.offMeshLinks.size(), 1u);
        const NavMeshOffMeshLink& link = mesh.offMeshLinks[0];
        EXPECT_EQ(link.start, vec3(3, 0, 5));
        EXPECT_EQ(link.end, vec3(7, 0, 5));
        EXPECT_EQ(link.bidirectional, both);
        EXPECT_EQ(link.kind, NavigationLinkKind::jump);
        EXPECT_EQ(link.cost, 2);
        // An entry is filed under the polygon being left, names the polygon on the other side, and
        // holds the point of departure twice, because a link has no shared edge to cross.
        const NavMeshLink leaving{link.endPolygon, link.start, link.start, -1, 0};
        const NavMeshLink returning{link.startPolygon, link.end, link.end, -1, 0};
        auto listed = [&](int32_t polygon, const NavMeshLink& entry) {
            const std::vector<NavMeshLink>& links = mesh.polygons[std::size_t(polygon)].links;
            return std::find(links.begin(), links.end(), entry) != links.end();
        };
        EXPECT_TRUE(listed(link.startPolygon, leaving));
        // A one-way link must not be listed at its end polygon, or a search could walk it
        // backwards.
        EXPECT_EQ(listed(link.endPolygon, returning), both);
        expectPortalsOriented(mesh);
    }
}

TEST(NavigationLink, CrossingPoints) {
    const vec3 a(1, 2, 3), b(4, 6, -1);
    for (NavigationLinkKind kind : EnumText<NavigationLinkKind>::allCases) {
        // The ends must be hit exactly, not nearly. Fractions outside 0 to 1 are clamped to the
        // nearer end, and one that is not a number counts as 0.
        EXPECT_EQ(NavMesh::linkPoint(a, b, kind, 0), a) << int(kind);
        EXPECT_EQ(NavMesh::linkPoint(a, b, kind, 1), b) << int(kind);
        EXPECT_EQ(NavMesh::linkPoint(a, b, kind, -3), a) << int(kind);
        EXPECT_EQ(NavMesh::linkPoint(a, b, kind, 7), b) << int(kind);
        EXPECT_EQ(NavMesh::linkPoint(a, b, kind, std::nanf("")), a) << int(kind);
    }
    const vec3 left(0, 1, 0), right(4, 1, 0);
    // Halfway between two ends at height 1, a jump of 4 m is lifted by 1 to 2, a drop only by 0.3
    // to 1.3, and a walk stays on the straight line.
    EXPECT_NEAR(NavMesh::linkPoint(left, right, NavigationLinkKind::jump, 0.5f).y, 2, 1e-6f);
    EXPECT_NEAR(NavMesh::linkPoint(left, right, NavigationLinkKind::drop, 0.5f).y, 1.3f, 1e-6f);
    EXPECT_EQ(NavMesh::linkPoint(left, right, NavigationLinkKind::walk, 0.25f), vec3(1, 1, 0));
    // A long gap still arcs through finite points.
    for (float t : {0.0f, 0.5f, 1.0f})
        EXPECT_TRUE(isFinite(NavMesh::linkPoint({0, 0, 0}, {8e20f, 0, 1}, NavigationLinkKind::jump, t))) << t;
    // A ladder climbs before it crosses. Both numbers fit a climb over the first 0.8 of the way:
    // 0.4 / 0.8 of 4 m is height 2 with x still 0, and at 0.9 half of the last 0.2 is done, so x
    // is 0.5.
    const vec3 up = NavMesh::linkPoint({0, 0, 0}, {1, 4, 0}, NavigationLinkKind::ladder, 0.4f);
    EXPECT_EQ(up, vec3(0, 2, 0));
    EXPECT_NEAR(NavMesh::linkPoint({0, 0, 0}, {1, 4, 0}, NavigationLinkKind::ladder, 0.9f).x, 0.5f, 1e-6f);
}
