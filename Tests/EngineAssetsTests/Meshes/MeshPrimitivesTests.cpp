/*
 * Checks the generated shapes against exact counts, corners, winding, poles and seams, and then
 * the limits of their segment counts. The shapes are reached by key through the built-in list or
 * by calling a generator with its sizes, and the lathe and the cap are also tried alone. Several
 * tests compare floats exactly, so they depend on the order in which the angles are computed. The
 * last ones cover what repeated or very large segment counts may reuse, keep in memory or refuse.
 */
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <malloc.h>

using namespace quarn;

namespace {

size_t countTriangles(const MeshGeometry& mesh) { return mesh.indices.size() / 3; }

// True when two corners share an index or an exact position. The second test matters at poles and
// seams, where different vertices lie at one point. Expects t below countTriangles(mesh).
bool degenerate(const MeshGeometry& mesh, size_t t) {
    const uint32_t* i = &mesh.indices[3 * t];
    return i[0] == i[1] || i[1] == i[2] || i[0] == i[2] ||
           mesh.vertices[i[0]].position == mesh.vertices[i[1]].position ||
           mesh.vertices[i[1]].position == mesh.vertices[i[2]].position ||
           mesh.vertices[i[0]].position == mesh.vertices[i[2]].position;
}

} // namespace

TEST(MeshPrimitives, BuiltinShapesHaveTheirCounts) {
    struct Case {
        const char* key;
        size_t vertices, indices;
    };
    // The counts follow from the grids: the sphere has 33 × 17 = 561 vertices, because the seam
    // column is doubled, and 32 · 16 · 6 = 3072 indices less 2 · 32 · 3 at the poles, which is
    // 2880. The torus has the same grid without poles and keeps all 3072.
    const Case cases[] = {{"cube", 24, 36},      {"plane", 4, 6},      {"sphere", 561, 2880}, {"cylinder", 134, 384},
                          {"capsule", 594, 3168}, {"cone", 100, 192}, {"torus", 561, 3072}};
    ASSERT_EQ(MeshGeometry::builtinHandles().size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        // The table has to list the shapes in the order of builtinHandles(), as they are compared
        // by position.
        EXPECT_EQ(MeshGeometry::builtinHandles()[k], MeshHandle(c.key));
        std::optional<MeshGeometry> mesh = MeshGeometry::builtin(MeshHandle(c.key));
        ASSERT_TRUE(mesh) << c.key;
        EXPECT_EQ(mesh->vertices.size(), c.vertices) << c.key;
        EXPECT_EQ(mesh->indices.size(), c.indices) << c.key;
        EXPECT_FALSE(mesh->skin || mesh->paint) << c.key;
        EXPECT_FALSE(mesh->hasTangents()) << c.key;
        for (const MeshVertex& v : mesh->vertices) ASSERT_EQ(v.tangent, vec4(0, 0, 0, 0)) << c.key;
        for (uint32_t i : mesh->indices) ASSERT_LT(i, mesh->vertices.size()) << c.key;
    }
    // Keys match exactly: another case, a trailing space or an unknown name finds nothing.
    for (const char* key : {"Cube", "", "cube ", "default"}) EXPECT_FALSE(MeshGeometry::builtin(MeshHandle(key))) << key;
}

TEST(MeshPrimitives, CubeAndPlanePlaceTheirCorners) {
    MeshGeometry cube = MeshGeometry::cube(1);
    // Face 5 (+Z) holds vertices 16 to 19.
    const vec3 front[4] = {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
    // The lower corners have v = 1 and the upper ones v = 0, so v runs downwards on the face.
    const vec2 frontUV[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cube.vertices[16 + size_t(i)].position, front[i]);
        EXPECT_EQ(cube.vertices[16 + size_t(i)].uv, frontUV[i]);
        EXPECT_EQ(cube.vertices[16 + size_t(i)].normal, vec3(0, 0, 1));
    }
    // Four faces come before this one: 4 · 6 = 24 indices and 4 · 4 = 16 vertices.
    EXPECT_EQ(std::vector<uint32_t>(cube.indices.begin() + 24, cube.indices.begin() + 30),
              (std::vector<uint32_t>{16, 17, 18, 16, 18, 19}));

    MeshGeometry plane = MeshGeometry::plane(1, 1);
    const vec3 corners[4] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    const vec2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plane.vertices[size_t(i)].position, corners[i]);
        EXPECT_EQ(plane.vertices[size_t(i)].uv, uvs[i]);
    }
    // The first triangle, 0, 2, 3, has the edges (0, 0, 1) and (1, 0, 1), whose cross product is
    // (0, 1, 0): the plane faces up.
    EXPECT_EQ(plane.indices, (std::vector<uint32_t>{0, 2, 3, 0, 3, 1}));
}

TEST(MeshPrimitives, TrianglesFaceOutward) {
    // Every generator winds counter-clockwise seen from outside: the face
    // normal agrees with the vertex normals.
    for (const MeshHandle& handle : MeshGeometry::builtinHandles()) {
        MeshGeometry mesh = *MeshGeometry::builtin(handle);
        for (size_t t = 0; t < countTriangles(mesh); ++t) {
            // A collapsed triangle has a zero face normal and would fail the strict comparison
            // below.
            if (degenerate(mesh, t)) continue;
            const MeshVertex& a = mesh.vertices[mesh.indices[3 * t]];
            const MeshVertex& b = mesh.vertices[mesh.indices[3 * t + 1]];
            const MeshVertex& c = mesh.vertices[mesh.indices[3 * t + 2]];
            vec3 face = cross(b.position - a.position, c.position - a.position);
            ASSERT_GT(dot(face, a.normal + b.normal + c.normal), 0) << handle.key << " triangle " << t;
        }
    }
}

TEST(MeshPrimitives, PolesAndSeamsUseTheSinglePrecisionPi) {
    MeshGeometry sphere = MeshGeometry::sphere(0.5f, 32, 16);
    // The pole is a whole row of 33 vertices at one point, which differ in u so that each column
    // keeps its own texture coordinate.
    for (size_t j = 0; j <= 32; ++j) {
        EXPECT_EQ(sphere.vertices[j].position, vec3(0, 0.5f, 0)) << j;
        EXPECT_FLOAT_EQ(sphere.vertices[j].uv.x, float(j) / 32);
    }
    for (size_t t = 0; t < countTriangles(sphere); ++t) EXPECT_FALSE(degenerate(sphere, t)) << t;

    // The capsule's top pole has radius exactly 0 and drops a row; the bottom
    // pole's radius, c·cos(π/2) with the float π, is a hair above 0 and keeps
    // both rows.
    MeshGeometry capsule = MeshGeometry::capsule(0.25f, 1, 32, 8);
    // Its 18 rings make 17 rows of 64 triangles, 1088 in all, and the top row loses 32.
    EXPECT_EQ(countTriangles(capsule), 1056u);
    EXPECT_EQ(capsule.vertices[0].position, vec3(0, 0.5f, 0));
    // Ring 17 is the last one, with 33 vertices a ring; vertex 8 of 32 is a quarter turn round.
    const MeshVertex& bottom = capsule.vertices[17 * 33 + 8];
    EXPECT_GT(length(vec3(bottom.position.x, 0, bottom.position.z)), 0);
    EXPECT_FLOAT_EQ(bottom.position.y, -0.5f);

    // The seam vertex repeats the first of its ring.
    MeshGeometry torus = MeshGeometry::torus(0.35f, 0.15f, 32, 16);
    // Vertex 32 · 17 starts the closing ring. Its angle is a full turn in floats, whose sine and
    // cosine need not match those of 0 exactly, hence the tolerance.
    EXPECT_NEAR(torus.vertices[32 * 17].position.z, torus.vertices[0].position.z, 1e-6f);
    EXPECT_EQ(torus.vertices[32 * 17].uv, vec2(1, 0));
}

TEST(MeshPrimitives, LatheAndCapAppend) {
    MeshGeometry one;
    // One profile row gives 8 + 1 vertices with the seam but no triangles, since those join two
    // neighbouring rows.
    one.appendLathe({{1, 0, 1, 0, 0}}, 8);
    EXPECT_EQ(one.vertices.size(), 9u);
    EXPECT_TRUE(one.indices.empty());

    MeshGeometry cap;
    cap.appendCap(2, 1, false, 4);
    ASSERT_EQ(cap.vertices.size(), 6u);
    EXPECT_EQ(cap.vertices[0].uv, vec2(0.5f, 0.5f));
    EXPECT_EQ(cap.vertices[1].position, vec3(0, 1, 2));
    EXPECT_EQ(cap.vertices[1].normal, vec3(0, -1, 0));
    // A cap facing down swaps the last two corners, so that it still winds counter-clockwise seen
    // from below.
    EXPECT_EQ(std::vector<uint32_t>(cap.indices.begin(), cap.indices.begin() + 3), (std::vector<uint32_t>{0, 2, 1}));
}

TEST(MeshPrimitives, EverySegmentCountTurnsThroughItsOwnAngles) {
    // Counts that come back after others: a count's turns must never be
    // those of another made before it on the thread.
    const float pi = std::bit_cast<float>(0x40490FDAu);
    for (int64_t segments : {5, 6, 7, 8, 9, 5, 64, 6, 2000, 5, 2001, 64}) {
        const MeshGeometry cylinder = MeshGeometry::cylinder(1, 2, segments);
        // Top cap: the centre, then one vertex a turn.
        for (int64_t j = 0; j <= segments; ++j) {
            // The division has to come first and the factors follow from left to right; another
            // grouping can change the last bit of the angle.
            const float theta = float(j) / float(segments) * 2.0f * pi;
            const vec3 expected(std::sin(theta), 1, std::cos(theta));
            ASSERT_EQ(cylinder.vertices[size_t(j) + 1].position, expected) << segments << " at " << j;
            // The cap takes 1 + (segments + 1) vertices, so the side begins at segments + 2. With
            // 5 segments the cap is 0 … 6 and the side's top row starts at 7.
            ASSERT_EQ(cylinder.vertices[size_t(j + segments) + 2].normal, vec3(expected.x, 0, expected.z))
                << segments << " at " << j;
        }
    }
}

TEST(MeshPrimitives, ShapesOfVeryManySegmentsKeepNothingAfterwards) {
    // Tables of turns are kept for small counts only: what a mesh of a
    // hundred thousand segments needed goes when it is made.
    const MeshGeometry warm = MeshGeometry::cylinder(1, 1, 100'000);
    // Adds the heap bytes in use to those in separately mapped blocks, because glibc may serve
    // large arrays by mapping them.
    auto held = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = held();
    {
        const MeshGeometry big = MeshGeometry::cylinder(1, 1, 100'001);
        // One more segment adds one vertex to each of the four rings: two caps and two ends of the
        // side.
        EXPECT_EQ(big.vertices.size(), warm.vertices.size() + 4);
    }
    // The margin of 64 KiB allows for small allocations, while a kept table of 100001 turns would
    // take about 400 KB even at one float a turn.
    EXPECT_LT(held(), before + 64 * 1024);
}

TEST(MeshPrimitives, CountsBelowTheMinimumAreRaised) {
    EXPECT_EQ(MeshGeometry::sphere(1, 0, -4), MeshGeometry::sphere(1, 3, 2));
    EXPECT_EQ(MeshGeometry::plane(1, 0), MeshGeometry::plane(1, 1));
    EXPECT_EQ(MeshGeometry::torus(1, 0.5f, 1, 2), MeshGeometry::torus(1, 0.5f, 3, 3));
    EXPECT_EQ(MeshGeometry::capsule(1, 3, 2, 0), MeshGeometry::capsule(1, 3, 3, 1));
    MeshGeometry cap;
    cap.appendCap(1, 0, true, 0);
    // The cap alone has a minimum of one segment: the centre and two rim vertices.
    EXPECT_EQ(cap.vertices.size(), 3u);
}

TEST(MeshPrimitivesDeathTest, ShapesBeyond32BitIndicesStop) {
    // 70001 · 70001 is about 4.9 · 10⁹, above the 2³² values an index can hold. The stop has to
    // come before the memory is asked for.
    EXPECT_DEATH(MeshGeometry::sphere(1, 70000, 70000), "MeshGeometry.sphere: the vertices do not fit 32-bit indices");
    EXPECT_DEATH(MeshGeometry::plane(1, int64_t(1) << 40), "MeshGeometry.plane");
    // Even adding one to this count would overflow, so it must be compared before any sum is
    // formed. The message names appendCap because the cylinder's cap is where the count is
    // refused.
    EXPECT_DEATH(MeshGeometry::cylinder(1, 1, std::numeric_limits<int64_t>::max()), "MeshGeometry.appendCap");
}
