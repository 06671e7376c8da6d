/*
 * Checks menus, confirmations, settings, the title and the pause screen. Most tests fill the
 * controls by hand and call driveMenu, handleMouse, settingsFrame or titleFrame directly, so a
 * press stays set until the test replaces it; the pause test sends key taps through the session
 * instead. Opening a confirmation or the settings puts the current menu aside, and leaving brings
 * it back with its selected row. Several tests also read or write files in the SaveStore
 * directory, where the order of writing, building the rig and deleting decides the outcome.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Overlay/Menu.h"
#include "Duskmere/Overlay/Overlay.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"
#include "Engine/EngineConfig.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

namespace duskmere {
namespace {

using quarn::Key;
using test::OverlayRig;

// The rows have no action, so these menus suit tests of movement and restoring but not of
// confirming.
Menu rows(std::initializer_list<bool> enabled, int64_t selected) {
    Menu m;
    for (bool on : enabled) m.items.push_back(Menu::Item{"row", on, nullptr});
    m.selected = selected;
    return m;
}

std::vector<std::string> labels(const Menu& m) {
    std::vector<std::string> out;
    for (const Menu::Item& i : m.items) out.push_back(i.label);
    return out;
}

TEST(Menus, MovesWrapAndSkipDisabledRows) {
    struct Case {
        std::initializer_list<bool> enabled;
        int64_t from, step, expected;
    };
    // From row 0 of {true, false, true} a step of 1 meets the disabled row 1 and carries on to 2.
    // Starting at 7 with three rows, 7 + 1 = 8 leaves 2 after division by 3.
    const Case cases[] = {
        {{true, false, true}, 0, 1, 2},
        {{true, false, false}, 0, 1, 0},   // nothing else enabled: back where it started
        {{true, true, true}, 0, -1, 2},    // wraps up past the top
        {{true, true, true}, 2, 1, 0},
        {{false, false}, 0, 1, 0},
        {{}, 0, 1, 0},                     // an empty menu stays as it is
        {{true, true, true}, 7, 1, 2},     // out of range: reduced as it wraps
    };
    for (const Case& c : cases) {
        Menu m = rows(c.enabled, c.from);
        m.move(c.step);
        EXPECT_EQ(m.selected, c.expected) << c.from << " by " << c.step << " over " << c.enabled.size();
    }
}

TEST(Menus, DrivingReadsKeysPlaysSoundsAndIgnoresBadSelections) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    Controls& controls = rig.game->controls;
    int chosen = -1;
    // Starts on the middle row, so that a move either way stays clear of the ends.
    ui.menu = Menu{"", {{"a", true, [&] { chosen = 0; }}, {"b", true, [&] { chosen = 1; }}, {"c", true, nullptr}}, 1, nullptr};

    // Both keys in one frame are two moves: the selection goes up and back down to 1, and the move
    // sound plays twice. The result is false because no row's action ran.
    controls.pressedThisFrame = {Action::uiUp, Action::uiDown};
    EXPECT_FALSE(ui.driveMenu());
    EXPECT_EQ(ui.menu->selected, 1);
    EXPECT_EQ(rig.played("sfx_ui_move"), 2);

    controls.pressedThisFrame = {Action::uiConfirm};
    EXPECT_TRUE(ui.driveMenu());
    EXPECT_EQ(chosen, 1);
    // Covers below the first row, just past the last one and far beyond. Confirming there must
    // neither run an action nor read outside the items.
    for (int64_t bad : {-1, 3, 99}) {
        chosen = -1;
        ui.menu->selected = bad;
        EXPECT_FALSE(ui.driveMenu()) << bad;
        EXPECT_EQ(chosen, -1);
    }
    // Row 0 is in range and has an action, so being disabled is what stops it.
    ui.menu->items[0].enabled = false;
    ui.menu->selected = 0;
    EXPECT_FALSE(ui.driveMenu());
    EXPECT_EQ(chosen, -1);

    controls.pressedThisFrame = {Action::uiBack};
    EXPECT_FALSE(ui.driveMenu());  // no back action: ignored
    bool back = false;
    ui.menu->onBack = [&] { back = true; };
    EXPECT_TRUE(ui.driveMenu());
    EXPECT_TRUE(back);
    // A total of one shows that the earlier press, made while there was no back action, was silent
    // too.
    EXPECT_EQ(rig.played("sfx_ui_back"), 1);

    // A menu without rows and no menu at all must both get through a frame of input.
    ui.menu = Menu{};
    controls.pressedThisFrame = {Action::uiConfirm, Action::uiDown};
    EXPECT_FALSE(ui.driveMenu());
    ui.menu.reset();
    EXPECT_FALSE(ui.driveMenu());
}

TEST(Menus, TheMouseHoversWhenItMovesAndTheLaterAreaWins) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    Controls& controls = rig.game->controls;
    ui.menu = rows({true, true, true}, 0);
    std::vector<int> clicks;
    ui.mouseRects.clear();
    // The pointer starts outside both areas, so clickable returns false, yet the areas are
    // registered for handleMouse to find later.
    controls.mouse = {-5, -5};
    EXPECT_FALSE(ui.clickable(quarn::UIRect(0, 0, 100, 100), 1, [&] { clicks.push_back(1); }));
    EXPECT_FALSE(ui.clickable(quarn::UIRect(50, 50, 100, 100), 2, [&] { clicks.push_back(2); }));

    controls.mouse = {100, 100};  // inside both, on the first one's edge
    controls.mouseMoved = true;
    controls.mouseClicked = false;
    EXPECT_FALSE(ui.handleMouse());
    // Both areas hold the point, and the one registered last takes the hover and the selection.
    EXPECT_EQ(ui.hoverIndex, 2);
    EXPECT_EQ(ui.menu->selected, 2);

    // A keyboard move wins until the mouse moves again.
    ui.menu->selected = 0;
    controls.mouseMoved = false;
    ui.handleMouse();
    EXPECT_EQ(ui.menu->selected, 0);

    // The click runs the action of the area under the pointer, 2, although the keyboard selection
    // is on row 0.
    controls.mouseClicked = true;
    EXPECT_TRUE(ui.handleMouse());
    EXPECT_EQ(clicks, std::vector<int>{2});
    controls.mouse = {400, 400};
    controls.mouseMoved = true;
    EXPECT_FALSE(ui.handleMouse());
    EXPECT_FALSE(ui.hoverIndex);
}

TEST(Menus, AConfirmationOpensOnNoAndRestoresTheMenuUnderIt) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    Controls& controls = rig.game->controls;
    ui.menu = rows({true, true, true}, 2);
    ui.menu->title = "Under";
    int yes = 0;
    // Records which menu is open at the moment Yes runs. "Under" shows that the old menu is
    // restored before the callback, so a callback that opens or closes menus acts on the restored
    // state and is not overwritten afterwards.
    std::optional<std::string> restoredWhenYesRan;
    ui.pushConfirm("Sure?", [&] {
        ++yes;
        restoredWhenYesRan = ui.menu ? ui.menu->title : "none";
    });
    ASSERT_TRUE(ui.menu);
    EXPECT_EQ(ui.menu->title, "Sure?");
    EXPECT_EQ(labels(*ui.menu), (std::vector<std::string>{"Yes", "No"}));
    // Opening on No means that a confirm press still held from the row before cannot answer Yes.
    EXPECT_EQ(ui.menu->selected, 1);
    EXPECT_EQ(ui.confirmText, "Sure?");

    controls.pressedThisFrame = {Action::uiConfirm};
    EXPECT_TRUE(ui.driveMenu());
    // No must close the question without calling the callback and leave row 2 of the old menu
    // selected.
    EXPECT_EQ(yes, 0);
    EXPECT_FALSE(ui.confirmText);
    EXPECT_EQ(ui.menu->title, "Under");
    EXPECT_EQ(ui.menu->selected, 2);

    ui.pushConfirm("Sure?", [&] {
        ++yes;
        restoredWhenYesRan = ui.menu ? ui.menu->title : "none";
    });
    // Moves from No at row 1 up to Yes at row 0, so the next confirm runs the callback.
    controls.pressedThisFrame = {Action::uiUp};
    ui.driveMenu();
    controls.pressedThisFrame = {Action::uiConfirm};
    ui.driveMenu();
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(restoredWhenYesRan, "Under");
    EXPECT_TRUE(ui.menuStack.empty());

    // Back answers No; with nothing underneath no menu is left.
    ui.menu.reset();
    ui.pushConfirm("Alone?", [&] { ++yes; });
    controls.pressedThisFrame = {Action::uiBack};
    ui.driveMenu();
    EXPECT_FALSE(ui.menu);
    EXPECT_EQ(yes, 1);

    // Fills the state that closeMenus has to empty. The settings page is set as well, to show that
    // it keeps its value of 1.
    ui.menu = rows({true}, 0);
    ui.menuStack.push_back(rows({true}, 0));
    ui.confirmText = "q";
    ui.dialogue = Overlay::Dialogue{};
    ui.ending = Overlay::Ending{};
    ui.settingsPage = 1;
    ui.closeMenus();
    EXPECT_FALSE(ui.menu || ui.confirmText || ui.dialogue || ui.ending);
    EXPECT_TRUE(ui.menuStack.empty());
    EXPECT_EQ(ui.settingsPage, 1);
}

TEST(Menus, QuittingInsideTheEditorOnlyToasts) {
    OverlayRig rig;
    int quits = 0;
    // The quit hook is reached by reference and outlives this test, while the new function
    // captures a local counter. The old hook has to be put back at the end, or later calls would
    // use a dead variable.
    std::function<void()> previous = std::exchange(Overlay::quitFunction(), [&] { ++quits; });
    char name[32] = {};
    // The name belongs to the calling thread. Linux limits it to 16 bytes with the terminator, so
    // the 32-byte buffer holds it.
    prctl(PR_GET_NAME, name, 0, 0, 0);
    prctl(PR_SET_NAME, "QuarnEditor", 0, 0, 0);
    rig.ui->quitApp();
    // The old name returns before the second quitApp call, which then has to reach the hook
    // instead of showing a toast.
    prctl(PR_SET_NAME, name, 0, 0, 0);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(rig.session().toasts().back(), "Quit: stop play mode in the editor");
    rig.ui->quitApp();
    EXPECT_EQ(quits, 1);
    Overlay::quitFunction() = std::move(previous);
}

// ---- Settings ---------------------------------------------------------------

TEST(Settings, TheNineRowsReadTheSettings) {
    SettingsData s;
    s.masterVolume = 0.65f;
    // 0.005 is half a percent and reads as 1, so the label rounds where cutting off would give 0.
    // VSync and Screen Shake are not set here and show their defaults.
    s.musicVolume = 0.005f;
    s.sfxVolume = 1;
    s.fullscreen = false;
    s.aimAssist = false;
    std::vector<std::string> got;
    for (int64_t row = 0; row < 9; ++row) got.push_back(Overlay::settingsLabel(row, s));
    EXPECT_EQ(got, (std::vector<std::string>{"Master Volume   ‹ 65 ›", "Music Volume   ‹ 1 ›", "SFX Volume   ‹ 100 ›",
                                             "Fullscreen   Off", "VSync   On", "Screen Shake   On", "Aim Assist   Off",
                                             "Controls", "Back"}));
}

TEST(Settings, VolumeStepsLandOnTheTwentiethGrid) {
    struct Case {
        float from, direction, expected;
    };
    // The results fit snapping to the nearest 0.05 first and stepping after: 0.97 snaps to 0.95,
    // then goes to 1.0 or 0.9. A step past either end stays at 0 or 1.
    for (const Case& c : {Case{0.97f, 1, 1.0f}, Case{0.97f, -1, 0.9f}, Case{0.02f, -1, 0}, Case{0, -1, 0},
                          Case{1, 1, 1}, Case{0.8f, -1, 0.75f}})
        EXPECT_FLOAT_EQ(Overlay::steppedVolume(c.from, c.direction), c.expected) << c.from << " " << c.direction;
}

TEST(Settings, ChangesApplyAtOnceAndRewriteTheFile) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    DuskmereGame& game = *rig.game;
    Controls& controls = game.controls;
    const std::filesystem::path file = SaveStore::directory() / SaveStore::settingsFileName;
    game.settings.masterVolume = 0.8f;
    ui.menu = rows({true, true}, 1);
    ui.menu->title = "Title menu";
    ui.pushSettings();
    EXPECT_EQ(ui.settingsPage, 1);
    EXPECT_EQ(ui.menu->title, "Settings");
    EXPECT_EQ(ui.menu->items.size(), 9u);

    for (int i = 0; i < 3; ++i) {
        // Row 0 is selected, so each press lowers the master volume by 0.05: 0.8, 0.75, 0.7, 0.65.
        controls.pressedThisFrame = {Action::uiLeft};
        ui.settingsFrame();
        // The file is read back after every step with an exact comparison, so the stored number
        // must decode to the very same float.
        EXPECT_EQ(SaveStore::decodeSettings(quarn::test::readText(file)).masterVolume, game.settings.masterVolume);
    }
    EXPECT_FLOAT_EQ(game.settings.masterVolume, 0.65f);
    EXPECT_EQ(ui.menu->items[0].label, "Master Volume   ‹ 65 ›");
    // The audio side has its own settings to look at; a change that reached just the game's
    // settings would not be heard.
    EXPECT_FLOAT_EQ(game.audio->settings.masterVolume, 0.65f);

    // Switches: full screen and vsync wait for the next launch; shake is at once.
    ui.menu->selected = 4;
    // This press stays set through the next settingsFrame calls, which is why the later rows react
    // without a new one.
    controls.pressedThisFrame = {Action::uiConfirm};
    ui.settingsFrame();
    EXPECT_FALSE(game.settings.vsync);
    EXPECT_FALSE(SaveStore::decodeSettings(quarn::test::readText(file)).vsync);
    EXPECT_EQ(rig.session().toasts().back(), "Applies on next launch");
    // Removes the launch notice, so that the empty list below proves the shake switch adds none.
    ui.toasts.clear();
    ui.menu->selected = 5;
    ui.settingsFrame();
    EXPECT_FALSE(game.camera->shakeEnabled);
    EXPECT_TRUE(ui.toasts.empty());
    // The selection must survive the switch, so that a second press would act on the same row.
    EXPECT_EQ(ui.menu->selected, 5);

    // The controls page: any click, even off the panel, goes back to the list.
    ui.menu->selected = 7;
    ui.settingsFrame();
    EXPECT_EQ(ui.settingsPage, 2);
    // Drops the confirm press, so that the click alone has to leave the controls page.
    controls.pressedThisFrame = {};
    controls.mouse = {1, 1};
    controls.mouseClicked = true;
    ui.settingsFrame();
    EXPECT_EQ(ui.settingsPage, 1);
    controls.mouseClicked = false;

    // Back restores the menu that was open, with its row.
    controls.pressedThisFrame = {Action::uiBack};
    ui.settingsFrame();
    // Page 0 means that the settings are closed, 1 is the list and 2 the controls page.
    EXPECT_EQ(ui.settingsPage, 0);
    EXPECT_EQ(ui.menu->title, "Title menu");
    EXPECT_EQ(ui.menu->selected, 1);
}

TEST(Settings, AClickOnAVolumeRowsLeftThirdLowersIt) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    DuskmereGame& game = *rig.game;
    game.state = AppState::title;
    // The title shows its prompt while this is set; with it off, the paint below draws the menu
    // rows and registers their areas.
    ui.pressAnyButton = false;
    game.settings.sfxVolume = 0.5f;
    ui.pushSettings();
    ui.menu->selected = 2;
    rig.paint();  // registers the rows
    // Area 2 belongs to row 2, the SFX volume. It is copied, so the test can go on using it after
    // settingsFrame.
    const Overlay::MouseRect row = ui.mouseRects[2];
    game.controls.mouseClicked = true;
    game.controls.mouse = {row.rect.x + 5, row.rect.y + 5};
    ui.settingsFrame();
    EXPECT_FLOAT_EQ(game.settings.sfxVolume, 0.45f);
    // Five units inside the right edge is outside the left third, so the same click raises the
    // volume again.
    game.controls.mouse = {row.rect.x + row.rect.width - 5, row.rect.y + 5};
    ui.settingsFrame();
    EXPECT_FLOAT_EQ(game.settings.sfxVolume, 0.5f);
}

// The file has to exist before the rig is built, as the settings are read during start-up. 7
// becomes 1 and -2 becomes 0, but 0.97 is kept and not moved to the volume grid.
TEST(Settings, VolumesOutsideTheRangeInTheFileAreClampedAtBoot) {
    std::filesystem::create_directories(SaveStore::directory());
    quarn::test::writeText(SaveStore::directory() / SaveStore::settingsFileName,
                           R"({"master_volume": 7, "music_volume": -2, "sfx_volume": 0.97})");
    OverlayRig rig;
    EXPECT_EQ(rig.game->settings.masterVolume, 1);
    EXPECT_EQ(rig.game->settings.musicVolume, 0);
    EXPECT_FLOAT_EQ(rig.game->settings.sfxVolume, 0.97f);
}

// Calls the module's entry function to get the configuration hook, with no game or rig running, so
// the switches must come from the settings file alone.
TEST(Settings, TheWindowSwitchesConfigureThePlayersEngineFromTheFirstLaunch) {
    auto module = std::make_shared<quarn::GameModule>();
    quarn_module_v1(module.get());
    ASSERT_TRUE(module->configureEngine);
    auto configured = [&] {
        quarn::EngineConfig config;
        // Both switches start off. VSync is on by default, so a hook that changed nothing would
        // fail the first comparison.
        config.fullscreen = false;
        config.vsync = false;
        module->configureEngine(config);
        return std::pair(config.fullscreen, config.vsync);
    };
    // No settings file yet: the defaults, as a file holding them gives.
    std::filesystem::remove_all(SaveStore::directory());
    const auto firstLaunch = configured();
    EXPECT_EQ(firstLaunch, std::pair(SettingsData().fullscreen, SettingsData().vsync));
    SaveStore::saveSettings(SettingsData());
    // A missing file and a file holding the defaults must lead to the same engine configuration.
    EXPECT_EQ(configured(), firstLaunch);

    SettingsData saved;
    saved.fullscreen = false;
    saved.vsync = false;
    SaveStore::saveSettings(saved);
    EXPECT_EQ(configured(), std::pair(false, false));
    // A file with the wrong types is all defaults.
    quarn::test::writeText(SaveStore::directory() / SaveStore::settingsFileName, R"({"fullscreen": "no"})");
    // The wrongly typed value must not throw or count as off; both switches come out as on a first
    // launch.
    EXPECT_EQ(configured(), firstLaunch);
    // Leaves no settings file behind that another test's start-up could read.
    std::filesystem::remove_all(SaveStore::directory());
}

// ---- Title and pause ------------------------------------------------------------

TEST(Title, AnyInputOpensTheMenuWhichOffersContinueOnlyWithASave) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    ASSERT_TRUE(ui.pressAnyButton);
    rig.paint();
    EXPECT_TRUE(rig.text("Press any key"));
    rig.game->controls.device = Device::gamepad;
    rig.paint();
    EXPECT_TRUE(rig.text("Press any button"));
    EXPECT_TRUE(rig.text("MERE"));

    // A click that maps to no action dismisses the prompt.
    rig.session().frame({quarn::InputEvent::mouseMove({10, 10}), quarn::InputEvent::button(quarn::MouseButton::left, true)});
    // The click's flags are cleared by hand, because the titleFrame calls below would otherwise
    // see the mouse as well as the keys.
    rig.game->controls.mouseClicked = rig.game->controls.mouseMoved = false;
    EXPECT_FALSE(ui.pressAnyButton);
    ASSERT_TRUE(ui.menu);
    EXPECT_EQ(labels(*ui.menu), (std::vector<std::string>{"New Game", "Settings", "Quit"}));

    SaveData saved;
    saved.map = "hub";
    SaveStore::save(saved);
    // The rows are chosen when the menu is built, so a save written later needs a new menu before
    // Continue appears.
    ui.menu = ui.titleMenu();
    EXPECT_EQ(labels(*ui.menu), (std::vector<std::string>{"Continue", "New Game", "Settings", "Quit"}));
    // New Game asks first; No keeps the save.
    ui.menu->selected = 1;
    // This press stays set over several titleFrame calls: the first opens the question, the second
    // answers No, and the third, back on row 1, opens it again.
    rig.game->controls.pressedThisFrame = {Action::uiConfirm};
    ui.titleFrame();
    EXPECT_EQ(ui.confirmText, "Start a new game? Your saved progress will be overwritten.");
    rig.paint();
    EXPECT_TRUE(rig.text("No"));
    EXPECT_FALSE(rig.text("Continue"));  // the title's panel is hidden under the question
    ui.titleFrame();                      // confirm on "No"
    EXPECT_TRUE(std::filesystem::exists(SaveStore::directory() / SaveStore::saveFileName));
    EXPECT_EQ(ui.menu->selected, 1);
    // Yes deletes the save, then the game starts.
    ui.titleFrame();
    // The question opens on No, so one step up is needed before the confirm that deletes the save.
    rig.game->controls.pressedThisFrame = {Action::uiUp};
    ui.titleFrame();
    rig.game->controls.pressedThisFrame = {Action::uiConfirm};
    ui.titleFrame();
    EXPECT_FALSE(std::filesystem::exists(SaveStore::directory() / SaveStore::saveFileName));
    EXPECT_EQ(rig.game->state, AppState::playing);
}

// 3725.9 seconds are 1 hour, 2 minutes and 5 seconds, with the fraction dropped and not rounded,
// as 59.99 staying at 59 shows. A negative time reads as zero.
TEST(Pause, TheStatsLineSplitsThePlayTime) {
    EXPECT_EQ(Overlay::pauseStats(2, 17, 3725.9), "Relics 2/3   ·   Shards 17   ·   1:02:05");
    EXPECT_EQ(Overlay::pauseStats(0, 0, 59.99), "Relics 0/3   ·   Shards 0   ·   0:00:59");
    EXPECT_EQ(Overlay::pauseStats(0, 0, -4), "Relics 0/3   ·   Shards 0   ·   0:00:00");
}

TEST(Pause, QuitToTitleAsksThenFadesAndRewritesTheLastSave) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    game.progress.shards = 5;
    ASSERT_TRUE(game.writeSave());
    // Makes memory differ from the file, 30 against 5, so the final load can tell which count was
    // kept.
    game.progress.shards = 30;  // collected since, never saved

    rig.session().tap(Key::escape);
    ASSERT_EQ(game.state, AppState::paused);
    rig.paint();
    EXPECT_TRUE(rig.text("Paused"));
    EXPECT_TRUE(rig.text(Overlay::pauseStats(0, 30, game.progress.playTimeS)));
    EXPECT_EQ(labels(*ui.menu), (std::vector<std::string>{"Resume", "Settings", "Quit to Title"}));

    ui.menu->selected = 2;
    rig.session().tap(Key::enter);
    EXPECT_EQ(ui.confirmText, "Quit to title? Progress since your last shrine will be lost.");
    rig.session().tap(Key::escape);  // inside the question: back answers No, no resume
    EXPECT_EQ(game.state, AppState::paused);
    EXPECT_FALSE(ui.confirmText);
    ASSERT_TRUE(ui.menu);
    EXPECT_EQ(ui.menu->title, "Paused");

    // The pause menu came back with Quit to Title still selected, so enter opens the question
    // again; up then moves to Yes and enter accepts it.
    rig.session().tap(Key::enter);
    rig.session().tap(Key::up);
    rig.session().tap(Key::enter);
    // The lock is set and the menu gone as soon as Yes is accepted, while the title state arrives
    // after the fade.
    EXPECT_TRUE(game.transitionLock);
    EXPECT_FALSE(ui.menu);
    rig.session().frames(30);  // 0.4 s and a little
    EXPECT_EQ(game.state, AppState::title);
    // The 25 shards collected since the save are dropped: quitting must not store the progress
    // held in memory.
    EXPECT_EQ(SaveStore::load().save->shards, 5);
}

} // namespace
} // namespace duskmere
