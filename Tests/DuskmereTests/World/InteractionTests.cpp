/*
 * Plays through what the knight can use or pick up: shrines, tablet, boss door, relics and heart
 * vessels. Some tests build a level beside the game and call it directly, while those using
 * Playing run a whole session, place the knight, tap the interact key and let frames pass. Results
 * are read where a player would meet them, in toasts, dialogue, banner and the save on disk.
 * Progress, interface and save carry over from one press to the next, so toasts and dialogue are
 * cleared by hand between steps.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/World/PropTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace duskmere {
namespace {

namespace fs = std::filesystem;

// Takes tile units, not metres: 1.5 is the middle of tile 1, and 2.5 with the 2 m tiles used here
// is 5 m.
quarn::vec3 groundAt(float x, float z) { return {x * TileMath::size(), 0, z * TileMath::size()}; }

// Needs the whole text to match, so "Save failed" is not mistaken for "Saved".
bool hasToast(const DuskmereGame& game, const std::string& text) {
    return std::any_of(game.ui->toasts.begin(), game.ui->toasts.end(),
                       [&](const Overlay::Toast& t) { return t.text == text; });
}

TEST(Interaction, TheNearestTargetWithinItsReachWinsAndTiesKeepTheEarlier) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    // Lumen (1, 1), shrine (3, 1), shop (5, 1), boss door (7, 1).
    auto level = b.build("hub", "#########\n#N.C.S.X#\n#.......#\n#########\n");
    level->props.tablet.reset();  // the hub's entry places one
    Player knight(*b.game);
    using K = InteractTarget::Kind;
    struct Case {
        const char* what;
        float x, z;
        std::optional<InteractTarget> target;
    };
    const float s = TileMath::size();
    // At x 2.5 the knight is one tile from both Lumen and the shrine, and the tie goes to Lumen; a
    // tenth of a tile further the shrine is nearer. The other halfway rows repeat this for the
    // next pairs, giving the order npc, shrine, shop, boss door. The last row divides by the tile
    // size to stand 2.1 m from the shop, just outside its reach.
    const Case cases[] = {
        {"on Lumen", 1.5f, 1.5f, InteractTarget{K::npc, {1, 1}}},
        {"halfway between Lumen and the shrine", 2.5f, 1.5f, InteractTarget{K::npc, {1, 1}}},
        {"nearer the shrine", 2.6f, 1.5f, InteractTarget{K::shrine, {3, 1}}},
        {"halfway between the shrine and the shop", 4.5f, 1.5f, InteractTarget{K::shrine, {3, 1}}},
        {"halfway between the shop and the door", 6.5f, 1.5f, InteractTarget{K::shop, {5, 1}}},
        {"by the door", 7.5f, 2.5f, InteractTarget{K::bossDoor, {7, 1}}},
        {"beyond every reach", 5.5f, 1.5f + 2.1f / s, std::nullopt},
    };
    for (const Case& c : cases) {
        knight.position = groundAt(c.x, c.z);
        knight.position.y = 5;  // only the ground distance counts
        EXPECT_EQ(level->interactTarget(knight), c.target) << c.what;
    }
    // A boss door that is opening is no target.
    knight.position = groundAt(7.5f, 2.5f);
    // A shut door holds -1 here, and zero or more means that it is opening.
    level->props.bossDoorOpening = 0.5f;
    EXPECT_EQ(level->interactTarget(knight), std::nullopt);
}

// A session already in play on a chosen map. The game pointer is fetched only after the first
// frames have run and stays null if the boot failed, so tests assert on it, and on its level and
// player, before anything else.
struct Playing {
    test::PropBench b;
    DuskmereGame* game = nullptr;
    explicit Playing(const std::string& map, Tile at) {
        if (!b.game) return;
        b.game->newGame(std::nullopt);
        b.game->startPlaying(map, at);
        b.session->frames(3);
        game = b.session->game();
    }
    // Moves the knight without running a frame, so nothing reacts until the next press or frame
    // call.
    void place(float x, float z) { game->player->position = groundAt(x, z); }
    // The two frames let the game read the tap and act on it before the test looks at the result.
    void press() {
        b.session->tap(quarn::Key::e);
        b.session->frames(2);
    }
};

TEST(Interaction, RestingHealsLightsTheShrineAndSaves) {
    Playing p("hub", {4, 2});
    ASSERT_TRUE(p.game && p.game->level && p.game->player);
    DuskmereGame& game = *p.game;
    game.progress.maxHearts = 4;
    game.player->health = 1;
    // The shrine is at tile (4, 1), so this is 0.9 of a tile south of its centre, about 1.8 m and
    // within reach.
    p.place(4.5f, 2.4f);
    p.press();
    const Shrine* shrine = game.level->props.shrines.at({4, 1});
    ASSERT_TRUE(shrine);
    EXPECT_TRUE(shrine->lit);
    // Health counts half hearts: four hearts are 8.
    EXPECT_EQ(game.player->health, 8);
    EXPECT_EQ(game.player->state, Player::State::rest);
    EXPECT_NEAR(game.player->facing, 3.14159f, 1e-4f);  // turned north to the shrine
    EXPECT_TRUE(hasToast(game, "Checkpoint reached"));
    EXPECT_TRUE(hasToast(game, "Saved"));
    std::optional<SaveData> saved = SaveStore::load().save;
    ASSERT_TRUE(saved);
    // A shrine is stored as its map's name and tile, while the checkpoint holds the bare tile and
    // relies on the saved map.
    EXPECT_EQ(saved->chargesLit, (std::vector<std::string>{"hub:4,1"}));
    EXPECT_EQ(saved->checkpoint, (std::vector<int64_t>{4, 1}));

    // Resting again heals and saves again without adding the shrine twice.
    p.b.session->frames(70);
    // The 70 frames before this give the first rest, a little over a second, time to end, so that
    // the knight can act on a new press.
    game.player->health = 2;
    game.ui->toasts.clear();
    p.press();
    EXPECT_EQ(game.player->health, 8);
    EXPECT_EQ(game.progress.chargesLit, (std::vector<std::string>{"hub:4,1"}));

    // A failed write keeps the checkpoint's toast but never says "Saved".
    p.b.session->frames(70);
    game.ui->toasts.clear();
    fs::remove_all(SaveStore::directory());
    // A plain file now stands where the save folder belongs, so the folder cannot be created and
    // the write has to fail.
    quarn::test::writeText(SaveStore::directory(), "not a folder");
    p.press();
    EXPECT_TRUE(hasToast(game, "Checkpoint reached"));
    EXPECT_TRUE(hasToast(game, "Save failed"));
    EXPECT_FALSE(hasToast(game, "Saved"));
    // Clears the way for later tests, which need a folder at this path again.
    fs::remove(SaveStore::directory());
}

TEST(Interaction, TheTabletAndTheLockedBossDoorSpeak) {
    Playing p("hub", {4, 2});
    ASSERT_TRUE(p.game && p.game->level && p.game->player);
    DuskmereGame& game = *p.game;
    Level& level = *game.level;

    // A tablet on a map without lines reads its worn-smooth line.
    level.name = "zone2";
    // The tablet is placed by hand on a level that was only renamed: the map is still the hub, but
    // its lines are looked up under a name that has none.
    level.props.tablet = Tile{6, 2};
    p.place(6.5f, 3.2f);
    p.press();
    ASSERT_TRUE(game.ui->dialogue);
    EXPECT_EQ(game.ui->dialogue->name, "Tablet");
    EXPECT_EQ(game.ui->dialogue->pages, (std::vector<std::string>{"(The carving is worn smooth.)"}));
    EXPECT_EQ(game.state, AppState::dialogue);
    level.name = "hub";
    level.props.tablet.reset();

    // Two of the three relics: the count stands in the text and the door stays shut.
    game.ui->dialogue.reset();
    // The dialogue is closed by resetting it and the state together. With the state left at
    // dialogue, the next press would not reach the world.
    game.state = AppState::playing;
    p.b.session->frames(30);
    game.progress.relics = {"tide", "verdant"};
    p.place(4.5f, 5.4f);
    p.press();
    ASSERT_TRUE(game.ui->dialogue);
    EXPECT_EQ(game.ui->dialogue->name, "Door");
    EXPECT_EQ(game.ui->dialogue->pages, (std::vector<std::string>{"The door holds 2 of 3 relics."}));
    // Still the value of a shut door, so speaking to it with too few relics does not start it.
    EXPECT_EQ(level.props.bossDoorOpening, -1);

    // All three: the door begins to open and holds the knight.
    game.ui->dialogue.reset();
    game.state = AppState::playing;
    p.b.session->frames(30);
    game.progress.relics.push_back("stone");
    p.press();
    EXPECT_GE(level.props.bossDoorOpening, 0);
    // The knight is held by his own state while the game goes on playing, so the door can move on
    // without a dialogue being open.
    EXPECT_EQ(game.player->state, Player::State::locked);
    EXPECT_EQ(game.state, AppState::playing);
}

TEST(Interaction, ARelicTakenReturnsTheKnightToTheHubWithTheSaveWritten) {
    Playing p("zone1", {6, 5});
    ASSERT_TRUE(p.game && p.game->level && p.game->player);
    DuskmereGame& game = *p.game;
    ASSERT_EQ(game.level->name, "zone1");
    Pedestal* relic = game.level->props.pedestals.at({6, 4});
    ASSERT_TRUE(relic);
    // The relic is taken by standing on its tile; no key is pressed in this test.
    p.place(6.5f, 4.5f);
    p.b.session->frames(2);
    EXPECT_TRUE(relic->taken);
    ASSERT_TRUE(game.ui->heldItem);
    EXPECT_EQ(game.ui->heldItem->tile, (Tile{6, 4}));
    EXPECT_EQ(game.player->state, Player::State::pickup);
    EXPECT_EQ(game.progress.relics, (std::vector<std::string>{"verdant"}));
    ASSERT_TRUE(game.ui->bannerState);
    EXPECT_EQ(game.ui->bannerState->text, "The moss remembers you.");

    // Waits at most 240 frames, four seconds, for the change of map. The level is tested for null
    // on each pass, and the relic pointer, which belongs to zone1, is not used from here on.
    for (int i = 0; i < 60 * 4 && game.level && game.level->name != "hub"; ++i) p.b.session->frame();
    p.b.session->frames(30);
    ASSERT_TRUE(game.level && game.player);
    EXPECT_EQ(game.level->name, "hub");
    EXPECT_EQ(TileMath::tile(game.player->position), (Tile{1, 3}));  // zone1's "0" exit arrives here
    std::optional<SaveData> saved = SaveStore::load().save;
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->map, "hub");
    // The checkpoint is the hub's shrine tile and not (1, 3), where the knight has just arrived.
    EXPECT_EQ(saved->checkpoint, (std::vector<int64_t>{4, 1}));
    EXPECT_EQ(saved->relics, (std::vector<std::string>{"verdant"}));
}

TEST(Interaction, AHeartVesselAtTheCapRefillsWithoutRaisingTheMaximum) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    b.game->newGame(std::nullopt);
    b.game->startPlaying("hub", Tile{4, 2});
    b.session->frames(2);
    DuskmereGame& game = *b.session->game();
    ASSERT_TRUE(game.player);
    // This level stands beside the one being played and is named zone1, which is why the vessel is
    // recorded under that name although the game is in the hub.
    auto level = b.build("zone1", "#####\n#.H.#\n#####\n");
    Pedestal* vessel = level->props.pedestals.at({2, 1});
    ASSERT_TRUE(vessel);
    // From 3 hearts the maximum rises to 4 and health to 8; from 8 the cap holds it at 8 and
    // health fills to 16.
    for (const int64_t hearts : {3, 8}) {
        // Put back so that the same vessel can be taken twice. The list checked below still has
        // one entry after the second round, so a vessel is not recorded again.
        vessel->taken = false;
        game.data->tuning.player.maxHeartsCap = 8;
        game.progress.maxHearts = hearts;
        game.player->health = 1;
        level->takePedestal(*vessel, game);
        EXPECT_EQ(game.progress.maxHearts, std::min<int64_t>(hearts + 1, 8));
        EXPECT_EQ(game.player->health, 2 * game.progress.maxHearts);
        EXPECT_EQ(game.progress.heartVesselsTaken, (std::vector<std::string>{"zone1:2,1"}));
    }
}

} // namespace
} // namespace duskmere
