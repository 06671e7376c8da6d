// Surface finishing: the scale of a build, subdivision and look coordinates,
// the occlusion bake written into the tangents, and layers that copy it.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineMeshBuild/Bakes/MeshBuildAO.h"
#include "EngineMeshBuild/Geometry/Tessellation.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn {
namespace {

using Scale = MeshBuildImporter::SurfaceScale;

// Parts and geometries run in parallel, and firstIndex points into both by name. The three must
// grow together, as finishSurfaces matches them by index.
struct SurfaceBuild {
    std::vector<MeshBuildPart> parts;
    MeshBuildImporter::Geometries geometries;
    MeshBuildImporter::FirstIndex firstIndex;

    // The order matters: the index is taken before the part is appended, and the geometry is built
    // before the part is moved away.
    void add(MeshBuildPart part) {
        firstIndex.emplace(part.name, int64_t(parts.size()));
        geometries.push_back(meshbuild::geometry(part));
        parts.push_back(std::move(part));
    }
    void finish(bool occlusion, const std::map<int64_t, MeshBuildSculptPieces::Layer>& layers = {}) {
        MeshBuildImporter::finishSurfaces(parts, geometries, occlusion, firstIndex, layers);
    }
};

MeshBuildPart surfaceBox(std::string name, vec3 size, vec3 position = {0, 0, 0}, std::string parent = "") {
    return {.name = std::move(name), .shape = MeshBuildShape::box, .parent = std::move(parent), .position = position,
            .size = size};
}

TEST(MeshBuildImporterSurfacesTests, TheBuildsSizeSetsReachCellEdgeAndBudget) {
    // Reach is 0.15 of the longest side, with 0.04 as its floor: 2 gives 0.3, and 0.2 gives 0.03,
    // raised to 0.04. A side of 10 is held at 0.4. Cell is the larger of reach / 12 and side /
    // 192, and maxEdge is half the reach. The budget of 30000 is shared between the meshes with at
    // least 1500 each, so 40 meshes get 1500 and not 750.
    const struct {
        vec3 size;
        int64_t meshes;
        Scale expected;
    } cases[] = {
        {{2, 1, 0.5f}, 1, {0.3f, 0.025f, 0.15f, 30000}},
        {{2, 1, 0.5f}, 40, {0.3f, 0.025f, 0.15f, 1500}},
        {{2, 1, 0.5f}, 3, {0.3f, 0.025f, 0.15f, 10000}},
        {{2, 1, 0.5f}, 20, {0.3f, 0.025f, 0.15f, 1500}},
        {{0.1f, 0.2f, 0.1f}, 1, {0.04f, 0.04f / 12, 0.02f, 30000}},
        {{0, 0, 0}, 1, {0.04f, 0.04f / 12, 0.02f, 30000}},
        {{10, 3, 3}, 1, {0.4f, 10.0f / 192, 0.2f, 30000}},
    };
    for (const auto& c : cases) {
        const Scale s = MeshBuildImporter::surfaceScale(c.size, c.meshes);
        EXPECT_FLOAT_EQ(s.reach, c.expected.reach) << c.size.x;
        EXPECT_FLOAT_EQ(s.cell, c.expected.cell) << c.size.x;
        EXPECT_FLOAT_EQ(s.maxEdge, c.expected.maxEdge) << c.size.x;
        EXPECT_EQ(s.triangleBudget, c.expected.triangleBudget) << c.meshes;
    }
}

TEST(MeshBuildImporterSurfacesTests, WithoutLooksOrOcclusionNothingChanges) {
    SurfaceBuild b;
    b.add(surfaceBox("A", {2, 2, 2}));
    // No known look by that name, so there are no coordinates to write, and the geometry must come
    // back equal.
    b.parts[0].look = "velvet";
    const MeshBuildImporter::Geometries before = b.geometries;
    b.finish(false);
    EXPECT_EQ(b.geometries, before);
}

TEST(MeshBuildImporterSurfacesTests, LooksGetTheirCoordinatesAndBakingPartsAreSubdivided) {
    SurfaceBuild b;
    b.add(surfaceBox("Wood", {2, 1, 1}));
    b.parts[0].look = "wood";
    b.add(surfaceBox("Oak", {1, 1, 1}, {0, 1, 0}, "Wood"));
    b.parts[1].look = "wood";
    // Oak names a material, so its look is not applied and its mesh stays as it was, unlike Wood
    // with the same look.
    b.parts[1].material = "Materials/Oak.material";
    b.add(surfaceBox("Worn", {1, 1, 1}, {0, -1, 0}, "Wood"));
    b.parts[2].look = "wood";
    b.parts[2].wear = 0.5f;
    // finish rewrites the geometries in place, so the expected meshes are built from this copy.
    const MeshBuildImporter::Geometries before = b.geometries;
    b.finish(false);
    // Build box 2 × 3 × 1: the worn box is subdivided at maxEdge 0.225 within 10000 triangles.
    const Scale s = MeshBuildImporter::surfaceScale({2, 3, 1}, 3);
    EXPECT_EQ(b.geometries[0], meshbuild::applyingLookUVs(b.parts[0], *before[0]));
    EXPECT_EQ(b.geometries[1], before[1]);
    EXPECT_EQ(b.geometries[2],
              meshbuild::applyingLookUVs(b.parts[2], meshbuild::tessellated(*before[2], s.maxEdge, s.triangleBudget)));
    EXPECT_GT(b.geometries[2]->indices.size(), before[2]->indices.size());
}

TEST(MeshBuildImporterSurfacesTests, OcclusionIsBakedIntoTheTangentsAndCopiedToLayers) {
    SurfaceBuild b;
    b.add(surfaceBox("Floor", {2, 0.1f, 2}));
    b.add(surfaceBox("Block", {0.4f, 0.4f, 0.4f}, {0, 0.25f, 0}, "Floor"));
    MeshBuildPart leaves{.name = "Leaves", .shape = MeshBuildShape::foliage, .parent = "Floor", .position = {0.5f, 0.3f, 0}};
    b.add(leaves);
    // This part is its own parent, so a walk up its parents would never end by itself;
    // finishSurfaces still has to return.
    b.parts.push_back(surfaceBox("Self", {0.2f, 0.2f, 0.2f}, {0.7f, 0.5f, 0.7f}, "Self"));
    b.firstIndex.emplace("Self", 3);
    b.geometries.push_back(meshbuild::geometry(b.parts[3]));
    // A painted copy of the block's top lying on it: a layer.
    MeshGeometry layer = *b.geometries[1];
    // One entry for each vertex, though all are none: having the list at all is what makes the
    // mesh a painted one.
    layer.paint = std::vector<VertexPaint>(layer.vertices.size(), VertexPaint::none);
    b.parts.push_back(surfaceBox("Block blend", {0.4f, 0.4f, 0.4f}, {0, 0.25f, 0}, "Floor"));
    // The piece is stone and the layer wood. The different looks show below that the layer takes
    // its coordinates from the piece and not from its own part.
    b.parts[1].look = "stone";
    b.parts[4].look = "wood";
    b.geometries.push_back(layer);
    const MeshBuildImporter::Geometries before = b.geometries;
    // Part 4 is the layer and part 1 the piece under it, which also supplies the occlusion.
    b.finish(true, {{4, {1, {1}}}});

    // The painted layer and the foliage keep their triangles; the others are subdivided.
    ASSERT_TRUE(before[2]);
    EXPECT_EQ(b.geometries[2]->indices, before[2]->indices);
    EXPECT_GT(b.geometries[1]->indices.size(), before[1]->indices.size());
    float darkest = 1;
    for (const MeshVertex& v : b.geometries[0]->vertices) {
        // The sign of w is the handedness of the tangent and its size the occlusion, hence fabs.
        // The floor of 0.05 keeps the sign from being lost in a zero.
        const float w = std::fabs(v.tangent.w);
        EXPECT_GE(w, 0.05f);
        EXPECT_LE(w, 1.0f);
        darkest = std::min(darkest, w);
    }
    // The block stands on the floor, so some floor vertices near it must be clearly darker than
    // open ones.
    EXPECT_LT(darkest, 0.9f);
    // The layer shows its piece's look coordinates and copies the occlusion below it.
    MeshGeometry expected = meshbuild::applyingLookUVs(b.parts[1], *before[4]);
    // Copies from the block as it is after finish, since only then do its tangents hold the baked
    // occlusion.
    MeshBuildAO::store(MeshBuildAO::copied(expected, {*b.geometries[1]}), expected);
    EXPECT_EQ(b.geometries[4], expected);
    EXPECT_EQ(b.geometries[4]->indices.size(), before[4]->indices.size());
}

} // namespace
} // namespace quarn
