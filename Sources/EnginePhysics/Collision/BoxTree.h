#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace quarn {

/// What a `BoxTree` needs of its box type: the index width, the node
/// alignment, the name its errors carry, the box operations and the cost of
/// descending into a child (`inheritance` plus the child's enlarged area less
/// its own, which is 0 for a leaf). Specialised beside each box type.
template <class Box> struct BoxTreeTraits;

/// A broad phase over boxes of any dimension: a tree with one leaf per
/// proxy, placed by a surface-area cost descent and kept balanced by
/// rotations while refitting. Nodes live by value in one array and are
/// addressed by index (-1 for none); slots are never compacted, so a leaf
/// keeps its index as a handle for its whole life, and freed slots are
/// reused last in, first out. A plain value, touched by one thread.
template <class Box> struct BoxTree {
    using Traits = BoxTreeTraits<Box>;
    using Index = typename Traits::Index;

    struct alignas(Traits::nodeAlignment) Node {
        /// A leaf's box; an internal node's union of its children's boxes.
        Box box;
        Index parent = -1;
        /// A node is a leaf exactly when `left` is below zero.
        Index left = -1, right = -1;
        /// 0 for a leaf, -1 for a free slot.
        Index height = 0;
        /// The caller's payload in a leaf; -1 otherwise.
        Index item = -1;

        bool isLeaf() const { return left < 0; }
        friend bool operator==(const Node&, const Node&) = default;
    };

    std::vector<Node> nodes;
    Index root = -1;
    std::vector<Index> freeList;

    /// Stores `node` in the last freed slot, or appends it; links nothing and
    /// answers its index.
    Index allocate(const Node& node);
    /// Links an allocated leaf carrying its box and item into the tree and
    /// refits the path above it.
    void insertLeaf(Index leaf);
    /// Unlinks a leaf; its parent is freed and the sibling takes its place. The
    /// leaf's own slot stays allocated, so it can be given a new box and
    /// inserted again.
    void removeLeaf(Index leaf);
    /// `removeLeaf`, then frees the leaf's slot.
    void remove(Index leaf);

    /// The node at `index`; an index outside `nodes` stops the program.
    Node& at(Index index) {
        checkIndex(index);
        return nodes[static_cast<size_t>(index)];
    }
    const Node& at(Index index) const {
        checkIndex(index);
        return nodes[static_cast<size_t>(index)];
    }

    /// Calls `visit(item)` for every leaf whose box overlaps `box` (touching
    /// counts), left subtree first, with an explicit stack and no allocation
    /// for trees of ordinary depth.
    template <class Visit> void query(const Box& box, Visit&& visit) const;

    /// The problems with the links, boxes, heights and balance of the live
    /// tree, one line each; empty when it is sound.
    std::vector<std::string> validate() const;

    friend bool operator==(const BoxTree&, const BoxTree&) = default;

private:
    void refit(Index from);
    Index rotate(Index a, Index up, Index other);
    void free(Index index);
    void replaceChild(Index parent, Index oldChild, Index newChild);
    void checkIndex(Index index) const {
        if (index < 0 || static_cast<size_t>(index) >= nodes.size()) [[unlikely]]
            outOfRange(index);
    }
    [[noreturn]] void outOfRange(Index index) const;
};

template <class Box>
template <class Visit>
void BoxTree<Box>::query(const Box& box, Visit&& visit) const {
    if (root < 0 || !Traits::overlaps(nodes[static_cast<size_t>(root)].box, box)) return;
    // Children are tested before they are pushed, so the stack holds only
    // overlapping nodes; the order of reports is that of a walk that tests on
    // popping. Trees deeper than the inline stack spill into a vector.
    constexpr int inlineCapacity = 128;
    Index inlineStack[inlineCapacity];
    std::vector<Index> spill;
    int count = 0;
    auto push = [&](Index index) {
        if (count < inlineCapacity)
            inlineStack[count++] = index;
        else
            spill.push_back(index);
    };
    auto pop = [&] {
        if (!spill.empty()) {
            Index index = spill.back();
            spill.pop_back();
            return index;
        }
        return inlineStack[--count];
    };
    push(root);
    while (count > 0) {
        const Node& node = nodes[static_cast<size_t>(pop())];
        if (node.isLeaf()) {
            visit(node.item);
            continue;
        }
        const Node& right = nodes[static_cast<size_t>(node.right)];
        const Node& left = nodes[static_cast<size_t>(node.left)];
        // A pushed child's own children are read when it is popped: start
        // those loads now (a child's node already holds their indices).
        auto prefetchChildren = [&](const Node& n) {
            if (n.isLeaf()) return;
            __builtin_prefetch(&nodes[static_cast<size_t>(n.left)]);
            __builtin_prefetch(&nodes[static_cast<size_t>(n.right)]);
        };
        if (Traits::overlaps(right.box, box)) {
            prefetchChildren(right);
            push(node.right);
        }
        if (Traits::overlaps(left.box, box)) {
            prefetchChildren(left);
            push(node.left);
        }
    }
}

template <class Box> void BoxTree<Box>::outOfRange(Index index) const {
    engineFatal(std::string(Traits::name) + ": node index " + std::to_string(index) + " is outside the " +
                    std::to_string(nodes.size()) + " nodes",
                physicsLog);
}

template <class Box> auto BoxTree<Box>::allocate(const Node& node) -> Index {
    if (!freeList.empty()) {
        Index index = freeList.back();
        freeList.pop_back();
        at(index) = node;
        return index;
    }
    constexpr auto most = std::numeric_limits<Index>::max();
    if (nodes.size() >= size_t(most)) [[unlikely]]
        engineFatal(std::string(Traits::name) + ": more than " + std::to_string(most) + " nodes", physicsLog);
    nodes.push_back(node);
    return Index(nodes.size() - 1);
}

template <class Box> void BoxTree<Box>::replaceChild(Index parent, Index oldChild, Index newChild) {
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

template <class Box> void BoxTree<Box>::insertLeaf(Index leaf) {
    at(leaf).parent = -1;
    if (root < 0) {
        root = leaf;
        return;
    }
    const Box leafBox = at(leaf).box;

    Index sibling = root;
    for (;;) {
        const Node& n = at(sibling);
        if (n.isLeaf()) break;
        float area = Traits::perimeter(n.box);
        float combined = Traits::perimeter(Traits::united(n.box, leafBox));
        float cost = 2 * combined;
        float inheritance = 2 * (combined - area);
        auto childCost = [&](Index child) {
            const Node& c = at(child);
            float enlarged = Traits::perimeter(Traits::united(c.box, leafBox));
            return Traits::descentCost(inheritance, enlarged, c.isLeaf() ? 0.0f : Traits::perimeter(c.box));
        };
        float costLeft = childCost(n.left), costRight = childCost(n.right);
        if (cost < costLeft && cost < costRight) break;
        sibling = costLeft <= costRight ? n.left : n.right;
    }

    const Index oldParent = at(sibling).parent;
    Node parentNode;
    parentNode.box = Traits::united(leafBox, at(sibling).box);
    parentNode.parent = oldParent;
    parentNode.left = sibling;
    parentNode.right = leaf;
    parentNode.height = at(sibling).height + 1;
    parentNode.item = -1;
    const Index newParent = allocate(parentNode);

    replaceChild(oldParent, sibling, newParent);
    at(sibling).parent = newParent;
    at(leaf).parent = newParent;
    refit(newParent);
}

template <class Box> void BoxTree<Box>::refit(Index i) {
    while (i >= 0) {
        Node& n = at(i);
        if (!n.isLeaf() && n.height >= 2) {
            Index balance = at(n.right).height - at(n.left).height;
            if (balance >= 2)
                i = rotate(i, n.right, n.left);
            else if (balance <= -2)
                i = rotate(i, n.left, n.right);
        }
        Node& node = at(i);
        const Node& l = at(node.left);
        const Node& r = at(node.right);
        node.height = 1 + std::max(l.height, r.height);
        node.box = Traits::united(l.box, r.box);
        i = node.parent;
    }
}

template <class Box> auto BoxTree<Box>::rotate(Index a, Index b, Index c) -> Index {
    const Index f = at(b).left, g = at(b).right;
    const bool bWasLeft = at(a).left == b;
    const Index aParent = at(a).parent;

    at(b).left = a;
    at(b).parent = aParent;
    at(a).parent = b;
    replaceChild(aParent, a, b);

    // The taller grandchild stays with b (g on a tie); the other moves to a.
    const bool keepG = at(g).height >= at(f).height;
    const Index kept = keepG ? g : f, moved = keepG ? f : g;
    at(b).right = kept;
    if (bWasLeft)
        at(a).left = moved;
    else
        at(a).right = moved;
    at(moved).parent = a;

    Node& na = at(a);
    na.box = Traits::united(at(c).box, at(moved).box);
    na.height = 1 + std::max(at(c).height, at(moved).height);
    Node& nb = at(b);
    nb.box = Traits::united(na.box, at(kept).box);
    nb.height = 1 + std::max(na.height, at(kept).height);
    return b;
}

template <class Box> void BoxTree<Box>::removeLeaf(Index leaf) {
    if (leaf == root) {
        at(leaf);
        root = -1;
        return;
    }
    const Index p = at(leaf).parent;
    const Index g = at(p).parent;
    const Index s = at(p).left == leaf ? at(p).right : at(p).left;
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

template <class Box> void BoxTree<Box>::remove(Index leaf) {
    removeLeaf(leaf);
    Node& n = at(leaf);
    n.height = -1;
    n.item = -1;
    n.left = n.right = -1;
    freeList.push_back(leaf);
}

template <class Box> void BoxTree<Box>::free(Index index) {
    Node& n = at(index);
    n.left = n.right = n.height = -1;
    freeList.push_back(index);
}

template <class Box> std::vector<std::string> BoxTree<Box>::validate() const {
    std::vector<std::string> problems;
    if (root < 0) return problems;
    auto name = [](Index i) { return "node " + std::to_string(i); };
    if (size_t(root) >= nodes.size()) return {"root " + std::to_string(root) + " is outside the nodes"};
    if (nodes[size_t(root)].parent != -1) problems.push_back("the root has a parent");
    std::vector<Index> stack{root};
    std::vector<bool> seen(nodes.size(), false);
    while (!stack.empty()) {
        Index i = stack.back();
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
        if (!(n.box == Traits::united(l.box, r.box))) problems.push_back(name(i) + " has an inexact box");
        if (std::abs(r.height - l.height) > 1) problems.push_back(name(i) + " is out of balance");
        stack.push_back(n.left);
        stack.push_back(n.right);
    }
    for (Index f : freeList)
        if (f < 0 || size_t(f) >= nodes.size() || seen[size_t(f)])
            problems.push_back("free slot " + std::to_string(f) + " is in the tree or outside it");
    return problems;
}

} // namespace quarn
