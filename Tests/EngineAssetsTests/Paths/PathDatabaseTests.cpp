/*
 * Checks path builds stored in an asset database: creating, reading, rewriting and sampling them,
 * with or without a terrain. A build names its terrain by a text key, which the database resolves
 * when sampling; a key that leads to no readable terrain gives the samples of the bare path.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssetsTests/KindImporter.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace path_database_test {

// Registers importers for both file kinds before creating the terrain, so each test starts with a
// hill that can be found by path.
struct PathProject : test::Fixture {
    Terrain hill = Terrain::generated({64, 64}, 17, 4, 1, 20);
    AssetID hillID;
    PathProject() {
        db->importers.registerImporter(test::KindImporter{"path"});
        db->importers.registerImporter(test::KindImporter{"terrain"});
        hillID = db->createTerrain(hill, "Worlds/hill.terrain");
    }
};

PathBuild roadOnTerrain(std::string key) {
    PathBuild b = PathBuild::preset(PathKind::road);
    b.terrain = PathTerrain(std::move(key), vec3(0, 1, 0), 0.2f);
    return b;
}

} // namespace path_database_test

using namespace path_database_test;

TEST(PathDatabase, BuildsRoundTripAndSampleOnTheirTerrain) {
    PathProject p;
    // The key has a leading space, an Assets/ prefix and a trailing tab. It still finds the
    // terrain, yet is stored as given.
    PathBuild road = roadOnTerrain(" Assets/Worlds/hill.terrain\t");
    const AssetID id = p.db->createPathBuild(road, "Paths/road.path");
    EXPECT_EQ(test::readText(p.assets / "Paths/road.path"), road.fileData());
    EXPECT_EQ(p.db->pathBuild(id), road);

    const std::optional<Terrain> decoded = p.db->pathTerrain(road);
    ASSERT_TRUE(decoded);
    const std::optional<PathSampleList> list = pathSamples(*p.db, id);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->closed);
    EXPECT_EQ(list->samples, road.samples(&*decoded));
    // Without this, a terrain that was silently ignored could go unnoticed.
    EXPECT_NE(list->samples, road.samples());

    road.closed = true;
    EXPECT_EQ(p.db->writePathBuild(road, id), std::vector<std::string>());
    EXPECT_EQ(p.db->pathBuild(id), road);
    EXPECT_TRUE(pathSamples(*p.db, id)->closed);

    // Not a path build: another importer's record, or a file that does not read.
    EXPECT_EQ(p.db->pathBuild(p.hillID), std::nullopt);
    EXPECT_EQ(pathSamples(*p.db, p.hillID), std::nullopt);
    p.write("Paths/broken.path", R"({"kind": "highway"})");
    // The file was written behind the database's back, so it needs a refresh before it has an ID.
    p.db->refresh();
    EXPECT_EQ(pathSamples(*p.db, p.id("Paths/broken.path")), std::nullopt);
}

TEST(PathDatabase, TerrainKeysThatNameNoReadableTerrainSampleWithout) {
    PathProject p;
    p.write("Worlds/bad.terrain", "{\"heights\": 4}");
    p.db->refresh();
    // An asset reference written as text is not accepted as a key, even though it names an
    // existing terrain.
    const std::string reference = AssetReference(p.hillID).description();
    const std::string keys[] = {"", "  \t ", "Worlds/missing.terrain", "Worlds/bad.terrain", reference};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const PathBuild road = roadOnTerrain(keys[i]);
        EXPECT_EQ(p.db->pathTerrain(road), std::nullopt) << keys[i];
        const AssetID id = p.db->createPathBuild(road, "Paths/road" + std::to_string(i) + ".path");
        EXPECT_EQ(pathSamples(*p.db, id)->samples, road.samples()) << keys[i];
    }
    // The same build with a good key does resolve, so the failures above are due to the keys.
    EXPECT_TRUE(p.db->pathTerrain(roadOnTerrain("Worlds/hill.terrain")));
}

TEST(PathDatabase, AClosedTwoPointBuildDoesNotWrap) {
    PathProject p;
    PathBuild pair;
    pair.closed = true;
    const AssetID id = p.db->createPathBuild(pair, "Paths/pair.path");
    const std::optional<PathSampleList> list = pathSamples(*p.db, id);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->closed);
    // The default points are 20 apart and the spacing is 0.5: 40 steps, so 41 samples.
    EXPECT_EQ(list->samples.size(), 41u);
}
