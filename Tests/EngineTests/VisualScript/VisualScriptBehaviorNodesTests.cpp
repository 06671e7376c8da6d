/*
 * Checks how visual script graphs and behavior trees exchange data: script values turn into
 * blackboard entries and back, nodes write, read and clear keys on an agent, and tree events start
 * a graph. The world tests build a graph, attach it to an entity with `scripted`, run
 * `runtime->update()` and then compare the world, the reported errors and the `marks` list that
 * marking nodes fill. Where an agent exists it is a child of the scripted entity, so nodes and
 * events have to cross that parent link to find their partner.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/VisualScript/VisualScriptBehaviorNodes.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/Name.h"

#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

namespace Nodes = VisualScriptBehaviorNodes;
using BV = BehaviorValue;

} // namespace

TEST(VisualScriptBehaviorValues, ScriptValuesBecomeBlackboardValuesAndBack) {
    const VisualScriptValue empty{VisualScriptArray()};
    const VisualScriptValue mixed{VisualScriptArray{VisualScriptValue(vec3(1, 2, 3)), VisualScriptValue(2)}};
    const VisualScriptValue points{
        VisualScriptArray{VisualScriptValue(vec3(1, 0, 0)), VisualScriptValue(vec3(0, 1, 0)), VisualScriptValue(vec3(0, 0, 1))}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A vec2 lies on the ground plane, so (2, 5) is stored as (2, 0, 5) with y moved to z. The
    // list of three vec3 becomes Points, while the empty and the mixed list fall back to their
    // text, as does the empty value. A NaN, alone or inside a vector, gives no stored value at
    // all.
    const std::vector<std::pair<VisualScriptValue, std::optional<BV>>> cases{
        {VisualScriptValue(vec2(2, 5)), BV(BV::Vector{vec3(2, 0, 5)})},
        {VisualScriptValue(3), BV(BV::Number{3.0})},
        {VisualScriptValue(true), BV(BV::Bool{true})},
        {VisualScriptValue("near"), BV(BV::Text{"near"})},
        {VisualScriptValue(Entity{4, 1}), BV(BV::EntityValue{Entity{4, 1}})},
        {points, BV(BV::Points{{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)}})},
        {empty, BV(BV::Text{empty.asString()})},
        {mixed, BV(BV::Text{mixed.asString()})},
        {VisualScriptValue(), BV(BV::Text{VisualScriptValue().asString()})},
        {VisualScriptValue(nan), std::nullopt},
        {VisualScriptValue(vec3(0, float(nan), 0)), std::nullopt},
    };
    for (const auto& [script, stored] : cases) EXPECT_EQ(Nodes::value(script), stored) << script.asString();

    EXPECT_EQ(Nodes::value(BV(BV::Number{2.5})), VisualScriptValue(2.5));
    EXPECT_EQ(Nodes::value(BV(BV::Vector{vec3(1, 2, 3)})), VisualScriptValue(vec3(1, 2, 3)));
    // The list of points has a matching blackboard type, so it survives the trip there and back
    // unchanged; a mixed list would return as text.
    EXPECT_EQ(Nodes::value(*Nodes::value(points)), points);
}

TEST_F(EngineScriptWorld, BlackboardNodesWriteReadAndRemoveOnTheAgent) {
    ScriptGraph g;
    g.add("start", "event.start");
    g.add("xy", "vec2.make", {}, {{"x", JSONValue(2.0)}, {"y", JSONValue(5.0)}});
    g.add("none", "t.value", {{"value", JSONValue(JSONArray())}});
    g.add("spot", "behavior.setBlackboard", {}, {{"key", JSONValue("spot")}});
    g.add("note", "behavior.setBlackboard", {}, {{"key", JSONValue("note")}});
    // The key gets a value before `clear` removes it, so `miss.found=false` below shows a removal
    // and not a key that was never written.
    g.add("gone", "behavior.setBlackboard", {}, {{"key", JSONValue("gone")}, {"value", JSONValue(1)}});
    g.add("clear", "behavior.clearBlackboard", {}, {{"key", JSONValue("gone")}});
    g.add("run", "behavior.setRunning");
    g.add("get", "behavior.getBlackboard", {}, {{"key", JSONValue("spot")}});
    g.add("miss", "behavior.getBlackboard", {}, {{"key", JSONValue("gone")}});
    g.add("status", "behavior.status");
    g.link("xy.vector", "spot.value").link("none.value", "note.value");
    std::vector<std::string> chain{"start", "spot", "note", "gone", "clear", "run"};
    for (std::string shown : {"get.value", "get.found", "miss.value", "miss.found", "status.status", "status.running"}) {
        // Node ids hold no point: a pin reference splits at the first one.
        std::string id = shown;
        std::replace(id.begin(), id.end(), '.', '_');
        // The tag is the pin's own name, so a mark reads like `get.found=true` and tells which
        // output it came from.
        g.add(id, "t.mark", {{"tag", JSONValue(shown)}}).link(shown, id + ".text");
        chain.push_back(id);
    }
    // Control runs through the writes first and the marks last, so the reading nodes, which sit
    // outside the chain, are evaluated after `clear` and `run` have acted.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) g.link(chain[i] + ".out", chain[i + 1] + ".in");

    const Entity squad = scripted("squad", g.graph);
    BehaviorTreeRunner runner;
    // Starts switched off so that the flag checked at the end can come only from
    // behavior.setRunning.
    runner.isRunning = false;
    const Entity agent = world.spawn(Name("Guard"), runner);
    world.setParent(agent, squad);
    runtime->update();

    EXPECT_EQ(blackboardValue(world, "spot", agent), BV(BV::Vector{vec3(2, 0, 5)}));
    EXPECT_EQ(blackboardValue(world, "note", agent), BV(BV::Text{VisualScriptValue(VisualScriptArray()).asString()}));
    EXPECT_EQ(blackboardValue(world, "gone", agent), std::nullopt);
    EXPECT_TRUE(world.get<BehaviorTreeRunner>(agent)->isRunning);
    const std::string emptyList = VisualScriptValue(VisualScriptArray()).asString();
    // The test gives the agent a runner but no BehaviorTreeState, so the status text is empty and
    // the running list prints as an empty list. The removed key reads as the empty value.
    EXPECT_EQ(marks, (std::vector<std::string>{"get.value=" + VisualScriptValue(vec3(2, 0, 5)).asString(),
                                               "get.found=true", "miss.value=" + VisualScriptValue().asString(),
                                               "miss.found=false", "status.status=", "status.running=" + emptyList}));
}

// Both nodes fail here for want of a runner; what differs is whether the key input was evaluated
// before that. The t.plus node leaves a mark when it runs, which makes the order visible: two
// failures but one `plus`.
TEST_F(EngineScriptWorld, RemovingReadsTheKeyFirstAndSettingFindsTheAgentFirst) {
    for (const char* type : {"behavior.clearBlackboard", "behavior.setBlackboard"}) {
        ScriptGraph g;
        g.add("start", "event.start").add("key", "t.plus").add("act", type).chain({"start", "act"});
        g.link("key.value", "act.key");
        scripted(type, g.graph);
    }
    runtime->update();
    // Only the removal read its key before failing on the missing runner.
    EXPECT_EQ(marks, std::vector<std::string>{"plus"});
    // Matches the end of the line, so whatever the runtime puts in front of the message doesn't
    // matter.
    EXPECT_EQ(std::count_if(runtime->errors.begin(), runtime->errors.end(),
                            [](const std::string& line) { return line.ends_with("the entity has no BehaviorTreeRunner"); }),
              2);
}

TEST_F(EngineScriptWorld, TreeEventsReachTheAgentsScriptedParentByName) {
    const Entity squad = scripted("squad", [] {
        ScriptGraph g;
        g.add("on", "event.behaviorEvent", {{"name", JSONValue("attack")}});
        g.add("fmt", "string.format", {}, {{"format", JSONValue("{a} {b} {c}")}});
        g.add("mark", "t.mark", {{"tag", JSONValue("heard")}}).chain({"on", "mark"});
        g.link("on.node", "fmt.a").link("on.amount", "fmt.b").link("on.target", "fmt.c").link("fmt.text", "mark.text");
        return g.graph;
    }());
    const Entity agent = world.spawn(BehaviorTreeRunner());
    world.setParent(agent, squad);
    runtime->update();
    // The agent has a runner but no BehaviorTreeState yet, so the event source must not have
    // walked the state store.
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 0) << "no states yet";

    BehaviorTreeState state;
    // The graph listens for `attack`, so `bark` must leave no mark. The missing target arrives as
    // the invalid entity, which gives `hit`, 10 and the invalid entity in the formatted text.
    state.events = {{"attack", "hit", std::nullopt, 10}, {"bark", "yell", std::nullopt, 0}};
    world.add(std::move(state), agent);
    runtime->update();
    EXPECT_EQ(marks, std::vector<std::string>{"heard=hit " + VisualScriptValue(10.0).asString() + " " +
                                              VisualScriptValue(Entity::invalid).asString()});
}
