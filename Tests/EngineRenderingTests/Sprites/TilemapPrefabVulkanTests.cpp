// A tilemap imported into a real asset database, its prefab placed in a world
// and drawn by the scene renderer on the Vulkan device (lavapipe in CI,
// validation on), against the picture last looked at.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineAssets/Tilemaps/TilemapStarter.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace tilemap_prefab_test {

using TilemapPrefabVulkanTest = test::SceneVulkanTest;

std::string pngOf(const Image& image) {
    std::string out;
    PNGEncoder::encode(image.width(), image.height(), image.pixels(),
                       [&](std::span<const uint8_t> piece) { out.append(piece.begin(), piece.end()); });
    return out;
}

} // namespace tilemap_prefab_test

using namespace tilemap_prefab_test;

// The starter tiles as a 6 × 4 map of two layers: ground with a flipped and
// a turned ramp and a row of water, whose animated tile shows the frame of
// 0.3 s, under a half-transparent brick layer on the right.
TEST_F(TilemapPrefabVulkanTest, AnImportedMapOfTwoLayersWithAnAnimatedTile) {
    test::TemporaryFolder folder;
    const Project project = Project::create(folder.path() / "Game");
    test::writeText(project.root / "Assets" / "starter.png", pngOf(TilemapStarter::image()));
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    db->refresh();

    const int64_t flipX = int64_t(1) << 16, turn = int64_t(1) << 18;
    Tilemap map;
    map.columns = 6;
    map.rows = 4;
    map.pixelsPerUnit = 16;
    map.tileset = TilemapStarter::tileset("starter.png");
    TilemapLayer ground;
    ground.name = "Ground";
    ground.data = {-1, 26, -1, 28, -1, 31,                 //
                   16, 19, 20 | flipX, 19 | turn, 18, 31,  //
                   22, 22, 3, 7, 11, 15,                   //
                   6, 5, 14, 13, 12, 21};
    TilemapLayer bricks;
    bricks.name = "Bricks";
    bricks.data = {-1, -1, -1, -1, 17, 17, //
                   -1, -1, -1, -1, -1, -1, //
                   -1, -1, -1, -1, 17, -1, //
                   -1, -1, -1, -1, -1, -1};
    bricks.opacity = 0.5f;
    map.layers = {ground, bricks};
    const AssetID id = db->createTilemap(map, "Maps/starter.tilemap");
    const std::shared_ptr<const PrefabAsset> prefab = db->prefab(AssetReference(id));
    ASSERT_TRUE(prefab);

    World world;
    ASSERT_EQ(instantiate(world, *prefab).size(), 1u);
    Camera lens;
    lens.fovY = 0.5f;
    lens.clearColor = {0.1f, 0.1f, 0.15f, 1};
    world.spawn(Transform::looking({3, 2, 9.2f}, {3, 2, 0}, {0, 1, 0}), lens);
    world.spawn(Transform(), SceneEnvironment{});
    world.time.elapsed = 0.3;
    runTilemapMotion(world);
    world.propagateTransforms(JobSystem::shared());

    auto renderer = makeRenderer(RenderQuality::low);
    renderer->setAssets(db);
    renderer->setBlocksOnAssetLoading(true);
    test::TestSceneHost host(shared(), {192, 128}, RenderQuality::low);
    const std::optional<Image> frame = renderFrame(*renderer, world, host);
    ASSERT_TRUE(frame);
    test::expectMatchesReference(*frame, "tilemap_prefab_frame");
    renderer.reset();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}
