// A script graph of 100,000 nodes: loading it and running its events must
// cost time in proportion to its nodes, never more.
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssetsTests/VisualScript/VisualScriptRuntimeSupport.h"
#include "Support/ProportionalCost.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::scripttest;

namespace visual_script_scale_test {

/// `groups` handlers of the update event, each running 33 counts and 33
/// variable writes pulling a pure node: 100 nodes a group.
VisualScriptGraph updateGroups(int groups) {
    ScriptGraph graph;
    graph.variable("count", VisualScriptType::int_).variable("v", VisualScriptType::float_);
    for (int g = 0; g < groups; ++g) {
        const std::string at = std::to_string(g) + "_";
        std::string last = "u" + at;
        graph.add(last, "event.update");
        for (int i = 0; i < 33; ++i) {
            const std::string count = "c" + at + std::to_string(i), set = "s" + at + std::to_string(i),
                              value = "v" + at + std::to_string(i);
            graph.add(count, "t.count").add(set, "t.set", {{"name", "v"}}).add(value, "t.value", {{"value", 1.5}});
            graph.link(last + ".out", count + ".in").link(count + ".out", set + ".in").link(value + ".value", set + ".value");
            last = set;
        }
    }
    return graph.graph;
}

/// The seconds to load a graph of `groups` x 100 nodes into a runtime and
/// run `frames` updates of one instance of it.
double loadAndRun(int groups, int frames) {
    const VisualScriptGraph graph = updateGroups(groups);
    World world;
    auto host = std::make_shared<VisualScriptHost>();
    host->log = [](const std::string& line) { ADD_FAILURE() << line; };
    std::shared_ptr<VisualScriptRuntime> runtime = addVisualScripts(world, host);
    world.time.delta = 0.1f;
    const double start = test::processSeconds();
    runtime->setGraph("big", graph);
    const Entity e = world.spawn(VisualScript{"big", true, {}});
    for (int i = 0; i < frames; ++i) runtime->update();
    const double seconds = test::processSeconds() - start;
    EXPECT_EQ(runtime->variable("count", e), VisualScriptValue(int64_t(33) * groups * frames));
    return seconds;
}

TEST(VisualScriptScale, AHundredThousandNodesLoadAndRunInProportion) {
    VisualScriptNodes::resetForTesting();
    registerRuntimeTestNodes();
    const double bound = test::proportionalBound(13);
    const test::ProportionalCost cost =
        test::proportionalCost(2, bound, [] { return loadAndRun(100, 3); }, [] { return loadAndRun(1'000, 3); });
    VisualScriptNodes::resetForTesting();
    RecordProperty("small_ms", int(cost.small * 1000));
    RecordProperty("large_ms", int(cost.large * 1000));
    EXPECT_LT(cost.ratio(), bound) << "10,000 nodes in " << cost.small << " s, 100,000 in " << cost.large << " s";
}

} // namespace visual_script_scale_test
