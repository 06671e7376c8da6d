/*
 * Boots the whole game in a temporary project and plays it through a Session, which loads scenes,
 * feeds input frame by frame and collects logs and toasts. Loading a scene only puts its entities
 * in place; the next frame lets the game find the root component and start. The same DuskmereGame
 * then lives on over scene changes it asked for itself, whereas a root that arrives unasked
 * replaces it. Files have to be changed before the session opens, or be refreshed and reloaded.
 * The module's registration and the root's JSON form are checked without a session.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

namespace fs = std::filesystem;

// Scene playback puts the engine's dialogue view in the layer beside the
// overlay; these are the entries that are the overlay's.
std::vector<quarn::GameUILayer::Entry> overlayEntries(const quarn::GameUILayer& layer) {
    std::vector<quarn::GameUILayer::Entry> found;
    // An entry may have no widget, so that is tested before its name is read.
    for (const auto& entry : layer.widgets())
        if (entry.widget && entry.widget->name() == "duskmereOverlay") found.push_back(entry);
    return found;
}

using quarn::Key;
using test::GameProject;
using test::Session;

// The line logged once data has loaded. Tests look for it to prove that start-up got past the data
// and level checks.
std::string saveLine() {
    return "Duskmere: data loaded (5 maps). Save: " + (SaveStore::directory() / "duskmere_save.json").string();
}

TEST(DuskmereModule, RegistersTheGameItsComponentsAndSystemsInOrder) {
    quarn::GameModule module;
    // The host states its own minor version here, and the module overwrites it with the one it was
    // built for, so 99 must come back as 4.
    module.abiMinorVersion = 99;
    EXPECT_EQ(quarn_module_v1(&module), 1);
    EXPECT_EQ(module.abiMinorVersion, 4);
    EXPECT_EQ(module.name, "Duskmere");
    EXPECT_EQ(module.summary, "Isometric action-adventure: a knight, a throwable shield, three relics and a Zidavir Orir");
    EXPECT_EQ(module.componentNames(), (std::vector<std::string>{"DuskmereGameRoot", "DuskmereSpawned"}));
    EXPECT_EQ(module.componentIcons().at("DuskmereGameRoot"),
              "<path d=\"M12 3l7 3v6c0 4-3 7-7 9-4-2-7-5-7-9V6z\"/>");
    EXPECT_EQ(module.componentIcons().at("DuskmereSpawned"), "box");
    ASSERT_EQ(module.systems().size(), 3u);
    const std::pair<const char*, quarn::SystemStage> systems[] = {{"duskmere.sim", quarn::SystemStage::fixedUpdate},
                                                                  {"duskmere.frame", quarn::SystemStage::update},
                                                                  {"duskmere.late", quarn::SystemStage::lateUpdate}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(module.systems()[i].name, systems[i].first);
        EXPECT_EQ(module.systems()[i].stage, systems[i].second);
        // With no before or after constraints, the stage alone places each system.
        EXPECT_FALSE(module.systems()[i].before || module.systems()[i].after);
    }
    EXPECT_EQ(module.components()[0].makeDefault().as<DuskmereGameRoot>()->map, "hub");
}

TEST(DuskmereModule, TheRootNeedsAllThreeKeysInOrder) {
    DuskmereGameRoot root{"zone2", true, "boss"};
    // Compares the text exactly, so key order counts as well as the values.
    EXPECT_EQ(quarn::JSONWriter::compact(quarn::JSONValue::encoding(root)), R"({"map":"zone2","skipTitle":true,"startMap":"boss"})");
    EXPECT_EQ(quarn::JSONValue::parse(R"({"map":"zone2","skipTitle":true,"startMap":"boss"})").decode<DuskmereGameRoot>(),
              root);
    // Decoding fills in no defaults: the first text lacks startMap, and the second has a number
    // where a boolean belongs.
    for (const char* text : {R"({"map":"hub","skipTitle":false})", R"({"map":"hub","skipTitle":1,"startMap":""})"})
        EXPECT_ANY_THROW(quarn::JSONValue::parse(text).decode<DuskmereGameRoot>()) << text;
    EXPECT_EQ(DuskmereGameRoot::fieldHints().at("startMap").tooltip,
              "With skipTitle: the map to start in (hub, zone1, zone2, zone3, boss), or \"ending\" for the ending on "
              "the save found");
}

TEST(DuskmereGame, BootsToTheTitleStartsANewGameWarpsAndSaves) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    ASSERT_TRUE(s.game());
    EXPECT_TRUE(s.logs(saveLine())) << ::testing::PrintToString(s.logged);
    EXPECT_EQ(s.logCount("Duskmere: ERROR"), 0);
    EXPECT_EQ(s.logCount("Duskmere: Levels/levels_build.json missing"), 0);
    DuskmereGame* game = s.game();
    EXPECT_EQ(game->state, AppState::title);
    ASSERT_TRUE(game->level);
    // The title screen shows a real level as its backdrop. This flag tells it from the level that
    // is later played, which bears the same map's name.
    EXPECT_TRUE(game->level->forTitle);
    EXPECT_EQ(game->audio->decks[game->audio->current].name, "mus_title");
    // The overlay's widget sits in the world's game UI layer at order 100.
    ASSERT_TRUE(quarn::gameUI(*s.world));
    ASSERT_EQ(overlayEntries(*quarn::gameUI(*s.world)).size(), 1u);
    EXPECT_EQ(overlayEntries(*quarn::gameUI(*s.world))[0].order, 100);

    // The title takes two steps: the first press only dismisses the prompt, and the second picks
    // the menu entry.
    s.tap(Key::space);  // any button
    EXPECT_FALSE(game->ui->pressAnyButton);
    s.tap(Key::enter);  // New Game
    EXPECT_EQ(game->state, AppState::playing);
    ASSERT_TRUE(game->player && game->level);
    EXPECT_EQ(game->level->name, "hub");
    EXPECT_FALSE(game->level->forTitle);
    EXPECT_EQ(TileMath::tile(game->player->position), (Tile{4, 4}));
    EXPECT_EQ(game->player->health, 6);
    EXPECT_EQ(game->audio->decks[game->audio->current].name, "music_hub");
    // Long enough for the fade-in to finish. Until then transitionLock is set and would block keys
    // used further on.
    s.frames(40);
    EXPECT_EQ(game->fadeAlpha, 0);
    EXPECT_FALSE(game->transitionLock);

    s.tap(Key::f6);
    EXPECT_EQ(s.toasts().back(), "Give all: grapple, 3 relics, 99 shards");
    EXPECT_EQ(game->progress.relics, (std::vector<std::string>{"verdant", "tide", "stone"}));
    EXPECT_EQ(game->progress.shards, 99);

    EXPECT_TRUE(game->writeSave());
    EXPECT_TRUE(fs::exists(SaveStore::directory() / "duskmere_save.json"));
    // A successful save also refreshes the checkpoint copy, so the two must be equal until
    // progress changes again.
    EXPECT_EQ(game->lastCheckpointSave, game->progress);

    // Warping to the next map asks for its scene; the host loads it at the
    // next update and the same game goes on there.
    s.frame({quarn::InputEvent::key(Key::f4, true)});
    EXPECT_EQ(s.toasts().back(), "Warp: zone1");
    EXPECT_EQ(s.context->pendingScene(), "Scenes/zone1.scene");
    s.frame({quarn::InputEvent::key(Key::f4, false)});
    EXPECT_EQ(s.context->scene, "Scenes/zone1.scene");
    // The game object outlives the scene change, which is why the raw pointer taken at the start
    // can still be used.
    EXPECT_EQ(s.game(), game);
    ASSERT_TRUE(game->level);
    EXPECT_EQ(game->level->name, "zone1");
    EXPECT_EQ(TileMath::tile(game->player->position), (Tile{4, 1}));
    EXPECT_EQ(game->player->health, 6);
    EXPECT_EQ(game->progress.relics.size(), 3u);  // the progress came along
    EXPECT_EQ(*game->progress.visitedMaps, (std::vector<std::string>{"hub", "zone1"}));
    EXPECT_TRUE(s.world->isAlive(game->camera->entity));

    // Shift+F4 goes back, wrapping from hub to boss.
    s.frame({quarn::InputEvent::key(Key::leftShift, true), quarn::InputEvent::key(Key::f4, true)});
    s.frame({quarn::InputEvent::key(Key::f4, false)});
    EXPECT_EQ(game->level->name, "hub");
    s.frame({quarn::InputEvent::key(Key::f4, true)});
    s.frame({quarn::InputEvent::key(Key::f4, false), quarn::InputEvent::key(Key::leftShift, false)});
    EXPECT_EQ(game->level->name, "boss");
    EXPECT_EQ(game->audio->decks[game->audio->current].name, "");  // the boss starts silent
}

TEST(DuskmereGame, TheDeveloperKeysToggleAndToast) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    // On the title F4 and F6 do nothing.
    s.tap(Key::f4);
    s.tap(Key::f6);
    EXPECT_TRUE(s.toasts().empty());
    s.tap(Key::f1);
    s.tap(Key::f2);
    s.tap(Key::f3);
    EXPECT_TRUE(game->debugOverlay);
    EXPECT_TRUE(game->debugColliders);
    EXPECT_TRUE(game->godMode);
    s.tap(Key::f3);
    s.tap(Key::f5);
    // The list is compared whole, so F1 and F2 must not toast, nor may the F4 and F6 pressed on
    // the title.
    EXPECT_EQ(s.toasts(), (std::vector<std::string>{"God mode ON", "God mode OFF", "tuning.json reloaded"}));

    // A broken tuning file keeps the old tuning and says why.
    const float fov = game->data->tuning.camera.fovVerticalDeg;
    project.write("Data/tuning.json", "{");
    // Makes the asset database notice the file written behind its back, before F5 reads it again.
    game->db->refresh();
    s.tap(Key::f5);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The parser's
    // own wording after it is left open.
    EXPECT_EQ(s.toasts().back().rfind("tuning.json: ", 0), 0u) << s.toasts().back();
    EXPECT_EQ(s.logCount("Duskmere: tuning.json"), 1) << ::testing::PrintToString(s.logged);
    EXPECT_EQ(game->data->tuning.camera.fovVerticalDeg, fov);
}

TEST(DuskmereGame, TheBakedLevelCheckNamesStaleAndMissingRecords) {
    const std::string stale =
        "Duskmere: ERROR Levels/hub.gridmap is stale (Data/levels/hub.txt changed): run python3 Tools/build_levels.py";
    const std::string missing = "Duskmere: Levels/levels_build.json missing: run python3 Tools/build_levels.py";
    struct Case {
        const char* what;
        std::function<void(GameProject&)> change;
        // How many error lines about level files to expect, whether a file is stale or a grid map
        // is gone.
        int64_t staleLines;
        bool missing;
        std::string line = "";
    };
    // A record naming the grid maps holds each file to the bytes it hashed.
    auto withGridMaps = [](GameProject& p) {
        std::map<std::string, std::string> texts, maps;
        for (std::string_view map : GameData::mapNames) {
            const std::string name(map);
            texts[name] = DuskmereGame::levelHash(test::fixtureText("levels/" + name + ".txt"));
            p.write("Levels/" + name + ".gridmap", "{\"map\":\"" + name + "\"}");
            maps[name] = DuskmereGame::levelHash("{\"map\":\"" + name + "\"}");
        }
        p.write("Levels/levels_build.json", test::levelRecord(texts, maps));
    };
    const Case cases[] = {
        {"current", [](GameProject&) {}, 0, false},
        {"changed grid", [](GameProject& p) { p.write("Data/levels/hub.txt", test::fixtureText("levels/hub.txt") + "\n"); }, 1, false},
        {"no record", [](GameProject& p) { p.remove("Levels/levels_build.json"); }, 0, true},
        {"not JSON", [](GameProject& p) { p.write("Levels/levels_build.json", "[1,"); }, 0, true},
        {"grids not strings", [](GameProject& p) { p.write("Levels/levels_build.json", R"({"grids":{"hub":1}})"); }, 0, true},
        {"upper case", [](GameProject& p) {
             std::map<std::string, std::string> upper;
             for (std::string_view map : GameData::mapNames) {
                 std::string h = DuskmereGame::levelHash(test::fixtureText("levels/" + std::string(map) + ".txt"));
                 // toupper is undefined for negative values other than EOF, hence the cast to
                 // unsigned char.
                 for (char& c : h) c = char(std::toupper(static_cast<unsigned char>(c)));
                 upper[std::string(map)] = h;
             }
             // Hashes are compared with case, so the same digits in capitals make all 5 maps
             // stale.
             p.write("Levels/levels_build.json", test::levelRecord(upper));
         }, 5, false},
        {"grid maps current", withGridMaps, 0, false},
        {"grid map edited", [&](GameProject& p) {
             withGridMaps(p);
             // The text hash still matches here. The grid map's bytes alone differ from the
             // record, which brings a different message.
             p.write("Levels/hub.gridmap", "{}");
         }, 1, false,
         "Duskmere: ERROR Levels/hub.gridmap is stale (it differs from its bake): run python3 Tools/build_levels.py"},
        {"grid map missing", [&](GameProject& p) {
             withGridMaps(p);
             p.remove("Levels/boss.gridmap");
         }, 1, false, "Duskmere: ERROR Levels/boss.gridmap missing: run python3 Tools/build_levels.py"},
    };
    for (const Case& c : cases) {
        GameProject project;
        // Done before the project opens, so the game meets the changed files on its first start.
        c.change(project);
        Session s(project.open());
        s.load("Scenes/hub.scene");
        s.frame();
        // The line for a missing record lacks the word ERROR, so it stays out of this count and is
        // checked by itself below.
        EXPECT_EQ(s.logCount("Duskmere: ERROR Levels/"), c.staleLines) << c.what;
        EXPECT_EQ(s.logs(missing), c.missing) << c.what;
        if (c.staleLines == 1) {
            EXPECT_TRUE(s.logs(c.line.empty() ? stale : c.line)) << ::testing::PrintToString(s.logged);
        }
        EXPECT_TRUE(s.logs(saveLine())) << c.what;  // loading goes on
    }
    // Hashes are 16 lower-case hex digits. Fixed results are pinned because stored records hold
    // such values: a change to the function would make existing records mismatch.
    EXPECT_EQ(DuskmereGame::levelHash(""), "14650fb0739d0383");
    EXPECT_EQ(DuskmereGame::levelHash("abc"), "e16801510db89efd");
}

TEST(DuskmereGame, AMissingDataFileShowsTheBootErrorAndOnlyInputAndOverlayRun) {
    GameProject project;
    project.remove("Data/palette.json");
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    EXPECT_EQ(game->state, AppState::error);
    EXPECT_EQ(game->bootError, "Missing data file: Assets/Data/palette.json");
    EXPECT_TRUE(s.logs("Duskmere: data failed to load: Missing data file: Assets/Data/palette.json"));
    // The error state comes before audio and camera are created, so code that runs in this state
    // must not touch either.
    EXPECT_FALSE(game->audio || game->camera);
    ASSERT_EQ(overlayEntries(*quarn::gameUI(*s.world)).size(), 1u);
    s.tap(Key::f3);
    s.frame({quarn::InputEvent::key(Key::w, true)});
    EXPECT_FALSE(game->godMode);  // the developer keys need data
    EXPECT_TRUE(game->controls.isHeld(Action::uiUp));
    // Nothing was spawned into the world; the error is shown by the overlay widget alone.
    EXPECT_EQ(s.world->count<DuskmereSpawned>(), 0);
}

TEST(DuskmereGame, ScenesWithoutARootLeaveTheSystemsIdleAndARequestWaitsForOne) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/Empty.scene");
    s.frames(2);
    // Without a root component the systems run but create no game.
    EXPECT_FALSE(s.game());

    // The game asks for a scene whose root is missing: it waits, then
    // rebinds when a scene with a root arrives.
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    game->requestScene(DuskmereGame::SceneRequest::play("zone1", std::nullopt));
    // Takes the request away so that the host does not load zone1 on the next frame. The empty
    // scene can then arrive in its place.
    s.context->takePendingScene();
    s.load("Scenes/Empty.scene");
    s.frames(3);
    EXPECT_EQ(s.game(), game);
    // While a request is open, a missing root does not end the game. It keeps waiting until a
    // scene with a root turns up.
    EXPECT_TRUE(game->awaiting);
    s.load("Scenes/zone1.scene");
    s.frame();
    EXPECT_EQ(s.game(), game);
    EXPECT_FALSE(game->awaiting);
    ASSERT_TRUE(game->level);
    EXPECT_EQ(game->level->name, "zone1");
}

TEST(DuskmereGame, ANewRootFromAToolStartsAfreshWithoutTheOldEntities) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    // A weak pointer does not keep the game alive, so expired() later proves that it was really
    // destroyed.
    std::weak_ptr<DuskmereGame> first = DuskmereGame::current;
    ASSERT_FALSE(first.expired());
    const quarn::Entity oldCamera = first.lock()->camera->entity;
    // The game never learns of this entity. It can be cleaned up only by its component, which
    // shows that clean-up goes by the marker and not by a list of handles.
    const quarn::Entity stray = s.world->spawn(DuskmereSpawned{});
    // A tool swaps the root without a request from the game: the old game
    // goes, with everything it spawned, and a new one boots.
    s.world->despawn(first.lock()->anchor);
    s.world->spawn(DuskmereGameRoot{});
    s.frame();
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(s.game());
    EXPECT_FALSE(s.world->isAlive(oldCamera));
    EXPECT_FALSE(s.world->isAlive(stray));
    EXPECT_EQ(s.world->count<quarn::Camera>(), 1);
    // Camera, sun, environment, the title music, the courtyard ambience, the
    // backdrop map's root, its particle pool's root with 532 slots, and its
    // props: Lumen and the shrine with their lights, the shop, the tablet
    // and the boss door.
    const int64_t fresh = 6 + 1 + 532 + 7;
    EXPECT_EQ(s.world->count<DuskmereSpawned>(), fresh);

    // A reload of the scene does the same.
    first = DuskmereGame::current;
    s.load("Scenes/hub.scene");
    s.frame();
    EXPECT_TRUE(first.expired());
    // The same count after a second start shows that nothing from the earlier game was left over
    // or spawned twice.
    EXPECT_EQ(s.world->count<DuskmereSpawned>(), fresh);
}

TEST(DuskmereGame, SkipTitleStartsOnTheRootsStartMap) {
    GameProject project;
    // The arguments are the root's map, skipTitle and startMap, so the game goes straight into
    // play without a key press.
    project.write("Scenes/zone2.scene", test::rootScene("zone2", true, "zone2"));
    Session s(project.open());
    s.load("Scenes/zone2.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    EXPECT_EQ(game->state, AppState::playing);
    ASSERT_TRUE(game->level);
    EXPECT_EQ(game->level->name, "zone2");
    EXPECT_EQ(TileMath::tile(game->player->position), (Tile{1, 1}));
}

TEST(DuskmereGame, FadesHitStopAndTheTransitionLock) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame& game = *s.game();
    game.startPlaying("hub", std::nullopt);
    s.frames(40);
    ASSERT_EQ(game.fadeAlpha, 0);

    int first = 0, second = 0;
    game.fadeOut(0, quarn::vec4(0, 0, 0, 0), [&] { ++first; });
    // A duration of zero does not divide by zero; it gives a speed of 100, as a fade of 0.01 s
    // would.
    EXPECT_EQ(game.fadeSpeed, 100);
    // A new fade replaces the one under way together with its callback, so the first callback
    // never runs and only the second is counted.
    game.fadeOut(0.05f, quarn::vec4(0, 0, 0, 0), [&] { ++second; });
    s.frame({quarn::InputEvent::key(Key::escape, true)});
    EXPECT_EQ(game.state, AppState::playing);  // locked: the pause key does nothing
    s.frame({quarn::InputEvent::key(Key::escape, false)});
    s.frames(2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(game.fadeAlpha, 1);
    // A fade-out stays at full alpha until something turns it round. The lock is lifted once the
    // fade-in has ended.
    game.fadeTarget = 0;
    s.frames(3);
    EXPECT_FALSE(game.transitionLock);

    const double sim = game.simTime;
    // Hit stop freezes simulation time but is itself worn down by frame time. Three frames use up
    // the 0.05 s, about 1/60 s each, and the fourth moves the simulation again.
    game.hitstop = 0.05f;
    s.frames(3);
    EXPECT_EQ(game.simTime, sim);
    EXPECT_NEAR(game.hitstop, 0, 1e-6);
    s.frame();
    EXPECT_GT(game.simTime, sim);

    s.tap(Key::escape);
    EXPECT_EQ(game.state, AppState::paused);
    s.tap(Key::escape);
    EXPECT_EQ(game.state, AppState::playing);
    s.tap(Key::tab);
    EXPECT_EQ(game.state, AppState::mapScreen);
}

TEST(DuskmereGame, MapsAreLitFromThePalette) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame& game = *s.game();
    game.startPlaying("hub", std::nullopt);
    const quarn::SceneEnvironment hub = *s.world->get<quarn::SceneEnvironment>(*game.environment);
    // The hub's fog runs from 30 to 80 m: a distance of 55.
    EXPECT_NEAR(hub.fogDensity, 0.2876821f / 55, 1e-7);
    EXPECT_EQ(hub.skyColor, *GameData::parseHex("#8AA4C8"));
    // The background is cleared with the fog colour, so far geometry fades into it without a
    // visible edge.
    EXPECT_EQ(s.world->get<quarn::Camera>(game.camera->entity)->clearColor, quarn::vec4(hub.fogColor, 1));
    const quarn::DirectionalLight sun = *s.world->get<quarn::DirectionalLight>(*game.sceneLight);
    // The map's own sun intensity, 2.5 here and 0.8 for the boss, is multiplied by a common 1.5,
    // giving 3.75 and 1.2.
    EXPECT_NEAR(sun.intensity, 2.5f * 1.5f, 1e-6);
    EXPECT_EQ(sun.shadowExtent, 34);
    EXPECT_EQ(sun.color, *GameData::parseHex("#FFF1D6"));

    game.applyMapLighting("boss");
    const quarn::SceneEnvironment boss = *s.world->get<quarn::SceneEnvironment>(*game.environment);
    EXPECT_EQ(boss.skyColor, *GameData::parseHex("#402060"));
    // Without an entry the distance falls back to 50.
    EXPECT_NEAR(boss.fogDensity, 0.2876821f / 50, 1e-7);  // no fog entry
    EXPECT_NEAR(s.world->get<quarn::DirectionalLight>(*game.sceneLight)->intensity, 0.8f * 1.5f, 1e-6);

    // A near fog is at least a metre; a colour that does not parse is white.
    game.data->palette.lighting.fog["zone1"] = Palette::Fog{"not a colour", 0, 1};
    game.data->palette.lighting.sunColor = "#12";
    game.applyMapLighting("zone1");
    game.restoreSunColor();
    const quarn::SceneEnvironment zone = *s.world->get<quarn::SceneEnvironment>(*game.environment);
    EXPECT_NEAR(zone.fogDensity, 0.2876821f, 1e-7);
    // Fog has its own fallback colour; the white one applies to the sun.
    EXPECT_EQ(zone.fogColor, quarn::vec3(0.7f, 0.75f, 0.8f));
    EXPECT_EQ(s.world->get<quarn::DirectionalLight>(*game.sceneLight)->color, quarn::vec3(1, 1, 1));
}

} // namespace
} // namespace duskmere

namespace duskmere {
namespace {

TEST(DuskmereGame, AWarpToAnotherScenesMapRunsItsFollowUpThereBeforeTheFadeIn) {
    test::GameProject project;
    test::Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame& game = *s.game();
    game.startPlaying("hub", std::nullopt);
    s.frames(40);
    int after = 0;
    // Starts at -1, a value no fade takes, so a callback that never ran cannot pass for one that
    // ran at alpha 0.
    float alphaWhenRun = -1;
    game.warp("zone1", Tile{2, 2}, 0.3f, [&] {
        ++after;
        alphaWhenRun = game.fadeAlpha;
    });
    // Runs until the fade-out has ended and the scene is requested. The limit of 30 frames keeps a
    // warp that never asks from looping for ever.
    for (int i = 0; i < 30 && !s.context->pendingScene(); ++i) s.frame();
    ASSERT_EQ(s.context->pendingScene(), "Scenes/zone1.scene");
    EXPECT_EQ(after, 0);  // kept for the new scene
    s.frame();
    EXPECT_EQ(after, 1);
    // The follow-up runs while the screen is still fully covered, so what it changes is not seen
    // happening.
    EXPECT_EQ(alphaWhenRun, 1);
    EXPECT_EQ(game.level->name, "zone1");
    EXPECT_EQ(TileMath::tile(game.player->position), (Tile{2, 2}));
    s.frames(30);
    EXPECT_EQ(game.fadeAlpha, 0);
    EXPECT_FALSE(game.transitionLock);
    // Checked again after the fade-in, to show that the kept follow-up was dropped once it had
    // run.
    EXPECT_EQ(after, 1);
}

// Each scene gets a layer of its own: the overlay stays above the layer's
// layout views and moves under the next scene's layer.
TEST(DuskmereGame, TheOverlayStaysOnTopOfTheLayerAcrossSceneChanges) {
    GameProject project;
    Session s(project.open());
    s.load("Scenes/hub.scene");
    s.frame();
    DuskmereGame* game = s.game();
    ASSERT_TRUE(game);
    std::shared_ptr<quarn::GameUILayer> first = quarn::GameUILayer::layer(*s.world);
    ASSERT_TRUE(first);
    // Orders 0 and 150 lie on either side of the overlay's 100, so the child order shows whether
    // the layer sorts by order and not by time of insertion.
    std::shared_ptr<quarn::UIBuildView> below = first->show(quarn::UIBuild::starter(), 0);
    std::shared_ptr<quarn::UIBuildView> above = first->show(quarn::UIBuild::starter(), 150);
    const auto& children = first->container()->children();
    // Gives the widget's index among the container's children. One that is not found gets the
    // child count, which is past the last index.
    auto position = [&](const quarn::Widget* w) {
        return std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == w; }) -
               children.begin();
    };
    EXPECT_LT(position(below.get()), position(game->ui->widget.get()));
    EXPECT_LT(position(game->ui->widget.get()), position(above.get()));

    s.load("Scenes/zone1.scene");
    s.frame();
    std::shared_ptr<quarn::GameUILayer> second = quarn::GameUILayer::layer(*s.world);
    ASSERT_TRUE(second);
    // The test still holds the first layer, so its address cannot be reused and differing pointers
    // really mean two layers.
    EXPECT_NE(second, first);
    ASSERT_TRUE(s.game());
    EXPECT_EQ(s.game()->ui->widget->parentPointer(), second->container().get());
    // The old layer lets go of its views when its scene goes, even though the test keeps both the
    // layer and the view alive.
    EXPECT_EQ(below->parentPointer(), nullptr);
    ASSERT_EQ(overlayEntries(*second).size(), 1u);
    EXPECT_EQ(overlayEntries(*second)[0].order, 100);
}

} // namespace
} // namespace duskmere
