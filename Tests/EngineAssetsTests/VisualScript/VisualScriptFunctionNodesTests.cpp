/*
 * Checks function graphs: which pins a call, entry or return node shows, how arguments and results
 * travel, and how recursion is stopped. Most tests hand a whole script as JSON to start() and then
 * look at marks, logged or a variable, while the pin test asks the node definitions directly. The
 * function sum is shared as text and spliced into several scripts, so its pin names a, b and total
 * must match the links and checks in each of them. Control enters a function at its entry node and
 * leaves at its return node, and pure nodes run only when something reads their value.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::scripttest {
using Strings = std::vector<std::string>;
using T = VisualScriptType;

namespace {

class FunctionNodes : public ScriptNodes {
protected:
    void SetUp() override {
        ScriptNodes::SetUp();
        // The variable of the config "name".
        VisualScriptNodes::registerNode(
            node("t.get", VisualScriptNodeKind::pure, {}, {pin("value", T::any)}, [](VisualScriptNodeContext& c) {
                // An unknown variable gives an empty value instead of an error. As a pure node
                // this is read on demand, which lets a loop see what an earlier pass stored.
                c.set("value", c.variable(c.configString("name").value_or("")).value_or(VisualScriptValue()));
                return VisualScriptFlow::stopped();
            }));
    }

    static Strings names(const std::vector<VisualScriptPin>& pins) {
        Strings out;
        for (const VisualScriptPin& p : pins) out.push_back(p.name);
        return out;
    }

    bool loggedContains(const std::string& text) const {
        for (const std::string& line : logged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A function "sum" of two ints, its body wired entry -> return.
constexpr const char* sumFunction = R"({"name": "sum",
    "inputs": [{"name": "a", "type": "int"}, {"name": "b", "type": "int"}],
    "outputs": [{"name": "total", "type": "int"}],
    "nodes": [{"id": "e", "type": "function.entry"}, {"id": "add", "type": "math.add"},
              {"id": "r", "type": "function.return"}],
    "links": [{"from": "e.out", "to": "r.in"}, {"from": "e.a", "to": "add.a"}, {"from": "e.b", "to": "add.b"},
              {"from": "add.result", "to": "r.total"}]})";

} // namespace

TEST_F(FunctionNodes, PinsFollowTheFunctionAndItsKind) {
    // Two kinds side by side: sum is an ordinary function with data pins only, while m is a macro
    // that declares its own exec pins, go and then.
    VisualScriptGraph graph = VisualScriptGraph::fromFileData(std::string(R"({"functions": [)") + sumFunction + R"(,
        {"name": "m", "macro": true, "inputs": [{"name": "go", "type": "exec"}, {"name": "x", "type": "float"}],
         "outputs": [{"name": "then", "type": "exec"}]}]})");
    const VisualScriptNodeDefinition& call = *VisualScriptNodes::definition("function.call");
    // A missing name leaves the config without the key, which is a different case from a key with
    // a wrong type such as 3.0. The graph is captured by reference, so later edits to its
    // functions show up in the next call.
    auto callPins = [&](std::optional<JSONValue> name) {
        VisualScriptNode n{.id = "c", .type = "function.call"};
        if (name) n.config["function"] = *name;
        const VisualScriptSignature signature = call.signature(n, graph);
        return std::pair{names(signature.inputs), names(signature.outputs)};
    };
    auto problems = [&](std::optional<JSONValue> name) {
        VisualScriptNode n{.id = "c", .type = "function.call"};
        if (name) n.config["function"] = *name;
        return call.check(VisualScriptSignatureContext{n, graph, nullptr});
    };
    // An ordinary call gets in and out added before the declared pins. A macro gets nothing added,
    // since its own exec pins do that work.
    EXPECT_EQ(callPins(JSONValue("sum")), (std::pair{Strings{"in", "a", "b"}, Strings{"out", "total"}}));
    EXPECT_EQ(callPins(JSONValue("m")), (std::pair{Strings{"go", "x"}, Strings{"then"}}));
    // Without a function to follow, the call keeps plain in and out pins, so exec wires to it
    // still have pins to attach to.
    for (std::optional<JSONValue> none : {std::optional<JSONValue>{}, std::optional<JSONValue>{JSONValue(3.0)},
                                          std::optional<JSONValue>{JSONValue("nope")}})
        EXPECT_EQ(callPins(none), (std::pair{Strings{"in"}, Strings{"out"}}));
    // A missing name and a blank one are reported alike, while a name that matches nothing is
    // quoted in the message.
    EXPECT_EQ(problems(std::nullopt), Strings{"no function chosen (config.function)"});
    EXPECT_EQ(problems(JSONValue("")), Strings{"no function chosen (config.function)"});
    EXPECT_EQ(problems(JSONValue("nope")), Strings{"no function named 'nope'"});
    EXPECT_TRUE(problems(JSONValue("sum")).empty());

    // Changes the function in place to show that pins are worked out from the graph on each
    // request. A pure call loses in and out because it is run by reading its result, and the
    // renamed input appears as c.
    graph.functions[0].pure = true;
    graph.functions[0].inputs[1].name = "c";
    EXPECT_EQ(callPins(JSONValue("sum")), (std::pair{Strings{"a", "c"}, Strings{"total"}}));

    const VisualScriptNode entry{.id = "e", .type = "function.entry"}, ret{.id = "r", .type = "function.return"};
    const VisualScriptNodeDefinition& entryType = *VisualScriptNodes::definition("function.entry");
    const VisualScriptNodeDefinition& returnType = *VisualScriptNodes::definition("function.return");
    // Outside a function there are no declared pins to copy, so only the exec pin is left.
    EXPECT_EQ(names(entryType.signature(entry, graph).outputs), Strings{"out"});
    EXPECT_EQ(names(returnType.signature(ret, graph).inputs), Strings{"in"});
    // The sides are mirrored: inputs of the function are outputs of its entry node, and outputs of
    // the function are inputs of its return node. Although the function is now pure and its call
    // has no exec pins, entry and return keep theirs, because the body still runs from one to the
    // other.
    EXPECT_EQ(names(entryType.signature(entry, graph, &graph.functions[0]).outputs), (Strings{"out", "a", "c"}));
    EXPECT_EQ(names(returnType.signature(ret, graph, &graph.functions[0]).inputs), (Strings{"in", "total"}));
    EXPECT_EQ(names(entryType.signature(entry, graph, &graph.functions[1]).outputs), (Strings{"go", "x"}));
    EXPECT_EQ(names(returnType.signature(ret, graph, &graph.functions[1]).inputs), Strings{"then"});
}

TEST_F(FunctionNodes, CallsPassArgumentsAndResults) {
    // The constants 2 and 40 go in through a and b. The addition has no exec pins, so it runs when
    // the return node reads total, and t.set then stores the 42 in the variable.
    Entity entity = start(std::string(R"({"variables": [{"name": "out", "type": "any"}], "functions": [)") +
                          sumFunction + R"(],
        "nodes": [{"id": "s", "type": "event.start"},
                  {"id": "c", "type": "function.call", "config": {"function": "sum"}, "inputs": {"a": 2, "b": 40}},
                  {"id": "set", "type": "t.set", "config": {"name": "out"}}],
        "links": [{"from": "s.out", "to": "c.in"}, {"from": "c.out", "to": "set.in"},
                  {"from": "c.total", "to": "set.value"}]})");
    EXPECT_TRUE(variable(entity, "out") == VisualScriptValue(42)) << shown(variable(entity, "out"));

    // Missing arguments read as their type's zero.
    std::vector<VisualScriptValue> one{VisualScriptValue(5)};
    // Calls the same function directly by name with one argument: a is 5, b is missing and counts
    // as 0, so total is 5.
    EXPECT_EQ(runtime->call(instance(entity), "sum", one), std::vector<VisualScriptValue>{VisualScriptValue(5)});
}

TEST_F(FunctionNodes, ACallWithoutAFunctionFailsWithItsLine) {
    // The call names no function, so it fails when it runs. The chain must stop there and not
    // reach the mark behind it.
    start(R"({"functions": [{"name": "m", "macro": true}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "c", "type": "function.call"},
                  {"id": "after", "type": "t.mark"}],
        "links": [{"from": "s.out", "to": "c.in"}, {"from": "c.out", "to": "after.in"}]})");
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(loggedContains("node c: no function ''")) << ::testing::PrintToString(logged);
}

TEST_F(FunctionNodes, APureFunctionPulledTwiceInOneActionRunsOnce) {
    // The call is reached only through data: m reads add, and add reads c.y twice. The function
    // turns 1 into 2, so the text is 2 + 2 = 4. Running it twice would give the same 4, so the
    // single "plus" mark is what proves that the result was reused within the action.
    start(R"({"functions": [{"name": "inc", "pure": true,
            "inputs": [{"name": "x", "type": "float"}], "outputs": [{"name": "y", "type": "float"}],
            "nodes": [{"id": "e", "type": "function.entry"}, {"id": "p", "type": "t.plus"},
                      {"id": "r", "type": "function.return"}],
            "links": [{"from": "e.out", "to": "r.in"}, {"from": "e.x", "to": "p.a"}, {"from": "p.value", "to": "r.y"}]}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "c", "type": "function.call",
                   "config": {"function": "inc"}, "inputs": {"x": 1}},
                  {"id": "add", "type": "math.add"}, {"id": "m", "type": "t.mark"}],
        "links": [{"from": "s.out", "to": "m.in"}, {"from": "c.y", "to": "add.a"}, {"from": "c.y", "to": "add.b"},
                  {"from": "add.result", "to": "m.text"}]})");
    EXPECT_EQ(marks, (Strings{"plus", "m=4"}));
}

TEST_F(FunctionNodes, RecursionEndsAtTheNestingLimits) {
    // Through exec pins: each call nests one chain deeper.
    Entity deep = start(R"({"functions": [{"name": "f",
            "nodes": [{"id": "e", "type": "function.entry"},
                      {"id": "again", "type": "function.call", "config": {"function": "f"}}],
            "links": [{"from": "e.out", "to": "again.in"}]}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "c", "type": "function.call", "config": {"function": "f"}}],
        "links": [{"from": "s.out", "to": "c.in"}]})");
    EXPECT_TRUE(instance(deep).halted);
    EXPECT_TRUE(loggedContains("flow nested too deep (recursion?); the script is stopped until its graph changes"))
        << ::testing::PrintToString(logged);

    // Through data: a pure function whose result reads itself.
    logged.clear();
    // Only m is on the exec chain. Its text pulls c.y, which runs p, whose return node reads
    // again.y and so needs p once more. The read fails before m can leave its mark.
    Entity pure = start(R"({"functions": [{"name": "p", "pure": true, "outputs": [{"name": "y", "type": "float"}],
            "nodes": [{"id": "again", "type": "function.call", "config": {"function": "p"}},
                      {"id": "r", "type": "function.return"}],
            "links": [{"from": "again.y", "to": "r.y"}]}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "c", "type": "function.call", "config": {"function": "p"}},
                  {"id": "m", "type": "t.mark"}],
        "links": [{"from": "s.out", "to": "m.in"}, {"from": "c.y", "to": "m.text"}]})");
    EXPECT_TRUE(instance(pure).halted);
    EXPECT_TRUE(loggedContains("data wires form a loop")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(marks.empty());
}

TEST_F(FunctionNodes, ARecursiveMacroFailsWithItsMessage) {
    // The macro contains a call to itself, so expanding it in place would never finish. It has to
    // be refused with a message of its own.
    start(R"({"functions": [{"name": "loop", "macro": true,
            "inputs": [{"name": "in", "type": "exec"}], "outputs": [{"name": "out", "type": "exec"}],
            "nodes": [{"id": "e", "type": "function.entry"},
                      {"id": "self", "type": "function.call", "config": {"function": "loop"}},
                      {"id": "r", "type": "function.return"}],
            "links": [{"from": "e.in", "to": "self.in"}, {"from": "self.out", "to": "r.out"}]}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "c", "type": "function.call",
                   "config": {"function": "loop"}}, {"id": "after", "type": "t.mark"}],
        "links": [{"from": "s.out", "to": "c.in"}, {"from": "c.out", "to": "after.in"}]})");
    // The search text begins at the colon, so the node id in front of it is not part of the check.
    EXPECT_TRUE(loggedContains(": macro 'loop' uses itself (macros can't be recursive)"))
        << ::testing::PrintToString(logged);
    EXPECT_TRUE(marks.empty());
}

TEST_F(FunctionNodes, AReturnAtGraphLevelStoresNothingAndStops) {
    // There is no caller to hand results to, so a return here simply ends the chain without an
    // error. The results are still set, but hold an empty list.
    start(R"({"nodes": [{"id": "s", "type": "event.start"}, {"id": "r", "type": "function.return"}],
              "links": [{"from": "s.out", "to": "r.in"}]})");
    // This is an ASSERT because the next line dereferences the results. Only one script is started
    // in this test, so begin() is its instance.
    ASSERT_TRUE(runtime->instances.begin()->second->main->results.has_value());
    EXPECT_TRUE(runtime->instances.begin()->second->main->results->empty());
    EXPECT_TRUE(logged.empty()) << ::testing::PrintToString(logged);
}

// A running total kept by a loop that calls a function each time.
TEST_F(FunctionNodes, AScriptFileKeepsARunningTotal) {
    // The total starts at 100 and the loop adds 1, 2, 3 and 4, giving 101, 103, 106 and 110. Each
    // pass must read the variable afresh through t.get: with the first value kept, the last pass
    // would store 100 + 4 = 104. Likewise, the call has to run again for each index although it is
    // the same node.
    Entity entity = start(std::string(R"({"variables": [{"name": "total", "type": "int", "default": 100}],
        "functions": [)") + sumFunction + R"(],
        "nodes": [{"id": "s", "type": "event.start"},
                  {"id": "loop", "type": "flow.forLoop", "inputs": {"first": 1, "last": 4}},
                  {"id": "get", "type": "t.get", "config": {"name": "total"}},
                  {"id": "c", "type": "function.call", "config": {"function": "sum"}},
                  {"id": "set", "type": "t.set", "config": {"name": "total"}}],
        "links": [{"from": "s.out", "to": "loop.in"}, {"from": "loop.body", "to": "c.in"},
                  {"from": "get.value", "to": "c.a"}, {"from": "loop.index", "to": "c.b"},
                  {"from": "c.out", "to": "set.in"}, {"from": "c.total", "to": "set.value"}]})");
    // On failure the stored value is printed, and a result such as 104 points to a stale read.
    EXPECT_TRUE(variable(entity, "total") == VisualScriptValue(110)) << shown(variable(entity, "total"));
}

} // namespace quarn::scripttest
