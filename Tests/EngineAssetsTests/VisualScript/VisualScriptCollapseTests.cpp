/*
 * Checks VisualScriptGraph::collapsingToFunction, which takes a set of node ids and a name and
 * returns a new graph where those nodes sit in a function and one call node stands in for them.
 * The tests build graphs from JSON, collapse a part and compare the function's nodes, links and
 * parameters as well as the rewired outer links. They cover a pure selection, one with execution
 * flow, parameter naming, and the refusals together with the order in which they are decided.
 */
#include "EngineAssets/VisualScript/VisualScriptCollapse.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace quarn;

namespace {

VisualScriptGraph collapseGraph(std::string_view text) { return VisualScriptGraph::fromFileData(text); }

// Builds the expected list from "node.pin" pairs. Links are compared as vectors, so the order
// written in a test is part of what it checks.
std::vector<VisualScriptLink> collapseLinks(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<VisualScriptLink> links;
    for (auto [from, to] : pairs) links.push_back({from, to});
    return links;
}

std::vector<std::string> parameterNames(const std::vector<VisualScriptParameter>& parameters) {
    std::vector<std::string> names;
    for (const VisualScriptParameter& parameter : parameters) names.push_back(parameter.name);
    return names;
}

} // namespace

TEST(VisualScriptCollapse, TwoPureNodesBecomeAPureFunctionWithDataPinsOnly) {
    // The flow link from tick to log bypasses the selection of g and m. The links between those
    // two stay inside, and m.result leaves twice, which makes one output rather than two.
    const VisualScriptGraph graph = collapseGraph(R"({
        "variables": [{"name": "speed", "type": "float"}],
        "nodes": [
            {"id": "tick", "type": "event.update", "x": 0, "y": 0},
            {"id": "g", "type": "var.get", "config": {"variable": "speed"}, "x": 100, "y": 40},
            {"id": "m", "type": "math.multiply", "x": 200, "y": 80},
            {"id": "log", "type": "debug.log", "x": 400, "y": 0}],
        "links": [["tick.out", "log.in"], ["g.value", "m.a"], ["g.value", "m.b"], ["m.result", "log.message"],
                  ["m.result", "log.extra"]]})");
    const VisualScriptGraph result = graph.collapsingToFunction({"g", "m"}, "scaled");

    ASSERT_EQ(result.functions.size(), 1u);
    const VisualScriptFunction& made = result.functions[0];
    EXPECT_EQ(made.name, "scaled");
    // No flow link crosses the selection's edge, so the function is pure and its call gets no exec
    // pins.
    EXPECT_TRUE(made.pure);
    EXPECT_FALSE(made.macro);
    EXPECT_TRUE(made.inputs.empty());
    EXPECT_EQ(parameterNames(made.outputs), (std::vector<std::string>{"result"}));
    // Inner links come first in their old order, then the flow from entry to return, which is
    // present even in a pure function, then the parameter links.
    EXPECT_EQ(made.links, collapseLinks({{"g.value", "m.a"}, {"g.value", "m.b"}, {"entry.out", "return.in"},
                                         {"m.result", "return.result"}}));
    ASSERT_EQ(made.nodes.size(), 4u);
    // The selected nodes move over unchanged, with their ids, config and positions, ahead of the
    // added entry and return nodes.
    EXPECT_EQ(made.nodes[0], graph.nodes[1]);
    EXPECT_EQ(made.nodes[1], graph.nodes[2]);
    // The entry stands 260 left of the leftmost node (100 - 260 = -160) and the return 260 right
    // of the rightmost (200 + 260 = 460). Their y of 60 lies halfway between 40 and 80.
    EXPECT_EQ((std::tuple(made.nodes[2].id, made.nodes[2].type, made.nodes[2].x, made.nodes[2].y)),
              std::tuple("entry", "function.entry", -160.0f, 60.0f));
    EXPECT_EQ((std::tuple(made.nodes[3].id, made.nodes[3].type, made.nodes[3].x, made.nodes[3].y)),
              std::tuple("return", "function.return", 460.0f, 60.0f));

    // The untouched link keeps its place at the front, and both uses of m.result now start from
    // the single output pin of the call.
    EXPECT_EQ(result.links, collapseLinks({{"tick.out", "log.in"}, {"call1.result", "log.message"},
                                           {"call1.result", "log.extra"}}));
    ASSERT_EQ(result.nodes.size(), 3u);
    const VisualScriptNode& call = result.nodes.back();
    // The call is appended after the remaining nodes and placed in the middle of those it
    // replaces: x is 150 between 100 and 200, y is 60 between 40 and 80.
    EXPECT_EQ((std::tuple(call.id, call.type, call.x, call.y)), std::tuple("call1", "function.call", 150.0f, 60.0f));
    EXPECT_EQ(call.configString("function"), "scaled");
    EXPECT_EQ(result.variables, graph.variables);
    // The registry's call node carries exactly the pins the new links name.
    const VisualScriptSignature pins = VisualScriptNodes::definition("function.call")->signature(call, result);
    EXPECT_TRUE(pins.inputs.empty());
    ASSERT_EQ(pins.outputs.size(), 1u);
    EXPECT_EQ(pins.outputs[0].name, "result");
}

TEST(VisualScriptCollapse, AnActionChainKeepsItsFlowThroughTheCall) {
    // Here flow links cross the edge: two arrive at a.in and one leaves from b.out. An unselected
    // node already has the id "call1", which forces the new call to pick another.
    const VisualScriptGraph graph = collapseGraph(R"({"nodes": [
            {"id": "tick", "type": "event.update"}, {"id": "call1", "type": "debug.log"},
            {"id": "a", "type": "debug.log", "x": 100}, {"id": "b", "type": "debug.log", "x": 300},
            {"id": "end", "type": "debug.log", "x": 500}],
        "links": [["tick.out", "a.in"], ["call1.out", "a.in"], ["a.out", "b.in"], ["b.out", "end.in"]]})");
    const VisualScriptGraph result = graph.collapsingToFunction({"a", "b"}, "chain");
    const VisualScriptFunction& made = result.functions.back();
    EXPECT_FALSE(made.pure);
    // The flow now runs from the entry through a and b to the return, so there is no direct link
    // from entry to return as in a pure function.
    EXPECT_EQ(made.links, collapseLinks({{"a.out", "b.in"}, {"entry.out", "a.in"}, {"b.out", "return.in"}}));
    // call1 is taken, so the call is call2; both outside links into the one entry pin move to it.
    EXPECT_EQ(result.links, collapseLinks({{"tick.out", "call2.in"}, {"call1.out", "call2.in"}, {"call2.out", "end.in"}}));
    EXPECT_EQ(result.nodes.back().id, "call2");
    const VisualScriptSignature pins =
        VisualScriptNodes::definition("function.call")->signature(result.nodes.back(), result);
    ASSERT_EQ(pins.inputs.size(), 1u);
    EXPECT_EQ(pins.inputs[0].name, "in");
    EXPECT_EQ(pins.outputs[0].name, "out");
}

TEST(VisualScriptCollapse, ParametersAreNamedApartAndOneSourceFeedsOne) {
    // Unregistered types: every link is a data link and every type "any".
    const VisualScriptGraph graph = collapseGraph(R"({"nodes": [
            {"id": "s", "type": "made.up"}, {"id": "p", "type": "made.up"}, {"id": "q", "type": "made.up"},
            {"id": "r", "type": "made.up"}],
        "links": [["s.x", "p.in"], ["s.y", "p.a"], ["s.z", "q.a"], ["p.out", "s.k"], ["s.v", "p.v"], ["s.v", "q.v"],
                  ["s.v", "r.v"], ["q.out", "s.m"], ["q.out", "s.n"]]})");
    const VisualScriptGraph result = graph.collapsingToFunction({"p", "q", "r"}, "f");
    const VisualScriptFunction& made = result.functions.back();
    // Parameters take the name of the inner pin. "in" becomes "in2" because the call's flow pin
    // has that name, and the second "a" becomes "a2". The three links from s.v share one source,
    // so they make the single parameter "v".
    EXPECT_EQ(parameterNames(made.inputs), (std::vector<std::string>{"in2", "a", "a2", "v"}));
    // "out" is likewise kept for the flow, so p.out becomes "out2" and q.out "out3". The two links
    // leaving q.out share one output.
    EXPECT_EQ(parameterNames(made.outputs), (std::vector<std::string>{"out2", "out3"}));
    for (const auto& parameter : made.inputs) EXPECT_EQ(parameter.type, VisualScriptType::any);
    EXPECT_TRUE(made.pure);
    // Inside the function the shared input fans out again: entry.v feeds p, q and r.
    EXPECT_EQ(made.links, collapseLinks({{"entry.out", "return.in"}, {"entry.in2", "p.in"}, {"entry.a", "p.a"},
                                         {"entry.a2", "q.a"}, {"entry.v", "p.v"}, {"entry.v", "q.v"},
                                         {"entry.v", "r.v"}, {"p.out", "return.out2"}, {"q.out", "return.out3"}}));
    // Outside, s.v needs one link to the call instead of three. Links into the call come before
    // links out of it, whatever their order in the original.
    EXPECT_EQ(result.links, collapseLinks({{"s.x", "call1.in2"}, {"s.y", "call1.a"}, {"s.z", "call1.a2"},
                                           {"s.v", "call1.v"}, {"call1.out2", "s.k"}, {"call1.out3", "s.m"},
                                           {"call1.out3", "s.n"}}));
}

TEST(VisualScriptCollapse, RefusesInItsOrderAndLeavesTheGraph) {
    // Two events start separate chains, a to c and b to d, and c leads on to a branch whose false
    // side joins d. "lone" has no links, and two nodes share the id "dup".
    const VisualScriptGraph graph = collapseGraph(R"({
        "functions": [{"name": "f"}],
        "nodes": [
            {"id": "tick", "type": "event.update"}, {"id": "t2", "type": "event.start"},
            {"id": "a", "type": "debug.log"}, {"id": "b", "type": "debug.log"}, {"id": "c", "type": "debug.log"},
            {"id": "d", "type": "debug.log"}, {"id": "br", "type": "flow.branch"}, {"id": "e", "type": "debug.log"},
            {"id": "lone", "type": "debug.log"}, {"id": "dup", "type": "made.up"}, {"id": "dup", "type": "made.up"}],
        "links": [["tick.out", "a.in"], ["t2.out", "b.in"], ["a.out", "c.in"], ["b.out", "d.in"], ["c.out", "br.in"],
                  ["br.true", "e.in"], ["br.false", "d.in"]]})");
    // An empty message means that the collapse has to succeed.
    struct Case {
        std::set<std::string> ids;
        std::string name;
        std::string message;
    };
    // Several cases break two rules at once to pin down which is reported. No ids beats an empty
    // name, a taken name beats a missing node, and a missing node beats an event node. Selecting a
    // and b has two ways in and two ways out, and the way in is reported. An id shared by two
    // nodes counts as not existing. For d, the links from b.out and br.false end in the same pin,
    // so it is accepted.
    const std::vector<Case> cases{
        {{}, "", "select the nodes to collapse"},
        {{"a"}, "", "a function needs a new name ('' is taken)"},
        {{"a", "ghost"}, "f", "a function needs a new name ('f' is taken)"},
        {{"tick", "ghost"}, "g", "some selected nodes don't exist"},
        {{"dup"}, "g", "some selected nodes don't exist"},
        {{"a", "tick"}, "g", "event node 'tick' can't go into a function"},
        {{"a", "b"}, "g", "the flow enters the selection at several places"},
        {{"br"}, "g", "the flow leaves the selection at several places"},
        {{"lone"}, "g", "nothing runs the selected nodes: wire the flow into them first"},
        // Two outside links into one pin are one entry.
        {{"d"}, "g", ""},
    };
    for (const Case& c : cases) {
        // The copy is taken anew for each case, so a change would show up at the case that caused
        // it.
        const VisualScriptGraph before = graph;
        // Stays empty unless the call throws, which lets one comparison serve both the refusals
        // and the accepted case.
        std::string message;
        try {
            (void)graph.collapsingToFunction(c.ids, c.name);
        } catch (const VisualScriptEditError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
        // Holds for the accepted case too: the collapse hands back a new graph, and the one it was
        // called on stays as it was.
        EXPECT_EQ(graph, before);
    }
}
