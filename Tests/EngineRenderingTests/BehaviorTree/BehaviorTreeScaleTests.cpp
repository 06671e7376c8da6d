// Ten thousand agents on one tree, each avoiding the others: a frame must
// cost time in proportion to the agents, never more.
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/ProportionalCost.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace behavior_scale_test {

const std::string scaleTreeName = "test.scale.guardian";

/// The seconds of `frames` frames of `count` guardians 3 m apart on a grid,
/// after two frames that settle the lists.
double guardianFrames(int count, int frames) {
    World world;
    addBehaviorTrees(world, "behaviorTrees.scale", [] { return nullptr; }, [] { return nullptr; });
    for (int i = 0; i < count; ++i) {
        BehaviorTreeRunner runner;
        runner.tree = scaleTreeName;
        world.add(runner, world.spawn(Transform(vec3(float(i % 100) * 3, 0, float(i / 100) * 3))));
    }
    for (int i = 0; i < 2; ++i) world.update(1.0f / 60);
    const double start = test::processSeconds();
    for (int i = 0; i < frames; ++i) world.update(1.0f / 60);
    const double seconds = test::processSeconds() - start;
    EXPECT_EQ(BehaviorTreeSystem::counters(world).updates, 2 + frames);
    return seconds;
}

TEST(BehaviorTreeScale, TenThousandAvoidingAgentsCostTimeInProportion) {
    BehaviorTree tree = BehaviorTree::preset(BehaviorPreset::guardian);
    tree.tickRate = 10;
    BehaviorTreeLibrary::registerTree(tree, scaleTreeName);
    // Six frames at 60 a second hold one tick of every agent at 10 a second.
    const double bound = test::proportionalBound(16);
    const test::ProportionalCost cost = test::proportionalCost(
        2, bound, [] { return guardianFrames(1'000, 6); }, [] { return guardianFrames(10'000, 6); });
    BehaviorTreeLibrary::unregister(scaleTreeName);
    RecordProperty("small_ms", int(cost.small * 1000));
    RecordProperty("large_ms", int(cost.large * 1000));
    EXPECT_LT(cost.ratio(), bound) << "1,000 agents in " << cost.small << " s, 10,000 in " << cost.large << " s";
}

} // namespace behavior_scale_test
