#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

std::optional<Entity> behaviorPlaybackEntity(World& world, const std::string& name) {
    std::optional<Entity> found;
    world.query<Name>([&](Entity e, const Name& n) {
        if (n.value == name && !found) found = e;
    });
    return found;
}

} // namespace

TEST(BehaviorTreePlayback, TheGuardChasesAndAttacksAndFollowsItsFile) {
    // The player registers the engine's components before it reads a scene.
    GamePlayer::registerEngineComponents();
    namespace fs = std::filesystem;
    test::TemporaryFolder tmp;
    const fs::path project = tmp.path() / "project";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "BehaviorTrees" / "project", project, fs::copy_options::recursive);
    std::shared_ptr<AssetDatabase> db = ScenePlayback::projectAssets(project / "Assets" / "Scenes" / "guard.scene");
    ASSERT_TRUE(db);

    Input input;
    auto context = std::make_shared<GameContext>(input);
    auto world = std::make_shared<World>();
    std::vector<std::string> logged;
    auto playback = std::make_shared<ScenePlayback>(
        std::make_shared<GameModule>(), context, world, ProjectRuntimeSettings(), [db] { return db; },
        [&](const std::string& path) {
            const std::string text = test::readText(project / "Assets" / path);
            return std::vector<uint8_t>(text.begin(), text.end());
        },
        [&](const std::string& message) { logged.push_back(message); });
    test::LogCapture log;
    playback->load("Scenes/guard.scene");
    const std::vector<std::string> update = world->systemNames(SystemStage::update);
    EXPECT_NE(std::find(update.begin(), update.end(), "scenePlayback.behaviorTrees"), update.end());

    const Entity guard = behaviorPlaybackEntity(*world, "Guard").value();
    const Entity player = behaviorPlaybackEntity(*world, "Player").value();
    setBlackboardValue(*world, BehaviorValue::Number{100}, "health", player);
    world->update(1.0 / 60.0);
    std::vector<std::string> navigation;
    for (const std::string& line : log.entries())
        if (line.find("Navigation: ") != std::string::npos) navigation.push_back(line);
    ASSERT_FALSE(navigation.empty());
    EXPECT_TRUE(navigation[0].starts_with("info: Navigation: baked a ")) << navigation[0];

    for (int i = 1; i < 300; ++i) world->update(1.0 / 60.0);
    const vec3 at = world->get<Transform>(guard)->position;
    const vec3 target = world->get<Transform>(player)->position;
    EXPECT_LT(length(vec3(at.x - target.x, 0, at.z - target.z)), 2.0f);
    const double health = blackboardValue(*world, "health", player)->number().value();
    EXPECT_LT(health, 100);
    EXPECT_GE(health, 40);

    // An edited file re-prepares every agent on the next frame; blackboards stay.
    const BehaviorTreeState before = world->get<BehaviorTreeState>(guard).value();
    setBlackboardValue(*world, BehaviorValue::Text{"kept"}, "note", guard);
    const fs::path file = project / "Assets" / "ai" / "guard.behavior";
    std::string text = test::readText(file);
    const std::string rate = "\"tickRate\" : 10";
    ASSERT_NE(text.find(rate), std::string::npos);
    text.replace(text.find(rate), rate.size(), "\"tickRate\" : 5");
    test::writeText(file, text);
    db->refresh();
    world->update(1.0 / 60.0);
    const BehaviorTreeState after = world->get<BehaviorTreeState>(guard).value();
    EXPECT_GT(after.revision, before.revision);
    EXPECT_EQ(blackboardValue(*world, "note", guard), BehaviorValue(BehaviorValue::Text{"kept"}));
    EXPECT_EQ(after.origin, before.origin);
    for (const char* name : {"Sentry", "Lookout"})
        EXPECT_EQ(world->get<BehaviorTreeState>(behaviorPlaybackEntity(*world, name).value())->revision, after.revision) << name;
    EXPECT_TRUE(log.entries("warning: BehaviorTreeRunner").empty());
    playback->removeSystems();
}
