/*
 * Checks a level's life from building to teardown: what it spawns, what it answers about tiles and
 * collisions, and what a step does to the player and camera. Each test boots a game, builds a
 * level from a few lines of text and compares it with values worked out by hand from the grid. The
 * levels share that game's world, progress and level data, so a test sets the player, saved flags
 * or map entries there first when the call under test reads them.
 */
#include "Duskmere/World/Level.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duskmere {
namespace {

// A booted game on the hub scene; levels are built beside its own from small
// grids under the hub's entry in the levels file.
struct LevelBench {
    test::GameProject project;
    // Opens the project above, so it has to be declared after it.
    test::Session session{project.open()};
    DuskmereGame* game = nullptr;

    LevelBench() {
        session.load("Scenes/hub.scene");
        session.frame();
        game = session.game();
    }
    // Rows end in a newline, and a tile is named by column, then row, both from 0. A map name
    // other than the default gives a grid without an entry in the levels file.
    std::unique_ptr<Level> build(const std::string& text, const std::string& map = "hub") {
        return std::make_unique<Level>(map, LevelGrid(map, text), *game, false);
    }
};

TEST(Level, BuildsItsRootLightsExitsAndRingsAndTearsThemDown) {
    LevelBench b;
    ASSERT_TRUE(b.game);
    // The world positions in these tests are worked out for tiles 2 units wide: the centre of
    // column c lies at 2c + 1.
    ASSERT_EQ(TileMath::size(), 2.0f);
    quarn::World& world = *b.game->world;
    auto level = b.build("*.*.*.*\n..1..O.\n*.*.*.O\n");
    ASSERT_TRUE(world.isAlive(level->root));
    EXPECT_EQ(world.get<quarn::Name>(level->root)->value, "map_hub");
    EXPECT_TRUE(world.has<DuskmereSpawned>(level->root));

    // Every third crystal in reading order: the 1st, 4th and 7th.
    ASSERT_EQ(level->lights.size(), 3u);
    // The first row holds crystals 1 to 4 in columns 0, 2, 4 and 6, the last row 5 to 7 in columns
    // 0, 2 and 4. The 4th is thus at column 6, row 0, or (13, 1), and the 7th at column 4, row 2,
    // or (9, 5).
    const quarn::vec3 expected[] = {{1, 1.6f, 1}, {13, 1.6f, 1}, {9, 1.6f, 5}};
    for (std::size_t i = 0; i < 3; ++i) {
        const quarn::Entity light = level->lights[i];
        EXPECT_EQ(world.get<quarn::Transform>(light)->position, expected[i]) << i;
        EXPECT_EQ(world.get<quarn::Name>(light)->value, "crystal light");
        const quarn::PointLight point = *world.get<quarn::PointLight>(light);
        EXPECT_EQ(point.color, (quarn::vec3{1, 0, 1}));  // the fixture palette has no crystal colour
        EXPECT_EQ(point.intensity, 4);
        EXPECT_EQ(point.range, 3);
        EXPECT_EQ(world.parent(light), level->root);
    }
    ASSERT_EQ(level->exits.size(), 1u);
    EXPECT_EQ(level->exits.at(Tile{2, 1}).to, "zone1");
    EXPECT_EQ(level->rings, (std::vector<Tile>{{5, 1}, {6, 2}}));
    // The tile's centre is (11, 3); the anchor sits 0.45 back from it on both axes.
    EXPECT_EQ(level->ringAnchor({5, 1}), (quarn::vec3{10.55f, 1.6f, 2.55f}));
    EXPECT_EQ(level->key({3, 10}), "hub:3,10");
    EXPECT_EQ(level->key({-2, 0}), "hub:-2,0");

    // The particle pools hang below the root; teardown leaves nothing of
    // the map spawned.
    ASSERT_TRUE(level->fx);
    EXPECT_EQ(world.parent(level->fx->root), level->root);
    // Spawned without a parent, so destroying the root and what hangs below it would not be enough
    // to remove the trail.
    level->swordTrail = Level::SwordTrail{world.spawn(DuskmereSpawned{}), 0.1f};
    level->setColliderDebug(true);
    std::vector<quarn::Entity> spawned{level->swordTrail->entity, level->fx->cubes[0].entity};
    spawned.insert(spawned.end(), level->colliderDebug.begin(), level->colliderDebug.end());
    // The handles are copied before teardown, so the checks do not depend on what it leaves in the
    // level's own lists.
    const quarn::Entity root = level->root, light = level->lights[1];
    level->teardown(*b.game);
    EXPECT_FALSE(world.isAlive(root));
    EXPECT_FALSE(world.isAlive(light));
    for (quarn::Entity e : spawned) EXPECT_FALSE(world.isAlive(e));
}

TEST(Level, FadesTheSwordTrailLightsTheAimedRingAndMarksColliders) {
    LevelBench b;
    ASSERT_TRUE(b.game);
    b.game->player = std::make_unique<Player>(*b.game);
    quarn::World& world = *b.game->world;
    auto level = b.build("#.O\n..O\n");
    const quarn::MeshRenderer plain(quarn::MeshHandle::cube, quarn::MaterialHandle::default_);
    const quarn::Entity trail = world.spawn(plain);
    level->swordTrail = Level::SwordTrail{trail, 0.12f};
    const quarn::Entity near = world.spawn(plain), far = world.spawn(plain);
    // Replaces the level's ring visuals with plain cubes, so the tint and glow read below can only
    // come from syncVisuals.
    level->ringVisuals = {{Tile{2, 0}, near}, {Tile{2, 1}, far}};
    b.game->player->highlightedRing = Tile{2, 0};

    level->syncVisuals(0.06f, *b.game);
    // Half of the trail's 0.12 seconds is used up here; the second call of 0.06 brings it to zero,
    // which must clear the field and destroy the entity.
    EXPECT_NEAR(world.get<quarn::MeshRenderer>(trail)->opacity, 0.35f, 1e-5f);
    EXPECT_EQ(world.get<quarn::MeshRenderer>(near)->tint, (quarn::vec3{0.6f, 1.4f, 1.5f}));
    EXPECT_EQ(world.get<quarn::MeshRenderer>(near)->emissiveStrength, 1);  // time 0
    EXPECT_EQ(world.get<quarn::MeshRenderer>(far)->tint, (quarn::vec3{1, 1, 1}));
    EXPECT_EQ(world.get<quarn::MeshRenderer>(far)->emissiveStrength, 0);
    level->syncVisuals(0.06f, *b.game);
    EXPECT_FALSE(level->swordTrail);
    EXPECT_FALSE(world.isAlive(trail));

    level->setColliderDebug(true);
    // Only the '#' gets a marker, not the two rings. It is in column 0, row 0, hence the centre at
    // (1, 1, 1).
    ASSERT_EQ(level->colliderDebug.size(), 1u);
    const quarn::MeshRenderer marker = *world.get<quarn::MeshRenderer>(level->colliderDebug[0]);
    EXPECT_EQ(marker.opacity, 0.18f);
    EXPECT_FALSE(marker.castsShadows);
    EXPECT_EQ(marker.emissiveStrength, 0);
    EXPECT_EQ(marker.mesh, quarn::MeshHandle::cube);
    EXPECT_EQ(world.get<quarn::Transform>(level->colliderDebug[0])->position, (quarn::vec3{1, 1, 1}));
    level->setColliderDebug(false);
    EXPECT_TRUE(level->colliderDebug.empty());
    level->teardown(*b.game);
}

TEST(Level, RevealsADiscAndRestoresTheSavedCells) {
    LevelBench b;
    const std::string open = std::string(20, '.') + "\n";
    std::string text;
    for (int i = 0; i < 20; ++i) text += open;
    auto level = b.build(text);
    level->reveal({10, 10});
    int64_t count = 0;
    for (bool on : level->revealed) count += on;
    EXPECT_EQ(count, 113);  // the radius-6 disc of the 13 x 13 window
    // Exactly 6 tiles away: 36 is not above 36, so the rim belongs to the disc.
    EXPECT_TRUE(level->isRevealed(16, 10));
    EXPECT_TRUE(level->isRevealed(10, 4));
    EXPECT_FALSE(level->isRevealed(15, 14));  // 25 + 16 > 36
    // Tiles off the grid answer false, on the low side and one past the last row.
    EXPECT_FALSE(level->isRevealed(-1, 10));
    EXPECT_FALSE(level->isRevealed(10, 20));

    auto corner = b.build(text);
    // Three quarters of this disc's surroundings lie off the grid, so revealing has to clip at the
    // edges.
    corner->reveal({0, 0});
    EXPECT_TRUE(corner->isRevealed(6, 0));
    EXPECT_FALSE(corner->isRevealed(5, 4));

    // A later level of the same map starts from the saved flags; a corrupt
    // entry reads all false.
    b.game->progress.mapRevealed["hub"] = SaveStore::encodeBits(level->revealed);
    EXPECT_EQ(b.build(text)->revealed, level->revealed);
    b.game->progress.mapRevealed["hub"] = "not bits!";
    // The fallback still has one flag for each of the 20 x 20 tiles.
    EXPECT_EQ(b.build(text)->revealed, std::vector<bool>(400, false));
}

TEST(Level, ResolvesCirclesAgainstSolidCells) {
    LevelBench b;
    auto middle = b.build("...\n.#.\n...\n");
    auto inside = b.build(".#.\n#..\n...\n");
    // A circle of radius 0.4 that just touches the corner at (2, 2) along the diagonal has its
    // centre this far back on each axis, about 0.283.
    const float d = 0.4f / std::sqrt(2.0f);
    struct Case {
        const Level* level;
        quarn::vec2 at, expected;
    };
    // The solid cell of the middle grid spans 2 to 4 on both axes. From (2.5, 3) the face at x = 2
    // is nearest, 0.5 away, so the circle ends at 2 - 0.4 = 1.6. In the inside grid one wall
    // pushes along each axis, and both pushes must hold at the end.
    const Case cases[] = {
        {middle.get(), {2.5f, 3.0f}, {1.6f, 3.0f}},          // inside the box: out by the nearest face
        {middle.get(), {1.8f, 1.8f}, {2 - d, 2 - d}},        // over the corner: out along the diagonal
        {middle.get(), {1.0f, 1.0f}, {1.0f, 1.0f}},          // clear
        {inside.get(), {2.1f, 2.1f}, {2.4f, 2.4f}},          // the inside corner of two walls
        {middle.get(), {0.2f, 3.0f}, {0.4f, 3.0f}},          // outside the grid is solid
    };
    for (const Case& c : cases) {
        const quarn::vec2 got = c.level->resolveCircle(c.at, 0.4f);
        EXPECT_NEAR(got.x, c.expected.x, 1e-5f) << c.at.x << "," << c.at.y;
        EXPECT_NEAR(got.y, c.expected.y, 1e-5f) << c.at.x << "," << c.at.y;
    }
    // The caller's own test for solid cells takes the place of the grid's; as it rejects every
    // cell, even a centre inside the box stays put.
    const quarn::vec2 free = middle->resolveCircle({2.5f, 3.0f}, 0.4f, [](int64_t, int64_t) { return false; });
    EXPECT_EQ(free, (quarn::vec2{2.5f, 3.0f}));
}

TEST(Level, AnswersTileQueriesAndSafeGround) {
    LevelBench b;
    auto level = b.build("....\n.._.\n1...\n.#..\n");
    struct Case {
        quarn::vec3 at;
        char tile;
        bool hazard, safe;
    };
    // Columns and rows come from halving the position: (3.6, 3) is column 1, row 1, an open tile,
    // but the pit begins at x = 4, only 0.4 away. A position outside the grid, or one that is not
    // a number, reads as solid '#'.
    const Case cases[] = {
        {{1, 0, 1}, '.', false, true},
        {{5, 0, 3}, '_', true, false},
        {{3.6f, 0, 3}, '.', false, false},  // a probe reaches the pit
        {{1, 0, 5}, '1', false, false},     // an exit tile
        {{1, 0, 3.6f}, '.', false, false},  // a probe reaches the exit
        {{3, 0, 7}, '#', false, false},     // solid
        {{-1, 0, 1}, '#', false, false},    // outside
        {{7.5f, 0, 7.5f}, '.', false, true},
        {{NAN, 0, 1}, '#', false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(level->tileChar(c.at), c.tile) << c.at.x << "," << c.at.z;
        EXPECT_EQ(level->isHazard(c.at), c.hazard) << c.at.x << "," << c.at.z;
        EXPECT_EQ(level->isSafeGround(c.at), c.safe) << c.at.x << "," << c.at.z;
    }
}

TEST(Level, TakesExitsOnlyInFreeStatesAndFramesTheBossFight) {
    LevelBench b;
    auto level = b.build("1..\n...\n");
    b.game->player = std::make_unique<Player>(*b.game);
    b.game->player->place({0, 0}, *b.game);
    // Cleared by hand, so that a lock seen later was set by a step.
    b.game->transitionLock = false;
    b.game->player->state = Player::State::hurt;
    level->step(1.0f / 60, *b.game);
    EXPECT_FALSE(b.game->transitionLock);
    // Being hurt holds back the exit only; the same step still uncovers the map around the player.
    EXPECT_TRUE(level->isRevealed(2, 1));
    b.game->player->state = Player::State::normal;
    level->step(1.0f / 60, *b.game);
    EXPECT_TRUE(b.game->transitionLock);  // the warp's fade holds the game
    EXPECT_NEAR(level->time, 2.0f / 60, 1e-6f);

    EXPECT_FALSE(level->cameraFraming(*b.game));
    level->boss = std::make_unique<Wyrm>(*b.game, *level, Tile{1, 1});
    level->boss->framesCamera = true;
    level->boss->head = {20, 5, 20};
    // Set apart from the tile the player was placed on, so the target shows which position the
    // framing follows.
    b.game->player->renderPosition = {10, 0, 10};
    const std::optional<CameraFraming> framing = level->cameraFraming(*b.game);
    ASSERT_TRUE(framing);
    // The target lies 30 % of the way from player to head: 10 + 0.3 * (20 - 10) = 13. The head's
    // height of 5 is left out, or y would be 1.5.
    EXPECT_NEAR(framing->target.x, 13, 1e-5f);
    EXPECT_NEAR(framing->target.y, 0, 1e-5f);
    EXPECT_NEAR(framing->target.z, 13, 1e-5f);
    EXPECT_EQ(framing->distance, 28);
}

TEST(Level, SkipsMalformedMapEntriesWithOneLine) {
    LevelBench b;
    // Both entries are added before the build, as the level reads them while it is constructed.
    // The first has no character, the second only one coordinate for its arrival tile.
    b.game->data->levels.maps["hub"].exits.push_back({"", "zone2", {1, 1}});
    b.game->data->levels.maps["hub"].exits.push_back({"5", "zone2", {1}});
    auto level = b.build("1.5\n");
    // Only the '1' counts: the '5' stands in the grid, but its entry was dropped.
    EXPECT_EQ(level->exits.size(), 1u);
    EXPECT_TRUE(b.session.logs("Duskmere: an exit of hub to zone2 names no character; skipped"));
    EXPECT_TRUE(b.session.logs("Duskmere: the exit '5' of hub has no arrival tile; skipped"));
    // A map without an entry is still built from its grid, just with no exits.
    auto stray = b.build("..\n", "nowhere");
    EXPECT_TRUE(stray->exits.empty());
    EXPECT_TRUE(b.session.logs("Duskmere: map nowhere has no entry in the levels file; built without one"));
}

} // namespace
} // namespace duskmere
