/*
 * Drives a game booted on the hub scene through its flows: continue, new game, death, fades,
 * saving, quitting and the ending. Each test builds a Booted, calls the game's methods directly
 * and then reads back its state, its toasts and log, or what SaveStore has on disk. Map changes
 * and deaths run behind a fade, so their results are checked after settle() rather than right
 * after the call.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace duskmere {
namespace {

namespace fs = std::filesystem;

using test::GameProject;
using test::Session;

// A booted game on the hub scene, on the title.
struct Booted {
    // Declared before the session, which opens its database from it. Members are destroyed in
    // reverse order, so the session also goes first.
    GameProject project;
    Session session{project.open()};
    DuskmereGame* game = nullptr;

    // The game is looked up only after one frame has run on the loaded scene. It can still be null
    // here, so the first test asserts it.
    Booted() {
        session.load("Scenes/hub.scene");
        session.frame();
        game = session.game();
    }
    /// Frames until the fade has run its action and cleared.
    void settle() { session.frames(80); }
    // Needs a live player, so it can't be called on the title or in the ending.
    Tile playerTile() const { return TileMath::tile(game->player->position).value(); }
};

TEST(GameFlows, TheStandTileIsTheFirstOpenNeighbourInsideTheGrid) {
    Booted b;
    ASSERT_TRUE(b.game);
    struct Case {
        Tile tile;
        const char* map;
        Tile expected;
    };
    // Hub and boss are the fixture's small grids. The last row uses the extreme coordinates, where
    // stepping to a neighbour would overflow an int; the tile must come back unchanged.
    const Case cases[] = {
        {{4, 1}, "hub", {4, 2}},                    // below the shrine
        {{0, 0}, "hub", {0, 0}},                    // enclosed: the tile itself
        {{0, 3}, "hub", {1, 3}},                    // the open edge is never chosen
        {{2, 5}, "boss", {2, 6}},
        {{3, 3}, "nowhere", {3, 3}},                // no grid: unchanged
        {{INT32_MAX, INT32_MIN}, "hub", {INT32_MAX, INT32_MIN}},
    };
    for (const Case& c : cases) {
        const Tile got = b.game->adjacentStandTile(c.tile, c.map);
        EXPECT_EQ(got, c.expected) << c.tile.x << "," << c.tile.y << " " << c.map;
    }
}

TEST(GameFlows, ContinueNeedsACompatibleSaveAndStandsNextToItsCheckpoint) {
    Booted b;
    b.game->continueGame();
    EXPECT_EQ(b.session.toasts().back(), "No save found");
    EXPECT_EQ(b.game->state, AppState::title);

    // The folder is made by hand because this file is written directly, not through
    // SaveStore::save.
    fs::create_directories(SaveStore::directory());
    quarn::test::writeText(SaveStore::directory() / "duskmere_save.json", R"({"version": 7})");
    b.game->continueGame();
    // rfind at position 0 tests for a prefix. The earlier "No save found" would not match, so this
    // toast has to be a new one.
    EXPECT_EQ(b.session.toasts().back().rfind("Save", 0), 0u) << b.session.toasts().back();
    EXPECT_EQ(b.game->state, AppState::title);

    SaveData saved;
    saved.map = "hub";
    saved.checkpoint = std::vector<int64_t>{4, 1};
    saved.maxHearts = 4;
    saved.shards = 12;
    SaveStore::save(saved);
    b.game->continueGame();
    EXPECT_EQ(b.game->state, AppState::playing);
    // The saved checkpoint {4, 1} is the shrine itself; the player is put on the open tile below
    // it, {4, 2}.
    EXPECT_EQ(b.playerTile(), (Tile{4, 2}));
    // Health counts two points to a heart: 4 saved hearts give 8.
    EXPECT_EQ(b.game->player->health, 8);
    EXPECT_EQ(b.game->progress.shards, 12);
    EXPECT_TRUE(b.game->progress.visitedMaps);
}

TEST(GameFlows, ContinueBoundsTheSavedHeartsByTheCap) {
    Booted b;
    struct Case {
        int64_t saved, expected;
    };
    // The fixture's cap is 8 hearts.
    for (const Case& c : {Case{99, 8}, Case{8, 8}, Case{3, 3}, Case{0, 1}, Case{-5, 1}}) {
        SaveData saved;
        saved.map = "hub";
        saved.maxHearts = c.saved;
        SaveStore::save(saved);
        // The previous round left the game playing, so each round is put back on the title before
        // it continues.
        b.game->state = AppState::title;
        b.game->continueGame();
        EXPECT_EQ(b.game->progress.maxHearts, c.expected) << c.saved;
    }
}

TEST(GameFlows, DeathReturnsToTheCheckpointTheBossMapOrTheStart) {
    struct Case {
        const char* what;
        std::string map;
        std::optional<std::vector<int64_t>> checkpoint;
        std::string expectedMap;
        Tile expected;
    };
    const Case cases[] = {
        {"no checkpoint: the hub's start tile", "hub", std::nullopt, "hub", {4, 4}},
        {"the saved checkpoint", "hub", std::vector<int64_t>{4, 1}, "hub", {4, 2}},
        {"the boss map keeps its own", "boss", std::vector<int64_t>{4, 1}, "boss", {2, 6}},
    };
    for (const Case& c : cases) {
        // A fresh game for each case, so the death count starts over and must end at 1.
        Booted b;
        b.game->newGame(std::nullopt);
        b.settle();
        b.game->progress.checkpoint = c.checkpoint;
        // The saved map is the hub even in the boss case, so a return to the boss map has to come
        // from where the player died.
        b.game->progress.map = "hub";
        if (c.map != "hub") {
            b.session.frame();
            b.game->loadMap(c.map, std::nullopt);
            b.session.frames(2);
        }
        // Lowered first, so the 6 expected below shows that the respawn restored it.
        b.game->player->health = 1;
        b.game->playerDied();
        b.settle();
        ASSERT_TRUE(b.game->level) << c.what;
        EXPECT_EQ(b.game->level->name, c.expectedMap) << c.what;
        EXPECT_EQ(b.playerTile(), c.expected) << c.what;
        EXPECT_EQ(b.game->player->health, 6) << c.what;
        EXPECT_EQ(b.game->progress.deaths, 1) << c.what;
        EXPECT_EQ(b.game->fadeAlpha, 0) << c.what;
    }
}

TEST(GameFlows, AFadeOutWhileTheScreenIsCoveredStillRunsItsAction) {
    Booted b;
    b.game->newGame(std::nullopt);  // covered at once, fading in
    ASSERT_EQ(b.game->fadeAlpha, 1);
    int ran = 0;
    b.game->fadeOut(0.5f, quarn::vec4(0, 0, 0, 0), [&] { ++ran; });
    b.session.frame();
    // One frame is enough although the fade lasts half a second: the screen is already covered, so
    // there is nothing to wait for. The action must run exactly once.
    EXPECT_EQ(ran, 1);
}

TEST(GameFlows, ADeathFallbackOffTheGridBecomesTheEntryTile) {
    Booted b;
    b.game->data->levels.maps.at("boss").checkpoints.clear();  // falls back to (12, 19), off this grid
    b.game->newGame("boss");
    b.settle();
    ASSERT_EQ(b.game->level->name, "boss");
    // Moved off the entry tile, so that ending on {4, 6} shows the respawn placed the player.
    b.game->player->place(Tile{6, 3}, *b.game);
    b.game->playerDied();
    b.settle();
    EXPECT_EQ(b.game->progress.deaths, 1);
    EXPECT_EQ(b.playerTile(), (Tile{4, 6}));
}

TEST(GameFlows, SavingQuittingAndTheEnding) {
    Booted b;
    b.game->newGame(std::nullopt);
    b.session.frames(3);
    b.game->level->reveal(Tile{4, 4});
    ASSERT_TRUE(b.game->writeSave());
    SaveStore::LoadResult loaded = SaveStore::load();
    ASSERT_EQ(loaded.kind, SaveStore::LoadResult::Kind::ok);
    EXPECT_EQ(loaded.save->map, "hub");
    EXPECT_EQ(SaveStore::decodeBits(loaded.save->mapRevealed.at("hub"), 80), b.game->level->revealed);

    // Quitting keeps the checkpoint's progress with the time and deaths of now.
    b.game->progress.shards = 50;
    b.game->progress.deaths = 3;
    b.session.frames(30);
    // Read before quitting: the 80 frames of settle() that follow must not add to the saved time.
    const double playTime = b.game->progress.playTimeS;
    b.game->quitToTitle();
    b.settle();
    EXPECT_EQ(b.game->state, AppState::title);
    loaded = SaveStore::load();
    // The 50 shards came after the last writeSave, so the save still holds 0.
    EXPECT_EQ(loaded.save->shards, 0);
    EXPECT_EQ(loaded.save->deaths, 3);
    EXPECT_EQ(loaded.save->playTimeS, playTime);
    // 3 + 30 frames at 60 a second make about 0.55 s.
    EXPECT_GT(loaded.save->playTimeS, 0.4);

    b.game->newGame(std::nullopt);
    b.session.frames(3);
    b.game->bossDefeated();
    // Checked before another frame runs, while the timer still has its full value.
    EXPECT_EQ(b.game->audio->duckTimer, 1.5f);
    b.settle();
    EXPECT_EQ(b.game->state, AppState::ending);
    EXPECT_FALSE(b.game->level || b.game->player);
    EXPECT_EQ(b.game->fadeAlpha, 0);
    EXPECT_TRUE(SaveStore::load().save->bossDefeated);
}

TEST(GameFlows, AFailedSaveSaysSoAndKeepsTheLastOne) {
    Booted b;
    b.game->newGame(std::nullopt);
    ASSERT_TRUE(b.game->writeSave());
    const std::optional<SaveData> kept = b.game->lastCheckpointSave;
    fs::remove_all(SaveStore::directory());
    // A plain file now sits at the directory's path, so no save can be written inside it.
    quarn::test::writeText(SaveStore::directory(), "not a folder");
    // Makes the current progress differ from the kept save; a failed write that stored it anyway
    // would show in the comparison below.
    b.game->progress.shards = 5;
    EXPECT_FALSE(b.game->writeSave());
    EXPECT_EQ(b.session.toasts().back(), "Save failed");
    EXPECT_EQ(b.session.logCount("Duskmere: save failed: "), 1);
    EXPECT_EQ(b.game->lastCheckpointSave, kept);
    fs::remove(SaveStore::directory());
}

TEST(GameFlows, MissingGridsAndMalformedTilesNeverReadOutsideTheGrid) {
    Booted b;
    // A malformed start tile: the map's entry tile instead.
    b.game->data->levels.start.tile = {7};
    // A tile needs two numbers and this one has one.
    b.game->newGame(std::nullopt);
    EXPECT_EQ(b.playerTile(), (Tile{4, 4}));
    // A malformed entry, and an arrival off the grid: the first standable tile.
    b.game->data->levels.maps.at("hub").entry = {1, 4294967296};
    // 4294967296 is 2^32, which a plain cast to 32 bits would turn into 0, making the bad entry
    // look like {1, 0}.
    b.game->startPlaying("hub", std::nullopt);
    EXPECT_EQ(b.playerTile(), (Tile{2, 1}));
    // The entry is still malformed here, so an arrival off the grid can't fall back to it either.
    b.game->startPlaying("hub", Tile{-3, 40});
    EXPECT_EQ(b.playerTile(), (Tile{2, 1}));

    // A map without a grid loads nothing, and the game keeps running.
    b.game->data->grids.erase("hub");
    b.game->loadMap("hub", std::nullopt);
    // The level from the startPlaying above must be gone, not left in place.
    EXPECT_FALSE(b.game->level);
    b.session.frames(5);
    // The same object as at boot: the game was neither dropped nor replaced.
    EXPECT_EQ(b.session.game(), b.game);
}

} // namespace
} // namespace duskmere
