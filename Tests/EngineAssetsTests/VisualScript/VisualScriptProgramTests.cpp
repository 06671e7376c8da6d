/*
 * Checks what compiling a script graph leaves behind: bodies of nodes whose wires are stored as
 * node and pin positions, the event table, function bodies, pull plans and action bindings. Apart
 * from the random graphs, each test writes its graph as JSON, compiles it and compares the result
 * by position, counted from 0 over the nodes that survive. The random graphs are built directly
 * and checked for structure alone. Tests that add node types register them before compiling, since
 * compiled nodes already carry their definition's pins.
 */
#include "EngineAssets/VisualScript/VisualScriptProgram.h"
#include "EngineAssetsTests/VisualScript/VisualScriptTestNodes.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarn;
using namespace quarn::testnodes;

namespace programtests {

// Compiles under a fixed name, which the empty graph's test expects back in program.name.
VisualScriptProgram compiled(std::string_view json) {
    return VisualScriptProgram(VisualScriptGraph::fromFileData(json), "test.vscript");
}

// Keeps stored order, so a comparison checks both which nodes survived and the position each one
// got. Wires and events refer to nodes by those positions.
std::vector<std::string> nodeIDs(const VSCompiledBody& body) {
    std::vector<std::string> ids;
    for (const VSCompiledNode& node : body.nodes) ids.push_back(node.id);
    return ids;
}

// Every stored position names a node and pin of the body, each list follows
// its pins, data sources come from data outputs and exec targets from exec
// outputs.
void expectSound(const VSCompiledBody& body) {
    // A failing ASSERT leaves only this function, so the calling test goes on. The size checks
    // come before the loops because those index dataSource and next by pin position.
    ASSERT_EQ(body.index.size(), body.nodes.size());
    for (const VSCompiledNode& node : body.nodes) {
        ASSERT_EQ(node.dataSource.size(), node.inputs.size());
        ASSERT_EQ(node.literal.size(), node.inputs.size());
        ASSERT_EQ(node.next.size(), node.outputs.size());
        // Compares addresses, not contents: a second node with the same id would be looked up as
        // the first one and fail here.
        ASSERT_EQ(body.node(node.id), &node);
        for (std::size_t i = 0; i < node.inputs.size(); ++i)
            if (node.dataSource[i]) {
                // The node has to be in range before it is fetched, and the pin before its type is
                // read, so both checks stop here instead of just recording a failure.
                ASSERT_LT(node.dataSource[i]->node, body.nodes.size());
                const VSCompiledNode& source = body.nodes[node.dataSource[i]->node];
                ASSERT_LT(node.dataSource[i]->pin, source.outputs.size());
                EXPECT_NE(source.outputs[node.dataSource[i]->pin].type, VisualScriptType::exec);
            }
        for (std::size_t i = 0; i < node.outputs.size(); ++i)
            if (node.next[i]) {
                // Data wires are stored on the reading side, in dataSource, so next is filled for
                // exec outputs alone.
                EXPECT_EQ(node.outputs[i].type, VisualScriptType::exec);
                ASSERT_LT(node.next[i]->node, body.nodes.size());
                const VSCompiledNode& target = body.nodes[node.next[i]->node];
                ASSERT_LT(node.next[i]->pin, target.inputs.size());
                EXPECT_EQ(target.inputs[node.next[i]->pin].type, VisualScriptType::exec);
            }
    }
}

} // namespace programtests

using namespace programtests;

using VisualScriptPrograms = Vocabulary;

TEST_F(VisualScriptPrograms, AnEmptyGraphHandlesNothing) {
    VisualScriptProgram program = compiled("{}");
    EXPECT_EQ(program.name, "test.vscript");
    EXPECT_TRUE(program.main.nodes.empty());
    EXPECT_TRUE(program.functions.empty());
    EXPECT_TRUE(program.events.empty());
    EXPECT_FALSE(program.handles("start"));
    // Without an "actions" key the bindings are unset, which differs from set but empty.
    EXPECT_FALSE(program.actionBindings);
    EXPECT_FALSE(program.main.entry);
}

// The second s1 is dropped, so u moves from position 5 in the JSON to 4, while the start nodes
// stay at 0 and 3.
TEST_F(VisualScriptPrograms, EventsInNodeOrderAndFunctionBodies) {
    VisualScriptProgram program = compiled(R"({
        "nodes": [{"id": "s1", "type": "test.start"}, {"id": "p", "type": "test.print"},
                  {"id": "t", "type": "test.tick"}, {"id": "s2", "type": "test.start"},
                  {"id": "s1", "type": "test.print"}, {"id": "u", "type": "no.such.type"}],
        "functions": [
            {"name": "f", "nodes": [{"id": "x", "type": "test.print"}, {"id": "e1", "type": "function.entry"},
                                    {"id": "e2", "type": "function.entry"}, {"id": "s3", "type": "test.start"}]},
            {"name": "g", "nodes": [{"id": "only", "type": "test.print"}]},
            {"name": "f", "nodes": []}
        ]})");
    EXPECT_EQ(nodeIDs(program.main), (std::vector<std::string>{"s1", "p", "t", "s2", "u"}));
    EXPECT_EQ(program.nodeIDs(), nodeIDs(program.main));
    // Keys are event names, not node types: test.tick is listed under update. The start node s3
    // sits in function f and adds nothing, as the positions are those of the main body.
    EXPECT_EQ(program.events, (std::map<std::string, std::vector<uint32_t>, std::less<>>{{"start", {0, 3}},
                                                                                         {"update", {2}}}));
    EXPECT_TRUE(program.handles("update"));
    EXPECT_FALSE(program.handles("test.tick"));
    EXPECT_EQ(program.main.nodes[0].definition->id, "test.start"); // the first of an id
    // An unknown type keeps its node and its position but has no definition and no pins, so code
    // reading definition has to allow for null.
    EXPECT_EQ(program.main.nodes[4].definition, nullptr);
    EXPECT_TRUE(program.main.nodes[4].inputs.empty() && program.main.nodes[4].outputs.empty());

    // Three functions are given and the second f is dropped. Had the later one won, f would have
    // no nodes.
    ASSERT_EQ(program.functions.size(), 2u);
    const VSCompiledBody& f = program.functions.at("f");
    EXPECT_EQ(f.name, "f");
    // Points into the program's own graph, so the body relies on that function list staying as it
    // is.
    EXPECT_EQ(f.function, &program.graph.functions[0]);
    EXPECT_EQ(nodeIDs(f), (std::vector<std::string>{"x", "e1", "e2", "s3"}));
    // The first entry node counts: x is 0, e1 is 1, and e2 is passed over. A body with no entry
    // node, such as g, has no entry.
    EXPECT_EQ(f.entry, 1u);
    EXPECT_FALSE(program.functions.at("g").entry);
    EXPECT_EQ(program.main.name, "");
    EXPECT_EQ(program.main.function, nullptr);
}

// Positions are i 0, v 1, a 2, b 3, p 4, q 5, r 6, d 7, e 8 and u 9. An unusable wire is skipped
// by itself and leaves earlier ones in place: p.out to a.b leads exec into data, a.a is an input
// used as a source, a.value is an output used as a target, and u has no pins to match.
TEST_F(VisualScriptPrograms, WiresResolveByPositionAndBadOnesAreDropped) {
    VisualScriptProgram program = compiled(R"({
        "nodes": [{"id": "i", "type": "test.int"}, {"id": "v", "type": "test.vec3"},
                  {"id": "a", "type": "test.add"}, {"id": "b", "type": "test.bool"},
                  {"id": "p", "type": "test.print"}, {"id": "q", "type": "test.print"}, {"id": "r", "type": "test.print"},
                  {"id": "d", "type": "test.paint", "inputs": {"tint": "#ff0000", "count": "#ff0000"}},
                  {"id": "e", "type": "test.paint", "inputs": {"tint": null, "count": 3}},
                  {"id": "u", "type": "no.such.type"}],
        "links": [
            {"from": "i.value", "to": "a.a"},
            {"from": "v.value", "to": "b.flag"},
            {"from": "p.out", "to": "a.b"},
            {"from": "d.v.x", "to": "a.b"},
            {"from": "p.out", "to": "q.in"}, {"from": "p.out", "to": "r.in"},
            {"from": "i.value", "to": "e.count"}, {"from": "d.v.x", "to": "e.count"},
            {"from": "nodot", "to": "q.in"}, {"from": ".value", "to": "q.text"}, {"from": "i.", "to": "q.text"},
            {"from": "gone.value", "to": "q.text"}, {"from": "i.nope", "to": "q.text"},
            {"from": "a.a", "to": "q.text"}, {"from": "i.value", "to": "a.value"},
            {"from": "i.value", "to": "u.x"}, {"from": "u.x", "to": "q.text"}
        ]})");
    const VSCompiledBody& body = program.main;
    expectSound(body);
    auto at = [&](std::string_view id) -> const VSCompiledNode& { return *body.node(id); };
    EXPECT_EQ(at("a").dataSource[0], (VSPinPosition{0, 0}));     // int into float
    EXPECT_EQ(at("a").dataSource[1], (VSPinPosition{7, 0}));     // pin "v.x": split at the first dot
    EXPECT_EQ(at("b").dataSource[0], std::nullopt);              // vec3 into bool
    EXPECT_EQ(at("p").next[0], (VSPinPosition{6, 0}));           // the later of two exec wires
    EXPECT_EQ(at("e").dataSource[1], (VSPinPosition{7, 0}));     // the later of two data wires
    // Each wire aimed at q.text is a bad one, so text stays unfed. The other slot is the exec
    // input, which has no data source even on r, where p.out arrives.
    for (const VSCompiledNode& node : {at("q"), at("r")})
        EXPECT_EQ(node.dataSource, (std::vector<std::optional<VSPinPosition>>{std::nullopt, std::nullopt}));
    // A literal is read by its pin's type: "#ff0000" is red with full alpha for tint, but doesn't
    // fit count and is left out.
    EXPECT_EQ(at("d").literal[0], VisualScriptValue(vec4{1, 0, 0, 1}));
    EXPECT_EQ(at("d").literal[1], std::nullopt);
    EXPECT_EQ(at("e").literal[0], std::nullopt);
    // The literal is kept although a wire also feeds count, so having one doesn't mean that the
    // input is unwired.
    EXPECT_EQ(at("e").literal[1], VisualScriptValue(int64_t(3)));
    EXPECT_EQ(at("a").inputIndex("b"), 1u);
    EXPECT_EQ(at("a").outputIndex("a"), std::nullopt);
}

// A call takes its purity from the function it names. The unknown node u has no exec pins and
// still isn't pure, so lacking them is not enough. The expected list follows node order: pc, ac,
// s, a, p, u, i.
TEST_F(VisualScriptPrograms, PurityFollowsKindAndExecPins) {
    VisualScriptProgram program = compiled(R"({
        "functions": [{"name": "sum", "pure": true, "inputs": [{"name": "x", "type": "int"}],
                       "outputs": [{"name": "y", "type": "int"}]},
                      {"name": "act", "inputs": [{"name": "x", "type": "int"}]}],
        "nodes": [{"id": "pc", "type": "function.call", "config": {"function": "sum"}},
                  {"id": "ac", "type": "function.call", "config": {"function": "act"}},
                  {"id": "s", "type": "test.start"}, {"id": "a", "type": "test.add"},
                  {"id": "p", "type": "test.print"}, {"id": "u", "type": "no.such.type"},
                  {"id": "i", "type": "test.int"}],
        "links": [{"from": "i.value", "to": "pc.x"}, {"from": "pc.y", "to": "ac.x"}]})");
    std::vector<bool> pure;
    for (const VSCompiledNode& node : program.main.nodes) pure.push_back(node.isPure());
    EXPECT_EQ(pure, (std::vector<bool>{true, false, false, true, false, false, true}));
    // The pure call has no exec input, so x is its input 0. The call to act has one in front,
    // which moves x to 1.
    EXPECT_EQ(program.main.nodes[0].dataSource[0], (VSPinPosition{6, 0}));
    EXPECT_EQ(program.main.nodes[1].dataSource[1], (VSPinPosition{0, 0}));
}

TEST_F(VisualScriptPrograms, PullPlansHoldFlatSourcesEachAfterWhatItReads) {
    VisualScriptProgram program = compiled(R"({
        "variables": [{"name": "items", "type": "array"}],
        "nodes": [{"id": "g", "type": "var.get", "config": {"variable": "items"}},
                  {"id": "l1", "type": "array.length"}, {"id": "l2", "type": "array.length"},
                  {"id": "a", "type": "test.add"}, {"id": "p", "type": "test.print"},
                  {"id": "mk", "type": "array.make"}, {"id": "l3", "type": "array.length"},
                  {"id": "p2", "type": "test.print"}],
        "links": [{"from": "g.value", "to": "l1.array"}, {"from": "g.value", "to": "l2.array"},
                  {"from": "l1.length", "to": "a.a"}, {"from": "l2.length", "to": "a.b"},
                  {"from": "a.value", "to": "p.text"}, {"from": "mk.array", "to": "l3.array"},
                  {"from": "l3.length", "to": "p2.text"}]})");
    const VSCompiledBody& body = program.main;
    expectSound(body);
    // The plan's node ids in order, and its depth.
    auto plan = [&](std::string_view id, std::string_view input) {
        const VSCompiledNode& node = *body.node(id);
        // Each input's plan is a slice of the body's shared list, planCount entries from
        // planBegin. runs is indexed like nodes and pulls like inputs, and both id and input have
        // to exist.
        const VSInputPull& pull = body.runs[body.index.find(id)->second].pulls[*node.inputIndex(input)];
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < pull.planCount; ++i) ids.push_back(body.nodes[body.plan[pull.planBegin + i].node].id);
        return std::make_pair(ids, pull.planDepth);
    };
    using Plan = std::pair<std::vector<std::string>, uint32_t>;
    EXPECT_EQ(plan("l1", "array"), (Plan{{"g"}, 1}));
    // Input a reads l1, which reads g, so g has to come first and the depth is 2. Each input has
    // its own plan, so g is in the plan for b as well.
    EXPECT_EQ(plan("a", "a"), (Plan{{"g", "l1"}, 2}));
    EXPECT_EQ(plan("a", "b"), (Plan{{"g", "l2"}, 2}));
    // A source without a flat run, or reading one, is pulled node by node.
    EXPECT_EQ(plan("p", "text"), (Plan{{}, 0}));
    // For p the source a has no flat run, though l1 and l2 before it do. For p2 the source l3
    // could run flat but reads mk, which can't, and that empties the whole plan.
    EXPECT_EQ(plan("p2", "text"), (Plan{{}, 0}));
}

TEST_F(VisualScriptPrograms, MacrosAndReroutesAreGoneBeforeCompiling) {
    VisualScriptProgram program = compiled(R"({
        "functions": [{"name": "step", "macro": true,
                       "inputs": [{"name": "in", "type": "exec"}, {"name": "text", "type": "string"}],
                       "outputs": [{"name": "out", "type": "exec"}],
                       "nodes": [{"id": "e", "type": "function.entry"}, {"id": "p", "type": "test.print"},
                                 {"id": "r", "type": "function.return"}],
                       "links": [{"from": "e.in", "to": "p.in"}, {"from": "e.text", "to": "p.text"},
                                 {"from": "p.out", "to": "r.out"}]}],
        "nodes": [{"id": "s", "type": "test.start"},
                  {"id": "m", "type": "function.call", "config": {"function": "step"}, "inputs": {"text": "hi"}},
                  {"id": "bend", "type": "reroute"}, {"id": "q", "type": "test.print"}],
        "links": [{"from": "s.out", "to": "m.in"}, {"from": "m.out", "to": "bend.in"}, {"from": "bend.out", "to": "q.in"}]
    })");
    const VSCompiledBody& body = program.main;
    expectSound(body);
    // The call m gives way to the macro's inner print, whose id gets the call's id and a slash in
    // front. It comes after the body's own nodes, so s is 0, q is 1 and m/p is 2. The entry,
    // return and reroute nodes are gone.
    EXPECT_EQ(nodeIDs(body), (std::vector<std::string>{"s", "q", "m/p"}));
    // Wires are joined across what was removed: s.out to m.in to e.in now ends at m/p, and p.out
    // leads through r.out, m.out and bend to q.
    EXPECT_EQ(body.node("s")->next[0], (VSPinPosition{2, 0}));
    EXPECT_EQ(body.node("m/p")->next[0], (VSPinPosition{1, 0}));
    // The text set on the call travels through e.text and becomes the inner node's literal.
    EXPECT_EQ(body.node("m/p")->literal[1], VisualScriptValue("hi"));
    // The macro itself compiles as a body too.
    EXPECT_EQ(program.functions.at("step").entry, 0u);
}

// Buttons come out sorted by name, not in the order written. A source that doesn't parse is
// dropped alone, so jump keeps its other key, and aim becomes a button though it has no sources.
TEST_F(VisualScriptPrograms, ActionsBecomeButtonsWithTheSourcesThatParse) {
    VisualScriptProgram program = compiled(R"({"actions": {"jump": ["key.nope", "key.space"], "aim": [],
                                              "fire": ["pad.south", "axis.leftTrigger+"]}})");
    ASSERT_TRUE(program.actionBindings);
    const auto& buttons = program.actionBindings->buttons;
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0], (NamedBindings<InputSource>{"aim", {}}));
    EXPECT_EQ(buttons[1].name, "fire");
    EXPECT_EQ(buttons[1].bindings.size(), 2u);
    EXPECT_EQ(buttons[2], (NamedBindings<InputSource>{"jump", {InputSource::key(Key::space)}}));
    EXPECT_TRUE(program.actionBindings->axes.empty() && program.actionBindings->vectors.empty());
}

TEST_F(VisualScriptPrograms, RandomGraphsCompileSoundly) {
    // The 12 and 13 passed to pick below are the lengths of these two arrays and have to change
    // with them. Listing reroute twice makes it come up twice as often.
    const char* types[] = {"test.start", "test.print", "test.add", "test.int", "test.vec3", "test.bool",
                           "test.paint", "reroute",    "reroute",  "function.call", "function.entry", "nothing"};
    const char* pins[] = {"in", "out", "a", "b", "value", "flag", "tint", "count", "v.x", "text", "x", "", "."};
    // A fixed seed builds the same graphs on each run, so a failure can be repeated. Adding or
    // reordering a pick changes the graphs that follow.
    std::mt19937 random(127);
    // n must not be 0, as the modulo divides by it; where count may be 0, callers pass count + 1.
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    for (int round = 0; round < 1000; ++round) {
        VisualScriptGraph graph;
        // Function bodies stay small: macros calling each other several
        // times grow to the node budget, which is tested on its own.
        auto body = [&](std::vector<VisualScriptNode>& nodes, std::vector<VisualScriptLink>& links,
                        std::size_t most) {
            std::size_t count = pick(most);
            for (std::size_t i = 0; i < count; ++i) {
                // There is one more possible id than there are nodes: with count 5 the ids are n0
                // to n5, so they often repeat, and wires drawn from the same range can name a node
                // that isn't there.
                VisualScriptNode node{.id = "n" + std::to_string(pick(count + 1)), .type = types[pick(12)]};
                if (node.type == "function.call") node.config["function"] = "f" + std::to_string(pick(3));
                if (pick(3) == 0) node.inputs[pins[pick(13)]] = pick(2) ? JSONValue("#00ff00") : JSONValue(2.5);
                nodes.push_back(std::move(node));
            }
            std::size_t wires = pick(20);
            for (std::size_t i = 0; i < wires; ++i) {
                auto ref = [&] {
                    // One time in eight the node name is left empty, giving refs such as ".value".
                    return (pick(8) ? "n" + std::to_string(pick(count + 1)) : std::string()) + "." + pins[pick(13)];
                };
                links.push_back({ref(), ref()});
            }
        };
        body(graph.nodes, graph.links, 14);
        for (int f = 0; f < 3; ++f) {
            // Three functions draw from three names, so names can repeat and a call can name a
            // missing function.
            VisualScriptFunction function{.name = "f" + std::to_string(pick(3)), .pure = pick(3) == 0,
                                          .macro = pick(2) == 0};
            function.inputs.push_back({pins[pick(13)], VisualScriptType(pick(15))});
            function.outputs.push_back({pins[pick(13)], VisualScriptType(pick(15))});
            body(function.nodes, function.links, 4);
            graph.functions.push_back(std::move(function));
        }
        VisualScriptProgram program(graph, "random");
        expectSound(program.main);
        for (const auto& [name, function] : program.functions) expectSound(function);
        for (const auto& [event, positions] : program.events)
            for (uint32_t p : positions) ASSERT_LT(p, program.main.nodes.size());
    }
}

// Names of every packed form: empty, under 4, 4 to 7, 8, 9 to 15 bytes, and
// longer ones hashed, among them two of one length and one prefix; each
// finds its own pin, a name that differs in any byte finds none, and a
// repeated name its first pin, from any hint.
TEST_F(VisualScriptPrograms, PinsAreFoundByEveryFormOfName) {
    using T = VisualScriptType;
    // A name's place in this list is also its expected pin position.
    const std::vector<std::string> names{"",         "a",         "ab",         "abc",       "abcd",
                                         "abcdefg",  "abcdefgh",  "abcdefghi",  "abcdefghijklmno",
                                         "abcdefghijklmnop", "abcdefghijklmnoq", "a much longer pin name than most"};
    std::vector<VisualScriptPin> pins;
    for (const std::string& name : names) pins.push_back(pin(name, T::float_));
    // This second abcd is pin 12, but lookups must give 4. A scan begun at hint 9 would meet the
    // copy first, so a hint can't choose the start when names repeat.
    pins.push_back(pin("abcd", T::int_));
    VisualScriptNodes::registerNode(fixed("test.names", VisualScriptNodeKind::pure, pins, pins));
    VisualScriptProgram program = compiled(R"({"nodes": [{"id": "n", "type": "test.names"}]})");
    const VSCompiledNode& node = program.main.nodes.at(0);
    ASSERT_EQ(node.inputs.size(), names.size() + 1);
    EXPECT_FALSE(node.distinctOutputs);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(node.inputIndex(names[i]), i);
        EXPECT_EQ(node.outputIndex(names[i]), i);
        // A hint of 40 is past the 13 pins and has to be accepted too.
        for (uint32_t hint : {0u, 3u, 9u, 40u})
            EXPECT_EQ(node.outputIndex(VSPinKey::of(names[i]), names[i], hint), i);
        // For an empty name size() - 1 would wrap round to a huge index.
        if (names[i].empty()) continue;
        std::string changed = names[i];
        // Tries the first, middle and last byte; for the nine bytes of abcdefghi these are 0, 4
        // and 8.
        for (std::size_t at : {std::size_t(0), changed.size() / 2, changed.size() - 1}) {
            std::string wrong = changed;
            wrong[at] = '#';
            EXPECT_EQ(node.inputIndex(wrong), std::nullopt) << wrong;
        }
        // One more byte can change the form: 8 bytes become 9, and the 15-byte name becomes 16 and
        // is hashed.
        EXPECT_EQ(node.inputIndex(changed + "x"), std::nullopt);
    }
    // Distinct names let a hint start the scan anywhere.
    VisualScriptNodes::registerNode(fixed("test.distinct", VisualScriptNodeKind::pure, {},
                                          {pin("x", T::float_), pin("y", T::float_), pin("z", T::float_)}));
    VisualScriptProgram distinct = compiled(R"({"nodes": [{"id": "d", "type": "test.distinct"}]})");
    const VSCompiledNode& d = distinct.main.nodes.at(0);
    EXPECT_TRUE(d.distinctOutputs);
    // Hints 3 and 4 lie past the last pin. With hint 2, x is still found at 0, so the scan has to
    // wrap round, and the search for w has to end once it has seen all three.
    for (uint32_t hint = 0; hint < 5; ++hint) {
        EXPECT_EQ(d.outputIndex(VSPinKey::of("x"), "x", hint), 0u);
        EXPECT_EQ(d.outputIndex(VSPinKey::of("z"), "z", hint), 2u);
        EXPECT_EQ(d.outputIndex(VSPinKey::of("w"), "w", hint), std::nullopt);
    }
}
