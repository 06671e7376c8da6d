/*
 * Builds small script graphs in code, runs them and checks how the flow nodes pass control on:
 * sequence, loops, gate, do once, flip flop, delay, switch and branch. The fixture adds two pure
 * test nodes, one that compares a variable with a limit and one that fails on demand. run() starts
 * a graph and updates the runtime once, after which a test reads marks, left by t.mark nodes in
 * the order they ran, or logged, the error lines. Both lists outlive a run, so a test that checks
 * marks for several graphs clears them in between. Signature checks skip the runtime and ask a
 * node definition for its pins.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quarn::scripttest {
using Strings = std::vector<std::string>;
using T = VisualScriptType;

namespace {

using Config = std::map<std::string, JSONValue, std::less<>>;

class FlowNodes : public ScriptNodes {
protected:
    void SetUp() override {
        ScriptNodes::SetUp();
        VisualScriptNodes::registerNodes({
            // The int variable "count" is below the config "limit".
            node("t.below", VisualScriptNodeKind::pure, {}, {pin("value", T::bool_)},
                 [](VisualScriptNodeContext& c) {
                     // A missing count reads as 0, but limit is dereferenced directly, so a graph
                     // using this node must set it to an int.
                     c.set("value", c.variable("count").value_or(0).asInt() < *c.config("limit")->asInt());
                     return VisualScriptFlow::stopped();
                 }),
            // Fails while the bool variable "broken" is true.
            node("t.flaky", VisualScriptNodeKind::pure, {}, {pin("value", T::float_)},
                 [](VisualScriptNodeContext& c) {
                     // The variable is read on every evaluation, so a test can make the same node
                     // fail first and succeed later. The 0.0 it then gives makes a delay fed from
                     // it a wait of no length.
                     if (c.variable("broken").value_or(false).asBool()) throw VisualScriptError("flaky");
                     c.set("value", 0.0);
                     return VisualScriptFlow::stopped();
                 }),
        });
    }

    /// Starts a graph built by hand under a new key and updates once.
    Entity run(const ScriptGraph& graph) {
        // The counter is raised for each graph, so several graphs run in one test do not share a
        // key.
        Entity entity = scripted("flow" + std::to_string(++graphs), graph.graph);
        runtime->update();
        return entity;
    }

    /// A start event feeding each target pin from one output of a sequence.
    ScriptGraph sequenceInto(const std::vector<std::string>& targets) {
        // The target nodes need not exist yet: callers add them to the returned graph before
        // running it. Output i drives targets[i], so the list order is the call order, and one pin
        // may be listed repeatedly to enter it several times in one event. A sequence has at most
        // 16 outputs, so a longer list would link to pins that do not exist.
        ScriptGraph graph;
        graph.add("s", "event.start").add("seq", "flow.sequence", {{"count", int64_t(targets.size())}});
        graph.link("s.out", "seq.in");
        for (std::size_t i = 0; i < targets.size(); ++i) graph.link("seq.out" + std::to_string(i), targets[i]);
        return graph;
    }

    // Gets the pins without running anything. The graph passed in is empty, so this suits types
    // whose pins follow from the config alone, and the type must be registered because its
    // definition is dereferenced.
    VisualScriptSignature signatureOf(const std::string& type, Config config) {
        VisualScriptNode n{.id = "n", .type = type};
        n.config = std::move(config);
        return VisualScriptNodes::definition(type)->signature(n, VisualScriptGraph{});
    }

    static Strings names(const std::vector<VisualScriptPin>& pins) {
        Strings out;
        for (const VisualScriptPin& p : pins) out.push_back(p.name);
        return out;
    }

    // Matches any part of a line, so a test can check the node id and message without fixing the
    // text around them.
    bool loggedContains(const std::string& text) const {
        for (const std::string& line : logged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace

TEST_F(FlowNodes, SequenceCountsAreHeldToOneToSixteen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A missing count or one that is not a number gives the default of 2, so the text "5" does not
    // give five outputs. Numbers are cut to whole ones and held to the range: 2.9 gives 2, -3
    // gives 1 and 40 gives 16. NaN, the infinities and 1e300 have no integer equivalent, and
    // converting them directly is undefined in C++, so they check that the range is applied first.
    const std::vector<std::pair<std::optional<JSONValue>, std::size_t>> cases{
        {std::nullopt, 2}, {JSONValue(int64_t(1)), 1}, {JSONValue(int64_t(0)), 1}, {JSONValue(int64_t(-3)), 1},
        {JSONValue(int64_t(17)), 16}, {JSONValue(int64_t(40)), 16}, {JSONValue(2.9), 2}, {JSONValue(-0.5), 1},
        {JSONValue("5"), 2}, {JSONValue(true), 2}, {JSONValue(nan), 1}, {JSONValue(inf), 16},
        {JSONValue(-inf), 1}, {JSONValue(1e300), 16},
    };
    for (const auto& [count, want] : cases) {
        Config config;
        if (count) config["count"] = *count;
        const VisualScriptSignature signature = signatureOf("flow.sequence", config);
        // This must be an ASSERT: front() and back() below are undefined on an empty list.
        ASSERT_EQ(signature.outputs.size(), want) << (count ? count->asString() ? *count->asString() : "number" : "-");
        EXPECT_EQ(signature.outputs.front().name, "out0");
        // Names count from zero, so 16 outputs end at out15.
        EXPECT_EQ(signature.outputs.back().name, "out" + std::to_string(want - 1));
    }
    EXPECT_EQ(names(signatureOf("flow.sequence", {}).inputs), Strings{"in"});
}

TEST_F(FlowNodes, SequenceRunsItsWiredOutputsInOrderAndStopsAtAFailure) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("seq", "flow.sequence", {{"count", int64_t(3)}});
    graph.add("a", "t.mark").add("c", "t.mark").add("after", "t.mark");
    // out1 is left unwired on purpose: the sequence has to step over it and still reach out2.
    graph.link("s.out", "seq.in").link("seq.out0", "a.in").link("seq.out2", "c.in");
    run(graph);
    EXPECT_EQ(marks, (Strings{"a", "c"}));

    marks.clear();
    // With no count the sequence has two outputs. The failure on out0 ends the whole chain, so the
    // mark on out1 must not appear.
    ScriptGraph failing;
    failing.add("s", "event.start").add("seq", "flow.sequence").add("bad", "t.fail").add("never", "t.mark");
    failing.link("s.out", "seq.in").link("seq.out0", "bad.in").link("seq.out1", "never.in");
    run(failing);
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(loggedContains("node bad: broken"));
}

TEST_F(FlowNodes, ForLoopRunsFromFirstToLastInclusive) {
    struct Case {
        Config inputs;
        Strings want;
    };
    // Without inputs the range is 0 to 9, which gives ten body passes because last is included.
    // Equal bounds give one pass, and first 3 with last 1 gives none, yet done still fires.
    const std::vector<Case> cases{
        {{}, {"i=0", "i=1", "i=2", "i=3", "i=4", "i=5", "i=6", "i=7", "i=8", "i=9", "done"}},
        {{{"first", int64_t(5)}, {"last", int64_t(5)}}, {"i=5", "done"}},
        {{{"first", int64_t(3)}, {"last", int64_t(1)}}, {"done"}},
        {{{"first", int64_t(-2)}, {"last", int64_t(-1)}}, {"i=-2", "i=-1", "done"}},
        // Stepping past the largest int would overflow.
        {{{"first", INT64_MAX - 1}, {"last", INT64_MAX}},
         {"i=" + std::to_string(INT64_MAX - 1), "i=" + std::to_string(INT64_MAX), "done"}},
    };
    for (const Case& c : cases) {
        marks.clear();
        ScriptGraph graph;
        graph.add("s", "event.start").add("loop", "flow.forLoop", {}, c.inputs);
        // A mark with text reads as tag=text, here i=0 and so on, while one without text leaves
        // its name alone, as done does.
        graph.add("body", "t.mark", {{"tag", "i"}}).add("done", "t.mark");
        graph.link("s.out", "loop.in").link("loop.body", "body.in").link("loop.index", "body.text");
        graph.link("loop.done", "done.in");
        run(graph);
        EXPECT_EQ(marks, c.want);
    }
}

TEST_F(FlowNodes, ForEachWalksItsArrayAndTakesAnIntAsOneItem) {
    const std::vector<std::pair<JSONValue, Strings>> cases{
        {JSONValue::parse(R"(["x", "y"])"), {"item=x", "index=0", "item=y", "index=1", "done"}},
        {JSONValue::parse("[]"), {"done"}},
        {JSONValue(int64_t(7)), {"item=7", "index=0", "done"}},
    };
    for (const auto& [array, want] : cases) {
        marks.clear();
        ScriptGraph graph;
        graph.add("s", "event.start").add("v", "t.value", {{"value", array}}).add("each", "flow.forEach");
        graph.add("item", "t.mark").add("index", "t.mark").add("done", "t.mark");
        // The two marks are chained in the body, so each pass records the item and then its index.
        // A mismatch between the two outputs would show in the order of marks.
        graph.link("s.out", "each.in").link("v.value", "each.array").link("each.body", "item.in");
        graph.link("each.item", "item.text").link("item.out", "index.in").link("each.index", "index.text");
        graph.link("each.done", "done.in");
        run(graph);
        EXPECT_EQ(marks, want);
    }
}

TEST_F(FlowNodes, WhileSeesItsConditionChangeAtTheNextCheck) {
    ScriptGraph graph;
    graph.variable("count", T::int_);
    // count starts at 0 and limit is 3, so the condition holds for 0, 1 and 2 and fails at 3. The
    // condition has to be pulled again before each pass: a value kept from the first check would
    // stay true and the loop would not end by itself.
    graph.add("s", "event.start").add("w", "flow.while").add("cond", "t.below", {{"limit", int64_t(3)}});
    graph.add("inc", "t.count").add("done", "t.mark");
    graph.link("s.out", "w.in").link("cond.value", "w.condition").link("w.body", "inc.in").link("w.done", "done.in");
    Entity entity = run(graph);
    EXPECT_TRUE(variable(entity, "count") == VisualScriptValue(3));
    EXPECT_EQ(marks, Strings{"done"});

    // The condition arrives as text through a wire. "0" and "false" are not blank but must still
    // read as false, so the body leaves no mark.
    for (const char* text : {"0", "false", ""}) {
        marks.clear();
        ScriptGraph falsy;
        falsy.add("s", "event.start").add("w", "flow.while").add("v", "t.value", {{"value", text}});
        falsy.add("body", "t.mark").add("done", "t.mark");
        falsy.link("s.out", "w.in").link("v.value", "w.condition").link("w.body", "body.in");
        falsy.link("w.done", "done.in");
        run(falsy);
        EXPECT_EQ(marks, Strings{"done"}) << '"' << text << '"';
    }
}

TEST_F(FlowNodes, LoopsThatRunNoNodeStillHitTheStepLimit) {
    ScriptGraph endless;
    // Nothing is wired to the body, so the loop node has to count its own passes towards the
    // limit. Counting only the nodes it starts would leave this spinning for good.
    endless.add("s", "event.start").add("w", "flow.while", {}, {{"condition", true}});
    endless.link("s.out", "w.in");
    Entity spinning = run(endless);
    EXPECT_TRUE(instance(spinning).halted);
    EXPECT_TRUE(loggedContains("node w: more than 100000 node runs in one event (endless loop?)"));

    logged.clear();
    ScriptGraph huge;
    // This range does end, but only after about 9.2e18 passes, so the same limit has to stop it.
    huge.add("s", "event.start").add("loop", "flow.forLoop", {}, {{"first", int64_t(0)}, {"last", INT64_MAX}});
    huge.link("s.out", "loop.in");
    Entity counting = run(huge);
    EXPECT_TRUE(instance(counting).halted);
    EXPECT_TRUE(loggedContains("node loop: more than 100000 node runs in one event (endless loop?)"));
}

TEST_F(FlowNodes, GateDoOnceAndFlipFlopKeepTheirState) {
    struct Case {
        std::string type;
        Config config;
        Strings pins;
        std::size_t passes;
    };
    // All pins of a case are entered in order within one event, and passes is how often control
    // came out. A gate starts closed: toggle opens it, enter passes, close shuts it and the last
    // enter is blocked, giving 1. Only a real true for startOpen opens it at the start, not the
    // text "true" or the number 1. For do once, in passes, the second in is blocked, and reset
    // lets one more through, giving 2.
    const std::vector<Case> cases{
        {"flow.gate", {}, {"enter"}, 0},
        {"flow.gate", {}, {"open", "enter", "enter"}, 2},
        {"flow.gate", {}, {"toggle", "enter", "close", "enter"}, 1},
        {"flow.gate", {{"startOpen", true}}, {"enter"}, 1},
        {"flow.gate", {{"startOpen", true}}, {"toggle", "toggle", "enter"}, 1},
        {"flow.gate", {{"startOpen", "true"}}, {"enter"}, 0},
        {"flow.gate", {{"startOpen", int64_t(1)}}, {"enter"}, 0},
        {"flow.doOnce", {}, {"in", "in", "reset", "in"}, 2},
        {"flow.doOnce", {}, {"reset", "reset", "in", "in"}, 1},
    };
    for (const Case& c : cases) {
        marks.clear();
        std::vector<std::string> targets;
        for (const std::string& p : c.pins) targets.push_back("n." + p);
        ScriptGraph graph = sequenceInto(targets);
        graph.add("n", c.type, c.config).add("pass", "t.mark").link("n.out", "pass.in");
        run(graph);
        EXPECT_EQ(marks.size(), c.passes) << c.type << " " << ::testing::PrintToString(c.pins);
    }

    marks.clear();
    ScriptGraph flip = sequenceInto({"ff.in", "ff.in", "ff.in"});
    flip.add("ff", "flow.flipFlop").add("a", "t.mark").add("b", "t.mark");
    // Both marks read isA as they run, so the text shows that it has already switched to match the
    // side being fired: true on a, false on b.
    flip.link("ff.a", "a.in").link("ff.b", "b.in").link("ff.isA", "a.text").link("ff.isA", "b.text");
    run(flip);
    EXPECT_EQ(marks, (Strings{"a=true", "b=false", "a=true"}));
}

TEST_F(FlowNodes, DelayFiresOncePerWait) {
    // The start event enters the delay twice and the update event enters it on every update. If a
    // running wait could be started again or stacked, there would be more marks than expected
    // below.
    ScriptGraph graph = sequenceInto({"d.in", "d.in"});
    graph.add("d", "flow.delay", {}, {{"seconds", 0.25}}).add("fired", "t.mark").link("d.out", "fired.in");
    graph.add("u", "event.update").link("u.out", "d.in");
    // Updates of 0.1 s: the start and the first update start one wait and
    // the rest are ignored until it ends.
    run(graph);
    // Three more updates add 0.3 s, enough to end the 0.25 s wait once.
    for (int i = 0; i < 3; ++i) runtime->update();
    EXPECT_EQ(marks, Strings{"fired"});
    // Another 0.4 s has room for the end of one further wait, begun by the update event, but not
    // for two.
    for (int i = 0; i < 4; ++i) runtime->update();
    EXPECT_EQ(marks, (Strings{"fired", "fired"}));
}

TEST_F(FlowNodes, DelayWithABadTimeOrAFailedReadDoesNotWedge) {
    // None of these is a usable length of time. The delay must still fire by the next update, not
    // wait forever on a comparison that is never true.
    for (const char* seconds : {"nan", "inf", "-inf"}) {
        marks.clear();
        ScriptGraph graph;
        graph.add("s", "event.start").add("v", "t.value", {{"value", seconds}}).add("d", "flow.delay");
        graph.add("fired", "t.mark").link("s.out", "d.in").link("v.value", "d.seconds").link("d.out", "fired.in");
        run(graph);
        runtime->update();
        EXPECT_EQ(marks, Strings{"fired"}) << seconds;
    }

    marks.clear();
    ScriptGraph graph;
    graph.variable("broken", T::bool_, JSONValue(true));
    graph.add("u", "event.update").add("f", "t.flaky").add("d", "flow.delay").add("fired", "t.mark");
    graph.link("u.out", "d.in").link("f.value", "d.seconds").link("d.out", "fired.in");
    // The read of seconds fails in both of these updates. A delay that counted itself as waiting
    // before the read succeeded would ignore every later entry.
    Entity entity = run(graph);
    runtime->update();
    EXPECT_TRUE(loggedContains("node f: flaky"));
    ASSERT_TRUE(runtime->setVariable("broken", entity, false));
    // With the read working again, the first update starts a wait of 0 s and the second ends it,
    // which leaves exactly one mark.
    runtime->update();
    runtime->update();
    EXPECT_EQ(marks, Strings{"fired"});
}

TEST_F(FlowNodes, SwitchFollowsTheCaseNamedByTheValue) {
    // Spaces and tabs around a case are trimmed, blank entries are dropped, and default comes
    // last.
    const VisualScriptSignature listed = signatureOf("flow.switch", {{"cases", " idle ,run,\tjump ,,"}});
    EXPECT_EQ(names(listed.outputs), (Strings{"idle", "run", "jump", "default"}));
    EXPECT_EQ(names(listed.inputs), (Strings{"in", "value"}));
    // Links are written as node.pin, so a case containing a dot cannot name a pin and is left out.
    // The number 4 becomes the pin "4".
    EXPECT_EQ(names(signatureOf("flow.switch", {{"cases", JSONValue::parse(R"(["a.b", "c", 4])")}}).outputs),
              (Strings{"c", "4", "default"}));

    struct Case {
        JSONValue cases;
        JSONValue value;
        Strings want;
    };
    // Cases and value are compared as text, so the int 2 picks "2". A value that matches a dotted
    // case does not fall back to default either: it leaves no mark at all.
    const std::vector<Case> runs{
        {JSONValue::parse("[1, 2]"), JSONValue(int64_t(2)), {"2"}},
        {JSONValue("idle, run"), JSONValue("run"), {"run"}},
        {JSONValue("idle, run"), JSONValue("walk"), {"default"}},
        {JSONValue("idle,,run"), JSONValue(""), {"default"}},
        // A case with a "." has no output: the chain ends there.
        {JSONValue("a.b, c"), JSONValue("a.b"), {}},
    };
    for (const Case& c : runs) {
        marks.clear();
        ScriptGraph graph;
        graph.add("s", "event.start").add("sw", "flow.switch", {{"cases", c.cases}}, {{"value", c.value}});
        graph.link("s.out", "sw.in");
        // Gives each case that has an output its own mark, tagged with the case name. Dotted cases
        // are skipped because the link would name a pin the switch does not have.
        for (const std::string& out : VSNode::strings(&c.cases))
            if (out.find('.') == std::string::npos)
                graph.add("to" + out, "t.mark", {{"tag", out}}).link("sw." + out, "to" + out + ".in");
        graph.add("toDefault", "t.mark", {{"tag", "default"}}).link("sw.default", "toDefault.in");
        run(graph);
        EXPECT_EQ(marks, c.want) << c.value.asString();
    }
}

TEST_F(FlowNodes, BranchFollowsTheCondition) {
    for (bool condition : {true, false}) {
        marks.clear();
        ScriptGraph graph;
        graph.add("s", "event.start").add("b", "flow.branch", {}, {{"condition", condition}});
        graph.add("yes", "t.mark").add("no", "t.mark");
        graph.link("s.out", "b.in").link("b.true", "yes.in").link("b.false", "no.in");
        run(graph);
        EXPECT_EQ(marks, Strings{condition ? "yes" : "no"});
    }
    marks.clear();
    // With neither a wire nor a value the condition reads as false, so control leaves by the false
    // pin.
    ScriptGraph unwired;
    unwired.add("s", "event.start").add("b", "flow.branch").add("no", "t.mark");
    unwired.link("s.out", "b.in").link("b.false", "no.in");
    run(unwired);
    EXPECT_EQ(marks, Strings{"no"});
}

} // namespace quarn::scripttest
