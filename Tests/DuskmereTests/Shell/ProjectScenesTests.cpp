// The default project's baked scenes, played: the hub boots clean, and a
// warp through every map lands in its scene with its grid map's tiles drawn.
#include "Duskmere/GameData/TileMath.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/World/Name.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using quarn::Key;

/// The drawn tiles of one kind in the world: renderers whose mesh is one
/// the database imported from that kind's tile builds.
int64_t drawnTiles(quarn::World& world, quarn::AssetDatabase& db, const std::string& kind) {
    int64_t count = 0;
    world.query<quarn::MeshRenderer>([&](quarn::Entity, const quarn::MeshRenderer& look) {
        const std::optional<quarn::AssetReference> mesh = quarn::AssetReference::parse(look.mesh.key);
        const quarn::AssetRecord* record = mesh ? db.record(mesh->asset) : nullptr;
        if (!record || !record->path.starts_with("Models/Tiles/tile_" + kind + "_")) return;
        const std::shared_ptr<const quarn::ImportedAsset> asset = db.asset(mesh->asset);
        if (asset && asset->object(mesh->subAsset, quarn::AssetKind::mesh)) ++count;
    });
    return count;
}

/// How many entities the map's one grid-map instance links; 0 without exactly one.
int64_t instanceEntities(quarn::World& world, const std::string& map) {
    int64_t instances = 0, linked = 0;
    world.query<quarn::Name, quarn::PrefabInstance>(
        [&](quarn::Entity, const quarn::Name& name, const quarn::PrefabInstance& instance) {
            if (name.value != map || instance.prefab.subAsset != "prefab/" + map) return;
            ++instances;
            linked = int64_t(instance.entities.size());
        });
    return instances == 1 ? linked : 0;
}

TEST(ProjectScenes, EveryMapLoadsFromItsBakedSceneWithoutAStaleMessage) {
    // The engine's components, as the player knows them.
    quarn::GamePlayer::registerEngineComponents();
    test::DefaultProjectCopy project{"Data", "Levels", "Scenes", "Models/Tiles"};
    const std::shared_ptr<quarn::AssetDatabase> db = project.open();
    test::Session s(db);
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    EXPECT_EQ(s.logCount("Duskmere: ERROR"), 0) << ::testing::PrintToString(s.logged);
    EXPECT_EQ(s.logCount("Duskmere: Levels/levels_build.json missing"), 0);
    EXPECT_EQ(game->state, AppState::title);
    EXPECT_GT(instanceEntities(*s.world, "hub"), 0);
    EXPECT_GT(drawnTiles(*s.world, *db, "wall"), 0);

    s.tap(Key::space);
    s.tap(Key::enter);  // New Game
    ASSERT_EQ(game->state, AppState::playing);
    ASSERT_TRUE(game->level && game->player);
    EXPECT_EQ(game->level->name, "hub");
    EXPECT_EQ(TileMath::tile(game->player->position), (Tile{15, 11}));

    for (const char* map : {"zone1", "zone2", "zone3", "boss", "hub"}) {
        SCOPED_TRACE(map);
        s.tap(Key::f4);
        s.frames(3);
        game = s.game();
        ASSERT_TRUE(game && game->level && game->player);
        EXPECT_EQ(game->level->name, map);
        EXPECT_EQ(game->rootConfig.map, map);
        EXPECT_GT(instanceEntities(*s.world, map), 0);
        EXPECT_GT(drawnTiles(*s.world, *db, "wall"), 0);
        EXPECT_GT(drawnTiles(*s.world, *db, "floor"), 0);
        const LevelsFile::MapInfo& info = game->data->levels.maps.at(map);
        EXPECT_EQ(TileMath::tile(game->player->position), tile(info.entry));
    }
    EXPECT_EQ(s.logCount("Duskmere: ERROR"), 0) << ::testing::PrintToString(s.logged);
}

} // namespace
} // namespace duskmere
