/*
 * Checks batch edits on a dialogue, single connections, key generation and the automatic placement
 * of nodes. A batch is JSON text that becomes a DialogueEdit, and applying it to a const dialogue
 * returns a changed copy or throws a DialogueError. Its steps run in a fixed order and end with
 * placement, so many expected results depend on which step comes first. Most tests start from the
 * small graph built by sample() and address its nodes by index, so the order of that list must
 * stay as it is. Placement works on a grid with columns 260 apart and rows 120 apart.
 */
#include "EngineAssets/Dialogue/DialogueEdit.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quarn;

// Named, so the helpers stay apart from other files' in one translation unit.
namespace dialogue_edit_test {

const std::filesystem::path editFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Dialogue";

// Takes and returns the node by value, so a positioned node can be written inline in a node list.
DialogueNode placed(DialogueNode node, float x, float y) {
    node.position = vec2(x, y);
    return node;
}

// a → b; b offers c and a; c goes to a, else to b; d ends and is not placed.
DialogueAsset sample() {
    DialogueAsset d;
    d.start = "a";
    d.speakers = {DialogueSpeaker{.id = "npc"}, DialogueSpeaker{.id = "guard"}};
    d.variables = {DialogueVariable{.name = "gold"}, DialogueVariable{.name = "met", .type = DialogueVariableType::bool_}};
    DialogueNode b{.id = "b", .type = DialogueNodeType::choice, .text = "Pick"};
    b.choices = {DialogueChoice{.text = "Go", .next = "c"}, DialogueChoice{.text = "Back", .next = "a"}};
    // c stands off the grid at 600, 40, so a test can see when it has been placed anew at 520, 0.
    // Leaving d without a position makes every successful batch show the closing placement step.
    d.nodes = {placed(DialogueNode{.id = "a", .speaker = "npc", .text = "Hi", .next = "b"}, 0, 0),
               placed(std::move(b), 260, 0),
               placed(DialogueNode{.id = "c", .type = DialogueNodeType::condition, .next = "a", .elseNext = "b",
                                   .condition = "gold > 1"},
                      600, 40),
               DialogueNode{.id = "d", .type = DialogueNodeType::end}};
    return d;
}

DialogueAsset applied(const DialogueAsset& d, std::string_view batch) {
    return d.applying(DialogueEdit::fromJSON(batch));
}

// Gives the message of a DialogueError, or "(done)" when the work succeeds. Other exceptions that
// are no DialogueError pass through and fail the test, so they can't be taken for a refusal.
std::string refusal(const std::function<void()>& work) {
    try {
        work();
    } catch (const DialogueError& error) {
        return error.message();
    }
    return "(done)";
}

std::vector<std::string> ids(const DialogueAsset& d) {
    std::vector<std::string> out;
    for (const DialogueNode& n : d.nodes) out.push_back(n.id);
    return out;
}

TEST(DialogueEdit, BatchesReadAndWriteOnlyTheirPresentFields) {
    DialogueEdit edit = DialogueEdit::fromJSON(R"({"removeNodes": [], "layout": false, "start": null, "other": 1,
        "updateNodes": {"a": {"speaker": null}, "b": null},
        "connect": [{"from": "a", "to": "", "choice": 2}]})");
    // An empty list that is present stays distinct from an absent one, and so does a false layout.
    // A null start counts as absent, and the unknown key "other" is ignored.
    EXPECT_EQ(edit.removeNodes, std::vector<std::string>());
    EXPECT_EQ(edit.layout, false);
    EXPECT_EQ(edit.start, std::nullopt);
    ASSERT_TRUE(edit.updateNodes);
    // Inside updateNodes a null is kept as a value, because a null there has a meaning when the
    // update is applied.
    EXPECT_EQ(edit.updateNodes->at("b"), JSONValue(nullptr));
    EXPECT_EQ(edit.connect, (std::vector<DialogueConnection>{{.from = "a", .to = "", .choice = 2}}));
    // Writing gives back the fields that were set: start and "other" are gone, while the empty
    // list, the false and the inner nulls remain.
    EXPECT_EQ(AssetJSON::value(edit), JSONValue::parse(R"({"removeNodes": [], "layout": false,
        "updateNodes": {"a": {"speaker": null}, "b": null}, "connect": [{"from": "a", "to": "", "choice": 2}]})"));
    EXPECT_EQ(AssetJSON::value(DialogueEdit()), JSONValue::parse("{}"));

    // A batch that does not decode fails with the decoder's error, read short.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"connect": [{"from": "a"}]})", "missing to"},
        {R"({"layout": "yes"})", "layout: Expected to decode true or false but found a string instead."},
        {R"({"addNodes": [{"type": "speech"}]})",
         "addNodes.0.type: Cannot initialize DialogueNodeType from invalid string value speech"},
    };
    for (const auto& [text, message] : bad) {
        try {
            DialogueEdit::fromJSON(text);
            // Reached just when the bad batch was read without an error.
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(DialogueAsset::describe(error), message) << text;
        }
    }
}

TEST(DialogueEdit, EachStepOfABatch) {
    const DialogueAsset base = sample();
    // The empty batch only places d: no one links to it, so it starts column 0 again, below a.
    DialogueAsset unchanged = base;
    // a already holds y 0 in column 0, so the next row there is 0 + 120.
    unchanged.nodes[3].position = vec2(0, 120);
    EXPECT_EQ(applied(base, "{}"), unchanged);

    using Check = std::function<void(DialogueAsset&)>;
    // Pairs each batch with the change it should make to the sample, leaving out the final
    // placement, which the loop adds. Speakers and variables are added before any are removed, so
    // a batch that adds and removes "cat" leaves no trace, and removing an unknown name does
    // nothing. The two uiLayout cases show the trimming: tab, space, no-break space and
    // ideographic space go, but a trailing newline stays.
    const std::pair<const char*, Check> cases[] = {
        {"{}", [](DialogueAsset&) {}},
        {R"({"speakers": [{"id": "npc", "name": "Odda"}, {"id": "cat"}], "removeSpeakers": ["guard", "nobody"]})",
         [](DialogueAsset& d) { d.speakers = {{.id = "npc", .name = "Odda"}, {.id = "cat"}}; }},
        {R"({"speakers": [{"id": "cat"}], "removeSpeakers": ["cat"]})", [](DialogueAsset&) {}},
        {R"({"variables": [{"name": "gold", "default": 5}, {"name": "x", "type": "text"}], "removeVariables": ["met"]})",
         [](DialogueAsset& d) {
             // A known name is replaced where it stands and a new one goes to the end, so gold
             // stays first and x takes the place after it once met is removed.
             d.variables = {{.name = "gold", .defaultValue = JSONValue(5)}, {.name = "x", .type = DialogueVariableType::text}};
         }},
        {R"({"variables": [{"name": "x"}], "removeVariables": ["x"]})", [](DialogueAsset&) {}},
        {R"({"removeNodes": ["a", "zz"]})",
         [](DialogueAsset& d) {
             // Erasing a shifts the list, so nodes[0] is now b and nodes[1] is c. The start and
             // every link to a are emptied, but b's option itself stays, with its text. The
             // unknown "zz" is ignored.
             d.nodes.erase(d.nodes.begin());
             d.start = "";
             d.nodes[0].choices[1].next = "";
             d.nodes[1].next = "";
         }},
        {R"({"removeNodes": ["a"], "addNodes": [{"id": "a", "text": "New"}]})",
         [](DialogueAsset& d) {
             // Nodes are removed before new ones are added. The new a is therefore no replacement:
             // it goes to the end, and the start and links emptied by the removal stay empty.
             d.nodes.erase(d.nodes.begin());
             d.start = "";
             d.nodes[0].choices[1].next = "";
             d.nodes[1].next = "";
             d.nodes.push_back(DialogueNode{.id = "a", .text = "New"});
         }},
        {R"({"addNodes": [{"id": "b"}, {"id": "e"}, {"id": "e"}, {"type": "end"}, {"id": ""}]})",
         [](DialogueAsset& d) {
             // A taken id gets a number, also when it was taken earlier in the same batch: b
             // becomes b2 and the second e becomes e2. A missing or empty id takes the name of the
             // node's type, here "end" and "line".
             for (const char* id : {"b2", "e", "e2"}) d.nodes.push_back(DialogueNode{.id = id});
             d.nodes.push_back(DialogueNode{.id = "end", .type = DialogueNodeType::end});
             d.nodes.push_back(DialogueNode{.id = "line"});
         }},
        {R"({"updateNodes": {"a": {"text": "Hey", "speaker": null, "id": null}}})",
         [](DialogueAsset& d) {
             // A null in an update resets the field to its default, so the speaker becomes empty.
             // The id is the exception: null leaves it alone.
             d.nodes[0].text = "Hey";
             d.nodes[0].speaker = "";
         }},
        {R"({"updateNodes": {"b": {"choices": [{"text": "Only"}]}}})",
         [](DialogueAsset& d) { d.nodes[1].choices = {DialogueChoice{.text = "Only"}}; }},
        {R"({"updateNodes": {"c": {"position": null}}})", [](DialogueAsset& d) { d.nodes[2].position.reset(); }},
        {R"({"updateNodes": {"a": {"id": "z"}}})",
         [](DialogueAsset& d) {
             // Renaming carries the references along: the start, b's second option and c's next
             // all pointed at a and must follow to z.
             d.nodes[0].id = "z";
             d.start = "z";
             d.nodes[1].choices[1].next = "z";
             d.nodes[2].next = "z";
         }},
        // Updates reach nodes added by the batch, in key order, and what an
        // earlier one renamed by its new id.
        {R"({"addNodes": [{"id": "e"}], "updateNodes": {"e": {"id": "m", "text": "added"}, "m": {"comment": "late"}}})",
         [](DialogueAsset& d) { d.nodes.push_back(DialogueNode{.id = "m", .text = "added", .comment = "late"}); }},
        {R"({"updateNodes": {"a": {"id": "z"}}, "connect": [{"from": "z", "to": "d"}], "start": "d",
             "generateKeys": ""})",
         [](DialogueAsset& d) {
             // Shows the order of the later steps. The rename comes first, so the connection can
             // already name z. The start is then set to d, replacing the z it had followed to.
             // Keys come after the rename and are built from the new id, giving "z" and not "a".
             // With an empty prefix they have no leading dot, and the condition and end nodes get
             // none.
             d.nodes[0].id = "z";
             d.nodes[0].next = "d";
             d.nodes[0].key = "z";
             d.nodes[1].key = "b";
             d.nodes[1].choices[0].key = "b.0";
             d.nodes[1].choices[1].key = "b.1";
             d.nodes[1].choices[1].next = "z";
             d.nodes[2].next = "z";
             d.start = "d";
         }},
        {R"({"connect": [{"from": "a", "to": "c"}, {"from": "c", "to": "a", "branch": "else"}]})",
         [](DialogueAsset& d) {
             d.nodes[0].next = "c";
             d.nodes[2].elseNext = "a";
         }},
        {R"({"start": ""})", [](DialogueAsset& d) { d.start = ""; }},
        {R"({"layout": false})", [](DialogueAsset&) {}},
        {R"({"layout": true})", [](DialogueAsset& d) { d.nodes[2].position.reset(); }},
        {R"({"uiLayout": "\u00a0\t UI/talk.ui \u3000"})", [](DialogueAsset& d) { d.uiLayout = "UI/talk.ui"; }},
        {R"({"uiLayout": " UI/talk.ui\n"})", [](DialogueAsset& d) { d.uiLayout = "UI/talk.ui\n"; }},
    };
    for (const auto& [batch, change] : cases) {
        DialogueAsset expected = base;
        change(expected);
        // Nodes still unplaced are placed last, as the batch does.
        expected.placeUnpositionedNodes();
        DialogueAsset copy = base;
        EXPECT_EQ(applied(copy, batch), expected) << batch;
        // Applying must work on a copy, so the dialogue it was called on is compared as well.
        EXPECT_EQ(copy, base) << batch;
    }

    // Placement ends every batch: a re-placed c takes its column by depth.
    EXPECT_EQ(applied(base, R"({"updateNodes": {"c": {"position": null}}})").nodes[2].position, vec2(520, 0));
    // A full layout would give a and b the places they already have, so c and d are the nodes that
    // show its effect.
    DialogueAsset fresh = applied(base, R"({"layout": true})");
    EXPECT_EQ(fresh.nodes[2].position, vec2(520, 0));
    EXPECT_EQ(fresh.nodes[3].position, vec2(0, 120));
    // An update passes the node through its file form, which rounds positions.
    DialogueAsset fractional = base;
    fractional.nodes[0].position = vec2(12.6f, -3.5f);
    // Even an update without fields rounds the position, as the node is still written and read
    // once.
    EXPECT_EQ(applied(fractional, R"({"updateNodes": {"a": {}}})").nodes[0].position, vec2(13, -4));
}

TEST(DialogueEdit, RefusalsLeaveTheDialogueAsItWas) {
    const DialogueAsset base = sample();
    // Each batch decodes well and is refused when applied. Removal runs before updates, so in the
    // second case a is already gone. Errors from decoding an updated node are passed on with the
    // node's id in front. b has options 0 and 1, so 2 is out of range, and -1 is refused too, even
    // with a text that would otherwise add an option. A condition node accepts "else" but not an
    // unknown branch name.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"updateNodes": {"nope": {}}})", "no node 'nope' to update"},
        {R"({"removeNodes": ["a"], "updateNodes": {"a": {"text": "x"}}})", "no node 'a' to update"},
        {R"({"updateNodes": {"a": 3}})", "updateNodes['a'] must be an object of fields"},
        {R"({"updateNodes": {"a": {"type": "speech"}}})",
         "node 'a': type: Cannot initialize DialogueNodeType from invalid string value speech"},
        {R"({"updateNodes": {"a": {"position": [1, "x"]}}})",
         "node 'a': position.1: Expected to decode a number but found a string instead."},
        {R"({"updateNodes": {"a": {"id": "b"}}})", "can't rename 'a' to 'b': empty or taken"},
        {R"({"updateNodes": {"a": {"id": ""}}})", "can't rename 'a' to '': empty or taken"},
        {R"({"start": "nope"})", "no node 'nope' to start at"},
        {R"({"connect": [{"from": "nope", "to": "a"}]})", "no node 'nope' to connect from"},
        {R"({"connect": [{"from": "a", "to": "nope"}]})", "no node 'nope' to connect to"},
        {R"({"connect": [{"from": "d", "to": "a"}]})", "node 'd' is an end node: it has no links"},
        {R"({"connect": [{"from": "b", "to": "a", "choice": 2}]})", "node 'b' has no option 2"},
        {R"({"connect": [{"from": "b", "to": "a", "choice": -1, "text": "x"}]})", "node 'b' has no option -1"},
        {R"({"connect": [{"from": "a", "to": "c", "branch": "else"}]})",
         R"(branch 'else' only applies to condition nodes ("else"))"},
        {R"({"connect": [{"from": "c", "to": "a", "branch": "other"}]})",
         R"(branch 'other' only applies to condition nodes ("else"))"},
        // A later step's refusal drops what the earlier steps did.
        {R"({"speakers": [{"id": "new"}], "addNodes": [{"id": "e"}], "layout": true, "start": "zz"})",
         "no node 'zz' to start at"},
    };
    for (const auto& [batch, message] : cases) {
        DialogueAsset copy = base;
        // Decoded outside refusal(), so a batch that can't be read isn't counted as one that was
        // refused.
        DialogueEdit edit = DialogueEdit::fromJSON(batch);
        EXPECT_EQ(refusal([&] { (void)copy.applying(edit); }), message) << batch;
        EXPECT_EQ(copy, base) << batch;
        // A connection that fails alone changes nothing either.
        if (edit.connect) {
            // Here connect changes the dialogue in place, with no copy to throw away. The
            // comparison after it shows that a refused connection leaves nothing half written.
            // Each batch in the table that connects holds one connection and no other step, so the
            // message must be the same on both paths.
            EXPECT_EQ(refusal([&] { copy.connect(edit.connect->front()); }), message) << batch;
            EXPECT_EQ(copy, base) << batch;
        }
    }
}

TEST(DialogueEdit, ConnectSetsTheLinkTheNodeTypeOffers) {
    DialogueAsset d = sample();
    d.connect({.from = "a", .to = "d"});
    EXPECT_EQ(d.nodes[0].next, "d");
    // An empty target clears the link instead of looking for a node with an empty id. Naming the
    // branch "next" means the same as naming none.
    d.connect({.from = "a", .to = "", .branch = "next"});
    EXPECT_EQ(d.nodes[0].next, "");

    // The two branches of a condition node are set independently: the second call must not disturb
    // the else link.
    d.connect({.from = "c", .to = "d", .branch = "else"});
    d.connect({.from = "c", .to = "b", .branch = "next"});
    EXPECT_EQ(d.nodes[2].elseNext, "d");
    EXPECT_EQ(d.nodes[2].next, "b");

    // On a choice node the fields given decide what is changed. An index with a text replaces both
    // the target and the text of that option, so "Back" becomes "Leave".
    d.connect({.from = "b", .to = "d", .choice = 1, .text = "Leave"});
    // An index without a text keeps the option's text, so "Go" stays and just its link is cleared.
    d.connect({.from = "b", .to = "", .choice = 0});
    // A text without an index appends a new option.
    d.connect({.from = "b", .to = "a", .text = "Again"});
    // With neither an index nor a text, the node's own next is set and the options are left alone.
    d.connect({.from = "b", .to = "c"});
    EXPECT_EQ(d.nodes[1].choices, (std::vector<DialogueChoice>{
                                      {.text = "Go"}, {.text = "Leave", .next = "d"}, {.text = "Again", .next = "a"}}));
    EXPECT_EQ(d.nodes[1].next, "c");
}

TEST(DialogueEdit, GeneratedKeysFillOnlyEmptyKeys) {
    DialogueAsset d = DialogueAsset::fromFileData(test::readText(editFixtures / "inn.dialogue"));
    DialogueAsset withPrefix = d;
    withPrefix.generateKeys("intro");
    // Keys that exist, such as "inn.room", are kept. New ones join the prefix, the node id and,
    // for an option, its index. The index counts all options, so the second one is "intro.ask.1"
    // although the first needed no new key. An option with empty text gets a key too.
    EXPECT_EQ(withPrefix.localizationEntries(), (std::vector<DialogueLocalizationEntry>{
                                                    {"intro.door", "Come in out of the rain."},
                                                    {"intro.ask", "What will it be?"},
                                                    {"inn.room", "A room, please."},
                                                    {"intro.ask.1", ""},
                                                    {"inn.roomLine", "Up the stairs."}}));
    // This node gets no key of its own, so it is missing from the entries above.
    EXPECT_EQ(withPrefix.nodes[1].key, "");
    d.generateKeys("");
    // An empty prefix adds no dot either, so the key is the bare node id.
    EXPECT_EQ(d.nodes[0].key, "door");
    EXPECT_EQ(d.nodes[2].choices[1].key, "ask.1");
    // Any node's options are keyed, whatever its type.
    DialogueAsset odd{.nodes = {DialogueNode{.id = "e", .type = DialogueNodeType::end, .text = "t"}}};
    odd.nodes[0].choices = {DialogueChoice{}};
    odd.generateKeys("p");
    // An end node gets no key even when it has text, while its option below is keyed as usual.
    EXPECT_EQ(odd.nodes[0].key, "");
    EXPECT_EQ(odd.nodes[0].choices[0].key, "p.e.0");
}

TEST(DialogueEdit, FixtureBatchGivesTheFixtureResult) {
    DialogueAsset inn = DialogueAsset::fromFileData(test::readText(editFixtures / "inn.dialogue"));
    DialogueEdit batch = DialogueEdit::fromJSON(test::readText(editFixtures / "inn.batch.json"));
    // The batch must also survive being written and read again, which covers the fields the
    // fixture uses.
    EXPECT_EQ(DialogueEdit::fromJSON(AssetJSON::encode(batch)), batch);
    // Compares the written text with the stored result byte for byte, so the positions chosen by
    // placement and the layout of the file count as well.
    EXPECT_EQ(inn.applying(batch).fileData(), test::readText(editFixtures / "inn.edited.dialogue"));
}

TEST(DialoguePlacement, ColumnsByDepthAndRowsInListOrder) {
    // s offers p, q and r; p leads to q as well, so q keeps the shorter path; q leads on to t.
    DialogueNode s{.id = "s", .type = DialogueNodeType::choice};
    // q can be reached straight from s or by way of p. The shorter path gives it column 1 instead
    // of 2, and t, one link further, gets column 2.
    s.choices = {DialogueChoice{.next = "p"}, DialogueChoice{.next = "q"}, DialogueChoice{.next = "r"}};
    DialogueAsset d{.nodes = {s, DialogueNode{.id = "p", .next = "q"}, DialogueNode{.id = "q", .next = "t"},
                              DialogueNode{.id = "r", .next = "gone"}, DialogueNode{.id = "t"}}};
    d.placeUnpositionedNodes();
    // Each entry is column * 260, row * 120. p, q and r share column 1 and take its rows in list
    // order. The link from r to "gone" names no node and is ignored.
    const vec2 expected[] = {{0, 0}, {260, 0}, {260, 120}, {260, 240}, {520, 0}};
    for (std::size_t i = 0; i < d.nodes.size(); ++i) EXPECT_EQ(d.nodes[i].position, expected[i]) << d.nodes[i].id;

    // Placed again, nothing moves; no nodes, nothing happens.
    DialogueAsset again = d;
    // Nodes that have a position are never moved, so a second run finds nothing to do.
    again.placeUnpositionedNodes();
    EXPECT_EQ(again, d);
    DialogueAsset empty;
    empty.placeUnpositionedNodes();
    EXPECT_EQ(empty, DialogueAsset());
}

TEST(DialoguePlacement, RootsAndPositionedNodes) {
    // The start names no node: the first node is the first root; x, never
    // reached, is a root of its own at column 0 again.
    DialogueAsset roots{.start = "missing",
                        .nodes = {DialogueNode{.id = "a", .next = "b"}, DialogueNode{.id = "b"}, DialogueNode{.id = "x"}}};
    roots.placeUnpositionedNodes();
    EXPECT_EQ(ids(roots), (std::vector<std::string>{"a", "b", "x"}));
    // b is one link from a and so lands in column 1, although the start itself could not be found.
    EXPECT_EQ(roots.nodes[1].position, vec2(260, 0));
    // As a second root x shares column 0 with a, which holds row 0, so it goes to the next row at
    // 120.
    EXPECT_EQ(roots.nodes[2].position, vec2(0, 120));

    // Only the first of two nodes named a is followed; c, linked from the
    // second, becomes a root one column past the shared id.
    DialogueAsset shared{.nodes = {DialogueNode{.id = "a", .next = "b"}, DialogueNode{.id = "a", .next = "c"},
                                   DialogueNode{.id = "b"}, DialogueNode{.id = "c"}}};
    shared.placeUnpositionedNodes();
    EXPECT_EQ(shared.nodes[1].position, vec2(0, 120));
    // b already holds y 0 in column 1, so c is put below it at 120.
    EXPECT_EQ(shared.nodes[3].position, vec2(260, 120));

    // Positioned nodes fill their column's rows: y 0 and 300 in column 0
    // send new nodes to 420 and 540; x 390 counts for column 2 and x -130
    // for column -1 (not column 0); x 130 counts for column 1.
    DialogueAsset rows{.start = "a",
                       .nodes = {placed(DialogueNode{.id = "a", .next = "n1"}, 0, 0), placed(DialogueNode{.id = "b"}, 10, 300),
                                 placed(DialogueNode{.id = "c"}, 390, 50), placed(DialogueNode{.id = "w"}, -130, 900),
                                 placed(DialogueNode{.id = "o"}, 130, 10), DialogueNode{.id = "n1", .next = "n2"},
                                 DialogueNode{.id = "n2"}, DialogueNode{.id = "r1"}, DialogueNode{.id = "r2"}}};
    rows.placeUnpositionedNodes();
    // Column 1 holds the node at x 130, whose y is 10, so n1 goes to 10 + 120 = 130. Column
    // numbers are x / 260 rounded to the nearest, with halves going away from zero: 130 gives 0.5
    // and so 1.
    EXPECT_EQ(rows.nodes[5].position, vec2(260, 130));
    // Likewise 390 / 260 is 1.5 and counts for column 2, where c at y 50 sends n2 to 170.
    EXPECT_EQ(rows.nodes[6].position, vec2(520, 170));
    // New rows start below the lowest node of the column, so the gap between y 0 and 300 is not
    // filled. Were -130 counted for column 0, the node at y 900 would push this one down to 1020.
    EXPECT_EQ(rows.nodes[7].position, vec2(0, 420));
    EXPECT_EQ(rows.nodes[8].position, vec2(0, 540));
}

TEST(DialoguePlacement, PositionsWithoutAColumnCountForNone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each positioned node has a coordinate that can't be used for the grid. 1e30 is finite, but
    // its column number would not fit even a 64-bit integer, and converting such a float to an
    // integer is undefined in C++.
    DialogueAsset d{.nodes = {placed(DialogueNode{.id = "a", .next = "b"}, nan, 0), placed(DialogueNode{.id = "x"}, 1e30f, 50),
                              placed(DialogueNode{.id = "y"}, -inf, 70), placed(DialogueNode{.id = "z"}, 0, inf),
                              placed(DialogueNode{.id = "q"}, 260, nan), DialogueNode{.id = "b"}, DialogueNode{.id = "r"}}};
    d.placeUnpositionedNodes();
    // a has no usable column, yet it still counts as the root in the graph, so b is one link deep
    // and gets x 260. The node q shares that column but has no usable y, so it blocks no row.
    EXPECT_EQ(d.nodes[5].position, vec2(260, 0));
    // The infinite y of z must not count as the lowest row of column 0, or r would be sent to
    // infinity as well.
    EXPECT_EQ(d.nodes[6].position, vec2(0, 0));
}

} // namespace dialogue_edit_test
