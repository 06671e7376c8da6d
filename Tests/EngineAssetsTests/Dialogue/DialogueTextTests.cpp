/*
 * Checks the text side of dialogues without running one: filling and listing {placeholders},
 * reading hex colours, and the short summaries made for nodes and changes. Most tests are tables
 * of input and expected output, with the edge cases beside the ordinary ones. Filling accepts
 * whatever name the lookup answers, while listing reports only names that are valid identifiers,
 * so the two can differ on the same text.
 */
#include "EngineAssets/Dialogue/DialogueAsset.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(DialogueText, FillReplacesEachPlaceholderOnceAndKeepsUnknownOnesAsWritten) {
    std::vector<std::string> asked;
    // Records every name it is asked for, so the test can check the lookups as well as the text.
    // The answer for "loop" looks like a placeholder itself, to show that inserted text is not
    // scanned again.
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        if (name == "gold") return "3";
        if (name == "loop") return "{gold}";
        if (name == "a{b") return "AB";
        return std::nullopt;
    };
    // A placeholder runs from the first { to the nearest }, so "{a{b}c}" asks for "a{b" and keeps
    // "c}" as text. Spaces around a name are trimmed for the lookup, but an unknown one keeps them
    // in the output.
    const std::pair<std::string, std::string> cases[] = {
        {"Hello", "Hello"},
        {"You have {gold} coins", "You have 3 coins"},
        {"{ gold }", "3"},
        {"{ unknown }", "{ unknown }"},
        {"a {b", "a {b"},
        {"a } b", "a } b"},
        {"{}", "{}"},
        {"{a{b}c}", "ABc}"},
        {"{loop}", "{gold}"},
        {"{gold}{gold} {x", "33 {x"},
    };
    for (const auto& [text, filled] : cases) EXPECT_EQ(DialogueText::fill(text, lookup), filled) << text;
    // Names arrive trimmed, and {} asks for the empty name. Unclosed braces ask for nothing. Only
    // two entries follow "loop", both from the last case, so its answer "{gold}" was never looked
    // up.
    EXPECT_EQ(asked, (std::vector<std::string>{"gold", "gold", "unknown", "", "a{b", "loop", "gold", "gold"}));
}

TEST(DialogueText, PlaceholdersListDistinctIdentifiers) {
    // Names come in order of first appearance. A dot is allowed, but a leading digit, the literal
    // true, a blank and an inner space each rule a name out.
    EXPECT_EQ(DialogueText::placeholders("{gold} and {gold}, {Player.name}, {2nd}, {true}, { }, {a b}"),
              (std::vector<std::string>{"gold", "Player.name"}));
    EXPECT_EQ(DialogueText::placeholders("{a} {b"), (std::vector<std::string>{"a"}));
    // A no-break space trims like a space.
    EXPECT_EQ(DialogueText::placeholders("{\xc2\xa0gold\t}"), (std::vector<std::string>{"gold"}));
}

TEST(DialogueSpeaker, ParseHexReadsSixOrEightDigits) {
    std::optional<vec4> orange = DialogueSpeaker::parseHex("#FF8000");
    ASSERT_TRUE(orange);
    // Hex 80 is 128, and each channel is divided by 255. Six digits leave alpha at 1.
    EXPECT_EQ(*orange, vec4(1, 128.0f / 255.0f, 0, 1));
    std::optional<vec4> translucent = DialogueSpeaker::parseHex(" #ff800080 ");
    ASSERT_TRUE(translucent);
    EXPECT_EQ(translucent->w, 128.0f / 255.0f);
    // Covers wrong lengths, a missing #, letters beyond F and an empty string. "#-F8000" has the
    // right length, but its sign is not a digit, though a general number parser might take it.
    for (const char* bad : {"#F80", "#FF800", "FF8000", "#GG0000", "#FF80000", "", "#-F8000"})
        EXPECT_EQ(DialogueSpeaker::parseHex(bad), std::nullopt) << bad;
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((DialogueSpeaker{.id = "npc", .color = "#000000"}.parsedColor()), vec4(0, 0, 0, 1));
    EXPECT_EQ((DialogueSpeaker{.id = "npc"}.displayName()), "npc");
}

TEST(DialogueNode, SummariesByType) {
    DialogueNode choice{.type = DialogueNodeType::choice};
    // The option without text still takes its place in the summary, as an ellipsis.
    choice.choices = {DialogueChoice{.text = "Yes"}, DialogueChoice{}, DialogueChoice{.text = "No"}};
    EXPECT_EQ(choice.summary(), "Yes / \u2026 / No");
    DialogueNode set{.type = DialogueNodeType::set};
    set.changes = {DialogueChange{.variable = "gold", .op = DialogueChange::Operation::add, .value = JSONValue(5)},
                   DialogueChange{.variable = "met", .op = DialogueChange::Operation::toggle}};
    EXPECT_EQ(set.summary(), "gold += 5, toggle met");

    // A node given no type is summarised as a line. Missing content gets a note in brackets that
    // fits the type, and an end node ignores its text.
    const std::pair<DialogueNode, std::string> nodes[] = {
        {DialogueNode{.text = "Hi {name}"}, "Hi {name}"},
        {DialogueNode{}, "(no text)"},
        {DialogueNode{.type = DialogueNodeType::choice}, "(no options)"},
        {DialogueNode{.type = DialogueNodeType::condition, .condition = "gold > 3"}, "if gold > 3"},
        {DialogueNode{.type = DialogueNodeType::condition}, "(no condition)"},
        {DialogueNode{.type = DialogueNodeType::set}, "(no changes)"},
        {DialogueNode{.type = DialogueNodeType::event, .event = "shake"}, "event shake"},
        {DialogueNode{.type = DialogueNodeType::event}, "(no event)"},
        {DialogueNode{.type = DialogueNodeType::end, .text = "x"}, "end"},
    };
    for (const auto& [node, summary] : nodes) EXPECT_EQ(node.summary(), summary);

    using Op = DialogueChange::Operation;
    // An expression is shown as written. A missing value leaves the right side blank, an array
    // shows as ?, and toggle leaves its operand out.
    const std::pair<DialogueChange, std::string> changes[] = {
        {DialogueChange{.variable = "gold", .expression = "gold * 2"}, "gold = gold * 2"},
        {DialogueChange{.variable = "gold"}, "gold = "},
        {DialogueChange{.variable = "gold", .op = Op::subtract, .value = JSONValue(2.5)}, "gold -= 2.5"},
        {DialogueChange{.variable = "gold", .value = JSONValue(JSONArray{1})}, "gold = ?"},
        {DialogueChange{.variable = "name", .value = JSONValue("Ann")}, "name = Ann"},
        {DialogueChange{.variable = "met", .op = Op::toggle, .value = JSONValue(1)}, "toggle met"},
    };
    for (const auto& [change, summary] : changes) EXPECT_EQ(change.summary(), summary);
}
