/*
 * Plays a fixture scene from loading to an edit of its behavior tree file, with the world stepped
 * by hand at 60 updates a second. Components are registered first, then the project is opened and
 * the scene loaded, and only then do the updates run the tree's system. The guard is judged by its
 * results, namely its distance to the player and the player's health, and then by what its state
 * keeps across the edit.
 */
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "Support/FixturePlayback.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(BehaviorTreePlayback, TheGuardChasesAndAttacksAndFollowsItsFile) {
    // The player registers the engine's components before it reads a scene.
    GamePlayer::registerEngineComponents();
    namespace fs = std::filesystem;
    test::FixturePlayback rig("BehaviorTrees/project");
    ASSERT_TRUE(rig.open("Scenes/guard.scene", false));
    // Starts before the load, so that lines from loading and from the updates are both caught.
    test::LogCapture log;
    rig.playback->load("Scenes/guard.scene");
    const std::vector<std::string> update = rig.world->systemNames(SystemStage::update);
    EXPECT_NE(std::find(update.begin(), update.end(), "scenePlayback.behaviorTrees"), update.end());

    const Entity guard = rig.entity("Guard").value();
    const Entity player = rig.entity("Player").value();
    // A known start value, set before the first update, against which the loss of health is
    // measured.
    setBlackboardValue(*rig.world, BehaviorValue::Number{100}, "health", player);
    rig.world->update(1.0 / 60.0);
    std::vector<std::string> navigation;
    for (const std::string& line : log.entries())
        if (line.find("Navigation: ") != std::string::npos) navigation.push_back(line);
    ASSERT_FALSE(navigation.empty());
    EXPECT_TRUE(navigation[0].starts_with("info: Navigation: baked a ")) << navigation[0];

    // Counts from 1 because one update has already run: 300 updates of 1/60 second make five
    // seconds of play.
    for (int i = 1; i < 300; ++i) rig.world->update(1.0 / 60.0);
    const vec3 at = rig.world->get<Transform>(guard)->position;
    const vec3 target = rig.world->get<Transform>(player)->position;
    // Measured on the ground plane only, so a difference in height doesn't count.
    EXPECT_LT(length(vec3(at.x - target.x, 0, at.z - target.z)), 2.0f);
    const double health = blackboardValue(*rig.world, "health", player)->number().value();
    EXPECT_LT(health, 100);
    // Below 100 shows that an attack landed; at least 40 shows that the attacks are spaced out and
    // don't land on every update.
    EXPECT_GE(health, 40);

    // An edited file re-prepares every agent on the next frame; blackboards stay.
    const BehaviorTreeState before = rig.world->get<BehaviorTreeState>(guard).value();
    setBlackboardValue(*rig.world, BehaviorValue::Text{"kept"}, "note", guard);
    const fs::path file = rig.project / "Assets" / "ai" / "guard.behavior";
    std::string text = test::readText(file);
    const std::string rate = "\"tickRate\" : 10";
    // Stops the test if the file is spelled differently, since replacing at npos would throw.
    ASSERT_NE(text.find(rate), std::string::npos);
    text.replace(text.find(rate), rate.size(), "\"tickRate\" : 5");
    test::writeText(file, text);
    // Lets the database see the edited file; the update after it hands the new tree to the agents.
    rig.db->refresh();
    rig.world->update(1.0 / 60.0);
    const BehaviorTreeState after = rig.world->get<BehaviorTreeState>(guard).value();
    EXPECT_GT(after.revision, before.revision);
    EXPECT_EQ(blackboardValue(*rig.world, "note", guard), BehaviorValue(BehaviorValue::Text{"kept"}));
    EXPECT_EQ(after.origin, before.origin);
    // The other agents must have reached the same revision in that one update, not just the guard.
    for (const char* name : {"Sentry", "Lookout"})
        EXPECT_EQ(rig.world->get<BehaviorTreeState>(rig.entity(name).value())->revision, after.revision) << name;
    EXPECT_TRUE(log.entries("warning: BehaviorTreeRunner").empty());
    rig.playback->removeSystems();
}
