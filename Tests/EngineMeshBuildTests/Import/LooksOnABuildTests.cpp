// Whole builds from fixtures finished in the importer's order: split by
// look, part meshes, surfaces, edge wear, materials over real look and leaf
// textures, then the blends.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn {
namespace {

// Small textures keep the test quick; they come from the same caches.
constexpr int64_t looksTestResolution = 64;

// The lists run in parallel: geometries[i] and materials[i] belong to pieces.build.parts[i], with
// nullopt where a part draws nothing. The asset collects the objects added along the way, which
// here are leaf textures only.
struct FinishedBuild {
    MeshBuildSculptPieces pieces;
    MeshBuildImporter::Geometries geometries;
    MeshBuildImporter::Materials materials;
    ImportedAsset asset;

    const MeshBuildPart& part(std::size_t i) const { return pieces.build.parts[i]; }
    // The first part of that name wins. A missing name gives -1, which turns into a huge index
    // once cast to std::size_t.
    int64_t index(const std::string& name) const {
        for (std::size_t i = 0; i < pieces.build.parts.size(); ++i)
            if (pieces.build.parts[i].name == name) return int64_t(i);
        return -1;
    }
};

// The steps depend on each other: looks are split before any geometry is made, because splitting
// decides which parts there are, and blends come last, because they change geometries and
// materials that must already exist.
FinishedBuild finishedFixture(const std::string& name) {
    FinishedBuild f;
    const MeshBuild file = meshbuildtest::meshBuildFixture(name);
    const MeshBuildExpansion e = meshbuild::expansion(file);
    f.pieces = meshbuild::splittingLooks(meshbuild::gatheringSculpts(e.build, e.sources), true);
    // This refers into f.pieces, so the pieces must not be replaced from here on.
    const std::vector<MeshBuildPart>& parts = f.pieces.build.parts;
    MeshBuildImporter::FirstIndex firstIndex;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // emplace leaves an existing entry alone, so a repeated name keeps the index of its first
        // part, as index() does.
        firstIndex.emplace(parts[i].name, int64_t(i));
        f.geometries.push_back(f.pieces.geometry(int64_t(i)));
    }
    // This takes the whole list of geometries, so it can't move into the loop above. A file that
    // doesn't mention ao counts as having it off.
    MeshBuildImporter::finishSurfaces(parts, f.geometries, file.ao.value_or(false), firstIndex,
                                      f.pieces.layerSurfaces());
    MeshBuildImporter::finishEdgeWear(parts, f.geometries, f.pieces.layers);

    ImportContext context;
    context.assetID = AssetID{8, 8};
    SubAssetNamer namer;
    // Kept outside the loop so that parts with the same leaf look get the same textures; one per
    // part would add a new set for each frond of the fern.
    MeshBuildImporter::LeafTextureRefs leaves;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<MeshGeometry>& g = f.geometries[i];
        if (!g || g->indices.empty()) {
            // The empty entry keeps the materials in step with the parts.
            f.materials.push_back(std::nullopt);
            continue;
        }
        // A leaf look is tried before a plain look, and a part with neither gets a material
        // without textures. Only the leaf branch adds objects to the asset.
        if (const std::optional<MeshBuildLeafLook> leaf = meshbuild::resolvedLeafLook(parts[i])) {
            f.materials.push_back(MeshBuildImporter::leafMaterial(
                parts[i], std::nullopt, leaves.references(*leaf, f.asset, namer, context)));
        } else if (const std::optional<MeshBuildLook> look = meshbuild::resolvedLook(parts[i])) {
            const MeshBuildLookTextures t = MeshBuildLookTextures::textures(
                *look, MeshBuildLookTextures::wearLevelFor(parts[i].wear), looksTestResolution);
            // The reference is just a name under the test's asset id; no such texture is added to
            // the asset. One reference fills all three texture slots, while the average colour and
            // roughness come from the real texture.
            const AssetReference ref(context.assetID, "texture/look " + std::string(EnumText<MeshBuildLook>::name(*look)));
            f.materials.push_back(MeshBuildImporter::material(
                parts[i], std::nullopt, MeshBuildImporter::LookMaterialTextures{ref, ref, ref, t.averageColor, t.averageRoughness},
                &*g));
        } else {
            f.materials.push_back(MeshBuildImporter::material(parts[i], std::nullopt));
        }
    }
    MeshBuildImporter::finishBlends(f.pieces, f.geometries, f.materials);
    return f;
}

// The paint multiplies the material, so it may darken but not brighten; the 0.0001 above 1 allows
// for rounding. A failed ASSERT leaves this helper only, and the calling test goes on.
void expectMultipliersWithinOne(const MeshGeometry& mesh, const std::string& what) {
    ASSERT_TRUE(mesh.paint) << what;
    ASSERT_EQ(mesh.paint->size(), mesh.vertices.size()) << what;
    for (const VertexPaint& p : *mesh.paint)
        for (float v : {p.color.x, p.color.y, p.color.z, p.surface.x, p.surface.y, p.surface.z}) {
            EXPECT_GE(v, 0) << what;
            EXPECT_LE(v, 1.0001f) << what;
        }
}

TEST(LooksOnABuildTests, TheTeapotAndTheChairMixTheirColoursAcrossOneTextureClass) {
    const FinishedBuild pot = finishedFixture("looks-teapot.meshbuild");
    const int64_t knob = pot.index("Pot/Knob"), body = pot.index("Pot/Body");
    ASSERT_GE(knob, 0);
    expectMultipliersWithinOne(*pot.geometries[std::size_t(knob)], "knob");
    expectMultipliersWithinOne(*pot.geometries[std::size_t(body)], "body");
    // The knob's material rises to its brightest mix, at least its own cream.
    const vec3 cream = MeshBuildColor::linear({0.95f, 0.9f, 0.75f});
    // Since the paint can't go above 1, the material itself has to hold the brightest colour of
    // the mix. The factor 0.999 allows for rounding.
    EXPECT_GE(pot.materials[std::size_t(knob)]->baseColor.x, cream.x * 0.999f);
    EXPECT_FALSE(pot.materials[0]);
    EXPECT_TRUE(pot.asset.objects.empty());

    const FinishedBuild chair = finishedFixture("sculpt-chair.meshbuild");
    EXPECT_TRUE(chair.pieces.layers.empty());
    // Both looks fall in one texture class, so the pieces mix by paint alone and no covering
    // layers are made, as the empty list above shows.
    const MeshBuildSculptBlendGroups& groups = chair.pieces.blends.at(0);
    ASSERT_EQ(groups.classes.size(), 2u);
    EXPECT_EQ(groups.classes[0], groups.classes[1]);
    for (const std::optional<int64_t>& piece : groups.pieces) {
        ASSERT_TRUE(piece);
        expectMultipliersWithinOne(*chair.geometries[std::size_t(*piece)], chair.part(std::size_t(*piece)).name);
        EXPECT_EQ(chair.materials[std::size_t(*piece)]->texture->subAsset, "texture/look fabric");
    }
}

TEST(LooksOnABuildTests, MossOnStoneGetsCoveringLayersOverTheStone) {
    const FinishedBuild rock = finishedFixture("mossy-rock.meshbuild");
    ASSERT_EQ(rock.pieces.layers.size(), 2u);
    for (int64_t layer : rock.pieces.layers) {
        const MaterialAsset& m = *rock.materials[std::size_t(layer)];
        EXPECT_EQ(m.alphaMode, AlphaMode::blend);
        EXPECT_FALSE(m.edgeWear);
        const MeshGeometry& mesh = *rock.geometries[std::size_t(layer)];
        ASSERT_TRUE(mesh.paint);
        // The layer's colour stays white so it doesn't tint the look, and the alpha carries how
        // far it covers. Zero is allowed at single vertices, so the maximum is tracked to make
        // sure the layer shows somewhere.
        float most = 0;
        for (const VertexPaint& p : *mesh.paint) {
            EXPECT_EQ(p.color.xyz(), vec3(1, 1, 1));
            EXPECT_GE(p.color.w, 0);
            EXPECT_LE(p.color.w, 1);
            most = std::max(most, p.color.w);
        }
        EXPECT_GT(most, 0);
    }
    // Stone and grass have no partner of their class: their pieces lose the weights.
    EXPECT_FALSE(rock.geometries[std::size_t(rock.index("Rock/Lump"))]->paint);
    EXPECT_FALSE(rock.geometries[std::size_t(rock.index("Rock/Moss"))]->paint);
}

TEST(LooksOnABuildTests, TheWornCrateIsBakedAndWearsItsEdges) {
    const FinishedBuild crate = finishedFixture("worn-crate.meshbuild");
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < crate.geometries.size(); ++i) {
        const std::optional<MeshGeometry>& g = crate.geometries[i];
        if (!g) continue;
        ++drawn;
        for (const MeshVertex& v : g->vertices) {
            // Only the size of tangent.w is tested, so either sign passes. The floor of 0.05 keeps
            // it away from zero, where the sign would be lost.
            const float w = std::fabs(v.tangent.w);
            EXPECT_TRUE(w >= 0.05f && w <= 1) << crate.part(i).name << " " << w;
        }
        const bool wears = MeshBuildImporter::wearsEdges(crate.part(i));
        EXPECT_EQ(crate.materials[i]->edgeWear.has_value(), wears) << crate.part(i).name;
    }
    EXPECT_EQ(drawn, crate.geometries.size());
    // The loop compares materials with wearsEdges() and would pass if that gave one answer for all
    // parts. These two checks pin one part that wears and one, the lid, that doesn't.
    EXPECT_TRUE(crate.materials[0]->edgeWear);
    EXPECT_FALSE(crate.materials[std::size_t(crate.index("Lid"))]->edgeWear);
    // Subdivided for the bake: the crate's box has more than its 12 triangles.
    EXPECT_GT(crate.geometries[0]->indices.size(), 36u);
}

TEST(LooksOnABuildTests, TheFernsFrondsShareOneSetOfLeafTextures) {
    const FinishedBuild fern = finishedFixture("fern.meshbuild");
    // The count is for the whole fern: three texture objects shared by all fronds, however many
    // there are.
    EXPECT_EQ(fern.asset.objects.size(), 3u);
    for (std::size_t i = 0; i < fern.materials.size(); ++i) {
        if (!fern.materials[i]) continue;
        EXPECT_EQ(fern.materials[i]->alphaMode, AlphaMode::mask) << fern.part(i).name;
        EXPECT_TRUE(fern.materials[i]->doubleSided);
        EXPECT_EQ(fern.materials[i]->texture, AssetReference(AssetID{8, 8}, "texture/leaves fern albedo"));
    }
}

} // namespace
} // namespace quarn
