/*
 * Runs arena fights and guarded-room doors on small text maps, stepping the level by hand. Each
 * test builds its level on its own bench, places a knight by tile, calls the level's step
 * functions and then reads back state such as doors, pickups, toasts and progress. The level
 * advances only through those calls, so the order of placing, stepping and checking is itself the
 * scenario. A tile (x, y) has its centre at world (2x + 1, 2y + 1), which links the tile pairs to
 * the raw positions.
 */
#include "Duskmere/GameData/LevelsFile.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Pickups.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Props.h"
#include "DuskmereTests/World/PropTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duskmere {
namespace {

constexpr float arenaDT = 1.0f / 60.0f;

// The hall of zone3 spans columns 1 to 8 and rows 4 to 6; it shuts the door
// on (3, 3) and reveals the pedestal on (4, 4).
const char* hallGrid = "##########\n#........#\n#........#\n#..D.....#\n#...v....#\n#.s......#\n#........#\n##########\n";

TEST(Arena, StartsOneTileInsideShutsItsDoorAndClearsWhenEveryEnemyIsDead) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    auto level = b.build("zone3", hallGrid);
    ArenaState& hall = *level->props.arenas.at(0);
    // The slime inside waits for the fight.
    EXPECT_TRUE(level->enemies.empty());
    ASSERT_EQ(hall.spawns.size(), 1u);
    EXPECT_EQ(hall.spawns[0], (std::pair<char, Tile>{'s', {2, 5}}));
    Door& door = *level->props.doors.at({3, 3});
    door.open = true;  // open before the fight
    // Fully open, so shutting and reopening must each run the animation over its whole range, 1 to
    // 0 and back.
    door.anim = 1;
    Pedestal& charm = *level->props.pedestals.at({4, 4});
    ASSERT_TRUE(charm.hidden);

    Player knight(game);
    auto step = [&](int n = 1) {
        for (int i = 0; i < n; ++i) level->stepProps(arenaDT, game, knight);
    };
    // Standing on the hall's edge is not enough: the fight needs the knight a tile further in, as
    // on (3, 5).
    knight.place({2, 4}, game);  // on the border row
    step();
    EXPECT_FALSE(hall.active);
    knight.place({3, 5}, game);
    // Being pulled holds the fight off even on an inner tile; the same tile starts it on the first
    // step after the state is normal again.
    knight.state = Player::State::grapplePull;  // pulled through
    step();
    EXPECT_FALSE(hall.active);
    knight.state = Player::State::normal;
    step();
    ASSERT_TRUE(hall.active);
    EXPECT_EQ(b.played("sfx_arena_close"), 1);
    ASSERT_EQ(hall.spawned.size(), 1u);
    EXPECT_EQ(level->enemies.size(), 1u);
    EXPECT_EQ(hall.spawned[0]->state, Enemy::State::spawning);
    EXPECT_TRUE(door.arenaLock);
    // 36 steps of 1/60 s make 0.6 s, enough for the door to reach its end value exactly. The shut
    // door must then also block its cell for navigation.
    step(36);
    EXPECT_EQ(door.anim, 0);
    EXPECT_TRUE(level->nav.solid[level->nav.index(3, 3)]);

    // A split child joins the fight: the parent's death alone clears nothing.
    auto child = std::make_shared<Enemy>(Enemy::Kind::mini, 99, hall.spawned[0]->pos, game);
    // The child enters the fight through its parent: spawned grows from one to two, and the clear
    // waits until both are dead.
    level->childSpawns(hall.spawned[0], child);
    ASSERT_EQ(hall.spawned.size(), 2u);
    hall.spawned[0]->dead = true;
    step();
    EXPECT_TRUE(hall.active);
    child->dead = true;
    step();
    EXPECT_FALSE(hall.active);
    EXPECT_TRUE(hall.cleared);
    EXPECT_EQ(game.progress.arenasCleared, (std::vector<std::string>{"zone3_hall"}));
    const std::vector<std::string> toasts = b.session->toasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Arena cleared"), toasts.end());
    EXPECT_FALSE(door.arenaLock);
    EXPECT_FALSE(charm.hidden);
    step(36);
    EXPECT_EQ(door.anim, 1);  // open again as before the fight

    // Built again after the clear: the held-back slime never comes back.
    auto again = b.build("zone3", hallGrid);
    // This level comes from the same game, whose progress now lists zone3_hall, so the arena
    // starts out cleared.
    EXPECT_TRUE(again->props.arenas[0]->cleared);
    EXPECT_TRUE(again->props.arenas[0]->spawns.empty());
    EXPECT_TRUE(again->enemies.empty());
    EXPECT_FALSE(again->props.pedestals.at({4, 4})->hidden);
}

TEST(Arena, AnEmptyFightClearsAtOnceAndShardsFallOnTheFirstFreeCellOfTheScan) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    // The glade spans columns 1 to 8 and rows 5 to 6: its centre cell (4, 5)
    // is a wall, and so is (3, 4), where the scan starts.
    auto level = b.build("zone1", "##########\n#........#\n#........#\n#........#\n#..#.....#\n#...#....#\n#........#\n##########\n");
    ArenaState& glade = *level->props.arenas.at(0);
    EXPECT_TRUE(glade.spawns.empty());
    // Started directly, without a knight walking in; the knight placed below stands outside the
    // glade, and the fight still clears in one step.
    level->startArena(glade, game);
    EXPECT_TRUE(glade.active);
    Player knight(game);
    knight.place({1, 1}, game);
    level->stepArenas(game, knight);
    EXPECT_TRUE(glade.cleared);
    ASSERT_EQ(level->pickups.size(), 10u);
    for (const auto& p : level->pickups) {
        // The scan runs along x first: after the wall on (3, 4) comes (4, 4), whose centre is 2 *
        // 4 + 1 = 9 on both axes.
        EXPECT_NEAR(p->pos.x, 9, 0.01f);  // (4, 4)
        EXPECT_NEAR(p->pos.z, 9, 0.01f);
    }
}

TEST(Arena, ARoomClearDoorOpensForGoodOnceItsGuardsAreDead) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    auto level = b.build("zone2", "#######\n#..D..#\n#.....#\n#######\n");
    Door& door = *level->props.doors.at({3, 1});
    // The rule is set after the build, so the matching roomClear entry has to be added by hand
    // below. The rect reads as columns 1 to 5, row 2.
    door.rule = LevelsFile::OpensWhen{"room_clear", std::nullopt, std::nullopt, LevelsFile::Rect{{1, 5}, {2, 2}}};
    // World (5, 5) is the centre of tile (2, 2), inside the rect. The guard is not added to
    // level->enemies; its dead flag is what the door waits for.
    auto guard = std::make_shared<Enemy>(Enemy::Kind::slime, 50, quarn::vec3(5, 0, 5), game);
    level->props.roomClear.push_back({{3, 1}, *door.rule->rect, {guard}});
    Player knight(game);
    knight.place({1, 2}, game);
    level->stepProps(arenaDT, game, knight);
    EXPECT_FALSE(door.open);
    guard->dead = true;
    level->stepProps(arenaDT, game, knight);
    EXPECT_TRUE(door.permanent);
    EXPECT_EQ(b.session->toasts().back(), "Door opened");
    EXPECT_EQ(game.progress.doorsOpen, (std::vector<std::string>{"zone2:3,1"}));
}

TEST(Arena, ASplitSlimesMinisKeepItsRoomClearDoorShut) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    // The map's door on (3, 1) opens once the room of row 2 is clear; the
    // slime there is its one guard when the map is built.
    LevelsFile::MapInfo& info = game.data->levels.maps.at("zone2");
    info.doors = {{{3, 1}, {"room_clear", std::nullopt, std::nullopt, LevelsFile::Rect{{1, 6}, {2, 2}}}}};
    auto level = b.build("zone2", "########\n#..D...#\n#...s..#\n########\n");
    ASSERT_EQ(level->enemies.size(), 1u);
    ASSERT_EQ(level->props.roomClear.size(), 1u);
    // Holding the pointer keeps the slime readable after it has left level->enemies.
    const std::shared_ptr<Enemy> slime = level->enemies[0];
    Door& door = *level->props.doors.at({3, 1});
    Player knight(game);
    knight.place({1, 1}, game);
    auto killAll = [&] {
        // Looping over a copy keeps the iterators valid if a hit changes level->enemies, and
        // limits the pass to enemies present at its start.
        for (const std::shared_ptr<Enemy>& e : std::vector<std::shared_ptr<Enemy>>(level->enemies))
            e->takeHit(99, 0, {e->pos.x, e->pos.z}, false, game, *level);
        // 20 steps, a third of a second, let the deaths play out and the minis appear. Props are
        // not stepped here, so the door can react only to the explicit stepProps calls.
        for (int i = 0; i < 20; ++i) level->stepEnemies(arenaDT, game, knight);
    };

    killAll();
    ASSERT_TRUE(slime->dead);
    ASSERT_EQ(level->enemies.size(), 2u);  // its two minis
    level->stepProps(arenaDT, game, knight);
    EXPECT_FALSE(door.open);
    killAll();
    ASSERT_TRUE(level->enemies.empty());
    level->stepProps(arenaDT, game, knight);
    EXPECT_TRUE(door.permanent);
}

} // namespace
} // namespace duskmere
