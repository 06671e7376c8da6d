// Whole plants read from fixtures and taken through the steps an import
// runs: expansion, foliage targets, part meshes, occlusion, then wind,
// detail levels and the impostor.
#include "EngineMeshBuild/Bakes/MeshBuildAO.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/FoliageTargets.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Plants/MeshBuildImpostor.h"
#include "EngineMeshBuild/Plants/MeshBuildLOD.h"
#include "EngineMeshBuild/Plants/MeshBuildPlant.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quarn {
namespace {

// The meshes and the plant's placements follow the indices of build.parts. They must not be
// indexed with parts of file, as expansion can change the list.
struct ImportedPlant {
    MeshBuild file;
    MeshBuild build;
    std::vector<std::optional<MeshGeometry>> meshes;
    MeshBuildPlant plant;
};

// The order matters: parts are expanded first, then foliage gets its targets, and only then are
// meshes made from the parts. The plant comes before the occlusion bake because its placements
// tell the bake where each mesh stands.
ImportedPlant importedPlant(const std::string& name) {
    ImportedPlant p;
    p.file = meshbuildtest::meshBuildFixture(name);
    const MeshBuildExpansion e = meshbuild::expansion(p.file);
    p.build = meshbuild::attachingFoliageTargets(e.build, e.sources);
    std::map<std::string, int64_t, std::less<>> firstIndex;
    for (const MeshBuildPart& part : p.build.parts) {
        // The size of meshes is the index of the current part, since each pass adds exactly one
        // entry, so the name must be stored before the push. With repeated names the first part
        // keeps its place in the map.
        firstIndex.emplace(part.name, int64_t(p.meshes.size()));
        p.meshes.push_back(meshbuild::geometry(part));
    }
    p.plant = MeshBuildPlant(p.build, p.file, p.meshes, firstIndex);

    std::vector<MeshBuildAO::Placed> placed;
    // Parts without triangles are left out of the bake, so its results are numbered differently
    // from the parts. If part 0 is a group and part 1 has a mesh, baked[0] belongs to part 1, and
    // owners[0] says so.
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < p.meshes.size(); ++i) {
        if (!p.meshes[i] || p.meshes[i]->indices.empty()) continue;
        placed.push_back({*p.meshes[i], p.plant.placements[i].rotation, p.plant.placements[i].translation,
                          p.build.parts[i].wear.value_or(0)});
        owners.push_back(i);
    }
    const std::vector<std::vector<float>> baked = MeshBuildAO::bake(placed, {0.5f, 0.04f});
    // Results are written into the meshes in place, so detail levels and impostors taken from them
    // afterwards start from meshes with occlusion.
    for (std::size_t k = 0; k < owners.size(); ++k) MeshBuildAO::store(baked[k], *p.meshes[owners[k]]);
    return p;
}

// Turns each part that has a mesh into an impostor source in build space. The plant is const and
// the vertices are moved in the source's own geometry, so the part meshes stay in part space for
// the other checks.
std::vector<MeshBuildImpostor::Source> plantSources(const ImportedPlant& p) {
    std::vector<MeshBuildImpostor::Source> sources;
    for (std::size_t i = 0; i < p.meshes.size(); ++i) {
        if (!p.meshes[i]) continue;
        const MeshBuildPart& part = p.build.parts[i];
        const MeshBuildPlant::Placement& at = p.plant.placements[i];
        MeshBuildImpostor::Source s;
        s.geometry = *p.meshes[i];
        for (MeshVertex& v : s.geometry.vertices) {
            v.position = at.rotation * v.position + at.translation;
            // A normal is a direction, so it is rotated but not translated.
            v.normal = at.rotation * v.normal;
        }
        s.tint = MeshBuildColor::linear(part.color);
        // A part with a leaf look also brings its albedo image and alpha cutoff, so the bake can
        // cut out the leaf outline. Other parts go in with their tint alone.
        if (const std::optional<MeshBuildLeafLook> look = meshbuild::resolvedLeafLook(part)) {
            s.image = *MeshBuildLeafTextures::textures(*look, 128).albedo;
            s.cutoff = meshbuild::alphaCutoff(*look);
            s.leafy = true;
        }
        sources.push_back(std::move(s));
    }
    return sources;
}

// Covered texels of a tile of the colour atlas.
int64_t plantCoveredTexels(const Image& albedo, int64_t x0, int64_t y0) {
    // The atlas is 512 texels wide with four bytes each and alpha last, so texel (256, 0) has its
    // alpha at byte 4 · 256 + 3 = 1027. The comparison adds 1 for each texel whose alpha is above
    // zero.
    int64_t covered = 0;
    for (int64_t y = y0; y < y0 + 256; ++y)
        for (int64_t x = x0; x < x0 + 256; ++x) covered += albedo.pixels()[std::size_t(4 * (x + 512 * y) + 3)] > 0;
    return covered;
}

// A person looks at these when a check fails; they land beside the test's output.
void keepAtlasesOnFailure(const std::string& name, const MeshBuildImpostor::Baked& baked) {
    // HasFailure sees what the current test has recorded so far, so this call belongs after the
    // last check. A failed ASSERT leaves the test earlier and then no images are written.
    if (!::testing::Test::HasFailure()) return;
    baked.albedo.writePNG(name + ".impostor-albedo.png");
    baked.normal.writePNG(name + ".impostor-normal.png");
}

// Occlusion is read from the size of tangent.w, whatever its sign: 0.6 and −0.6 both count. Values
// of 0 and ±1 do not, and the 0.999 limit keeps a rounded 1 from passing as occlusion.
bool plantCarriesOcclusion(const MeshGeometry& mesh) {
    for (const MeshVertex& v : mesh.vertices)
        if (std::fabs(v.tangent.w) > 0 && std::fabs(v.tangent.w) < 0.999f) return true;
    return false;
}

// Follows one tree through wind, both reduced levels, merging, distances and the impostor.
TEST(PlantBuildsTests, AnOakSwaysThinsItsCrownAndBakesAnImpostor) {
    const ImportedPlant oak = importedPlant("tree.meshbuild");
    ASSERT_TRUE(meshbuild::hasFoliage(oak.file));
    ASSERT_TRUE(meshbuild::makesDetailLevels(oak.file));
    EXPECT_TRUE(meshbuild::plantFieldWarnings(oak.file).empty());
    EXPECT_EQ(oak.plant.wind, 1);

    std::vector<MeshGeometry> levelOne;
    for (std::size_t i = 0; i < oak.build.parts.size(); ++i) {
        const MeshBuildPart& part = oak.build.parts[i];
        ASSERT_TRUE(oak.meshes[i]) << part.name;
        const std::optional<MaterialWind> wind = oak.plant.windFor(i, part);
        ASSERT_TRUE(wind) << part.name;
        // Branches are sweeps and get 0.08 of the wind as flutter, against the full 1 for leaves;
        // bend is the same for both.
        EXPECT_FLOAT_EQ(wind->flutter, part.shape == MeshBuildShape::sweep ? 0.08f : 1) << part.name;
        EXPECT_EQ(wind->bend, 1) << part.name << ": the twig leaves grow along branches";
        EXPECT_FLOAT_EQ(wind->height, oak.plant.hi.y);

        const std::optional<MeshGeometry> one = meshbuild::detailLevel(part, 1, *oak.meshes[i]);
        const std::optional<MeshGeometry> two = meshbuild::detailLevel(part, 2, *oak.meshes[i]);
        // Both levels must exist before they are dereferenced below. The index counts then have to
        // fall strictly from full mesh to level 1 to level 2, so a level that returned its input
        // unchanged would fail.
        ASSERT_TRUE(one && two) << part.name;
        EXPECT_LT(one->indices.size(), oak.meshes[i]->indices.size()) << part.name;
        EXPECT_LT(two->indices.size(), one->indices.size()) << part.name;
        if (part.shape == MeshBuildShape::sweep) {
            // Reducing a branch must not lose the occlusion that was baked into the full mesh.
            EXPECT_TRUE(plantCarriesOcclusion(*one)) << part.name;
        }
        levelOne.push_back(*one);
    }
    const MeshGeometry merged = MeshBuildLOD::merged(levelOne);
    EXPECT_TRUE(merged.hasTangents());

    const std::array<float, 3> d = oak.plant.lodDistances(oak.file.lodDistances);
    // The first distance is eight times half the diagonal, so more than 16 means a diagonal above
    // 4 m.
    EXPECT_GT(d[0], 8 * 2.0f) << "the oak is over 4 m across its box";
    // Doubling a float is exact, so plain equality is enough here.
    EXPECT_EQ(d[1], 2 * d[0]);

    const std::optional<MeshBuildImpostor::Baked> baked = MeshBuildImpostor::bake(plantSources(oak));
    ASSERT_TRUE(baked);
    EXPECT_TRUE(baked->leafy);
    // Three of the four 256-texel tiles hold a picture. Each must have between 3276 and 58982 of
    // its 65536 texels covered: fewer would mean a nearly empty view, more a crown that filled in
    // to a solid block.
    for (auto [x, y] : {std::pair{0, 0}, {256, 0}, {0, 256}}) {
        const int64_t covered = plantCoveredTexels(baked->albedo, x, y);
        EXPECT_GT(covered, 256 * 256 / 20) << x << " " << y;
        EXPECT_LT(covered, 256 * 256 * 9 / 10) << x << " " << y;
    }
    // The fourth tile holds no picture and must stay fully transparent.
    EXPECT_EQ(plantCoveredTexels(baked->albedo, 256, 256), 0);
    keepAtlasesOnFailure("oak", *baked);
}

TEST(PlantBuildsTests, AFernsRibbonsSwayLikeLeavesAndThin) {
    const ImportedPlant fern = importedPlant("fern.meshbuild");
    EXPECT_TRUE(meshbuild::hasFoliage(fern.file)) << "the fern look makes it a plant";
    EXPECT_GT(fern.plant.hi.y, 0.3f);
    for (std::size_t i = 0; i < fern.build.parts.size(); ++i) {
        const MeshBuildPart& part = fern.build.parts[i];
        // A group has no mesh of its own but still takes up an index, which is why the loop skips
        // it instead of expecting an entry for drawn parts alone.
        if (part.shape == MeshBuildShape::group) {
            EXPECT_FALSE(fern.meshes[i]);
            continue;
        }
        ASSERT_TRUE(fern.meshes[i]) << part.name;
        const std::optional<MaterialWind> wind = fern.plant.windFor(i, part);
        ASSERT_TRUE(wind) << part.name;
        // A plain sweep or loft would give 0.08 here, so the full 1 shows that the leaf look sets
        // the flutter.
        EXPECT_EQ(wind->flutter, 1) << part.name << ": a leaf look, not a stem";
        EXPECT_EQ(wind->bend, 1) << part.name;
        const std::optional<MeshGeometry> one = meshbuild::detailLevel(part, 1, *fern.meshes[i]);
        ASSERT_TRUE(one) << part.name;
        EXPECT_LT(one->indices.size(), fern.meshes[i]->indices.size()) << part.name;
    }
    const std::optional<MeshBuildImpostor::Baked> baked = MeshBuildImpostor::bake(plantSources(fern));
    ASSERT_TRUE(baked);
    // A fern is thin, so the bound is low: more than 655 covered texels.
    EXPECT_GT(plantCoveredTexels(baked->albedo, 0, 0), 256 * 256 / 100);
    keepAtlasesOnFailure("fern", *baked);
}

TEST(PlantBuildsTests, AGrassPatchThinsItsTufts) {
    const ImportedPlant grass = importedPlant("grass-patch.meshbuild");
    ASSERT_TRUE(grass.meshes[0]);
    const MeshGeometry& full = *grass.meshes[0];
    // A tuft is eight vertices. The check on the next line makes the division exact, without which
    // the expected count below would mean nothing.
    const std::size_t tufts = full.vertices.size() / 8;
    ASSERT_EQ(full.vertices.size() % 8, 0u);
    const std::optional<MeshGeometry> one = meshbuild::detailLevel(grass.build.parts[0], 1, full);
    ASSERT_TRUE(one);
    // Level 1 keeps half the tufts, each one whole. The division is done in double and a half
    // rounds up: 25 tufts give 12.5, so 13 stay, with 104 vertices.
    EXPECT_EQ(one->vertices.size(), std::size_t(std::lround(double(tufts) / 2)) * 8);
    const std::optional<MaterialWind> wind = grass.plant.windFor(0, grass.build.parts[0]);
    ASSERT_TRUE(wind);
    EXPECT_EQ(wind->bend, 1);
    // The wind origin is the build's root seen from the part, so a patch placed 0.2 above the root
    // has it at −0.2.
    EXPECT_EQ(wind->origin, vec3(0, -0.2f, 0)) << "the build's root, below the patch";

    const std::optional<MeshBuildImpostor::Baked> baked = MeshBuildImpostor::bake(plantSources(grass));
    ASSERT_TRUE(baked);
    EXPECT_GT(plantCoveredTexels(baked->albedo, 0, 0), 256 * 256 / 50);
    keepAtlasesOnFailure("grass-patch", *baked);
}

TEST(PlantBuildsTests, APottedPlantsPotStaysStillAndKeepsItsWear) {
    const ImportedPlant potted = importedPlant("potted-plant.meshbuild");
    // Parts are addressed by number from here on: 0 is the pot, 1 the stem and 2 the leaves.
    ASSERT_EQ(potted.build.parts.size(), 3u);
    EXPECT_FALSE(potted.plant.windFor(0, potted.build.parts[0])) << "a pot does not sway";
    const std::optional<MaterialWind> stem = potted.plant.windFor(1, potted.build.parts[1]);
    const std::optional<MaterialWind> leaves = potted.plant.windFor(2, potted.build.parts[2]);
    ASSERT_TRUE(stem && leaves);
    EXPECT_FLOAT_EQ(stem->flutter, 0.08f);
    // The leaves stand 0.75 above the root, which in their own space lies as far below them.
    EXPECT_NEAR(leaves->origin.y, -0.75f, 1e-6f);
    // The 9 is not twice 4, so the first two distances come from the file; neither padding nor the
    // sized default would give that pair.
    EXPECT_THAT(potted.plant.lodDistances(potted.file.lodDistances), ::testing::ElementsAre(4, 9, 18));
    EXPECT_TRUE(meshbuild::plantFieldWarnings(potted.file).empty());

    // The pot wears, so its reduced mesh gets worn rims again.
    const MeshGeometry& pot = *potted.meshes[0];
    const std::optional<MeshGeometry> reduced = meshbuild::detailLevel(potted.build.parts[0], 1, pot);
    ASSERT_TRUE(reduced);
    // A tangent normally lies at right angles to its normal, so their dot product is near 0. Wear
    // shows as a tangent that leans towards the normal or away from it, and 0.05 is a tilt of
    // about three degrees for unit vectors.
    const auto worn = [](const MeshGeometry& m) {
        for (const MeshVertex& v : m.vertices)
            if (std::fabs(dot(v.tangent.xyz(), v.normal)) > 0.05f) return true;
        return false;
    };
    EXPECT_TRUE(worn(*reduced));
    // Wear sits in the tangent's direction and occlusion in its w, so the reduced mesh has to
    // carry both at once.
    EXPECT_TRUE(plantCarriesOcclusion(*reduced));

    // This plant mixes leafy sources with a plain pot, and the bake must accept them together.
    const std::optional<MeshBuildImpostor::Baked> baked = MeshBuildImpostor::bake(plantSources(potted));
    ASSERT_TRUE(baked);
    keepAtlasesOnFailure("potted-plant", *baked);
}

} // namespace
} // namespace quarn
