/*
 * Checks what a MeshBuildPart reports about itself before and after it is meshed. fieldWarnings
 * judges fields against the part's shape, shapeWarnings also brings up problems found by building
 * a profile shape, and localBounds gives the extent of plain and built shapes alike. The last test
 * decodes a whole description and sends every part through geometry, so that decoding, meshing,
 * warnings and bounds must agree. It addresses some parts by index, which ties it to their order
 * in the fixture.
 */
#include "EngineMeshBuild/Profiles/FieldWarnings.h"

#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "EngineMeshBuildTests/Profiles/SolidChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::meshbuildtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PartChecks, BevelAndProfileWarningsFollowTheShape) {
    const std::string wrongShape = "bevel only rounds box and cylinder parts; this sphere ignores it";
    const std::string notANumber = "bevel must be a number of meters ≥ 0";
    struct Case {
        MeshBuildShape shape;
        float bevel;
        std::vector<std::string> warnings;
    };
    // The two checks are independent: a sphere with bevel -1 gets both messages, the one about the
    // shape first. A bevel of 0 counts as unset and stays quiet even on a sphere, and infinity is
    // treated as not a number.
    const std::vector<Case> cases{
        {MeshBuildShape::box, 0.05f, {}},
        {MeshBuildShape::cylinder, 0.05f, {}},
        {MeshBuildShape::sphere, 0.05f, {wrongShape}},
        {MeshBuildShape::sphere, 0, {}},
        {MeshBuildShape::box, -1, {notANumber}},
        {MeshBuildShape::sphere, -1, {wrongShape, notANumber}},
        {MeshBuildShape::cylinder, std::numeric_limits<float>::infinity(), {notANumber}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldWarnings(MeshBuildPart{.shape = c.shape, .bevel = c.bevel}), c.warnings)
            << EnumText<MeshBuildShape>::name(c.shape) << " " << c.bevel;
    EXPECT_THAT(fieldWarnings(MeshBuildPart{.shape = MeshBuildShape::box, .profile = std::vector<vec2>{{0, 0}}}),
                ElementsAre("profile is only used by lathe, extrude and sweep parts; this box ignores it"));
    // An empty profile is the same as none, so a box isn't told that it ignores one.
    EXPECT_THAT(fieldWarnings(MeshBuildPart{.shape = MeshBuildShape::box, .profile = std::vector<vec2>{}}), IsEmpty());
}

TEST(PartChecks, ShapeWarningsComeFromBuildingPointShapes) {
    const MeshBuildPart lathe{.shape = MeshBuildShape::lathe, .profile = std::vector<vec2>{{0, 0}, {0, 1}}};
    EXPECT_THAT(shapeWarnings(lathe),
                ElementsAre("the lathe profile encloses no area (all on the axis or on one line); nothing was built"));
    const MeshBuildPart box{.shape = MeshBuildShape::box, .bevel = -1.0f};
    // A box has no profile to build, so nothing is added to its field warnings. The bevel of -1
    // keeps the compared lists from both being empty.
    EXPECT_EQ(shapeWarnings(box), fieldWarnings(box));
}

TEST(PartChecks, LocalBoundsOfPrimitivesAndBuiltShapes) {
    // The sign of a size is dropped: -1 on y gives a half extent of 0.5.
    const Bounds plain = localBounds(MeshBuildPart{.shape = MeshBuildShape::box, .size = {2, -1, 0.5f}});
    EXPECT_EQ(plain.center, vec3(0, 0, 0));
    EXPECT_EQ(plain.halfExtent, vec3(1, 0.5f, 0.25f));

    const MeshBuildPart vase{.shape = MeshBuildShape::lathe,
                             .profile = std::vector<vec2>{{0, 0}, {0.2f, 0}, {0.26f, 0.3f}, {0.12f, 0.6f}, {0.16f, 0.7f}}};
    const Bounds turned = localBounds(vase);
    // Exact equality, since the bounds of a lathe have to be those of its mesh, not of its size.
    // The vase runs from height 0 to 0.7, so it is centered at 0.35, and its widest radius is
    // 0.26.
    EXPECT_EQ(turned, geometry(vase)->bounds());
    EXPECT_NEAR(turned.center.y, 0.35f, 1e-6f);
    EXPECT_NEAR(turned.halfExtent.y, 0.35f, 1e-6f);
    EXPECT_NEAR(turned.halfExtent.x, 0.26f, 1e-6f);
    // With no profile there is no mesh to measure, and the answer is a zero box at the origin.
    const Bounds none = localBounds(MeshBuildPart{.shape = MeshBuildShape::extrude});
    EXPECT_EQ(none.center, vec3(0, 0, 0));
    EXPECT_EQ(none.halfExtent, vec3(0, 0, 0));
}

TEST(PartChecks, ShapesHelpReadsWhole) {
    // Compared word for word, so any edit to the help text has to be repeated here.
    EXPECT_EQ(shapesDoc(),
              "Rounding: `bevel` (m) rounds a box's edges or a cylinder's rims (0 = sharp, clamped to half the "
              "smallest size; segments sets how smooth). Profile shapes: their `profile` points are meters used as "
              "written in the part's space (not fitted to size; size multiplies them, so leave size [1,1,1]). "
              "`lathe` spins `profile` [[radius, height], ...] (bottom to top) around Y; ends with radius > 0 get "
              "flat caps, bends sharper than 40° get a hard edge; segments = steps around. A vase: "
              "[[0,0],[0.2,0],[0.26,0.3],[0.12,0.6],[0.16,0.7]]. `extrude` pushes the outline `profile` [[x, y], "
              "...] (either winding, concave is fine, must not cross itself) along Z, size.z m deep and centered in "
              "Z; corners sharper than 40° stay hard. An L: [[0,0],[0.6,0],[0.6,0.2],[0.2,0.2],[0.2,1],[0,1]] with "
              "size [1,1,0.1]. A bad profile (too few points, no area, crossing itself) builds nothing and gives a "
              "warning.");
}

// The solids as the importer meets them: decoded from a description and
// meshed by the part builder.
TEST(PartChecks, DecodedProfilePartsMeshThroughThePartBuilder) {
    const MeshBuild build = meshBuildFixture("profile-solids.meshbuild");
    ASSERT_EQ(build.parts.size(), 6u);
    for (const MeshBuildPart& part : build.parts) {
        std::vector<std::string> warnings;
        const std::optional<MeshGeometry> mesh = geometry(part, warnings);
        ASSERT_TRUE(mesh) << part.name;
        EXPECT_THAT(warnings, IsEmpty()) << part.name;
        EXPECT_FALSE(mesh->indices.empty()) << part.name;
        const EdgeCount edges = countEdges(*mesh);
        // A sweep in this fixture is an open sheet with no inside. It must have open edges, and
        // the volume and bounds checks for solids don't apply to it.
        if (part.shape == MeshBuildShape::sweep) {
            EXPECT_GT(edges.openEdges, 0u) << part.name;
            continue;
        }
        EXPECT_EQ(edges.openEdges, 0u) << part.name;
        EXPECT_GT(edges.volume, 0) << part.name;
        EXPECT_EQ(localBounds(part).halfExtent, mesh->bounds().halfExtent) << part.name;
    }
    // The bevelled parts keep the size they were given.
    EXPECT_EQ(localBounds(build.parts[2]).halfExtent, vec3(0.3f, 0.2f, 0.25f));
    const MeshGeometry crate = *geometry(build.parts[2]);
    EXPECT_EQ(crate.bounds().halfExtent, vec3(0.3f, 0.2f, 0.25f));
    // A sharp box has 6 × 4 = 24 vertices; more than that shows the bevel was really built while
    // the extent stayed the same.
    EXPECT_GT(crate.vertices.size(), 24u);
    const MeshGeometry barrel = *geometry(build.parts[3]);
    EXPECT_NEAR(barrel.bounds().halfExtent.y, 0.4f, 1e-6f);
    EXPECT_NEAR(barrel.bounds().halfExtent.x, 0.25f, 1e-6f);
    // The L bracket, 0.1 deep, and the gutter's U not bridged at its corners.
    EXPECT_NEAR(countEdges(*geometry(build.parts[1])).volume, 0.028, 1e-6);
    const MeshGeometry gutter = *geometry(build.parts[5]);
    // The U has three sides, and each keeps its own two end points, so a ring has 6 vertices. Four
    // rings make 24. They are joined in two pairs, giving 2 × 3 quads of 6 indices, or 36; bridged
    // corners would add more.
    EXPECT_EQ(gutter.vertices.size(), 4u * 6);
    EXPECT_EQ(gutter.indices.size(), 2u * 3 * 6);
}
