/*
 * Builds trees of boxes by insertion or by hand, changes them and checks the links, heights and
 * free slots that result. Nodes lie in one vector and name each other by index, with -1 for none,
 * and a leaf carries an item while an inner node carries -1. A leaf is allocated before it is
 * inserted, and it must be taken out before its box changes. The long random run compares the tree
 * with a plain map of boxes, which serves as the reference.
 */
#include "EnginePhysics/Physics2D/AABBTree2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace quarn;

namespace tree2dTests {

using Node = AABBTree2D::Node;

AABB2 unitAt(float x, float y = 0) { return AABB2({x, y}, {x + 1, y + 1}); }

// Allocating only fills a slot; insertLeaf then links it in and may take a second slot for a new
// parent. The leaf's index is returned because the tests name leaves by it later, whatever
// rotations do above them.
int32_t insert(AABBTree2D& tree, const AABB2& box, int32_t item) {
    Node leaf;
    leaf.box = box;
    leaf.item = item;
    int32_t index = tree.allocate(leaf);
    tree.insertLeaf(index);
    return index;
}

/// The items of the leaves whose boxes overlap `box`.
std::set<int32_t> query(const AABBTree2D& tree, const AABB2& box) {
    std::set<int32_t> found;
    // The set hides repeats, so the result of its insert is checked to catch a leaf visited twice.
    tree.query(box, [&](int32_t item) { EXPECT_TRUE(found.insert(item).second) << "reported twice: " << item; });
    return found;
}


TEST(AABBTree2D, FirstLeavesMakeTheRootAndItsParent) {
    AABBTree2D tree;
    int32_t a = insert(tree, unitAt(0), 10);
    EXPECT_EQ(tree.root, a);
    EXPECT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[size_t(a)].parent, -1);

    int32_t b = insert(tree, unitAt(2), 11);
    // The reference is used up before the next insert, which may grow the vector and leave it
    // dangling.
    const Node& root = tree.nodes[size_t(tree.root)];
    EXPECT_EQ(root.left, a);
    EXPECT_EQ(root.right, b);
    EXPECT_EQ(root.height, 1);
    EXPECT_EQ(root.item, -1);
    EXPECT_EQ(root.box, AABB2({0, 0}, {3, 1}));

    // Far to the right of two close leaves: cheaper as the old root's sibling.
    int32_t oldRoot = tree.root;
    int32_t c = insert(tree, unitAt(50), 12);
    EXPECT_EQ(tree.nodes[size_t(tree.root)].left, oldRoot);
    EXPECT_EQ(tree.nodes[size_t(tree.root)].right, c);
    EXPECT_TRUE(tree.validate().empty());
}

TEST(AABBTree2D, EqualDescentCostsGoLeft) {
    AABBTree2D tree;
    int32_t a = insert(tree, unitAt(0), 0);
    int32_t b = insert(tree, unitAt(4), 1);
    int32_t root = tree.root;
    // The middle box spans 2 to 3: joined with a it gives 0 to 3, joined with b 2 to 5, both 3
    // wide, so only the tie rule decides.
    int32_t middle = insert(tree, unitAt(2), 2);  // as close to a as to b
    const Node& r = tree.nodes[size_t(root)];
    EXPECT_EQ(r.right, b);
    const Node& joint = tree.nodes[size_t(r.left)];
    EXPECT_EQ(joint.left, a);
    EXPECT_EQ(joint.right, middle);
    EXPECT_TRUE(tree.validate().empty());
}

TEST(AABBTree2D, ALeaningPathRotatesItsTallerChildUp) {
    AABBTree2D tree;
    int32_t a = insert(tree, unitAt(0), 0);
    int32_t b = insert(tree, unitAt(10), 1);
    int32_t oldRoot = tree.root;
    int32_t c = insert(tree, unitAt(20), 2);
    int32_t n = tree.nodes[size_t(c)].parent;  // joins b
    // Now the root has a at height 0 on one side and n at height 2 on the other, so n rises and
    // the old root becomes its left child.
    int32_t d = insert(tree, unitAt(30), 3);
    int32_t m = tree.nodes[size_t(d)].parent;  // joins c, leaving the root at balance 2

    EXPECT_EQ(tree.root, n);
    const Node& up = tree.nodes[size_t(n)];
    EXPECT_EQ(up.left, oldRoot);
    EXPECT_EQ(up.right, m);  // the taller grandchild stays
    EXPECT_EQ(up.height, 2);
    const Node& down = tree.nodes[size_t(oldRoot)];
    EXPECT_EQ(down.left, a);
    EXPECT_EQ(down.right, b);  // the shorter moved into the slot that held n
    EXPECT_EQ(down.parent, n);
    EXPECT_EQ(tree.nodes[size_t(b)].parent, oldRoot);
    EXPECT_EQ(down.box, AABB2({0, 0}, {11, 1}));
    EXPECT_TRUE(tree.validate().empty());
}

TEST(AABBTree2D, EquallyTallGrandchildrenLeaveTheSecondWithTheRisingNode) {
    // r: (k: x, y), (n: (p: p1, p2), (q: q1, q2)); removing y leaves r at balance 2.
    AABBTree2D tree;
    // The leaves are allocated without being inserted, so that no cost choice or rotation can
    // alter the shape this test needs.
    auto leaf = [&](float x) {
        Node l;
        l.box = unitAt(x);
        l.item = int32_t(x);
        return tree.allocate(l);
    };
    int32_t x = leaf(0), y = leaf(2), p1 = leaf(10), p2 = leaf(12), q1 = leaf(20), q2 = leaf(22);
    auto joint = [&](int32_t l, int32_t r) {
        Node j;
        j.left = l;
        j.right = r;
        // Box and height come from the children, so joints must be built from the bottom up. The
        // parent links wait until allocate has given the new index.
        j.box = tree.nodes[size_t(l)].box.unionWith(tree.nodes[size_t(r)].box);
        j.height = 1 + std::max(tree.nodes[size_t(l)].height, tree.nodes[size_t(r)].height);
        int32_t index = tree.allocate(j);
        tree.nodes[size_t(l)].parent = index;
        tree.nodes[size_t(r)].parent = index;
        return index;
    };
    int32_t k = joint(x, y), p = joint(p1, p2), q = joint(q1, q2), n = joint(p, q), r = joint(k, n);
    tree.root = r;
    ASSERT_TRUE(tree.validate().empty());

    // Taking y out frees k and lifts x into its place under r. That leaves heights 0 and 2, so n
    // rises; p and q are both 1 high, so q stays with n and p moves to r.
    tree.removeLeaf(y);
    EXPECT_EQ(tree.root, n);
    EXPECT_EQ(tree.nodes[size_t(n)].left, r);
    EXPECT_EQ(tree.nodes[size_t(n)].right, q);
    EXPECT_EQ(tree.nodes[size_t(r)].left, x);
    EXPECT_EQ(tree.nodes[size_t(r)].right, p);
    EXPECT_EQ(tree.nodes[size_t(k)].height, -1);  // y's parent was freed
    // Only k is free: removeLeaf unlinks y but keeps its slot, while remove gives the slot back
    // too.
    EXPECT_EQ(tree.freeList, std::vector<int32_t>{k});
    EXPECT_TRUE(tree.validate().empty());
}

TEST(AABBTree2D, RemovalEmptiesOrPromotesAndSlotsAreReusedLastFreedFirst) {
    AABBTree2D tree;
    int32_t a = insert(tree, unitAt(0), 0);
    tree.remove(a);
    EXPECT_EQ(tree.root, -1);
    EXPECT_EQ(tree.freeList, std::vector<int32_t>{a});

    AABBTree2D two;
    int32_t first = insert(two, unitAt(0), 0);
    int32_t second = insert(two, unitAt(3), 1);
    int32_t parent = two.root;
    two.remove(first);
    EXPECT_EQ(two.root, second);
    EXPECT_EQ(two.nodes[size_t(second)].parent, -1);
    EXPECT_EQ(two.nodes[size_t(parent)].height, -1);
    EXPECT_EQ(two.nodes[size_t(first)].item, -1);
    // The parent went first, then the leaf: the leaf's slot comes back first.
    EXPECT_EQ(two.freeList, (std::vector<int32_t>{parent, first}));
    size_t slots = two.nodes.size();
    // The new leaf takes the slot of the removed one, and the joint it needs takes the old
    // parent's slot, so the vector does not grow.
    int32_t again = insert(two, unitAt(6), 2);
    EXPECT_EQ(again, first);
    EXPECT_EQ(two.root, parent);
    EXPECT_EQ(two.nodes.size(), slots);
    EXPECT_TRUE(two.freeList.empty());
    EXPECT_TRUE(two.validate().empty());
}

TEST(AABBTree2D, StaysSoundThroughTenThousandSeededChanges) {
    // The fixed seed lets a failing step be repeated.
    std::mt19937 random(185);
    std::uniform_real_distribution<float> position(-500, 500), size(0.1f, 8);
    auto randomBox = [&] {
        vec2 p(position(random), position(random));
        return AABB2(p, p + vec2(size(random), size(random)));
    };
    AABBTree2D tree;
    std::map<int32_t, AABB2> live;  // item → box
    std::map<int32_t, int32_t> proxy;
    int32_t nextItem = 0;
    for (int step = 0; step < 10000; ++step) {
        // Below 50 items the step is an insertion, so the picks further down never divide by zero.
        // Above that, half the steps insert, a quarter move a leaf and a quarter remove one.
        int action = live.size() < 50 ? 0 : int(random() % 4);
        if (action == 0 || action == 1) {
            AABB2 box = randomBox();
            proxy[nextItem] = insert(tree, box, nextItem);
            live[nextItem++] = box;
        } else {
            auto it = std::next(live.begin(), std::ptrdiff_t(random() % live.size()));
            int32_t item = it->first;
            if (action == 2) {
                AABB2 box = randomBox();
                // The leaf is moved while it is out of the tree, since the boxes above it are
                // built from its own. Its index stays the same, so the proxy map needs no change.
                tree.removeLeaf(proxy[item]);
                tree.nodes[size_t(proxy[item])].box = box;
                tree.insertLeaf(proxy[item]);
                it->second = box;
            } else {
                tree.remove(proxy[item]);
                proxy.erase(item);
                live.erase(it);
            }
        }
        if (step % 500 == 0 || step == 9999) {
            std::vector<std::string> problems = tree.validate();
            // front() is evaluated only when the assertion fails, so it is never called on an
            // empty list.
            ASSERT_TRUE(problems.empty()) << "step " << step << ": " << problems.front();
            // The probe is widened by 40 so that it is likely to meet several boxes, and the
            // answer is worked out by testing all live boxes one by one.
            AABB2 probe = randomBox().expanded(40);
            std::set<int32_t> expected;
            for (const auto& [item, box] : live)
                if (box.overlaps(probe)) expected.insert(item);
            ASSERT_EQ(query(tree, probe), expected) << "step " << step;
        }
    }
    // Live nodes: one leaf per proxy and one fewer internal node.
    EXPECT_EQ(tree.nodes.size() - tree.freeList.size(), 2 * live.size() - 1);
}

TEST(AABBTree2DDeathTest, AnIndexOutsideTheNodesStopsTheProgram) {
    AABBTree2D tree;
    insert(tree, unitAt(0), 0);
    insert(tree, unitAt(2), 1);
    // Two leaves and their parent fill slots 0 to 2, so 7 is out of range. The call runs in a
    // child process, which leaves this test's tree untouched.
    EXPECT_DEATH(tree.removeLeaf(7), "node index 7 is outside the 3 nodes");
}

} // namespace tree2dTests
