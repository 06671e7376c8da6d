#include "EnginePhysics/Physics2D/AABBTree2D.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>

namespace quarn {

AABBTree2D::Node& AABBTree2D::at(int32_t index) {
    if (index < 0 || size_t(index) >= nodes.size())
        engineFatal("AABBTree2D: node index " + std::to_string(index) + " is outside the " +
                        std::to_string(nodes.size()) + " nodes",
                    "physics");
    return nodes[size_t(index)];
}

int32_t AABBTree2D::allocate(const Node& node) {
    if (!freeList.empty()) {
        int32_t index = freeList.back();
        freeList.pop_back();
        at(index) = node;
        return index;
    }
    if (nodes.size() >= size_t(INT32_MAX)) engineFatal("AABBTree2D: more than 2147483647 nodes", "physics");
    nodes.push_back(node);
    return int32_t(nodes.size() - 1);
}

void AABBTree2D::free(int32_t index) {
    Node& n = at(index);
    n.left = -1;
    n.right = -1;
    n.height = -1;
    freeList.push_back(index);
}

void AABBTree2D::replaceChild(int32_t parent, int32_t oldChild, int32_t newChild) {
    if (parent < 0) {
        root = newChild;
        return;
    }
    Node& p = at(parent);
    if (p.left == oldChild)
        p.left = newChild;
    else
        p.right = newChild;
}

void AABBTree2D::insertLeaf(int32_t leaf) {
    at(leaf).parent = -1;
    if (root < 0) {
        root = leaf;
        return;
    }
    const AABB2 box = nodes[size_t(leaf)].box;
    int32_t index = root;
    while (!nodes[size_t(index)].isLeaf()) {
        const Node& n = nodes[size_t(index)];
        float combined = n.box.unionWith(box).perimeter();
        float cost = 2 * combined;
        float inheritance = 2 * (combined - n.box.perimeter());
        auto descentCost = [&](int32_t child) {
            const Node& c = nodes[size_t(child)];
            float grown = c.box.unionWith(box).perimeter();
            return inheritance + (c.isLeaf() ? grown : grown - c.box.perimeter());
        };
        float cost1 = descentCost(n.left), cost2 = descentCost(n.right);
        if (cost < cost1 && cost < cost2) break;
        index = cost1 <= cost2 ? n.left : n.right;
    }
    int32_t sibling = index;
    int32_t oldParent = nodes[size_t(sibling)].parent;
    Node joint;
    joint.box = nodes[size_t(sibling)].box.unionWith(box);
    joint.parent = oldParent;
    joint.left = sibling;
    joint.right = leaf;
    joint.height = nodes[size_t(sibling)].height + 1;
    joint.item = -1;
    int32_t created = allocate(joint);
    replaceChild(oldParent, sibling, created);
    nodes[size_t(sibling)].parent = created;
    nodes[size_t(leaf)].parent = created;
    refit(created);
}

void AABBTree2D::removeLeaf(int32_t leaf) {
    if (leaf == root) {
        at(leaf);
        root = -1;
        return;
    }
    int32_t parent = at(leaf).parent;
    Node& p = at(parent);
    int32_t grandparent = p.parent;
    int32_t sibling = p.left == leaf ? p.right : p.left;
    if (grandparent < 0) {
        root = sibling;
        at(sibling).parent = -1;
        free(parent);
        return;
    }
    replaceChild(grandparent, parent, sibling);
    at(sibling).parent = grandparent;
    free(parent);
    refit(grandparent);
}

void AABBTree2D::remove(int32_t leaf) {
    removeLeaf(leaf);
    Node& n = at(leaf);
    n.height = -1;
    n.item = -1;
    freeList.push_back(leaf);
}

void AABBTree2D::refit(int32_t from) {
    int32_t index = from;
    while (index >= 0) {
        Node* n = &at(index);
        if (!n->isLeaf() && n->height >= 2) {
            int32_t balance = nodes[size_t(n->right)].height - nodes[size_t(n->left)].height;
            if (balance >= 2)
                index = rotate(index, n->right, n->left);
            else if (balance <= -2)
                index = rotate(index, n->left, n->right);
            n = &nodes[size_t(index)];
        }
        const Node& l = nodes[size_t(n->left)];
        const Node& r = nodes[size_t(n->right)];
        n->height = 1 + std::max(l.height, r.height);
        n->box = l.box.unionWith(r.box);
        index = n->parent;
    }
}

int32_t AABBTree2D::rotate(int32_t a, int32_t up, int32_t other) {
    Node& A = nodes[size_t(a)];
    Node& B = nodes[size_t(up)];
    const Node& C = nodes[size_t(other)];
    int32_t f = B.left, g = B.right;
    const Node& F = nodes[size_t(f)];
    const Node& G = nodes[size_t(g)];

    int32_t formerParent = A.parent;
    B.left = a;
    B.parent = formerParent;
    A.parent = up;
    replaceChild(formerParent, a, up);

    // The taller grandchild stays with B; on a tie G stays.
    bool gStays = G.height >= F.height;
    int32_t staying = gStays ? g : f, moved = gStays ? f : g;
    Node& S = nodes[size_t(staying)];
    Node& M = nodes[size_t(moved)];
    B.right = staying;
    if (A.left == up)
        A.left = moved;
    else
        A.right = moved;
    M.parent = a;

    A.box = M.box.unionWith(C.box);
    B.box = S.box.unionWith(A.box);
    A.height = 1 + std::max(C.height, M.height);
    B.height = 1 + std::max(A.height, S.height);
    return up;
}

std::vector<std::string> AABBTree2D::validate() const {
    std::vector<std::string> problems;
    if (root < 0) return problems;
    auto name = [](int32_t i) { return "node " + std::to_string(i); };
    if (size_t(root) >= nodes.size()) return {"root " + std::to_string(root) + " is outside the nodes"};
    if (nodes[size_t(root)].parent != -1) problems.push_back("the root has a parent");
    std::vector<int32_t> stack{root};
    std::vector<bool> seen(nodes.size(), false);
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        if (seen[size_t(i)]) {
            problems.push_back(name(i) + " is reached twice");
            continue;
        }
        seen[size_t(i)] = true;
        const Node& n = nodes[size_t(i)];
        if (n.isLeaf()) {
            if (n.height != 0) problems.push_back(name(i) + " is a leaf of height " + std::to_string(n.height));
            continue;
        }
        if (n.right < 0 || size_t(n.left) >= nodes.size() || size_t(n.right) >= nodes.size()) {
            problems.push_back(name(i) + " has a missing child");
            continue;
        }
        const Node& l = nodes[size_t(n.left)];
        const Node& r = nodes[size_t(n.right)];
        if (l.parent != i || r.parent != i) problems.push_back(name(i) + " is not its children's parent");
        if (n.item != -1) problems.push_back(name(i) + " is internal and carries an item");
        if (n.height != 1 + std::max(l.height, r.height)) problems.push_back(name(i) + " has a wrong height");
        if (!(n.box == l.box.unionWith(r.box))) problems.push_back(name(i) + " has an inexact box");
        if (std::abs(r.height - l.height) > 1) problems.push_back(name(i) + " is out of balance");
        stack.push_back(n.left);
        stack.push_back(n.right);
    }
    for (int32_t f : freeList)
        if (f < 0 || size_t(f) >= nodes.size() || seen[size_t(f)])
            problems.push_back("free slot " + std::to_string(f) + " is in the tree or outside it");
    return problems;
}

} // namespace quarn
