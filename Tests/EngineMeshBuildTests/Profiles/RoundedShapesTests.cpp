/*
 * Checks boxes and cylinders with rounded edges by vertex counts, extents and closedness. The
 * number of steps in each rounded edge, k in the tests, grows with segments, and the radius is
 * held to what the shape has room for. With nothing to round, the box and the zero-radius cylinder
 * must equal the plain primitives exactly.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuildTests/Profiles/SolidChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::meshbuildtest;

TEST(RoundedBox, NoRadiusGivesTheScaledCube) {
    MeshGeometry cube = MeshGeometry::cube(1);
    scale(cube, vec3(2, 1, 0.5f));
    // roundedBox takes half extents, so (1, 0.5, 0.25) matches the cube scaled to 2 × 1 × 0.5. A
    // negative radius acts like 0.
    EXPECT_EQ(roundedBox(vec3(1, 0.5f, 0.25f), 0, 24), cube);
    EXPECT_EQ(roundedBox(vec3(1, 0.5f, 0.25f), -1, 24), cube);
}

TEST(RoundedBox, FullyRoundedCubeIsASphereOfNineVerticesPerFace) {
    // The radius equals the half extent, so no flat middle remains. Each face is a grid of 3 × 3
    // samples with 4 quads, or 8 triangles.
    const MeshGeometry ball = roundedBox(vec3(0.5f), 0.5f, 8);
    EXPECT_EQ(ball.vertices.size(), 6u * 9);
    EXPECT_EQ(ball.indices.size(), 6u * 8 * 3);
    for (const MeshVertex& v : ball.vertices) {
        EXPECT_NEAR(length(v.position), 0.5f, 1e-6f);
        // With a position 0.5 long and a unit normal, the product reaches 0.5 when both point the
        // same way, as on a sphere.
        EXPECT_NEAR(dot(v.normal, v.position), 0.5f, 1e-6f);
    }
    const EdgeCount edges = countEdges(ball);
    EXPECT_EQ(edges.openEdges, 0u);
    EXPECT_GT(edges.volume, 0);
}

TEST(RoundedBox, RadiusIsHeldToTheSmallestHalfExtentAndStepsFollowSegments) {
    // y is rounded through: 3 samples; x and z keep a flat middle: 4.
    const MeshGeometry slab = roundedBox(vec3(1, 0.2f, 1), 0.5f, 8);
    // The radius is cut to 0.2. The x and z faces have 3 × 4 samples and the y faces 4 × 4, so 24
    // + 32 + 24 = 80.
    EXPECT_EQ(slab.vertices.size(), 2u * 12 + 2 * 16 + 2 * 12);
    EXPECT_EQ(slab.bounds().halfExtent, vec3(1, 0.2f, 1));
    EXPECT_EQ(countEdges(slab).openEdges, 0u);
    // The flat part of the top ends at 1 - 0.2 = 0.8 on x and z.
    EXPECT_THAT(slab.vertices, testing::Contains(testing::Field(&MeshVertex::position, vec3(0.8f, 0.2f, -0.8f))));

    struct Case {
        int64_t segments;
        int64_t k;
    };
    // k is segments / 8 rounded down: 15 gives 1 and 16 gives 2. A face side then has 2k + 2
    // samples, 6 for k = 2.
    for (const Case c : {Case{15, 1}, Case{16, 2}, Case{40, 5}}) {
        const MeshGeometry box = roundedBox(vec3(1, 1, 1), 0.1f, c.segments);
        const auto side = std::size_t(2 * c.k + 2);
        EXPECT_EQ(box.vertices.size(), 6 * side * side) << c.segments;
        const EdgeCount edges = countEdges(box);
        EXPECT_EQ(edges.openEdges, 0u) << c.segments;
        EXPECT_GT(edges.volume, 0);
    }
}

TEST(RoundedCylinder, RimStepsFollowSegmentsAndTheBevelIsClamped) {
    // The outline has 2k + 4 points, each of its edges two rings.
    struct Case {
        int64_t segments;
        int64_t k;
    };
    // Here k is segments / 4 rounded down. For 11 that is 2, so 7 edges × 2 rings × 12 vertices
    // make 168.
    for (const Case c : {Case{11, 2}, Case{12, 3}}) {
        const MeshGeometry barrel = roundedCylinder(0.5f, 1, 0.1f, c.segments);
        EXPECT_EQ(barrel.vertices.size(), std::size_t(2 * c.k + 3) * 2 * std::size_t(c.segments + 1)) << c.segments;
        const EdgeCount edges = countEdges(barrel);
        EXPECT_EQ(edges.openEdges, 0u);
        EXPECT_GT(edges.volume, 0);
    }
    // The bevel is held to the smaller of the radius and half the height: 0.3 against 1 here, 0.2
    // against 1 below.
    EXPECT_EQ(roundedCylinder(0.3f, 2, 5, 24), roundedCylinder(0.3f, 2, 0.3f, 24));
    EXPECT_EQ(roundedCylinder(1, 0.4f, 5, 24), roundedCylinder(1, 0.4f, 0.2f, 24));
}

TEST(RoundedCylinder, NoBevelKeepsHardRimsAndNoRadiusFallsBackToThePlainCylinder) {
    const MeshGeometry sharp = roundedCylinder(0.5f, 1, 0, 16);
    // Cleaned to four points: three edges, every normal along an axis.
    EXPECT_EQ(sharp.vertices.size(), 3u * 2 * 17);
    for (const MeshVertex& v : sharp.vertices)
        EXPECT_TRUE(std::fabs(v.normal.y) == 1 || std::fabs(v.normal.y) < 1e-6f) << v.normal.y;
    EXPECT_EQ(roundedCylinder(0, 1, 0.1f, 16), MeshGeometry::cylinder(0, 1, 16));
}
