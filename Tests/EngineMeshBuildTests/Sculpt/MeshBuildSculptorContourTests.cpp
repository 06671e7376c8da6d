/*
 * Tests how sampled field values become a closed triangle surface. Some tests take a sculptor
 * through grid, sample and contour in that order, each step using the grid's origin, cell size and
 * point counts. Others hand contour a made-up array of values, or call the vertex solver and the
 * eigenvector routine alone. Where nothing is left to draw, the result is empty and a single
 * warning says so.
 */
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineMeshBuildTests/Curves/ClosedSurface.h"
#include "EngineMeshBuildTests/Sculpt/SculptFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::sculpttest;
using ::testing::ElementsAre;

namespace {

// Runs the three steps by hand, so a test sees the raw surface before normals, creases or scale
// are applied. If contour gives nothing the result is an empty Surface, while a missing grid
// throws from value().
MeshBuildSculptor::Surface contourOf(const MeshBuildSculptor& s, std::vector<std::string>& warnings) {
    const auto g = s.grid().value();
    const auto sampled = s.sample(g.origin, g.cell, g.n);
    auto surface = s.contour(sampled.values, sampled.active, g.origin, g.cell, g.n, warnings);
    return surface ? *surface : MeshBuildSculptor::Surface{};
}

// Each vertex gets the same placeholder normal and uv, so the result is fit for checks on shape
// and winding, not on shading.
MeshGeometry contourMesh(const MeshBuildSculptor::Surface& surface) {
    MeshGeometry mesh;
    for (const vec3& p : surface.positions) mesh.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(0, 0, 0, 0));
    for (const auto& t : surface.triangles)
        for (int32_t v : t) mesh.indices.push_back(uint32_t(v));
    return mesh;
}

} // namespace

TEST(MeshBuildSculptorContourTests, SpheresCloseOutwardAndBoxCornersStaySharp) {
    std::vector<std::string> warnings;
    MeshBuildSculptor ball = sculptorOf(sculptPart({sculptChild(sculptSphere(1))}));
    // Even with this coarse grid, vertices must stay within 0.01 of the radius 0.5, which is 2
    // percent of it.
    ball.resolution = 16;
    const auto sphere = contourOf(ball, warnings);
    EXPECT_EQ(meshbuildtest::closedSurface(contourMesh(sphere)).fault, "");
    for (const vec3& p : sphere.positions) EXPECT_NEAR(length(p), 0.5f, 0.01f);

    const MeshBuildSculptor box = sculptorOf(sculptPart({sculptChild({.shape = MeshBuildShape::box}, {0.013f, 0.021f, 0.007f})}));
    const auto cube = contourOf(box, warnings);
    EXPECT_EQ(meshbuildtest::closedSurface(contourMesh(cube)).fault, "");
    // Half the unit side plus the child's offset: 0.5 + 0.013 = 0.513, and likewise for y and z.
    const vec3 corner(0.513f, 0.521f, 0.507f);
    // Starting far above the limit makes the check fail if the surface comes back empty.
    float nearest = 1;
    for (const vec3& p : cube.positions) nearest = std::min(nearest, length(p - corner));
    EXPECT_LT(nearest, 1e-3f);  // the cell's mean point would be about 0.01 off
    EXPECT_TRUE(warnings.empty());
}

TEST(MeshBuildSculptorContourTests, VertexPlacementAndEigenpairs) {
    const vec3 cellMin(1, 2, 3);
    struct Case {
        std::vector<vec3> points, normals;
        vec3 expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, {1.05f, 2.05f, 3.05f}},
        // One crossing: the other two directions have no eigenvalue.
        {{{1.03f, 2.04f, 3.06f}}, {{0, 1, 0}}, {1.03f, 2.04f, 3.06f}},
        // Three planes meeting in a corner off the crossings.
        {{{1.08f, 2.02f, 3.01f}, {1.03f, 2.07f, 3.02f}, {1.01f, 2.03f, 3.09f}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {1.08f, 2.07f, 3.09f}},
        // A corner beyond the cell is held within 2% of it.
        {{{1.5f, 2.02f, 3.01f}, {1.03f, 2.07f, 3.02f}, {1.01f, 2.03f, 3.09f}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {1.102f, 2.07f, 3.09f}},
    };
    for (const Case& c : cases) {
        // The cell runs from cellMin for 0.1 on each axis. With no crossings the vertex is the
        // cell's centre, and with one it is the crossing itself. Three planes give their common
        // corner, although the crossings' mean is (1.04, 2.04, 3.04). In the last case x = 1.5 is
        // pulled back to 1 + 0.1 * 1.02 = 1.102, and y and z stay put.
        const vec3 v = MeshBuildSculptor::solveQEF(c.points, c.normals, cellMin, 0.1f);
        EXPECT_NEAR(length(v - c.expected), 0, 1e-5f) << v.x << ' ' << v.y << ' ' << v.z;
    }

    const std::array<float, 9> m = {4, 1, 0.5f, 1, 3, 0.25f, 0.5f, 0.25f, 1};
    const auto eigen = MeshBuildSculptor::symmetricEigen(m);
    for (size_t i = 0; i < 3; ++i) {
        const vec3 e = eigen.vectors[i];
        // Each pair must satisfy m * e = value * e. The length check beside it matters, because a
        // zero vector would satisfy that too.
        const vec3 me(m[0] * e.x + m[1] * e.y + m[2] * e.z, m[3] * e.x + m[4] * e.y + m[5] * e.z,
                      m[6] * e.x + m[7] * e.y + m[8] * e.z);
        EXPECT_NEAR(length(me - e * eigen.values[i]), 0, 1e-5f);
        EXPECT_NEAR(length(e), 1, 1e-5f);
    }
    // The eigenvalues must add up to the diagonal, 4 + 3 + 1 = 8. This catches one valid pair
    // returned three times, which the loop above would accept.
    EXPECT_NEAR(eigen.values[0] + eigen.values[1] + eigen.values[2], 8, 1e-5f);
}

TEST(MeshBuildSculptorContourTests, AZeroSampleIsOutside) {
    const MeshBuildSculptor s = sculptorOf(sculptPart({sculptChild(sculptSphere(1))}));
    const std::array<int64_t, 3> n{6, 6, 6};
    // Samples are stored with x running fastest, then y, then z. Contour reads the array in this
    // order.
    auto at = [&](int64_t x, int64_t y, int64_t z) { return size_t(x + 6 * (y + 6 * z)); };
    std::vector<std::string> warnings;
    std::vector<float> values(216, 1.0f);
    values[at(2, 2, 2)] = 0;
    // The other samples are positive, so the zero gives no change of sign and no surface.
    EXPECT_FALSE(s.contour(values, {}, {0, 0, 0}, 0.1f, n, warnings));
    EXPECT_THAT(warnings, ElementsAre(sculptNothingLeftMessage));
    // One inside point beside the zero: its six edges, twelve triangles.
    values[at(3, 2, 2)] = -1;
    // Had the zero counted as inside, the two neighbours would have ten crossing edges and give
    // twenty triangles. The eight positions are one vertex for each cell around the inside point.
    const auto surface = s.contour(values, {}, {0, 0, 0}, 0.1f, n, warnings);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->triangles.size(), 12u);
    EXPECT_EQ(surface->positions.size(), 8u);
}

TEST(MeshBuildSculptorContourTests, AnIntersectOverlappingNothingLeavesNothing) {
    MeshBuildPart away = sculptSphere(0.5f);
    away.blend = MeshBuildBlend::intersect;
    std::vector<std::string> warnings;
    // The first sphere ends at x = 0.5 and the second begins at 2.75, so no point is inside both.
    const MeshBuildSculptor s = sculptorOf(sculptPart({sculptChild(sculptSphere(1)), sculptChild(away, {3, 0, 0})}));
    EXPECT_FALSE(s.mesh(warnings));
    EXPECT_THAT(warnings, ElementsAre(sculptNothingLeftMessage));
}

TEST(MeshBuildSculptorContourTests, ASquareQuadSplitsAlongItsFirstDiagonal) {
    // Half-unit cells and a box top at z = 1.25 give exact square quads on
    // that face, where both diagonals are equally flat.
    const MeshBuildSculptor s =
        sculptorOf(sculptPart({sculptChild({.shape = MeshBuildShape::box, .size = {3.5f, 3.5f, 2.5f}})}));
    const vec3 origin(-2.5f, -2.5f, -2.5f);
    // Eleven points at 0.5 reach from -2.5 to 2.5. The box's faces at 1.75 and 1.25 fall halfway
    // between sample planes, such as 1.0 and 1.5 for the top.
    const std::array<int64_t, 3> n{11, 11, 11};
    const auto sampled = s.sample(origin, 0.5f, n);
    std::vector<std::string> warnings;
    const auto surface = s.contour(sampled.values, sampled.active, origin, 0.5f, n, warnings);
    ASSERT_TRUE(surface);
    int64_t squares = 0;
    // The two triangles of a quad are stored next to each other, so stepping by two visits one
    // quad at a time.
    for (std::size_t t = 0; t + 1 < surface->triangles.size(); t += 2) {
        const auto &a = surface->triangles[t], &b = surface->triangles[t + 1];
        bool onTop = true;
        for (int32_t v : {a[0], a[1], a[2], b[0], b[1], b[2]})
            onTop = onTop && surface->positions[size_t(v)].z == 1.25f;
        if (!onTop) continue;
        ++squares;
        // Both triangles start at the quad's first corner and share the diagonal to its third:
        // corners 0 1 2 3 become (0, 1, 2) and (0, 2, 3). On a tie the choice must be fixed, or
        // rounding could flip it.
        EXPECT_TRUE(b[0] == a[0] && b[1] == a[2]) << "quad " << t / 2;
    }
    // Without this the test would pass when no quad was found on the top face.
    EXPECT_GT(squares, 0);
}
