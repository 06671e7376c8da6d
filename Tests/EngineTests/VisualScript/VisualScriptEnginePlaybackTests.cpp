#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineCore/Input/Input.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace quarn;

namespace {

Entity squadEntity(World& world, const std::string& name) {
    std::optional<Entity> found;
    world.query<Name>([&](Entity e, const Name& n) {
        if (n.value == name && !found) found = e;
    });
    return found.value();
}

int64_t linesEnding(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(text); });
}

} // namespace

TEST(VisualScriptEnginePlayback, ASquadsScriptHearsItsGuardAttackUntilItStopsTheTree) {
    GamePlayer::registerEngineComponents();
    ComponentRegistry::registerTypes<VisualScript>();
    namespace fs = std::filesystem;
    test::TemporaryFolder tmp;
    const fs::path project = tmp.path() / "squad";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "VisualScripts" / "squad", project, fs::copy_options::recursive);
    std::shared_ptr<AssetDatabase> db = ScenePlayback::projectAssets(project / "Assets" / "Scenes" / "squad.scene");
    ASSERT_TRUE(db);

    Input input;
    std::vector<std::string> logged;
    auto context = std::make_shared<GameContext>(input, [&](const std::string& line) { logged.push_back(line); });
    auto world = std::make_shared<World>();
    auto playback = std::make_shared<ScenePlayback>(
        std::make_shared<GameModule>(), context, world, ProjectRuntimeSettings(), [db] { return db; },
        [&](const std::string& path) {
            const std::string text = test::readText(project / "Assets" / path);
            return std::vector<uint8_t>(text.begin(), text.end());
        },
        [&](const std::string& message) { logged.push_back(message); });
    test::LogCapture log;
    playback->load("Scenes/squad.scene");
    const std::vector<std::string> update = world->systemNames(SystemStage::update);
    auto trees = std::find(update.begin(), update.end(), "scenePlayback.behaviorTrees");
    auto scripts = std::find(update.begin(), update.end(), "vscript.update");
    ASSERT_NE(scripts, update.end());
    EXPECT_LT(trees, scripts);
    EXPECT_EQ(update.back(), "vscript.update") << "scripts come last";

    // The guard's animator: a tiny machine whose attack state the tree plays.
    const Entity guard = squadEntity(*world, "Guard");
    const Entity player = squadEntity(*world, "Player");
    Animator animator(std::vector<Entity>{}, std::vector<Transform>{},
                      AnimationStateMachine({AnimationState("Idle", AnimationMotion{}),
                                             AnimationState("Attack", AnimationMotion{})},
                                            {}));
    animator.play("Idle");
    world->add(animator, guard);
    setBlackboardValue(*world, BehaviorValue::Number{100}, "health", player);

    const std::string attackLine = "behaviorEvent attack " + VisualScriptValue(10.0).asString() + " " +
                                   VisualScriptValue(player).asString();
    for (int i = 0; i < 240; ++i) world->update(1.0 / 60.0);
    const int64_t attacks = linesEnding(logged, attackLine);
    const double health = blackboardValue(*world, "health", player)->number().value();
    EXPECT_GE(attacks, 2);
    EXPECT_EQ(attacks, int64_t((100 - health) / 10)) << "one line per attack";
    EXPECT_EQ(linesEnding(logged, "state Attack from Idle"), 1);

    EXPECT_TRUE(sendScriptEvent(*world, "halt", std::nullopt, VisualScriptValue()));
    for (int i = 0; i < 180; ++i) world->update(1.0 / 60.0);
    EXPECT_FALSE(world->get<BehaviorTreeRunner>(guard)->isRunning);
    EXPECT_EQ(linesEnding(logged, attackLine), attacks);
    EXPECT_EQ(linesEnding(logged, "state Attack from Idle"), 1);
    EXPECT_TRUE(VisualScriptRuntime::runtime(*world)->errors.empty()) << VisualScriptRuntime::runtime(*world)->errors.front();
    playback->removeSystems();
    EXPECT_FALSE(VisualScriptRuntime::runtime(*world));
}

TEST(VisualScriptEnginePlayback, AGuardsScriptTalksThenPlaysItsTimelineToTheEnd) {
    GamePlayer::registerEngineComponents();
    ComponentRegistry::registerTypes<VisualScript>();
    namespace fs = std::filesystem;
    test::TemporaryFolder tmp;
    const fs::path project = tmp.path() / "guard";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "VisualScripts" / "guard", project, fs::copy_options::recursive);
    std::shared_ptr<AssetDatabase> db = ScenePlayback::projectAssets(project / "Assets" / "Scenes" / "guard.scene");
    ASSERT_TRUE(db);

    Input input;
    std::vector<std::string> logged;
    auto context = std::make_shared<GameContext>(input, [&](const std::string& line) { logged.push_back(line); });
    auto world = std::make_shared<World>();
    auto playback = std::make_shared<ScenePlayback>(
        std::make_shared<GameModule>(), context, world, ProjectRuntimeSettings(), [db] { return db; },
        [&](const std::string& path) {
            const std::string text = test::readText(project / "Assets" / path);
            return std::vector<uint8_t>(text.begin(), text.end());
        },
        [&](const std::string& message) { logged.push_back(message); });
    test::LogCapture log;
    playback->load("Scenes/guard.scene");
    for (int i = 0; i < 90; ++i) world->update(1.0 / 60.0);

    std::vector<std::string> script;
    for (const std::string& line : logged)
        for (const char* shown : {"line Guard: Halt!", "choices 2", "ended", "key open gate", "key close gate", "finished"})
            if (line.ends_with(shown)) script.push_back(shown);
    EXPECT_EQ(script, (std::vector<std::string>{"line Guard: Halt!", "choices 2", "ended", "key open gate",
                                                "key close gate", "finished"}));
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(*world);
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
    playback->removeSystems();
}
