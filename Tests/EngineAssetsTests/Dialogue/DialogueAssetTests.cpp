/*
 * Pins down how a dialogue asset is read from JSON text, written back and queried. Most tests
 * follow one path: text goes through fromFileData, the resulting fields or lookups are compared,
 * and fileData turns the asset back into text. Written output is mostly parsed again before
 * comparing, so key order and spacing matter just in the tests that compare raw strings. Failing
 * reads are compared by the short text that describe gives. The tests share no mutable state and
 * can run in any order.
 */
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

const std::filesystem::path dialogueFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Dialogue";

// Turns a failed read into its described text. A read that succeeds gives "(read)", which matches
// no expected message, so the comparison itself reports a missing error.
std::string dialogueReadFailure(std::string_view text) {
    try {
        DialogueAsset::fromFileData(text);
    } catch (const std::exception& error) {
        return DialogueAsset::describe(error);
    }
    return "(read)";
}

DialogueNode nodeWithID(std::string id) {
    DialogueNode node;
    node.id = std::move(id);
    return node;
}

} // namespace

TEST(DialogueAsset, EmptyFileReadsAsEmptyDialogueAndWritesTheThreeLists) {
    DialogueAsset empty = DialogueAsset::fromFileData("{}");
    EXPECT_EQ(empty, DialogueAsset());
    // With neither a start nor a node to fall back on there is no start node at all, which differs
    // from an empty id.
    EXPECT_EQ(empty.startNode(), std::nullopt);
    // Compares raw text, so the indent, the space before each colon and the final newline are all
    // part of the format. The empty start is left out, while the three lists are written even when
    // empty.
    EXPECT_EQ(empty.fileData(), "{\n  \"nodes\" : [],\n  \"speakers\" : [],\n  \"variables\" : []\n}\n");
}

TEST(DialogueAsset, ReadsByTheKeyRules) {
    DialogueAsset d = DialogueAsset::fromFileData(R"({
      "format": "ignored", "start": null,
      "nodes": [
        {"id": "a"},
        {"id": "b", "type": "condition", "elseNext": "x", "else": "c", "position": [12.6, -3.5]},
        {"id": "c", "position": [5]},
        {"id": "d", "position": [1, 2, 3], "args": {"n": [1, {"k": null}]}}
      ],
      "variables": [
        {"name": "gold", "default": 3}, {"name": "met", "default": true}, {"name": "who", "default": "x"},
        {"name": "x", "default": [1]}, {"name": "y"}, {"name": "z", "default": null},
        {"name": "forced", "type": "text", "default": 4}
      ],
      "speakers": [{"id": "npc", "portrait": null}]})");
    // An ASSERT, because the lines below index up to nodes[3] and must not run on a shorter list.
    ASSERT_EQ(d.nodes.size(), 4u);
    EXPECT_EQ(d.nodes[0], nodeWithID("a"));
    // The node holds both "elseNext" and "else", and the value of "else" is the one read.
    EXPECT_EQ(d.nodes[1].elseNext, "c");
    EXPECT_EQ(d.nodes[1].position, vec2(12.6f, -3.5f));
    // A position needs two numbers: [5] reads as no position, while [1, 2, 3] keeps its first two
    // and drops the third.
    EXPECT_EQ(d.nodes[2].position, std::nullopt);
    EXPECT_EQ(d.nodes[3].position, vec2(1, 2));
    using T = DialogueVariableType;
    // Expected type and initial value, in file order. Without a "type" the default decides: 3
    // gives number, true gives bool_, "x" gives text. An array, a missing default and a null all
    // fall back to number with 0. The last entry names its type, so its default 4 is converted to
    // the text "4".
    const std::pair<T, DialogueValue> variables[] = {{T::number, 3},  {T::bool_, true}, {T::text, "x"}, {T::number, 0},
                                                     {T::number, 0},  {T::number, 0},   {T::text, "4"}};
    // Guards the loop, which indexes both lists with one counter.
    ASSERT_EQ(d.variables.size(), std::size(variables));
    for (std::size_t i = 0; i < d.variables.size(); ++i) {
        EXPECT_EQ(d.variables[i].type, variables[i].first) << d.variables[i].name;
        EXPECT_EQ(d.variables[i].initialValue(), variables[i].second) << d.variables[i].name;
    }
    // A null default reads as no default, not as a stored JSON null.
    EXPECT_EQ(d.variables[5].defaultValue, std::nullopt);

    // A file holding only "elseNext" leaves the branch empty.
    EXPECT_EQ(DialogueAsset::fromFileData(R"({"nodes": [{"elseNext": "b"}]})").nodes[0].elseNext, "");
}

TEST(DialogueAsset, WritesByTheOmissionRules) {
    DialogueNode choice{.id = "ask", .type = DialogueNodeType::choice, .elseNext = "b"};
    choice.choices = {DialogueChoice{.text = "Bye"}};
    // Reading keeps fractions but writing rounds to whole numbers, with halves going away from
    // zero: 12.6 becomes 13, -3.5 becomes -4 and, in the node below, 2.5 becomes 3.
    choice.position = vec2(12.6f, -3.5f);
    DialogueNode set{.id = "", .type = DialogueNodeType::set};
    // The two changes tell an absent value from a null one: "gold" has no value and writes no key,
    // while "met" holds a JSON null and writes it. The operation is written for toggle but left
    // out for the default.
    set.changes = {DialogueChange{.variable = "gold"},
                   DialogueChange{.variable = "met", .op = DialogueChange::Operation::toggle, .value = JSONValue(nullptr)}};
    // 16777216 is 2 to the 24th, the end of the range in which a float holds every whole number,
    // and it must come out unchanged.
    set.position = vec2(2.5f, 16777216.0f);
    DialogueAsset d{.start = "ask", .variables = {DialogueVariable{.name = "gold"}}, .nodes = {choice, set}};
    JSONValue written = JSONValue::parse(d.fileData());
    const JSONValue& ask = *written.member("nodes")->element(0);
    // An option writes its "next" even when empty, whereas the node's own empty "next", speaker
    // and text are left out.
    EXPECT_EQ(ask, JSONValue::parse(R"({"id": "ask", "type": "choice", "else": "b",
        "choices": [{"text": "Bye", "next": ""}], "position": [13, -4]})"));
    // The id is written even when it is empty.
    EXPECT_EQ(*written.member("nodes")->element(1), JSONValue::parse(R"({"id": "", "type": "set",
        "changes": [{"variable": "gold"}, {"variable": "met", "op": "toggle", "value": null}],
        "position": [3, 16777216]})"));
    // A variable's type is written even when it is the default one, but a missing default value
    // adds no key.
    EXPECT_EQ(*written.member("variables"), JSONValue::parse(R"([{"name": "gold", "type": "number"}])"));
    EXPECT_EQ(*written.member("start"), JSONValue("ask"));
    EXPECT_EQ(written.member("format"), nullptr);
    EXPECT_EQ(written.member("version"), nullptr);
    // Looks at the raw text because a parsed value can't show layout: a position stays on one
    // line.
    EXPECT_NE(d.fileData().find("\"position\" : [13, -4]"), std::string::npos);
}

TEST(DialogueAsset, BadFilesFailWholeWithTheCodingPath) {
    // Each pair holds a file and its whole error text. The path before the colon joins keys and
    // list indexes with dots, so the third node's "next" is nodes.2.next, and an error at the root
    // has no path. The string "inf" gets past the number check that stops "2", so it is refused
    // for the position as a whole rather than for element 1.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"nodes": [{}, {}, {"next": 4}]})",
         "nodes.2.next: Expected to decode a string but found a number instead."},
        {R"({"nodes": [{"type": "speech"}]})",
         "nodes.0.type: Cannot initialize DialogueNodeType from invalid string value speech"},
        {R"({"nodes": [{"position": [1, "2"]}]})",
         "nodes.0.position.1: Expected to decode a number but found a string instead."},
        {R"({"nodes": [{"position": [1, "inf"]}]})", "nodes.0.position: A position must be finite."},
        {R"({"variables": [{"type": "int"}]})",
         "variables.0.type: Cannot initialize DialogueVariableType from invalid string value int"},
        {R"({"nodes": [{"changes": [{"op": "multiply"}]}]})",
         "nodes.0.changes.0.op: Cannot initialize Operation from invalid string value multiply"},
        {R"([])", "Expected to decode a JSON object but found a JSON array instead."},
        {R"({"speakers": {}})", "speakers: Expected to decode a JSON array but found a JSON object instead."},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(dialogueReadFailure(text), message) << text;

    // A value nested deeper than the writer goes is refused on reading, so
    // whatever reads also writes.
    std::string deep = std::string(600, '[') + std::string(600, ']');
    // 600 nested arrays exceed the limit of 512. The path stops at the value that holds them
    // instead of listing every level.
    EXPECT_EQ(dialogueReadFailure(R"({"variables": [{"default": )" + deep + "}]}"),
              "variables.0.default: nesting deeper than 512 levels");
    EXPECT_EQ(dialogueReadFailure(R"({"nodes": [{"args": {"a": )" + deep + "}}]}"), "nodes.0.args.a: nesting deeper than 512 levels");
    std::string fits = std::string(500, '[') + std::string(500, ']');
    // Around the 500 arrays stand five more levels: file, nodes, node, changes and change. That
    // makes 505, still under 512, so the asset can be written and read again.
    DialogueAsset kept = DialogueAsset::fromFileData(R"({"nodes": [{"changes": [{"value": )" + fits + "}]}]}");
    EXPECT_EQ(DialogueAsset::fromFileData(kept.fileData()), kept);

    EXPECT_EQ(DialogueAsset::describe(DialogueError("no node 'x' to update")), "no node 'x' to update");
    // With an empty coding path the text names just the missing key.
    EXPECT_EQ(DialogueAsset::describe(DecodingError::keyNotFound("message", {}, "")), "missing message");
    // Text that is no JSON fails with the parser's own text.
    EXPECT_NE(dialogueReadFailure("{").find("JSON at byte"), std::string::npos);
}

TEST(DialogueAsset, IssuesReadAndPrint) {
    EXPECT_EQ(DialogueIssue("gate", "the line has no text").description(), "node 'gate': the line has no text");
    EXPECT_EQ(DialogueIssue(std::nullopt, "there are no nodes").description(), "there are no nodes");
    EXPECT_EQ(AssetJSON::decode<DialogueIssue>(JSONValue::parse(R"({"message": "m"})")), DialogueIssue(std::nullopt, "m"));
    // The message is required, while the node may be absent, as the line above shows.
    EXPECT_THROW(AssetJSON::decode<DialogueIssue>(JSONValue::parse(R"({"node": "a"})")), DecodingError);
    EXPECT_EQ(AssetJSON::value(DialogueIssue(std::nullopt, "m")), JSONValue::parse(R"({"message": "m"})"));
}

TEST(DialogueAsset, LookupsTakeTheFirstMatch) {
    DialogueAsset d;
    d.variables = {DialogueVariable{.name = "gold", .defaultValue = JSONValue(1)},
                   DialogueVariable{.name = "gold", .defaultValue = JSONValue(2)},
                   DialogueVariable{.name = "", .defaultValue = JSONValue(5)},
                   DialogueVariable{.name = "met", .type = DialogueVariableType::bool_, .defaultValue = JSONValue(3)}};
    // Unlike variable() below, the map ends up with the last of two equal names, so gold is 2 here
    // and 1 there. The unnamed variable is skipped, and the numeric default 3 of a bool_ variable
    // becomes true.
    EXPECT_EQ(d.initialVariables(), (std::map<std::string, DialogueValue>{{"gold", 2}, {"met", true}}));
    EXPECT_EQ(d.variable("gold")->defaultValue, JSONValue(1));

    d.nodes = {nodeWithID("ask"), nodeWithID("ask2"), nodeWithID("ask")};
    d.nodes[2].text = "second";
    EXPECT_EQ(d.nodeIndex("ask"), 0u);
    EXPECT_EQ(d.node("ask")->text, "");
    // "ask" and "ask2" are both taken, so the number counts on to 3. An empty wish falls back to
    // "node", and a free id is returned as it is.
    EXPECT_EQ(d.uniqueNodeID("ask"), "ask3");
    EXPECT_EQ(d.uniqueNodeID(""), "node");
    EXPECT_EQ(d.uniqueNodeID("fresh"), "fresh");
    d.nodes[1].id = "ask3";
    // Renaming the middle node frees "ask2", and the lowest free number from 2 up is taken even
    // though "ask3" exists.
    EXPECT_EQ(d.uniqueNodeID("ask"), "ask2");
    // An empty start falls back to the first node's id. A start that is set is returned as it
    // stands, even when no node has that id.
    EXPECT_EQ(d.startNode(), "ask");
    d.start = "x";
    EXPECT_EQ(d.startNode(), "x");
}

TEST(DialogueAsset, LinksFollowTheNodeType) {
    DialogueNode choice{.id = "c", .type = DialogueNodeType::choice, .next = "c"};
    choice.choices = {DialogueChoice{.next = "a"}, DialogueChoice{}, DialogueChoice{.next = "b"}};
    // Options without a target give no link, but the others keep their own index, so the third is
    // "choice 2" and not "choice 1". The node's own next follows the options.
    EXPECT_EQ(choice.links(), (std::vector<DialogueNodeLink>{{"choice 0", "a"}, {"choice 2", "b"}, {"next", "c"}}));
    DialogueNode condition{.type = DialogueNodeType::condition, .next = "yes", .elseNext = "no"};
    EXPECT_EQ(condition.links(), (std::vector<DialogueNodeLink>{{"next", "yes"}, {"else", "no"}}));
    EXPECT_TRUE((DialogueNode{.type = DialogueNodeType::end, .next = "x"}.links().empty()));
    // The default node type ignores elseNext, just as an end node ignores next: a field that is
    // set is no link unless the type uses it.
    EXPECT_EQ((DialogueNode{.next = "n", .elseNext = "e"}.links()), (std::vector<DialogueNodeLink>{{"next", "n"}}));
}

TEST(DialogueAsset, LocalizationEntriesListEveryKeyInOrder) {
    DialogueNode line{.text = "Hi", .key = "k.hi"};
    DialogueNode choice{.type = DialogueNodeType::choice, .key = "k.ask"};
    choice.choices = {DialogueChoice{.text = "A", .key = "k.a"}, DialogueChoice{.text = "B"},
                      DialogueChoice{.text = "", .key = "k.hi"}};
    DialogueAsset d{.nodes = {line, choice}};
    // Each node's entry comes before those of its options. An option without a key is skipped, a
    // key with empty text is listed, and the repeated "k.hi" appears twice, so duplicates stay
    // visible.
    EXPECT_EQ(d.localizationEntries(), (std::vector<DialogueLocalizationEntry>{
                                           {"k.hi", "Hi"}, {"k.ask", ""}, {"k.a", "A"}, {"k.hi", ""}}));
}

TEST(DialogueAsset, StarterIsAValidSmallDialogue) {
    DialogueAsset starter = DialogueAsset::starter();
    EXPECT_EQ(starter.startNode(), "hello");
    EXPECT_EQ(starter.nodes.size(), 4u);
    EXPECT_EQ(starter.nodes[3].summary(), "talked = true");
    EXPECT_EQ(starter.initialVariables().at("talked"), DialogueValue(false));
    EXPECT_TRUE(starter.validate().empty());
    // The starter must equal itself after a round trip, so it can hold nothing that writing would
    // drop or round.
    EXPECT_EQ(DialogueAsset::fromFileData(starter.fileData()), starter);
}

TEST(DialogueAsset, FixtureRoundTripsToEqualDialogueAndIdenticalBytes) {
    std::string bytes = test::readText(dialogueFixtures / "merchant.dialogue");
    DialogueAsset first = DialogueAsset::fromFileData(bytes);
    std::string written = first.fileData();
    DialogueAsset second = DialogueAsset::fromFileData(written);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.fileData(), written);
    // The fixture has to be stored exactly as the writer lays it out. Reformatting it by hand
    // breaks this line while the equality checks above still pass.
    EXPECT_EQ(written, bytes);
}
