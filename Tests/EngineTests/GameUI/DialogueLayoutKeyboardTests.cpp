// A conversation shown through a layout, played by a scene and answered
// from the keyboard alone: no click ever gives the presenter focus.
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/GameUI/DialogueLayoutPresenter.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineTests/GameUI/GameUITestSupport.h"
#include "EngineUI/UIDrawList.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

// The loader callback reads scene files straight from the Assets folder, while layout and dialogue
// come from the asset database, which is why refresh() follows the writes.
TEST(DialogueLayoutKeyboard, EnterAloneWalksALayoutDialogueToItsEnd) {
    GamePlayer::registerEngineComponents();
    test::GameUIProject project;
    project.write("UI/talk.ui", UIBuild::dialogue().fileData());
    project.write("Dialogue/talk.dialogue", R"({"nodes": [{"id": "a", "text": "One.", "next": "b"},
        {"id": "b", "text": "Two.", "next": "c"}, {"id": "c", "text": "Three."}]})");
    project.write("Scenes/talk.scene", R"({"format": "Quarn.Scene", "version": 2, "entities": [
        {"id": 0, "components": {"Name": {"value": "Talker"},
         "DialoguePlayer": {"dialogue": "Dialogue/talk.dialogue", "autoStart": true, "uiLayout": "UI/talk.ui"}}}]})");
    project.db->refresh();

    test::HeadlessUI ui;
    Input gameInput;
    auto context = std::make_shared<GameContext>(gameInput, [](const std::string&) {});
    auto world = std::make_shared<World>();
    const std::filesystem::path assetsFolder = project.project.root / "Assets";
    auto playback = std::make_shared<ScenePlayback>(
        std::make_shared<GameModule>(), context, world, ProjectRuntimeSettings(), project.assets(),
        [&](const std::string& path) {
            const std::string text = test::readText(assetsFolder / path);
            return std::vector<uint8_t>(text.begin(), text.end());
        },
        [](const std::string&) {});
    playback->uiRoot = ui.root();
    playback->load("Scenes/talk.scene");

    // Keys must be set between beginFrame() and endEvents(). The world runs before the UI, so a
    // line the scene starts in this frame is already there to be drawn.
    auto frame = [&](bool enter) {
        ui.input.beginFrame();
        if (enter) {
            // Enter is given twice over: as a held key and as a key press event.
            ui.input.setKey(Key::enter, true);
            ui.input.recordKeyPress(Key::enter, KeyModifiers(), false);
        } else {
            ui.input.setKey(Key::enter, false);
        }
        ui.input.endEvents();
        world->update(1.0 / 60.0);
        ui.context->update(ui.input, 1.0f / 60, {1280, 720}, 1);
        UIDrawList list;
        list.beginFrame(1280, 720, 1);
        ui.context->draw(list);
    };
    std::shared_ptr<DialogueRunner> runner;
    // The scene needs some frames before its conversation runs, so this waits at most 60 of them
    // for a runner that has a line.
    for (int i = 0; i < 60 && !(runner && runner->line()); ++i) {
        frame(false);
        if (DialogueDirector* director = dialogues(*world)) runner = director->activeRunner();
    }
    ASSERT_TRUE(runner && runner->line());
    EXPECT_EQ(runner->line()->node, "a");
    // Nothing in this test calls focus(), so the focus can only come from the layout being shown.
    ASSERT_TRUE(std::dynamic_pointer_cast<DialogueLayoutPresenter>(ui.context->focusedWidget()))
        << "the shown layout takes the keyboard";

    // Each Enter completes the typed line or goes on; a few per line at most.
    for (int press = 0; press < 12 && !runner->isFinished(); ++press) {
        // The second frame releases Enter, so each round is a new press. A round lasts 2/60 s, too
        // short to type even "One." at 45 characters per second. Each line therefore takes two
        // presses, one to complete and one to go on: 3 × 2 = 6, within the 12 allowed.
        frame(true);
        frame(false);
    }
    EXPECT_TRUE(runner->isFinished());
    playback->removeSystems();
}
