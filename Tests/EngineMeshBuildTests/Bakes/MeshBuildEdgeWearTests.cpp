#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"

#include "EngineMeshBuildTests/Bakes/BakeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;
using namespace quarn::baketest;
namespace EW = quarn::MeshBuildEdgeWear;

namespace {

constexpr float ewTestNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float ewTestInf = std::numeric_limits<float>::infinity();

// The strength the smoothstep gives a turn of this many radians.
float smoothTurn(float angle) {
    const float s = std::clamp((angle - 0.45f) / 0.55f, 0.0f, 1.0f);
    return s * s * (3 - 2 * s);
}

// A flat strip and a second strip bent down by `degrees` about the z axis
// at x = 0: convex for a positive angle, concave for a negative one.
MeshGeometry fold(float degrees) {
    const float a = degrees * 0.017453292f;
    MeshGeometry mesh;
    appendStrip(mesh, {-1, 0}, {0, 0}, 1);
    appendStrip(mesh, {0, 0}, {std::cos(a), -std::sin(a)}, 1);
    return mesh;
}

int edgeVertexKind(vec3 p) {
    int onFace = 0;
    for (int a = 0; a < 3; ++a) onFace += std::fabs(std::fabs(p[a]) - 0.5f) < 1e-6f ? 1 : 0;
    return onFace;  // 1 inside a face, 2 on an edge line, 3 at a corner
}

TEST(MeshBuildEdgeWearTests, ABoxWearsTwelveFullEdgesAndItsCornersMore) {
    const MeshGeometry box = gridBox(4);
    const float width = EW::bandWidth({1, 1, 1}, 1, MeshBuildLook::brushedMetal);
    // Each of the twelve edge lines runs through four grid segments.
    const auto edges = EW::convexEdges(box, width);
    ASSERT_EQ(edges.size(), 48u);
    for (const EW::Edge& e : edges) EXPECT_EQ(e.strength, 1.0f);
    const auto values = EW::coordinates(box, edges, width);
    ASSERT_EQ(values.size(), box.vertices.size());
    for (std::size_t v = 0; v < values.size(); ++v) {
        const int kind = edgeVertexKind(box.vertices[v].position);
        if (kind == 3) {
            EXPECT_NEAR(values[v], 1 + 1.0f / 3, 1e-5f) << v;
        } else if (kind == 2) {
            EXPECT_NEAR(values[v], 1.0f, 1e-5f) << v;
        } else {
            EXPECT_LT(values[v], -5.0f) << v;
        }
    }
    // The built-in cube has only corner vertices: twelve edges.
    const MeshGeometry cube = MeshGeometry::cube(1);
    const auto cubeEdges = EW::convexEdges(cube, width);
    EXPECT_EQ(cubeEdges.size(), 12u);
    for (float v : EW::coordinates(cube, cubeEdges, width)) EXPECT_NEAR(v, 1 + 1.0f / 3, 1e-5f);
}

TEST(MeshBuildEdgeWearTests, FoldsWearByTheirTurn) {
    const struct {
        float degrees;
        bool edge;
    } cases[] = {{4, false}, {20, false}, {-60, false}, {-90, false}, {35, true}, {45, true}, {60, true}, {90, true}};
    for (const auto& c : cases) {
        const auto edges = EW::convexEdges(fold(c.degrees), 0.02f);
        ASSERT_EQ(edges.size(), c.edge ? 1u : 0u) << c.degrees;
        if (!c.edge) continue;
        EXPECT_NEAR(edges[0].strength, smoothTurn(c.degrees * 0.017453292f), 1e-4f) << c.degrees;
        EXPECT_EQ(edges[0].a.x, 0.0f);
        EXPECT_NEAR(length(edges[0].b - edges[0].a), 1.0f, 1e-6f);
    }
}

TEST(MeshBuildEdgeWearTests, BordersAndThreeFaceEdgesDoNotWear) {
    MeshGeometry sheet;
    appendStrip(sheet, {0, 0}, {1, 0}, 1);
    EXPECT_TRUE(EW::convexEdges(sheet, 0.02f).empty());
    MeshGeometry fin;
    appendStrip(fin, {-1, 0}, {0, 0}, 1);
    appendStrip(fin, {0, 0}, {1, -1}, 1);
    appendStrip(fin, {0, 0}, {-0.5f, -1}, 1);
    EXPECT_TRUE(EW::convexEdges(fin, 0.02f).empty());
    // Without the third strip the same edge does wear.
    fin.indices.resize(12);
    EXPECT_EQ(EW::convexEdges(fin, 0.02f).size(), 1u);
}

TEST(MeshBuildEdgeWearTests, ANarrowBevelInTheBandWearsWithItsWholeTurn) {
    // Flat, then 30° down for 0.2 band widths, then 60° down: the first edge's
    // own faces turn 30°, but the band reaches the 60° face beyond it.
    const float w = 0.01f;
    const vec2 p1{0, 0}, p2 = p1 + vec2(0.8660254f, -0.5f) * (0.2f * w), p3 = p2 + vec2(0.5f, -0.8660254f) * (0.3f * w);
    auto steps = [&](float depth) {
        MeshGeometry mesh;
        appendStrip(mesh, {-0.2f * w, 0}, p1, depth);
        appendStrip(mesh, p1, p2, depth);
        appendStrip(mesh, p2, p3, depth);
        return mesh;
    };
    auto firstEdge = [&](const std::vector<EW::Edge>& edges) {
        for (const EW::Edge& e : edges)
            if (e.a.x == 0 && e.a.y == 0) return e.strength;
        return -1.0f;
    };
    EXPECT_EQ(firstEdge(EW::convexEdges(steps(10 * w), w)), 1.0f);
    // Along 2,000 band widths the search box passes 4,096 cells: the edge keeps its own two normals.
    EXPECT_NEAR(firstEdge(EW::convexEdges(steps(2000 * w), w)), smoothTurn(0.5235988f), 1e-4f);
}

TEST(MeshBuildEdgeWearTests, BandWidthFollowsSizeWearAndLook) {
    const struct {
        vec3 size;
        float wear;
        std::optional<MeshBuildLook> look;
        float width;
    } cases[] = {
        {{1, 1, 1}, 1, MeshBuildLook::brushedMetal, 0.024f},
        {{1, 1, 1}, 0, MeshBuildLook::brushedMetal, 0.012f},
        {{-1, 1, 1}, 3, MeshBuildLook::brushedMetal, 0.024f},
        {{1, 1, 0.002f}, 1, MeshBuildLook::brushedMetal, 0.001f},
        {{1, 1, 0.002f}, 0, MeshBuildLook::brushedMetal, 0.0005f},
        {{1, 1, 1}, 1, std::nullopt, 0.0375f},
        {{0.1f, 0.1f, 0.1f}, 1, MeshBuildLook::paintedWood, 0.005f},  // base 0.005, t 0.033
        {{0.01f, 0.01f, 0.01f}, 1, MeshBuildLook::wood, 0.0033333f},   // base 0.004 × 1.25, t limits
        {{1, 1, 1}, ewTestNaN, MeshBuildLook::gold, 0.012f},
        {{ewTestNaN, 1, 1}, 1, MeshBuildLook::gold, 0.001f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(EW::bandWidth(c.size, c.wear, c.look), c.width, 1e-6f) << c.size.x << " " << c.size.z << " " << c.wear;
    EXPECT_EQ(EW::lookFactor(MeshBuildLook::leather), 1.1f);
    EXPECT_EQ(EW::lookFactor(MeshBuildLook::grass), 1.25f);
}

TEST(MeshBuildEdgeWearTests, StoreEncodesTheValueAlongTheNormal) {
    MeshGeometry mesh = MeshGeometry::plane(1, 1);
    for (MeshVertex& v : mesh.vertices) v.tangent = {2, 0.5f, 0, -1};
    const MeshGeometry before = mesh;
    EW::store({1, 1}, mesh);
    EXPECT_EQ(mesh, before);

    const float values[4] = {1, -24, 7, ewTestNaN};
    const float codes[4] = {25 / 25.5f, 0, 1, 0};
    EW::store(std::vector<float>(values, values + 4), mesh);
    for (std::size_t v = 0; v < 4; ++v) {
        const vec4 t = mesh.vertices[v].tangent;
        const vec3 n = mesh.vertices[v].normal;
        EXPECT_NEAR(dot(t.xyz(), n), codes[v], 1e-6f) << v;
        EXPECT_NEAR(length(t.xyz() - n * codes[v]), 1.0f, 1e-6f) << v;
        EXPECT_EQ(t.w, -1.0f);
    }

    // No tangents: they are generated first; a zero normal counts as up.
    MeshGeometry bare = MeshGeometry::plane(1, 1);
    bare.vertices[0].normal = {0, 0, 0};
    EW::store({-30, 0.5f, 0.5f, 0.5f}, bare);
    EXPECT_TRUE(bare.hasTangents());
    EXPECT_NEAR(bare.vertices[0].tangent.y, 0.0f, 1e-6f);
    EXPECT_NEAR(dot(bare.vertices[1].tangent.xyz(), bare.vertices[1].normal), 24.5f / 25.5f, 1e-6f);
}

TEST(MeshBuildEdgeWearTests, SmallAndBrokenMeshesGiveNoWear) {
    MeshGeometry triangle = MeshGeometry::plane(1, 1);
    triangle.indices.resize(3);
    EXPECT_TRUE(EW::convexEdges(triangle, 0.02f).empty());
    const auto none = EW::coordinates(triangle, {}, 0.02f);
    EXPECT_EQ(none, std::vector<float>(4, -24.0f));
    EW::store(none, triangle);
    for (const MeshVertex& v : triangle.vertices) EXPECT_NEAR(dot(v.tangent.xyz(), v.normal), 0.0f, 1e-6f);
    // Edges but no usable width.
    const std::vector<EW::Edge> one{{{0, 0, 0}, {1, 0, 0}, 1}};
    for (float w : {0.0f, -1.0f, ewTestNaN, ewTestInf})
        EXPECT_EQ(EW::coordinates(triangle, one, w), std::vector<float>(4, -24.0f));

    // A box with NaN and infinite vertices, indices past the end and trailing indices
    // keeps its edges (twelve lines of two segments); the broken vertices get −24.
    MeshGeometry box = gridBox(2);
    const uint32_t n = uint32_t(box.vertices.size());
    box.vertices.push_back(MeshVertex({ewTestNaN, 0, 0}, {0, 1, 0}, {}, {}));
    box.vertices.push_back(MeshVertex({ewTestInf, 0, 0}, {ewTestNaN, 0, 0}, {}, {}));
    box.vertices.push_back(MeshVertex({0, -ewTestInf, ewTestNaN}, {0, 1, 0}, {}, {}));
    box.indices.insert(box.indices.end(), {n, n + 1, n + 2, 0, n + 7, 1, 0, 1});
    const float width = 0.024f;
    const auto edges = EW::convexEdges(box, width);
    EXPECT_EQ(edges.size(), 24u);
    const auto values = EW::coordinates(box, edges, width);
    EXPECT_EQ(values[n], -24.0f);
    EXPECT_EQ(values[n + 1], -24.0f);
    EXPECT_EQ(values[n + 2], -24.0f);
    EW::store(values, box);
    for (const MeshVertex& v : box.vertices)
        EXPECT_TRUE(std::isfinite(v.tangent.x) && std::isfinite(v.tangent.y) && std::isfinite(v.tangent.z));

    // A million coincident vertices weld to one: no faces, no edges.
    MeshGeometry heap;
    heap.vertices.assign(1'000'000, MeshVertex({0.5f, 0.5f, 0.5f}, {0, 1, 0}, {}, {}));
    for (uint32_t i = 0; i + 2 < 3000; i += 3) heap.indices.insert(heap.indices.end(), {i, i + 1, i + 2});
    EXPECT_TRUE(EW::convexEdges(heap, 0.02f).empty());
    // Far from the origin the 64-bit weld keys still find the box's edges.
    MeshGeometry moved = gridBox(2);
    for (MeshVertex& v : moved.vertices) v.position.x += 1e5f;
    EXPECT_EQ(EW::convexEdges(moved, 0.024f).size(), 24u);

    // An edge whose box spans more than 4,096 cells is still measured against every vertex.
    const vec3 v0 = triangle.vertices[0].position;
    const auto along = EW::coordinates(triangle, {{{-8192, v0.y, v0.z}, {8192, v0.y, v0.z}, 1}}, 1);
    for (std::size_t v = 0; v < 4; ++v)
        EXPECT_NEAR(along[v], 1 - std::fabs(triangle.vertices[v].position.z - v0.z), 1e-2f) << v;
}

TEST(MeshBuildEdgeWearTests, ImportedPartsWearTheSameOnOneWorkerAndAll) {
    std::size_t worn = 0;
    for (const PartMesh& part : importedPartMeshes()) {
        const Bounds b = part.mesh.bounds();
        const float width = EW::bandWidth(b.halfExtent * 2.0f, 1, MeshBuildLook::wood);
        const auto shared = EW::convexEdges(part.mesh, width);
        const auto single = EW::convexEdges(part.mesh, width, &oneWorker);
        ASSERT_EQ(shared.size(), single.size()) << part.name;
        for (std::size_t i = 0; i < shared.size(); ++i) {
            EXPECT_EQ(shared[i].a, single[i].a);
            EXPECT_EQ(shared[i].b, single[i].b);
            EXPECT_EQ(std::memcmp(&shared[i].strength, &single[i].strength, sizeof(float)), 0);
        }
        const auto a = EW::coordinates(part.mesh, shared, width);
        const auto c = EW::coordinates(part.mesh, single, width, &oneWorker);
        ASSERT_EQ(a.size(), part.mesh.vertices.size());
        EXPECT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << part.name;
        worn += shared.empty() ? 0 : 1;
    }
    EXPECT_GE(worn, 3u);  // the crate, the seat and the legs at least
}

} // namespace
