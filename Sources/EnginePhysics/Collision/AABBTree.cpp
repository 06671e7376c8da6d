#include "EnginePhysics/Collision/AABBTree.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <string>

namespace quarn {

namespace {
} // namespace

void AABBTree::outOfRange(int64_t index) const {
    engineFatal("AABBTree: node index " + std::to_string(index) + " is outside the " + std::to_string(nodes.size()) +
                    " nodes",
                physicsLog);
}

int64_t AABBTree::allocate(const Node& node) {
    if (!freeList.empty()) {
        int64_t index = freeList.back();
        freeList.pop_back();
        at(index) = node;
        return index;
    }
    nodes.push_back(node);
    return static_cast<int64_t>(nodes.size()) - 1;
}

void AABBTree::replaceChild(int64_t parent, int64_t oldChild, int64_t newChild) {
    Node& p = at(parent);
    if (p.left == oldChild)
        p.left = newChild;
    else
        p.right = newChild;
}

void AABBTree::insertLeaf(int64_t leaf) {
    at(leaf).parent = -1;
    if (root < 0) {
        root = leaf;
        return;
    }
    const AABB leafBox = at(leaf).box;

    int64_t sibling = root;
    for (;;) {
        const Node& n = at(sibling);
        if (n.isLeaf()) break;
        float area = n.box.perimeter();
        float combined = n.box.united(leafBox).perimeter();
        float cost = 2 * combined;
        float inheritance = 2 * (combined - area);
        auto childCost = [&](int64_t child) {
            const Node& c = at(child);
            float enlarged = c.box.united(leafBox).perimeter();
            return c.isLeaf() ? inheritance + enlarged : inheritance + enlarged - c.box.perimeter();
        };
        float costLeft = childCost(n.left), costRight = childCost(n.right);
        if (cost < costLeft && cost < costRight) break;
        sibling = costLeft <= costRight ? n.left : n.right;
    }

    const int64_t oldParent = at(sibling).parent;
    Node parentNode;
    parentNode.box = leafBox.united(at(sibling).box);
    parentNode.parent = oldParent;
    parentNode.left = sibling;
    parentNode.right = leaf;
    parentNode.height = at(sibling).height + 1;
    parentNode.item = -1;
    const int64_t newParent = allocate(parentNode);

    if (oldParent < 0)
        root = newParent;
    else
        replaceChild(oldParent, sibling, newParent);
    at(sibling).parent = newParent;
    at(leaf).parent = newParent;
    refit(newParent);
}

void AABBTree::refit(int64_t i) {
    while (i >= 0) {
        Node& n = at(i);
        if (!n.isLeaf() && n.height >= 2) {
            int64_t balance = at(n.right).height - at(n.left).height;
            if (balance >= 2)
                i = rotate(i, n.right, n.left);
            else if (balance <= -2)
                i = rotate(i, n.left, n.right);
        }
        Node& node = at(i);
        const Node& l = at(node.left);
        const Node& r = at(node.right);
        node.height = 1 + std::max(l.height, r.height);
        node.box = l.box.united(r.box);
        i = node.parent;
    }
}

int64_t AABBTree::rotate(int64_t a, int64_t b, int64_t c) {
    const int64_t f = at(b).left, g = at(b).right;
    const bool bWasLeft = at(a).left == b;
    const int64_t aParent = at(a).parent;

    at(b).left = a;
    at(b).parent = aParent;
    at(a).parent = b;
    if (aParent < 0)
        root = b;
    else
        replaceChild(aParent, a, b);

    // The taller grandchild stays with b (g on a tie); the other moves to a.
    const bool keepG = at(g).height >= at(f).height;
    const int64_t kept = keepG ? g : f, moved = keepG ? f : g;
    at(b).right = kept;
    if (bWasLeft)
        at(a).left = moved;
    else
        at(a).right = moved;
    at(moved).parent = a;

    Node& na = at(a);
    na.box = at(c).box.united(at(moved).box);
    na.height = 1 + std::max(at(c).height, at(moved).height);
    Node& nb = at(b);
    nb.box = na.box.united(at(kept).box);
    nb.height = 1 + std::max(na.height, at(kept).height);
    return b;
}

void AABBTree::removeLeaf(int64_t leaf) {
    if (leaf == root) {
        at(leaf);
        root = -1;
        return;
    }
    const int64_t p = at(leaf).parent;
    const int64_t g = at(p).parent;
    const int64_t s = at(p).left == leaf ? at(p).right : at(p).left;
    if (g < 0) {
        root = s;
        at(s).parent = -1;
        free(p);
        return;
    }
    replaceChild(g, p, s);
    at(s).parent = g;
    free(p);
    refit(g);
}

void AABBTree::remove(int64_t leaf) {
    removeLeaf(leaf);
    Node& n = at(leaf);
    n.height = -1;
    n.item = -1;
    n.left = n.right = -1;
    freeList.push_back(leaf);
}

void AABBTree::free(int64_t index) {
    Node& n = at(index);
    n.left = n.right = n.height = -1;
    freeList.push_back(index);
}

} // namespace quarn
