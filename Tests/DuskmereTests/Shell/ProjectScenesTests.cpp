// The default project's baked scenes, played: the hub boots clean, and a
// warp through every map lands in its scene with its static geometry.
#include "Duskmere/GameData/TileMath.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineScene/World/Name.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using quarn::Key;

/// The baked rectangles of one kind of tile in the world.
int64_t baked(quarn::World& world, const std::string& kind) {
    int64_t count = 0;
    world.query<quarn::Name, quarn::MeshArray>([&](quarn::Entity, const quarn::Name& name, const quarn::MeshArray&) {
        if (name.value.rfind(kind + " ", 0) == 0) ++count;
    });
    return count;
}

TEST(ProjectScenes, EveryMapLoadsFromItsBakedSceneWithoutAStaleMessage) {
    // The engine's components, as the player knows them.
    quarn::GamePlayer::registerEngineComponents();
    test::DefaultProjectCopy project{"Data", "Levels", "Scenes"};
    test::Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    EXPECT_EQ(s.logCount("Duskmere: ERROR"), 0) << ::testing::PrintToString(s.logged);
    EXPECT_EQ(s.logCount("Duskmere: Levels/levels_build.json missing"), 0);
    EXPECT_EQ(game->state, AppState::title);
    EXPECT_GT(baked(*s.world, "wall"), 0);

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
        EXPECT_GT(baked(*s.world, "wall"), 0);
        EXPECT_GT(baked(*s.world, "floor"), 0);
        const LevelsFile::MapInfo& info = game->data->levels.maps.at(map);
        EXPECT_EQ(TileMath::tile(game->player->position), tile(info.entry));
    }
    EXPECT_EQ(s.logCount("Duskmere: ERROR"), 0) << ::testing::PrintToString(s.logged);
}

} // namespace
} // namespace duskmere
