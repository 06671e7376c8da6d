/*
 * Pins down what DialogueAsset::validate reports and in which order. Each test builds or loads a
 * dialogue, runs validate and compares the issue texts, flattened by descriptions, with one
 * complete list, so a missing, extra or reordered issue fails the test. The wording and order of
 * the issues are therefore part of what is checked. An optional callback tells validate whether a
 * named asset exists.
 */
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quarn;

namespace {

std::vector<std::string> descriptions(const std::vector<DialogueIssue>& issues) {
    std::vector<std::string> texts;
    for (const DialogueIssue& issue : issues) texts.push_back(issue.description());
    return texts;
}

DialogueNode line(std::string id, std::string next = "") {
    return DialogueNode{.id = std::move(id), .text = "Hi", .next = std::move(next)};
}

} // namespace

TEST(DialogueValidation, FixtureWithOneFaultOfEachGroupGivesTheWholeOrderedList) {
    const std::filesystem::path folder = std::filesystem::path(QUARN_FIXTURES_DIR) / "Dialogue";
    DialogueAsset d = DialogueAsset::fromFileData(test::readText(folder / "faults.dialogue"));
    std::vector<std::string> expected;
    std::istringstream lines(test::readText(folder / "faults.issues"));
    // faults.issues holds one expected description per line in report order, so an empty line
    // would count as an expected empty description.
    for (std::string text; std::getline(lines, text);) expected.push_back(text);
    std::vector<std::string> asked;
    // Answering false for every asset makes both asset checks report, while the log keeps which
    // assets were asked for, in what order and how often.
    auto nothingExists = [&](const std::string& asset) {
        asked.push_back(asset);
        return false;
    };
    EXPECT_EQ(descriptions(d.validate(nothingExists)), expected);
    EXPECT_EQ(asked, (std::vector<std::string>{"UI/missing.ui", "Portraits/none.png"}));
    // Without a callback the two asset checks are skipped, not reported.
    EXPECT_EQ(d.validate().size(), expected.size() - 2);
}

TEST(DialogueValidation, EmptyDialogueHasOnlyNoNodes) {
    EXPECT_EQ(descriptions(DialogueAsset().validate()), (std::vector<std::string>{"there are no nodes"}));
    EXPECT_EQ(DialogueAsset().validate()[0].node, std::nullopt);
}

TEST(DialogueValidation, ReachabilityRunsOnlyFromAnExistingStart) {
    // No link leads to a or b, yet only the start is reported: without an existing start there is
    // nothing to measure reachability from.
    DialogueAsset d{.start = "x", .nodes = {line("a"), line("b")}};
    EXPECT_EQ(descriptions(d.validate()), (std::vector<std::string>{"the start node 'x' doesn't exist"}));

    // Through an option to an existing node, not through a link to a missing
    // one; nodes without id are never unreachable, duplicates count together.
    DialogueNode ask{.id = "ask", .type = DialogueNodeType::choice};
    ask.choices = {DialogueChoice{.text = "Go", .next = "b"}, DialogueChoice{.text = "Lost", .next = "gone"}};
    // No start is given, and ask, the first node, isn't reported as unreachable. The node without
    // id links to c, but nothing reaches that node, so c still counts as unreachable.
    d = DialogueAsset{.nodes = {ask, line("b", "b"), line("c"), line("", "c"), line("b")}};
    std::vector<DialogueIssue> issues = d.validate();
    EXPECT_EQ(descriptions(issues),
              (std::vector<std::string>{"a line node has no id", "node 'b': the id is used by more than one node",
                                        "node 'ask': option 1 goes to 'gone', which doesn't exist",
                                        "node 'c': no path from the start reaches it"}));
    EXPECT_EQ(issues[0].node, std::nullopt);
    EXPECT_EQ(issues[1].node, "b");
}

TEST(DialogueValidation, ExpressionAndVariableChecks) {
    DialogueAsset d;
    d.variables = {DialogueVariable{.name = "gold", .defaultValue = JSONValue(2.5)},
                   DialogueVariable{.name = "n", .defaultValue = JSONValue(2)},
                   DialogueVariable{.name = "x", .type = DialogueVariableType::text}};
    DialogueNode gate{.id = "gate", .type = DialogueNodeType::condition, .next = "gate", .condition = "gold > limit && z"};
    DialogueNode ask{.id = "ask", .type = DialogueNodeType::choice, .text = "{gold} {x}"};
    ask.choices = {DialogueChoice{.text = "Buy {item}", .next = "gate"}};
    DialogueNode set{.id = "set", .type = DialogueNodeType::set, .next = "ask"};
    // Only the variable names are judged here: adding 5 to the text variable x and assigning an
    // array to gold give no issue, while the empty name does.
    set.changes = {DialogueChange{.variable = "x", .op = DialogueChange::Operation::add, .value = JSONValue(5)},
                   DialogueChange{.variable = "gold", .value = JSONValue(JSONArray{})},
                   DialogueChange{.variable = "", .value = JSONValue(1)}};
    // The issues follow this node order and, within gate, the order of the names in its condition.
    // The chain set, ask, gate keeps reachability issues out of the list.
    d.nodes = {set, ask, gate};
    EXPECT_EQ(descriptions(d.validate()),
              (std::vector<std::string>{"node 'set': '' isn't a declared variable",
                                        "node 'ask': option 0 uses {item}, which isn't a declared variable",
                                        "node 'gate': the condition uses 'limit', which isn't a declared variable",
                                        "node 'gate': the condition uses 'z', which isn't a declared variable"}));
}
