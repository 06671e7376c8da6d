#pragma once
#include "EnginePhysics/World/PhysicsMath.h"

#include <cstdint>
#include <vector>

namespace quarn {

/// The broad phase: a tree of boxes with one leaf per proxy, placed by a
/// surface-area cost descent and kept balanced by rotations while refitting.
/// Nodes live by value in one array and are addressed by index; freed slots
/// are reused last in, first out. A plain value, touched by one thread.
struct AABBTree {
    /// One cache line per node: a walk touches a node's box and links in one load.
    struct alignas(64) Node {
        AABB box;
        int64_t parent = -1;
        /// A node is a leaf exactly when `left` is below zero.
        int64_t left = -1, right = -1;
        /// 0 for a leaf, -1 for a free slot.
        int64_t height = 0;
        /// The caller's payload in a leaf; -1 otherwise.
        int64_t item = -1;

        bool isLeaf() const { return left < 0; }
        friend bool operator==(const Node&, const Node&) = default;
    };

    std::vector<Node> nodes;
    int64_t root = -1;
    std::vector<int64_t> freeList;

    /// Stores `node` in the last freed slot, or appends it; answers its index.
    int64_t allocate(const Node& node);
    /// Links an allocated leaf into the tree and refits the path above it.
    void insertLeaf(int64_t leaf);
    /// Unlinks a leaf; its parent is freed and the sibling takes its place. The
    /// leaf's own slot stays allocated for re-insertion.
    void removeLeaf(int64_t leaf);
    /// `removeLeaf`, then frees the leaf's slot.
    void remove(int64_t leaf);

    /// The node at `index`; an index outside `nodes` stops the program.
    Node& at(int64_t index) {
        checkIndex(index);
        return nodes[static_cast<size_t>(index)];
    }
    const Node& at(int64_t index) const {
        checkIndex(index);
        return nodes[static_cast<size_t>(index)];
    }

    /// Calls `visit(item)` for every leaf whose box overlaps `box` (touching
    /// counts), left subtree first, with an explicit stack and no allocation
    /// for trees of ordinary depth.
    template <class Visit> void query(const AABB& box, Visit&& visit) const;

    friend bool operator==(const AABBTree&, const AABBTree&) = default;

private:
    void refit(int64_t from);
    int64_t rotate(int64_t a, int64_t up, int64_t other);
    void free(int64_t index);
    void replaceChild(int64_t parent, int64_t oldChild, int64_t newChild);
    void checkIndex(int64_t index) const {
        if (index < 0 || static_cast<uint64_t>(index) >= nodes.size()) [[unlikely]]
            outOfRange(index);
    }
    [[noreturn]] void outOfRange(int64_t index) const;
};

template <class Visit> void AABBTree::query(const AABB& box, Visit&& visit) const {
    if (root < 0 || !nodes[static_cast<size_t>(root)].box.overlaps(box)) return;
    // Children are tested before they are pushed, so the stack holds only
    // overlapping nodes; the order of reports is that of a walk that tests on
    // popping. Trees deeper than the inline stack spill into a vector.
    constexpr int inlineCapacity = 128;
    int64_t inlineStack[inlineCapacity];
    std::vector<int64_t> spill;
    int count = 0;
    auto push = [&](int64_t index) {
        if (count < inlineCapacity)
            inlineStack[count++] = index;
        else
            spill.push_back(index);
    };
    auto pop = [&] {
        if (!spill.empty()) {
            int64_t index = spill.back();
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
        // those loads now (a child's line already holds their indices).
        auto prefetchChildren = [&](const Node& n) {
            if (n.isLeaf()) return;
            __builtin_prefetch(&nodes[static_cast<size_t>(n.left)]);
            __builtin_prefetch(&nodes[static_cast<size_t>(n.right)]);
        };
        if (right.box.overlaps(box)) {
            prefetchChildren(right);
            push(node.right);
        }
        if (left.box.overlaps(box)) {
            prefetchChildren(left);
            push(node.left);
        }
    }
}

} // namespace quarn
