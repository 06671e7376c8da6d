/*
 * Runs small hand-built trees through validate() and compares the reported issues with exact
 * texts. treeOf wraps a node list into a tree, and issuesOf narrows the result to one node where
 * the full list would be noise. Several tests compare whole lists, so the order of the messages
 * matters as much as their wording. The last test holds the presets to the same checks and sends
 * each through its file data and back.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

using TreeIssues = std::vector<BehaviorTreeIssue>;

// An empty root stands for the first node in the list, which is why tests that leave it out still
// get reachability issues.
BehaviorTree treeOf(std::vector<BehaviorNode> nodes, std::string root = "") {
    BehaviorTree tree;
    tree.nodes = std::move(nodes);
    tree.root = std::move(root);
    return tree;
}

// The issues about one node, in order.
std::vector<std::string> issuesOf(const TreeIssues& issues, const std::string& node) {
    // An issue of the tree as a whole carries nullopt, which equals no id, so it is dropped here;
    // compare the full list to see it.
    std::vector<std::string> messages;
    for (const BehaviorTreeIssue& issue : issues)
        if (issue.node == node) messages.push_back(issue.message);
    return messages;
}

} // namespace

TEST(BehaviorTreeValidation, ATreeWithoutNodesHasOnlyThatIssue) {
    BehaviorTree tree;
    // The negative speed and the unknown root would both be issues in a tree with nodes; having
    // none ends the checks first.
    tree.speed = -1;
    tree.root = "r";
    EXPECT_EQ(tree.validate(), (TreeIssues{{std::nullopt, "the tree has no nodes"}}));
}

TEST(BehaviorTreeValidation, IdsRootAndReachability) {
    // The node without an id comes first and so acts as the root; its issue can only name the
    // type.
    EXPECT_EQ(treeOf({{"", "wait"}, {"a", "wait"}}).validate(),
              (TreeIssues{{std::nullopt, "a wait node has no id"}, {"a", "is not connected to the root, so it never runs"}}));

    // The second 'a' gives one issue, not one per copy. With no root found, no node is called
    // unconnected, and the negative turnSpeed draws no issue either.
    BehaviorTree tree = treeOf({{"r", "selector", "", {"a"}}, {"a", "wait"}, {"a", "wait"}}, "gone");
    tree.speed = -2;
    tree.tickRate = -1;
    tree.turnSpeed = -5;
    EXPECT_EQ(tree.validate(), (TreeIssues{{"a", "the id is used more than once"},
                                       {std::nullopt, "root 'gone' is not a node"},
                                       {std::nullopt, "speed is negative"},
                                       {std::nullopt, "tickRate is negative"}}));
    // NaN is not below zero and a tickRate of 0 is allowed, which leaves the duplicate id and the
    // missing root.
    tree.speed = std::nan("");
    tree.tickRate = 0;
    EXPECT_EQ(tree.validate().size(), 2u);
}

TEST(BehaviorTreeValidation, ChildrenByCategory) {
    // 'r2' hangs from the leaf 'w', yet neither it nor its children are reported as unconnected:
    // ignored links still count for reachability.
    TreeIssues issues = treeOf({{"r", "sequence", "", {"a", "s", "w"}},
                            {"a", "repeat", "", {}},
                            {"s", "selector", "", {}},
                            {"w", "wait", "", {"r2"}},
                            {"r2", "invert", "", {"x", "y"}},
                            {"x", "wait"},
                            {"y", "wait", "", {"nobody"}}},
                           "r")
                        .validate();
    EXPECT_EQ(issuesOf(issues, "a"), (std::vector<std::string>{"a repeat needs exactly one child (has 0)"}));
    EXPECT_EQ(issuesOf(issues, "s"), (std::vector<std::string>{"a selector needs children"}));
    EXPECT_EQ(issuesOf(issues, "w"), (std::vector<std::string>{"a wait is a leaf; its children are ignored"}));
    EXPECT_EQ(issuesOf(issues, "r2"), (std::vector<std::string>{"a invert needs exactly one child (has 2)"}));
    // Links are looked up for a leaf too, so a child that doesn't exist is reported although it
    // would be ignored.
    EXPECT_EQ(issuesOf(issues, "y"), (std::vector<std::string>{"a wait is a leaf; its children are ignored",
                                                               "no child node 'nobody'"}));
}

TEST(BehaviorTreeValidation, AnUnknownTypeNamesAllKindsAndNothingMore) {
    // Type names are case-sensitive, so 'Sequence' is unknown. That ends the checks of the node:
    // its missing, repeated child and the parameter 'bogus' add nothing.
    TreeIssues issues =
        treeOf({{"r", "Sequence", "", {"missing", "missing"}, {{"bogus", 1}}}, {"c", "wait", "", {}, {{"x", 1}}}})
            .validate();
    EXPECT_EQ(issuesOf(issues, "r"),
              (std::vector<std::string>{
                  "unknown type 'Sequence' (one of sequence, selector, parallel, invert, repeat, cooldown, succeed, "
                  "canSeeTarget, withinRange, healthBelow, checkBlackboard, moveTo, patrol, chase, flee, attack, wait, "
                  "playAnimation, setBlackboard, custom)"}));
    EXPECT_EQ(issuesOf(issues, "c"), (std::vector<std::string>{"unknown parameter 'x' for wait (has seconds, randomness)",
                                                               "is not connected to the root, so it never runs"}));
}

TEST(BehaviorTreeValidation, LinksTwoParentsTwiceRootAndCycles) {
    // The repeated link makes 'p' one parent of 'c', not two; the second parent is 'q', and the
    // earlier one in the list keeps the child.
    TreeIssues issues = treeOf({{"r", "sequence", "", {"p", "q"}},
                            {"p", "sequence", "", {"c", "c"}},
                            {"q", "sequence", "", {"c"}},
                            {"c", "wait"}},
                           "r")
                        .validate();
    EXPECT_EQ(issuesOf(issues, "p"), (std::vector<std::string>{"lists 'c' twice"}));
    EXPECT_EQ(issuesOf(issues, "c"), (std::vector<std::string>{"has two parents ('p' and 'q'); only the first runs it"}));

    TreeIssues loop = treeOf({{"r", "sequence", "", {"a"}}, {"a", "sequence", "", {"r"}}}, "r").validate();
    EXPECT_EQ(loop, (TreeIssues{{"a", "lists the root 'r' as a child"}, {"r", "is its own ancestor (a cycle)"}}));
}

TEST(BehaviorTreeValidation, ParameterChecks) {
    struct Case {
        BehaviorNode node;
        std::vector<std::string> expected;
    };
    // Each node is alone in its tree and therefore its root, which keeps reachability out of the
    // expected lists. Parameter messages come in name order: fov precedes range though range is
    // written first. Text such as " 90 " or "Off" passes as a number or a boolean, but 1.0 is no
    // boolean. A required parameter of the wrong type also counts as absent, so a key of 3 gives
    // two messages.
    const Case cases[] = {
        {{"n", BehaviorNodeKind::canSeeTarget, "", {}, {{"range", true}, {"fov", "wide"}}},
         {"fov: expected a number", "range: expected a number"}},
        {{"n", BehaviorNodeKind::canSeeTarget, "", {}, {{"fov", " 90 "}, {"lineOfSight", "Off"}}}, {}},
        {{"n", BehaviorNodeKind::canSeeTarget, "", {}, {{"lineOfSight", 1.0}}}, {"lineOfSight: expected true or false"}},
        {{"n", BehaviorNodeKind::checkBlackboard, "", {}, {{"op", "="}, {"key", "k"}}},
         {"op: '=' is not one of ==, !=, <, <=, >, >=, set, unset"}},
        {{"n", BehaviorNodeKind::checkBlackboard, "", {}, {{"key", 3}, {"value", JSONArray{}}}},
         {"key: expected a blackboard key name", "needs `key`"}},
        {{"n", BehaviorNodeKind::parallel, "", {}, {{"succeedOn", 1}}}, {"a parallel needs children", "succeedOn: expected one of all, one"}},
        {{"n", BehaviorNodeKind::moveTo, "", {}, {{"position", JSONArray{1, 2}}}}, {"position: expected [x, y, z]"}},
        {{"n", BehaviorNodeKind::invert, "", {}, {{"x", 1}}}, {"a invert needs exactly one child (has 0)", "unknown parameter 'x' for invert (has none)"}},
        {{"n", BehaviorNodeKind::custom, "", {}, {{"speed", 1}, {"leaf", "dance"}}}, {}},
        {{"n", BehaviorNodeKind::custom}, {"a custom node needs `leaf` (a name registered with BehaviorTreeLeaves.register)"}},
        {{"n", BehaviorNodeKind::setBlackboard}, {"needs `key`"}},
        {{"n", BehaviorNodeKind::playAnimation}, {"needs `animation`"}},
        {{"n", BehaviorNodeKind::healthBelow}, {"the blackboard has no 'health' (it reads as 0 until set)"}},
        {{"n", BehaviorNodeKind::healthBelow, "", {}, {{"key", "hp"}}}, {}},
        {{"n", BehaviorNodeKind::patrol, "", {}, {{"key", "route"}}}, {}},
        {{"n", BehaviorNodeKind::patrol}, {"needs `points` (or a blackboard `key` holding them)"}},
        {{"n", BehaviorNodeKind::patrol, "", {}, {{"points", JSONArray{JSONValue(JSONArray{1, 2})}}}},
         {"points: expected [[x, y, z], ...]", "needs `points` (or a blackboard `key` holding them)"}},
    };
    for (const Case& c : cases) {
        BehaviorTree tree = treeOf({c.node});
        // Gives the healthBelow case with key 'hp' a value to find, while the default 'health'
        // stays absent. Patrol's 'route' is absent too, without a message.
        tree.blackboard["hp"] = 1;
        EXPECT_EQ(issuesOf(tree.validate(), "n"), c.expected) << c.node.type;
    }

    // Leaf names are only checked when the caller passes the set of registered ones.
    BehaviorTree dancing = treeOf({{"n", BehaviorNodeKind::custom, "", {}, {{"leaf", "dance"}}}});
    EXPECT_TRUE(dancing.validate().empty());
    EXPECT_EQ(dancing.validate(std::set<std::string, std::less<>>{"jump"}),
              (TreeIssues{{"n", "no custom leaf 'dance' is registered (game code registers it with "
                            "BehaviorTreeLeaves.register)"}}));
    EXPECT_TRUE(dancing.validate(std::set<std::string, std::less<>>{"dance"}).empty());
}

TEST(BehaviorTreeValidation, DeepTreesAreCheckedWithoutRecursion) {
    // The last node links back to n0. A walk that called itself once per level could overflow the
    // stack at this depth.
    constexpr int levels = 100000;
    BehaviorTree deep;
    for (int i = 0; i < levels; ++i)
        deep.nodes.push_back({"n" + std::to_string(i), "sequence", "",
                              i + 1 < levels ? std::vector<std::string>{"n" + std::to_string(i + 1)}
                                             : std::vector<std::string>{"n0"}});
    // The root is level 1, so n1024 is level 1025, the first beyond the limit. It alone is
    // reported, not the 98975 nodes below it, and the cycle is still found through the last link.
    TreeIssues issues = deep.validate();
    EXPECT_EQ(issues, (TreeIssues{{"n99999", "lists the root 'n0' as a child"},
                              {"n1024", "is deeper than 1024 levels; it never runs"},
                              {"n0", "is its own ancestor (a cycle)"}}));
}

TEST(BehaviorTreeIssue, DescriptionNamesTheNode) {
    EXPECT_EQ(BehaviorTreeIssue("a", "lists 'c' twice").description(), "node 'a': lists 'c' twice");
    EXPECT_EQ(BehaviorTreeIssue(std::nullopt, "speed is negative").description(), "speed is negative");
}

TEST(BehaviorPreset, FiveSoundTrees) {
    // The text form of guardian is 'guard'; the enumerator's own name is not accepted.
    EXPECT_EQ(EnumText<BehaviorPreset>::fromName("guard"), BehaviorPreset::guardian);
    EXPECT_EQ(EnumText<BehaviorPreset>::fromName("guardian"), std::nullopt);
    for (BehaviorPreset preset : EnumText<BehaviorPreset>::allCases) {
        BehaviorTree tree = BehaviorTree::preset(preset);
        EXPECT_EQ(tree.root, "root");
        EXPECT_EQ(tree.speed, 3);
        // gtest evaluates the streamed text only on failure, which matters because front() of an
        // empty list is undefined.
        EXPECT_TRUE(tree.validate().empty()) << EnumText<BehaviorPreset>::name(preset) << ": "
                                             << tree.validate().front().description();
        EXPECT_EQ(BehaviorTree::fromFileData(tree.fileData()), tree);
    }
    BehaviorTree guard = BehaviorTree::preset(BehaviorPreset::guardian);
    EXPECT_EQ(guard.nodes.size(), 9u);
    EXPECT_EQ(guard.blackboard.at("health"), JSONValue(100));
    EXPECT_EQ(guard.node("fight")->name, "Fight what it sees");
    // Integer and floating parameters stay distinct kinds of value.
    EXPECT_TRUE(guard.node("chase")->params.at("stopDistance").isDouble());
    EXPECT_TRUE(guard.node("chase")->params.at("speed").isInt());
}
