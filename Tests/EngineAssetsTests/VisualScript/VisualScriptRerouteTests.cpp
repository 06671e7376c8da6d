/*
 * Checks how reroute nodes, which just pass a wire on, get their type and vanish from a body. The
 * type is looked for upstream first, then downstream, and is any when neither side has one.
 * Resolving joins the sources of a reroute to its targets and removes the node. The table test
 * runs the type search, the node's signature and the resolving over the same wiring, so all three
 * have to agree on it.
 */
#include "EngineAssets/VisualScript/VisualScriptReroute.h"
#include "EngineAssetsTests/VisualScript/VisualScriptTestNodes.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::testnodes;

namespace reroutetests {

using T = VisualScriptType;

// Nodes as "id:type", links as "from -> to".
std::vector<VisualScriptNode> nodesOf(const std::vector<std::string>& specs) {
    std::vector<VisualScriptNode> nodes;
    for (const std::string& spec : specs) {
        std::size_t colon = spec.find(':');
        nodes.push_back({.id = spec.substr(0, colon), .type = spec.substr(colon + 1)});
    }
    return nodes;
}

// The separator is four characters long with its spaces, and each spec has to contain it. The ends
// are not checked, so the tests can pass in malformed ones such as "nodot".
std::vector<VisualScriptLink> linksOf(const std::vector<std::string>& specs) {
    std::vector<VisualScriptLink> links;
    for (const std::string& spec : specs) {
        std::size_t arrow = spec.find(" -> ");
        links.push_back({spec.substr(0, arrow), spec.substr(arrow + 4)});
    }
    return links;
}

} // namespace reroutetests

using namespace reroutetests;

using VisualScriptReroutes = Vocabulary;

TEST_F(VisualScriptReroutes, TakeTheWiresTypeAndJoinItsEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> nodes, links;
        T type; // of reroute "r"
        std::vector<std::string> resolved;
    };
    const std::vector<std::string> common{"n:test.int",   "m:test.int", "v:test.vec3", "a:test.add", "c:test.add",
                                          "b:test.bool",  "p:test.print", "q:test.print", "r:reroute", "r2:reroute"};
    // A joined wire takes the place of the one that left the reroute, which keeps the order of the
    // rest. Ends that parse are joined even if their node or pin doesn't exist, as with
    // ghost.value, but they give no type, so the search goes on downstream.
    const Case cases[] = {
        {"fed by an int", common, {"n.value -> r.in", "r.out -> b.flag"}, T::int_, {"n.value -> b.flag"}},
        {"fed through a reroute by a vec3", common, {"v.value -> r2.in", "r2.out -> r.in", "r.out -> a.a"}, T::vec3,
         {"v.value -> a.a"}},
        {"unwired, feeding a bool", common, {"r.out -> b.flag"}, T::bool_, {}},
        {"feeding only an unwired reroute", common, {"r.out -> r2.in"}, T::any, {}},
        {"feeding nothing", common, {}, T::any, {}},
        {"a cycle of two", common, {"r.out -> r2.in", "r2.out -> r.in"}, T::any, {}},
        {"a cycle with a source", common, {"n.value -> r.in", "r2.out -> r.in", "r.out -> r2.in", "r.out -> a.a"},
         T::int_, {"n.value -> a.a"}},
        {"an exec wire", common, {"p.out -> r.in", "r.out -> q.in"}, T::exec, {"p.out -> q.in"}},
        {"fan-out", common, {"n.value -> r.in", "r.out -> a.a", "r.out -> a.b", "r.out -> c.a"}, T::int_,
         {"n.value -> a.a", "n.value -> a.b", "n.value -> c.a"}},
        {"fan-in, the first source typing it", common, {"v.value -> r.in", "n.value -> r.in", "r.out -> a.a"},
         T::vec3, {"v.value -> a.a", "n.value -> a.a"}},
        {"parallel reroutes", common, {"n.value -> r.in", "n.value -> r2.in", "r.out -> a.a", "r2.out -> a.a"},
         T::int_, {"n.value -> a.a"}},
        {"an untyped source, so downstream decides", common, {"ghost.value -> r.in", "r.out -> b.flag"}, T::bool_,
         {"ghost.value -> b.flag"}},
        {"a source pin the node lacks", common, {"n.nope -> r.in", "r.out -> a.a"}, T::float_, {"n.nope -> a.a"}},
        {"unparseable ends", common, {"n.value -> r.in", "r.out -> nodot", "r.out -> .x", "bad -> a.b", "r.out -> a.a"},
         T::int_, {"bad -> a.b", "n.value -> a.a"}},
        {"other wires untouched, in order", common, {"m.value -> c.b", "n.value -> r.in", "r.out -> a.a", "m.value -> c.b"},
         T::int_, {"m.value -> c.b", "n.value -> a.a"}},
    };
    for (const Case& c : cases) {
        std::vector<VisualScriptNode> nodes = nodesOf(c.nodes);
        std::vector<VisualScriptLink> links = linksOf(c.links);
        VisualScriptGraph graph{.nodes = nodes, .links = links};
        EXPECT_EQ(VisualScriptReroute::pinType("r", nodes, links, graph, nullptr), c.type) << c.name;
        // The definition's pins take the same type.
        VisualScriptSignature signature = VisualScriptNodes::definition("reroute")->signature(nodes[8], graph);
        EXPECT_EQ(signature.inputs, (std::vector<VisualScriptPin>{pin("in", c.type)})) << c.name;
        EXPECT_EQ(signature.outputs, (std::vector<VisualScriptPin>{pin("out", c.type)})) << c.name;
        // Once a body has reroutes, equal links are merged: the last case gives m.value to c.b
        // twice and gets it back once, and two parallel reroutes leave a single wire.
        VisualScriptBodyParts parts = VisualScriptReroute::resolve(nodes, links);
        EXPECT_EQ(texts(parts.links), c.resolved) << c.name;
        EXPECT_EQ(ids(parts.nodes), (std::vector<std::string>{"n", "m", "v", "a", "c", "b", "p", "q"})) << c.name;
    }
}

TEST_F(VisualScriptReroutes, InAFunctionTheFunctionsWiresCount) {
    // Both bodies hold a reroute called r, but only the one in f is wired. Passing the function
    // therefore decides the answer: vec3 with it, any without.
    VisualScriptGraph graph{.nodes = nodesOf({"r:reroute"})};
    graph.functions.push_back({.name = "f", .nodes = nodesOf({"v:test.vec3", "r:reroute"}),
                               .links = linksOf({"v.value -> r.in"})});
    const VisualScriptDefinitionRef reroute = VisualScriptNodes::definitionRef("reroute");
    EXPECT_EQ(reroute->signature(graph.functions[0].nodes[1], graph, &graph.functions[0]).inputs[0].type, T::vec3);
    EXPECT_EQ(reroute->signature(graph.nodes[0], graph).inputs[0].type, T::any);
    EXPECT_EQ(reroute->kind, VisualScriptNodeKind::pure);
    EXPECT_EQ(reroute->category, "Flow");
}

TEST_F(VisualScriptReroutes, ABodyWithoutReroutesComesBackAsItWas) {
    std::vector<VisualScriptNode> nodes = nodesOf({"n:test.int", "a:test.add"});
    std::vector<VisualScriptLink> links = linksOf({"n.value -> a.a", "bad -> a.b", "n.value -> a.a"});
    // False means there was nothing to take out. Equal nodes and links then come back, so here the
    // malformed wire and the repeated one both stay.
    EXPECT_FALSE(VisualScriptReroute::resolved(nodes, links));
    VisualScriptBodyParts parts = VisualScriptReroute::resolve(nodes, links);
    EXPECT_EQ(parts.nodes, nodes);
    EXPECT_EQ(parts.links, links);
}

TEST_F(VisualScriptReroutes, ALongChainResolvesWithoutDeepRecursion) {
    // A walk that called itself once per reroute would go 10000 frames deep and could exhaust the
    // stack.
    constexpr int length = 10000;
    std::vector<VisualScriptNode> nodes = nodesOf({"n:test.int", "b:test.bool"});
    std::vector<VisualScriptLink> links;
    for (int i = 0; i < length; ++i) {
        nodes.push_back({.id = "r" + std::to_string(i), .type = "reroute"});
        // r0 is fed by n.value and each later one by its predecessor, so r2 takes r1.out. The type
        // of the last reroute is found only after walking the whole chain.
        links.push_back({i == 0 ? "n.value" : "r" + std::to_string(i - 1) + ".out", "r" + std::to_string(i) + ".in"});
    }
    links.push_back({"r" + std::to_string(length - 1) + ".out", "b.flag"});
    VisualScriptGraph graph;
    EXPECT_EQ(VisualScriptReroute::pinType("r" + std::to_string(length - 1), nodes, links, graph, nullptr), T::int_);
    VisualScriptBodyParts parts = VisualScriptReroute::resolve(nodes, links);
    EXPECT_EQ(texts(parts.links), std::vector<std::string>{"n.value -> b.flag"});
    EXPECT_EQ(parts.nodes.size(), 2u);

    // Unfed, the chain takes its type from the far end, depth first.
    links.erase(links.begin());
    EXPECT_EQ(VisualScriptReroute::pinType("r0", nodes, links, graph, nullptr), T::bool_);
    // With no source at the head there is nothing to join to b.flag, so no wire is left.
    EXPECT_TRUE(VisualScriptReroute::resolve(nodes, links).links.empty());
}
