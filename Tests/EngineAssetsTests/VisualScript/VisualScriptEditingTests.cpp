/*
 * Feeds JSON batches to the graph editor and compares the whole resulting graph, its link order
 * included, with what the batch should give. A batch is parsed by VisualScriptEdit::fromJSON and
 * run by applying, which returns a new graph with the list of added ids; signature changes are
 * also tried directly through setting. Many tests start from the mover fixture: a main body that
 * calls the function `move`, and a second function that calls it too. The helpers split the
 * outcomes: applied lets an error escape and fail the test, while refusal turns an edit error into
 * text and checks that the input graph is untouched.
 */
#include "EngineAssets/VisualScript/VisualScriptEditing.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quarn;

namespace {

// Read in binary so that line endings reach the parser as they are stored. A file that can't be
// opened comes back as empty text, without an error at this point.
std::string editingFixture(const std::string& name) {
    std::ifstream file(std::filesystem::path(QUARN_FIXTURES_DIR) / "VisualScripts" / "editing" / name,
                       std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

VisualScriptGraph moverGraph() { return VisualScriptGraph::fromFileData(editingFixture("mover.vscript")); }

VisualScriptGraph graphText(std::string_view text) { return VisualScriptGraph::fromFileData(text); }

// The refusal's message, or "" when the batch applies; the graph must be
// left as it was either way.
std::string refusal(const VisualScriptGraph& graph, std::string_view batch) {
    // The copy is taken before the call because applying gets the graph itself; comparing the two
    // afterwards shows any change made on the way to a refusal.
    const VisualScriptGraph before = graph;
    std::string message;
    try {
        (void)graph.applying(VisualScriptEdit::fromJSON(batch));
    } catch (const VisualScriptEditError& error) {
        // Edit errors alone are caught. A batch that doesn't decode throws another type, which
        // leaves this helper and fails the calling test, so a malformed batch can't pass for a
        // refusal.
        message = error.what();
    }
    EXPECT_EQ(graph, before) << batch;
    return message;
}

// An edit error isn't caught here, so a batch that is refused by mistake fails the test with an
// exception instead of returning a half-filled result.
VisualScriptEditResult applied(const VisualScriptGraph& graph, std::string_view batch) {
    return graph.applying(VisualScriptEdit::fromJSON(batch));
}

// The order of the pairs matters: the result is compared as a vector, so a link in the wrong place
// fails just as a missing one does.
std::vector<VisualScriptLink> linksOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<VisualScriptLink> links;
    for (auto [from, to] : pairs) links.push_back({from, to});
    return links;
}

} // namespace

TEST(VisualScriptEditFormat, KeepsAbsentPresentEmptyAndNullApart) {
    // With no keys the batch equals a default-built one, and encoding writes none back, so a step
    // that wasn't asked for can't turn into an empty list on a round trip.
    const VisualScriptEdit empty = VisualScriptEdit::fromJSON("{}");
    EXPECT_EQ(empty, VisualScriptEdit{});
    EXPECT_EQ(AssetJSON::canonical(JSONValue::encoding(empty)), "{}");

    // An empty list counts as present and is written back as such, while the unknown key "other"
    // is ignored and lost on encoding.
    const VisualScriptEdit removing = VisualScriptEdit::fromJSON(R"({"removeNodes": [], "other": 1})");
    ASSERT_TRUE(removing.removeNodes);
    EXPECT_TRUE(removing.removeNodes->empty());
    EXPECT_EQ(AssetJSON::canonical(JSONValue::encoding(removing)), R"({"removeNodes":[]})");

    // Null inside config must survive as an entry of the map, since a patch uses it to delete that
    // key; dropping it while reading would turn a deletion into no change. A disconnect entry with
    // just "to" leaves "from" as an empty string, which acts as the wildcard when links are
    // matched.
    const VisualScriptEdit patching = VisualScriptEdit::fromJSON(
        R"({"updateNodes": [{"id": "n", "config": {"speed": null, "mode": "fast"}}, {"id": "m"}],
            "disconnect": [{"to": "n.in"}],
            "signatures": [{"function": "f", "renamedInputs": {"a": "b"}}]})");
    const VisualScriptNodePatch& patch = patching.updateNodes->at(0);
    ASSERT_TRUE(patch.config);
    ASSERT_TRUE(patch.config->count("speed"));
    EXPECT_TRUE(patch.config->at("speed").isNull());
    EXPECT_NE(patch, (VisualScriptNodePatch{.id = "n"}));
    EXPECT_EQ(patching.updateNodes->at(1), VisualScriptNodePatch{.id = "m"});
    EXPECT_EQ(patching.disconnect->at(0), (VisualScriptLink{"", "n.in"}));
    EXPECT_EQ(patching.signatures->at(0).renamedInputs->at("a"), "b");
    // Whatever reads writes back to the same batch, null entries included.
    EXPECT_EQ(VisualScriptEdit::fromJSON(AssetJSON::encode(patching)), patching);

    // Each batch breaks one rule of shape: a patch without an id, a signature without a function,
    // a string where a list belongs, a config that isn't an object, and an action whose keys
    // aren't in a list.
    for (const char* bad : {R"({"updateNodes": [{"type": "x"}]})", R"({"signatures": [{"inputs": []}]})",
                            R"({"removeNodes": "a"})", R"({"updateNodes": [{"id": "n", "config": 3}]})",
                            R"({"actions": {"jump": "key.space"}})"})
        EXPECT_THROW(VisualScriptEdit::fromJSON(bad), DecodingError) << bad;
    // A bad batch fails as the decoder says, not as an edit.
    EXPECT_THROW(moverGraph().applying(VisualScriptEdit::fromJSON("[1")), Error);

    // what() carries the message with nothing added, and the exact comparisons made through
    // refusal depend on that.
    const VisualScriptEditError error("no node 'a'");
    EXPECT_STREQ(error.what(), "no node 'a'");
}

TEST(VisualScriptEditing, AnEmptyBatchAndAPatchOfOnlyAnIDChangeNothing) {
    const VisualScriptGraph graph = moverGraph();
    VisualScriptEditResult result = applied(graph, "{}");
    EXPECT_EQ(result.graph, graph);
    EXPECT_TRUE(result.added.empty());
    // Naming a node is no edit in itself, but the node must exist: an unknown id in updateNodes is
    // refused even if the patch changes nothing.
    EXPECT_EQ(applied(graph, R"({"updateNodes": [{"id": "call"}]})").graph, graph);
}

TEST(VisualScriptEditing, PlacesNodesInColumnsOfFourAndGeneratesIDs) {
    const VisualScriptGraph graph = moverGraph();
    VisualScriptEditResult result = applied(graph, editingFixture("place-five.json"));
    // Ids are counted up per type, and the node that brings its own id takes no number: log3
    // follows log2 although "kept" stands between them.
    EXPECT_EQ(result.added, (std::vector<std::string>{"log1", "log2", "kept", "log3", "log4", "log5"}));
    std::vector<std::pair<float, float>> places;
    for (const std::string& id : result.added)
        places.emplace_back(result.graph.node(id)->x, result.graph.node(id)->y);
    // Slots are 140 apart and a column holds four. log1 to log4 fill x 360 at y 50, 190, 330 and
    // 470, then log5 opens the next column, 260 further right at 620, and starts at y 50 again.
    // "kept" sits at (0, 5) and uses up no slot.
    EXPECT_EQ(places, (std::vector<std::pair<float, float>>{
                          {360, 50}, {360, 190}, {0, 5}, {360, 330}, {360, 470}, {620, 50}}));
    // The later steps address the generated ids.
    EXPECT_EQ(result.graph.node("log2")->comment, "second");
    EXPECT_EQ(result.graph.links.back(), (VisualScriptLink{"log1.out", "log2.in"}));

    // With no nodes to stand beside, placing starts from x 0. The second and third nodes show the
    // same step of 140, from y 0 to y 140.
    VisualScriptEditResult fresh = applied(VisualScriptGraph{}, R"({"addNodes": [{"type": "debug.log"},
        {"type": "debug.log"}, {"type": "debug.log"}]})");
    ASSERT_EQ(fresh.graph.nodes.size(), 3u);
    EXPECT_EQ(std::make_pair(fresh.graph.nodes[1].x, fresh.graph.nodes[1].y), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(std::make_pair(fresh.graph.nodes[2].x, fresh.graph.nodes[2].y), std::make_pair(0.0f, 140.0f));
}

TEST(VisualScriptEditing, RemovesNodesWithTheirLinksBeforeAdding) {
    const VisualScriptGraph graph = moverGraph();
    // Because removal runs first, one batch can reuse the id "call". All four links of the main
    // body touch the old node, so none is left, and the new node doesn't inherit them.
    VisualScriptEditResult result =
        applied(graph, R"({"removeNodes": ["call"], "addNodes": [{"id": "call", "type": "debug.log", "x": 7}]})");
    EXPECT_EQ(result.graph.links, linksOf({}));
    EXPECT_EQ(result.graph.node("call")->type, "debug.log");
    // Function bodies are not the main body's.
    EXPECT_EQ(result.graph.functions, graph.functions);
    // The second "get" is looked up after the first has been removed, so a duplicate is refused as
    // unknown and the removal already made is discarded with the batch.
    EXPECT_EQ(refusal(graph, R"({"removeNodes": ["get", "get"]})"), "no node 'get'");

    // "function" turns the node steps towards that function's body. Removing mul takes entry.speed
    // to mul.a and mul.result to ret.result with it, which leaves the single exec link, and the
    // main body's links stay as they were.
    VisualScriptEditResult inFunction = applied(graph, R"({"function": "move", "removeNodes": ["mul"]})");
    EXPECT_EQ(inFunction.graph.functions[0].links, linksOf({{"entry.out", "ret.in"}}));
    EXPECT_EQ(inFunction.graph.links, graph.links);
}

TEST(VisualScriptEditing, PatchesMergeConfigAndInputs) {
    const VisualScriptGraph graph = moverGraph();
    // Config and inputs are merged key by key: null deletes, null for a key that isn't there does
    // nothing, and another value is stored. So "junk" goes, "missing" is ignored and speed turns
    // from 2 into 5.
    VisualScriptEditResult result = applied(graph, R"({"updateNodes": [
        {"id": "call", "inputs": {"junk": null, "missing": null, "speed": 5}, "comment": "", "breakpoint": true,
         "x": -3},
        {"id": "get", "config": {"variable": null, "extra": [1]}, "type": "", "collapsed": true}]})");
    const VisualScriptNode& call = *result.graph.node("call");
    EXPECT_EQ(call.inputs, (std::map<std::string, JSONValue, std::less<>>{{"speed", JSONValue(5)}}));
    // An empty comment clears the field instead of storing empty text. The type further down is
    // different: an empty string given there is kept as the type.
    EXPECT_EQ(call.comment, std::nullopt);
    EXPECT_TRUE(call.breakpoint);
    // x and y are patched separately, so giving x alone keeps the fixture's y of 200.
    EXPECT_EQ(std::make_pair(call.x, call.y), std::make_pair(-3.0f, 200.0f));
    const VisualScriptNode& get = *result.graph.node("get");
    // One entry remains from two changes: "variable" was deleted by null and "extra" was added
    // with a list as its value.
    EXPECT_EQ(get.config.size(), 1u);
    EXPECT_TRUE(get.config.count("extra"));
    EXPECT_EQ(get.type, "");
    EXPECT_TRUE(get.collapsed);
}

TEST(VisualScriptEditing, ConnectReplacesByPinKindAndDisconnectTakesWildcards) {
    // The types decide how connect treats a pin. debug.log has exec pins and a data input, var.get
    // has a data output, and made.up is a type the editor doesn't know, so its pins have no kind
    // to enforce.
    const VisualScriptGraph graph = graphText(R"({"nodes": [
        {"id": "a", "type": "debug.log"}, {"id": "b", "type": "debug.log"}, {"id": "c", "type": "debug.log"},
        {"id": "g", "type": "var.get"}, {"id": "h", "type": "var.get"}, {"id": "u", "type": "made.up"}],
        "links": [["a.out", "b.in"], ["g.value", "b.message"], ["u.x", "c.in"]]})");
    // The expected links are listed in order: survivors keep their places and new links go to the
    // end.
    struct Case {
        const char* batch;
        std::vector<VisualScriptLink> links;
    };
    const std::vector<Case> cases{
        // An exec output leads to one place.
        {R"({"connect": [["a.out", "c.in"]]})", linksOf({{"g.value", "b.message"}, {"u.x", "c.in"}, {"a.out", "c.in"}})},
        // A data input takes one value.
        {R"({"connect": [["h.value", "b.message"]]})", linksOf({{"a.out", "b.in"}, {"u.x", "c.in"}, {"h.value", "b.message"}})},
        // An exec input gathers, and a link already there is not doubled.
        {R"({"connect": [["c.out", "b.in"], ["u.x", "c.in"]]})",
         linksOf({{"a.out", "b.in"}, {"g.value", "b.message"}, {"u.x", "c.in"}, {"c.out", "b.in"}})},
        // Unknown types impose nothing, and pins need not exist.
        {R"({"connect": [["u.y", "c.in"], ["g.value", "u.nothing"]]})",
         linksOf({{"a.out", "b.in"}, {"g.value", "b.message"}, {"u.x", "c.in"}, {"u.y", "c.in"}, {"g.value", "u.nothing"}})},
        {R"({"disconnect": [{"to": "c.in"}]})", linksOf({{"a.out", "b.in"}, {"g.value", "b.message"}})},
        {R"({"disconnect": [{"from": "g.value"}, ["a.out", "c.in"]]})", linksOf({{"a.out", "b.in"}, {"u.x", "c.in"}})},
        {R"({"disconnect": [["a.out", "b.in"]]})", linksOf({{"g.value", "b.message"}, {"u.x", "c.in"}})},
    };
    // All cases start from the same graph, since applied returns a new one, so no case depends on
    // those before it.
    for (const Case& c : cases) EXPECT_EQ(applied(graph, c.batch).graph.links, c.links) << c.batch;
}

TEST(VisualScriptEditing, GraphPartsComeInTheirFixedOrder) {
    const VisualScriptGraph graph = moverGraph();
    // The body step runs before `functions` adds the function it names.
    EXPECT_EQ(refusal(graph, R"({"function": "fresh", "functions": [{"name": "fresh"}]})"),
              "no function named 'fresh'");
    // Body edits of a function are replaced by the listed function.
    VisualScriptEditResult replaced =
        applied(graph, R"({"function": "move", "removeNodes": ["mul"], "functions": [{"name": "move", "pure": true}]})");
    // The listed function takes the old one's place as a whole. The expected value has just a name
    // and the pure flag, so the nodes, links and parameters of the former `move` must all be gone.
    EXPECT_EQ(replaced.graph.functions[0], (VisualScriptFunction{.name = "move", .pure = true}));

    // Adding comes before removing for each kind, so "hits", "gone" and "x" are created and
    // dropped within the batch. Removing a variable that doesn't exist, here "none", is accepted,
    // unlike removing an unknown node.
    VisualScriptEditResult result = applied(graph, R"({
        "variables": [{"name": "hits", "type": "int"}, {"name": "speed", "type": "int"}],
        "removeVariables": ["hits", "none"],
        "functions": [{"name": "gone"}], "removeFunctions": ["gone"],
        "comments": [{"text": "a"}, {"text": "b"}, {"id": "comment1", "text": "moved"}, {"id": "x"}],
        "removeComments": ["x"],
        "actions": {"jump": ["key.space"], "fire": []}})");
    ASSERT_EQ(result.graph.variables.size(), 1u);
    EXPECT_EQ(result.graph.variables[0].type, VisualScriptType::int_);
    EXPECT_EQ(result.graph.functions, graph.functions);
    std::vector<std::string> commentIDs;
    for (const VisualScriptComment& comment : result.graph.comments) commentIDs.push_back(comment.id);
    // comment1 is already taken, so the two texts without an id become comment2 and comment3. The
    // entry that does say comment1 replaces the existing comment where it stands, at index 0, and
    // adds no fourth.
    EXPECT_EQ(commentIDs, (std::vector<std::string>{"comment1", "comment2", "comment3"}));
    EXPECT_EQ(result.graph.comments[0].text, "moved");

    VisualScriptGraph withActions = graph;
    // An action's list is replaced, not extended, an empty list deletes the action, and one the
    // batch doesn't name is kept. Hence jump loses key.w, fire disappears and stay is left alone.
    withActions.actions = {{"fire", {"mouse.left"}}, {"jump", {"key.w"}}, {"stay", {"key.s"}}};
    EXPECT_EQ(applied(withActions, R"({"actions": {"jump": ["key.space", "pad.south"], "fire": []}})").graph.actions,
              (std::map<std::string, std::vector<std::string>, std::less<>>{{"jump", {"key.space", "pad.south"}},
                                                                           {"stay", {"key.s"}}}));
}

TEST(VisualScriptEditing, SignaturesRenameAndDropPinsEverywhere) {
    const VisualScriptGraph graph = moverGraph();
    // A rename is given as old name to new name beside the new list. Without renamedInputs,
    // "speed" would merely be missing from the list, and its links and stored values would be
    // dropped instead of moved.
    VisualScriptGraph renamed = graph.setting(
        {.function = "move", .inputs = std::vector<VisualScriptParameter>{{"velocity", VisualScriptType::float_}},
         .renamedInputs = std::map<std::string, std::string, std::less<>>{{"speed", "velocity"}}});
    EXPECT_EQ(renamed.links, linksOf({{"tick.out", "call.in"}, {"get.value", "call.velocity"}, {"call.out", "log.in"},
                                      {"call.result", "log.message"}}));
    // The stored 2 moves to the new key, while "junk", which names no parameter, is cleared in the
    // same pass.
    EXPECT_EQ(renamed.node("call")->inputs, (std::map<std::string, JSONValue, std::less<>>{{"velocity", JSONValue(2)}}));
    // Inside the body a parameter shows from the other side: an input of the function is an output
    // pin of entry, and an output of the function is an input pin of ret. The rename therefore has
    // to reach entry.velocity as well as call.velocity.
    EXPECT_EQ(renamed.functions[0].links,
              linksOf({{"entry.out", "ret.in"}, {"entry.velocity", "mul.a"}, {"mul.result", "ret.result"}}));
    EXPECT_EQ(renamed.functions[0].inputs, (std::vector<VisualScriptParameter>{{"velocity", VisualScriptType::float_}}));
    // The call inside another function is rewritten too.
    EXPECT_EQ(renamed.functions[1].nodes[0].inputs,
              (std::map<std::string, JSONValue, std::less<>>{{"velocity", JSONValue(4)}}));

    // An empty list that is present means no outputs at all, while the absent inputs mean leave
    // them alone. So call.result and ret.result lose their links, and call.speed and entry.speed
    // keep theirs.
    VisualScriptGraph dropped = graph.setting({.function = "move", .outputs = std::vector<VisualScriptParameter>{}});
    EXPECT_EQ(dropped.links, linksOf({{"tick.out", "call.in"}, {"get.value", "call.speed"}, {"call.out", "log.in"}}));
    EXPECT_EQ(dropped.functions[0].links, linksOf({{"entry.out", "ret.in"}, {"entry.speed", "mul.a"}}));
    // The caller in the other function passed the result on as well. That link goes and its exec
    // link stays.
    EXPECT_EQ(dropped.functions[1].links, linksOf({{"inner.out", "ret.in"}}));
    // Stored inputs that name no parameter go even without new lists.
    EXPECT_EQ(graph.setting({.function = "move"}).node("call")->inputs.count("junk"), 0u);

    // Batches apply signatures in order.
    VisualScriptEditResult viaBatch = applied(graph, R"({"signatures": [
        {"function": "move", "inputs": [{"name": "v"}], "renamedInputs": {"speed": "v"}},
        {"function": "move", "inputs": [{"name": "w"}], "renamedInputs": {"v": "w"}}]})");
    // The second signature renames "v", a name that exists only once the first has been applied.
    // Speed becomes v and then w, and the link ends at call.w.
    EXPECT_EQ(viaBatch.graph.links[1], (VisualScriptLink{"get.value", "call.w"}));
}

TEST(VisualScriptEditing, ExecPinsSurviveSignaturesOnlyOutsideMacros) {
    for (bool macro : {false, true})
        for (bool execParameters : {false, true}) {
            // An exec parameter on a plain function is refused outright, so this combination has
            // no result to compare.
            if (!macro && execParameters) continue;
            VisualScriptGraph graph = moverGraph();
            graph.functions[0].macro = macro;
            std::vector<VisualScriptParameter> inputs{{"speed", VisualScriptType::float_}};
            std::vector<VisualScriptParameter> outputs{{"result", VisualScriptType::float_}};
            if (execParameters) {
                inputs.push_back({"in", VisualScriptType::exec});
                outputs.push_back({"out", VisualScriptType::exec});
            }
            VisualScriptGraph after = graph.setting({.function = "move", .inputs = inputs, .outputs = outputs});
            // A plain function's call has "in" and "out" without listing them. A macro's call has
            // just the pins in its lists, so its exec links last only when "in" and "out" are
            // passed as exec parameters.
            const bool kept = !macro || execParameters;
            const std::string label = std::string(macro ? "macro" : "function") + (execParameters ? " with exec" : "");
            EXPECT_EQ(after.links == graph.links, kept) << label;
            // In a macro's body even the exec parameters don't save the link from entry.out to
            // ret.in. There the input "in" is the pin entry.in and the output "out" is ret.out, so
            // neither end of that link names a parameter.
            EXPECT_EQ(after.functions[0].links == graph.functions[0].links, !macro) << label;
            // A call inside another function fares as the main body's call.
            EXPECT_EQ(after.functions[1].links == graph.functions[1].links, kept) << label;
        }
}

TEST(VisualScriptEditing, EveryRefusalHasItsExactMessageAndChangesNothing) {
    const VisualScriptGraph graph = moverGraph();
    VisualScriptGraph withMacro = graph;
    // Some naming rules differ for macros, so those cases need a graph that has one. It's a copy,
    // which leaves the plain graph without a macro for the others.
    withMacro.functions.push_back({.name = "m", .macro = true});
    struct Case {
        const VisualScriptGraph* graph;
        const char* batch;
        const char* message;
    };
    // Where a batch breaks two rules, the expected text also fixes the order of the checks. With
    // both ends of a link unknown, the "from" node is the one reported, and "phantom" is named
    // only once the first end exists.
    const std::vector<Case> cases{
        {&graph, R"({"function": "nope"})", "no function named 'nope'"},
        {&graph, R"({"signatures": [{"function": "nope"}]})", "no function named 'nope'"},
        {&graph, R"({"updateNodes": [{"id": "ghost"}]})", "no node 'ghost'"},
        {&graph, R"({"addNodes": [{"id": "n"}]})", "a new node needs a type"},
        {&graph, R"({"addNodes": [{"id": "a.b", "type": "debug.log"}]})", "node ids can't contain \".\" ('a.b')"},
        {&graph, R"({"addNodes": [{"id": "log", "type": "debug.log"}]})", "a node 'log' already exists"},
        {&graph, R"({"connect": [["tick", "log.in"]]})",
         "link tick \xE2\x86\x92 log.in: pins are written \"node.pin\""},
        {&graph, R"({"connect": [["ghost.out", "phantom.in"]]})",
         "link ghost.out \xE2\x86\x92 phantom.in: no node 'ghost'"},
        {&graph, R"({"connect": [["log.out", "phantom.in"]]})",
         "link log.out \xE2\x86\x92 phantom.in: no node 'phantom'"},
        {&graph, R"({"variables": [{"name": ""}]})", "a variable needs a name"},
        {&graph, R"({"functions": [{"name": ""}]})", "a function needs a name"},
        {&graph, R"({"signatures": [{"function": "move", "inputs": [{"name": "in"}]}]})",
         "function move: 'in' can't name an input (empty, \"in\", \"out\" or with \".\")"},
        {&withMacro, R"({"signatures": [{"function": "m", "outputs": [{"name": "a.b"}]}]})",
         "function m: 'a.b' can't name an output (empty, \"in\", \"out\" or with \".\")"},
        {&graph, R"({"signatures": [{"function": "move", "outputs": [{"name": "go", "type": "exec"}]}]})",
         "function move: output 'go' can't be exec (only a macro's can)"},
        {&graph, R"({"signatures": [{"function": "move", "inputs": [{"name": "a"}, {"name": "a"}]}]})",
         "function move: two inputs named 'a'"},
        // The first refusal wins: removal comes before adding.
        {&graph, R"({"removeNodes": ["ghost"], "addNodes": [{}]})", "no node 'ghost'"},
    };
    // refusal returns an empty string for a batch that applies, so a case that wrongly succeeds
    // shows up here as a mismatch with its message.
    for (const Case& c : cases) EXPECT_EQ(refusal(*c.graph, c.batch), c.message) << c.batch;

    // What a macro may have, and an input sharing an output's name.
    EXPECT_EQ(refusal(withMacro, R"({"signatures": [{"function": "m", "inputs": [{"name": "in", "type": "exec"}],
        "outputs": [{"name": "in", "type": "exec"}]}]})"), "");
    // The current parameters are checked too.
    VisualScriptGraph broken = graph;
    // The bad name is put straight into the graph, past the editor's checks. The signature below
    // gives no lists, so what gets checked is the function's own stored inputs.
    broken.functions[0].inputs.push_back({"out", VisualScriptType::float_});
    EXPECT_EQ(refusal(broken, R"({"signatures": [{"function": "move"}]})"),
              "function move: 'out' can't name an input (empty, \"in\", \"out\" or with \".\")");
}
