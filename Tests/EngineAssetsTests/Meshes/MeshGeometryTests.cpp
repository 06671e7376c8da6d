/*
 * Pins the memory layout of the vertex records and the derived data of a mesh: bounds, joint
 * bounds, tangents and appended vertices. The byte and layout tests belong together, since
 * attribute offsets are only right while the records keep their padding. Skin and paint are
 * optional streams beside the vertices, matched to them by index. The tangent tests go from a
 * usable quad to triangles that must be passed over, and the append tests show when the paint
 * stream grows with the vertices and which indices stop the program.
 */
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;

namespace {

// Leaves the tangent empty, so a mesh built from these vertices has no tangents until they are
// generated.
MeshVertex at(vec3 position, vec3 normal = {0, 1, 0}, vec2 uv = {}) { return MeshVertex(position, normal, uv, {}); }

void expectNear(vec4 actual, vec4 expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "lane " << i;
}

} // namespace

TEST(MeshGeometry, RecordsMatchTheirGPUBytes) {
    // A hand-filled skinned vertex: every lane distinct, spare bytes zero.
    MeshVertex vertex(vec3(1, 2, 3), vec3(4, 5, 6), vec2(7, 8), vec4(9, 10, 11, -1));
    // Joint numbers are stored as floats in the skinned record. A float holds each 16-bit integer
    // exactly, and 65535 checks the top of that range.
    SkinnedMeshVertex skinned(vertex, SkinInfluence({3, 1, 65535, 0}, vec4(0.5f, 0.25f, 0.25f, 0)));
    // Six rows of four floats, 96 bytes. Position and normal fill three lanes of their rows and uv
    // two, so lanes 3, 7, 10 and 11 are padding that has to be zero.
    const float expected[24] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 0, 0, 9, 10, 11, -1,
                                3, 1, 65535, 0, 0.5f, 0.25f, 0.25f, 0};
    // The size is asserted first, so that the byte comparison below cannot read past the record.
    ASSERT_EQ(sizeof(skinned), sizeof(expected));
    EXPECT_EQ(std::memcmp(&skinned, expected, sizeof(expected)), 0);

    VertexPaint paint{vec4(0.1f, 0.2f, 0.3f, 0.4f), vec4(0.5f, 0.6f, 0.7f, 0.8f)};
    const float paintBytes[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    EXPECT_EQ(std::memcmp(&paint, paintBytes, sizeof(paintBytes)), 0);
    EXPECT_EQ(VertexPaint::none, (VertexPaint{vec4(1, 1, 1, 1), vec4(1, 1, 1, 0)}));

    // Rigid influence and its float joints.
    SkinInfluence rigid(uint16_t(7));
    EXPECT_EQ(rigid.joints, (std::array<uint16_t, 4>{7, 0, 0, 0}));
    EXPECT_EQ(rigid.weights, vec4(1, 0, 0, 0));
    EXPECT_EQ(SkinnedMeshVertex(vertex, rigid).joints, vec4(7, 0, 0, 0));

    // Equality ignores the spare bytes.
    MeshVertex dirty = vertex;
    // Equality has to compare the fields and not the raw memory: a memcmp of these two vertices
    // would see the 42.
    dirty.positionPadding = 42;
    EXPECT_EQ(dirty, vertex);
}

TEST(MeshGeometry, LayoutsPlaceEveryAttribute) {
    using A = VertexAttribute;
    const VertexLayout& mesh = MeshVertex::layout();
    EXPECT_EQ(mesh.stride, 64);
    // Each entry is an index, a format and a byte offset. The normal starts at 16 and not 12
    // because position is padded to a full row; the tangent's 16 bytes at 48 end at the stride of
    // 64.
    EXPECT_EQ(mesh.attributes, (std::vector<A>{{0, VertexFormat::float3, 0},
                                               {1, VertexFormat::float3, 16},
                                               {2, VertexFormat::float2, 32},
                                               {13, VertexFormat::float4, 48}}));
    const VertexLayout& skinned = SkinnedMeshVertex::layout();
    EXPECT_EQ(skinned.stride, 96);
    std::vector<A> expected = mesh.attributes;
    // Skinning leaves the plain vertex as the first 64 bytes and adds joints at 64 and weights at
    // 80.
    expected.push_back({14, VertexFormat::float4, 64});
    expected.push_back({15, VertexFormat::float4, 80});
    EXPECT_EQ(skinned.attributes, expected);
    // Paint has a 32-byte record of its own, with offsets counted from 0. Its indices 14 and 15
    // are the ones the skinned layout uses for joints and weights, so the two layouts cannot be
    // joined as they stand.
    EXPECT_EQ(VertexPaint::layout(),
              (VertexLayout{32, {{14, VertexFormat::float4, 0}, {15, VertexFormat::float4, 16}}}));
    // Made once: the same object every time.
    EXPECT_EQ(&MeshVertex::layout(), &mesh);
}

TEST(MeshGeometry, BoundsSkipNaNLanesAndEmptyIsTheZeroBox) {
    MeshGeometry empty;
    EXPECT_EQ(empty.bounds(), Bounds());
    EXPECT_FALSE(empty.hasTangents());

    MeshGeometry mesh{{at({-1, 0, 2}), at({3, std::nanf(""), 4}), at({1, 2, 0})}, {}, std::nullopt, std::nullopt};
    // Bounds takes a centre and half extents: x runs from −1 to 3, giving centre 1 and half 2.
    // Only the NaN lane is dropped, so the second vertex still supplies x = 3 and z = 4, while y
    // spans 0 to 2 from the others.
    EXPECT_EQ(mesh.bounds(), Bounds(vec3(1, 1, 2), vec3(2, 1, 2)));
}

TEST(MeshGeometry, JointBoundsAreSparseAndOnlyPositiveWeightsCount) {
    MeshGeometry mesh{{at({0, 0, 0}), at({2, 2, 2}), at({-4, 1, 1}), at({9, 9, 9})}, {}, std::nullopt, std::nullopt};
    EXPECT_TRUE(mesh.jointBounds().empty());

    mesh.skin = std::vector<SkinInfluence>{
        SkinInfluence({2, 5, 0, 0}, vec4(1, 0.5f, 0, 0)),
        SkinInfluence(uint16_t(2)),
        // Zero and NaN weights never create or widen an entry.
        SkinInfluence({5, 9, 2, 0}, vec4(0.5f, 0, std::nanf(""), 0)),
    }; // The fourth vertex has no skin entry and is not read.
    std::vector<std::optional<Bounds>> bounds = mesh.jointBounds();
    // The list ends at the highest joint with a positive weight, 5, so it has 6 entries. Joint 9
    // has weight 0 and would otherwise have made it 10.
    ASSERT_EQ(bounds.size(), 6u);
    for (size_t k : {0u, 1u, 3u, 4u}) EXPECT_FALSE(bounds[k]) << k;
    // Vertices 0 and 1 span 0 to 2 on each axis. Had the NaN weight counted, the vertex at x = −4
    // would have widened this box.
    EXPECT_EQ(bounds[2], Bounds(vec3(1, 1, 1), vec3(1, 1, 1)));
    // Joint 5 holds vertices 0 and 2, so x runs from −4 to 0. The weight of 0.5 only decides
    // membership and does not scale the positions.
    EXPECT_EQ(bounds[5], Bounds(vec3(-2, 0.5f, 0.5f), vec3(2, 0.5f, 0.5f)));
}

TEST(MeshGeometry, FlatQuadTangentsFollowU) {
    // XZ plane facing +Y, u along +x, v along +z.
    MeshGeometry quad{{at({0, 0, 0}, {0, 1, 0}, {0, 0}), at({1, 0, 0}, {0, 1, 0}, {1, 0}),
                       at({1, 0, 1}, {0, 1, 0}, {1, 1}), at({0, 0, 1}, {0, 1, 0}, {0, 1})},
                      {0, 2, 1, 0, 3, 2},
                      std::nullopt,
                      std::nullopt};
    EXPECT_FALSE(quad.hasTangents());
    std::optional<MeshGeometry> filled;
    // The filled copy lives in the caller's optional and the result refers to it, so the optional
    // must outlive the reference.
    const MeshGeometry& withTangents = quad.withTangents(filled);
    ASSERT_TRUE(filled);
    EXPECT_EQ(&withTangents, &*filled);
    for (const MeshVertex& v : filled->vertices) expectNear(v.tangent, vec4(1, 0, 0, 1));
    EXPECT_EQ(filled->vertices[2].position, quad.vertices[2].position);

    // With tangents present nothing is copied.
    std::optional<MeshGeometry> unused;
    // A mesh that already has tangents returns itself and leaves the optional empty, so callers
    // must use the returned reference and not the optional.
    EXPECT_EQ(&filled->withTangents(unused), &*filled);
    EXPECT_FALSE(unused);

    // Mirrored v flips the handedness.
    MeshGeometry mirrored = quad;
    // The fourth lane is +1 while v grows along cross(tangent, normal), here +z. After the flip v
    // grows along −z, giving −1; u is untouched, so the direction stays +x.
    for (MeshVertex& v : mirrored.vertices) v.uv.y = 1 - v.uv.y;
    mirrored.generateTangents();
    for (const MeshVertex& v : mirrored.vertices) expectNear(v.tangent, vec4(1, 0, 0, -1));
}

TEST(MeshGeometry, UnusableTrianglesFallBackToTheReferenceAxis) {
    struct Case {
        const char* name;
        vec3 normal;
        vec4 tangent;
    };
    // The fallback tangent is a reference axis, normally x. A normal along x leaves no
    // perpendicular part of that axis, hence y for the second case.
    const Case cases[] = {
        {"up normal", {0, 1, 0}, {1, 0, 0, 1}},
        {"x normal uses the y reference", {1, 0, 0}, {0, 1, 0, 1}},
        {"zero normal", {0, 0, 0}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Three equal uvs: the triangle contributes nothing.
        MeshGeometry mesh{{at({0, 0, 0}, c.normal, {0.5f, 0.5f}), at({1, 0, 0}, c.normal, {0.5f, 0.5f}),
                           at({0, 0, 1}, c.normal, {0.5f, 0.5f})},
                          {0, 2, 1},
                          std::nullopt,
                          std::nullopt};
        mesh.generateTangents();
        for (const MeshVertex& v : mesh.vertices) expectNear(v.tangent, c.tangent);
        EXPECT_TRUE(mesh.hasTangents()) << c.name;
    }
}

TEST(MeshGeometry, TangentsIgnoreTrailingAndOutOfRangeIndices) {
    const vec3 n(0, 1, 0);
    MeshGeometry mesh{{at({0, 0, 0}, n, {0, 0}), at({0, 0, 1}, n, {0, 1}), at({1, 0, 0}, n, {1, 0}),
                       at({5, 0, 5}, {1, 0, 0}, {0, 0})},
                      // One good triangle, one reaching vertex 99 (skipped), one trailing index.
                      {0, 1, 2, 0, 99, 3, 3},
                      std::nullopt,
                      std::nullopt};
    mesh.generateTangents();
    // Vertex 0 also belongs to the skipped triangle. Its clean tangent shows that a triangle with
    // one bad index adds nothing to its valid corners either.
    expectNear(mesh.vertices[0].tangent, vec4(1, 0, 0, 1));
    // Vertex 3 is only touched by the skipped triangle: reference axis.
    expectNear(mesh.vertices[3].tangent, vec4(0, 1, 0, 1));
}

TEST(MeshGeometry, AppendsKeepPaintInStep) {
    const VertexPaint red{vec4(1, 0, 0, 1), vec4(1, 1, 1, 0)}, blue{vec4(0, 0, 1, 1), vec4(0, 1, 1, 0)};
    MeshGeometry painted{{at({0, 0, 0}), at({1, 0, 0}), at({2, 0, 0})}, {}, std::nullopt,
                         std::vector<VertexPaint>{red, blue, VertexPaint::none}};
    painted.appendMidpoint(at({0.5f, 0, 0}), 0, 1);
    ASSERT_EQ(painted.paint->size(), 4u);
    // Both paint vectors are averaged lane by lane: red (1, 0, 0, 1) and blue (0, 0, 1, 1) give
    // (0.5, 0, 0.5, 1). The vertex itself comes from the caller.
    EXPECT_EQ(painted.paint->back(), (VertexPaint{vec4(0.5f, 0, 0.5f, 1), vec4(0.5f, 1, 1, 0)}));

    MeshGeometry plain{{at({0, 0, 0}), at({1, 0, 0})}, {}, std::nullopt, std::nullopt};
    plain.appendMidpoint(at({0.5f, 0, 0}), 0, 1);
    EXPECT_EQ(plain.vertices.size(), 3u);
    EXPECT_FALSE(plain.paint);

    // Built from empty out of one painted source: one paint entry per vertex.
    MeshGeometry built;
    // The first append onto an empty geometry starts the paint stream, because the source has one.
    // The order 2, 0, 1 shows that paint follows the source index.
    for (uint32_t i : {2u, 0u, 1u}) built.append(painted.vertices[i], painted, i);
    EXPECT_EQ(built.vertices.size(), 3u);
    EXPECT_EQ(*built.paint, (std::vector<VertexPaint>{VertexPaint::none, red, blue}));

    // From an unpainted source onto a painted geometry: the streams part.
    built.append(plain.vertices[0], plain, 0);
    EXPECT_EQ(built.vertices.size(), 4u);
    EXPECT_EQ(built.paint->size(), 3u);
    EXPECT_FALSE(built.skin);

    // Appending a geometry's own vertex onto itself.
    painted.append(painted.vertices[1], painted, 1);
    EXPECT_EQ(painted.paint->back(), blue);
}

TEST(MeshGeometryDeathTest, AppendsStopOnAnIndexOutOfRange) {
    MeshGeometry painted{{at({0, 0, 0}), at({1, 0, 0})}, {}, std::nullopt,
                         std::vector<VertexPaint>{VertexPaint::none}};
    // Index 1 is a valid vertex but has no paint entry: the check has to cover the paint stream,
    // not only the vertices.
    EXPECT_DEATH(painted.appendMidpoint(at({}), 0, 1), "appendMidpoint: index 1 is out of range");
    MeshGeometry target;
    EXPECT_DEATH(target.append(at({}), painted, 2), "append: source index 2 is out of range");
}
