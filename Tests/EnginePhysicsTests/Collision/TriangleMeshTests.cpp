/*
 * Covers the indexed triangle mesh: input checks, the node hierarchy, edge adjacency, box queries
 * and raycasts. The box query is compared with a plain loop over the triangles, and the raycasts
 * with distances known from a flat grid. That grid is built by a helper whose triangle numbering
 * matters, because one test expects a particular triangle index.
 */
#include "EnginePhysics/Collision/TriangleMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace quarn;

namespace {

// A grid of n x n quads (2n² triangles) in the xz plane with shared vertices.
TriangleMesh grid(int n) {
    std::vector<vec3> vertices;
    std::vector<uint32_t> indices;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) vertices.push_back({float(x), 0, float(z)});
    // Must match the order in which the vertices were pushed: x runs fastest and a row holds n + 1
    // vertices, not n.
    auto at = [&](int x, int z) { return uint32_t(z * (n + 1) + x); };
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            // Both triangles are wound so that their normals point to +y. The quad at (x, z) owns
            // triangles 2 * (z * n + x) and the one after it.
            indices.insert(indices.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
            indices.insert(indices.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    return TriangleMesh(vertices, indices);
}

} // namespace

TEST(TriangleMesh, KeepsWholeTrianglesAndRefusesOutOfRangeIndices) {
    std::vector<vec3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}};
    TriangleMesh trailing(v, {0, 1, 2, 0, 1});
    EXPECT_EQ(trailing.indices().size(), 3u);
    TriangleMesh bad(v, {0, 1, 2, 0, 1, 7});
    // One index beyond the four vertices empties the whole mesh, including the valid first
    // triangle.
    EXPECT_EQ(bad.triangleCount(), 0);
    EXPECT_TRUE(bad.nodes().empty());
    // The bounds still cover the vertex list, even (9, 9, 9), which no triangle uses.
    EXPECT_EQ(bad.bounds(), AABB(vec3(0), vec3(9)));
    int calls = 0;
    bad.forEachTriangle(AABB(vec3(-100), vec3(100)), [&](int64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(bad.raycast({0.2f, 0.2f, 1}, {0, 0, -1}, 10));
}

TEST(TriangleMesh, HierarchyShape) {
    std::vector<vec3> v;
    std::vector<uint32_t> idx;
    for (uint32_t t = 0; t < 5; ++t) {
        v.insert(v.end(), {{float(t), 0, 0}, {float(t) + 0.5f, 0, 0}, {float(t), 0, 1}});
        idx.insert(idx.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    // Four triangles fit in a single leaf. The fifth forces a split into leaves of 2 and 3 under a
    // root at index 0, with its left child at index 1.
    EXPECT_EQ(TriangleMesh(v, std::vector<uint32_t>(idx.begin(), idx.begin() + 12)).nodes().size(), 1u);
    TriangleMesh five(v, idx);
    ASSERT_EQ(five.nodes().size(), 3u);
    EXPECT_EQ(five.nodes()[0].left, 1);
    EXPECT_EQ(five.nodes()[1].count, 2);
    EXPECT_EQ(five.nodes()[2].count, 3);
}

TEST(TriangleMesh, NeighboursWeldByExactBits) {
    TriangleMesh shared({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    // Entry 3 * t + e belongs to edge e of triangle t and holds the matching edge's index, or -1
    // on a border. Edge 1 (vertices 1 to 2) meets edge 3 (vertices 2 to 1), so each names the
    // other.
    EXPECT_EQ(shared.edgeNeighbors(), (std::vector<int64_t>{-1, 3, -1, 0, -1, -1}));
    // Separate but identical vertices weld; one bit off does not.
    TriangleMesh split({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(split.edgeNeighbors()[1], 5);
    float nudged = std::nextafter(1.0f, 2.0f);
    TriangleMesh apart({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {nudged, 0, 0}, {1, 1, 0}}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(apart.edgeNeighbors()[1], -1);
}

TEST(TriangleMesh, BoxQueryMatchesBruteForce) {
    TriangleMesh mesh = grid(20);
    // Besides an ordinary region, the queries include a box shrunk to a point, one that only
    // touches the far corner at (20, 0, 20), and one lying above the flat mesh.
    for (AABB query : {AABB({2.5f, -1, 2.5f}, {4.5f, 1, 3.1f}), AABB({0, 0, 0}, {0, 0, 0}),
                       AABB({20, 0, 20}, {21, 1, 21}), AABB({-5, 1, -5}, {30, 2, 30})}) {
        std::set<int64_t> found, expected;
        // insert reports false for a repeat, so this also catches a triangle visited twice, which
        // comparing the sets would hide.
        mesh.forEachTriangle(query, [&](int64_t t) { EXPECT_TRUE(found.insert(t).second); });
        for (int64_t t = 0; t < mesh.triangleCount(); ++t) {
            auto [a, b, c] = mesh.triangle(t);
            AABB box(min(min(a, b), c), max(max(a, b), c));
            if (box.overlaps(query)) expected.insert(t);
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(TriangleMesh, RaycastNearestTwoSidedLowestIndexOnTies) {
    TriangleMesh mesh = grid(8);
    auto down = mesh.raycast({3.3f, 5, 4.6f}, {0, -1, 0}, 10);
    ASSERT_TRUE(down);
    EXPECT_FLOAT_EQ(down->t, 5);
    // The normal faces the side the ray came from: up when hit from above, and down for the ray
    // from below.
    EXPECT_EQ(down->normal, vec3(0, 1, 0));
    auto up = mesh.raycast({3.3f, -2, 4.6f}, {0, 1, 0}, 10);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->normal, vec3(0, -1, 0));
    EXPECT_FALSE(mesh.raycast({3.3f, 5, 4.6f}, {0, -1, 0}, 4.9f));
    // Through a shared edge: both triangles at the same t, the lower index wins.
    auto edge = mesh.raycast({1.5f, 3, 0.5f}, {0, -1, 0}, 10);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->triangle, 2);
    auto onSurface = mesh.raycast({3.3f, 0, 4.6f}, {0, -1, 0}, 10);
    ASSERT_TRUE(onSurface);
    // A ray that starts on the surface counts as a hit at distance 0 instead of passing through.
    EXPECT_EQ(onSurface->t, 0);
}
