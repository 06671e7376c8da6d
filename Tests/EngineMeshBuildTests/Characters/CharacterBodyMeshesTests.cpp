// Body meshes and bounds of character rigs, on the templates and on small
// hand-made rigs.
#include "EngineMeshBuild/Characters/CharacterImporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quarn {
namespace {

using meshbuild::bodyMeshes;

CharacterSegment bodySegment(MeshBuildShape shape, vec3 from, vec3 to, int64_t bone = 1) {
    CharacterSegment segment;
    segment.bone = bone;
    segment.shape = shape;
    segment.from = from;
    segment.to = to;
    segment.radius = vec2(0.1f, 0.05f);
    segment.region = CharacterRegion::body;
    return segment;
}

CharacterRig rigOf(std::vector<CharacterSegment> segments) {
    CharacterRig rig;
    rig.bones = {CharacterBone{"root", std::nullopt, {0, 0, 0}, {0, 0, 0}},
                 CharacterBone{"mid", 0, {0, 1, 0}, {0, 1, 0}}, CharacterBone{"top", 1, {0, 1, 0}, {0, 2, 0}}};
    rig.segments = std::move(segments);
    return rig;
}

std::size_t vertexCount(const CharacterRig& rig, int64_t slices) {
    std::size_t n = 0;
    for (const auto& [region, geometry] : bodyMeshes(rig, slices, true)) n += geometry.vertices.size();
    return n;
}

TEST(CharacterBodyMeshesTests, SliceCountsAreHeldToSixThroughThirtyTwoAndBoxesTakeOne) {
    const CharacterRig capsule = rigOf({bodySegment(MeshBuildShape::capsule, {0, 0, 0}, {0, 1, 0})});
    struct Case {
        int64_t asked, built;
    };
    for (const Case c : {Case{0, 6}, Case{3, 6}, Case{-5, 6}, Case{12, 12}, Case{100, 32}})
        EXPECT_EQ(vertexCount(capsule, c.asked), vertexCount(capsule, c.built)) << c.asked;
    EXPECT_LT(vertexCount(capsule, 6), vertexCount(capsule, 7));
    EXPECT_LT(vertexCount(capsule, 31), vertexCount(capsule, 32));

    const CharacterRig box = rigOf({bodySegment(MeshBuildShape::box, {0, 0, 0}, {0, 1, 0})});
    EXPECT_EQ(vertexCount(box, 6), vertexCount(box, 32));
    EXPECT_GT(vertexCount(box, 6), 0u);
}

TEST(CharacterBodyMeshesTests, SegmentsStandBetweenTheirEndsAndAZeroLengthOneStaysFinite) {
    // A box lying along +X from (1, 0, 0) to (3, 0, 0): long axis 2, width 0.2.
    const auto laid = bodyMeshes(rigOf({bodySegment(MeshBuildShape::box, {1, 0, 0}, {3, 0, 0})}), 12, false);
    ASSERT_EQ(laid.size(), 1u);
    const Bounds b = laid[0].second.bounds();
    EXPECT_NEAR(b.center.x, 2, 1e-5f);
    EXPECT_NEAR(b.halfExtent.x, 1, 1e-5f);
    EXPECT_NEAR(b.halfExtent.y, 0.1f, 1e-5f);
    for (const MeshVertex& v : laid[0].second.vertices) EXPECT_EQ(v.tangent, vec4(0, 0, 0, 0));

    const auto point = bodyMeshes(rigOf({bodySegment(MeshBuildShape::capsule, {0, 1, 0}, {0, 1, 0})}), 8, true);
    ASSERT_EQ(point.size(), 1u);
    for (const MeshVertex& v : point[0].second.vertices) {
        ASSERT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z));
        EXPECT_NEAR(v.position.y, 1, 0.2f);
    }
}

TEST(CharacterBodyMeshesTests, RegionsComeInOrderAndOnlyWithTriangles) {
    const CharacterRig humanoid(CharacterTemplate::humanoid, {});
    const auto meshes = bodyMeshes(humanoid, 12, true);
    std::vector<CharacterRegion> regions;
    for (const auto& [region, geometry] : meshes) {
        regions.push_back(region);
        ASSERT_TRUE(geometry.skin);
        EXPECT_EQ(geometry.skin->size(), geometry.vertices.size());
        EXPECT_FALSE(geometry.paint);
        EXPECT_FALSE(geometry.indices.empty());
        for (const uint32_t i : geometry.indices) ASSERT_LT(i, geometry.vertices.size());
    }
    EXPECT_TRUE(std::is_sorted(regions.begin(), regions.end()));
    EXPECT_EQ(regions.front(), CharacterRegion::skin);

    EXPECT_EQ(regions.back(), CharacterRegion::eyes);
    // A rig without eye segments has no eyes entry at all.
    CharacterRig noEyes = humanoid;
    std::erase_if(noEyes.segments, [](const CharacterSegment& s) { return s.region == CharacterRegion::eyes; });
    for (const auto& [region, geometry] : bodyMeshes(noEyes, 12, true)) EXPECT_NE(region, CharacterRegion::eyes);
}

TEST(CharacterBodyMeshesTests, SkinWeightsBlendOnlyTowardsNeighboursThatExist) {
    CharacterSegment both = bodySegment(MeshBuildShape::capsule, {0, 0, 0}, {0, 1, 0});
    both.startBone = 0;
    both.endBone = 2;
    both.blend = 0.25f;
    CharacterSegment endOnly = both;
    endOnly.startBone.reset();

    const auto influences = [](const CharacterSegment& segment, bool smooth) {
        return *bodyMeshes(rigOf({segment}), 12, smooth).at(0).second.skin;
    };
    // Blending off: one bone at full weight everywhere.
    for (const SkinInfluence& s : influences(both, false)) EXPECT_EQ(s, SkinInfluence(uint16_t(1)));

    const auto meshes = bodyMeshes(rigOf({both}), 12, true);
    const MeshGeometry& g = meshes.at(0).second;
    bool sawStart = false, sawEnd = false;
    for (std::size_t i = 0; i < g.vertices.size(); ++i) {
        const SkinInfluence& s = (*g.skin)[i];
        const float y = g.vertices[i].position.y;
        EXPECT_NEAR(s.weights.x + s.weights.y, 1, 1e-6f);
        EXPECT_EQ(s.joints[0], 1);
        if (y <= 1e-6f) {
            // At the very end the vertex is shared half and half.
            EXPECT_EQ(s.joints[1], 0);
            EXPECT_NEAR(s.weights.y, 0.5f, 1e-5f);
            sawStart = true;
        }
        if (y >= 1 - 1e-6f) {
            EXPECT_EQ(s.joints[1], 2);
            sawEnd = true;
        }
        if (y > 0.25f + 1e-4f && y < 0.75f - 1e-4f) {
            EXPECT_EQ(s, SkinInfluence(uint16_t(1)));
        }
    }
    EXPECT_TRUE(sawStart && sawEnd);

    // Without a start bone the from end stays whole even inside the blend.
    const auto endMeshes = bodyMeshes(rigOf({endOnly}), 12, true);
    const MeshGeometry& e = endMeshes.at(0).second;
    for (std::size_t i = 0; i < e.vertices.size(); ++i)
        if (e.vertices[i].position.y < 0.5f) {
            EXPECT_EQ((*e.skin)[i], SkinInfluence(uint16_t(1)));
        }
}

TEST(CharacterBodyMeshesTests, BonesPastSixteenBitsStopTheProgram) {
    CharacterSegment far = bodySegment(MeshBuildShape::box, {0, 0, 0}, {0, 1, 0}, 65536);
    EXPECT_DEATH(bodyMeshes(rigOf({far}), 6, false), "past 65535");
    CharacterSegment neighbour = bodySegment(MeshBuildShape::box, {0, 0, 0}, {0, 1, 0}, 65535);
    neighbour.endBone = 70000;
    EXPECT_EQ(bodyMeshes(rigOf({neighbour}), 6, false).size(), 1u);
    EXPECT_DEATH(bodyMeshes(rigOf({neighbour}), 6, true), "past 65535");
}

TEST(CharacterBodyMeshesTests, BoundsEncloseTheBodyOrGiveTheUnitBoxOnTheGround) {
    const CharacterRig empty;
    EXPECT_TRUE(bodyMeshes(empty, 12, true).empty());
    const Bounds unit = meshbuild::bounds(empty);
    EXPECT_EQ(unit.center, vec3(0, 0.5f, 0));
    EXPECT_EQ(unit.halfExtent, vec3(0.5f, 0.5f, 0.5f));

    const CharacterRig humanoid(CharacterTemplate::humanoid, {});
    const Bounds body = meshbuild::bounds(humanoid);
    EXPECT_NEAR(body.center.y + body.halfExtent.y, humanoid.height(), 0.05f);
    EXPECT_NEAR(body.center.y - body.halfExtent.y, 0, 0.05f);
}

} // namespace
} // namespace quarn
