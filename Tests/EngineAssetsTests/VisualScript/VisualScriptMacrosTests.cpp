/*
 * Runs macro expansion over small graphs and compares the resulting node ids and links with lists
 * written out by hand. example() builds a graph with one macro call, and the tests that use it
 * change their own fresh copy before expanding it. Expanding call m gives inner node n the id m/n,
 * and turns parameter x and result y into the reroutes m/>x and m/<y, which carry the wires across
 * the call's edge. The last tests cover macros that call themselves, where a pass limit or a node
 * budget has to end the work.
 */
#include "EngineAssets/VisualScript/VisualScriptMacros.h"
#include "EngineAssetsTests/VisualScript/VisualScriptTestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
using namespace quarn::testnodes;

namespace macrotests {

// Takes the function as JSON rather than text, so that a test can also store a value that is no
// name, such as the number 3.
VisualScriptNode call(std::string id, JSONValue function) {
    VisualScriptNode node{.id = std::move(id), .type = "function.call"};
    node.config["function"] = std::move(function);
    return node;
}

// The macro of the worked example: input x, output y, entry e -> n -> return r.
VisualScriptGraph example() {
    VisualScriptFunction macro{.name = "mac",
                               .inputs = {{"x", VisualScriptType::float_}},
                               .outputs = {{"y", VisualScriptType::float_}},
                               .macro = true};
    // Position and breakpoint are set on n so that a copy that loses either one fails the
    // comparison.
    macro.nodes = {{.id = "e", .type = "function.entry"},
                   {.id = "n", .type = "test.add", .x = 40, .y = 8, .breakpoint = true},
                   {.id = "r", .type = "function.return"}};
    // This literal lies under the wire e.x -> n.a, which lets a test tell whether expansion
    // replaced it or left it alone.
    macro.nodes[1].inputs["a"] = 1;
    macro.links = {{"e.x", "n.a"}, {"n.b", "r.y"}};
    VisualScriptGraph graph;
    graph.functions.push_back(macro);
    // Tests reach the call as nodes[1] and the macro as functions[0], so the order here matters.
    graph.nodes = {{.id = "s", .type = "test.int"}, call("m", "mac")};
    graph.links = {{"s.o", "m.x"}};
    return graph;
}

} // namespace macrotests

using namespace macrotests;

TEST(VisualScriptMacros, TheWorkedExampleInlinesExactly) {
    VisualScriptGraph graph = example();
    VisualScriptBodyParts parts = VisualScriptMacros::expand(graph.nodes, graph.links, graph);
    // The call's place is taken by the inner copies, then the parameter bridge, then the result
    // bridge. The entry and return nodes are not copied.
    EXPECT_EQ(ids(parts.nodes), (std::vector<std::string>{"s", "m/n", "m/>x", "m/<y"}));
    EXPECT_EQ(texts(parts.links),
              (std::vector<std::string>{"s.o -> m/>x.in", "m/>x.out -> m/n.a", "m/n.b -> m/<y.in"}));
    // Copies keep every field but the id; bridges are bare reroutes.
    VisualScriptNode copy = graph.functions[0].nodes[1];
    // The id is the sole difference allowed: position 40, 8, the breakpoint and the literal a = 1
    // must all match.
    copy.id = "m/n";
    EXPECT_EQ(parts.nodes[1], copy);
    EXPECT_EQ(parts.nodes[2], (VisualScriptNode{.id = "m/>x", .type = "reroute"}));
    EXPECT_EQ(parts.nodes[3], (VisualScriptNode{.id = "m/<y", .type = "reroute"}));
    EXPECT_EQ(graph, example()); // the stored graph is untouched

    // Reroute removal then joins the caller straight to the inner pin.
    VisualScriptBodyParts joined = VisualScriptReroute::resolve(parts.nodes, parts.links);
    // Nothing reads m.y in the caller, so the link into m/<y goes away together with that bridge.
    EXPECT_EQ(texts(joined.links), std::vector<std::string>{"s.o -> m/n.a"});
}

TEST(VisualScriptMacros, LiteralsOfUnwiredParametersMoveInward) {
    struct Case {
        const char* name;
        std::vector<VisualScriptLink> outer;
        std::vector<VisualScriptLink> inner;
        JSONValue expectedA;
    };
    // With no outer wire, the call's x = 5 replaces the 1 on n.a. With s.o wired to m.x the value
    // arrives by wire, so n.a keeps its 1. In the last case e.x feeds no inner node, so n.a keeps
    // its 1 as well.
    const Case cases[] = {
        {"unwired: the call's literal replaces the inner one", {}, {{"e.x", "n.a"}}, JSONValue(5)},
        {"wired: stays outside", {{"s.o", "m.x"}}, {{"e.x", "n.a"}}, JSONValue(1)},
        {"entry straight to return: nothing to carry", {}, {{"e.x", "r.y"}}, JSONValue(1)},
    };
    for (const Case& c : cases) {
        VisualScriptGraph graph = example();
        graph.nodes[1].inputs["x"] = 5;
        graph.links = c.outer;
        graph.functions[0].links = c.inner;
        VisualScriptBodyParts parts = VisualScriptMacros::expand(graph.nodes, graph.links, graph);
        auto inner = std::find_if(parts.nodes.begin(), parts.nodes.end(), [](auto& n) { return n.id == "m/n"; });
        ASSERT_NE(inner, parts.nodes.end()) << c.name;
        EXPECT_EQ(inner->inputs.at("a"), c.expectedA) << c.name;
    }
    VisualScriptGraph graph = example();
    // A parameter wired directly to a result leaves no inner node between them, so the two bridges
    // are joined to each other.
    graph.functions[0].links = {{"e.x", "r.y"}};
    graph.links = {};
    EXPECT_EQ(texts(VisualScriptMacros::expand(graph.nodes, graph.links, graph).links),
              std::vector<std::string>{"m/>x.out -> m/<y.in"});
}

TEST(VisualScriptMacros, WhatIsNoMacroCallStaysAndBadInnerWiresGo) {
    VisualScriptGraph graph = example();
    graph.functions.push_back({.name = "plain"});
    // Three calls that lead to no macro: a number as the function, a function without the macro
    // flag, and a name the graph does not have.
    graph.nodes = {call("a", 3), call("b", "plain"), call("c", "missing"), {.id = "d", .type = "test.int"}};
    graph.nodes[3].config["function"] = "mac"; // not a call node
    // The end without a dot must survive too, as the lists come back unchanged when there is
    // nothing to expand.
    graph.links = {{"a.out", "b.in"}, {"nodot", "c.in"}};
    EXPECT_FALSE(VisualScriptMacros::expanded(graph.nodes, graph.links, graph));
    VisualScriptBodyParts same = VisualScriptMacros::expand(graph.nodes, graph.links, graph);
    EXPECT_EQ(same.nodes, graph.nodes);
    EXPECT_EQ(same.links, graph.links);

    graph = example();
    // Outer links are kept even when an end is malformed. "m" names no pin and stays as it is,
    // while m.y is still moved to m/<y.out although its other end is "bad".
    graph.links = {{"s.o", "m.x"}, {"m", "s.q"}, {"m.y", "bad"}};
    // Inner links are stricter: "n" has no pin and ".y" has no node, so both of those links are
    // dropped.
    graph.functions[0].links = {{"e.x", "n.a"}, {"n", "r.y"}, {"n.b", ".y"}};
    VisualScriptBodyParts parts = VisualScriptMacros::expand(graph.nodes, graph.links, graph);
    EXPECT_EQ(texts(parts.links), (std::vector<std::string>{"s.o -> m/>x.in", "m -> s.q", "m/<y.out -> bad",
                                                            "m/>x.out -> m/n.a"}));
}

TEST(VisualScriptMacros, ASelfCallingMacroStopsAfterSixteenPrefixes) {
    VisualScriptGraph graph;
    VisualScriptFunction loop{.name = "loop", .macro = true};
    // One pass turns m into m/c, which is again a call of loop, so the id grows by one "/c" a pass
    // and the node count stays at 1.
    loop.nodes = {call("c", "loop")};
    graph.functions.push_back(loop);
    graph.nodes = {call("m", "loop")};
    VisualScriptBodyParts parts = VisualScriptMacros::expand(graph.nodes, graph.links, graph);
    std::string innermost = "m";
    for (int i = 0; i < VisualScriptMacros::passLimit; ++i) innermost += "/c";
    ASSERT_EQ(parts.nodes.size(), 1u);
    EXPECT_EQ(parts.nodes[0].id, innermost);
    // The last call is left standing as an ordinary node that still resolves to the graph's own
    // function object.
    EXPECT_EQ(VisualScriptMacros::calledMacro(parts.nodes[0], graph), &graph.functions[0]);
}

TEST(VisualScriptMacros, AMacroCallingItselfTwiceStopsAtTheNodeBudget) {
    VisualScriptGraph graph;
    VisualScriptFunction twice{.name = "twice", .macro = true};
    // A pass replaces one call by two more, so the calls double and the node budget is reached
    // long before the pass limit.
    twice.nodes = {call("a", "twice"), call("b", "twice"), {.id = "n", .type = "test.int"}};
    twice.links = {{"n.value", "a.x"}};
    graph.functions.push_back(twice);
    graph.nodes = {call("m", "twice")};
    VisualScriptBodyParts parts = VisualScriptMacros::expand(graph.nodes, graph.links, graph);
    EXPECT_GE(parts.nodes.size(), VisualScriptMacros::nodeBudget);
    // Inlining swaps one node for three, a net gain of two, so a budget checked before each call
    // can be overshot by less than the macro's size.
    EXPECT_LT(parts.nodes.size(), VisualScriptMacros::nodeBudget + twice.nodes.size());
    std::size_t calls = std::count_if(parts.nodes.begin(), parts.nodes.end(), [&](const VisualScriptNode& node) {
        return VisualScriptMacros::calledMacro(node, graph) != nullptr;
    });
    EXPECT_GT(calls, 0u);
}

TEST(VisualScriptMacros, InlineCallRewritesTheListsInPlace) {
    VisualScriptGraph graph = example();
    std::vector<VisualScriptNode> nodes = graph.nodes;
    std::vector<VisualScriptLink> links = graph.links;
    // The call passed in is itself an element of the list being rewritten, so this covers that
    // overlap as well.
    VisualScriptMacros::inlineCall(nodes[1], graph.functions[0], nodes, links);
    EXPECT_EQ(ids(nodes), (std::vector<std::string>{"s", "m/n", "m/>x", "m/<y"}));
    EXPECT_EQ(links.size(), 3u);
}
