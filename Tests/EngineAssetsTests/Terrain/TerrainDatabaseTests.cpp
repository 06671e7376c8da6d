/*
 * Checks that terrains survive the asset database unchanged, both when created and when rewritten
 * after a sculpt, and that an asset counts as a terrain by its importer and not by its text.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssetsTests/KindImporter.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(TerrainAuthoring, TerrainsRoundTripThroughTheirFiles) {
    test::Fixture p;
    p.db->importers.registerImporter(test::KindImporter{"terrain"});
    p.db->importers.registerImporter(test::KindImporter{"groom"});
    Terrain terrain = Terrain::generated({64, 64}, 17, 3, 0.5f, 20);
    terrain.scatter.emplace_back();
    AssetID id = p.db->createTerrain(terrain, "Worlds/island.terrain");
    EXPECT_EQ(test::readText(p.assets / "Worlds/island.terrain"), terrain.fileData());
    EXPECT_EQ(p.db->terrain(id), terrain);

    const vec2 stroke[] = {{0, 0}};
    terrain.sculpt(TerrainBrush::raise, stroke, 8, 3, 0.5f);
    EXPECT_EQ(p.db->writeTerrain(terrain, id), std::vector<std::string>());
    EXPECT_EQ(p.db->terrain(id), terrain);

    // The same text under another importer is not a terrain.
    p.write("Hair/fur.groom", terrain.fileData());
    // Files written past the database need a refresh before their ids are looked up.
    p.db->refresh();
    EXPECT_EQ(p.db->terrain(p.id("Hair/fur.groom")), std::nullopt);
    // A number where the layer list belongs fails decoding, and the database answers nullopt for
    // it instead of throwing.
    p.write("Worlds/broken.terrain", "{\"layers\": 3}");
    p.db->refresh();
    EXPECT_EQ(p.db->terrain(p.id("Worlds/broken.terrain")), std::nullopt);
}
