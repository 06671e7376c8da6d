#include "EngineAssets/Paths/PathBuild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace path_paving_test {

PathBuild pavingRoad(std::vector<vec3> positions, float width = 6) {
    PathBuild b;
    b.points.clear();
    for (const vec3& p : positions) b.points.emplace_back(p);
    b.smooth = false;
    b.spacing = 1;
    b.profiles = {PathProfile()};
    b.profiles[0].width = width;
    return b;
}

/// 8 m wide along x through the origin; its right is +z.
PathJunctionTarget pavingMain(float radius) {
    const PathBuild main = pavingRoad({{-50, 0, 0}, {50, 0, 0}}, 8);
    return PathJunctionTarget(PathJunction("main.path", radius, vec3(0, 0, 0)), main, main.samples());
}

void expectEveryTriangleFacesUp(const MeshGeometry& m, std::size_t fromIndex = 0) {
    for (std::size_t i = fromIndex; i + 2 < m.indices.size(); i += 3) {
        const vec3 a = m.vertices[m.indices[i]].position;
        const vec3 n = cross(m.vertices[m.indices[i + 1]].position - a, m.vertices[m.indices[i + 2]].position - a);
        EXPECT_GT(n.y, 0) << "triangle " << i / 3;
    }
}

/// A side road arriving at the main road's centre line at `degrees` to it.
PathBuild pavingSkewed(float degrees) {
    const float r = degrees * 0.017453292f;
    return pavingRoad({{-100 * std::cos(r), 0, 100 * std::sin(r)}, {0, 0, 0}});
}

} // namespace path_paving_test

using namespace path_paving_test;

TEST(PathPaving, ARightAngleSideRoadIsCutBackAndPavedWithRoundedCorners) {
    const PathBuild side = pavingRoad({{0, 0, 30}, {0, 0, 0}});
    const std::vector<PathSample> s = side.samples();
    const PathJunctionLayout layout = side.junctionLayout(std::vector{pavingMain(3)}, s);
    EXPECT_TRUE(layout.warnings.empty());
    EXPECT_EQ(layout.made, std::vector<std::string>{"T with main.path"});
    // Main half width 4 plus radius 3.
    ASSERT_EQ(layout.cuts.size(), 1u);
    EXPECT_NEAR(layout.cuts[0].lower, 23, 1e-4f);
    EXPECT_NEAR(layout.cuts[0].upper, 30, 1e-4f);
    ASSERT_TRUE(layout.patch);
    const MeshGeometry& patch = *layout.patch;
    ASSERT_EQ(patch.vertices.size(), 9u * 8u); // flat: no skirts
    // Row 0 is the side road's cross-section at the cut, left to right
    // seen heading in.
    for (int j = 0; j < 8; ++j) {
        const vec3 p = patch.vertices[std::size_t(j)].position;
        EXPECT_NEAR(p.z, 7, 1e-4f);
        EXPECT_NEAR(p.x, -3 + 6 * float(j) / 7, 1e-4f);
    }
    // The last row lies on the main road's edge, 3 m past both side edges.
    for (int j = 0; j < 8; ++j) {
        const vec3 p = patch.vertices[64 + std::size_t(j)].position;
        EXPECT_NEAR(p.z, 4, 1e-4f) << j;
        EXPECT_NEAR(p.y, 0, 1e-5f);
    }
    EXPECT_NEAR(patch.vertices[64].position.x, -6, 1e-4f);
    EXPECT_NEAR(patch.vertices[71].position.x, 6, 1e-4f);
    for (const MeshVertex& v : patch.vertices) {
        EXPECT_EQ(v.normal, vec3(0, 1, 0));
        EXPECT_EQ(v.tangent, vec4(0, 0, 0, 0));
    }
    expectEveryTriangleFacesUp(patch);
}

TEST(PathPaving, SmallRadiiAndArmsEndingShort) {
    const PathBuild side = pavingRoad({{0, 0, 30}, {0, 0, 0}});
    const std::vector<PathSample> s = side.samples();
    const PathJunctionLayout small = side.junctionLayout(std::vector{pavingMain(0.01f)}, s);
    ASSERT_TRUE(small.patch);
    EXPECT_EQ(small.patch->vertices.size(), 3u * 8u);
    // Radius 0 at a right angle: cut where both edges reach the main edge,
    // which leaves nothing between them to pave.
    for (float radius : {0.0f, -1.0f}) {
        const PathJunctionLayout layout = side.junctionLayout(std::vector{pavingMain(radius)}, s);
        ASSERT_EQ(layout.cuts.size(), 1u);
        EXPECT_NEAR(layout.cuts[0].lower, 26, 1e-4f);
        EXPECT_FALSE(layout.patch);
        EXPECT_EQ(layout.made, std::vector<std::string>{"T with main.path"});
    }

    // Stopping 8 m from the centre line, 4 m short of the edge: not cut back,
    // an empty-length range at the end, and the patch bridges the gap.
    const PathBuild shorter = pavingRoad({{0, 0, 30}, {0, 0, 8}});
    const PathJunctionLayout bridged = shorter.junctionLayout(std::vector{pavingMain(3)}, shorter.samples());
    ASSERT_EQ(bridged.cuts.size(), 1u);
    EXPECT_NEAR(bridged.cuts[0].lower, 22, 1e-4f);
    EXPECT_EQ(bridged.cuts[0].lower, bridged.cuts[0].upper);
    ASSERT_TRUE(bridged.patch);
    EXPECT_NEAR(bridged.patch->vertices.front().position.z, 8, 1e-4f);
    EXPECT_NEAR(bridged.patch->vertices.back().position.z, 4, 1e-4f);
}

TEST(PathPaving, ShallowArmsAreRefused) {
    for (float degrees : {10.0f, 12.0f, 60.0f}) {
        const PathBuild side = pavingSkewed(degrees);
        const PathJunctionLayout layout = side.junctionLayout(std::vector{pavingMain(3)}, side.samples());
        if (degrees < 11) {
            EXPECT_EQ(layout.warnings,
                      std::vector<std::string>{"junction 'main.path': the roads meet at too shallow an angle to join"});
            EXPECT_TRUE(layout.cuts.empty());
            EXPECT_FALSE(layout.patch);
            EXPECT_TRUE(layout.made.empty());
        } else {
            EXPECT_TRUE(layout.warnings.empty()) << degrees;
            ASSERT_TRUE(layout.patch) << degrees;
            expectEveryTriangleFacesUp(*layout.patch);
            // Both edges end at least the radius short of the main edge line z = 4.
            ASSERT_EQ(layout.cuts.size(), 1u);
            const std::optional<PathSample> q = PathBuild::sample(side.samples(), layout.cuts[0].lower, false);
            ASSERT_TRUE(q);
            const float r = degrees * 0.017453292f, sine = std::sin(r);
            for (float sideSign : {1.0f, -1.0f}) {
                const float edgeZ = q->position.z + q->right.z * 3 * sideSign;
                EXPECT_GE((edgeZ - 4) / sine, 3 - 1e-3f) << degrees;
            }
        }
    }
}

TEST(PathPaving, ABoxProfileHangsSkirtsFacingOutward) {
    PathBuild side = pavingRoad({{0, 0, 30}, {0, 0, 0}});
    side.profiles[0].shape = PathProfileShape::box;
    side.profiles[0].height = 0.4f;
    const PathJunctionLayout layout = side.junctionLayout(std::vector{pavingMain(3)}, side.samples());
    ASSERT_TRUE(layout.patch);
    const MeshGeometry& m = *layout.patch;
    const std::size_t grid = 9 * 8;
    ASSERT_EQ(m.vertices.size(), grid + 2 * 8 * 4);
    vec3 centroid(0, 0, 0);
    for (std::size_t i = 0; i < grid; ++i) centroid = centroid + m.vertices[i].position;
    centroid = centroid / float(grid);
    for (std::size_t k = grid; k < m.vertices.size(); k += 4) {
        const vec3 top = m.vertices[k].position, low = m.vertices[k + 2].position;
        EXPECT_NEAR(top.y - low.y, 0.4f, 1e-6f);
        const vec3 mid = (top + m.vertices[k + 1].position) * 0.5f;
        EXPECT_GT(dot(mid - centroid, m.vertices[k].normal), 0);
    }
    // Skirt triangles face along their normals.
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        if (m.indices[i] < grid) continue;
        const MeshVertex& a = m.vertices[m.indices[i]];
        const vec3 n = cross(m.vertices[m.indices[i + 1]].position - a.position,
                             m.vertices[m.indices[i + 2]].position - a.position);
        EXPECT_GT(dot(n, a.normal), 0);
    }
}

TEST(PathPaving, GridsFaceUpWithPlanarUvsAndDropDegenerateTriangles) {
    MeshGeometry m;
    // Rows given so that the natural winding faces down, plus a collapsed row.
    const std::vector<std::vector<vec3>> rows{
        {{0, 0, 0}, {2, 1, 3}, {4, 0, 0}}, {{0, 0, 2}, {2, 0, 2}, {4, 0, 2}}, {{0, 0, 2}, {2, 0, 2}, {4, 0, 2}}};
    PathBuild::addGrid(rows, m, vec2(0.5f, 0.25f));
    ASSERT_EQ(m.vertices.size(), 9u);
    EXPECT_EQ(m.vertices[1].uv, vec2(1, 0.75f));
    EXPECT_EQ(m.indices.size(), 4u * 3u); // the collapsed band is dropped
    expectEveryTriangleFacesUp(m);

    MeshGeometry untouched;
    PathBuild::addGrid({rows[0]}, untouched, vec2(1, 1));
    PathBuild::addSkirt(std::vector<vec3>{{1, 0, 1}}, 1, vec3(), untouched);
    PathBuild::addSkirt(std::vector<vec3>{{1, 0, 1}, {1, 5, 1}}, 1, vec3(), untouched); // vertical: skipped
    EXPECT_TRUE(untouched.vertices.empty());
    EXPECT_TRUE(untouched.indices.empty());
}
