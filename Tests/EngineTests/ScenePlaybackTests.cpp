/*
 * Drives ScenePlayback through loads, pending switches, failures and removal, and checks what each
 * leaves in the world: its roots, its systems in order, and the physics, dialogue, game UI and
 * script services that come with them. Scene text comes from a map in memory and log messages go
 * to a vector, so both can be compared exactly. A test prepares its module systems and files,
 * calls make, then load, and steps the world by hand. Tests that need assets create a project in a
 * temporary folder and hand its database to the playback.
 */
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameUI/DialogueBox.h"
#include "Engine/GameUI/DialogueView.h"
#include "Engine/GameUI/GameUILayer.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"
#include "Engine/ScenePlayback.h"
#include "Engine/Gameplay/Gameplay.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialogueImporter.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Timeline/TimelineImporter.h"
#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptTemplates.h"
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineAssets/Project/Project.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Engine/GamePlayer.h"
#include "EngineTests/PlayerTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace quarn;
using quarn::test::sceneText;

namespace {

// The playback stays null until make is called, so a test can first change the files, the module's
// systems or the settings. The reader and the log callback capture this, so a Playback must stay
// where it was built: a copy's callbacks would still use the first object's files and log.
struct Playback {
    Input input;
    std::shared_ptr<GameModule> module = std::make_shared<GameModule>();
    std::shared_ptr<GameContext> context = std::make_shared<GameContext>(input);
    std::shared_ptr<World> world = std::make_shared<World>();
    std::map<std::string, std::string> files{{"a.scene", sceneText({"A1", "A2"})},
                                             {"b.scene", sceneText({"B1"})},
                                             {"broken.scene", "{\"entities\": [ oops"}};
    std::vector<std::string> logged;
    std::shared_ptr<ScenePlayback> playback;

    // Files are looked up at each load, so a scene added after make is found too. The default
    // provider returns a null database, the case of a scene played without a project.
    void make(ProjectRuntimeSettings runtime = {},
              ScenePlayback::Assets assets = [] { return std::shared_ptr<AssetDatabase>(); }) {
        playback = std::make_shared<ScenePlayback>(
            module, context, world, runtime, std::move(assets),
            [this](const std::string& path) {
                auto found = files.find(path);
                if (found == files.end()) throw std::runtime_error("no scene " + path);
                return std::vector<uint8_t>(found->second.begin(), found->second.end());
            },
            [this](const std::string& message) { logged.push_back(message); });
    }

    std::vector<std::string> rootNames() {
        std::vector<std::string> names;
        for (Entity e : world->roots())
            if (auto n = world->get<Name>(e)) names.push_back(n->value);
        return names;
    }
    std::vector<std::string> updateSystems() { return world->systemNames(SystemStage::update); }
};

} // namespace

TEST(ScenePlayback, LoadingReplacesTheRootsAndTheSystems) {
    Playback p;
    int runs = 0;
    p.module->system("game.tick", SystemStage::update, [&](World&, GameContext&) { ++runs; });
    p.make();
    EXPECT_FALSE(p.playback->systemsAdded());
    p.playback->load("a.scene");
    EXPECT_EQ(p.rootNames(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(p.context->scene, "a.scene");
    p.playback->load("b.scene");
    EXPECT_EQ(p.rootNames(), std::vector<std::string>{"B1"});
    // The built-in animation systems stay from the first scene; the rest come again.
    EXPECT_EQ(p.updateSystems(), (std::vector<std::string>{"builtin.spin", "builtin.fieldAnimator",
                                                           "builtin.lightFlicker", "scenePlayback.sceneAnimation",
                                                           "scenePlayback.behaviorTrees", "dialogue.players", "gameUI.layouts", "builtin.pathFollower",
                                                           "interaction",
                                                           "interaction.devices", "game.tick", "vscript.update"}));
    p.world->update(1.0 / 60.0);
    // Both loads brought in game.tick, yet one update counts one run, so the first load's copy is
    // gone.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(p.logged.empty());
    EXPECT_TRUE(gameplay(*p.world));
    p.playback->removeSystems();
    p.playback->removeSystems();
    // The built-in animation systems stay for the next scene; the scene's
    // game UI layer goes with its systems.
    EXPECT_EQ(p.updateSystems(),
              (std::vector<std::string>{"builtin.spin", "builtin.fieldAnimator", "builtin.lightFlicker"}));
    EXPECT_FALSE(gameplay(*p.world));
    EXPECT_EQ(gameUI(*p.world), nullptr);
}

TEST(ScenePlayback, NumbersThatAreNotFiniteAreRefusedInOneMessageNamingTheScene) {
    // Known before the scene, as the player's start-up registers them.
    GameplayComponents::registerComponents();
    Playback p;
    // JSON has no literal for infinity, so the range is given as the string "inf".
    p.files["bad.scene"] = R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, "components": {)"
                           R"("Interactable": {"range": "inf"}, "Name": {"value": "Door"}}}]})";
    p.make();
    p.playback->load("bad.scene");
    EXPECT_EQ(p.logged, std::vector<std::string>{"bad.scene: refused non-finite values, which keep their defaults: "
                                                 "entity 0 Interactable.range inf"})
        << "once, though the scene is read twice";
    ASSERT_EQ(p.world->roots().size(), 1u);
    EXPECT_EQ(p.world->get<Interactable>(p.world->roots()[0])->range, Interactable().range);
}

// Playing a scene syncs no prefab instance, so one that maps no entity
// places nothing: said once per load, naming the scene and the entity.
TEST(ScenePlayback, APrefabInstanceThatMapsNoEntityIsNamedOncePerLoad) {
    ComponentRegistry::registerTypes<PrefabInstance>();
    Playback p;
    p.files["lantern.scene"] = R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, "components": {)"
                               R"("Name": {"value": "Lantern"}, "PrefabInstance": {"prefab": )"
                               R"("asset:5c0a5e0000000000000000000000000f", "overrides": [], "entities": {}}}}]})";
    p.make();
    p.playback->load("lantern.scene");
    ASSERT_EQ(p.logged.size(), 1u) << ::testing::PrintToString(p.logged);
    EXPECT_EQ(p.logged[0], "Scene 'lantern.scene': PrefabInstance on 'Lantern': its entity map is empty, so nothing of "
                           "asset:5c0a5e0000000000000000000000000f is placed; the scene holds an instance's entities, and "
                           "\"entities\" maps each prefab entity's uid to the scene entity that plays it");
    p.world->update(1.0 / 60.0);
    EXPECT_EQ(p.logged.size(), 1u);
    p.playback->load("a.scene");
    EXPECT_EQ(p.logged.size(), 1u) << "a scene without instances says nothing";
}

// Two ways to fail: broken.scene is read but is not valid JSON, and missing.scene makes the reader
// throw. In both cases load passes the exception on, and it must do so before it touches the
// running scene, or the names, context and systems checked below would be lost.
TEST(ScenePlayback, ASceneThatDoesNotDecodeLeavesTheRunningOne) {
    Playback p;
    p.module->system("game.tick", SystemStage::update, [](World&, GameContext&) {});
    p.make();
    p.playback->load("a.scene");
    EXPECT_ANY_THROW(p.playback->load("broken.scene"));
    EXPECT_ANY_THROW(p.playback->load("missing.scene"));
    EXPECT_EQ(p.rootNames(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(p.context->scene, "a.scene");
    EXPECT_TRUE(p.playback->systemsAdded());
    // After a first load scenePlayback.sceneAnimation stands before the three builtin systems.
    // After a second load it stands behind them, as in LoadingReplacesTheRootsAndTheSystems,
    // because they stay in place while it is removed and added again. This order therefore also
    // shows that the failed loads took nothing down.
    EXPECT_EQ(p.updateSystems(), (std::vector<std::string>{"scenePlayback.sceneAnimation", "builtin.spin",
                                                           "builtin.fieldAnimator", "builtin.lightFlicker",
                                                           "scenePlayback.behaviorTrees", "dialogue.players", "gameUI.layouts", "builtin.pathFollower",
                                                           "interaction",
                                                           "interaction.devices", "game.tick", "vscript.update"}));
}

// A system's call to loadScene only leaves a request; the swap waits for applyPendingScene, called
// between updates. That keeps the roots and systems from changing while a system of the old scene
// is still running.
TEST(ScenePlayback, PendingScenesLoadOnceAndLogTheirOutcome) {
    Playback p;
    p.module->system("game.switch", SystemStage::update, [](World&, GameContext& game) {
        if (game.scene == "a.scene") game.loadScene("b.scene");
    });
    p.make();
    // False with an empty log means that nothing was pending. A failed load returns false as well,
    // and then the log entry tells the two apart.
    EXPECT_FALSE(p.playback->applyPendingScene());
    EXPECT_TRUE(p.logged.empty());
    p.playback->load("a.scene");
    p.world->update(1.0 / 60.0);  // the module asks for the switch
    EXPECT_EQ(p.rootNames(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_TRUE(p.playback->applyPendingScene());
    EXPECT_EQ(p.rootNames(), std::vector<std::string>{"B1"});
    p.context->loadScene("broken.scene");
    // Unlike load, applyPendingScene does not throw on a bad scene but logs the reason. The
    // request is cleared all the same, so a broken scene is not tried again on every frame.
    EXPECT_FALSE(p.playback->applyPendingScene());
    EXPECT_FALSE(p.context->pendingScene());  // tried once
    ASSERT_EQ(p.logged.size(), 2u);
    EXPECT_EQ(p.logged[0], "Scene: b.scene");
    EXPECT_EQ(p.logged[1].rfind("Scene 'broken.scene' failed to load: ", 0), 0u) << p.logged[1];
    EXPECT_EQ(p.rootNames(), std::vector<std::string>{"B1"});
}

// Zero, negative, infinite and NaN steps are ignored and the world keeps 1/60 s; 0.02 is taken
// over. NaN needs care when the check is changed, since a plain step <= 0 is false for it. Each
// round builds a new Playback, so an accepted step cannot carry over to the next.
TEST(ScenePlayback, RuntimeFixedStepOnlyWhenUsable) {
    for (double step : {0.0, -1.0, double(INFINITY), double(NAN), 0.02}) {
        Playback p;
        ProjectRuntimeSettings runtime;
        runtime.physics.emplace();
        runtime.physics->fixedTimestep = step;
        p.make(runtime);
        p.playback->load("a.scene");
        EXPECT_EQ(p.world->fixedTimestep(), step == 0.02 ? 0.02 : 1.0 / 60.0) << step;
    }
}

// The module takes both registrations; the clash is reported through the playback's log and the
// load still succeeds.
TEST(ScenePlayback, ModuleRegistrationWarningsAreLogged) {
    Playback p;
    p.module->system("twice", SystemStage::update, [](World&, GameContext&) {});
    p.module->system("twice", SystemStage::update, [](World&, GameContext&) {});
    p.make();
    p.playback->load("a.scene");
    EXPECT_EQ(p.logged, std::vector<std::string>{"System 'twice' already exists; skipped"});
}

TEST(ScenePlayback, ProjectAssetsAroundASceneFile) {
    EXPECT_FALSE(ScenePlayback::projectAssets("/lonely.scene"));
    quarn::test::TemporaryFolder folder;
    Project::create(folder.path() / "Game");
    // The scene's folder lies three levels below the project root, so the project has to be found
    // from Deep up through Scenes and Assets to Game.
    auto scene = folder.path() / "Game" / "Assets" / "Scenes" / "Deep" / "a.scene";
    quarn::test::writeText(scene, sceneText({"X"}));
    auto database = ScenePlayback::projectAssets(scene);
    ASSERT_TRUE(database);
    EXPECT_FALSE(ScenePlayback::projectAssets(folder.path() / "elsewhere" / "b.scene"));

    // A path relative to the current folder, as given on a command line.
    std::error_code ec;
    // The current folder belongs to the whole process. It is put back before the assertions, since
    // a failing ASSERT leaves the test at once and later tests would then start in a temporary
    // folder.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path() / "Game");
    auto relative = ScenePlayback::projectAssets("Assets/Scenes/Deep/a.scene");
    // This names a file the test never writes: the folders around a scene decide its project, not
    // the scene file itself.
    auto dotted = ScenePlayback::projectAssets("./Assets/../Assets/Scenes/a.scene");
    std::filesystem::current_path(before, ec);
    ASSERT_TRUE(relative);
    // The root comes back absolute, so it stays right after the current folder has changed again.
    EXPECT_EQ(relative->project().root, std::filesystem::weakly_canonical(folder.path() / "Game"));
    EXPECT_TRUE(dotted);
}

// A crate of side 1 with its centre at height 2, at rest, undamped and with nothing below it, so
// gravity alone moves it.
constexpr const char* crateScene =
    R"({"entities":[{"components":{"Transform":{"position":[0,2,0],"rotation":[0,0,0,1],"scale":[1,1,1]},
        "RigidBody":{"motion":"dynamic","linearVelocity":[0,0,0],"angularVelocity":[0,0,0],"linearDamping":0,
          "angularDamping":0,"gravityScale":1,"allowSleep":true,"startsAsleep":false},
        "Collider":{"shape":{"box":{"halfExtents":[0.5,0.5,0.5]}},"offset":[0,0,0],"rotation":[0,0,0,1],
          "friction":0.5,"restitution":0,"density":1000,"isTrigger":false,"layer":1,"mask":4294967295}},
      "id":0}],"format":"Quarn.Scene","version":2})";

TEST(ScenePlayback, ScenesWithCollidersGetAPhysicsWorld) {
    PhysicsWorld::registerComponents();
    Playback p;
    p.files["crate.scene"] = crateScene;
    ProjectRuntimeSettings runtime;
    runtime.physics.emplace();
    runtime.physics->gravity = vec3(0, -2, 0);
    p.make(runtime);
    p.playback->load("crate.scene");
    ASSERT_TRUE(p.playback->physics());
    EXPECT_EQ(p.playback->physics()->gravity, vec3(0, -2, 0));
    // Footsteps, impacts and scrapes come with the physics.
    std::vector<std::string> update = p.updateSystems();
    auto events = std::find(update.begin(), update.end(), "physics.events");
    // The second half protects the dereference that follows: if physics.events were last, next
    // would give the end iterator.
    ASSERT_TRUE(events != update.end() && std::next(events) != update.end());
    EXPECT_EQ(*std::next(events), "physics.surfaceEffects");
    // Scene animation comes after every physics system.
    auto animation = std::find(update.begin(), update.end(), "scenePlayback.sceneAnimation");
    ASSERT_NE(animation, update.end());
    EXPECT_EQ(std::find_if(animation, update.end(), [](const std::string& n) { return n.starts_with("physics."); }),
              update.end());
    // 30 updates of 1/60 s make 0.5 s. Under a gravity of 2 the crate falls about 0.5 × 2 × 0.25 =
    // 0.25, from 2 to about 1.75, so the check below does not hang on rounding.
    for (int i = 0; i < 30; ++i) p.world->update(1.0 / 60.0);
    EXPECT_EQ(p.playback->physics()->bodyCount(), 1);
    Entity crate = p.world->roots().front();
    EXPECT_LT(p.world->get<Transform>(crate)->position.y, 2);
    p.playback->load("b.scene");
    EXPECT_FALSE(p.playback->physics());
    // Only the scripts' fixed step is left.
    EXPECT_EQ(p.world->systemNames(SystemStage::fixedUpdate), std::vector<std::string>{"vscript.fixedUpdate"});
    update = p.updateSystems();
    EXPECT_EQ(std::find(update.begin(), update.end(), "physics.surfaceEffects"), update.end());
}

TEST(ScenePlayback, ThePhysicsMaterialsOfAScenePlayComeFromTheProject) {
    PhysicsWorld::registerComponents();
    quarn::test::TemporaryFolder folder;
    auto database = std::make_shared<AssetDatabase>(Project::create(folder.path() / "Game"));
    PhysicsMaterial tar;
    tar.friction = 3;
    createPhysicsMaterial(*database, tar, "Surfaces/tar.physmat");
    // The provider captures this by reference and returns what it holds at the time of the call.
    // It is null during the load and set afterwards, which shows that the library asks for the
    // assets again at reload instead of keeping the first answer.
    std::shared_ptr<AssetDatabase> current;
    Playback p;
    p.files["crate.scene"] = crateScene;
    p.make({}, [&] { return current; });
    p.playback->load("crate.scene");
    ASSERT_TRUE(p.playback->physics());
    PhysicsMaterialLibrary& materials = *p.playback->physics()->materials();
    EXPECT_EQ(materials.material("Surfaces/tar.physmat"), nullptr);
    current = database;
    materials.reload();
    ASSERT_NE(materials.material("Surfaces/tar.physmat"), nullptr);
    EXPECT_EQ(*materials.material("Surfaces/tar.physmat"), tar);
}

// The scene's TimelinePlayer names a timeline, whose one track holds one key, which names the
// dialogue. The scene has no DialoguePlayer, so an active runner can only have come from that key.
TEST(ScenePlayback, ATimelineDialogueKeyStartsItsDialogueThroughTheDirector) {
    GamePlayer::registerEngineComponents();
    quarn::test::TemporaryFolder folder;
    auto database = std::make_shared<AssetDatabase>(Project::create(folder.path() / "Game"));
    DialogueAsset talk;
    DialogueNode line;
    line.id = "hi";
    line.text = "You made it.";
    talk.nodes = {line};
    createDialogue(*database, talk, "Dialogue/intro.dialogue");
    TimelineKey key;
    key.dialogue = "Dialogue/intro.dialogue";
    key.wait = true;
    createTimeline(*database,
                   Timeline(2, false, true, false, {TimelineTrack("talk", TimelineTrackKind::dialogue, "", "", false, {key})}),
                   "Cutscenes/intro.timeline");
    Playback p;
    p.files["cut.scene"] = R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, "components": )"
                           R"({"TimelinePlayer": {"timeline": "Cutscenes/intro.timeline"}}}]})";
    p.make({}, [&] { return database; });
    p.playback->load("cut.scene");
    // The streamed message is evaluated only when the assertion fails, so front() is never called
    // on an empty log.
    ASSERT_TRUE(p.logged.empty()) << p.logged.front();
    ASSERT_TRUE(dialogues(*p.world));
    for (int i = 0; i < 3; ++i) p.world->update(1.0 / 60.0);
    const std::shared_ptr<DialogueRunner> runner = dialogues(*p.world)->activeRunner();
    ASSERT_TRUE(runner);
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(runner->line()->text, "You made it.");
    p.playback->removeSystems();
    EXPECT_FALSE(dialogues(*p.world));
}

// The scene's conversations show in a view on top of its game UI: the line
// in the box, walked by clicks to a choice that a number key takes.
TEST(ScenePlayback, ADialoguePlayerTalksThroughTheDialogueViewOfTheGameUI) {
    GamePlayer::registerEngineComponents();
    quarn::test::TemporaryFolder folder;
    auto database = std::make_shared<AssetDatabase>(Project::create(folder.path() / "Game"));
    createDialogue(*database, DialogueAsset::fromFileData(R"({"nodes": [
        {"id": "hi", "text": "You made it.", "next": "ask"},
        {"id": "ask", "type": "choice", "choices": [{"text": "Stay", "next": "stay"}, {"text": "Go", "next": "go"}]},
        {"id": "stay", "text": "Good."}, {"id": "go", "text": "Pity."}]})"),
                   "Dialogue/intro.dialogue");
    Playback p;
    p.files["talk.scene"] = R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, "components": )"
                            R"({"DialoguePlayer": {"dialogue": "Dialogue/intro.dialogue", "autoStart": true}}}]})";
    p.make({}, [&] { return database; });
    std::shared_ptr<UIContext> ui = UIContext::gameUI(UITheme::game());
    // Set before the load, because the load creates the game UI layer that the view belongs to.
    p.playback->uiRoot = ui->root();
    p.playback->load("talk.scene");
    ASSERT_TRUE(p.logged.empty()) << p.logged.front();

    GameUILayer* layer = gameUI(*p.world);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->extras().size(), 1u);
    EXPECT_EQ(layer->extras()[0].order, 100);
    EXPECT_EQ(layer->extras()[0].source, "");
    auto view = std::dynamic_pointer_cast<DialogueView>(layer->extras()[0].widget);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name(), "dialogueView");
    EXPECT_EQ(view->box()->name(), "dialogueViewBox");
    EXPECT_EQ(dialogues(*p.world)->presenter(), std::static_pointer_cast<DialoguePresenter>(view));

    // One frame of a game: the world steps first, so the UI then updates and draws with the
    // dialogue's current state. The fixed size of 1280 × 720 at scale 1 gives the layout numbers
    // checked below.
    auto frame = [&] {
        p.world->update(1.0 / 60.0);
        ui->update(p.input, 1.0f / 60, {1280, 720}, 1);
        UIDrawList list;
        list.beginFrame(1280, 720, 1);
        ui->draw(list);
    };
    frame();
    frame();
    const std::shared_ptr<DialogueBox>& box = view->box();
    ASSERT_FALSE(box->isHidden());
    EXPECT_EQ(box->textView()->text(), "You made it.");
    EXPECT_EQ(ui->focusedWidget(), box) << "the shown line takes the keyboard";
    // With a height of 720 the box ends 16 above the bottom edge, at 704. The clicks go to the
    // centre of this frame.
    const UIRect f = box->frame();
    EXPECT_EQ(f.maxY(), 720 - 16);
    EXPECT_EQ(f.width, 560);
    ui->synthesizeClick(f.center());  // completes the reveal
    ui->synthesizeClick(f.center());  // goes on to the choice
    frame();
    ASSERT_EQ(box->optionButtons().size(), 2u);
    // Key 2 takes the second choice, Go, whose next is the node go, so "Pity." must follow;
    // "Good." would mean that the first choice was taken.
    ui->synthesizeKey(KeyEvent{Key::num2, {}, false});
    frame();
    EXPECT_EQ(box->textView()->text(), "Pity.");
    p.playback->removeSystems();
    // The test still owns the view, so it outlives the removal and can be asked for its parent.
    // Null shows that it was detached from the UI tree.
    EXPECT_EQ(view->parentPointer(), nullptr);
}

// A scene's script from a template written into the project: the runtime
// finds its graph through the playback's assets and logs through its log.
TEST(ScenePlayback, AVisualScriptOfTheProjectRunsInTheScene) {
    GamePlayer::registerEngineComponents();
    quarn::test::TemporaryFolder folder;
    auto database = std::make_shared<AssetDatabase>(Project::create(folder.path() / "Game"));
    const AssetID timer =
        createVisualScript(*database, visualScriptTemplateGraph(VisualScriptTemplate::timer), "Scripts/timer.vscript");
    Playback p;
    p.files["tick.scene"] = R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, "components": )"
                            R"({"VisualScript": {"graph": "Assets/Scripts/timer.vscript"}}}]})";
    p.make({}, [&] { return database; });
    p.playback->load("tick.scene");
    ASSERT_TRUE(p.logged.empty()) << p.logged.front();
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(*p.world);
    ASSERT_TRUE(runtime);
    EXPECT_EQ(p.world->systemNames(SystemStage::lateUpdate).back(), "vscript.lateUpdate");
    // 75 updates of 1/60 s make 1.25 s: enough for the tick at 1 s and too short for one at 2 s,
    // so exactly one message is due.
    for (int i = 0; i < 75; ++i) p.world->update(1.0 / 60.0);
    ASSERT_EQ(p.logged.size(), 1u);
    EXPECT_NE(p.logged[0].find("Tick at 1"), std::string::npos) << p.logged[0];

    // Editing the file answers the re-import's feedback.
    VisualScriptGraph edited = visualScriptTemplateGraph(VisualScriptTemplate::timer);
    edited.links.push_back({"log.out", "ghost.in"});
    // The bad link is reported but not refused: the file is written with it, as the next check
    // shows by reading the same graph back.
    EXPECT_EQ(writeVisualScript(*database, edited, timer),
              std::vector<std::string>{"link log.out \u2192 ghost.in: no node 'ghost'"});
    EXPECT_EQ(visualScript(*database, timer), edited);

    p.playback->removeSystems();
    // The local runtime pointer still keeps the object alive, so an empty lookup shows that the
    // world has let go of it.
    EXPECT_FALSE(VisualScriptRuntime::runtime(*p.world));
    // Other late systems may remain, or none; the empty check comes first because back() needs at
    // least one element.
    EXPECT_TRUE(p.world->systemNames(SystemStage::lateUpdate).empty() ||
                p.world->systemNames(SystemStage::lateUpdate).back() != "vscript.lateUpdate");
}
