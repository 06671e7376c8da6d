#pragma once
#include "EnginePhysics/World/PhysicsMath.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// A triangle soup with its own bounding-volume hierarchy (leaves of at most
/// four triangles) and welded-edge adjacency. Immutable after construction;
/// shared between bodies as `shared_ptr<const TriangleMesh>`.
class TriangleMesh {
public:
    struct Node {
        AABB bounds;
        /// A leaf exactly when `left` is negative.
        int64_t left = -1, right = -1;
        /// A leaf's run of `order`.
        int64_t first = 0, count = 0;
    };
    struct RayHit {
        float t = 0;
        vec3 normal;
        int64_t triangle = 0;
    };

    /// Keeps whole triangles only; an index out of range leaves the mesh with
    /// no triangles (its bounds still enclose every vertex).
    TriangleMesh(std::vector<vec3> vertices, const std::vector<uint32_t>& indices);

    const std::vector<vec3>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    const AABB& bounds() const { return bounds_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<int64_t>& order() const { return order_; }
    /// Per entry of `indices`: the vertex index of the neighbour's corner off
    /// the edge from corner k to corner k+1, or -1 for an open edge.
    const std::vector<int64_t>& edgeNeighbors() const { return edgeNeighbors_; }
    int64_t triangleCount() const { return int64_t(indices_.size() / 3); }

    /// The corners of an existing triangle.
    std::array<vec3, 3> triangle(int64_t i) const {
        size_t k = size_t(i) * 3;
        return {vertices_[indices_[k]], vertices_[indices_[k + 1]], vertices_[indices_[k + 2]]};
    }

    /// Calls `visit(triangle)` for each triangle whose box overlaps `box`
    /// (touching counts). Allocates nothing for hierarchies of ordinary depth.
    template <class Visit> void forEachTriangle(const AABB& box, Visit&& visit) const;

    /// The nearest hit with 0 ≤ t ≤ maxT; ties go to the lower triangle index.
    /// Triangles are two-sided: the normal faces the ray's origin side.
    std::optional<RayHit> raycast(const vec3& origin, const vec3& direction, float maxT) const;

private:
    int64_t build(std::vector<AABB>& boxes, int64_t first, int64_t end);
    void findNeighbors();
    AABB triangleBox(int64_t i) const {
        auto [a, b, c] = triangle(i);
        return {quarn::min(quarn::min(a, b), c), quarn::max(quarn::max(a, b), c)};
    }

    std::vector<vec3> vertices_;
    std::vector<uint32_t> indices_;
    AABB bounds_;
    std::vector<Node> nodes_;
    std::vector<int64_t> order_;
    std::vector<int64_t> edgeNeighbors_;
};

namespace detail {
/// A LIFO of node indices with inline room and a heap spill past it.
class NodeStack {
public:
    void push(int64_t index) {
        if (count_ < inlineCapacity)
            inline_[count_++] = index;
        else
            spill_.push_back(index);
    }
    int64_t pop() {
        if (!spill_.empty()) {
            int64_t index = spill_.back();
            spill_.pop_back();
            return index;
        }
        return inline_[--count_];
    }
    bool empty() const { return count_ == 0; }

private:
    static constexpr int inlineCapacity = 64;
    int64_t inline_[inlineCapacity];
    int count_ = 0;
    std::vector<int64_t> spill_;
};
} // namespace detail

template <class Visit> void TriangleMesh::forEachTriangle(const AABB& box, Visit&& visit) const {
    if (nodes_.empty()) return;
    detail::NodeStack stack;
    stack.push(0);
    while (!stack.empty()) {
        const Node& node = nodes_[size_t(stack.pop())];
        if (!node.bounds.overlaps(box)) continue;
        if (node.left >= 0) {
            stack.push(node.right);
            stack.push(node.left);
            continue;
        }
        for (int64_t k = node.first; k < node.first + node.count; ++k) {
            int64_t t = order_[size_t(k)];
            if (triangleBox(t).overlaps(box)) visit(t);
        }
    }
}

} // namespace quarn
