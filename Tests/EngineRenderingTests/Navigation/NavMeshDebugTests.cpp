// Navigation meshes and paths as debug shapes, and the region colours.
#include "NavMeshTestMeshes.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::navtest;

namespace {

void expectRegionColor(vec3 actual, vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Two joined quads, a lone one far away (a second island) and a triangle
// fan's worth of degenerate polygon (two vertices).
NavMesh twoIslandMesh() {
    auto polygons = corridor(2);
    polygons.push_back(quad(10, 10, 11, 11));
    NavMeshPolygon line;
    line.vertices = {{20, 0, 20}, {21, 0, 20}};
    polygons.push_back(line);
    return mesh(std::move(polygons));
}

TEST(NavMeshDebug, PolygonsFillAndOutlineByOptionAndDepthWhileTwoVertexPolygonsAreSkipped) {
    NavMesh m = twoIslandMesh();
    ASSERT_GE(m.islandCount, 2);
    DebugDraw none;
    m.drawDebug(none, {}, 0.1f, 0.5f, DebugDepth::tested);
    EXPECT_TRUE(none.isEmpty());

    DebugDraw drawn;
    m.drawDebug(drawn, {NavMeshDebugOption::polygons, NavMeshDebugOption::edges}, 0.1f, 0.5f, DebugDepth::tested);
    // Three quads, two triangles and four outline segments each.
    ASSERT_EQ(drawn.triangles(DebugDepth::tested).size(), 6u);
    EXPECT_EQ(drawn.segments(DebugDepth::tested).size(), 12u);
    EXPECT_TRUE(drawn.triangles(DebugDepth::onTop).empty());
    const DebugTriangle& first = drawn.triangles(DebugDepth::tested)[0];
    EXPECT_EQ(first.a.y, 0.1f) << "lifted";
    const vec3 region0 = NavMesh::regionColor(m.polygons[0].region);
    EXPECT_EQ(first.color, vec4(region0, 0.5f));
    EXPECT_EQ(drawn.segments(DebugDepth::tested)[0].color, vec4(0.05f, 0.25f, 0.3f, 0.8f));

    // With islands, the polygon off the main island turns warning red.
    DebugDraw marked;
    m.drawDebug(marked, allNavMeshDebugOptions, 0, 0.5f, DebugDepth::onTop);
    ASSERT_EQ(marked.triangles(DebugDepth::onTop).size(), 6u);
    EXPECT_EQ(marked.triangles(DebugDepth::onTop)[4].color, vec4(0.95f, 0.2f, 0.15f, 0.5f));
    EXPECT_NE(marked.triangles(DebugDepth::onTop)[0].color, vec4(0.95f, 0.2f, 0.15f, 0.5f));

    // A mesh of one island never shows red.
    NavMesh single = mesh(corridor(3));
    DebugDraw one;
    single.drawDebug(one, allNavMeshDebugOptions, 0, 1, DebugDepth::tested);
    for (const DebugTriangle& t : one.triangles(DebugDepth::tested)) EXPECT_NE(t.color, vec4(0.95f, 0.2f, 0.15f, 1));
}

TEST(NavMeshDebug, LinksDrawTheirCrossingEndsAndOneWayArrowsAlwaysOnTop) {
    NavMeshOffMeshLink jump;
    jump.start = {1, 0, 1};
    jump.end = {3, 0, 1};
    jump.startPolygon = 0;
    jump.endPolygon = 1;
    jump.kind = NavigationLinkKind::jump;
    const int64_t ring = DebugDraw().circleSegments;
    for (bool bidirectional : {false, true}) {
        SCOPED_TRACE(bidirectional ? "two-way" : "one-way");
        jump.bidirectional = bidirectional;
        NavMesh m = mesh(corridor(2), {jump});
        DebugDraw links;
        m.drawDebug(links, {NavMeshDebugOption::links, NavMeshDebugOption::polygons}, 0.2f, 0.5f, DebugDepth::tested);
        // Polygons depth-tested, links on top.
        EXPECT_EQ(links.triangles(DebugDepth::tested).size(), 4u);
        const auto& top = links.segments(DebugDepth::onTop);
        // 16 path segments, two circles, and a shaft with four head lines one way.
        EXPECT_EQ(int64_t(top.size()), 16 + 2 * ring + (bidirectional ? 0 : 5));
        EXPECT_TRUE(links.segments(DebugDepth::tested).empty());
        EXPECT_EQ(top[0].start.xyz(), vec3(1, 0.2f, 1));
        EXPECT_EQ(top[15].end.xyz(), vec3(3, 0.2f, 1));
        EXPECT_EQ(top[0].color, vec4(0.2f, 0.9f, 1, 1));
        EXPECT_EQ(top[0].start.w, 2.5f) << "path width";
        EXPECT_EQ(top[16].start.w, 2.0f) << "circle width";
    }
    jump.kind = NavigationLinkKind::ladder;
    DebugDraw ladder;
    mesh(corridor(2), {jump}).drawDebug(ladder, {NavMeshDebugOption::links}, 0, 1, DebugDepth::tested);
    EXPECT_EQ(ladder.segments(DebugDepth::onTop)[0].color, vec4(1, 0.85f, 0.2f, 1));
}

TEST(NavMeshDebug, PathsDrawALineAndACirclePerPoint) {
    DebugDraw path;
    NavMesh::drawPath({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, path, {1, 0, 0, 1}, 0.5f);
    const int64_t ring = path.circleSegments;
    ASSERT_EQ(int64_t(path.segments(DebugDepth::onTop).size()), 2 + 3 * ring);
    EXPECT_EQ(path.segments(DebugDepth::onTop)[0].start.xyz(), vec3(0, 0.5f, 0));
    DebugDraw empty;
    NavMesh::drawPath({}, empty, {1, 0, 0, 1}, 0);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(NavMeshDebug, RegionColoursStepRoundTheHueWheel) {
    expectRegionColor(NavMesh::regionColor(0), {0.95f, 0.38f, 0.38f});
    expectRegionColor(NavMesh::regionColor(1), {0.95f, 0.7315f, 0.38f});
    for (int32_t region : {10, 7, 123456})
        expectRegionColor(NavMesh::regionColor(region + 360), NavMesh::regionColor(region));
    // A negative dividend keeps its sign: hue -61° truncates to the sixth case.
    const vec3 negative = NavMesh::regionColor(-61);
    EXPECT_EQ(negative.x, 0.95f);
    EXPECT_EQ(negative.y, 0.38f);
    // The largest regions do not overflow the product.
    expectRegionColor(NavMesh::regionColor(INT32_MAX), NavMesh::regionColor(INT32_MAX - 360));
}

} // namespace
