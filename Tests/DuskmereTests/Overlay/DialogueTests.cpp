/*
 * Checks which line Lumen speaks next and how a dialogue types, turns and closes its pages. The
 * first test changes the progress and the list of lines between talks and follows what is recorded
 * as seen. The second feeds frames and presses by hand to one open dialogue and watches both its
 * state and what is painted.
 */
#include "Duskmere/Overlay/Overlay.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using test::OverlayRig;

TEST(Dialogue, LumenSaysEachLineOnceThenTheRepeatableOne) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    // Opening a line moves the game to the dialogue state, so each talk first clears the dialogue
    // and returns to playing. Only the first page is returned.
    auto talk = [&]() -> std::string {
        ui.dialogue.reset();
        game.state = AppState::playing;
        ui.startLumenDialogue();
        return ui.dialogue ? ui.dialogue->pages.front() : std::string("(nothing)");
    };
    EXPECT_EQ(talk(), "You woke at last.");
    EXPECT_EQ(game.state, AppState::dialogue);
    EXPECT_EQ(ui.dialogue->name, "Lumen");
    EXPECT_TRUE(ui.dialogue->blip);
    EXPECT_EQ(talk(), "The door waits for all three.");
    game.progress.relics = {"tide"};
    EXPECT_EQ(talk(), "One relic hums in your pack.");
    EXPECT_EQ(talk(), "The door waits for all three.");
    // The repeatable line was spoken twice but is not recorded, which is what lets it come back.
    EXPECT_EQ(game.progress.lumenLinesSeen, (std::vector<std::string>{"welcome", "first_relic"}));

    // A chosen line without pages is recorded and opens nothing; no repeatable line: nothing.
    game.data->dialogue.lumen.insert(game.data->dialogue.lumen.begin(), DialogueFile::Line{"mute", "", {}});
    EXPECT_EQ(talk(), "(nothing)");
    EXPECT_EQ(game.progress.lumenLinesSeen.back(), "mute");
    EXPECT_EQ(talk(), "The door waits for all three.");
    // The repeatable line is the last in the list.
    game.data->dialogue.lumen.pop_back();
    EXPECT_EQ(talk(), "(nothing)");
    EXPECT_EQ(game.state, AppState::playing);
    game.data->dialogue.lumen.clear();
    EXPECT_EQ(talk(), "(nothing)");
    EXPECT_TRUE(ui.evalCondition(" always "));
    EXPECT_TRUE(ui.evalCondition("relics >= 5"));  // spaced: 0 against 0
    EXPECT_FALSE(ui.evalCondition("relics>=2"));
}

TEST(Dialogue, APressRevealsThePageThenTurnsItAndTheLastClosesOnce) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    Controls& controls = game.controls;
    ui.dialogue = Overlay::Dialogue{"Tablet", {"Héllo wörld", "Two"}, 0, 0, false};
    game.state = AppState::dialogue;
    int ended = 0;
    ui.onDialogueEnd = [&] { ++ended; };

    controls.pressedThisFrame = {};
    ui.dialogueFrame(0.1f);  // 4 characters
    // 0.1 s shows 4 characters, a rate of 40 a second.
    EXPECT_FLOAT_EQ(ui.dialogue->shown, 4);
    rig.paint();
    // "Héll" is four characters but five bytes, so the cut must not be made by bytes.
    EXPECT_TRUE(rig.text("Héll"));  // whole characters, never half of one
    EXPECT_FALSE(rig.image("icon:page-turn"));
    ui.dialogueFrame(10);  // the whole page typed: no turn by itself
    EXPECT_EQ(ui.dialogue->page, 0);
    rig.paint();
    EXPECT_TRUE(rig.image("icon:page-turn")) << "the page-turn mark";

    // Set back by hand, so that the press meets a page that is only partly typed.
    ui.dialogue->shown = 2;
    // Stays set for the frames below, so each of them sees a press: the first reveals the page,
    // the next one turns it.
    controls.pressedThisFrame = {Action::uiConfirm};
    ui.dialogueFrame(0);
    EXPECT_EQ(ui.dialogue->page, 0);
    EXPECT_FLOAT_EQ(ui.dialogue->shown, 11);  // revealed whole
    ui.dialogueFrame(0);
    EXPECT_EQ(ui.dialogue->page, 1);
    EXPECT_EQ(ui.dialogue->shown, 0);
    // A latched attack left over from the dialogue would be acted on once play resumes, so closing
    // has to clear it.
    controls.latched[size_t(Action::attack)] = game.simTime;
    ui.dialogueFrame(1);
    ui.dialogueFrame(0);
    EXPECT_FALSE(ui.dialogue);
    EXPECT_EQ(game.state, AppState::playing);
    EXPECT_EQ(ended, 1);
    // The callback is dropped after it has run, so a later dialogue cannot call it again.
    EXPECT_FALSE(ui.onDialogueEnd);
    EXPECT_FALSE(controls.latched[size_t(Action::attack)]);
    EXPECT_EQ(Overlay::firstCharacters("e\xcc\x81x", 1), "e\xcc\x81");  // e and a combining accent
}

} // namespace
} // namespace duskmere
