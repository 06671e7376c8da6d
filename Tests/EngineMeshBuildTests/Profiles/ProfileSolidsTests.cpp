/*
 * Covers sculpt parts and the order of field warnings. A sculpt has no surface of its own:
 * sculptMesh and geometry mesh its children, and without any they return nothing. The second test
 * gives one sphere many unsuitable fields at once and checks where their messages land in the
 * list.
 */
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Profiles/ProfileSolids.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"

#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A sculpt part answers the mesh of its children, and a childless one says why.
TEST(ProfileSolids, SculptsAnswerTheirChildrensMesh) {
    std::vector<std::string> warnings;
    EXPECT_FALSE(sculptMesh(MeshBuildPart{.shape = MeshBuildShape::sculpt}, warnings));
    EXPECT_THAT(warnings, ElementsAre("a sculpt draws its children: give it child parts (parent: 'Part'); nothing "
                                      "was built"));
    EXPECT_FALSE(geometry(MeshBuildPart{.shape = MeshBuildShape::sculpt}));
    // One sphere child is enough for a mesh; the grid is kept coarse with a resolution of 12.
    MeshBuildPart sculpt{.shape = MeshBuildShape::sculpt, .resolution = 12};
    sculpt.sculptChildren.push_back(MeshBuildSculptChild{.part = {.shape = MeshBuildShape::sphere}});
    const std::optional<MeshGeometry> mesh = geometry(sculpt);
    ASSERT_TRUE(mesh);
    EXPECT_FALSE(mesh->indices.empty());

    MeshBuildLeafPainter::Random rng(1);
    // The leaf painter's generator must give the same first number as SplitMix64 for the same
    // seed, so that seeded results are repeatable.
    EXPECT_EQ(rng.next(), SplitMix64(1).next());
}

TEST(ProfileSolids, FieldWarningsComeInAuthorOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const MeshBuildPart part{.shape = MeshBuildShape::sphere, .bevel = nan, .profile = std::vector<vec2>{{0, 0}},
                             .path = std::vector<vec3>{}, .look = "no such look", .cardSize = 0.4f};
    const std::vector<std::string> warnings = fieldWarnings(part);
    // Stops the test before the fixed indices below can run past the end. The list is checked from
    // both ends, which leaves the number of messages in between open.
    ASSERT_GE(warnings.size(), 6u);
    EXPECT_EQ(warnings[0], "bevel only rounds box and cylinder parts; this sphere ignores it");
    EXPECT_EQ(warnings[1], "bevel must be a number of meters ≥ 0");
    EXPECT_EQ(warnings[2], "profile is only used by lathe, extrude and sweep parts; this sphere ignores it");
    EXPECT_EQ(warnings.back(), "cardSize only shape foliage parts; this sphere ignores it");
    // The path is set but empty and is still reported.
    EXPECT_EQ(warnings[warnings.size() - 2], "path only shape sweep parts; this sphere ignores it");
    EXPECT_THAT(fieldWarnings(MeshBuildPart{.shape = MeshBuildShape::cylinder, .bevel = 0.0f}), IsEmpty());
    // One point is too few for a sweep, but that is found when building, not by the field check.
    EXPECT_THAT(fieldWarnings(MeshBuildPart{.shape = MeshBuildShape::sweep, .profile = std::vector<vec2>{{0, 0}}}),
                IsEmpty());
}
