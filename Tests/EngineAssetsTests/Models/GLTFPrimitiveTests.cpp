/*
 * Writes small glTF documents as text with test::GLTFBuilder, reads them through GLTFReader::read
 * and compares the imported primitives, warnings or error text with values worked out by hand or
 * by a plain per-vertex loop. Builder calls return accessor numbers, which accessor() splices into
 * the mesh JSON, so an accessor has to exist before the mesh text that names it is put together.
 * readModel lets errors escape, while readFailure turns a GLTFError into its message. Some tests
 * call the GLTFParser functions for triangles, normals and warnings directly instead of going
 * through a read.
 */
#include "EngineAssets/Models/GLTFParser.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "Support/GLTFGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {
namespace {

using Normals = GLTFReader::NormalGeneration;

// Reads the JSON form with no base folder, so the builder's buffer has to travel inside the
// document. The bytes are a local that dies on return, so the returned model must not point into
// them.
ImportedModel readModel(const test::GLTFBuilder& b, Normals normals = Normals::smooth) {
    std::vector<uint8_t> bytes = test::bytesOf(b.json());
    return GLTFReader::read(bytes, std::nullopt, GLTFReader::Options(normals));
}

// Reads with smooth normals and gives "ok" or the error's text, so success and failure compare as
// strings. An exception other than GLTFError is not caught and fails the test.
std::string readFailure(const test::GLTFBuilder& b) {
    try {
        readModel(b);
        return "ok";
    } catch (const GLTFError& error) {
        return error.what();
    }
}

std::string accessor(int index) { return std::to_string(index); }

// A builder holding one unit quad (positions 0..3) and its two triangles.
test::GLTFBuilder quad(int& positions, int& indices) {
    test::GLTFBuilder b;
    // The quad lies in the plane y = 0. With indices 0, 2, 1 the edges are (1,0,1) and (1,0,0),
    // whose cross product is (0,1,0). Triangle 0, 3, 2 gives the same, so the tests expect normals
    // that point straight up.
    positions = b.floats({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, "VEC3", 3);
    indices = b.indices({0, 2, 1, 0, 3, 2});
    return b;
}

TEST(GLTFPrimitives, StripsAndFansKeepTheirWinding) {
    // The values start at 10 so that a result built from positions in the list (0, 1, 2) instead
    // of its elements would show.
    const std::vector<uint32_t> e{10, 11, 12, 13, 14};
    // In a strip the second triangle swaps its first two corners, 12, 11, 13 instead of 11, 12,
    // 13. Without the swap it would face the other way from its neighbours.
    EXPECT_EQ(GLTFParser::triangulate(e, 5), (std::vector<uint32_t>{10, 11, 12, 12, 11, 13, 12, 13, 14}));
    // A fan puts its hub last, 11, 12, 10 rather than 10, 11, 12. That is the same winding, but
    // the first corner differs, which matters to anything that compares index lists exactly.
    EXPECT_EQ(GLTFParser::triangulate(e, 6), (std::vector<uint32_t>{11, 12, 10, 12, 13, 10, 13, 14, 10}));
    // Mode 4 hands the list back untouched even though 5 is not a multiple of 3. Trimming happens
    // elsewhere in the read, as mesh 1 below shows.
    EXPECT_EQ(GLTFParser::triangulate(e, 4), e);
    EXPECT_TRUE(GLTFParser::triangulate({1, 2}, 5).empty());
    EXPECT_TRUE(GLTFParser::triangulate({1, 2}, 6).empty());

    // Through a whole read: a fan of 5 and a list of 4 with its warning.
    test::GLTFBuilder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 0, 0}, "VEC3", 3);
    int five = b.indices({0, 1, 2, 3, 4}), four = b.indices({0, 1, 2, 3});
    b.mesh("\"POSITION\": " + accessor(p), "\"indices\": " + accessor(five) + ", \"mode\": 6");
    b.mesh("\"POSITION\": " + accessor(p), "\"indices\": " + accessor(four));
    b.mesh("\"POSITION\": " + accessor(p), "\"indices\": " + accessor(four) + ", \"mode\": 5");
    ImportedModel model = readModel(b);
    EXPECT_EQ(model.meshes[0].primitives[0].geometry.indices, (std::vector<uint32_t>{1, 2, 0, 2, 3, 0, 3, 4, 0}));
    EXPECT_EQ(model.meshes[1].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(model.meshes[2].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // Mesh 1 alone warns: its list of 4 loses index 3. The fan of 5 gives 5 - 2 = 3 triangles and
    // the strip of 4 gives 2, with nothing left over.
    EXPECT_EQ(model.warnings, std::vector<std::string>{
                                  "mesh 1 primitive 0: index count isn't a multiple of 3; the extra indices were dropped"});
}

TEST(GLTFPrimitives, ModesMaterialsAndPositions) {
    test::GLTFBuilder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    std::string prims;
    // The loop runs from 0 to 3, so a primitive's number equals its mode in the warnings expected
    // below.
    for (int mode = 0; mode <= 3; ++mode)
        prims += "{\"attributes\": {\"POSITION\": " + accessor(p) + "}, \"mode\": " + std::to_string(mode) + "}, ";
    prims += "{\"attributes\": {\"NORMAL\": " + accessor(p) + "}}, ";
    // Primitive 5 is the one that survives. It has no indices, so its three vertices are drawn in
    // order as 0, 1, 2, and no mode, so it counts as a triangle list.
    prims += "{\"attributes\": {\"POSITION\": " + accessor(p) + "}, \"material\": 0}";
    b.meshes.push_back("{\"name\": \"parts\", \"primitives\": [" + prims + "]}");
    b.materials.push_back("{}");
    ImportedModel model = readModel(b);
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "parts");
    ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
    EXPECT_EQ(model.meshes[0].primitives[0].material, 0);
    EXPECT_FALSE(model.meshes[0].primitives[0].geometry.skin);
    EXPECT_EQ(model.meshes[0].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 1, 2}));
    // Warnings use the primitive's number in the file, not its place in the imported list, where
    // the survivor has moved from 5 to 0.
    EXPECT_EQ(model.warnings, (std::vector<std::string>{
                                  "mesh 0 primitive 0: points are not supported and were skipped",
                                  "mesh 0 primitive 1: lines are not supported and were skipped",
                                  "mesh 0 primitive 2: line loops are not supported and were skipped",
                                  "mesh 0 primitive 3: line strips are not supported and were skipped",
                                  "mesh 0 primitive 4 has no POSITION attribute and was skipped",
                              }));

    // Swaps the meshes of a copy of b for one primitive. "attributes" is spliced inside the
    // attributes object and "extra" after it, so both must begin with a comma. Since b is captured
    // by reference, accessors added to it further down are in the copies made by later calls.
    auto failure = [&](const std::string& extra, const std::string& attributes = "") {
        test::GLTFBuilder c = b;
        c.meshes = {"{\"primitives\": [{\"attributes\": {\"POSITION\": " + accessor(p) + attributes + "}" + extra + "}]}"};
        return readFailure(c);
    };
    const std::string d = "Invalid glTF data: mesh 0 primitive 0";
    EXPECT_EQ(failure(", \"mode\": 7"), d + " has unknown mode 7");
    EXPECT_EQ(failure(", \"mode\": -1"), d + " has unknown mode -1");
    // One material exists, so 1 is the first number past the end. An explicit -1 is refused too
    // and is not read as "no material".
    EXPECT_EQ(failure(", \"material\": 1"), d + " uses material 1, which doesn't exist");
    EXPECT_EQ(failure(", \"material\": -1"), d + " uses material -1, which doesn't exist");
    int two = b.floats({0, 0, 0, 1}, "VEC2", 2);
    int scalar = b.floats({1, 1, 1}, "SCALAR", 1);
    // With three vertices the valid indices are 0 to 2, so 3 is the nearest one that must fail.
    int far = b.indices({0, 1, 3});
    EXPECT_EQ(failure("", ", \"TEXCOORD_0\": " + accessor(two)), d + " TEXCOORD_0 has 2 elements, POSITION has 3");
    EXPECT_EQ(failure("", ", \"COLOR_0\": " + accessor(scalar)),
              d + " COLOR_0 (accessor " + accessor(scalar) + ") has type SCALAR, expected VEC3 or VEC4");
    EXPECT_EQ(failure(", \"indices\": " + accessor(far)), d + " index 3 is out of range (3 vertices)");
    // A mesh whose primitives are all skipped stays, keeping mesh indices.
    test::GLTFBuilder e = b;
    // The first mesh loses its primitive for want of POSITION and the second has none to begin
    // with. If either were dropped, later meshes would move down and a node's mesh number would
    // point at the wrong one.
    e.meshes = {"{\"primitives\": [{\"attributes\": {}}]}", "{\"primitives\": []}"};
    EXPECT_EQ(readModel(e).meshes.size(), 2u);
}

TEST(GLTFPrimitives, FlatNormalsUnweldEveryCorner) {
    int p, i;
    test::GLTFBuilder b = quad(p, i);
    int uv = b.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2", 2);
    // Two equal corners make a triangle without area, so its cross product is zero and gives no
    // direction to normalise.
    int degenerate = b.indices({0, 1, 1});
    b.mesh("\"POSITION\": " + accessor(p) + ", \"TEXCOORD_1\": " + accessor(uv), "\"indices\": " + accessor(i));
    b.mesh("\"POSITION\": " + accessor(p), "\"indices\": " + accessor(degenerate));
    ImportedModel model = readModel(b, Normals::flat);
    const ImportedPrimitive& q = model.meshes[0].primitives[0];
    // Two triangles give 2 * 3 = 6 vertices in place of the quad's 4, because a flat normal
    // belongs to one face and cannot be shared between faces.
    ASSERT_EQ(q.geometry.vertices.size(), 6u);
    EXPECT_EQ(q.geometry.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(q.generatedNormals);
    // Corners come in triangle-list order, the second set of texture
    // coordinates with them.
    const uint32_t corners[] = {0, 2, 1, 0, 3, 2};
    const vec2 uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::size_t k = 0; k < 6; ++k) {
        // Corner k must carry the data of the vertex it was copied from. Corner 4, for instance,
        // comes from vertex 3 and so has coordinates (0, 1).
        EXPECT_EQ((*q.texCoords1)[k], uvs[corners[k]]);
        EXPECT_EQ(q.geometry.vertices[k].normal, vec3(0, 1, 0));
        // An all-zero tangent is how the import says that there is none; this mesh has no TANGENT
        // attribute.
        EXPECT_EQ(q.geometry.vertices[k].tangent, vec4(0, 0, 0, 0));
    }
    // The triangle without area falls back to straight up instead of dividing by a zero length.
    EXPECT_EQ(model.meshes[1].primitives[0].geometry.vertices[0].normal, vec3(0, 1, 0));
    // The edges (0,0,2) and (2,0,0) have the cross product (0,4,0), which becomes (0,1,0).
    // Swapping the last two corners turns it round, as the next check shows.
    EXPECT_EQ(GLTFParser::faceNormal(vec3(0, 0, 0), vec3(0, 0, 2), vec3(2, 0, 0)), vec3(0, 1, 0));
    EXPECT_EQ(GLTFParser::faceNormal(vec3(0, 0, 0), vec3(2, 0, 0), vec3(0, 0, 2)), vec3(0, -1, 0));
    // The corners wind like those of the line above, so the true normal points down. The product
    // of the edges, 1e60, does not fit a float, and the expected answer is the upward fallback.
    EXPECT_EQ(GLTFParser::faceNormal(vec3(0, 0, 0), vec3(1e30f, 0, 0), vec3(0, 0, 1e30f)), vec3(0, 1, 0));
}

TEST(GLTFPrimitives, SmoothNormalsWeldByPositionBits) {
    // Two triangles folded along x = 0, sharing that edge only by equal
    // positions; the second pair is mirrored with -0 on the shared edge.
    std::vector<MeshVertex> v(6);
    v[0].position = vec3(0, 0, 0);
    v[1].position = vec3(0, 0, 1);
    v[2].position = vec3(1, 0, 0);
    v[3].position = vec3(0, 0, 1);
    v[4].position = vec3(0, 0, 0);
    v[5].position = vec3(-1, 1, 0);
    std::vector<uint32_t> indices{0, 1, 2, 3, 4, 5};
    // The first face has the normal (0,1,0) and the second the unnormalised cross product (1,1,0).
    // The vertices on the fold receive the sum of both.
    GLTFParser::smoothNormals(v, indices);
    EXPECT_EQ(v[0].normal, v[4].normal);
    EXPECT_EQ(v[1].normal, v[3].normal);
    EXPECT_NE(v[2].normal, v[5].normal);
    const float h = 1.0f / std::sqrt(2.0f);
    // The sum on the fold is (1,2,0) with length sqrt(5), so x is about 0.447. Adding unit normals
    // instead would give about 0.383, so this pins the weighting by area.
    EXPECT_NEAR(v[0].normal.x, 1.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(v[2].normal.y, 1.0f, 1e-6f);
    // Vertex 5 belongs to the second face alone, so its normal is (1,1,0) / sqrt(2).
    EXPECT_NEAR(v[5].normal.x, h, 1e-6f);

    std::vector<MeshVertex> signs(6);
    signs[0].position = vec3(0, 0, 0);
    signs[1].position = vec3(0, 0, 1);
    signs[2].position = vec3(1, 0, 0);
    // -0.0f equals 0.0f in a comparison, but its sign bit differs, and positions are welded by
    // their bits. Vertices 3 and 4 therefore form groups apart from 1 and 0, and the fold stays a
    // hard edge.
    signs[3].position = vec3(-0.0f, 0, 1);
    signs[4].position = vec3(-0.0f, 0, 0);
    signs[5].position = vec3(-1, 1, 0);
    GLTFParser::smoothNormals(signs, indices);
    EXPECT_EQ(signs[0].normal, vec3(0, 1, 0));
    EXPECT_NE(signs[4].normal, signs[0].normal);
    // A vertex no triangle uses takes its group's normal, else straight up.
    std::vector<MeshVertex> loose(4);
    loose[0].position = vec3(0, 0, 0);
    loose[1].position = vec3(0, 0, 1);
    loose[2].position = vec3(1, 0, 0);
    loose[3].position = vec3(0, 0, 1);
    // Vertex 3 is not in the index list but shares its position with vertex 1, so it takes the
    // normal of that group.
    GLTFParser::smoothNormals(loose, {0, 1, 2});
    EXPECT_EQ(loose[3].normal, vec3(0, 1, 0));
    loose[3].position = vec3(5, 5, 5);
    // Vertex 3 now stands alone and is left with the fallback. The triangle through the moved
    // vertex 0 still faces up, with the cross product (0,2,0).
    loose[0].position = vec3(0, 0, -1);
    GLTFParser::smoothNormals(loose, {0, 1, 2});
    EXPECT_EQ(loose[3].normal, vec3(0, 1, 0));

    // Through a read the vertex count stays.
    int p, i;
    test::GLTFBuilder b = quad(p, i);
    b.mesh("\"POSITION\": " + accessor(p), "\"indices\": " + accessor(i));
    ImportedModel model = readModel(b, Normals::smooth);
    // Smooth normals keep the four shared vertices, where flat ones turn the same quad into six.
    EXPECT_EQ(model.meshes[0].primitives[0].geometry.vertices.size(), 4u);
    EXPECT_EQ(model.meshes[0].primitives[0].geometry.vertices[3].normal, vec3(0, 1, 0));
}

TEST(GLTFPrimitives, FileNormalsTangentsAndColors) {
    test::GLTFBuilder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    // One normal without direction, one that only needs its length of 2 removed, and (3,4,0),
    // whose length of 5 gives (0.6, 0.8, 0).
    int n = b.floats({0, 0, 0, 0, 0, 2, 3, 4, 0}, "VEC3", 3);
    int t = b.floats({2, 0, 0, 0, 0, 0, 0, -1, 0, 3, 0, -5}, "VEC4", 4);
    // VEC3 colours have no alpha. The last one holds a 2 to show that values above 1 are kept.
    int c3 = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 2}, "VEC3", 3);
    int c4 = b.floats({1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.5f}, "VEC4", 4);
    b.mesh("\"POSITION\": " + accessor(p) + ", \"NORMAL\": " + accessor(n) + ", \"TANGENT\": " + accessor(t) +
           ", \"COLOR_0\": " + accessor(c3));
    // The second mesh has tangents but no normals, so its normals are generated.
    b.mesh("\"POSITION\": " + accessor(p) + ", \"TANGENT\": " + accessor(t) + ", \"COLOR_0\": " + accessor(c4));
    ImportedModel model = readModel(b);
    const ImportedPrimitive& a = model.meshes[0].primitives[0];
    EXPECT_FALSE(a.generatedNormals);
    // A zero normal from the file stays zero. The upward fallback is for generated normals.
    EXPECT_EQ(a.geometry.vertices[0].normal, vec3(0, 0, 0));
    EXPECT_EQ(a.geometry.vertices[1].normal, vec3(0, 0, 1));
    EXPECT_EQ(a.geometry.vertices[2].normal, vec3(0.6f, 0.8f, 0));
    EXPECT_EQ(a.geometry.vertices[0].tangent, vec4(1, 0, 0, 1)); // w = 0 counts as +1
    EXPECT_EQ(a.geometry.vertices[1].tangent, vec4(0, 0, 0, 0)); // no direction
    EXPECT_EQ(a.geometry.vertices[2].tangent, vec4(0, 1, 0, -1));
    // The primitive's own tangent list keeps the file's values as they are, with length 2 and w =
    // 0, while the vertex holds the normalised form.
    EXPECT_EQ((*a.tangents)[0], vec4(2, 0, 0, 0));
    // The blue value 2 is not clamped, and the missing alpha becomes 1.
    EXPECT_EQ((*a.colors)[2], vec4(0, 0, 2, 1));
    const ImportedPrimitive& g = model.meshes[1].primitives[0];
    EXPECT_TRUE(g.generatedNormals);
    EXPECT_EQ(g.geometry.vertices[0].tangent, vec4(0, 0, 0, 0)); // generated normals leave tangents unset
    EXPECT_EQ((*g.tangents)[2], vec4(0, 3, 0, -5));
    EXPECT_EQ((*g.colors)[1], vec4(0, 1, 0, 0.5f));
}

// Floats compared by their bits, so NaN matches NaN.
std::vector<uint32_t> floatBits(std::initializer_list<float> values) {
    std::vector<uint32_t> out;
    // Comparing bits also tells -0 from 0, which a float comparison would not.
    for (float v : values) out.push_back(std::bit_cast<uint32_t>(v));
    return out;
}

TEST(GLTFPrimitives, VerticesInRunsMatchTheOneVertexForms) {
    // Enough vertices for several runs of four and a short last one, and
    // for batches on the job workers, with awkward values placed in every
    // lane; read once from packed floats and once from a strided view.
    const int count = 2 * 4096 + 263;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Besides zero, NaN and infinity, the rows hold 3e38, whose square overflows to infinity,
    // 1e-30, whose square underflows to zero, a negative zero and a negative first value.
    const std::vector<std::array<float, 4>> odd = {
        {0, 0, 0, 0}, {nan, 1, 0, 0}, {inf, 0, 0, 1}, {3e38f, 3e38f, 0, -1}, {1e-30f, 0, 0, -0.0f}, {-2, 0, 0, 0.5f}};
    std::vector<float> positions, normals, tangents, weights;
    std::vector<uint16_t> joints;
    for (int i = 0; i < count; ++i) {
        positions.insert(positions.end(), {float(i), float(2 * i), -float(i)});
        const std::array<float, 4> special = odd[std::size_t(i / 7) % odd.size()];
        // The awkward rows go to i = 3, 10, 17, 24 and so on. As 7 and 4 share no factor, these
        // fall on places 3, 2, 1, 0 within the runs of four and then repeat.
        const bool plain = i % 7 != 3;
        const std::array<float, 4> v = plain ? std::array<float, 4>{float(i % 5) - 2, 1.5f, float(i % 3), float(i % 2) - 0.5f}
                                             : special;
        // A normal that is not finite fails the read (below); the other lists keep such lanes.
        auto finiteLane = [](float x) { return std::isfinite(x) ? x : 2.0f; };
        normals.insert(normals.end(), {finiteLane(v[0]), finiteLane(v[1]), finiteLane(v[2])});
        // The components are rotated so that an awkward value reaches a different place in the
        // tangent than in the normal.
        tangents.insert(tangents.end(), {v[2], v[0], v[1], v[3]});
        weights.insert(weights.end(), {v[0], v[1], v[3], plain ? 0.25f : v[2]});
        joints.insert(joints.end(), {uint16_t(i % 4), uint16_t((i + 1) % 4), uint16_t((i + 2) % 4), uint16_t((i + 3) % 4)});
    }
    test::GLTFBuilder b;
    int p = b.floats(positions, "VEC3", 3);
    int j = b.accessor(b.view(joints.data(), joints.size() * 2), 5123, count, "VEC4");
    auto packed = [&](const std::vector<float>& values, const char* type, int n) { return b.floats(values, type, n); };
    // Adds a -7 after each element and leaves it out through the stride: a VEC3 takes 12 bytes of
    // every 16. A reader that ignored the stride would take the -7 for data and fail the
    // comparisons below.
    auto strided = [&](const std::vector<float>& values, const char* type, int n) {
        std::vector<float> spread;
        for (std::size_t e = 0; e < values.size() / std::size_t(n); ++e) {
            spread.insert(spread.end(), values.begin() + std::ptrdiff_t(e) * n, values.begin() + std::ptrdiff_t(e + 1) * n);
            spread.push_back(-7);
        }
        return b.accessor(b.view(spread.data(), spread.size() * 4, 4 * (n + 1)), 5126, count, type);
    };
    // Pass 0 makes mesh 0 from packed data and pass 1 makes mesh 1 from strided data. Both share
    // the positions and joints, and both must match the same expected values.
    for (int form = 0; form < 2; ++form) {
        auto add = [&](const std::vector<float>& values, const char* type, int n) {
            return form == 0 ? packed(values, type, n) : strided(values, type, n);
        };
        int n = add(normals, "VEC3", 3), t = add(tangents, "VEC4", 4), w = add(weights, "VEC4", 4);
        b.mesh("\"POSITION\": " + accessor(p) + ", \"NORMAL\": " + accessor(n) + ", \"TANGENT\": " + accessor(t) +
               ", \"JOINTS_0\": " + accessor(j) + ", \"WEIGHTS_0\": " + accessor(w));
    }
    ImportedModel model = readModel(b);
    ASSERT_EQ(model.meshes.size(), 2u);
    for (const ImportedMesh& mesh : model.meshes) {
        const ImportedPrimitive& primitive = mesh.primitives[0];
        // 8455 is not a multiple of 3, so the implied index list is trimmed, but the vertices all
        // stay.
        ASSERT_EQ(primitive.geometry.vertices.size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const MeshVertex& vertex = primitive.geometry.vertices[std::size_t(i)];
            EXPECT_EQ(vertex.position, vec3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]));
            vec3 file(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
            // The grouping of the sums matters. The results are compared bit for bit, and adding
            // in another order may round differently.
            float squared = (file.x * file.x + file.y * file.y) + file.z * file.z;
            // A normal whose square underflows to zero, such as 1e-30, is kept as it is. For 3e38
            // the square and the length are infinite, and dividing by them gives zeros.
            if (squared > 0) {
                float length = std::sqrt(squared);
                file = vec3(file.x / length, file.y / length, file.z / length);
            }
            EXPECT_EQ(floatBits({vertex.normal.x, vertex.normal.y, vertex.normal.z}), floatBits({file.x, file.y, file.z}));
            const float* raw = &tangents[4 * std::size_t(i)];
            const float length = std::sqrt((raw[0] * raw[0] + raw[1] * raw[1]) + raw[2] * raw[2]);
            // Tangents are stricter than normals: with a length of zero, infinity or NaN the whole
            // tangent becomes zero, w included.
            const bool usable = length > 0 && std::isfinite(length);
            const vec4 frame = usable ? vec4(raw[0] / length, raw[1] / length, raw[2] / length, raw[3] < 0 ? -1.0f : 1.0f)
                                      : vec4(0, 0, 0, 0);
            EXPECT_EQ(floatBits({vertex.tangent.x, vertex.tangent.y, vertex.tangent.z, vertex.tangent.w}),
                      floatBits({frame.x, frame.y, frame.z, frame.w}));
            const vec4& kept = (*primitive.tangents)[std::size_t(i)];
            EXPECT_EQ(floatBits({kept.x, kept.y, kept.z, kept.w}), floatBits({raw[0], raw[1], raw[2], raw[3]}));
            float v[4];
            // Negative weights count as zero: (-2, 0, 0.5, 0) becomes (0, 0, 0.5, 0) and then (0,
            // 0, 1, 0). NaN is not below zero, so it stays and spoils the sum, and -0 keeps its
            // sign.
            for (int k = 0; k < 4; ++k) v[k] = weights[4 * std::size_t(i) + std::size_t(k)] < 0 ? 0.0f : weights[4 * std::size_t(i) + std::size_t(k)];
            const float sum = ((v[0] + v[1]) + v[2]) + v[3];
            // A sum that is zero, NaN or infinite binds the vertex fully to joint 0 and discards
            // the file's joints, so the weights still add up to 1.
            const SkinInfluence expected =
                sum > 0 && std::isfinite(sum)
                    ? SkinInfluence({joints[4 * std::size_t(i)], joints[4 * std::size_t(i) + 1], joints[4 * std::size_t(i) + 2],
                                     joints[4 * std::size_t(i) + 3]},
                                    vec4(v[0] / sum, v[1] / sum, v[2] / sum, v[3] / sum))
                    : SkinInfluence({0, 0, 0, 0}, vec4(1, 0, 0, 0));
            const SkinInfluence& got = (*primitive.geometry.skin)[std::size_t(i)];
            EXPECT_EQ(got.joints, expected.joints);
            EXPECT_EQ(floatBits({got.weights.x, got.weights.y, got.weights.z, got.weights.w}),
                      floatBits({expected.weights.x, expected.weights.y, expected.weights.z, expected.weights.w}));
        }
    }

    // An index out of range is found wherever it sits among many.
    std::vector<uint32_t> indices(300, 1);
    // The last valid index is 8454, so this one is just past the end, amid 299 that are fine.
    indices[217] = uint32_t(count);
    test::GLTFBuilder far = b;
    far.meshes = {"{\"primitives\": [{\"attributes\": {\"POSITION\": " + accessor(p) + "}, \"indices\": " +
                  accessor(far.indices(indices)) + "}]}"};
    EXPECT_EQ(readFailure(far), "Invalid glTF data: mesh 0 primitive 0 index 8455 is out of range (8455 vertices)");
}

TEST(GLTFPrimitives, PositionsAndNormalsThatAreNotFiniteFailTheReadNamingTheAccessor) {
    // Wherever the value sits (the first vertex, one inside a batch on the
    // job workers, the last of a short run), whichever lane, packed or strided.
    const int count = 2 * 2048 + 7;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> positions, normals;
    for (int i = 0; i < count; ++i) {
        positions.insert(positions.end(), {float(i % 97), 0.5f, -float(i % 13)});
        normals.insert(normals.end(), {0, 1, 0});
    }
    for (const char* attribute : {"POSITION", "NORMAL"}) {
        for (float bad : {nan, inf, -inf}) {
            for (int vertex : {0, 2500, count - 1}) {
                for (int lane = 0; lane < 3; ++lane) {
                    for (bool strided : {false, true}) {
                        SCOPED_TRACE(std::string(attribute) + " " + std::to_string(bad) + " at " + std::to_string(vertex) +
                                     "." + std::to_string(lane) + (strided ? " strided" : ""));
                        // Fresh copies for each case keep the read down to one bad value, so the
                        // error can have no other cause.
                        std::vector<float> p = positions, n = normals;
                        (attribute[0] == 'P' ? p : n)[std::size_t(3 * vertex + lane)] = bad;
                        test::GLTFBuilder b;
                        auto add = [&](const std::vector<float>& values) {
                            if (!strided) return b.floats(values, "VEC3", 3);
                            std::vector<float> spread;
                            for (std::size_t e = 0; e < values.size() / 3; ++e) {
                                spread.insert(spread.end(), values.begin() + std::ptrdiff_t(3 * e),
                                              values.begin() + std::ptrdiff_t(3 * e + 3));
                                // The filler is NaN and must never be checked. Were it read as
                                // data, the strided cases for NORMAL could fail on POSITION
                                // instead and name the wrong accessor.
                                spread.push_back(nan);
                            }
                            return b.accessor(b.view(spread.data(), spread.size() * 4, 16), 5126, count, "VEC3");
                        };
                        const int pa = add(p), na = add(n);
                        b.mesh("\"POSITION\": " + accessor(pa) + ", \"NORMAL\": " + accessor(na));
                        EXPECT_EQ(readFailure(b), "Invalid glTF data: mesh 0 primitive 0 " + std::string(attribute) +
                                                      " (accessor " + accessor(attribute[0] == 'P' ? pa : na) +
                                                      ") holds a value that is not finite");
                    }
                }
            }
        }
    }
    // Without NORMAL, finite positions give finite generated normals.
    test::GLTFBuilder fine;
    // The edges are finite, but their product of about 9e76 overflows a float, so the generated
    // normal must not simply be that product normalised.
    fine.mesh("\"POSITION\": " + accessor(fine.floats({0, 0, 0, 3e38f, 0, 0, 0, 0, -3e38f}, "VEC3", 3)));
    const ImportedModel model = readModel(fine);
    for (const MeshVertex& v : model.meshes.at(0).primitives.at(0).geometry.vertices)
        EXPECT_TRUE(isFinite(v.position) && isFinite(v.normal));
}

TEST(GLTFPrimitives, SkinInfluencesAreNormalised) {
    test::GLTFBuilder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3", 3);
    std::vector<uint8_t> joints{1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 1, 1, 9, 9, 9, 9};
    int j = b.accessor(b.view(joints.data(), joints.size()), 5121, 4, "VEC4");
    // Four cases by vertex: a sum of 4, no weight at all, negatives that clamp to no weight, and a
    // sum of 10 giving 0.1 to 0.4.
    int w = b.floats({2, 2, 0, 0, 0, 0, 0, 0, -1, -2, 0, 0, 1, 2, 3, 4}, "VEC4", 4);
    b.mesh("\"POSITION\": " + accessor(p) + ", \"JOINTS_0\": " + accessor(j) + ", \"WEIGHTS_0\": " + accessor(w) +
           ", \"JOINTS_1\": " + accessor(j) + ", \"WEIGHTS_2\": " + accessor(w),
           "\"targets\": [{\"POSITION\": 0}]");
    b.mesh("\"POSITION\": " + accessor(p) + ", \"JOINTS_0\": " + accessor(j));
    ImportedModel model = readModel(b);
    const std::vector<SkinInfluence>& skin = *model.meshes[0].primitives[0].geometry.skin;
    EXPECT_EQ(skin[0], SkinInfluence({1, 2, 3, 4}, vec4(0.5f, 0.5f, 0, 0)));
    // The file's joints 5 to 8 are dropped along with the zero weights; keeping them would leave
    // the vertex bound to nothing.
    EXPECT_EQ(skin[1], SkinInfluence({0, 0, 0, 0}, vec4(1, 0, 0, 0)));
    EXPECT_EQ(skin[2], SkinInfluence({0, 0, 0, 0}, vec4(1, 0, 0, 0)));
    EXPECT_EQ(skin[3], SkinInfluence({9, 9, 9, 9}, vec4(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_FALSE(model.meshes[1].primitives[0].geometry.skin);
    // JOINTS_1 and WEIGHTS_2 together give one warning. The four vertices are drawn without
    // indices, so both meshes also lose the fourth index.
    EXPECT_EQ(model.warnings,
              (std::vector<std::string>{
                  "mesh 0 primitive 0: joints beyond the first four per vertex (JOINTS_1, WEIGHTS_1, \u2026) are ignored",
                  "mesh 0 primitive 0: morph targets are not supported and were ignored",
                  "mesh 0 primitive 0: index count isn't a multiple of 3; the extra indices were dropped",
                  "mesh 1 primitive 0: JOINTS_0 without WEIGHTS_0 (or the reverse) is ignored",
                  "mesh 1 primitive 0: index count isn't a multiple of 3; the extra indices were dropped",
              }));
    // The ellipsis is one character.
    EXPECT_NE(model.warnings[0].find("\xE2\x80\xA6"), std::string::npos);

    // The copy keeps the accessors and so their numbers: p, j and w stay valid after the meshes
    // are cleared.
    test::GLTFBuilder bad = b;
    bad.meshes.clear();
    int normalizedJoints = bad.accessor(bad.view(joints.data(), joints.size()), 5121, 4, "VEC4", "\"normalized\": true");
    // One weight for four vertices, to set off the check on the element count.
    int shortWeights = bad.floats({1, 0, 0, 0}, "VEC4", 4);
    bad.mesh("\"POSITION\": " + accessor(p) + ", \"JOINTS_0\": " + accessor(normalizedJoints) +
             ", \"WEIGHTS_0\": " + accessor(w));
    EXPECT_EQ(readFailure(bad),
              "Invalid glTF data: mesh 0 primitive 0 JOINTS_0 must be unsigned byte or short, not normalized");
    bad.meshes.clear();
    bad.mesh("\"POSITION\": " + accessor(p) + ", \"JOINTS_0\": " + accessor(j) + ", \"WEIGHTS_0\": " +
             accessor(shortWeights));
    EXPECT_EQ(readFailure(bad),
              "Invalid glTF data: mesh 0 primitive 0 JOINTS_0 / WEIGHTS_0 don't have one element per vertex (4)");
    // Flat normals unweld the skin with the vertices.
    ImportedModel flat = readModel(b, Normals::flat);
    // Four vertices without indices leave one whole triangle, so three corners remain, and the
    // skin must have as many entries as there are vertices.
    EXPECT_EQ(flat.meshes[0].primitives[0].geometry.skin->size(), 3u);
}

TEST(GLTFPrimitives, WarningsAreKeptOnceInFirstSeenOrder) {
    GLTFParser parser(GLTFDocument::decode(R"({"asset": {"version": "2"}})"), std::nullopt, ResourceResolver(),
                      GLTFReader::Options(Normals::flat));
    // A repeated text is dropped and does not move to the end, so the order is that of the first
    // calls.
    for (const char* text : {"b", "a", "b", "c", "a"}) parser.warn(text);
    EXPECT_EQ(parser.warnings, (std::vector<std::string>{"b", "a", "c"}));
}

} // namespace
} // namespace quarn
