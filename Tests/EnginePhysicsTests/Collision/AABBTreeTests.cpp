/*
 * Edits AABBTree through allocate, insertLeaf, removeLeaf and remove, then looks straight at its
 * nodes, root and free list. A leaf is allocated first and linked second, and the index from
 * allocate is the handle the tests keep. Some tests pin down exact links in small trees, while
 * checkTree walks down from the root and returns a leaf count to compare with the number expected.
 * The random test also checks queries against a plain loop over the live boxes.
 */
#include "EnginePhysics/Collision/AABBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <vector>

using namespace quarn;

namespace {

AABBTree::Node leafNode(const AABB& box, int64_t item) {
    AABBTree::Node n;
    n.box = box;
    n.item = item;
    return n;
}

AABB boxAt(float x, float y = 0, float z = 0, float size = 1) { return {vec3(x, y, z), vec3(x + size, y + size, z + size)}; }

// The returned index stays with the leaf through removeLeaf and insertLeaf, until remove frees the
// node for reuse.
int64_t addLeaf(AABBTree& tree, const AABB& box, int64_t item) {
    int64_t index = tree.allocate(leafNode(box, item));
    tree.insertLeaf(index);
    return index;
}

// Checks every structural invariant reachable from the root; answers the
// number of leaves found.
size_t checkTree(const AABBTree& tree) {
    if (tree.root < 0) return 0;
    EXPECT_EQ(tree.at(tree.root).parent, -1);
    size_t leaves = 0;
    std::vector<int64_t> stack{tree.root};
    while (!stack.empty()) {
        int64_t i = stack.back();
        stack.pop_back();
        const AABBTree::Node& n = tree.at(i);
        if (n.isLeaf()) {
            EXPECT_EQ(n.height, 0);
            EXPECT_GE(n.item, 0);
            ++leaves;
            continue;
        }
        const AABBTree::Node& l = tree.at(n.left);
        const AABBTree::Node& r = tree.at(n.right);
        EXPECT_EQ(l.parent, i);
        EXPECT_EQ(r.parent, i);
        EXPECT_EQ(n.item, -1);
        EXPECT_EQ(n.height, 1 + std::max(l.height, r.height));
        // Compared without a tolerance, so an ancestor box left too large or too small by an edit
        // fails here.
        EXPECT_EQ(n.box, l.box.united(r.box));
        // Rotations keep the tree within a small balance.
        EXPECT_LE(std::abs(l.height - r.height), 2) << "node " << i;
        stack.push_back(n.left);
        stack.push_back(n.right);
    }
    return leaves;
}

} // namespace

TEST(AABBTree, FirstLeavesAndRemovalOfTheOnlyLeaf) {
    AABBTree tree;
    int64_t a = addLeaf(tree, boxAt(0), 7);
    EXPECT_EQ(tree.root, a);
    EXPECT_EQ(tree.at(a).parent, -1);
    EXPECT_EQ(tree.nodes.size(), 1u);

    int64_t b = addLeaf(tree, boxAt(3), 8);
    // Joining the second leaf makes a parent over both, with the older leaf on the left and height
    // 1 + max(0, 0) = 1.
    const AABBTree::Node& root = tree.at(tree.root);
    EXPECT_EQ(root.left, a);
    EXPECT_EQ(root.right, b);
    EXPECT_EQ(root.height, 1);

    AABBTree single;
    int64_t only = addLeaf(single, boxAt(0), 1);
    single.remove(only);
    EXPECT_EQ(single.root, -1);
    EXPECT_EQ(single.freeList, std::vector<int64_t>{only});
    EXPECT_EQ(single.at(only).height, -1);
    EXPECT_EQ(single.at(only).item, -1);
    EXPECT_EQ(single.allocate(leafNode(boxAt(1), 2)), only);
}

TEST(AABBTree, MovedLeafKeepsItsIndexAndReusesTheFreedParent) {
    AABBTree tree;
    std::vector<int64_t> leaves;
    for (int i = 0; i < 6; ++i) leaves.push_back(addLeaf(tree, boxAt(float(i) * 2), i));
    int64_t moved = leaves[1];
    // Taking a leaf out frees its parent but not the leaf's own node. Putting it back needs one
    // inner node, which must come off the free list, hence the same parent index and an empty
    // list.
    int64_t formerParent = tree.at(moved).parent;
    tree.removeLeaf(moved);
    EXPECT_EQ(tree.freeList.back(), formerParent);
    // The box changes while the leaf is unlinked, because ancestor boxes are unions that an
    // in-place change would leave stale.
    tree.at(moved).box = boxAt(40);
    tree.insertLeaf(moved);
    EXPECT_TRUE(tree.freeList.empty());
    EXPECT_EQ(tree.at(moved).parent, formerParent);
    EXPECT_EQ(tree.at(moved).item, 1);
    EXPECT_EQ(checkTree(tree), 6u);
}

TEST(AABBTree, DescentStopsOnlyWhenStrictlyCheaperAndTiesGoLeft) {
    // Two leaves mirror-symmetric about the new leaf: equal child costs, so the
    // descent goes left and the new leaf pairs with the left child.
    AABBTree tree;
    int64_t left = addLeaf(tree, boxAt(-10), 0);
    addLeaf(tree, boxAt(10), 1);
    // Joined with 0..1, the left leaf spans -10..1 and the right one 0..11, both 11 long, so the
    // costs tie.
    int64_t middle = addLeaf(tree, boxAt(0), 2);
    int64_t parent = tree.at(middle).parent;
    const AABBTree::Node& p = tree.at(parent);
    EXPECT_EQ(p.left, left);
    EXPECT_EQ(p.right, middle);
}

TEST(AABBTree, RotationKeepsTheRightGrandchildOnEqualHeights) {
    // A chain of leaves far to one side makes the right side grow two taller,
    // which forces a rotation; the invariants hold afterwards.
    AABBTree tree;
    for (int i = 0; i < 16; ++i) addLeaf(tree, boxAt(float(i * i)), i);
    EXPECT_EQ(checkTree(tree), 16u);
    // Sixteen leaves need a height of at least 4, and an unbalanced chain would reach 15.
    EXPECT_LE(tree.at(tree.root).height, 6);

    // Hand-built: a = (C, B) with C = (c1, c2) and B = (F, G), F and G of
    // height 1. Removing c1 leaves a with a leaf against B of height 2, so the
    // refit rotates B up; on equal heights G stays with B and F moves to a.
    AABBTree t;
    // With nothing freed yet, the node count is the index the leaf is about to get, so item and
    // index agree.
    auto leaf = [&](float x) { return t.allocate(leafNode(boxAt(x), int64_t(t.nodes.size()))); };
    // Links nodes by hand, bypassing insertLeaf so that no descent or rotation alters the shape.
    // Box and height must be filled in as checkTree expects them.
    auto inner = [&](int64_t l, int64_t r) {
        AABBTree::Node n;
        n.left = l;
        n.right = r;
        n.item = -1;
        n.box = t.at(l).box.united(t.at(r).box);
        n.height = 1 + std::max(t.at(l).height, t.at(r).height);
        int64_t i = t.allocate(n);
        t.at(l).parent = i;
        t.at(r).parent = i;
        return i;
    };
    int64_t c1 = leaf(0), c2 = leaf(1);
    int64_t C = inner(c1, c2);
    // C++ leaves the order of the two leaf calls open, so their indices may swap; the checks below
    // name just F and G.
    int64_t F = inner(leaf(4), leaf(5));
    int64_t G = inner(leaf(6), leaf(7));
    int64_t B = inner(F, G);
    int64_t a = inner(C, B);
    t.root = a;
    // C goes and c2 takes its place, so a has heights 0 and 2. After the rotation a = (c2, F) has
    // height 2 beside G's 1.
    t.removeLeaf(c1);
    EXPECT_EQ(t.root, B);
    EXPECT_EQ(t.at(B).left, a);
    EXPECT_EQ(t.at(B).right, G);
    EXPECT_EQ(t.at(a).left, c2);
    EXPECT_EQ(t.at(a).right, F);
    EXPECT_EQ(t.freeList, std::vector<int64_t>{C});
    EXPECT_EQ(checkTree(t), 5u);
}

TEST(AABBTree, RandomEditsKeepInvariantsAndQueriesMatchBruteForce) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> position(-50, 50), size(0.1f, 3);
    AABBTree tree;
    std::vector<int64_t> live;
    // Items are never reused and removed ones keep their box here, so the brute-force loop must go
    // through liveItems.
    std::vector<AABB> boxes; // by item
    auto randomBox = [&] {
        vec3 p(position(random), position(random), position(random));
        return AABB(p, p + vec3(size(random), size(random), size(random)));
    };
    for (int step = 0; step < 3000; ++step) {
        // Below 50 leaves each step inserts, which also keeps the modulo by live.size() in the
        // other branches away from zero.
        int action = live.size() < 50 ? 0 : int(random() % 3);
        if (action == 0) {
            int64_t item = int64_t(boxes.size());
            boxes.push_back(randomBox());
            live.push_back(addLeaf(tree, boxes.back(), item));
        } else if (action == 1) {
            size_t k = random() % live.size();
            int64_t index = live[k];
            int64_t item = tree.at(index).item;
            tree.removeLeaf(index);
            boxes[size_t(item)] = randomBox();
            tree.at(index).box = boxes[size_t(item)];
            tree.insertLeaf(index);
            EXPECT_EQ(tree.at(index).item, item);
        } else {
            size_t k = random() % live.size();
            tree.remove(live[k]);
            // The freed index must leave the list at once, since a later allocation may hand it to
            // another leaf.
            live.erase(live.begin() + long(k));
        }
        if (step % 50 == 0) {
            ASSERT_EQ(checkTree(tree), live.size()) << "step " << step;
        }
    }
    ASSERT_EQ(checkTree(tree), live.size());

    std::set<int64_t> liveItems;
    for (int64_t index : live) liveItems.insert(tree.at(index).item);
    for (int q = 0; q < 200; ++q) {
        AABB query = randomBox().expanded(4);
        std::set<int64_t> found, expected;
        // The set alone would hide an item reported twice; the failed insert exposes it.
        tree.query(query, [&](int64_t item) { EXPECT_TRUE(found.insert(item).second); });
        for (int64_t item : liveItems) {
            if (boxes[size_t(item)].overlaps(query)) expected.insert(item);
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(AABBTreeDeathTest, IndexOutsideTheNodesStopsTheProgram) {
    AABBTree tree;
    // The statement runs in a child process, so the stop counts as a pass when its message
    // matches.
    EXPECT_DEATH(tree.removeLeaf(3), "node index 3 is outside the 0 nodes");
}

TEST(AABBTree, NaNBoxesNeitherCrashNorHangEdits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AABBTree tree;
    std::vector<int64_t> leaves;
    for (int i = 0; i < 40; ++i) {
        // Items 3, 10, 17, 24, 31 and 38 get NaN boxes.
        AABB box = i % 7 == 3 ? AABB(vec3(nan), vec3(nan)) : boxAt(float(i));
        leaves.push_back(addLeaf(tree, box, i));
    }
    for (int64_t leaf : leaves) {
        tree.removeLeaf(leaf);
        tree.insertLeaf(leaf);
    }
    int found = 0;
    tree.query(AABB(vec3(-1000), vec3(1000)), [&](int64_t) { ++found; });
    // Comparisons with NaN are false, so which leaves are found is left open and just the upper
    // bound is checked.
    EXPECT_LE(found, 40);
    for (int64_t leaf : leaves) tree.remove(leaf);
    // Removing the leaves one by one must still empty the tree, whatever shape the NaN costs gave
    // it.
    EXPECT_EQ(tree.root, -1);
}
