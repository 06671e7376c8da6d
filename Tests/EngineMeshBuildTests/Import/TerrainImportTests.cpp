// Whole terrain imports through a real asset database with the module's
// importers: layer pictures of every kind, a graph layer, a mesh-build prop,
// and imports again when a file the terrain read changes.
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quarn {
namespace {

const std::vector<uint8_t> terrainRedPNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The members depend on their order: the project is created inside the temporary folder and the
// database opens that project, so the folder is built first and destroyed last.
struct TerrainDatabaseProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, registry()};

    // Static, because it runs inside the initializer of db and needs no member. It adds the
    // module's importers to the built-in ones, which lets one scan handle pictures, materials,
    // props and terrains together.
    static AssetImporterRegistry registry() {
        AssetImporterRegistry r = AssetImporterRegistry::builtIn();
        quarn_engineMeshBuild_registerImporters(r);
        return r;
    }
    void write(const std::string& path, const std::string& text) { test::writeText(project.root / "Assets" / path, text); }
    // Gathers the ids of the record's objects. The record is dereferenced unchecked, so the id
    // must already be known to the database.
    std::set<std::string> objects(const AssetID& id) const {
        std::set<std::string> out;
        for (const AssetObjectInfo& o : db.record(id)->objects) out.insert(o.id);
        return out;
    }
};

TEST(TerrainImportTests, ATerrainImportsItsLayersAndPropsAndAgainWhenOneChanges) {
    TerrainDatabaseProject p;
    // Built from iterators because the bytes contain zeros; a string made from a plain character
    // pointer would end at the first one.
    p.write("Textures/a.png", std::string(terrainRedPNG.begin(), terrainRedPNG.end()));
    p.write("Textures/rock.proctex", R"({"generator": "fbm", "width": 32, "height": 32})");
    p.write("Textures/sky.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81");
    p.write("Materials/Moss.material", R"({"graph": {"nodes": [
      {"id": "uv1", "type": "uv", "scale": [2, 2], "offset": [0.5, 0]},
      {"id": "tex", "type": "texture", "texture": "Textures/a.png", "uv": "uv1"}
    ], "output": {"baseColor": "tex.rgb"}}})");
    p.write("Props/Tree.meshbuild", R"({"parts": [{"name": "Trunk", "shape": "cylinder"},
      {"name": "Crown", "shape": "sphere", "parent": "Trunk", "position": [0, 2, 0]}]})");
    // The scan comes before createTerrain, so the files the layers and the scatter rule name by
    // path are already in the database when the terrain is imported.
    p.db.refresh();

    Terrain t = Terrain::generated({64, 64}, 65, 3, 1, 10);
    // The count includes the chunk's own mesh, so 2 adds just "lod 1" to each chunk.
    t.lods = 2;
    t.layers[0].texture = "Textures/a.png";
    t.layers[1].texture = "Assets/Textures/rock.proctex";
    t.layers[2].texture = "Textures/sky.hdr";
    t.layers.push_back(TerrainLayer("Moss", vec3(0.2f, 0.5f, 0.2f), "Textures/missing.png", 2, "", "Materials/Moss.material"));
    // Runs after the fourth layer is added and before painting, since paint(3, ...) needs weights
    // for that layer to write into.
    t.normalizeData();
    // The brush has radius 3 around (-28, -28), so it reaches from -31 to -25 on both axes. That
    // stays in the corner of the 64 by 64 ground, which is why chunk 0_0 gets a Moss overlay and
    // chunk 1_1 gets none.
    t.paint(3, std::vector<vec2>{{-28, -28}}, 3, 1, 0.5f, false);
    TerrainScatter trees;
    trees.name = "Trees";
    trees.asset = "Props/Tree.meshbuild";
    trees.maxCount = 10;
    t.scatter = {trees};
    const AssetID id = p.db.createTerrain(t, "Worlds/Isle.terrain");

    const AssetRecord& record = *p.db.record(id);
    EXPECT_EQ(record.importer, "terrain");
    // The message is dereferenced only when the assertion fails, which is exactly when there is an
    // error to print.
    ASSERT_FALSE(record.importError) << *record.importError;
    const std::set<std::string> objects = p.objects(id);
    for (const char* expected : {"texture/albedo", "texture/layers", "texture/splat 0", "texture/Moss mask",
                                 "material/Moss layer", "material/terrain", "material/terrain baked",
                                 "mesh/chunk 0_0", "mesh/chunk 0_0 lod 1", "mesh/chunk 0_0 Moss",
                                 "mesh/chunk 0_0 Moss lod 1", "prefab/Isle"})
        EXPECT_TRUE(objects.contains(expected)) << expected;
    EXPECT_FALSE(objects.contains("mesh/chunk 1_1 Moss"));

    // A reference with no object name leads to the terrain's main object, the prefab.
    const std::shared_ptr<const PrefabAsset> prefab = p.db.prefab(AssetReference(id));
    ASSERT_TRUE(prefab);
    const PrefabNode& root = prefab->roots.at(0);
    EXPECT_EQ(root.name, "Isle");
    EXPECT_EQ(root.children.back().name, "Scatter");
    // Ten is the rule's maxCount, so the cap decides the number and not the density.
    EXPECT_EQ(root.children.back().children.at(0).children.size(), 10u);
    // The proctex layer rendered: its atlas cell is not the flat layer colour.
    const std::shared_ptr<const TextureAsset> atlas = p.db.texture(AssetReference(id, "texture/layers"));
    ASSERT_TRUE(atlas);
    const Image image = atlas->image();
    const std::shared_ptr<const MaterialAsset> terrainMaterial = p.db.material(AssetReference(id, "material/terrain"));
    const int64_t cell = terrainMaterial->terrain->cellSize;
    std::set<uint32_t> colours;
    for (int64_t y = 0; y < cell; ++y)
        for (int64_t x = cell; x < 2 * cell; ++x) {
            const uint8_t* px = &image.pixels()[std::size_t((y * image.width() + x) * 4)];
            // Packs red, green and blue into one number and drops alpha, so (255, 0, 0) becomes
            // 16711680. A cell filled with one flat colour would leave a single entry in the set.
            colours.insert(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]);
        }
    EXPECT_GT(colours.size(), 1u);

    // Each file the terrain read brings it back in when it changes.
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {"Props/Tree.meshbuild", R"({"parts": [{"name": "Trunk", "shape": "box"}]})"},
             {"Textures/rock.proctex", R"({"generator": "cells", "width": 32, "height": 32})"},
             {"Materials/Moss.material", R"({"graph": {"nodes": [], "output": {"baseColor": [1, 0, 0]}}})"}}) {
        p.write(path, text);
        // Refreshing inside the loop ties each import to one changed file; a single refresh after
        // all three writes could not tell which file caused it.
        const AssetScanReport report = p.db.refresh();
        EXPECT_NE(std::find(report.imported.begin(), report.imported.end(), id), report.imported.end()) << path;
    }
    // Nothing was written since the last refresh, so the terrain must not appear again. Without
    // this check, an importer that ran on every scan would also pass the loop above.
    const AssetScanReport quiet = p.db.refresh();
    EXPECT_EQ(std::find(quiet.imported.begin(), quiet.imported.end(), id), quiet.imported.end());
}

} // namespace
} // namespace quarn
