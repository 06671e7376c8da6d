/*
 * Covers how the script runtime can be watched: breakpoints on nodes, one-time break requests,
 * traces of the nodes that ran, stepping through such a trace, and activity times. The tests build
 * a ScriptGraph, give it to an entity through scripted, run frames with runtime->update, and then
 * read fields such as breakTarget, lastBreak, trace and recording. A hit calls host->onBreakpoint
 * before the node runs and starts a trace, and recording is off again once the event run is over.
 * This state outlives the frame, so the order of updates and clearTrace calls within a test
 * matters.
 */
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "VisualScriptRuntimeSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

using namespace quarn;
using namespace quarn::scripttest;

namespace debugger_test {

// Changes the graph being built, so it is called before scripted hands that graph over; graphs
// already in use are changed through runtime->modifyGraph. An id that matches no node changes
// nothing.
void markBreakpoint(ScriptGraph& graph, const std::string& id) {
    for (VisualScriptNode& node : graph.graph.nodes)
        if (node.id == id) node.breakpoint = true;
}

// Node ids in the order they ran. Steps inside a function appear under their bare ids, without the
// function's name.
std::vector<std::string> stepNodes(const VisualScriptTrace& trace) {
    std::vector<std::string> nodes;
    for (const VisualScriptTraceStep& step : trace.steps) nodes.push_back(step.node);
    return nodes;
}

} // namespace debugger_test

using namespace debugger_test;

TEST_F(ScriptWorld, BreakRequestsWaitForTheirEntityAndFireOnce) {
    ScriptGraph graph;
    graph.add("u", "event.update").add("a", "t.mark").add("b", "t.mark").chain({"u", "a", "b"});
    markBreakpoint(graph, "a");
    std::vector<VisualScriptBreak> hits;
    host->onBreakpoint = [&](const VisualScriptBreak& hit) {
        // Called before the node runs.
        hits.push_back(hit);
        // A frame adds two marks, for a and b, and the break comes in front of a, so the count is
        // even at that moment. Had a already run, it would be odd.
        EXPECT_EQ(marks.size() % 2, 0u) << "the breaking node ran first";
    };
    const Entity door = scripted("door", graph.graph);
    const Entity other = world.spawn();

    // A request for an entity without a script stays pending; the node
    // breakpoint still breaks meanwhile.
    runtime->breakAtNextNode(other);
    runtime->update();
    EXPECT_EQ(hits, (std::vector<VisualScriptBreak>{{"door", "a", door}}));
    // The hit in door came from the node's own breakpoint, so the request for the other entity
    // must still be waiting.
    EXPECT_EQ(runtime->breakTarget, other);
    EXPECT_EQ(marks, (std::vector<std::string>{"a", "b"}));

    // Any instance: used up at the first action node; the breakpoint in that
    // same node gives no second break.
    runtime->breakAtNextNode();
    // breakTarget has three states: nullopt for no request, Entity::invalid for a break in
    // whichever instance runs next, and a real entity for a break in that one alone.
    EXPECT_EQ(runtime->breakTarget, Entity::invalid);
    runtime->update();
    // One hit from the first frame and one from this one. Node a was both requested and marked
    // here, and counting both would give 3.
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_EQ(runtime->breakTarget, std::nullopt);
    EXPECT_EQ(runtime->lastBreak, (VisualScriptBreak{"door", "a", door}));

    // clearTrace drops the trace and a pending request.
    ASSERT_TRUE(runtime->trace);
    // The last request was used up, so a new one is made for the entity without a script;
    // otherwise there would be nothing pending for clearTrace to drop.
    runtime->breakAtNextNode(other);
    runtime->clearTrace();
    EXPECT_EQ(runtime->trace, std::nullopt);
    EXPECT_EQ(runtime->breakTarget, std::nullopt);
}

TEST_F(ScriptWorld, TheFirstTraceOfAFrameIsKeptWhileLastBreakMoves) {
    ScriptGraph graph;
    graph.add("u", "event.update").add("a", "t.mark").add("b", "t.mark").chain({"u", "a", "b"});
    markBreakpoint(graph, "a");
    // Two entities share one graph, so the marked node breaks twice in a single frame, first in
    // one and then in the other.
    const Entity first = scripted("door", graph.graph);
    const Entity second = scripted("door", graph.graph);

    runtime->update();
    ASSERT_TRUE(runtime->trace);
    EXPECT_EQ(runtime->trace->hit, (VisualScriptBreak{"door", "a", first}));
    // A trace that went on into the second entity's run would read a, b, a, b.
    EXPECT_EQ(stepNodes(*runtime->trace), (std::vector<std::string>{"a", "b"})) << "the second run is not traced";
    EXPECT_EQ(runtime->trace->steps[1].entity, first);
    EXPECT_EQ(runtime->lastBreak, (VisualScriptBreak{"door", "a", second}));
    EXPECT_FALSE(runtime->recording) << "recording ends with the event run";

    // A later frame's break starts a new trace.
    world.despawn(first);
    runtime->update();
    ASSERT_TRUE(runtime->trace);
    EXPECT_EQ(runtime->trace->hit.entity, second);
}

TEST_F(ScriptWorld, ATraceStopsAtItsLimit) {
    ScriptGraph graph;
    graph.variable("count", VisualScriptType::int_, JSONValue(int64_t(0)));
    graph.add("s", "event.start");
    std::string previous = "s";
    // A single chain of 2005 nodes, c0 to c2004, each linked to the one before it, which is five
    // more than a trace may hold.
    for (int i = 0; i < 2005; ++i) {
        const std::string id = "c" + std::to_string(i);
        graph.add(id, "t.count").link(previous + ".out", id + ".in");
        previous = id;
    }
    // The break at c0 starts the trace there, so step i is node ci and the last one kept of 2000
    // is c1999.
    markBreakpoint(graph, "c0");
    const Entity e = scripted("counter", graph.graph);
    EXPECT_EQ(runtime->traceLimit, 2000);
    runtime->update();
    // Each node adds one, so the full 2005 shows that the five nodes beyond the limit still ran
    // and merely went unrecorded.
    EXPECT_EQ(runtime->variable("count", e), VisualScriptValue(int64_t(2005))) << "truncation stops no node";
    ASSERT_TRUE(runtime->trace);
    EXPECT_EQ(runtime->trace->steps.size(), 2000u);
    EXPECT_TRUE(runtime->trace->truncated);
    EXPECT_EQ(runtime->trace->steps.back().node, "c1999");
    // Variables as each node started.
    EXPECT_EQ(runtime->trace->steps[0].variables.at("count"), VisualScriptValue(int64_t(0)));
    // Step 7 is c7. When it started, c0 to c6 had run, so the count stood at 7, not 8.
    EXPECT_EQ(runtime->trace->steps[7].variables.at("count"), VisualScriptValue(int64_t(7)));
}

TEST_F(ScriptWorld, StepsRecordTheirPlaceAndValuesAndTheViewMovesThroughThem) {
    ScriptGraph graph;
    // n runs its body, m1 and m2, before it goes on to c; c calls f, whose nodes are f1, f2 and
    // ret; after and bad finish the chain. Tracing starts at the marked n. The event s, the
    // function entry en and the value source v don't appear among the steps.
    graph.add("s", "event.start").add("n", "t.nest").add("v", "t.value", {{"value", JSONValue(int64_t(5))}});
    graph.add("m1", "t.mark").add("m2", "t.mark").add("c", "function.call", {{"function", JSONValue("f")}});
    graph.add("after", "t.mark").add("bad", "t.fail");
    graph.chain({"s", "n"}).link("n.body", "m1.in").chain({"m1", "m2"}).link("n.out", "c.in");
    graph.chain({"c", "after", "bad"}).link("v.value", "m1.text");
    markBreakpoint(graph, "n");
    VisualScriptFunction f{.name = "f", .outputs = {{"r", VisualScriptType::float_}}};
    f.nodes = {{.id = "en", .type = "function.entry"}, {.id = "f1", .type = "t.mark"}, {.id = "f2", .type = "t.mark"},
               {.id = "ret", .type = "function.return", .inputs = {{"r", JSONValue(2.5)}}}};
    f.links = {{"en.out", "f1.in"}, {"f1.out", "f2.in"}, {"f2.out", "ret.in"}};
    graph.graph.functions.push_back(f);
    const Entity e = scripted("steps", graph.graph);
    runtime->update();
    ASSERT_TRUE(runtime->trace);
    const VisualScriptTrace& trace = *runtime->trace;
    ASSERT_EQ(stepNodes(trace), (std::vector<std::string>{"n", "m1", "m2", "c", "f1", "f2", "ret", "after", "bad"}));

    // Only a function call adds depth: m1 and m2 in the body of n stay at 0, while steps 4 to 6
    // inside f are at 1. The function name is set for those three alone.
    const std::vector<int64_t> depths{0, 0, 0, 0, 1, 1, 1, 0, 0};
    for (std::size_t i = 0; i < depths.size(); ++i) {
        EXPECT_EQ(trace.steps[i].depth, depths[i]) << i;
        EXPECT_EQ(trace.steps[i].function, depths[i] ? std::optional<std::string>("f") : std::nullopt) << i;
        EXPECT_EQ(trace.steps[i].graph, "steps");
        EXPECT_EQ(trace.steps[i].entity, e);
    }
    EXPECT_EQ(trace.steps[1].inputs.at("text"), VisualScriptValue(int64_t(5))) << "a wired source's value";
    EXPECT_FALSE(trace.steps[2].inputs.contains("text")) << "unwired, no literal: left out";
    EXPECT_EQ(trace.steps[6].inputs.at("r"), VisualScriptValue(2.5)) << "the graph literal";
    // The call is step 3, ahead of the steps of f, yet its result comes from ret at step 6. Its
    // outputs are therefore filled in after the function has returned.
    EXPECT_EQ(trace.steps[3].outputs.at("r"), VisualScriptValue(2.5));
    // The failing node is still recorded as the last step, with its error text, and the step
    // before it carries none.
    EXPECT_EQ(trace.steps[8].error, "broken");
    EXPECT_EQ(trace.steps[7].error, std::nullopt);

    using M = VisualScriptStepMode;
    struct Move {
        int64_t from;
        M mode;
        std::optional<std::size_t> to;
    };
    // Over goes to the next step that is no deeper: from the call at 3 it skips 4 to 6 and lands
    // on 7, but from 0 it lands on 1, because the body of n is at the same depth. Out looks for a
    // shallower step, so 4 leads to 7 and 0 leads nowhere. There is nothing after the last step,
    // 8, and the positions -1 and 9 outside the trace give nullopt as well.
    const Move moves[] = {
        {0, M::into, 1}, {0, M::over, 1}, {3, M::over, 7}, {3, M::into, 4}, {4, M::out, 7}, {5, M::over, 6},
        {0, M::out, std::nullopt}, {8, M::into, std::nullopt}, {8, M::over, std::nullopt}, {-1, M::into, std::nullopt},
        {9, M::into, std::nullopt},
    };
    for (const Move& move : moves)
        EXPECT_EQ(trace.next(move.from, move.mode), move.to) << move.from << " " << EnumText<M>::name(move.mode);

    // The modes travel as text in JSON, and a word that is none of them throws instead of falling
    // back to a default.
    EXPECT_EQ(AssetJSON::value(M::over), JSONValue("over"));
    EXPECT_EQ(AssetJSON::decodeFile<M>(R"("out")"), M::out);
    EXPECT_THROW(AssetJSON::decodeFile<M>(R"("sideways")"), DecodingError);
}

TEST_F(ScriptWorld, AThrowingBreakCallbackIsReportedAndWithoutBreaksNothingIsTraced) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("a", "t.mark").add("b", "t.mark").chain({"s", "a", "b"});
    // A second chain in the same graph runs each frame and reaches f through c, so that main nodes
    // and function nodes are both seen by the activity record.
    graph.add("u", "event.update").add("c", "function.call", {{"function", JSONValue("f")}}).chain({"u", "c"});
    VisualScriptFunction f{.name = "f"};
    f.nodes = {{.id = "en", .type = "function.entry"}, {.id = "f1", .type = "t.mark"}};
    f.links = {{"en.out", "f1.in"}};
    graph.graph.functions.push_back(f);

    // Without breakpoints: activity in the main frame only, timings, no trace.
    runtime->recordsActivity = true;
    // A time other than zero tells a recorded time from a value that was simply left at its
    // default.
    world.time.elapsed = 3;
    const Entity e = scripted("door", graph.graph);
    runtime->update();
    EXPECT_EQ(runtime->trace, std::nullopt);
    EXPECT_EQ(runtime->lastBreak, std::nullopt);
    const auto& seen = runtime->activity.at("door");
    for (const char* node : {"s", "a", "b", "u", "c"}) EXPECT_EQ(seen.count(node), 1u) << node;
    EXPECT_EQ(seen.count("f1"), 0u) << "function frames are not recorded";
    EXPECT_EQ(seen.at("a"), world.time.elapsed);
    ASSERT_EQ(runtime->timings.size(), 1u);
    EXPECT_EQ(runtime->timings.begin()->first, instance(e).program->name);
    EXPECT_GE(runtime->timings.begin()->second, 0.0);

    // A callback that throws ends the chain as a failing node would.
    runtime->modifyGraph("door", [](VisualScriptGraph& g) {
        for (VisualScriptNode& node : g.nodes)
            if (node.id == "c") node.breakpoint = true;
    });
    host->onBreakpoint = [](const VisualScriptBreak&) { throw std::runtime_error("pause failed"); };
    // Marks from the first frame are dropped so that an empty list means that neither f1 nor the
    // start chain ran in this one.
    marks.clear();
    logged.clear();
    runtime->update();
    EXPECT_EQ(marks, std::vector<std::string>{}) << "the breaking node did not run";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("node c: pause failed"), std::string::npos) << logged[0];
    // The break is noted even though its callback threw, and recording has to be off again on this
    // path too.
    EXPECT_EQ(runtime->lastBreak, (VisualScriptBreak{"door", "c", e}));
    EXPECT_FALSE(runtime->recording);
}

TEST_F(ScriptWorld, EachDebuggerSwitchSetByACallerIsHeededByTheNextChain) {
    // Nodes with plain runs, which take the chain's fast path unless watched.
    ScriptGraph graph;
    graph.variable("n", VisualScriptType::int_, JSONValue(int64_t(0)));
    const std::map<std::string, JSONValue, std::less<>> setN{{"variable", JSONValue("n")}};
    graph.add("u", "event.update").add("a", "var.set", setN).add("b", "var.set", setN).chain({"u", "a", "b"});
    const Entity e = scripted("door", graph.graph);
    // An ordinary frame first, with no switch set, so that the cases below turn watching on for a
    // script that is already running.
    runtime->update();
    ASSERT_EQ(runtime->trace, std::nullopt);
    const VSCompiledBody& body = instance(e).program->main;
    // runs is parallel to nodes, so a node's distance from the start of nodes is its index there.
    // If a or b had no plain run, the cases below would pass without testing the change from fast
    // path to watched path.
    for (const char* id : {"a", "b"})
        ASSERT_NE(body.runs[std::size_t(body.node(id) - body.nodes.data())].actionRun, nullptr) << id;

    const auto setBreakpoint = [&](bool on) {
        runtime->modifyGraph("door", [on](VisualScriptGraph& g) {
            for (VisualScriptNode& node : g.nodes)
                if (node.id == "a") node.breakpoint = on;
        });
    };

    // Each switch set the way a tool sets it, then a breakpoint on a node.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> check;
    };
    // The cases write the public fields directly, for example breakTarget = e in place of
    // breakAtNextNode, so the runtime has to look at the fields themselves and can't count on a
    // setter having been called.
    const Case cases[] = {
        {"activity", [&] { runtime->recordsActivity = true; },
         [&] {
             const auto& seen = runtime->activity["door"];
             for (const char* id : {"a", "b"}) {
                 ASSERT_TRUE(seen.contains(id)) << id;
                 EXPECT_EQ(seen.at(id), world.time.elapsed) << id;
             }
         }},
        {"break request", [&] { runtime->breakTarget = e; },
         [&] {
             EXPECT_EQ(runtime->lastBreak, (VisualScriptBreak{"door", "a", e}));
             EXPECT_EQ(runtime->breakTarget, std::nullopt) << "used up";
             ASSERT_TRUE(runtime->trace);
             EXPECT_EQ(stepNodes(*runtime->trace), (std::vector<std::string>{"a", "b"}));
         }},
        {"recording", [&] {
             // Recording needs a trace to add to, so an empty one is put in place first. No node
             // breaks in this case, which is why lastBreak must stay empty although steps are
             // recorded.
             runtime->trace = VisualScriptTrace{};
             runtime->recording = true;
         },
         [&] {
             ASSERT_TRUE(runtime->trace);
             EXPECT_EQ(stepNodes(*runtime->trace), (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(runtime->lastBreak, std::nullopt);
         }},
        // Last: the breakpoint stays in the graph until taken out below.
        {"breakpoint", [&] { setBreakpoint(true); },
         [&] {
             EXPECT_EQ(runtime->lastBreak, (VisualScriptBreak{"door", "a", e}));
             ASSERT_TRUE(runtime->trace);
             EXPECT_EQ(stepNodes(*runtime->trace), (std::vector<std::string>{"a", "b"}));
         }},
    };
    // What one case leaves behind must not satisfy the next, so the results are cleared first;
    // lastBreak and activity need lines of their own besides clearTrace. Moving the clock on keeps
    // an activity time from an earlier frame from matching.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->clearTrace();
        runtime->lastBreak.reset();
        runtime->activity.clear();
        world.time.elapsed += 1;
        c.set();
        runtime->update();
        // An ASSERT that fails inside a check returns from that lambda alone, so recordsActivity
        // is still switched off before the next case.
        c.check();
        EXPECT_FALSE(runtime->recording);
        runtime->recordsActivity = false;
    }

    // All off again: nothing noted, nothing traced.
    setBreakpoint(false);
    runtime->clearTrace();
    runtime->activity.clear();
    runtime->update();
    EXPECT_TRUE(runtime->activity.empty());
    EXPECT_EQ(runtime->trace, std::nullopt);
}
