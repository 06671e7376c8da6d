/*
 * Checks the links between tree nodes: inserting, taking over, removing, reading depth and
 * ancestry, and releasing. Small trees are built with node() from the rig, edited, and then
 * compared in both directions, by the child titles in order and by what parent() returns. A parent
 * owns its children while the link upward owns nothing, which the release test relies on. The last
 * test covers the value types that describe a drop.
 */
#include "TreeRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarn;
using namespace quarn::test;

namespace tree_node_test {

std::vector<std::string> childTitles(const NodePtr& n) {
    std::vector<std::string> out;
    for (const NodePtr& c : n->children()) out.push_back(c->title);
    return out;
}

} // namespace tree_node_test

using namespace tree_node_test;

// An index is read against the list that is left once the moved node is detached. For p(a, b, c),
// inserting a at 2 first leaves (b, c), where 2 is the end, so the result is b, c, a. Indexes
// outside the list are clamped to its ends.
TEST(TreeNode, ChildrenMoveByIdentityAndInsertClampsAfterDetaching) {
    struct Case {
        const char* what;
        std::function<void(const NodePtr& p, const NodePtr& a, const NodePtr& b, const NodePtr& c)> edit;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"addChild of a child moves it last", [](auto& p, auto& a, auto&, auto&) { p->addChild(a); }, {"b", "c", "a"}},
        {"a at 2 counts without a", [](auto& p, auto& a, auto&, auto&) { p->insertChild(a, 2); }, {"b", "c", "a"}},
        {"a at 1", [](auto& p, auto& a, auto&, auto&) { p->insertChild(a, 1); }, {"b", "a", "c"}},
        {"c at -5 goes first", [](auto& p, auto&, auto&, auto& c) { p->insertChild(c, -5); }, {"c", "a", "b"}},
        {"a new node at 99 appends", [](auto& p, auto&, auto&, auto&) { p->insertChild(node("d"), 99); },
         {"a", "b", "c", "d"}},
        {"the receiver itself changes nothing", [](auto& p, auto&, auto&, auto&) { p->insertChild(p, 0); },
         {"a", "b", "c"}},
        {"null changes nothing", [](auto& p, auto&, auto&, auto&) { p->addChild(nullptr); }, {"a", "b", "c"}},
    };
    for (const Case& k : cases) {
        // Built anew for each case, because an edit relinks the nodes and would change the
        // starting order of the next one.
        NodePtr a = node("a"), b = node("b"), c = node("c");
        NodePtr p = node("p", {a, b, c});
        k.edit(p, a, b, c);
        EXPECT_EQ(childTitles(p), k.expected) << k.what;
        for (const NodePtr& child : p->children()) EXPECT_EQ(child->parent(), p) << k.what;
    }
}

TEST(TreeNode, MakeTakesChildrenOverFromTheirOldParentInOrder) {
    NodePtr a = node("a"), b = node("b"), c = node("c");
    NodePtr old = node("old", {a, b, c});
    NodePtr taker = node("taker", {c, a});
    EXPECT_EQ(childTitles(taker), (std::vector<std::string>{"c", "a"}));
    // A child that is taken over must also leave the old list, or a and c would be listed under
    // two parents.
    EXPECT_EQ(childTitles(old), (std::vector<std::string>{"b"}));
    EXPECT_EQ(a->parent(), taker);
    EXPECT_EQ(b->parent(), old);
}

TEST(TreeNode, RemovalDepthAndDescent) {
    NodePtr grandchild = node("g");
    NodePtr child = node("c", {grandchild});
    NodePtr sibling = node("s");
    NodePtr root = node("r", {child, sibling}, true);

    root->removeFromParent();
    EXPECT_EQ(childTitles(root), (std::vector<std::string>{"c", "s"})) << "a root stays as it is";
    EXPECT_EQ(root->parent(), nullptr);

    EXPECT_EQ(root->depth(), 0);
    EXPECT_EQ(grandchild->depth(), 2);
    // Descent is strict: a node does not count as its own descendant.
    EXPECT_FALSE(grandchild->isDescendant(*grandchild));
    EXPECT_FALSE(root->isDescendant(*child));
    EXPECT_TRUE(grandchild->isDescendant(*child));
    EXPECT_TRUE(grandchild->isDescendant(*root));
    EXPECT_FALSE(sibling->hasChildren());
    sibling->isExpanded = true;
    EXPECT_FALSE(sibling->hasChildren()) << "expanded but a leaf";

    // A node's own ancestors cannot become its children: that would make a cycle.
#ifdef NDEBUG
    grandchild->addChild(root);
    // Compiled only where NDEBUG is defined, so a build with assertions enabled skips both calls.
    grandchild->insertChild(child, 0);
    EXPECT_FALSE(grandchild->hasChildren());
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(child->parent(), root);
#endif

    root->removeAllChildren();
    EXPECT_FALSE(root->hasChildren());
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(sibling->parent(), nullptr);
    EXPECT_EQ(grandchild->parent(), child) << "the former children keep their subtrees";

    // The child has no parent by now, so this has nothing to detach and must leave the grandchild
    // in place.
    child->removeFromParent();
    EXPECT_EQ(grandchild->parent(), child);
    grandchild->removeFromParent();
    EXPECT_FALSE(child->hasChildren());
    EXPECT_EQ(grandchild->parent(), nullptr);
}

TEST(TreeNode, AReleasedParentReadsNoneAndADeepChainIsReleasedWithoutRecursion) {
    NodePtr kept = node("kept");
    {
        NodePtr parent = node("p", {kept});
        EXPECT_EQ(kept->parent(), parent);
    }
    EXPECT_EQ(kept->parent(), nullptr);

    NodePtr top = node("0");
    NodePtr bottom = top;
    // Links the nodes 0 to 99999 one below the other, which puts the last at depth 99999.
    // Releasing them through nested destructor calls would take stack space for each level.
    for (int i = 1; i < 100000; ++i) {
        NodePtr next = node(std::to_string(i));
        bottom->addChild(next);
        bottom = next;
    }
    EXPECT_EQ(bottom->depth(), 99999);
    EXPECT_TRUE(bottom->isDescendant(*top));
    std::weak_ptr<TreeNode> watch = bottom;
    // Both handles have to go before the check: this one alone would keep the last node alive, and
    // the other holds the rest of the chain.
    bottom.reset();
    top.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(TreeDrop, PositionsHashAndTargetsCompareByValue) {
    EXPECT_NE(std::hash<TreeDropPosition>{}(TreeDropPosition::before), std::hash<TreeDropPosition>{}(TreeDropPosition::into));
    NodePtr p = node("p");
    TreeDropTarget a{p, 2, TreeDropPosition::into, 4};
    TreeDropTarget b = a;
    EXPECT_EQ(a, b);
    // The row takes part in the comparison, so targets with equal parent, index and position still
    // differ.
    b.row.reset();
    EXPECT_NE(a, b);
    EXPECT_EQ(TreeDropTarget{}.parent, nullptr);
}
