/*
 * Compiles hand-built trees and checks the flattened result: nodes in visit order, children as
 * indices into that order, and a kind per node that is empty when unknown. The first test goes
 * through well-formed and damaged trees in a table, where bad links are dropped without an error.
 * The second compiles a chain far deeper than the level limit and checks where it is cut.
 */
#include "EngineRendering/BehaviorTree/CompiledBehaviorTree.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;
using Lists = std::vector<std::vector<int64_t>>;

// Passes the nodes on unchecked and in the given order, so a tree can hold repeated ids, cycles
// and links to nothing.
BehaviorTree compiledTreeOf(std::string root, std::vector<BehaviorNode> nodes) {
    BehaviorTree tree;
    tree.root = std::move(root);
    tree.nodes = std::move(nodes);
    return tree;
}

// The position of an id in this list is the index that the child lists use.
std::vector<std::string> compiledOrder(const CompiledBehaviorTree& compiled) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < compiled.size(); ++i) ids.push_back(compiled.node(i).id);
    return ids;
}

} // namespace

TEST(CompiledBehaviorTree, FlattensInPreOrderAndRepairsLinksSilently) {
    struct Case {
        const char* what;
        BehaviorTree tree;
        std::vector<std::string> order;
        Lists children;
    };
    // A node belongs to the parent that reaches it first. In "second parent", B claims C before D
    // is visited, so D ends with no children: {1, 3}, {2}, {}, {}. In the cycle, A is already
    // placed when B links to it, so B keeps only C.
    const std::vector<Case> cases{
        {"plain",
         compiledTreeOf("A", {{"A", K::sequence, "", {"B", "C"}}, {"B", K::wait}, {"C", K::wait}}),
         {"A", "B", "C"},
         {{1, 2}, {}, {}}},
        {"second parent",
         compiledTreeOf("A", {{"A", K::selector, "", {"B", "D"}},
                      {"B", K::sequence, "", {"C"}},
                      {"C", K::wait},
                      {"D", K::sequence, "", {"C"}}}),
         {"A", "B", "C", "D"},
         {{1, 3}, {2}, {}, {}}},
        {"cycle back to an ancestor",
         compiledTreeOf("A", {{"A", K::sequence, "", {"B"}}, {"B", K::selector, "", {"A", "C"}}, {"C", K::wait}}),
         {"A", "B", "C"},
         {{1}, {2}, {}}},
        {"link to nothing",
         compiledTreeOf("A", {{"A", K::sequence, "", {"missing", "B"}}, {"B", K::wait}}),
         {"A", "B"},
         {{1}, {}}},
        {"no kind and leaves keep no children",
         compiledTreeOf("A", {{"A", K::sequence, "", {"X", "W", "Y"}},
                      {"X", "dance", "", {"Z"}},
                      {"W", K::wait, "", {"Z"}},
                      {"Y", K::wait},
                      {"Z", K::wait}}),
         {"A", "X", "W", "Y"},
         {{1, 2, 3}, {}, {}, {}}},
        {"first of a repeated id",
         compiledTreeOf("A", {{"A", K::sequence, "", {"x"}},
                      {"x", K::wait, "first"},
                      {"x", K::selector, "second", {"A"}}}),
         {"A", "x"},
         {{1}, {}}},
        // The second x comes right after y, where the walk looks first.
        {"first of a repeated id after a sibling",
         compiledTreeOf("A", {{"A", K::sequence, "", {"y", "x"}},
                      {"x", K::wait, "first"},
                      {"y", K::wait},
                      {"x", K::selector, "second", {"A"}}}),
         {"A", "y", "x"},
         {{1, 2}, {}, {}}},
        {"stored out of visit order",
         compiledTreeOf("A", {{"C", K::wait}, {"B", K::sequence, "", {"C"}}, {"A", K::selector, "", {"B", "D"}},
                      {"D", K::wait}}),
         {"A", "B", "C", "D"},
         {{1, 3}, {2}, {}, {}}},
        {"empty tree", BehaviorTree(), {}, {}},
    };
    for (const Case& c : cases) {
        const CompiledBehaviorTree compiled(c.tree);
        EXPECT_EQ(compiledOrder(compiled), c.order) << c.what;
        EXPECT_EQ(compiled.children(), c.children) << c.what;
        EXPECT_EQ(compiled.kinds().size(), compiled.size()) << c.what;
        // The root is index 0 whenever there is a node, since the walk starts there; an empty tree
        // has none.
        EXPECT_EQ(compiled.root(), c.order.empty() ? std::nullopt : std::optional<int64_t>(0)) << c.what;
    }

    // Rows are picked by position here and below, so a row inserted before them shifts these
    // checks to the wrong tree.
    const CompiledBehaviorTree repeated(cases[5].tree);
    EXPECT_EQ(repeated.node(1).name, "first");
    EXPECT_EQ(CompiledBehaviorTree(cases[6].tree).node(2).name, "first");
    const CompiledBehaviorTree unknown(cases[4].tree);
    // The unknown kind keeps its slot with an empty entry, so kinds stay aligned with nodes and W
    // is still found at index 2.
    EXPECT_EQ(unknown.kinds()[1], std::nullopt);
    EXPECT_EQ(unknown.kinds()[2], K::wait);
    // The asset's own texts stay as they were.
    EXPECT_EQ(unknown.node(2).children, std::vector<std::string>{"Z"});
}

TEST(CompiledBehaviorTree, LeavesOutNodesDeeperThanTheLevelLimit) {
    // 100,000 nested sequences: compiling must neither recurse nor keep more
    // than the limit's levels.
    BehaviorTree tree;
    tree.root = "n0";
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        BehaviorNode node("n" + std::to_string(i), K::sequence);
        // The last node gets no child, so the chain holds no broken link and the level limit alone
        // shortens it.
        if (i + 1 < depth) node.children.push_back("n" + std::to_string(i + 1));
        tree.nodes.push_back(std::move(node));
    }
    const CompiledBehaviorTree compiled(std::move(tree));
    // The chain has one node per level, so the node count equals the number of levels kept.
    ASSERT_EQ(compiled.size(), BehaviorTree::maxLevels);
    // n0 is the first level, so the deepest node kept is numbered one below the limit. Its link to
    // the next node must be gone from the compiled children.
    EXPECT_EQ(compiled.node(BehaviorTree::maxLevels - 1).id, "n" + std::to_string(BehaviorTree::maxLevels - 1));
    EXPECT_TRUE(compiled.children().back().empty());
    EXPECT_EQ(compiled.children()[0], std::vector<int64_t>{1});
}
