/*
 * Pins the meshes that geometry() builds from a MeshBuildPart, by comparing them with primitives
 * built directly or by checking extents, vertex counts and winding. Most parts go through meshOf,
 * which records a failure when no mesh comes back, and the result then meets an equality, bounds
 * or expectOutward check; other tests call geometry, scale or convexHullFaces directly. Parts are
 * written with designated initialisers, so a field left out takes its default, and several
 * expectations rest on those defaults, such as a box shape, a unit size and 24 segments. The tests
 * share no state.
 */
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::Contains;
using ::testing::IsEmpty;

namespace {

// The mesh is taken by value because scale works in place; the copy lets an expected mesh be
// written as one expression in a table row.
MeshGeometry scaledCopy(MeshGeometry mesh, vec3 factors) {
    scale(mesh, factors);
    return mesh;
}

vec3 highCorner(const Bounds& b) { return b.center + b.halfExtent; }
vec3 lowCorner(const Bounds& b) { return b.center - b.halfExtent; }

// The check is an EXPECT because gtest's ASSERT macros need a function returning void. After a
// failure the caller gets an empty mesh, so its own comparisons still run and fail without
// touching an empty optional.
MeshGeometry meshOf(const MeshBuildPart& part) {
    std::optional<MeshGeometry> mesh = geometry(part);
    EXPECT_TRUE(mesh.has_value()) << EnumText<MeshBuildShape>::name(part.shape);
    return mesh.value_or(MeshGeometry{});
}

// Every triangle winds counter-clockwise seen from outside: its face
// normal agrees with its vertex normals and points away from `centre`.
void expectOutward(const MeshGeometry& mesh, vec3 centre) {
    // Writing the bound as t + 2 < size keeps the unsigned arithmetic from wrapping on an empty
    // mesh. An empty mesh therefore passes unchecked, which is why callers also pin the vertex
    // count.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const MeshVertex &a = mesh.vertices[mesh.indices[t]], &b = mesh.vertices[mesh.indices[t + 1]],
                         &c = mesh.vertices[mesh.indices[t + 2]];
        const vec3 face = normalize(cross(b.position - a.position, c.position - a.position));
        // Only the first corner's normal is compared, which suits flat-shaded faces whose three
        // corners share one normal. A dot product of 0.999 allows about 2.6 degrees of deviation.
        EXPECT_GT(dot(face, a.normal), 0.999f) << "triangle " << t / 3;
        // The triangle's centroid minus `centre` has to lean the same way as the face normal. That
        // holds for each face only if the shape is convex and `centre` lies inside it.
        EXPECT_GT(dot(face, (a.position + b.position + c.position) / 3.0f - centre), 0) << "triangle " << t / 3;
    }
}

} // namespace

TEST(PartGeometry, AGroupHasNoMeshButCollectsItsFieldWarnings) {
    std::vector<std::string> warnings;
    // The mesh is refused, yet the warning about the unused bevel still has to arrive, so the
    // warnings cannot depend on a mesh having been built.
    EXPECT_FALSE(geometry(MeshBuildPart{.shape = MeshBuildShape::group, .bevel = 0.1f}, warnings));
    EXPECT_THAT(warnings, Contains("bevel only rounds box and cylinder parts; this group ignores it"));
}

// Rows that only scale a landed primitive give it vertex for vertex, with
// the clamped segments and the rings or sides the stored count picks.
TEST(PartGeometry, RowsBuildTheLandedPrimitivesWithClampedSegments) {
    auto part = [](MeshBuildShape shape, int64_t segments, vec3 size = vec3(1, 1, 1)) {
        return MeshBuildPart{.shape = shape, .size = size, .segments = segments};
    };
    // Segment counts are held to 3 … 128, so 0 and the lowest int64 both give 3 and 500 gives 128.
    // The second count follows by whole division: a sphere of 5 has 5 / 2 = 2 rings, a capsule of
    // 11 has 11 / 4 = 2, a torus of 7 has 7 / 2 = 3 sides. A size of -1 acts as 1. The torus sized
    // (2, 0.2, 2) has a tube radius of 0.2 / 2 = 0.1 and a ring radius of 1 - 0.1 = 0.9.
    const struct {
        MeshBuildPart part;
        MeshGeometry expected;
    } rows[] = {
        {part(MeshBuildShape::cylinder, 0), MeshGeometry::cylinder(0.5f, 1, 3)},
        {part(MeshBuildShape::cylinder, 1), MeshGeometry::cylinder(0.5f, 1, 3)},
        {part(MeshBuildShape::cylinder, 2), MeshGeometry::cylinder(0.5f, 1, 3)},
        {part(MeshBuildShape::cylinder, 500), MeshGeometry::cylinder(0.5f, 1, 128)},
        {part(MeshBuildShape::cone, std::numeric_limits<int64_t>::min()), MeshGeometry::cone(0.5f, 1, 3)},
        {part(MeshBuildShape::sphere, 5), MeshGeometry::sphere(0.5f, 5, 2)},
        {part(MeshBuildShape::sphere, 6), MeshGeometry::sphere(0.5f, 6, 3)},
        {part(MeshBuildShape::sphere, 24), MeshGeometry::sphere(0.5f, 24, 12)},
        {part(MeshBuildShape::capsule, 24), MeshGeometry::capsule(0.5f, 1, 24, 6)},
        {part(MeshBuildShape::capsule, 11), MeshGeometry::capsule(0.5f, 1, 11, 2)},
        {part(MeshBuildShape::torus, 24), MeshGeometry::torus(0.25f, 0.25f, 24, 12)},
        {part(MeshBuildShape::torus, 7), MeshGeometry::torus(0.25f, 0.25f, 7, 3)},
        {part(MeshBuildShape::sphere, 24, vec3(2, -1, 3)), scaledCopy(MeshGeometry::sphere(0.5f, 24, 12), vec3(2, 1, 3))},
        {part(MeshBuildShape::capsule, 24, vec3(2, 1, 1)), scaledCopy(MeshGeometry::capsule(0.5f, 1, 24, 6), vec3(2, 1, 1))},
        {part(MeshBuildShape::torus, 24, vec3(2, 0.2f, 2)), MeshGeometry::torus(0.9f, 0.1f, 24, 12)},
        {part(MeshBuildShape::tube, 24, vec3(1, 2, 1)), scaledCopy(tube(0.5f, 0.4f, 24), vec3(1, 2, 1))},
    };
    // Meshes are compared whole and exactly, so a row fails even if the same shape is reached by a
    // different order of float operations or of vertices.
    for (const auto& row : rows)
        EXPECT_EQ(meshOf(row.part), row.expected)
            << EnumText<MeshBuildShape>::name(row.part.shape) << " " << row.part.segments;
}

TEST(PartGeometry, StretchedRoundShapesKeepTheirHeightAndNarrowRadius) {
    // Only x is stretched: the radius 0.5 becomes 1 along x and stays 0.5 along z, while the caps
    // still end at y 0.5.
    const Bounds capsule = meshOf(MeshBuildPart{.shape = MeshBuildShape::capsule, .size = {2, 1, 1}}).bounds();
    EXPECT_NEAR(highCorner(capsule).x, 1, 1e-5f);
    EXPECT_NEAR(highCorner(capsule).z, 0.5f, 1e-5f);
    EXPECT_NEAR(highCorner(capsule).y, 0.5f, 1e-5f);
    // The ring radius 0.9 plus the tube radius 0.1 reaches x 1, and the height is twice the tube
    // radius, 0.2. Scaling a unit torus instead would squash the tube's round section.
    const Bounds torus = meshOf(MeshBuildPart{.shape = MeshBuildShape::torus, .size = {2, 0.2f, 2}}).bounds();
    EXPECT_NEAR(highCorner(torus).x, 1, 1e-5f);
    EXPECT_NEAR(highCorner(torus).y - lowCorner(torus).y, 0.2f, 1e-5f);
    // A plane ignores its y size, here 7. Its heights are compared exactly, since they have to be
    // zero and not merely small.
    const Bounds plane = meshOf(MeshBuildPart{.shape = MeshBuildShape::plane, .size = {2, 7, 3}}).bounds();
    EXPECT_EQ(lowCorner(plane).y, 0);
    EXPECT_EQ(highCorner(plane).y, 0);
    EXPECT_NEAR(highCorner(plane).z, 1.5f, 1e-6f);
}

TEST(PartGeometry, HemisphereAndTubeRingsFollowTheirCounts) {
    // A dome of 24 segments has 6 rings above its rim: 7 heights in all,
    // the cap sharing the rim's.
    std::vector<float> heights;
    // Vertices on one ring may differ by rounding, so a height counts as new only when it is at
    // least 1e-5 from those already gathered.
    for (const MeshVertex& v : hemisphere(24).vertices)
        if (std::none_of(heights.begin(), heights.end(), [&v](float y) { return std::fabs(y - v.position.y) < 1e-5f; }))
            heights.push_back(v.position.y);
    EXPECT_EQ(heights.size(), 7u);
    // The bare part has to match 24 segments at unit size, which also pins the defaults that other
    // tests lean on.
    EXPECT_EQ(meshOf(MeshBuildPart{.shape = MeshBuildShape::hemisphere}), hemisphere(24));

    // Gives the smallest distance from the y axis to a vertex. For an open tube that is the bore's
    // radius; a vertex in the middle of a cap would bring it to 0.
    auto innerRadius = [](const MeshGeometry& mesh) {
        float least = INFINITY;
        for (const MeshVertex& v : mesh.vertices) least = std::min(least, std::hypot(v.position.x, v.position.z));
        return least;
    };
    // Counts vertices whose normal points back towards the y axis, as on the wall of a bore. The
    // small negative threshold leaves out cap normals, whose horizontal part is zero, and rounding
    // noise.
    auto inwardNormals = [](const MeshGeometry& mesh) {
        return std::count_if(mesh.vertices.begin(), mesh.vertices.end(),
                             [](const MeshVertex& v) { return v.normal.x * v.position.x + v.normal.z * v.position.z < -1e-6f; });
    };
    const MeshGeometry thin = meshOf(MeshBuildPart{.shape = MeshBuildShape::tube, .size = {1, 2, 1}});
    // The default thickness takes 0.1 from the radius 0.5. The y size of 2 must not change it.
    EXPECT_NEAR(innerRadius(thin), 0.4f, 1e-5f);
    EXPECT_GT(inwardNormals(thin), 0);
    // A thickness equal to the radius closes the bore, so no inward-facing wall may remain.
    const MeshGeometry solid = meshOf(MeshBuildPart{.shape = MeshBuildShape::tube, .size = {1, 2, 1}, .thickness = 0.5f});
    EXPECT_EQ(inwardNormals(solid), 0);
}

TEST(PartGeometry, BevelRoundsOnlyWhenAPositiveNumber) {
    // NaN and infinity are listed beside zero and negatives because a plain `bevel > 0` test would
    // let infinity through. Each of them has to give the same mesh as no bevel.
    for (float bevel : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f})
        EXPECT_EQ(meshOf(MeshBuildPart{.size = {2, 1, 0.5f}, .bevel = bevel}),
                  scaledCopy(MeshGeometry::cube(1), vec3(2, 1, 0.5f)))
            << bevel;
    const MeshGeometry rounded = meshOf(MeshBuildPart{.size = {2, 1, 0.5f}, .bevel = 0.05f});
    // roundedBox takes half extents, so the size (2, 1, 0.5) is passed as (1, 0.5, 0.25).
    EXPECT_EQ(rounded, roundedBox(vec3(1, 0.5f, 0.25f), 0.05f, 24));
    // Rounding cuts into the box and does not grow it: the outer corner of the bounds stays
    // exactly at half the size.
    EXPECT_EQ(highCorner(rounded.bounds()), vec3(1, 0.5f, 0.25f));
}

TEST(PartGeometry, WedgeAndPyramidFacesPointOutward) {
    const MeshGeometry wedge = meshOf(MeshBuildPart{.shape = MeshBuildShape::wedge});
    // Faces share no vertices, so that each keeps a flat normal: two triangles and three quads
    // give 2 × 3 + 3 × 4 = 18 vertices and 2 + 3 × 2 = 8 triangles.
    EXPECT_EQ(wedge.vertices.size(), 18u);
    EXPECT_EQ(wedge.indices.size(), 8u * 3);
    // The point is the centroid of the right-angled profile: its corners lie at -0.5, -0.5 and 0.5
    // along both y and z, which average to -1/6.
    expectOutward(wedge, vec3(0, -1.0f / 6, -1.0f / 6));
    const MeshGeometry pyramid = meshOf(MeshBuildPart{.shape = MeshBuildShape::pyramid, .size = {2, 1, 1}});
    // One base quad and four sides give 4 + 4 × 3 = 16 vertices and 2 + 4 = 6 triangles. The width
    // of 2 makes the side normals depend on the scaling, so a normal left over from the unit shape
    // would fail in expectOutward.
    EXPECT_EQ(pyramid.vertices.size(), 16u);
    EXPECT_EQ(pyramid.indices.size(), 6u * 3);
    expectOutward(pyramid, vec3(0, -0.25f, 0));
    for (const MeshVertex& v : wedge.vertices) {
        EXPECT_GE(v.uv.x, 0);
        EXPECT_LE(v.uv.y, 1);
        EXPECT_EQ(v.tangent, vec4(0, 0, 0, 0));
    }

    // Faces given inward are turned; a face under three points is skipped.
    const vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1);
    // Face {a, b, c} has the normal +z, towards d, so it starts out facing inward. Four triangles
    // of three corners leave 12 vertices, and the two-point face adds none.
    const MeshGeometry inward = convexHullFaces({{a, b, c}, {a, d, b}, {a, c, d}, {b, d, c}, {a, b}});
    EXPECT_EQ(inward.vertices.size(), 12u);
    expectOutward(inward, vec3(0.25f, 0.25f, 0.25f));
}

TEST(PartGeometry, ReflectionNegatesAxesAndKeepsFrontFaces) {
    const MeshGeometry plain = meshOf(MeshBuildPart{.shape = MeshBuildShape::wedge});
    MeshBuildPart mirrored{.shape = MeshBuildShape::wedge, .reflection = {-1, 1, 1}};
    const MeshGeometry flipped = meshOf(mirrored);
    ASSERT_EQ(flipped.vertices.size(), plain.vertices.size());
    for (std::size_t i = 0; i < plain.vertices.size(); ++i)
        EXPECT_EQ(flipped.vertices[i].position, plain.vertices[i].position * vec3(-1, 1, 1));
    // Mirroring one axis turns each triangle's winding around, so its second and third indices are
    // swapped to keep the front face outside. Without the swap, back-face culling would show the
    // inside.
    for (std::size_t t = 0; t < plain.indices.size(); t += 3) {
        EXPECT_EQ(flipped.indices[t + 1], plain.indices[t + 2]);
        EXPECT_EQ(flipped.indices[t + 2], plain.indices[t + 1]);
    }
    expectOutward(flipped, vec3(0, -1.0f / 6, -1.0f / 6));
    // Two mirrored axes amount to a half turn, which keeps the winding; the indices must then stay
    // as they were.
    mirrored.reflection = {-1, -1, 1};
    EXPECT_EQ(meshOf(mirrored).indices, plain.indices);
}

TEST(PartGeometry, ScaleUsesReciprocalNormalsAndKeepsVanishingOnes) {
    MeshGeometry mesh;
    mesh.vertices.emplace_back(vec3(1, 1, 1), normalize(vec3(1, 1, 0)), vec2(0.25f, 0.75f), vec4(1, 0, 0, 1));
    mesh.vertices.emplace_back(vec3(1, 1, 1), vec3(1, 0, 0), vec2(0, 0), vec4(0, 0, 0, 0));
    // Normals are divided by the factors and normalised again: (1, 1, 0) under (2, 1, 1) leans as
    // (0.5, 1, 0). Multiplying by the factors would tilt it the wrong way. UVs and tangents pass
    // through unchanged.
    scale(mesh, vec3(2, 1, 1));
    EXPECT_EQ(mesh.vertices[0].position, vec3(2, 1, 1));
    EXPECT_NEAR(dot(mesh.vertices[0].normal, normalize(vec3(0.5f, 1, 0))), 1, 1e-6f);
    EXPECT_EQ(mesh.vertices[0].uv, vec2(0.25f, 0.75f));
    EXPECT_EQ(mesh.vertices[0].tangent, vec4(1, 0, 0, 1));
    // A factor of 0 has no reciprocal. The position flattens to x 0, but the normal along that
    // axis has to come out as it was, not as NaN or zero.
    scale(mesh, vec3(0, 1, 1));
    EXPECT_EQ(mesh.vertices[1].normal, vec3(1, 0, 0));
    EXPECT_EQ(mesh.vertices[1].position.x, 0);
}

TEST(PartGeometry, WorldUVBoxProjectsMetresOnItsTop) {
    const MeshGeometry box = meshOf(MeshBuildPart{.size = {2, 2, 2}, .worldUV = true});
    // The bounds start inverted, so the first top vertex sets both. If no vertex faced up, the
    // infinities would remain and the comparisons below would fail.
    vec2 low(INFINITY), high(-INFINITY);
    for (const MeshVertex& v : box.vertices)
        if (v.normal.y > 0.5f) low = min(low, v.uv), high = max(high, v.uv);
    // One UV unit is one metre, counted from the box's centre, so a 2 m top runs from -1 to 1.
    EXPECT_EQ(low, vec2(-1, -1));
    EXPECT_EQ(high, vec2(1, 1));
    // A side facing +x runs u along −z.
    for (const MeshVertex& v : box.vertices)
        if (v.normal.x > 0.5f) {
            EXPECT_EQ(v.uv, vec2(-v.position.z, -v.position.y));
        }
}

TEST(PartGeometry, ALeafLookMapsOneSprigChosenByTheName) {
    for (const char* name : {"Frond", "Frond 2", "Leaf", "Blade"}) {
        const MeshBuildPart part{.name = name, .shape = MeshBuildShape::plane, .look = "fern"};
        const MeshGeometry mesh = meshOf(part);
        const uint32_t h = nameHash(name);
        // The hash's lowest bit picks the column and the next bit the row of a 2 × 2 sheet. A hash
        // ending in binary 10 gives the cell (0, 0.5), so u stays within 0 … 0.5 and v within 0.5
        // … 1.
        const vec2 cell(float(h & 1) * 0.5f, float((h >> 1) & 1) * 0.5f);
        for (const MeshVertex& v : mesh.vertices) {
            EXPECT_GE(v.uv.x, cell.x);
            EXPECT_LE(v.uv.x, cell.x + 0.5f);
            EXPECT_GE(v.uv.y, cell.y);
            EXPECT_LE(v.uv.y, cell.y + 0.5f);
        }
        // Building the part again must choose the same sprig, since the choice hangs on the name
        // and not on a running random state.
        EXPECT_EQ(mesh, meshOf(part));
    }
    std::vector<std::string> warnings;
    (void)geometry(MeshBuildPart{.look = "fern"}, warnings);
    EXPECT_THAT(warnings, Contains("a leaf look is a cut-out picture for foliage, ribbons and planes; on this box it "
                                   "maps one sprig over the whole shape"));
}

TEST(PartGeometry, DegenerateSizesGiveFlatOrNoNonsense) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (MeshBuildShape shape : EnumText<MeshBuildShape>::allCases) {
        if (shape == MeshBuildShape::foliage) continue;
        // 1e30 is finite, but its square overflows a float, so a normal computed from raw lengths
        // could become infinite or NaN. The zero sizes collapse triangles whose cross product is
        // then zero.
        for (vec3 size : {vec3(0, 1, 1), vec3(0, 0, 0), vec3(1e30f, 1, 1)}) {
            const std::optional<MeshGeometry> mesh = geometry(MeshBuildPart{.shape = shape, .size = size});
            // Returning no mesh is an allowed answer for a degenerate size; only a mesh that does
            // come back is held to the checks.
            if (!mesh) continue;
            for (uint32_t i : mesh->indices) ASSERT_LT(i, mesh->vertices.size());
            for (const MeshVertex& v : mesh->vertices) EXPECT_TRUE(isFinite(v.normal)) << EnumText<MeshBuildShape>::name(shape);
        }
        // For sizes that are not finite only the indices are checked, as reading past the vertices
        // would be worse than a meaningless position.
        for (vec3 size : {vec3(nan, 1, 1), vec3(inf, -inf, 1)}) {
            const std::optional<MeshGeometry> mesh = geometry(MeshBuildPart{.shape = shape, .size = size});
            if (!mesh) continue;
            for (uint32_t i : mesh->indices) ASSERT_LT(i, mesh->vertices.size());
        }
    }
}
