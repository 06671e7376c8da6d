/*
 * Sweeps a flat ribbon or an open profile along a path with ribbonGeometry and checks the
 * resulting strip. The mesh is a row of rings, one cross-section after another, with quads between
 * them, so most checks come down to counting rings and measuring the width of one. Sharp corners,
 * in the path or the profile, double their vertices and leave no quad between the copies. Unusable
 * points, widths and radii are repaired where possible; otherwise the result is empty and a
 * warning says why.
 */
#include "EngineMeshBuild/Profiles/RibbonGeometry.h"

#include "EngineMeshBuild/Curves/Sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

MeshBuildPart ribbonPart(std::vector<vec3> path) {
    MeshBuildPart part{.shape = MeshBuildShape::sweep};
    part.path = std::move(path);
    // Keeps the path as straight legs between the given points, so that the tests can predict the
    // number of rings.
    part.straight = true;
    return part;
}

// Width of ring `ring` of a two-vertex strip.
float ringWidth(const MeshGeometry& mesh, std::size_t ring) {
    // Vertices 2r and 2r + 1 are the two edges of ring r. With a wider profile these indices would
    // mix up rings.
    return length(mesh.vertices[2 * ring + 1].position - mesh.vertices[2 * ring].position);
}

} // namespace

TEST(RibbonGeometry, ARibbonIsOneFlatStripFacingUp) {
    MeshBuildPart part = ribbonPart({{0, 0, 0}, {1, 0, 0}});
    part.ribbon = 0.1f;
    // Given just to provoke the warning; the strip below still has two vertices per ring.
    part.profile = std::vector<vec2>{{0, 0}, {0, 1}, {1, 1}};
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> strip = ribbonGeometry(part, 24, warnings);
    ASSERT_TRUE(strip);
    EXPECT_THAT(warnings, ElementsAre("a ribbon is a flat strip, so its profile is ignored (use open:true for a curved one)"));
    EXPECT_EQ(strip->vertices.size(), 4u);
    EXPECT_EQ(strip->indices.size(), 6u);
    EXPECT_NEAR(ringWidth(*strip, 0), 0.1f, 1e-6f);
    for (const MeshVertex& v : strip->vertices) {
        EXPECT_EQ(v.position.y, 0);
        EXPECT_NEAR(v.normal.y, 1, 1e-6f);
    }
    // Triangles face the way their normals do.
    const vec3 a = strip->vertices[strip->indices[0]].position, b = strip->vertices[strip->indices[1]].position,
               c = strip->vertices[strip->indices[2]].position;
    // The cross product points up like the stored normals, so the winding and the shading agree on
    // the front side.
    EXPECT_GT(cross(b - a, c - a).y, 0);
    // v keeps the strip's proportions: one metre of a 0.1 m strip.
    EXPECT_NEAR(strip->vertices[3].uv.y, 10, 1e-4f);
}

TEST(RibbonGeometry, UnusableWidthsFallBackToTheProfileOrTheNarrowStrip) {
    // Neither value counts as a ribbon width, so the part is treated as an open sweep. Without a
    // profile that is a strip 0.05 wide.
    for (const float width : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        MeshBuildPart part = ribbonPart({{0, 0, 0}, {1, 0, 0}});
        part.open = true;
        part.ribbon = width;
        std::vector<std::string> warnings;
        const std::optional<MeshGeometry> strip = ribbonGeometry(part, 24, warnings);
        ASSERT_TRUE(strip) << width;
        EXPECT_NEAR(ringWidth(*strip, 0), 0.05f, 1e-6f) << width;
        EXPECT_THAT(warnings, IsEmpty());
        // The two equal points merge into one, which is too few to span a strip.
        part.profile = std::vector<vec2>{{0, 0}, {0, 0}};
        EXPECT_FALSE(ribbonGeometry(part, 24, warnings));
        EXPECT_THAT(warnings,
                    ElementsAre("an open sweep profile needs at least 2 different [x, y] points; nothing was built"));
    }
}

TEST(RibbonGeometry, PathPointsMergeAndRadiiFillWithOne) {
    MeshBuildPart part = ribbonPart({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    part.radii = std::vector<float>{1, 2, 3};
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> merged = ribbonGeometry(part, 24, warnings);
    ASSERT_TRUE(merged);
    EXPECT_THAT(warnings, IsEmpty());
    EXPECT_EQ(merged->vertices.size(), 4u);
    // The widths are 0.05 × 2 and 0.05 × 3. When the first two path points merge, the radius of
    // the second one, 2, is kept and the 1 is lost.
    EXPECT_NEAR(ringWidth(*merged, 0), 0.1f, 1e-6f);
    EXPECT_NEAR(ringWidth(*merged, 1), 0.15f, 1e-6f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    part = ribbonPart({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {nan, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    // Three radii for six path points. The warning counts the path as given, with the NaN point
    // still in it, and the last two points take a radius of 1, hence the width of 0.05.
    part.radii = std::vector<float>{2, -1, nan};
    const std::optional<MeshGeometry> filled = ribbonGeometry(part, 24, warnings);
    ASSERT_TRUE(filled);
    EXPECT_THAT(warnings, ElementsAre("sweep radii has 3 values for 6 path points; missing ones are 1, extras are "
                                      "ignored"));
    EXPECT_NEAR(ringWidth(*filled, 0), 0.1f, 1e-6f);
    const std::size_t rings = filled->vertices.size() / 2;
    EXPECT_NEAR(ringWidth(*filled, rings - 1), 0.05f, 1e-6f);
    EXPECT_NEAR(ringWidth(*filled, rings - 2), 0.05f, 1e-6f);
    bool pinched = false;
    // No usable radius here gives a width of zero, so such a ring must come from one of the
    // unusable ones, -1 or NaN.
    for (std::size_t r = 0; r < rings; ++r) pinched = pinched || ringWidth(*filled, r) == 0;
    EXPECT_TRUE(pinched);

    warnings.clear();
    // The point with the NaN is dropped before counting, so the message says 1.
    EXPECT_FALSE(ribbonGeometry(ribbonPart({{0, 0, 0}, {nan, 1, 0}}), 24, warnings));
    EXPECT_THAT(warnings, ElementsAre("a sweep needs a path of at least 2 different [x, y, z] points (it has 1); "
                                      "nothing was built"));
}

TEST(RibbonGeometry, ClosedPathsLoopFromThreePoints) {
    MeshBuildPart repeated = ribbonPart({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}});
    repeated.closed = true;
    MeshBuildPart three = ribbonPart({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    three.closed = true;
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> loop = ribbonGeometry(repeated, 24, warnings);
    ASSERT_TRUE(loop);
    // Repeating the first point at the end of a closed path changes nothing; the repeat is
    // removed.
    EXPECT_EQ(*loop, *ribbonGeometry(three, 24, warnings));
    const std::size_t n = loop->vertices.size();
    // The loop closes with a last ring of its own, placed exactly on the first one.
    EXPECT_EQ(loop->vertices[n - 2].position, loop->vertices[0].position);
    EXPECT_EQ(loop->vertices[n - 1].position, loop->vertices[1].position);

    MeshBuildPart two = ribbonPart({{0, 0, 0}, {1, 0, 0}});
    const std::optional<MeshGeometry> open = ribbonGeometry(two, 24, warnings);
    two.closed = true;
    // Two points can't enclose anything, so closed is ignored without a warning.
    EXPECT_EQ(*ribbonGeometry(two, 24, warnings), *open);
    EXPECT_THAT(warnings, IsEmpty());
}

TEST(RibbonGeometry, HardCornersAreNotBridged) {
    // The L across the strip: its corner doubles, one quad per leg.
    MeshBuildPart gutter = ribbonPart({{0, 0, 0}, {1, 0, 0}});
    gutter.open = true;
    gutter.profile = std::vector<vec2>{{0, 1}, {0, 0}, {1, 0}};
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> l = ribbonGeometry(gutter, 24, warnings);
    ASSERT_TRUE(l);
    // Three profile points with the corner doubled make four vertices per ring, so 8 in two rings.
    // The two legs give 2 quads of 6 indices.
    EXPECT_EQ(l->vertices.size(), 2u * 4);
    EXPECT_EQ(l->indices.size(), 2u * 6);

    // A corner of the path: two rings at one place, nothing between them.
    MeshBuildPart bent = ribbonPart({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
    bent.ribbon = 0.1f;
    const std::optional<MeshGeometry> corner = ribbonGeometry(bent, 24, warnings);
    ASSERT_TRUE(corner);
    // The rings are the start, the 90° corner twice and the end. Rings 1 and 2, vertices 2 to 5,
    // share a place but not their normals' direction of travel, so no quad joins them.
    ASSERT_EQ(corner->vertices.size(), 4u * 2);
    EXPECT_EQ(corner->vertices[2].position, corner->vertices[4].position);
    EXPECT_EQ(corner->vertices[3].position, corner->vertices[5].position);
    EXPECT_EQ(corner->indices.size(), 2u * 6);
    EXPECT_THAT(warnings, IsEmpty());
}

TEST(RibbonGeometry, SmoothPathsFollowTheLeafPictureFromStartToEnd) {
    MeshBuildPart vine = ribbonPart({{0, 0, 0}, {0.5f, 0.3f, 0}, {1, 0, 0.4f}});
    vine.straight = false;
    vine.ribbon = 0.2f;
    vine.look = "ivy";
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> mesh = ribbonGeometry(vine, 24, warnings);
    ASSERT_TRUE(mesh);
    // More than the 3 × 2 vertices of the bare points, because a smooth path adds rings in
    // between.
    EXPECT_GT(mesh->vertices.size(), 6u);
    // With a leaf look, v runs from 1 to 0 over the whole path and no longer follows the strip's
    // proportions.
    EXPECT_EQ(mesh->vertices.front().uv.y, 1);
    EXPECT_NEAR(mesh->vertices.back().uv.y, 0, 1e-6f);
    for (const MeshVertex& v : mesh->vertices) EXPECT_NEAR(length(v.normal), 1, 1e-5f);
}

TEST(RibbonGeometry, OversizedStripsAreRefused) {
    // 200 rings of a 100,000-point profile pass the vertex budget.
    MeshBuildPart wide = ribbonPart({});
    // The zigzag turns 90° at each of its 99 inner points, so these double: 2 × 99 + 2 = 200
    // rings, or 20 million vertices with the profile below.
    for (int i = 0; i <= 100; ++i) wide.path->push_back(vec3(float(i), 0, float(i % 2)));
    wide.open = true;
    std::vector<vec2> profile;
    for (int i = 0; i < 100000; ++i) profile.push_back(vec2(float(i) * 0.001f, 0));
    wide.profile = profile;
    std::vector<std::string> warnings;
    EXPECT_FALSE(ribbonGeometry(wide, 24, warnings));
    EXPECT_THAT(warnings, ElementsAre(tooManyVertices("sweep")));

    // Finite widths and scales whose product overflows build nothing.
    MeshBuildPart huge = ribbonPart({{0, 0, 0}, {1, 0, 0}});
    huge.ribbon = 1e30f;
    // Each value fits in a float, but the scaled width would be 1e30 × 1e30 = 1e60.
    huge.radii = std::vector<float>{1e30f, 1e30f};
    warnings.clear();
    EXPECT_FALSE(ribbonGeometry(huge, 24, warnings));
    EXPECT_THAT(warnings, ElementsAre("the sweep's coordinates are too large to build with; nothing was built"));
}
