/*
 * Checks how a part's look settings are read and how look UVs are laid over a mesh. The LookFields
 * tests cover the settings: look name, scale, warnings, grain axis and name hash. The
 * LookProjection tests then run generated shapes through the projection, once from a whole part
 * and otherwise with explicit arguments. They check properties such as narrow UV spans, repeat
 * counts and finite values, so the projection is free to split or reorder vertices.
 */
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;

TEST(LookFields, ResolvedLookScaleAndWarnings) {
    // Outer spaces, letter case and the inner space are all ignored when a look is matched.
    EXPECT_EQ(resolvedLook(MeshBuildPart{.look = "  Rusty metal "}), MeshBuildLook::rustyMetal);
    EXPECT_EQ(resolvedLook(MeshBuildPart{.look = " \t "}), std::nullopt);
    // A scale of 0 counts as unset, so the look's own 0.8 applies, just as when the field is left
    // out. Without a known look the fallback is 1, and infinity is rejected in the same way.
    EXPECT_EQ(effectiveLookScale(MeshBuildPart{.look = "bark", .lookScale = 0}), 0.8f);
    EXPECT_EQ(effectiveLookScale(MeshBuildPart{.look = "bark"}), 0.8f);
    EXPECT_EQ(effectiveLookScale(MeshBuildPart{.look = "bark", .lookScale = 2}), 2.0f);
    EXPECT_EQ(effectiveLookScale(MeshBuildPart{.lookScale = 0}), 1.0f);
    EXPECT_EQ(effectiveLookScale(MeshBuildPart{.look = "wobble", .lookScale = std::numeric_limits<float>::infinity()}),
              1.0f);

    EXPECT_THAT(lookWarnings(MeshBuildPart{.look = "   "}), ElementsAre());
    EXPECT_THAT(lookWarnings(MeshBuildPart{.wear = 1}), ElementsAre());
    EXPECT_THAT(lookWarnings(MeshBuildPart{.look = "pine"}), ElementsAre());
    // The same unknown name on a foliage part gives no warning from this function.
    EXPECT_THAT(lookWarnings(MeshBuildPart{.shape = MeshBuildShape::foliage, .look = "wobble"}), ElementsAre());
    // All problems are reported in a fixed order: look, scale, wear. The look is quoted as
    // written, with its leading space.
    EXPECT_THAT(lookWarnings(MeshBuildPart{.look = " Wobble", .lookScale = -1, .wear = 1.5f}),
                ElementsAre("unknown look ' Wobble'; looks: " + lookNameList() + "; leaf looks: " + leafLookNameList(),
                            "lookScale must be a number of meters > 0", "wear must be between 0 and 1"));
    // NaN fails every comparison, so a test for "below 0 or above 1" would let it through; the
    // range check has to be written so that it doesn't.
    EXPECT_THAT(lookWarnings(MeshBuildPart{.wear = std::numeric_limits<float>::quiet_NaN()}),
                ElementsAre("wear must be between 0 and 1"));
}

TEST(LookFields, GrainAxisAndNameHash) {
    // Axes are 0 for x, 1 for y and 2 for z. A plane ignores its y size, so {1, 5, 3} gives z here
    // but y for the box below. The tie between x and z goes to x.
    EXPECT_EQ(lookGrainAxis(MeshBuildPart{.shape = MeshBuildShape::plane, .size = {2, 1, 2}}), 0);
    EXPECT_EQ(lookGrainAxis(MeshBuildPart{.shape = MeshBuildShape::plane, .size = {1, 5, 3}}), 2);
    EXPECT_EQ(lookGrainAxis(MeshBuildPart{.shape = MeshBuildShape::box, .size = {1, 5, 3}}), 1);
    // Sizes count by magnitude, so -3 beats 2.
    EXPECT_EQ(lookGrainAxis(MeshBuildPart{.shape = MeshBuildShape::box, .size = {1, 2, -3}}), 2);
    // A cylinder's grain runs along y even when x is far longer.
    EXPECT_EQ(lookGrainAxis(MeshBuildPart{.shape = MeshBuildShape::cylinder, .size = {9, 1, 1}}), 1);
    // An explicit grain setting overrides what the shape would give.
    EXPECT_EQ(lookGrainAxis(MeshBuildPart{.shape = MeshBuildShape::sphere, .grain = MeshBuildAxis::z}), 2);
    EXPECT_EQ(nameHash(""), 2166136261u);
    // These are the standard 32-bit FNV-1a results, so the hash can't be swapped for another
    // without failing here.
    EXPECT_EQ(nameHash("a"), 0xE40C292Cu);
    EXPECT_EQ(nameHash("foobar"), 0xBF9CF968u);
}

TEST(LookProjection, RoundSidesWrapAtTheSeamAndRepeatWholeTimes) {
    const MeshBuildPart sphere{.name = "Ball", .shape = MeshBuildShape::sphere, .look = "stone", .lookScale = 1};
    const MeshGeometry ball = applyingLookUVs(sphere, MeshGeometry::sphere(0.5f, 24, 12));
    EXPECT_FALSE(ball.skin);
    // Within each triangle the u values stay close: no triangle spans the
    // whole texture at the seam.
    for (std::size_t t = 0; t + 2 < ball.indices.size(); t += 3) {
        float lo = 1e9f, hi = -1e9f;
        for (int k = 0; k < 3; ++k) {
            lo = std::min(lo, ball.vertices[ball.indices[t + std::size_t(k)]].uv.x);
            hi = std::max(hi, ball.vertices[ball.indices[t + std::size_t(k)]].uv.x);
        }
        EXPECT_LT(hi - lo, 0.5f) << t;
    }

    // A radius-0.5 cylinder at scale 1 repeats round(3.14159) = 3 times.
    const MeshGeometry mesh = MeshGeometry::cylinder(0.5f, 2, 24);
    // With the grain along y (axis 1), the direction round the cylinder lands in v, which is why
    // the loop below reads uv.y.
    const MeshGeometry post = lookProjected(mesh, true, 1, 1, 0.5f, vec2(0, 0));
    // Along the side the texture's v is 3 × angle / 2π, up to whole turns.
    int side = 0;
    for (const MeshVertex& v : post.vertices)
        if (std::fabs(v.normal.y) < 0.5f) {
            ++side;
            const float angle = std::atan2(v.position.x, v.position.z);
            // One full turn adds 3 to v, and the remainder by 3 removes it. At a quarter turn, 3 ×
            // 1/4 = 0.75 is expected, and 3.75 passes as well.
            EXPECT_NEAR(std::remainder(v.uv.y - 3 * angle / 6.283185f, 3.0f), 0, 1e-4f);
        }
    // 24 sides with a top and a bottom vertex make 48; more are needed because the seam has
    // vertices for both ends of the texture.
    EXPECT_GT(side, 48);
    // Vertices may be duplicated, but no triangle is added or dropped.
    EXPECT_EQ(post.indices.size(), mesh.indices.size());
}

TEST(LookProjection, ConeApexVerticesTakeTheMeanAngle) {
    const MeshGeometry cone = MeshGeometry::cone(0.5f, 2, 8);
    const MeshGeometry out = lookProjected(cone, true, 0, 1, 0.5f, vec2(0, 0));
    int apexes = 0;
    for (std::size_t t = 0; t + 2 < out.indices.size(); t += 3) {
        const MeshVertex* v[3] = {&out.vertices[out.indices[t]], &out.vertices[out.indices[t + 1]],
                                  &out.vertices[out.indices[t + 2]]};
        for (int k = 0; k < 3; ++k) {
            const vec3 p = v[k]->position;
            // Keeps only corners exactly on the axis in the upper half, which skips the centre of
            // the base.
            if (p.x != 0 || p.z != 0 || p.y <= 0) continue;
            ++apexes;
            // A point on the axis has no angle of its own, so the apex takes the middle of the
            // triangle's other two corners. A fixed angle would skew the texture towards the tip.
            EXPECT_NEAR(v[k]->uv.x, (v[(k + 1) % 3]->uv.x + v[(k + 2) % 3]->uv.x) / 2, 1e-5f);
        }
    }
    EXPECT_GE(apexes, 8);
}

TEST(LookProjection, BoxChartsCopyVerticesAndKeepPaint) {
    MeshGeometry cube = MeshGeometry::cube(2);
    cube.paint = std::vector<VertexPaint>(cube.vertices.size(), VertexPaint::none);
    (*cube.paint)[0].color = vec4(0, 0, 1, 1);
    // Corners at -1 and 1 divided by the scale 2 give -0.5 to 0.5, and the offset 0.25 moves u to
    // -0.25 to 0.75, the bounds checked below.
    const MeshGeometry out = lookProjected(cube, false, 0, 2, 0, vec2(0.25f, 0.5f));
    // Six faces with four corners each, so vertices are shared within a face but not between
    // faces.
    EXPECT_EQ(out.vertices.size(), 24u);
    EXPECT_EQ(out.indices.size(), 36u);
    ASSERT_TRUE(out.paint);
    // Compared through the first index of each mesh, because the projection may renumber vertices
    // and paint has to move with them.
    EXPECT_EQ((*out.paint)[out.indices[0]], (*cube.paint)[cube.indices[0]]);
    for (const MeshVertex& v : out.vertices) {
        EXPECT_EQ(v.tangent, vec4(0));
        EXPECT_GE(v.uv.x, -0.25f);
        EXPECT_LE(v.uv.x, 0.75f);
    }
    // A scale that is not a number counts as the smallest, not as NaN uvs.
    const MeshGeometry nan = lookProjected(cube, false, 0, std::numeric_limits<float>::quiet_NaN(), 0, vec2(0, 0));
    for (const MeshVertex& v : nan.vertices) EXPECT_TRUE(std::isfinite(v.uv.x) && std::isfinite(v.uv.y));
}
