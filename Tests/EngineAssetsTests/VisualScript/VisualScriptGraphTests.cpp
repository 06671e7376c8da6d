/*
 * Pins down the visual script graph's text format and the small rules around it: type names, type
 * conversion, pin references, lookups and the errors of a failed read. The tests read text with
 * fromFileData and compare the result with graphs built by hand, or write a graph with fileData
 * and parse that text again to look at single keys. Each test builds its own values, so the tests
 * depend on no order among themselves. Bad input is checked through the key path in the error's
 * message.
 */
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quarn;

namespace {

const std::filesystem::path scriptFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "VisualScripts";

// Binary mode keeps the line endings as they are stored. A file that can't be opened gives an
// empty string here and no error, so the trouble first shows in the test that reads the text.
std::string scriptFixture(const std::string& name) {
    std::ifstream file(scriptFixtures / name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The decoder's one-line message, or "" when the text reads.
std::string graphFailure(std::string_view text) {
    try {
        // The graph is dropped, since only the exception matters. A type other than DecodingError
        // isn't caught and fails the calling test.
        VisualScriptGraph::fromFileData(text);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "";
}

// Parsing the written text shows which keys the writer left out, which comparing two graphs can't
// show, because an absent key and a default read the same.
JSONValue writtenTree(const VisualScriptGraph& graph) { return JSONValue::parse(graph.fileData()); }

} // namespace

TEST(VisualScriptGraph, TypeNamesAreExactAndInDeclarationOrder) {
    std::vector<std::string> names;
    // Walking allCases ties the list below to the order of declaration, so moving a type fails the
    // test just as renaming one does.
    for (VisualScriptType type : EnumText<VisualScriptType>::allCases)
        names.emplace_back(EnumText<VisualScriptType>::name(type));
    EXPECT_EQ(names, (std::vector<std::string>{"exec", "any", "bool", "int", "float", "string", "vec2", "vec3", "vec4",
                                               "color", "quat", "entity", "asset", "array", "map"}));
    // Names match without case folding, trimming or aliases, so " int" with its leading space and
    // "boolean" are both refused.
    for (const char* miscased : {"Float", "INT", " int", "boolean", ""})
        EXPECT_EQ(EnumText<VisualScriptType>::fromName(miscased), std::nullopt) << miscased;
}

TEST(VisualScriptGraph, ConvertsOverEveryPairOfTypes) {
    // Rows are the output's type, columns the input's, both in case order:
    // exec any bool int float string vec2 vec3 vec4 color quat entity asset array map.
    const std::vector<std::string> table{
        "100000000000000", // exec
        "011111111111111", // any
        "011111000000000", // bool
        "011111110000000", // int
        "011111110000000", // float
        "010001000000100", // string
        "010001110000000", // vec2
        "010001111100000", // vec3
        "010001011100000", // vec4
        "010001011100000", // color
        "010001000010000", // quat
        "011001000001000", // entity
        "010001000000100", // asset
        "010001000000010", // array
        "010001000000001", // map
    };
    // Positions in allCases index the table directly. A new type needs a row and a column at the
    // same position, or later entries are checked against the wrong pair.
    const auto& types = EnumText<VisualScriptType>::allCases;
    // Direction matters. From int (row 3) to vec3 (column 7) the table holds 1, but from vec3 (row
    // 7) to int (column 3) it holds 0.
    for (std::size_t from = 0; from < types.size(); ++from)
        for (std::size_t to = 0; to < types.size(); ++to)
            EXPECT_EQ(converts(types[from], types[to]), table[from][to] == '1')
                << EnumText<VisualScriptType>::name(types[from]) << " to "
                << EnumText<VisualScriptType>::name(types[to]);
}

TEST(VisualScriptGraph, PinReferencesSplitAtTheFirstDot) {
    // Only the first dot separates, so a pin name may hold dots but a node id may not: "a.b.c" is
    // pin "b.c" on node "a".
    EXPECT_EQ(VisualScriptPinRef::parse("a.b.c"), (VisualScriptPinRef{"a", "b.c"}));
    EXPECT_EQ(VisualScriptPinRef::parse("a.b.c")->description(), "a.b.c");
    EXPECT_EQ(VisualScriptPinRef::parse("node.out"), (VisualScriptPinRef{"node", "out"}));
    // Both sides of the dot must be non-empty, which is why ".pin" and "node." give nothing.
    for (const char* text : {"", "nodot", ".pin", "node.", "."})
        EXPECT_EQ(VisualScriptPinRef::parse(text), std::nullopt) << text;
    // A link stores its ends as plain text and parses them when asked, so one malformed end leaves
    // the other readable.
    VisualScriptLink link{"a.out", "broken"};
    EXPECT_EQ(link.source(), (VisualScriptPinRef{"a", "out"}));
    EXPECT_EQ(link.target(), std::nullopt);
    // Equal references must hash alike to work as keys in unordered containers.
    EXPECT_EQ(std::hash<VisualScriptPinRef>()({"a", "b"}), std::hash<VisualScriptPinRef>()({"a", "b"}));
}

TEST(VisualScriptGraph, EmptyObjectReadsAsAnEmptyGraphAndWritesOnlyTheBody) {
    VisualScriptGraph graph = VisualScriptGraph::fromFileData("{}");
    EXPECT_EQ(graph, VisualScriptGraph());
    // The exact text matters here: sorted keys, two-space indent and a final newline. Links and
    // nodes are written even when empty, while variables, functions, comments and actions are left
    // out.
    EXPECT_EQ(graph.fileData(), "{\n  \"links\" : [],\n  \"nodes\" : []\n}\n");
    // JSON null counts as absent everywhere; unknown keys are ignored.
    EXPECT_EQ(VisualScriptGraph::fromFileData(R"({"nodes": null, "variables": null, "actions": null,
        "format": "vscript", "version": 3})"),
              VisualScriptGraph());
}

TEST(VisualScriptGraph, FixtureReadsWithItsDefaultsAndRoundTripsSparsely) {
    VisualScriptGraph graph = VisualScriptGraph::fromFileData(scriptFixture("door.vscript"));

    // ASSERT rather than EXPECT, because the lines below index the vector and must not run when it
    // is shorter.
    ASSERT_EQ(graph.variables.size(), 3u);
    EXPECT_EQ(graph.variables[0], (VisualScriptVariable{"state", VisualScriptType::string, JSONValue("closed")}));
    // Another tool's "defaultValue" key reads as the default.
    EXPECT_EQ(graph.variables[1], (VisualScriptVariable{"hits", VisualScriptType::int_, JSONValue(3), false,
                                                        std::string("times struck")}));
    // Only the name is given, so this also fixes the defaults: type float, no default value and no
    // tooltip.
    EXPECT_EQ(graph.variables[2], (VisualScriptVariable{"speed"}));

    ASSERT_EQ(graph.nodes.size(), 4u);
    EXPECT_TRUE(graph.nodes[0].breakpoint);
    EXPECT_EQ(graph.nodes[1].x, 240.5f);
    EXPECT_EQ(graph.nodes[1].comment, "says hello");
    EXPECT_EQ(graph.nodes[1].inputs.at("text"), JSONValue("hello"));
    EXPECT_TRUE(graph.nodes[2].collapsed);
    EXPECT_EQ(graph.nodes[3].config.at("name"), JSONValue("state"));

    // Links in both forms; the array's third element is ignored.
    EXPECT_EQ(graph.links, (std::vector<VisualScriptLink>{
                               {"start.out", "log.in"}, {"log.out", "set.in"}, {"get.value.x", "log.text"}}));
    // The link's text "get.value.x" splits into node "get" and pin "value.x".
    EXPECT_EQ(graph.links[2].source(), (VisualScriptPinRef{"get", "value.x"}));

    ASSERT_EQ(graph.comments.size(), 2u);
    EXPECT_EQ(graph.comments[0], (VisualScriptComment{"c1", "opens the door", 10, -20, 300, 160}));
    EXPECT_EQ(graph.comments[1].color, "#ffcc00");

    ASSERT_EQ(graph.functions.size(), 1u);
    const VisualScriptFunction& swing = graph.functions[0];
    EXPECT_TRUE(swing.pure);
    EXPECT_FALSE(swing.macro);
    EXPECT_EQ(swing.inputs, (std::vector<VisualScriptParameter>{{"speed", VisualScriptType::float_}}));
    EXPECT_EQ(swing.links, (std::vector<VisualScriptLink>{{"entry.speed", "ret.value"}}));
    EXPECT_EQ(graph.actions.at("open"), (std::vector<std::string>{"key.e", "pad.south"}));

    JSONValue tree = writtenTree(graph);
    // Reading back what was written must give an equal graph, so every key the writer omits has to
    // be one the reader fills with the same value.
    EXPECT_EQ(VisualScriptGraph::fromFileData(graph.fileData()), graph);
    EXPECT_EQ(tree.member("format"), nullptr);
    EXPECT_EQ(tree.member("version"), nullptr);
    // A key is left out while it holds its default. "exposed" is written for hits, where it is
    // false, and not for speed; the type is written even when it is the default float.
    const JSONValue& variables = *tree.member("variables");
    EXPECT_EQ(*variables.element(1), JSONValue::parse(R"({"default": 3, "exposed": false, "name": "hits",
        "tooltip": "times struck", "type": "int"})"));
    EXPECT_EQ(*variables.element(2), JSONValue::parse(R"({"name": "speed", "type": "float"})"));
    // Positions are written even at 0, as the start node below shows, while flags, comment, config
    // and inputs appear only when set.
    EXPECT_EQ(*tree.member("nodes")->element(3),
              JSONValue::parse(R"({"config": {"name": "state"}, "id": "get", "type": "var.get", "x": 240, "y": 120})"));
    EXPECT_EQ(*tree.member("nodes")->element(0),
              JSONValue::parse(R"({"breakpoint": true, "id": "start", "type": "event.start", "x": 0, "y": 0})"));
    EXPECT_EQ(*tree.member("links")->element(1), JSONValue::parse(R"({"from": "log.out", "to": "set.in"})"));
    EXPECT_EQ(*tree.member("comments")->element(0),
              JSONValue::parse(
                  R"({"height": 160, "id": "c1", "text": "opens the door", "width": 300, "x": 10, "y": -20})"));
    const JSONValue& function = *tree.member("functions")->element(0);
    // False flags are left out and true ones written.
    EXPECT_EQ(function.member("macro"), nullptr);
    EXPECT_EQ(*function.member("pure"), JSONValue(true));

    // Unlike the graph's own variables or comments, a function's four lists are written even when
    // empty.
    VisualScriptFunction bare{"f"};
    VisualScriptGraph holder;
    holder.functions.push_back(bare);
    EXPECT_EQ(*writtenTree(holder).member("functions")->element(0),
              JSONValue::parse(R"({"inputs": [], "links": [], "name": "f", "nodes": [], "outputs": []})"));
}

TEST(VisualScriptGraph, LookupsTakeTheFirstExactName) {
    VisualScriptGraph graph;
    // The duplicates differ in type, so the address comparison below tells the first from the
    // second. The returned pointers lead into the graph's vectors and don't survive a change to
    // them.
    graph.variables = {{"hp"}, {"hp", VisualScriptType::int_}, {""}};
    graph.functions = {{"open"}, {"open", {}, {}, {}, {}, true}};
    graph.nodes = {{"a", "first"}, {"a", "second"}};
    EXPECT_EQ(graph.variable("hp"), &graph.variables[0]);
    EXPECT_EQ(graph.variable("HP"), nullptr);
    // An empty name is matched like any other: a variable has it and is found, while no function
    // does.
    EXPECT_EQ(graph.variable(""), &graph.variables[2]);
    EXPECT_EQ(graph.function("open"), &graph.functions[0]);
    EXPECT_EQ(graph.function(""), nullptr);
    EXPECT_EQ(graph.node("a")->type, "first");
    EXPECT_EQ(graph.node("b"), nullptr);
}

TEST(VisualScriptGraph, BadInputFailsTheWholeReadNamingTheKeyPath) {
    struct Row {
        const char* text;
        const char* message;
    };
    // Each message needs to be only a part of the full text. Indexes in the path count from zero,
    // so 'links.0.1' is the second end of the first link.
    for (const Row& row : std::vector<Row>{
             {R"({"nodes": [{"id": "a", "x": "left"}]})", "at 'nodes.0.x'"},
             {R"({"nodes": {}})", "at 'nodes'"},
             {R"({"variables": [{"name": 3}]})", "at 'variables.0.name'"},
             {R"({"variables": [{"name": "a", "type": "Float"}]})", "at 'variables.0.type'"},
             {R"({"functions": [{"inputs": [{"type": "vector"}]}]})", "at 'functions.0.inputs.0.type'"},
             {R"({"links": [["a.out"]]})", "missing a string value at 'links.0.1'"},
             {R"({"links": [["a.out", 2]]})", "at 'links.0.1'"},
             {R"({"links": [7]})", "at 'links.0'"},
             {R"({"comments": [{"width": true}]})", "at 'comments.0.width'"},
             {R"({"actions": {"jump": "key.space"}})", "at 'actions.jump'"},
             {R"({"nodes": [{"inputs": []}]})", "at 'nodes.0.inputs'"},
             {R"([])", "expected"},
         }) {
        // Text that reads without error gives "", which holds none of the messages, so an accepted
        // row fails too.
        std::string failure = graphFailure(row.text);
        EXPECT_NE(failure.find(row.message), std::string::npos) << row.text << " gave: " << failure;
    }
    // The object form may lack both ends and then reads as an empty link, whereas the array form
    // above must have two strings.
    EXPECT_EQ(VisualScriptGraph::fromFileData(R"({"links": [{}]})").links, (std::vector<VisualScriptLink>{{}}));
    // A null default means no default at all, not a default that is null.
    EXPECT_EQ(VisualScriptGraph::fromFileData(R"({"variables": [{"name": "a", "default": null}]})").variables[0],
              VisualScriptVariable{"a"});
}
