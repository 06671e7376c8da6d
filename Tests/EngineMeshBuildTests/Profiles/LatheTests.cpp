/*
 * Spins [radius, height] profiles around the y axis with lathe and checks the optional mesh and
 * its warnings. Vertex counts follow from the profile: each edge makes its own two rings of steps
 * + 1 vertices, after open ends have been joined to the axis. Because edges don't share rings, a
 * profile point can carry one or two distinct normals, and seamNormals collects them to tell
 * smooth bends from hard ones. Faulty and oversized profiles are run last.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuildTests/Profiles/SolidChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::meshbuildtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Starts on the axis but ends at radius 0.16, so the bottom is closed by the profile itself and
// the top needs a cap.
const std::vector<vec2> vaseProfile{{0, 0}, {0.2f, 0}, {0.26f, 0.3f}, {0.12f, 0.6f}, {0.16f, 0.7f}};

// The normals of the vertices on the seam (angle 0, the +z side) at one
// profile point.
std::vector<vec3> seamNormals(const MeshGeometry& mesh, vec2 at) {
    std::vector<vec3> normals;
    // At angle 0 the radius lies along z, hence at.x is compared with position.z. The test u == 0
    // keeps the ring's closing vertex, at the same place, out of the result, so a point between
    // two edges gives two entries.
    for (const MeshVertex& v : mesh.vertices)
        if (v.uv.x == 0 && std::fabs(v.position.z - at.x) < 1e-6f && std::fabs(v.position.y - at.y) < 1e-6f)
            normals.push_back(v.normal);
    return normals;
}

} // namespace

TEST(Lathe, VaseGainsItsTopCapAndKeepsTheGentleBendSmooth) {
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> vase = lathe(vaseProfile, 16, 40, warnings);
    ASSERT_TRUE(vase);
    EXPECT_THAT(warnings, IsEmpty());
    // Five edges once (0, 0.7) closes the top: two rings of 17 each.
    EXPECT_EQ(vase->vertices.size(), 5u * 2 * 17);
    const EdgeCount edges = countEdges(*vase);
    EXPECT_EQ(edges.openEdges, 0u);
    EXPECT_GT(edges.volume, 0);
    EXPECT_NEAR(vase->bounds().center.y, 0.35f, 1e-6f);

    // The edges (0.06, 0.3) and (-0.14, 0.3) climb at about 79° and 115°. The bend of 36° is below
    // 40°, so both edges must use the same normal here.
    const std::vector<vec3> bend = seamNormals(*vase, {0.26f, 0.3f});
    ASSERT_EQ(bend.size(), 2u);
    EXPECT_EQ(bend[0], bend[1]);
    // The bottom rim turns 79°: two normals, the cap's straight down.
    const std::vector<vec3> rim = seamNormals(*vase, {0.2f, 0});
    ASSERT_EQ(rim.size(), 2u);
    EXPECT_NE(rim[0], rim[1]);
    EXPECT_THAT(rim, testing::Contains(vec3(0, -1, 0)));
    // v runs from 1 at the first point to 0 at the last.
    float highest = -1, lowest = 2;
    for (const MeshVertex& v : vase->vertices) {
        if (v.position.y == 0 && v.position.x == 0 && v.position.z == 0) highest = std::max(highest, v.uv.y);
        if (v.position.y == 0.7f && v.position.x == 0 && v.position.z == 0) lowest = std::min(lowest, v.uv.y);
    }
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(lowest, 0);
}

TEST(Lathe, TwoPointsMakeACappedCylinderWithHardRims) {
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> can = lathe({{1, 0}, {1, 1}}, 12, 40, warnings);
    ASSERT_TRUE(can);
    EXPECT_THAT(warnings, IsEmpty());
    // Both ends have radius 1, so each gains a point on the axis: cap, wall and cap are three
    // edges, giving 3 × 2 × 13 = 78 vertices.
    EXPECT_EQ(can->vertices.size(), 3u * 2 * 13);
    EXPECT_EQ(countEdges(*can).openEdges, 0u);
    for (const vec2 rim : {vec2(1, 0), vec2(1, 1)}) {
        const std::vector<vec3> normals = seamNormals(*can, rim);
        ASSERT_EQ(normals.size(), 2u);
        EXPECT_THAT(normals, testing::Contains(vec3(0, 0, 1)));
    }
    // Given top to bottom, the profile is turned round first.
    EXPECT_EQ(*lathe({{0, 1}, {1, 1}, {1, 0}, {0, 0}}, 12, 40, warnings), *can);
}

TEST(Lathe, BadProfilesWarnOnceAndBuildNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<vec2> profile;
        std::vector<std::string> warnings;
        bool built;
    };
    // A radius a millionth below 0 passes quietly, while two clearly negative ones share a single
    // warning. Cleaning comes before the area check, so "all negative" first reports its radii and
    // then, with every point on the axis, the lack of area.
    const std::vector<Case> cases{
        {"all on the axis", {{0, 0}, {0, 1}, {0, 2}},
         {"the lathe profile encloses no area (all on the axis or on one line); nothing was built"}, false},
        {"a hair below 0", {{-0.000001f, 0}, {1, 0}, {1, 1}}, {}, true},
        {"well below 0, twice", {{-0.5f, 0}, {1, 0}, {1, 1}, {-0.5f, 1}},
         {"lathe profile: radii below 0 were treated as 0"}, true},
        {"one NaN", {{0, 0}, {nan, 0.5f}, {1, 0}, {1, 1}},
         {"lathe profile: 1 point(s) that aren't numbers were left out"}, true},
        {"one point", {{1, 0}},
         {"a lathe needs a profile of at least 2 [radius, height] points (it has 1); nothing was built"}, false},
        {"all negative", {{-1, 0}, {-1, 1}},
         {"lathe profile: radii below 0 were treated as 0",
          "the lathe profile encloses no area (all on the axis or on one line); nothing was built"},
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(lathe(c.profile, 12, 40, warnings).has_value(), c.built) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
    }
    // Negative radii become the axis: the same solid as the plain can.
    std::vector<std::string> warnings;
    EXPECT_EQ(*lathe({{-0.5f, 0}, {1, 0}, {1, 1}, {-0.5f, 1}}, 12, 40, warnings), *lathe({{1, 0}, {1, 1}}, 12, 40, warnings));
}

TEST(Lathe, HugeProfilesAreRefusedOrStayFinite) {
    std::vector<vec2> many;
    // The radii stay between 0.9 and 1.1, so size is the sole obstacle: nearly 100,000 edges with
    // two rings of 129 vertices come to about 25.8 million.
    for (int i = 0; i < 100000; ++i) many.push_back(vec2(1 + 0.1f * std::sin(float(i)), float(i) * 0.001f));
    std::vector<std::string> warnings;
    EXPECT_FALSE(lathe(many, 128, 40, warnings));
    EXPECT_THAT(warnings, ElementsAre(tooManyVertices("lathe")));

    warnings.clear();
    // 1e15 squared is 1e30, which a float still holds.
    const std::optional<MeshGeometry> wide = lathe({{1e15f, 0}, {1e15f, 1e15f}}, 8, 40, warnings);
    ASSERT_TRUE(wide);
    for (const MeshVertex& v : wide->vertices) {
        EXPECT_TRUE(isFinite(v.position));
        EXPECT_TRUE(isFinite(v.normal));
    }
    // Past what a float area holds, nothing is built and the author is told.
    for (const float big : {1e30f, 3e38f}) {
        warnings.clear();
        EXPECT_FALSE(lathe({{big, -big}, {big, big}}, 8, 40, warnings));
        EXPECT_EQ(warnings.size(), 1u);
    }
}
