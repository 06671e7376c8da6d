#pragma once
#include "EnginePhysics/Physics2D/Math2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// The 2D broad phase: a height-balanced tree of boxes whose leaves are the
/// caller's proxies. Links are indices into `nodes` (-1 for none); slots are
/// never compacted, so a leaf keeps its index as a handle for its whole life,
/// and freed slots are reused last-freed first.
struct AABBTree2D {
    struct Node {
        /// A leaf's box; an internal node's union of its children's boxes.
        AABB2 box;
        int32_t parent = -1;
        /// -1 for a leaf: the leaf test everywhere is `left < 0`.
        int32_t left = -1;
        int32_t right = -1;
        /// 0 for a leaf, -1 for a free slot.
        int32_t height = 0;
        /// The caller's payload on a leaf; -1 elsewhere.
        int32_t item = -1;

        bool isLeaf() const { return left < 0; }
        friend bool operator==(const Node&, const Node&) = default;
    };

    std::vector<Node> nodes;
    int32_t root = -1;
    std::vector<int32_t> freeList;

    /// Writes `node` into the last freed slot, or appends it; links nothing.
    int32_t allocate(const Node& node);
    /// Links an allocated node carrying its box and item into the tree.
    void insertLeaf(int32_t leaf);
    /// Unlinks a leaf and frees its former parent; the leaf's slot stays
    /// allocated, so it can be given a new box and inserted again.
    void removeLeaf(int32_t leaf);
    /// Unlinks the leaf and frees its slot.
    void remove(int32_t leaf);

    /// Calls `visit(item)` for every leaf whose box overlaps `box`, walking
    /// with its own stack from the root, left subtrees first.
    template <class Visit> void query(const AABB2& box, Visit&& visit) const {
        if (root < 0) return;
        // In place for any balanced tree; a deeper one grows onto the heap.
        int32_t local[128];
        std::vector<int32_t> grown;
        int32_t* stack = local;
        size_t capacity = 128, top = 0;
        stack[top++] = root;
        while (top > 0) {
            const Node& n = nodes[size_t(stack[--top])];
            if (!n.box.overlaps(box)) continue;
            if (n.isLeaf()) {
                visit(n.item);
                continue;
            }
            if (top + 2 > capacity) {
                std::vector<int32_t> larger(capacity * 2);
                std::copy(stack, stack + top, larger.begin());
                grown.swap(larger);
                stack = grown.data();
                capacity *= 2;
            }
            stack[top++] = n.right;
            stack[top++] = n.left;
        }
    }

    /// The problems with the links, boxes, heights and balance of the live
    /// tree, one line each; empty when it is sound.
    std::vector<std::string> validate() const;

private:
    Node& at(int32_t index);
    void refit(int32_t from);
    int32_t rotate(int32_t a, int32_t up, int32_t other);
    void free(int32_t index);
    void replaceChild(int32_t parent, int32_t oldChild, int32_t newChild);
};

} // namespace quarn
