/*
 * Follows the ending from its spoken lines through the credits to the title screen, with the save
 * it leaves behind. The tests set the ending's time directly and run single frames, so the moments
 * where something changes are met exactly. With three lines the credits start at 12 s, and the
 * times used here are counted from that point. The last test enters through startEnding instead,
 * once with a save on disk and once without.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Overlay/Overlay.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using test::OverlayRig;

TEST(Ending, LinesThenCreditsWithSkipsAndTheirOwnEnd) {
    // Both values fit 1.5 s plus 3.5 s a line: 1.5 + 3 * 3.5 = 12.
    EXPECT_FLOAT_EQ(Overlay::creditsStart(3), 12);
    EXPECT_FLOAT_EQ(Overlay::creditsStart(0), 1.5f);

    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    game.data->dialogue.ending = {"One", "Two", "Three"};
    const float dt = 1.0f / 60;
    struct Case {
        float at;
        bool press;
        std::optional<float> timeAfter;  // none: finished
    };
    // Credits run from 12 to 38 s. A press at 5 lands on 12 exactly, with no frame time added; at
    // 15 it is 3 s into them and ignored; at 16.1 it is 4.1 s in and ends them. Without a press,
    // 37.9 plus a frame is still short of 38.
    const Case cases[] = {
        {5, true, 12},          // jumps to the credits
        {15, true, 15 + dt},    // inside the credits' first 4 s: nothing
        {16.1f, true, std::nullopt},
        {37.9f, false, 37.9f + dt},
        {38, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // With the old save gone, the one found below can only come from this case.
        SaveStore::deleteSave();
        game.state = AppState::ending;
        // Cleared so that the true found in the save must have been set by finishing the ending.
        game.progress.bossDefeated = false;
        ui.ending = Overlay::Ending{c.at, 0};
        game.controls.pressedThisFrame = c.press ? Controls::ActionSet{Action::uiConfirm} : Controls::ActionSet{};
        ui.endingFrame(dt);
        if (c.timeAfter) {
            ASSERT_TRUE(ui.ending) << c.at;
            EXPECT_NEAR(ui.ending->time, *c.timeAfter, 1e-4f) << c.at;
            // The stage changes only past 12, so the jump that lands right on 12 still reports
            // stage 0.
            EXPECT_EQ(ui.ending->stage, ui.ending->time > 12 ? 1 : 0) << c.at;
            continue;
        }
        EXPECT_FALSE(ui.ending) << c.at;
        EXPECT_EQ(game.state, AppState::title) << c.at;
        std::optional<SaveData> saved = SaveStore::load().save;
        ASSERT_TRUE(saved) << c.at;
        EXPECT_TRUE(saved->bossDefeated);
    }
}

TEST(Ending, TheTitleMusicStartsWithTheCredits) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    game.data->dialogue.ending = {"One", "Two", "Three"};
    game.audio->setMusic("music_hub");
    game.state = AppState::ending;
    // The first frame reaches 11.995 s and keeps the hub's music; the second passes 12 s and
    // brings both the credits and the title music.
    rig.ui->ending = Overlay::Ending{11.99f, 0};
    game.controls.pressedThisFrame = {};
    rig.ui->endingFrame(0.005f);
    EXPECT_EQ(game.audio->decks[game.audio->current].name, "music_hub");
    rig.ui->endingFrame(0.01f);
    EXPECT_EQ(rig.ui->ending->stage, 1);
    EXPECT_EQ(game.audio->decks[game.audio->current].name, "mus_title");
}

TEST(Ending, TheLinesFadeAndTheJourneyCountsTheShopsVesselOnce) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    game.data->dialogue.ending = {"One", "Two", "Three"};
    game.state = AppState::ending;
    // The second line starts at 0.5 + 3.5 = 4 s. A quarter second later its alpha is 0.5, so the
    // fade takes half a second.
    rig.ui->ending = Overlay::Ending{0.5f + 3.5f + 0.25f, 0};  // the second line, half faded in
    rig.paint();
    const test::Command* line = rig.text("Two");
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->color.a, 0.5f, 1e-4f);
    EXPECT_FALSE(rig.text("Journey"));
    EXPECT_FALSE(rig.text("E continue"));

    SaveData p;
    // 3725.9 s is 1 h, 2 min and 5 s; the fraction is dropped, not rounded up.
    p.playTimeS = 3725.9;
    p.deaths = 4;
    p.shards = 7;
    p.heartVesselsTaken = {"hub:1,1", "zone1:2,2"};
    p.upgrades = {"heart_vessel", "heart_vessel", "far_throw"};
    p.relics = {"tide"};
    using Row = std::array<std::string, 2>;
    // Two vessels found plus one for the shop make 3 of 4, although "heart_vessel" is listed twice
    // among the upgrades. Without shardsCollected, the shard row shows the 7 shards in hand.
    EXPECT_EQ(Overlay::journeyRows(p), (std::vector<Row>{{"Time", "1:02:05"}, {"Deaths", "4"}, {"Shards collected", "7"},
                                                         {"Hearts found", "3/4"}, {"Relics", "1/3"}}));
    // Once the total collected is known, it is shown in place of the shards in hand.
    p.shardsCollected = 40;
    EXPECT_EQ(Overlay::journeyRows(p)[2][1], "40");

    game.progress = p;
    // 5 s into the credits, past the first 4 s in which a press does nothing.
    rig.ui->ending = Overlay::Ending{12 + 5, 1};
    rig.paint();
    EXPECT_TRUE(rig.text("Journey") && rig.text("3/4") && rig.text("Thank you for playing!"));
    EXPECT_TRUE(rig.text("E continue"));
}

} // namespace
} // namespace duskmere

namespace duskmere {
namespace {

// The root's "ending" start opens the ending at once on the save found, as
// the boss's fall does; without a save, on a new game's progress.
TEST(Ending, TheEndingStartOpensItOnTheSaveFound) {
    test::OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    // The round without a save comes second on the same game, so it also shows that the 77 shards
    // and three relics of the first do not linger.
    for (bool saved : {true, false}) {
        SaveStore::deleteSave();
        if (saved) {
            SaveData progress;
            progress.shards = 77;
            progress.relics = {"verdant", "tide", "stone"};
            SaveStore::save(progress);
        }
        // Opened so that there is a menu for startEnding to close.
        game.ui->menu.emplace();
        game.startEnding();
        EXPECT_EQ(game.state, AppState::ending) << saved;
        ASSERT_TRUE(game.ui->ending) << saved;
        EXPECT_EQ(game.ui->ending->time, 0) << saved;
        EXPECT_FALSE(game.ui->menu) << saved;
        // Neither round sets this beforehand, so it is startEnding that marks the boss as beaten.
        EXPECT_TRUE(game.progress.bossDefeated) << saved;
        EXPECT_EQ(game.progress.shards, saved ? 77 : 0) << saved;
        EXPECT_EQ(game.progress.relics.size(), saved ? 3u : 0u) << saved;
    }
}

} // namespace
} // namespace duskmere
