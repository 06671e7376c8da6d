#include "EngineMeshBuild/Bakes/MeshDistanceField.h"

#include "EngineCore/FNV1a.h"
#include "EngineCore/Math/Quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quarn;

namespace {

constexpr float sdfTestNaN = std::numeric_limits<float>::quiet_NaN();

MeshGeometry triangles(const std::vector<std::array<vec3, 3>>& corners) {
    MeshGeometry mesh;
    for (const auto& t : corners)
        for (vec3 p : t) {
            mesh.indices.push_back(uint32_t(mesh.vertices.size()));
            mesh.vertices.push_back(MeshVertex(p, {0, 1, 0}, {}, {}));
        }
    return mesh;
}

// An independent measure: the plane when the foot falls inside, else the nearest edge.
float bruteDistance(const MeshGeometry& mesh, vec3 p) {
    float best = std::numeric_limits<float>::infinity();
    auto segment = [](vec3 q, vec3 a, vec3 b) {
        const vec3 d = b - a;
        const float t = std::clamp(dot(q - a, d) / dot(d, d), 0.0f, 1.0f);
        return length(q - (a + d * t));
    };
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const vec3 a = mesh.vertices[mesh.indices[i]].position, b = mesh.vertices[mesh.indices[i + 1]].position,
                   c = mesh.vertices[mesh.indices[i + 2]].position;
        const vec3 n = normalize(cross(b - a, c - a));
        const float h = dot(p - a, n);
        const vec3 foot = p - n * h;
        const bool inside = dot(cross(b - a, foot - a), n) >= 0 && dot(cross(c - b, foot - b), n) >= 0 &&
                            dot(cross(a - c, foot - c), n) >= 0;
        best = std::min(best, inside ? std::fabs(h) : std::min({segment(p, a, b), segment(p, b, c), segment(p, c, a)}));
    }
    return best;
}

TEST(MeshDistanceFieldTests, AUnitCubeGivesItsSignedDistances) {
    const auto field = MeshDistanceField::make(MeshGeometry::cube(1));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->triangleCount(), 12);
    EXPECT_NEAR(field->distance(0, 0, 0), -0.5f, 1e-6f);
    EXPECT_NEAR(field->distance(2, 0, 0), 1.5f, 1e-6f);
    EXPECT_NEAR(field->distance(1, 1, 1), std::sqrt(0.75f), 1e-6f);
    EXPECT_NEAR(field->distance(-0.2f, 0.1f, 0.4f), -0.1f, 1e-6f);
    EXPECT_NEAR(field->distance(0.7f, 0.8f, 0), std::sqrt(0.04f + 0.09f), 1e-6f);  // nearest an edge
    // On the surface: exactly 0 at a corner and along an edge, within rounding inside a face; never negative.
    for (vec3 p : {vec3(0.5f, 0.5f, 0.5f), vec3(0, -0.5f, 0.5f)}) {
        const float d = field->distance(p.x, p.y, p.z);
        EXPECT_EQ(d, 0.0f);
        EXPECT_FALSE(std::signbit(d));
    }
    for (vec3 p : {vec3(0.5f, 0.1f, 0.2f), vec3(-0.3f, 0.5f, 0.25f)}) {
        const float d = field->distance(p.x, p.y, p.z);
        EXPECT_NEAR(d, 0.0f, 1e-7f);
        EXPECT_FALSE(std::signbit(d));
    }
    EXPECT_EQ(field->lo(), vec3(-0.5f));
    EXPECT_EQ(field->hi(), vec3(0.5f));
}

TEST(MeshDistanceFieldTests, QueriesMatchABruteForceScanWithTheRightSign) {
    const MeshGeometry sphere = MeshGeometry::sphere(0.5f, 24, 12);
    const auto field = MeshDistanceField::make(sphere);
    ASSERT_TRUE(field);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> around(-1.2f, 1.2f);
    for (int i = 0; i < 500; ++i) {
        const vec3 p(around(random), around(random), around(random));
        const float d = field->distance(p.x, p.y, p.z);
        EXPECT_NEAR(std::fabs(d), bruteDistance(sphere, p), 1e-5f) << p.x << " " << p.y << " " << p.z;
        if (length(p) < 0.4f) {
            EXPECT_LT(d, 0);
        } else if (length(p) > 0.55f) {
            EXPECT_GT(d, 0);
        }
    }
}

// Two sheets of n × n quads facing +z, at z = −1 and z = +1: a point between
// them under a grid vertex is exactly 1 from a corner of each, and the two
// disagree on its side.
MeshGeometry facingSheets(int n) {
    std::vector<std::array<vec3, 3>> quads;
    for (float z : {-1.0f, 1.0f})
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float x = float(i), y = float(j);
                quads.push_back({vec3(x, y, z), vec3(x + 1, y, z), vec3(x + 1, y + 1, z)});
                quads.push_back({vec3(x, y, z), vec3(x + 1, y + 1, z), vec3(x, y + 1, z)});
            }
    return triangles(quads);
}

// A tie between triangles at one distance goes to the one the walk meets
// first. Sheets 2 apart and 2 wide split on z first, the lower sheet to the
// left child, which the walk takes first when both boxes are as near.
TEST(MeshDistanceFieldTests, ATieBetweenSheetsGoesToTheOneMetFirst) {
    const auto field = MeshDistanceField::make(facingSheets(2));
    ASSERT_TRUE(field);
    ASSERT_GT(field->nodeCount(), 1);
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) EXPECT_EQ(field->distance(float(i), float(j), 0), 1.0f) << i << " " << j;
    EXPECT_EQ(field->distance(1, 1, 0.25f), -0.75f);
    EXPECT_EQ(field->distance(1, 1, -0.25f), 0.75f);
}

// Every answer's bits, hashed, over cases where the order of the walk or the
// way its data is laid out could show: ties, slivers and doubled faces, points
// on and just off the surface, far away, and not finite at all; and the lower
// bounds of boxes around them. The hashes were taken from walks known to be
// right; any change of a single bit, sign included, changes them.
TEST(MeshDistanceFieldTests, AnswersKeepTheirBitsWhereTheWalkCouldShow) {
    const float inf = std::numeric_limits<float>::infinity();
    MeshGeometry tilted = MeshGeometry::plane(40, 37);
    for (MeshVertex& v : tilted.vertices) v.position = Quat::fromEulerDegrees({31, 17, 5}) * v.position + vec3(500, -20, 7);
    std::vector<std::array<vec3, 3>> slivers, doubled;
    for (int i = 0; i < 30; ++i) {
        const float x = float(i) * 0.1f;
        slivers.push_back({vec3(x, 0, 0), vec3(x + 0.1f, 0, 0), vec3(x + 0.05f, 1e-5f, 0)});
        slivers.push_back({vec3(x, 0, 0), vec3(x + 0.05f, 0, 1e-5f), vec3(x + 0.1f, 0, 0)});
        // The same face twice, once each way round, and a copy a hair above.
        doubled.push_back({vec3(x, 0, 0), vec3(x + 0.1f, 0, 0), vec3(x, 0.1f, 0)});
        doubled.push_back({vec3(x, 0, 0), vec3(x, 0.1f, 0), vec3(x + 0.1f, 0, 0)});
        doubled.push_back({vec3(x, 0, 1e-6f), vec3(x + 0.1f, 0, 1e-6f), vec3(x, 0.1f, 1e-6f)});
    }
    struct Case {
        const char* name;
        MeshGeometry mesh;
        uint64_t hash, bounds;
    };
    const Case cases[] = {
        {"cube", MeshGeometry::cube(1), 0x08c3446444c434d3ull, 0xd315b08f43c8b8e6ull},
        {"sphere", MeshGeometry::sphere(0.5f, 48, 24), 0x21f10d49103ca237ull, 0xf7d53cf428a55032ull},
        {"sheets", facingSheets(9), 0x3d67263ac3aa9faeull, 0xf278370a39689052ull},
        {"tilted far plane", tilted, 0xce5286d20bc3fcf7ull, 0x84dd4ba9ead2c8bcull},
        {"slivers", triangles(slivers), 0x17884ad46180ce65ull, 0x62068f512e54c84eull},
        {"doubled faces", triangles(doubled), 0xc475bed1e8af3424ull, 0x0088cac632e23c6cull},
    };
    for (const Case& c : cases) {
        const auto field = MeshDistanceField::make(c.mesh);
        ASSERT_TRUE(field) << c.name;
        const vec3 lo = field->lo(), hi = field->hi(), centre = (lo + hi) * 0.5f, extent = hi - lo;
        const float scale = std::max({extent.x, extent.y, extent.z});
        std::vector<vec3> points = {centre};
        // On every vertex, every edge's middle and just off them.
        for (std::size_t t = 0; t + 2 < c.mesh.indices.size(); t += 3)
            for (std::size_t k = 0; k < 3; ++k) {
                const vec3 a = c.mesh.vertices[c.mesh.indices[t + k]].position,
                           b = c.mesh.vertices[c.mesh.indices[t + (k + 1) % 3]].position;
                points.insert(points.end(), {a, (a + b) * 0.5f, a + vec3(1e-4f, -2e-4f, 3e-4f) * scale});
            }
        // Inside the box, around it, and a thousand and a million sizes out.
        std::mt19937 random(17);
        std::uniform_real_distribution<float> unit(-1, 1);
        for (float spread : {0.5f, 2.0f, 1e3f, 1e6f})
            for (int i = 0; i < 300; ++i) {
                // Drawn one by one: the order of a call's arguments is the compiler's.
                const float x = unit(random), y = unit(random), z = unit(random);
                points.push_back(centre + vec3(x, y, z) * (spread * scale));
            }
        for (float x : {0.0f, inf, -inf, sdfTestNaN, 3e38f})
            for (float y : {0.0f, -inf, sdfTestNaN})
                for (float z : {0.0f, inf, sdfTestNaN}) points.push_back(centre + vec3(x, y, z));
        FNV1a64 hash, bounds;
        for (vec3 p : points) {
            hash.addValue(field->distance(p.x, p.y, p.z));
            bounds.addValue(field->lowerBound(p - vec3(0.05f * scale), p + vec3(0.05f * scale)));
        }
        EXPECT_EQ(hash.value, c.hash) << c.name << ": 0x" << hash.hex();
        EXPECT_EQ(bounds.value, c.bounds) << c.name << ": 0x" << bounds.hex();
    }
}

// Nodes ruled out on their own axes must never hide the nearest triangle:
// thin flat patches, a bumpy ball far from the origin, slivers and a fold.
TEST(MeshDistanceFieldTests, FlatPatchesFarFromTheOriginKeepTheNearestTriangle) {
    MeshGeometry tilted = MeshGeometry::plane(1, 30);
    for (MeshVertex& v : tilted.vertices) v.position = Quat::fromEulerDegrees({31, 17, 5}) * v.position;
    MeshGeometry far = MeshGeometry::sphere(2, 40, 30);
    std::mt19937 bumps(3);
    std::uniform_real_distribution<float> bump(-0.05f, 0.05f);
    for (MeshVertex& v : far.vertices) v.position = v.position * (1 + bump(bumps)) + vec3(1000, -300, 50);
    std::vector<std::array<vec3, 3>> fan, fold;
    for (int i = 0; i < 40; ++i) {
        const float x = float(i) * 0.1f;
        fan.push_back({vec3(x, 0, 0), vec3(x + 0.1f, 0, 0), vec3(x + 0.05f, 1e-4f, 0)});
        fold.push_back({vec3(x, 0, 0), vec3(x + 0.1f, 0, 0), vec3(x, 0.5f, i % 2 ? 0.4f : -0.4f)});
    }
    const std::vector<MeshGeometry> meshes = {tilted, far, triangles(fan), triangles(fold)};
    std::mt19937 random(13);
    std::uniform_real_distribution<float> unit(0, 1);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const auto field = MeshDistanceField::make(meshes[m]);
        ASSERT_TRUE(field);
        const vec3 lo = field->lo(), hi = field->hi(), extent = hi - lo;
        const float scale = std::max({extent.x, extent.y, extent.z});
        for (int i = 0; i < 400; ++i) {
            // Half the points hug the surface, half spread to three sizes out.
            const float spread = i % 2 ? 3.0f : 0.02f;
            const MeshVertex& near = meshes[m].vertices[std::size_t(i * 7) % meshes[m].vertices.size()];
            const vec3 offset = vec3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f) * (spread * scale);
            const vec3 p = i % 2 ? (lo + hi) * 0.5f + offset : near.position + offset;
            const float d = field->distance(p.x, p.y, p.z);
            EXPECT_NEAR(std::fabs(d), bruteDistance(meshes[m], p), 2e-5f * (scale + length(offset)))
                << m << ": " << p.x << " " << p.y << " " << p.z;
        }
    }
}

// Bounds end twelve levels down: a mesh deep enough to reach that, one that
// is a single leaf, and one whose leaves sit at mixed depths; boxes of every
// size from inside the mesh to far off, and boxes that are not finite.
TEST(MeshDistanceFieldTests, LowerBoundsKeepTheirBitsAtEveryDepth) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::array<vec3, 3>> fan;
    for (int i = 0; i < 37; ++i) {
        const float x = float(i * i) * 0.01f;
        fan.push_back({vec3(x, 0, 0), vec3(x + 0.1f, 0, 0), vec3(x, 0.3f, float(i % 3) * 0.1f)});
    }
    struct Case {
        const char* name;
        MeshGeometry mesh;
        uint64_t bounds;
    };
    const Case cases[] = {
        {"fine sphere", MeshGeometry::sphere(0.5f, 160, 120), 0x02f35271d9f38627ull},
        {"one triangle", triangles({{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0.5f)}}), 0xad618f41cd5959dbull},
        {"uneven fan", triangles(fan), 0x41f95dadc0a952dbull},
    };
    for (const Case& c : cases) {
        const auto field = MeshDistanceField::make(c.mesh);
        ASSERT_TRUE(field) << c.name;
        const vec3 lo = field->lo(), hi = field->hi(), centre = (lo + hi) * 0.5f, extent = hi - lo;
        const float scale = std::max({extent.x, extent.y, extent.z});
        std::mt19937 random(23);
        std::uniform_real_distribution<float> unit(-1, 1), size(0, 1);
        FNV1a64 bounds;
        for (float spread : {0.3f, 1.0f, 4.0f, 1e4f})
            for (float half : {0.0f, 0.002f, 0.05f, 0.5f})
                for (int i = 0; i < 120; ++i) {
                    const float x = unit(random), y = unit(random), z = unit(random);
                    const float w = size(random), h = size(random), d = size(random);
                    const vec3 p = centre + vec3(x, y, z) * (spread * scale), reach = vec3(w, h, d) * (half * scale);
                    bounds.addValue(field->lowerBound(p - reach, p + reach));
                }
        for (float a : {0.0f, -inf, inf, 3e38f})
            for (float b : {0.0f, inf, -3e38f}) {
                bounds.addValue(field->lowerBound(vec3(a, 0, b), vec3(b, a, inf)));
                bounds.addValue(field->lowerBound(vec3(-inf), vec3(a, b, a)));
            }
        EXPECT_EQ(bounds.value, c.bounds) << c.name << ": 0x" << bounds.hex();
    }
}

TEST(MeshDistanceFieldTests, LowerBoundsNeverPassTheTrueDistance) {
    const MeshGeometry sphere = MeshGeometry::sphere(0.5f, 32, 16);
    const auto field = MeshDistanceField::make(sphere);
    ASSERT_TRUE(field);
    const vec3 vertex = sphere.vertices[40].position;
    EXPECT_EQ(field->lowerBound(vertex - vec3(0.01f), vertex + vec3(0.01f)), 0.0f);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> where(-2, 2), size(0, 0.5f), unit(0, 1);
    int positive = 0;
    for (int i = 0; i < 1000; ++i) {
        const vec3 lo(where(random), where(random), where(random));
        const vec3 hi = lo + vec3(size(random), size(random), size(random));
        const float bound = field->lowerBound(lo, hi);
        ASSERT_GE(bound, 0.0f);
        positive += bound > 0 ? 1 : 0;
        for (int s = 0; s < 8; ++s) {
            const vec3 p = lo + (hi - lo) * vec3(unit(random), unit(random), unit(random));
            EXPECT_LE(bound, std::fabs(field->distance(p.x, p.y, p.z)) + 1e-6f);
        }
    }
    EXPECT_GT(positive, 500);
    EXPECT_EQ(field->lowerBound({sdfTestNaN, 0, 0}, {1, 1, 1}), 0.0f);
}

TEST(MeshDistanceFieldTests, LeavesHoldAtMostFourTriangles) {
    std::vector<std::array<vec3, 3>> strip;
    for (int i = 0; i < 5; ++i) {
        const float x = float(i);
        strip.push_back({vec3(x, 0, 0), vec3(x + 1, 0, 0), vec3(x, 1, 0)});
    }
    auto four = MeshDistanceField::make(triangles({strip.begin(), strip.begin() + 4}));
    auto five = MeshDistanceField::make(triangles(strip));
    ASSERT_TRUE(four && five);
    EXPECT_EQ(four->nodeCount(), 1);
    EXPECT_EQ(five->nodeCount(), 3);
    EXPECT_NEAR(five->distance(4.2f, 0.2f, 2), 2.0f, 1e-6f);
}

TEST(MeshDistanceFieldTests, NoUsableTriangleGivesNoField) {
    EXPECT_FALSE(MeshDistanceField::make(MeshGeometry{}));
    MeshGeometry noIndices = MeshGeometry::cube(1);
    noIndices.indices.clear();
    EXPECT_FALSE(MeshDistanceField::make(noIndices));
    // A repeated corner and a zero-area sliver.
    EXPECT_FALSE(MeshDistanceField::make(triangles({{vec3(0, 0, 0), vec3(0, 0, 0), vec3(1, 0, 0)}})));
    EXPECT_FALSE(MeshDistanceField::make(triangles({{vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)}})));
    // Broken input: NaN and infinite corners, indices past the end, trailing indices.
    MeshGeometry bad = triangles({{vec3(sdfTestNaN, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)},
                                  {vec3(std::numeric_limits<float>::infinity(), 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)}});
    bad.indices.insert(bad.indices.end(), {0, 1, 77, 3, 4});
    EXPECT_FALSE(MeshDistanceField::make(bad));
    // A million coincident vertices weld to one.
    MeshGeometry heap;
    heap.vertices.assign(1'000'000, MeshVertex({1, 2, 3}, {0, 1, 0}, {}, {}));
    for (uint32_t i = 0; i < 999'999; i += 3) heap.indices.insert(heap.indices.end(), {i, i + 1, i + 2});
    EXPECT_FALSE(MeshDistanceField::make(heap));
    // With one good triangle beside the broken ones the field answers and a NaN query stays harmless.
    bad.vertices.push_back(MeshVertex({0, 0, 2}, {}, {}, {}));
    bad.vertices.push_back(MeshVertex({1, 0, 2}, {}, {}, {}));
    bad.vertices.push_back(MeshVertex({0, 1, 2}, {}, {}, {}));
    bad.indices.insert(bad.indices.begin() + 6, {6, 7, 8});
    const auto field = MeshDistanceField::make(bad);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->triangleCount(), 1);
    EXPECT_NEAR(field->distance(0.2f, 0.2f, 3), 1.0f, 1e-6f);
    EXPECT_FALSE(std::isnan(field->distance(sdfTestNaN, 0, 0)));
}

TEST(MeshDistanceFieldTests, CornersWithinOneWeldStepAreOneVertex) {
    // Weld step 2e-6 × the half extent 1.5: corners 4e-7 apart round to one
    // key, so the second triangle has two equal corners.
    const auto field = MeshDistanceField::make(triangles({{vec3(-1, -1, 0), vec3(1, -1, 0), vec3(1, 1, 0)},
                                                          {vec3(1, 1, 0), vec3(1 + 4e-7f, 1, 0), vec3(0, 2, 0)}}));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->triangleCount(), 1);
}

} // namespace
