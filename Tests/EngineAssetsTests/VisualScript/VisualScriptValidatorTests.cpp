/*
 * Builds small script graphs and compares the validator's whole issue list, so the order,
 * severity, place and wording of the issues are all fixed. The fixture fills the node registry
 * with the built-ins and four typed v.* nodes, whose pins the graphs link by name. Graphs are
 * parsed from JSON or built in code and then passed to validate, whose result must equal the lists
 * of structuralIssues and nodeIssues joined in that order. The last test covers the text and JSON
 * forms of a single issue and needs no registry.
 */
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarn;

namespace validator_test {

using K = VisualScriptNodeKind;
using T = VisualScriptType;
using S = VisualScriptIssue::Severity;

VisualScriptPin validatorPin(std::string name, T type, bool required = false) {
    return {.name = std::move(name), .type = type, .required = required};
}

// Makes a node whose pins don't depend on its config. Its run function does nothing but pass
// control on, as these tests validate graphs without running them.
VisualScriptDefinitionRef validatorNode(std::string id, K kind, std::vector<VisualScriptPin> inputs,
                                        std::vector<VisualScriptPin> outputs,
                                        VisualScriptNodeDefinition::CheckFunction check = {}) {
    // Adds the exec pins that go with the kind: v.ev is registered without pins, yet the graphs
    // link from its out, and v.checked is linked through in. The lambda below captures the result
    // by value, so the definition keeps its own copy.
    VisualScriptSignature signature =
        VisualScriptNodeDefinition::standardSignature(kind, std::move(inputs), std::move(outputs));
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, id, "Validator", ""}, kind, std::vector<VisualScriptConfigKey>{},
        std::nullopt, [signature](const VisualScriptSignatureContext&) { return signature; }, std::move(check),
        [](VisualScriptNodeContext&) { return VisualScriptFlow::next(); });
}

/// Typed test nodes beside the built-ins.
class ScriptValidator : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is static, so nodes left by an earlier test are dropped before the
        // built-ins come back. The cases need function.entry and function.return from those
        // built-ins.
        VisualScriptNodes::resetForTesting();
        VisualScriptNodes::ensureBuiltins();
        // Among these nodes speed is the one required pin, which the not-connected warnings depend
        // on. who has a type that takes no literal, and tint receives both a hex text and a vec3
        // wire. v.act has two exec outputs, so a graph can branch from one node.
        VisualScriptNodes::registerNodes({
            validatorNode("v.ev", K::event, {}, {}),
            validatorNode("v.act", K::action,
                          {validatorPin("speed", T::float_, true), validatorPin("tint", T::color),
                           validatorPin("who", T::entity)},
                          {VisualScriptPin::exec("out"), VisualScriptPin::exec("then"), validatorPin("done", T::float_)}),
            validatorNode("v.num", K::pure, {validatorPin("x", T::float_)},
                          {validatorPin("f", T::float_), validatorPin("i", T::int_), validatorPin("v3", T::vec3)}),
            validatorNode("v.checked", K::action, {}, {},
                          [](const VisualScriptSignatureContext&) {
                              // Reports the same text whatever the config holds; the validator
                              // passes it on as a warning on the node.
                              return std::vector<std::string>{"no tag chosen (config.tag)"};
                          }),
        });
    }
    // Keeps the test nodes from leaking into other suites that run in the same process.
    void TearDown() override { VisualScriptNodes::resetForTesting(); }
};

// issues is the complete expected list in order, not a selection, so a new kind of issue can break
// rows that were written for something else.
struct ValidatorCase {
    const char* name;
    const char* graph;
    std::vector<VisualScriptIssue> issues;
};

// Gives the failure text, one issue a line, with - where there is no function. A dangling link in
// the function open would start with: error [open] function open: link.
std::string listed(const std::vector<VisualScriptIssue>& issues) {
    std::string text;
    for (const VisualScriptIssue& issue : issues)
        text += std::string(EnumText<S>::name(issue.severity)) + " [" + issue.function.value_or("-") + "] " +
                issue.description() + "\n";
    return text;
}

} // namespace validator_test

using namespace validator_test;

// A link text splits at its first dot: a.b.c is pin b.c of node a, and both sides of the dot must
// be filled. One link gives two issues when neither node exists. The link from u gives none of its
// own, since the unknown type is reported on the node. Issues on literal inputs follow the pin
// name (in, nope, speed, who), not the order in the JSON. For a required input null counts as not
// connected, as on b, while 0 on c is a value.
TEST_F(ScriptValidator, EveryIssueInItsOrderWithItsPlace) {
    // In the rows {} means that an issue has no function, node or pin. This is a function name
    // that is present but empty, for issues inside the function declared without a name.
    const std::string none;
    // A vec3 may feed a color, so n.v3 to a.tint passes. Three wires leave a.then, but the one
    // into n.x is refused and not counted, hence 2. Two wires into the exec input c.in are
    // allowed. y has no exec wire, while z has one from y, which never runs, so their warnings
    // differ. In the pure function nm counts as read through the return, although no exec wire
    // leads there. Each data loop gives one error, with a before r1 although r1 is declared first.
    const ValidatorCase cases[] = {
        {"empty", "{}", {}},
        {"ids and types",
         R"({"nodes": [{"id": "", "type": "v.ev"}, {"id": "", "type": "v.ev"}, {"id": "a.b", "type": "v.ev"},
                       {"id": "k", "type": ""}]})",
         {{S::error, {}, {}, {}, "a v.ev node has no id"},
          {S::error, {}, {}, {}, "a v.ev node has no id"},
          {S::error, {}, "", {}, "id used by two nodes"},
          {S::error, {}, "a.b", {}, "ids can't contain \".\""},
          {S::error, {}, "k", {}, "no type"}}},
        {"link texts",
         R"({"nodes": [{"id": "s", "type": "v.ev"}, {"id": "a", "type": "v.act"}, {"id": "u", "type": "nope"}],
             "links": [{"from": "s.out", "to": "a.in"}, {"from": ".x", "to": "a.in"}, {"from": "x.", "to": "a.in"},
                       {"from": "x", "to": "a.in"}, {"from": "ghost.out", "to": "nowhere.in"},
                       {"from": "a.b.c", "to": "s.out"}, {"from": "u.out", "to": "a.in"}]})",
         {{S::error, {}, {}, {}, "link .x \u2192 a.in: pins are written \"node.pin\""},
          {S::error, {}, {}, {}, "link x. \u2192 a.in: pins are written \"node.pin\""},
          {S::error, {}, {}, {}, "link x \u2192 a.in: pins are written \"node.pin\""},
          {S::error, {}, {}, {}, "link ghost.out \u2192 nowhere.in: no node 'ghost'"},
          {S::error, {}, {}, {}, "link ghost.out \u2192 nowhere.in: no node 'nowhere'"},
          {S::error, {}, "u", {}, "unknown node type 'nope'"},
          {S::error, {}, "a", "b.c", "link a.b.c \u2192 s.out: no output named 'b.c'"},
          {S::warning, {}, "a", "speed", "required input 'speed' is not connected"}}},
        {"literal inputs",
         R"({"nodes": [{"id": "s", "type": "v.ev"},
                       {"id": "a", "type": "v.act", "inputs": {"speed": {"x": 1}, "who": null, "nope": 1, "in": null,
                                                                "tint": "#ff0000"}},
                       {"id": "b", "type": "v.act", "inputs": {"speed": null}},
                       {"id": "c", "type": "v.act", "inputs": {"speed": 0}}],
             "links": [{"from": "s.out", "to": "a.in"}, {"from": "a.out", "to": "b.in"}, {"from": "b.out", "to": "c.in"}]})",
         {{S::warning, {}, "a", "in", "exec inputs take a wire, not a value"},
          {S::warning, {}, "a", "nope", "no input named 'nope'"},
          {S::warning, {}, "a", "speed", "value doesn't fit type float"},
          {S::warning, {}, "a", "who", "entity inputs take a wire, not a value"},
          {S::warning, {}, "b", "speed", "required input 'speed' is not connected"}}},
        {"links between pins",
         R"({"nodes": [{"id": "s", "type": "v.ev"}, {"id": "a", "type": "v.act"}, {"id": "n", "type": "v.num"},
                       {"id": "m", "type": "v.num"}, {"id": "b", "type": "v.act", "inputs": {"speed": 1}},
                       {"id": "c", "type": "v.act", "inputs": {"speed": 1}}],
             "links": [{"from": "s.out", "to": "a.in"}, {"from": "a.speed", "to": "n.x"},
                       {"from": "n.f", "to": "a.done"}, {"from": "a.then", "to": "n.x"},
                       {"from": "n.i", "to": "a.who"}, {"from": "n.v3", "to": "a.tint"},
                       {"from": "n.f", "to": "a.speed"}, {"from": "m.f", "to": "a.speed"},
                       {"from": "a.then", "to": "b.in"}, {"from": "a.then", "to": "c.in"},
                       {"from": "b.out", "to": "c.in"}]})",
         {{S::error, {}, "a", "speed",
           "link a.speed \u2192 n.x: no output named 'speed' ('speed' is an input; links go from an output to an input)"},
          {S::error, {}, "a", "done",
           "link n.f \u2192 a.done: no input named 'done' ('done' is an output; links go from an output to an input)"},
          {S::error, {}, "n", "x", "link a.then \u2192 n.x: can't wire an exec pin to a data pin"},
          {S::error, {}, "a", "who", "link n.i \u2192 a.who: type mismatch (int can't feed entity)"},
          {S::error, {}, "a", "speed", "2 wires into one input (only the last is used)"},
          {S::error, {}, "a", "then", "2 wires from one exec output (only the last is used; use a sequence)"}}},
        {"variables, kinds, reach and functions",
         R"({"variables": [{"name": "", "type": "int"}, {"name": "hp", "type": "int"}, {"name": "hp", "type": "exec"},
                           {"name": "t", "type": "int", "default": "abc"}, {"name": "n", "type": "float", "default": null}],
             "nodes": [{"id": "s", "type": "v.ev"}, {"id": "e", "type": "function.entry"},
                       {"id": "chk", "type": "v.checked"}, {"id": "x", "type": "v.act", "inputs": {"speed": 1}},
                       {"id": "y", "type": "v.act", "inputs": {"speed": 1}},
                       {"id": "z", "type": "v.act", "inputs": {"speed": 1}},
                       {"id": "p", "type": "v.num"}, {"id": "q", "type": "v.num"}],
             "links": [{"from": "s.out", "to": "chk.in"}, {"from": "y.out", "to": "z.in"}, {"from": "q.f", "to": "p.x"}],
             "functions": [
               {"name": "f1", "nodes": [{"id": "ev", "type": "v.ev"}]},
               {"name": ""},
               {"name": "f1"},
               {"name": "pure", "pure": true, "inputs": [{"name": "a", "type": "float"}],
                "outputs": [{"name": "r", "type": "float"}],
                "nodes": [{"id": "en", "type": "function.entry"}, {"id": "nm", "type": "v.num"},
                          {"id": "rt", "type": "function.return"}],
                "links": [{"from": "en.a", "to": "nm.x"}, {"from": "nm.f", "to": "rt.r"}]}]})",
         {{S::error, {}, {}, {}, "a function has no name"},
          {S::error, {}, {}, {}, "function 'f1' is declared twice"},
          {S::error, {}, {}, {}, "a variable has no name"},
          {S::error, {}, {}, {}, "variable 'hp' is declared twice"},
          {S::error, {}, {}, {}, "variable 'hp' can't be of type exec"},
          {S::warning, {}, {}, {}, "variable 't': default doesn't fit type int"},
          {S::error, {}, "e", {}, "function.entry only works inside a function"},
          {S::warning, {}, "chk", {}, "no tag chosen (config.tag)"},
          {S::warning, {}, "x", {}, "never runs: nothing is wired to its exec input"},
          {S::warning, {}, "y", {}, "never runs: nothing is wired to its exec input"},
          {S::warning, {}, "z", {}, "unreachable: no event leads here"},
          {S::info, {}, "p", {}, "unused: nothing that runs reads it"},
          {S::info, {}, "q", {}, "unused: nothing that runs reads it"},
          {S::error, "f1", "ev", {}, "event nodes only work in the event graph"},
          {S::warning, "f1", {}, {}, "has no function.entry node: calls do nothing"},
          {S::warning, none, {}, {}, "has no function.entry node: calls do nothing"},
          {S::warning, "f1", {}, {}, "has no function.entry node: calls do nothing"}}},
        {"data loops",
         R"({"nodes": [{"id": "r1", "type": "v.num"}, {"id": "r2", "type": "v.num"}, {"id": "a", "type": "v.num"},
                       {"id": "b", "type": "v.num"}, {"id": "c", "type": "v.num"}],
             "links": [{"from": "r1.f", "to": "r2.x"}, {"from": "r2.f", "to": "r1.x"}, {"from": "a.f", "to": "b.x"},
                       {"from": "b.f", "to": "c.x"}, {"from": "c.f", "to": "a.x"}]})",
         {{S::info, {}, "r1", {}, "unused: nothing that runs reads it"},
          {S::info, {}, "r2", {}, "unused: nothing that runs reads it"},
          {S::info, {}, "a", {}, "unused: nothing that runs reads it"},
          {S::info, {}, "b", {}, "unused: nothing that runs reads it"},
          {S::info, {}, "c", {}, "unused: nothing that runs reads it"},
          {S::error, {}, "a", {}, "data wires form a loop"},
          {S::error, {}, "r1", {}, "data wires form a loop"}}},
    };
    for (const ValidatorCase& c : cases) {
        const VisualScriptGraph graph = VisualScriptGraph::fromFileData(c.graph);
        const std::vector<VisualScriptIssue> issues = VisualScriptValidator::validate(graph);
        EXPECT_EQ(issues, c.issues) << c.name << ":\n" << listed(issues);
        // Validation is structural issues, then node issues.
        std::vector<VisualScriptIssue> halves = VisualScriptValidator::structuralIssues(graph);
        for (const VisualScriptIssue& issue : VisualScriptValidator::nodeIssues(graph)) halves.push_back(issue);
        EXPECT_EQ(halves, issues) << c.name;
    }
}

TEST_F(ScriptValidator, ALinkToAnotherBodysNodeIsDangling) {
    // Ids are looked up inside the body that holds the link. door exists in the event graph, but
    // the link belongs to open, so the node counts as missing and the issue carries the function's
    // name.
    const VisualScriptGraph graph = VisualScriptGraph::fromFileData(
        R"({"nodes": [{"id": "door", "type": "v.ev"}],
            "functions": [{"name": "open", "nodes": [{"id": "en", "type": "function.entry"}],
                           "links": [{"from": "en.out", "to": "door.in"}]}]})");
    EXPECT_EQ(VisualScriptValidator::structuralIssues(graph),
              (std::vector<VisualScriptIssue>{
                  {S::error, "open", {}, {}, "link en.out \u2192 door.in: no node 'door'"}}));
}

TEST_F(ScriptValidator, ALongPureChainValidatesWithoutDeepRecursion) {
    // 100,000 pure nodes, each feeding the next, read at the end by a node
    // that runs: every one is used, none loops.
    VisualScriptGraph graph;
    // A walk that called itself once per node would need 100,000 nested calls here, both to find
    // what is read and to look for loops.
    constexpr int count = 100000;
    graph.nodes.reserve(count + 2);
    graph.nodes.push_back({.id = "s", .type = "v.ev"});
    graph.nodes.push_back({.id = "a", .type = "v.act"});
    // This exec wire lets the event reach a, so what feeds a's inputs counts as read; without it a
    // would never run and the chain would be unused.
    graph.links.push_back({"s.out", "a.in"});
    for (int i = 0; i < count; ++i) {
        graph.nodes.push_back({.id = "n" + std::to_string(i), .type = "v.num"});
        // n0 gets no source, which is allowed because x isn't required; the other nodes are joined
        // by 99,999 links.
        if (i > 0) graph.links.push_back({"n" + std::to_string(i - 1) + ".f", "n" + std::to_string(i) + ".x"});
    }
    // Fills the required input and makes the whole chain used, from the last node back to n0.
    graph.links.push_back({"n" + std::to_string(count - 1) + ".f", "a.speed"});
    EXPECT_EQ(VisualScriptValidator::validate(graph), std::vector<VisualScriptIssue>{});

    // Closing the chain into a ring gives one loop, found without recursion.
    graph.links.push_back({"n" + std::to_string(count - 1) + ".f", "n0.x"});
    // The last node now feeds both a.speed and n0.x. A data output may have several wires, and a
    // still reads the chain, so the loop is the only issue, reported once at n0 rather than on
    // each node of the ring.
    EXPECT_EQ(VisualScriptValidator::validate(graph),
              (std::vector<VisualScriptIssue>{{S::error, {}, "n0", {}, "data wires form a loop"}}));
}

TEST(VisualScriptIssue, TextAndJSONForms) {
    // All fields are set here, so this one value serves for the longest text, the full JSON object
    // and the round trip.
    const VisualScriptIssue full{S::warning, "fire", "door", "speed", "m"};
    EXPECT_EQ(full.description(), "function fire, node door.speed: m");
    EXPECT_EQ((VisualScriptIssue{S::error, {}, "door", {}, "m"}).description(), "node door: m");
    // A pin is shown only together with its node. Without a node it is dropped from the text, and
    // the message stands alone if there is no function either.
    EXPECT_EQ((VisualScriptIssue{S::error, "fire", {}, "speed", "m"}).description(), "function fire: m");
    EXPECT_EQ((VisualScriptIssue{S::info, {}, {}, "speed", "m"}).description(), "m");

    // Canonical JSON has its keys in sorted order, and fields that aren't set are left out instead
    // of written as null.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(full)),
              R"({"function":"fire","message":"m","node":"door","pin":"speed","severity":"warning"})");
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(VisualScriptIssue{S::info, {}, {}, {}, "m"})),
              R"({"message":"m","severity":"info"})");
    // Unknown keys are skipped when reading, and missing place fields come back as not set.
    EXPECT_EQ(AssetJSON::decodeFile<VisualScriptIssue>(R"({"severity": "error", "message": "m", "extra": 1})"),
              (VisualScriptIssue{S::error, {}, {}, {}, "m"}));
    EXPECT_EQ(AssetJSON::decodeFile<VisualScriptIssue>(AssetJSON::text(AssetJSON::value(full))), full);
    // These are an unknown severity, a missing severity, a missing message and a message that
    // isn't text: both fields are required, and a number isn't turned into text.
    for (const char* bad : {R"({"severity": "fatal", "message": "m"})", R"({"message": "m"})",
                            R"({"severity": "error"})", R"({"severity": "error", "message": 3})"})
        EXPECT_THROW(AssetJSON::decodeFile<VisualScriptIssue>(bad), DecodingError) << bad;
}
