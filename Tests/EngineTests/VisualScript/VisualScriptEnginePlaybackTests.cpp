/*
 * Plays two fixture scenes through the playback systems and judges their visual scripts by the
 * lines they log and the state they leave in the world. Each test registers the engine components
 * and the VisualScript type before it opens and loads its scene. It then steps the rig, compares
 * rig.logged with the expected lines and checks the runtime's error list. removeSystems() comes
 * last, because the first test shows that the world has no runtime to fetch after it.
 */
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineTests/LogCapture.h"
#include "Support/FixturePlayback.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;

namespace {

// Matches by suffix, so whatever the log puts in front of a script's text does not matter.
int64_t linesEnding(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(text); });
}

} // namespace

TEST(VisualScriptEnginePlayback, ASquadsScriptHearsItsGuardAttackUntilItStopsTheTree) {
    GamePlayer::registerEngineComponents();
    ComponentRegistry::registerTypes<VisualScript>();
    test::FixturePlayback rig("VisualScripts/squad");
    ASSERT_TRUE(rig.open("Scenes/squad.scene"));
    test::LogCapture log;
    rig.playback->load("Scenes/squad.scene");
    const std::vector<std::string> update = rig.world->systemNames(SystemStage::update);
    auto trees = std::find(update.begin(), update.end(), "scenePlayback.behaviorTrees");
    auto scripts = std::find(update.begin(), update.end(), "vscript.update");
    ASSERT_NE(scripts, update.end());
    // Only scripts was checked against end(): a missing tree system leaves trees at end(), which
    // is not less than scripts, so this line catches that too.
    EXPECT_LT(trees, scripts);
    EXPECT_EQ(update.back(), "vscript.update") << "scripts come last";

    // The guard's animator: a tiny machine whose attack state the tree plays.
    const Entity guard = rig.entity("Guard").value();
    const Entity player = rig.entity("Player").value();
    Animator animator(std::vector<Entity>{}, std::vector<Transform>{},
                      AnimationStateMachine({AnimationState("Idle", AnimationMotion{}),
                                             AnimationState("Attack", AnimationMotion{})},
                                            {}));
    animator.play("Idle");
    rig.world->add(animator, guard);
    setBlackboardValue(*rig.world, BehaviorValue::Number{100}, "health", player);

    // VisualScriptValue formats the amount and the target itself, so the expected text follows its
    // number and entity formatting.
    const std::string attackLine = "behaviorEvent attack " + VisualScriptValue(10.0).asString() + " " +
                                   VisualScriptValue(player).asString();
    rig.run(240);
    const int64_t attacks = linesEnding(rig.logged, attackLine);
    const double health = blackboardValue(*rig.world, "health", player)->number().value();
    EXPECT_GE(attacks, 2);
    // Health starts at 100 and an attack costs 10, so a final health of 70 must go with exactly 3
    // lines; a lost or doubled event breaks the match.
    EXPECT_EQ(attacks, int64_t((100 - health) / 10)) << "one line per attack";
    EXPECT_EQ(linesEnding(rig.logged, "state Attack from Idle"), 1);

    EXPECT_TRUE(sendScriptEvent(*rig.world, "halt", std::nullopt, VisualScriptValue()));
    rig.run(180);
    EXPECT_FALSE(rig.world->get<BehaviorTreeRunner>(guard)->isRunning);
    // The second run must add no attack, so the count taken before the halt still holds.
    EXPECT_EQ(linesEnding(rig.logged, attackLine), attacks);
    EXPECT_EQ(linesEnding(rig.logged, "state Attack from Idle"), 1);
    // front() is evaluated only when the expectation fails, which means that the list has an
    // entry.
    EXPECT_TRUE(VisualScriptRuntime::runtime(*rig.world)->errors.empty()) << VisualScriptRuntime::runtime(*rig.world)->errors.front();
    rig.playback->removeSystems();
    EXPECT_FALSE(VisualScriptRuntime::runtime(*rig.world));
}

TEST(VisualScriptEnginePlayback, AGuardsScriptTalksThenPlaysItsTimelineToTheEnd) {
    GamePlayer::registerEngineComponents();
    ComponentRegistry::registerTypes<VisualScript>();
    test::FixturePlayback rig("VisualScripts/guard");
    ASSERT_TRUE(rig.open("Scenes/guard.scene"));
    test::LogCapture log;
    rig.playback->load("Scenes/guard.scene");
    rig.run(90);

    std::vector<std::string> script;
    // Stores the matched suffix instead of the whole line and skips other lines, while the outer
    // loop keeps log order; a repeated line would be stored twice and fail the comparison.
    for (const std::string& line : rig.logged)
        for (const char* shown : {"line Guard: Halt!", "choices 2", "ended", "key open gate", "key close gate", "finished"})
            if (line.ends_with(shown)) script.push_back(shown);
    EXPECT_EQ(script, (std::vector<std::string>{"line Guard: Halt!", "choices 2", "ended", "key open gate",
                                                "key close gate", "finished"}));
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(*rig.world);
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
    rig.playback->removeSystems();
}
