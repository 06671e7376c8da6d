/*
 * Checks what a mesh and its polygons derive from plain data, and how that data survives the JSON
 * file form. Mesh tests mostly pass quads through mesh(), whose constructor fills in islands,
 * bounds and buckets before the test reads them, while polygon tests call a NavMeshPolygon
 * directly. The file tests start from sampleMesh, encode it, edit the JSON tree where needed and
 * decode it again. Decoding works out the islands afresh, so an index stored in the file does not
 * survive. Each test builds its own data, so their order does not matter.
 */
#include "EngineRendering/Navigation/NavMesh.h"
#include "NavMeshTestMeshes.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quarn;
using namespace quarn::navtest;

TEST(NavMesh, AnEmptyMeshHasNoIslandsBoundsOrBuckets) {
    for (float voxel : {0.05f, 0.5f}) {
        const NavMesh m = mesh({}, {}, voxel);
        EXPECT_EQ(m.islandCount, 0);
        EXPECT_EQ(m.boundsMin, vec3());
        EXPECT_EQ(m.boundsMax, vec3());
        EXPECT_TRUE(m.buckets.empty());
        // The two voxel sizes fall on either side of the 2 m floor: 16 × 0.05 is 0.8 and is raised
        // to 2, while 16 × 0.5 gives 8.
        EXPECT_EQ(m.bucketSize, std::max(16 * voxel, 2.0f));
    }
    EXPECT_EQ(NavMesh().bucketSize, 4);
}

TEST(NavMesh, IslandsFollowLinksInEitherDirectionNumberedByLowestPolygon) {
    // Polygons 0 and 2 joined by a one-way off-mesh link from 2; 1 alone; a
    // link to -1 or past the end joins nothing.
    std::vector<NavMeshPolygon> p{quad(0, 0, 1, 1), quad(5, 0, 6, 1), quad(10, 0, 11, 1)};
    NavMeshOffMeshLink off{.start = {10.5f, 0, 0.5f}, .end = {0.5f, 0, 0.5f}, .startPolygon = 2, .endPolygon = 0};
    // The link is listed on polygon 2 only, so polygon 0 can join its island only if links are
    // followed against their direction as well.
    p[2].links.push_back({.polygon = 0, .left = off.start, .right = off.start, .edge = -1, .offMesh = 0});
    p[1].links.push_back({.polygon = -1, .left = {}, .right = {}, .edge = 0});
    p[1].links.push_back({.polygon = 3, .left = {}, .right = {}, .edge = 0});
    // A stale island number on the input must be overwritten by the constructor.
    p[1].island = 7;
    const NavMesh m = mesh(p, {off});
    // Polygon 0 opens island 0 and brings in polygon 2; polygon 1 is the next one without an
    // island and opens island 1.
    EXPECT_EQ(m.islandCount, 2);
    EXPECT_EQ(m.polygons[0].island, 0);
    EXPECT_EQ(m.polygons[1].island, 1);
    EXPECT_EQ(m.polygons[2].island, 0);
    EXPECT_EQ(m.boundsMin, vec3(0, 0, 0));
    EXPECT_EQ(m.boundsMax, vec3(11, 0, 1));
}

TEST(NavMesh, BucketsListEveryOverlappedCellByTheLowBitsOfItsIndices) {
    // Bucket size 2: the first quad spans columns -2..0 and rows -1..0.
    const NavMesh m = mesh({quad(-3, -1, 1, 1), quad(-1.5f, -1.5f, -0.5f, -0.5f)});
    EXPECT_EQ(m.bucketSize, 2);
    // Three columns by two rows make 6 cells. The second quad lies wholly in cell (-1, -1), which
    // the first already covers, so it adds no key.
    EXPECT_EQ(m.buckets.size(), 6u);
    const int64_t minusOne = 0xFFFFFF;
    // Each index keeps its low 24 bits, so -1 becomes 0xFFFFFF. The first argument goes into the
    // high half and the second into the low half.
    EXPECT_EQ(NavMesh::bucketKey(-1, -1), (minusOne << 24) | minusOne);
    EXPECT_EQ(NavMesh::bucketKey(0, -2), int64_t(0xFFFFFE));
    EXPECT_EQ(m.buckets.at(NavMesh::bucketKey(-1, -1)), (std::vector<int32_t>{0, 1}));
    // The arguments are row, then column: row 0, column -2 is covered by the first quad. Swapped,
    // it would be row -2, which has no bucket, and at() would throw.
    EXPECT_EQ(m.buckets.at(NavMesh::bucketKey(0, -2)), (std::vector<int32_t>{0}));
    EXPECT_EQ(m.buckets.at(NavMesh::bucketKey(0, 0)), (std::vector<int32_t>{0}));
    EXPECT_EQ(m.candidates(-1, -1, 0), (std::vector<int32_t>{0, 1}));
    // The wide search meets polygon 0 in several buckets but must return it once.
    EXPECT_EQ(m.candidates(-1, -1, 100), (std::vector<int32_t>{0, 1}));
}

TEST(NavMeshPolygon, ContainsByWindingWithAMargin) {
    const NavMeshPolygon ccw = quad(0, 0, 1, 1);
    NavMeshPolygon cw = ccw;
    // The same outline wound the other way has a negative area, and contains must give the same
    // answers for both.
    std::reverse(cw.vertices.begin(), cw.vertices.end());
    EXPECT_GT(ccw.signedDoubleArea(), 0);
    EXPECT_LT(cw.signedDoubleArea(), 0);
    struct Case {
        float x, z, margin;
        bool inside;
    };
    // A positive margin widens the outline and a negative one shrinks it: x = 0.9995 is inside the
    // square but only 0.0005 from its edge, so a margin of -0.001 leaves it out. NaN is never
    // inside.
    for (const Case& c : {Case{0.5f, 0.5f, 0, true}, Case{1.0005f, 0.5f, 0.001f, true},
                          Case{1.002f, 0.5f, 0.001f, false}, Case{0.5f, -0.0005f, 0.001f, true},
                          Case{0.5f, -0.002f, 0.001f, false}, Case{0.9995f, 0.5f, -0.001f, false},
                          Case{NAN, 0.5f, 0.001f, false}}) {
        EXPECT_EQ(ccw.contains(c.x, c.z, c.margin), c.inside) << c.x << " " << c.z;
        EXPECT_EQ(cw.contains(c.x, c.z, c.margin), c.inside) << c.x << " " << c.z;
    }
    NavMeshPolygon two;
    two.vertices = {{0, 0, 0}, {1, 0, 0}};
    // Fewer than three vertices enclose nothing, however large the margin.
    EXPECT_FALSE(two.contains(0.5f, 0, 10));
    EXPECT_EQ(ccw.area(), 1);
    EXPECT_EQ(cw.area(), 1);
    EXPECT_EQ(ccw.center(), vec3(0.5f, 0, 0.5f));
    EXPECT_EQ(NavMeshPolygon().center(), vec3());
    EXPECT_TRUE(std::isinf(NavMeshPolygon().flatBounds().minX));
}

TEST(NavMeshPolygon, HeightSamplesACompleteGridElseTheVertexMean) {
    NavMeshPolygon p = quad(0, 0, 2, 2);
    // Raising one vertex makes the mean (4 + 0 + 0 + 0) / 4 = 1, which tells the fallback apart
    // from the grid's 1.5 at the centre.
    p.vertices[0].y = 4;
    p.detailStep = 1;
    p.detailColumns = 2;
    p.detailRows = 2;
    p.detailHeights = {0, 1, 2, 3};
    EXPECT_FLOAT_EQ(p.height(0.5f, 0.5f), 1.5f);
    // Heights run along x first: a quarter of the way from 0 to 1 is 0.25. Running along z first
    // would give 0.5.
    EXPECT_FLOAT_EQ(p.height(0.25f, 0), 0.25f);
    // Outside the grid: the nearest border sample.
    EXPECT_FLOAT_EQ(p.height(5, 5), 3);
    EXPECT_FLOAT_EQ(p.height(-5, -5), 0);
    // 2 columns by 3 rows call for 6 heights and there are 4, so the grid is ignored and the mean
    // is used.
    p.detailRows = 3;
    EXPECT_FLOAT_EQ(p.height(0.5f, 0.5f), 1);
    p.detailRows = 0;
    EXPECT_FLOAT_EQ(p.height(0.5f, 0.5f), 1);
    // Without vertices there is no mean to take, and the height is 0 rather than a division by
    // zero.
    EXPECT_EQ(NavMeshPolygon().height(0, 0), 0);
}

TEST(NavMeshPolygon, ClosestPointIsThePointInsideAndTheOutlineOutside) {
    const NavMeshPolygon p = quad(0, 0, 1, 1);
    EXPECT_EQ(p.closestPoint(0.3f, 0.6f), vec2(0.3f, 0.6f));
    // Beyond both sides the nearest outline point is the corner; the next case lands on the middle
    // of an edge.
    EXPECT_EQ(p.closestPoint(3, 4), vec2(1, 1));
    EXPECT_EQ(p.closestPoint(0.5f, -2), vec2(0.5f, 0));
}

TEST(NavMesh, VoxelSizeForSettings) {
    NavigationSettings s;
    s.voxelSize = 0.01f;
    // A positive size below 0.02 is raised to it, while 0.3 is used as given.
    EXPECT_FLOAT_EQ(NavMesh::voxelSizeFor(s), 0.02f);
    s.voxelSize = 0.3f;
    EXPECT_FLOAT_EQ(NavMesh::voxelSizeFor(s), 0.3f);
    s.voxelSize = 0;
    EXPECT_FLOAT_EQ(NavMesh::voxelSizeFor(s), 0.2f);
    s.voxelSize = -1;
    s.agentRadius = 0;
    s.cellSize = 0;
    // A size of zero or less is not used as it stands, and the result stays positive even with the
    // radius and cell size at zero.
    EXPECT_FLOAT_EQ(NavMesh::voxelSizeFor(s), 0.1f);
}

namespace {

// Fills fields such as region, kind and cost with distinct values, so that one lost in the file
// form shows up in the comparison.
NavMesh sampleMesh() {
    std::vector<NavMeshPolygon> p = corridor(2);
    // The height grid starts at polygon 1's own left edge, x = 2, with samples at x = 2, 3 and 4.
    p[1].detailX = 2;
    p[1].detailStep = 1;
    p[1].detailColumns = 3;
    p[1].detailRows = 1;
    p[1].detailHeights = {0, 0.5f, 1};
    p[0].region = 3;
    NavMeshOffMeshLink off{.start = {1, 0, 1}, .end = {3, 0, 1}, .startPolygon = 0, .endPolygon = 1,
                           .bidirectional = true, .kind = NavigationLinkKind::ladder, .cost = 2.5f};
    p[0].links.push_back({.polygon = 1, .left = off.start, .right = off.start, .edge = -1, .offMesh = 0});
    return mesh(p, {off});
}

} // namespace

TEST(NavMesh, FileFormRoundTripsAndRecomputesDerivedFields) {
    NavMesh m = sampleMesh();
    std::string text = AssetJSON::encode(m);
    EXPECT_NE(text.find("\"version\" : 1"), std::string::npos) << text;
    // An empty warnings list is left out of the file.
    EXPECT_EQ(text.find("warnings"), std::string::npos);
    EXPECT_NE(text.find("\"ladder\""), std::string::npos);
    const NavMesh back = AssetJSON::decodeFile<NavMesh>(text);
    EXPECT_EQ(back, m);
    // Buckets are compared separately, so this check does not depend on what mesh equality covers.
    EXPECT_EQ(back.buckets, m.buckets);
    EXPECT_EQ(back.islandCount, 1);

    m.warnings = {"a warning"};
    text = AssetJSON::encode(m);
    EXPECT_EQ(AssetJSON::decodeFile<NavMesh>(text).warnings, m.warnings);

    // Islands in the file are replaced; no "offMeshLinks" reads as none.
    JSONValue tree = AssetJSON::value(sampleMesh());
    (*tree.asObject()->find("polygons")->asArray())[1].asObject()->find("island")->operator=(JSONValue(int64_t(9)));
    // The edited 9 gives way to 0, because the two quads are joined and form one island.
    EXPECT_EQ(tree.decode<NavMesh>().polygons[1].island, 0);
    JSONValue plain = AssetJSON::value(mesh(corridor(2)));
    plain.asObject()->erase("offMeshLinks");
    EXPECT_TRUE(plain.decode<NavMesh>().offMeshLinks.empty());
}

TEST(NavMesh, OtherVersionsFailNamingBoth) {
    JSONValue tree = AssetJSON::value(sampleMesh());
    for (auto [version, message] : {std::pair<int64_t, const char*>{2, "navmesh format 2, expected 1"},
                                    std::pair<int64_t, const char*>{0, "navmesh format 0, expected 1"}}) {
        *tree.asObject()->find("version") = JSONValue(version);
        // Caught by hand instead of with EXPECT_THROW because the message and coding path are
        // checked too; ADD_FAILURE reports a decode that did not throw.
        try {
            tree.decode<NavMesh>();
            ADD_FAILURE() << version;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.debugDescription, message);
            // This must stop the test on an empty path, since back() on an empty container is
            // undefined.
            ASSERT_FALSE(error.codingPath.empty());
            EXPECT_EQ(error.codingPath.back().stringValue, "version");
        }
    }
    // A file without a version is refused as well, not read as version 1.
    tree.asObject()->erase("version");
    EXPECT_THROW(tree.decode<NavMesh>(), DecodingError);
}
