#include "EngineMeshBuild/Bakes/MeshBuildAO.h"

#include "EngineMeshBuildTests/Bakes/BakeFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;
using namespace quarn::baketest;

namespace {

constexpr float aoNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float aoInf = std::numeric_limits<float>::infinity();

MeshBuildAO::Placed placedAt(MeshGeometry mesh, vec3 translation = {}, Quat rotation = Quat::identity, float wear = 0) {
    return {std::move(mesh), rotation, translation, wear};
}

float lowest(const std::vector<float>& values) {
    float m = 1;
    for (float v : values) m = std::min(m, v);
    return m;
}

// A floor of 1 m in XZ and a wall standing on its back edge, facing +z.
std::vector<MeshBuildAO::Placed> innerCorner(float wear) {
    const Quat upright(1.5707963f, vec3(1, 0, 0));  // +y turns to +z
    return {placedAt(MeshGeometry::plane(1, 8), {}, Quat::identity, wear),
            placedAt(MeshGeometry::plane(1, 8), {0, 0.5f, -0.5f}, upright, wear)};
}

TEST(MeshBuildAOTests, DirectionsAreTheUnitSpiralWithOnlyTheLastLifted) {
    const auto& d = MeshBuildAO::directions();
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_NEAR(length(d[i]), 1.0f, 1e-6f) << i;
        EXPECT_GT(d[i].z, 0.2f) << i;
    }
    // r = sqrt(23.5 / 24): z = sqrt(1 − r²) ≈ 0.144 is lifted to z^0.2 before normalising.
    const float r = std::sqrt(23.5f / 24), z = std::pow(std::sqrt(1 - r * r), 0.2f);
    EXPECT_NEAR(d[23].z, z / std::sqrt(r * r + z * z), 1e-6f);
    EXPECT_NEAR(d[0].z, std::sqrt(1 - 0.5f / 24), 1e-6f);
}

TEST(MeshBuildAOTests, AFlatQuadStaysOpenAndStoresAsOne) {
    auto baked = MeshBuildAO::bake({placedAt(MeshGeometry::plane(1, 4))}, {0.5f, 0.05f});
    ASSERT_EQ(baked.size(), 1u);
    ASSERT_EQ(baked[0].size(), 25u);
    for (float v : baked[0]) EXPECT_EQ(v, 1.0f);
    MeshGeometry mesh = MeshGeometry::plane(1, 4);
    MeshBuildAO::store(baked[0], mesh);
    for (const MeshVertex& v : mesh.vertices) EXPECT_EQ(std::fabs(v.tangent.w), 1.0f);
}

TEST(MeshBuildAOTests, AnInnerCornerDarkensAndWearSharpensIt) {
    // The wall must face the floor's open side for the corner to be inside.
    const auto corner = innerCorner(0);
    const vec3 wallNormal = corner[1].rotation * corner[1].geometry.vertices[0].normal;
    ASSERT_NEAR(wallNormal.z, 1.0f, 1e-6f);
    const auto plain = MeshBuildAO::bake(corner, {0.5f, 0.02f});
    const auto worn = MeshBuildAO::bake(innerCorner(1), {0.5f, 0.02f});
    std::size_t onCorner = 0, farEdge = 0;
    for (std::size_t v = 0; v < corner[0].geometry.vertices.size(); ++v) {
        const vec3 p = corner[0].geometry.vertices[v].position;
        if (std::fabs(p.x) < 1e-6f && std::fabs(p.z + 0.5f) < 1e-6f) onCorner = v;
        if (std::fabs(p.x) < 1e-6f && std::fabs(p.z - 0.5f) < 1e-6f) farEdge = v;
    }
    ASSERT_NE(onCorner, farEdge);
    EXPECT_LT(plain[0][onCorner], 0.95f);
    EXPECT_LT(worn[0][onCorner], plain[0][onCorner] - 0.02f);
    // The floor's far edge, beyond reach of the wall, stays open.
    EXPECT_EQ(plain[0][farEdge], 1.0f);
}

TEST(MeshBuildAOTests, HitsWeighByDistanceAndNothingPastReachOccludes) {
    // A full grid: every ray hits at its first step.
    const std::vector<uint8_t> full(8 * 8 * 8, 1);
    const MeshBuildAO::Point point{{0.4f, 0.4f, 0.4f}, {0, 0, 1}};
    const float start = 0.25f, reach = 1;
    const float first = MeshBuildAO::occlusionAt(point, full, {8, 8, 8}, {0, 0, 0}, 0.1f, reach, 0.08f, start, 10, 1);
    EXPECT_NEAR(first, 1 - (0.35f + 0.65f * (1 - start / reach)), 1e-5f);
    EXPECT_NEAR(MeshBuildAO::occlusionAt(point, full, {8, 8, 8}, {0, 0, 0}, 0.1f, reach, 0.08f, start, 10, 2.2f),
                std::pow(first, 2.2f), 1e-5f);

    // A quad 2 m above a floor: out of reach at 0.5, in reach at 4.
    std::vector<MeshBuildAO::Placed> roofed{placedAt(MeshGeometry::plane(1, 2)),
                                            placedAt(MeshGeometry::plane(3, 2), {0, 2, 0}, Quat(3.1415925f, {1, 0, 0}))};
    const auto outOfReach = MeshBuildAO::bake(roofed, {0.5f, 0.05f});
    for (float v : outOfReach[0]) EXPECT_EQ(v, 1.0f);
    const auto reached = MeshBuildAO::bake(roofed, {4, 0.05f})[0];
    // Far hits count little more than 0.35 each: the centre loses about that share.
    EXPECT_LT(reached[4], 0.95f);
    EXPECT_GT(reached[4], 0.5f);
}

TEST(MeshBuildAOTests, ZeroAndNonFiniteNormalsFaceUp) {
    // Occupied where z ≥ 5: the up normal (0, 1, 0) sends half the rays into it.
    std::vector<uint8_t> grid(10 * 10 * 10, 0);
    for (int z = 5; z < 10; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) grid[std::size_t(x + 10 * (y + 10 * z))] = 1;
    auto at = [&](vec3 n) {
        return MeshBuildAO::occlusionAt({{0.5f, 0.05f, 0.45f}, n}, grid, {10, 10, 10}, {0, 0, 0}, 0.1f, 1, 0.08f,
                                        0.25f, 12, 1);
    };
    const float up = at({0, 1, 0});
    EXPECT_LT(up, 1.0f);
    EXPECT_NE(at({0, 0, -1}), up);
    for (vec3 n : {vec3(0, 0, 0), vec3(aoNaN, 0, 0), vec3(0, aoInf, 0), vec3(1e-8f, 0, 0)}) EXPECT_EQ(at(n), up);
}

TEST(MeshBuildAOTests, RaySetsShareOutTheDirectionsAndAverageToAllOfThem) {
    // A sparse random grid, so rays hit at every distance and some miss.
    const std::array<int64_t, 3> dims{24, 16, 20};
    std::vector<uint8_t> grid(std::size_t(dims[0] * dims[1] * dims[2]));
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (uint8_t& c : grid) c = next() < 0.04f;
    for (int k = 0; k < 200; ++k) {
        const MeshBuildAO::Point point{{next() * 2.4f, next() * 1.6f, next() * 2}, {next() - 0.5f, next() - 0.5f, next() - 0.5f}};
        auto at = [&](std::size_t first, std::size_t stride) {
            return MeshBuildAO::occlusionAt(point, grid, dims, {0, 0, 0}, 0.1f, 1, 0.08f, 0.25f, 12, 1, first, stride);
        };
        const float all = at(0, 1);
        for (std::size_t sets : {2u, 3u, 4u, 24u}) {
            float sum = 0;
            for (std::size_t first = 0; first < sets; ++first) sum += at(first, sets);
            EXPECT_NEAR(sum / float(sets), all, 1e-5f) << k << " " << sets;
        }
    }
}

TEST(MeshBuildAOTests, VerticesTakingTurnsOverTheRaysBakeCloseToAllRaysEverywhere) {
    std::vector<MeshBuildAO::Placed> placed;
    for (const PartMesh& part : importedPartMeshes())
        placed.push_back(placedAt(part.mesh, part.position, Quat::fromEulerDegrees(part.rotation), 0.5f));
    placed.push_back(placedAt(MeshGeometry::sphere(0.4f, 48, 24), {0, 0.3f, 0}));
    const auto shared = MeshBuildAO::bake(placed, {0.3f, 0.02f});
    const auto every = MeshBuildAO::bake(placed, {0.3f, 0.02f, 1});
    double sum = 0, largest = 0;
    std::size_t count = 0, differ = 0;
    for (std::size_t m = 0; m < placed.size(); ++m) {
        ASSERT_EQ(shared[m].size(), every[m].size());
        for (std::size_t v = 0; v < shared[m].size(); ++v) {
            const double d = std::fabs(double(shared[m][v]) - double(every[m][v]));
            sum += d;
            largest = std::max(largest, d);
            differ += d > 0;
            ++count;
        }
    }
    ASSERT_GT(count, 0u);
    EXPECT_GT(differ, 0u);  // the default does take turns
    EXPECT_LT(sum / double(count), 0.01);
    EXPECT_LT(largest, 0.12);
}

TEST(MeshBuildAOTests, SmoothingReadsOnlyThePreviousPass) {
    // One triangle: the first pass gives every corner the mean, the second keeps it.
    const auto s = MeshBuildAO::smoothed({0, 0.3f, 0.9f}, {0, 1, 2});
    for (float v : s) EXPECT_NEAR(v, 0.4f, 1e-6f);
    // A fan of two triangles sharing 0–1; an out-of-range triangle and trailing indices count nothing.
    const auto fan = MeshBuildAO::smoothed({1, 1, 0, 0}, {0, 1, 2, 0, 1, 3, 0, 9, 1, 2});
    // Pass 1: v0 = (1 + 1 + 0 + 1 + 0) / 5 = 0.6, v2 = (0 + 1 + 1) / 3.
    EXPECT_NEAR(fan[2], (2.0f / 3 + 0.6f + 0.6f) / 3, 1e-6f);
    EXPECT_NEAR(fan[0], (0.6f + 0.6f + 2.0f / 3 + 0.6f + 2.0f / 3) / 5, 1e-6f);
}

TEST(MeshBuildAOTests, StoreKeepsTheHandednessAndRefusesAWrongLength) {
    MeshGeometry mesh = MeshGeometry::plane(1, 1);
    ASSERT_FALSE(mesh.hasTangents());
    const MeshGeometry before = mesh;
    MeshBuildAO::store({0.5f, 0.5f}, mesh);
    EXPECT_EQ(mesh, before);

    MeshBuildAO::store({0, 0.5f, 2, aoNaN}, mesh);
    ASSERT_TRUE(mesh.hasTangents());  // generated first
    EXPECT_EQ(std::fabs(mesh.vertices[0].tangent.w), 0.05f);
    EXPECT_EQ(std::fabs(mesh.vertices[1].tangent.w), 0.5f);
    EXPECT_EQ(std::fabs(mesh.vertices[2].tangent.w), 1.0f);
    EXPECT_EQ(std::fabs(mesh.vertices[3].tangent.w), 1.0f);

    for (MeshVertex& v : mesh.vertices) v.tangent = {1, 0, 0, -1};
    MeshBuildAO::store({0, 0.7f, 1, 1}, mesh);
    EXPECT_EQ(mesh.vertices[0].tangent.w, -0.05f);
    EXPECT_EQ(mesh.vertices[1].tangent.w, -0.7f);
}

TEST(MeshBuildAOTests, EmptyInputsGiveEmptyAnswersInPlace) {
    EXPECT_TRUE(MeshBuildAO::bake({}, {0.5f, 0.05f}).empty());
    const auto baked = MeshBuildAO::bake({placedAt(MeshGeometry{}), placedAt(MeshGeometry::cube(1)), placedAt({})},
                                         {0.5f, 0.05f});
    ASSERT_EQ(baked.size(), 3u);
    EXPECT_TRUE(baked[0].empty());
    EXPECT_EQ(baked[1].size(), 24u);
    EXPECT_TRUE(baked[2].empty());
}

TEST(MeshBuildAOTests, MarchingHandsOnEveryMeshOnceWhateverItsSize) {
    // Empty meshes have no block to finish them, a sphere has many.
    const std::vector<MeshBuildAO::Placed> placed{placedAt(MeshGeometry{}), placedAt(MeshGeometry::cube(1)),
                                                  placedAt(MeshGeometry::sphere(0.4f, 48, 24), {0, 0.3f, 0}),
                                                  placedAt({})};
    for (const bool usable : {true, false}) {
        for (const MeshBuildAO::BlockLoop loop : {MeshBuildAO::BlockLoop(&quarn::concurrentPerform), &oneWorker}) {
            std::vector<std::atomic<int>> calls(placed.size());
            std::vector<std::size_t> sizes(placed.size());
            std::vector<char> smoothing(placed.size());
            MeshBuildAO::marched(
                placed, {0.5f, usable ? 0.05f : aoNaN},
                [&](std::size_t m, std::vector<float>&& values, bool smooth) {
                    ++calls[m];
                    sizes[m] = values.size();
                    smoothing[m] = smooth;
                },
                loop);
            for (std::size_t m = 0; m < placed.size(); ++m) {
                EXPECT_EQ(calls[m].load(), 1) << m << " " << usable;
                EXPECT_EQ(sizes[m], placed[m].geometry.vertices.size()) << m;
                EXPECT_EQ(bool(smoothing[m]), usable) << m;
            }
        }
    }
}

TEST(MeshBuildAOTests, UnusableScalesAndBadMeshesLeaveVerticesOpen) {
    const std::vector<MeshBuildAO::Placed> corner = innerCorner(0);
    for (MeshBuildAO::Scale s : {MeshBuildAO::Scale{aoNaN, 0.02f}, {0.5f, aoNaN}, {0.5f, 0}, {-1, 0.02f}, {0.5f, aoInf},
                                 {aoInf, 0.02f}}) {
        const auto baked = MeshBuildAO::bake(corner, s);
        ASSERT_EQ(baked.size(), 2u);
        ASSERT_EQ(baked[0].size(), 81u);
        for (float v : baked[0]) EXPECT_EQ(v, 1.0f) << s.reach << " " << s.cell;
    }
    // A tiny cell grows until the grid fits instead of asking for terabytes.
    const auto tiny = MeshBuildAO::bake(corner, {0.5f, 1e-30f});
    ASSERT_EQ(tiny[0].size(), 81u);
    for (float v : tiny[0]) EXPECT_TRUE(v >= 0 && v <= 1);

    // Non-finite positions and normals, indices past the end, trailing indices.
    MeshGeometry bad = MeshGeometry::plane(1, 4);
    bad.vertices[0].position = {aoNaN, 0, 0};
    bad.vertices[1].position = {aoInf, 0, 0};
    bad.vertices[2].position = {0, -aoInf, 0};
    bad.vertices[3].normal = {aoNaN, aoNaN, aoNaN};
    bad.vertices[4].normal = {0, 0, 0};
    bad.indices.insert(bad.indices.end(), {0, 99, 1, 3, 4});
    const auto baked = MeshBuildAO::bake({placedAt(bad), placedAt(MeshGeometry::cube(0.3f), {0, 0.5f, 0})}, {1, 0.05f});
    ASSERT_EQ(baked[0].size(), bad.vertices.size());
    for (float v : baked[0]) EXPECT_TRUE(v >= 0 && v <= 1) << v;
    EXPECT_EQ(baked[0][0], baked[0][0]);  // not NaN

    // Only non-finite points: nothing to bake against, every vertex open.
    MeshGeometry lost = MeshGeometry::plane(1, 1);
    for (MeshVertex& v : lost.vertices) v.position = {aoNaN, aoNaN, aoNaN};
    EXPECT_EQ(MeshBuildAO::bake({placedAt(lost)}, {1, 0.05f})[0], std::vector<float>(4, 1.0f));

    // A million coincident vertices on one triangle.
    MeshGeometry heap;
    heap.vertices.assign(1'000'000, MeshVertex({0.1f, 0.2f, 0.3f}, {0, 1, 0}, {}, {}));
    heap.indices = {0, 1, 2};
    const auto piled = MeshBuildAO::bake({placedAt(heap)}, {0.2f, 0.05f});
    ASSERT_EQ(piled[0].size(), heap.vertices.size());
    EXPECT_EQ(piled[0][999'999], piled[0][5]);
}

TEST(MeshBuildAOTests, LargeMeshesSmoothOnTheWorkersToTheSerialBits) {
    // A floor large enough to be smoothed in ranges of vertices, under a ball.
    const MeshGeometry ground = MeshGeometry::plane(1, 150);
    const std::size_t corners = ground.indices.size(), last = ground.vertices.size() - 1;
    MeshGeometry junk = ground;
    // Out of range, a corner used twice, one triangle reaching across the
    // whole mesh, and trailing indices.
    junk.indices.insert(junk.indices.end(), {0, uint32_t(last + 1), 1, 5, 5, 6, 0, uint32_t(last), uint32_t(last / 2), 7, 8});
    MeshGeometry scattered = ground;
    // Triangles in an order that jumps across the vertices.
    const std::size_t triangles = corners / 3;
    for (std::size_t t = 0; t < triangles; ++t)
        for (std::size_t k = 0; k < 3; ++k)
            scattered.indices[3 * t + k] = ground.indices[3 * (t * 7919 % triangles) + k];
    for (const MeshGeometry* mesh : std::initializer_list<const MeshGeometry*>{&ground, &junk, &scattered}) {
        const std::vector<MeshBuildAO::Placed> placed{placedAt(*mesh),
                                                      placedAt(MeshGeometry::sphere(0.3f, 24, 12), {0, 0.2f, 0})};
        const MeshBuildAO::Scale scale{0.3f, 0.02f};
        for (const MeshBuildAO::BlockLoop loop : {MeshBuildAO::BlockLoop(&quarn::concurrentPerform), &oneWorker}) {
            std::vector<std::vector<float>> serial(placed.size());
            MeshBuildAO::marched(
                placed, scale,
                [&](std::size_t m, std::vector<float>&& values, bool smoothing) {
                    serial[m] = smoothing ? MeshBuildAO::smoothed(values, placed[m].geometry.indices) : values;
                },
                loop);
            const auto baked = MeshBuildAO::bake(placed, scale, loop);
            ASSERT_EQ(baked.size(), serial.size());
            for (std::size_t m = 0; m < baked.size(); ++m) {
                ASSERT_EQ(baked[m].size(), placed[m].geometry.vertices.size());
                EXPECT_EQ(std::memcmp(baked[m].data(), serial[m].data(), baked[m].size() * sizeof(float)), 0)
                    << m << " " << mesh->indices.size();
            }
            EXPECT_LT(lowest(baked[0]), 0.9f);
        }
    }
}

TEST(MeshBuildAOTests, OneWorkerAndAllWorkersBakeTheSameBits) {
    std::vector<MeshBuildAO::Placed> placed;
    for (const PartMesh& part : importedPartMeshes())
        placed.push_back(placedAt(part.mesh, part.position, Quat::fromEulerDegrees(part.rotation), 0.5f));
    placed.push_back(placedAt(MeshGeometry::sphere(0.4f, 48, 24), {0, 0.3f, 0}));
    ASSERT_GE(placed.size(), 6u);
    const MeshBuildAO::Scale scale{0.3f, 0.02f};
    const auto shared = MeshBuildAO::bake(placed, scale);
    const auto single = MeshBuildAO::bake(placed, scale, &oneWorker);
    ASSERT_EQ(shared.size(), single.size());
    bool anyOccluded = false;
    for (std::size_t m = 0; m < shared.size(); ++m) {
        ASSERT_EQ(shared[m].size(), placed[m].geometry.vertices.size());
        EXPECT_EQ(std::memcmp(shared[m].data(), single[m].data(), shared[m].size() * sizeof(float)), 0) << m;
        anyOccluded = anyOccluded || lowest(shared[m]) < 0.9f;
    }
    EXPECT_TRUE(anyOccluded);
}

} // namespace
