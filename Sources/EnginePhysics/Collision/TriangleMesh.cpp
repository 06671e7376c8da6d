/*
 * Builds a bounding-volume hierarchy and edge adjacency over an indexed triangle list, then casts
 * rays against it. The constructor settles `indices_` first, because the neighbour search and the
 * tree build both read triangle counts and corners from it. Building permutes `order_` and leaves
 * the triangles where they are, so a triangle number in a hit is still a position in `indices_`.
 */
#include "EnginePhysics/Collision/TriangleMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

namespace quarn {

TriangleMesh::TriangleMesh(std::vector<vec3> vertices, const std::vector<uint32_t>& indices)
    : vertices_(std::move(vertices)) {
    // Drops a trailing partial triangle: 8 indices give 8 / 3 * 3 = 6, so two triangles stay and
    // the last two indices are not even range-checked.
    size_t kept = indices.size() / 3 * 3;
    bool inRange = std::all_of(indices.begin(), indices.begin() + long(kept),
                               [&](uint32_t i) { return i < vertices_.size(); });
    if (inRange) indices_.assign(indices.begin(), indices.begin() + long(kept));
    bounds_ = AABB::enclosing(vertices_);
    int64_t n = triangleCount();
    order_.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) order_[size_t(i)] = i;
    findNeighbors();
    if (n > 0) {
        // Indexed by triangle number, not by position in `order_`, so the boxes stay valid while
        // `build` sorts `order_`.
        std::vector<AABB> boxes(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) boxes[size_t(i)] = triangleBox(i);
        build(boxes, 0, n);
    }
}

// Returns the index of the node covering `order_[first, end)`, which must not be empty since its
// first box is read at once. A node is pushed before its children, which puts the root at 0, where
// the queries start.
int64_t TriangleMesh::build(std::vector<AABB>& boxes, int64_t first, int64_t end) {
    AABB box = boxes[size_t(order_[size_t(first)])];
    for (int64_t k = first + 1; k < end; ++k) box = box.united(boxes[size_t(order_[size_t(k)])]);
    // Kept as an index because the recursive calls push to `nodes_`, and a reallocation would
    // leave a reference dangling.
    int64_t index = int64_t(nodes_.size());
    nodes_.push_back({box, -1, -1, 0, 0});
    if (end - first > 4) {
        vec3 e = box.max - box.min;
        int axis = (e.x > e.y && e.x > e.z) ? 0 : (e.y > e.z ? 1 : 2);
        // NaN centres (non-finite vertices) sort last, keeping the order strict.
        auto centre = [&](int64_t t) {
            const AABB& b = boxes[size_t(t)];
            float c = (b.min[axis] + b.max[axis]) * 0.5f;
            return std::isnan(c) ? std::numeric_limits<float>::infinity() : c;
        };
        std::sort(order_.begin() + first, order_.begin() + end, [&](int64_t a, int64_t b) {
            float ca = centre(a), cb = centre(b);
            // The triangle number breaks ties between equal centres, so the result does not depend
            // on how `std::sort` orders equals.
            return ca < cb || (ca == cb && a < b);
        });
        // Splitting by count keeps both halves non-empty even when all centres coincide: five
        // triangles become two and three.
        int64_t mid = (first + end) / 2;
        int64_t left = build(boxes, first, mid);
        int64_t right = build(boxes, mid, end);
        nodes_[size_t(index)].left = left;
        nodes_[size_t(index)].right = right;
    } else {
        nodes_[size_t(index)].first = first;
        nodes_[size_t(index)].count = end - first;
    }
    return index;
}

void TriangleMesh::findNeighbors() {
    // Weld by exact bits: the smallest index with identical coordinates.
    struct Bits {
        uint32_t x, y, z;
        bool operator<(const Bits& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    };
    std::map<Bits, uint32_t> firstWithBits;
    std::vector<uint32_t> canonical(vertices_.size());
    for (size_t i = 0; i < vertices_.size(); ++i) {
        const vec3& v = vertices_[i];
        // Comparing bits keeps the map's order strict even for NaN, but 0 and -0 differ and so do
        // not weld.
        Bits bits{std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z)};
        canonical[i] = firstWithBits.try_emplace(bits, uint32_t(i)).first->second;
    }
    edgeNeighbors_.assign(indices_.size(), -1);
    std::unordered_map<uint64_t, std::pair<int64_t, int>> firstSeen;
    int64_t n = triangleCount();
    for (int64_t t = 0; t < n; ++t) {
        for (int k = 0; k < 3; ++k) {
            uint32_t a = canonical[indices_[size_t(3 * t + k)]];
            uint32_t b = canonical[indices_[size_t(3 * t + (k + 1) % 3)]];
            // The smaller welded index goes in the high half, so an edge walked 7 to 3 and one
            // walked 3 to 7 share a key.
            uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
            auto [it, isNew] = firstSeen.try_emplace(key, t, k);
            if (isNew) continue;
            auto [t0, k0] = it->second;
            // Corner (k + 2) % 3 is the one off the edge: for k = 1 the edge joins corners 1 and
            // 2, leaving corner 0. With a third triangle on an edge, the first one's entry is
            // overwritten while the second keeps its own.
            edgeNeighbors_[size_t(3 * t + k)] = indices_[size_t(3 * t0 + (k0 + 2) % 3)];
            edgeNeighbors_[size_t(3 * t0 + k0)] = indices_[size_t(3 * t + (k + 2) % 3)];
        }
    }
}

std::optional<TriangleMesh::RayHit> TriangleMesh::raycast(const vec3& origin, const vec3& direction,
                                                          float maxT) const {
    if (nodes_.empty()) return std::nullopt;
    const vec3 inverse(1 / direction.x, 1 / direction.y, 1 / direction.z);
    std::optional<RayHit> best;
    detail::NodeStack stack;
    stack.push(0);
    while (!stack.empty()) {
        const Node& node = nodes_[size_t(stack.pop())];
        if (!node.bounds.raycast(origin, inverse, maxT)) continue;
        if (node.left >= 0) {
            stack.push(node.right);
            stack.push(node.left);
            continue;
        }
        for (int64_t k = node.first; k < node.first + node.count; ++k) {
            int64_t tri = order_[size_t(k)];
            auto [a, b, c] = triangle(tri);
            // Solves origin + t * direction = a + u * e1 + v * e2. `det` nears zero when the ray
            // runs parallel to the triangle or the triangle has no area.
            vec3 e1 = b - a, e2 = c - a;
            vec3 p = cross(direction, e2);
            float det = dot(e1, p);
            if (std::fabs(det) < 1e-12f) continue;
            vec3 s = origin - a;
            float u = dot(s, p) / det;
            if (u < 0 || u > 1) continue;
            vec3 q = cross(s, e1);
            float v = dot(direction, q) / det;
            if (v < 0 || u + v > 1) continue;
            float t = dot(e2, q) / det;
            // The negated form also rejects a NaN `t`, which the tests on `u` and `v` let through.
            if (!(t >= 0 && t <= maxT)) continue;
            if (best && !(t < best->t || (t == best->t && tri < best->triangle))) continue;
            vec3 normal = normalize(cross(e1, e2));
            if (dot(direction, normal) > 0) normal = -normal;
            best = RayHit{t, normal, tri};
            // Shrinking the range lets later nodes beyond this hit be skipped.
            maxT = t;
        }
    }
    return best;
}

} // namespace quarn
