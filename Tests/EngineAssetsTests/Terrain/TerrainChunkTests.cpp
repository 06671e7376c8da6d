#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssets/Terrain/TerrainChunkLanes.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/SplitMix64.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace quarn;

namespace {

Terrain chunkFlat(int64_t side, vec2 size, int64_t cells = 32) {
    Terrain t;
    t.resolution = side;
    t.size = size;
    t.chunkCells = cells;
    t.normalizeData();
    return t;
}

// Heights that vary in both directions, so every vertex differs.
Terrain chunkBumpy(int64_t side, int64_t cells) {
    Terrain t = chunkFlat(side, {float(side - 1), float(side - 1)}, cells);
    for (int64_t z = 0; z < side; ++z)
        for (int64_t x = 0; x < side; ++x)
            t.heightData[std::size_t(z * side + x)] = uint16_t((x * 7919 + z * 104729 + x * z * 31) % 65536);
    return t;
}

vec3 chunkFaceNormal(const MeshGeometry& mesh, std::size_t first) {
    const vec3 a = mesh.vertices[mesh.indices[first]].position, b = mesh.vertices[mesh.indices[first + 1]].position,
               c = mesh.vertices[mesh.indices[first + 2]].position;
    return cross(b - a, c - a);
}

} // namespace

TEST(TerrainChunks, CountsAndRangesShareBordersAndNarrowTheLast) {
    struct Case {
        int64_t side, cells, count;
        int64_t chunk;
        Terrain::VertexRange range;
    };
    const Case cases[] = {
        {129, 32, 4, 0, {0, 32}},    {129, 32, 4, 3, {96, 128}},  {130, 32, 5, 4, {128, 129}},
        {129, 1, 64, 1, {2, 4}},     {129, 1000, 1, 0, {0, 128}}, {1025, 256, 4, 3, {768, 1024}},
        {3, 32, 1, 0, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.side << " cells " << c.cells);
        const Terrain t = chunkFlat(c.side, {100, 100}, c.cells);
        EXPECT_EQ(t.chunkCounts(), (Terrain::ChunkCounts{c.count, c.count}));
        const std::optional<Terrain::ChunkRange> r = t.chunkRange(c.chunk, c.chunk);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->x, c.range);
        EXPECT_EQ(r->z, c.range);
    }
}

TEST(TerrainChunks, IndicesOutsideTheChunksGiveNothing) {
    const Terrain t = chunkBumpy(65, 32);
    const int64_t big = std::numeric_limits<int64_t>::max(), small = std::numeric_limits<int64_t>::min();
    const std::pair<int64_t, int64_t> bad[] = {{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {big, 0}, {small, small}};
    for (auto [cx, cz] : bad) {
        SCOPED_TRACE(testing::Message() << cx << ", " << cz);
        EXPECT_EQ(t.chunkRange(cx, cz), std::nullopt);
        EXPECT_EQ(t.chunkMesh(cx, cz, 0, 1), MeshGeometry());
        EXPECT_EQ(t.skirtDepth(cx, cz), 0);
        const ColliderShape shape = t.chunkCollider(cx, cz);
        ASSERT_NE(shape.as<ColliderShape::TriangleMesh>(), nullptr);
        EXPECT_TRUE(shape.as<ColliderShape::TriangleMesh>()->vertices->empty());
        EXPECT_TRUE(shape.as<ColliderShape::TriangleMesh>()->indices->empty());
    }
}

TEST(TerrainChunks, LevelsSkipVerticesAndKeepTheFarBorder) {
    const Terrain t = chunkBumpy(129, 32);
    const MeshGeometry level1 = t.chunkMesh(1, 1, 1, 0);
    EXPECT_EQ(level1.vertices.size(), 17u * 17u);
    EXPECT_EQ(level1.indices.size(), 512u * 3u);

    // A chunk of 0 … 5 at level 2 keeps the columns 0, 4 and 5.
    const Terrain small = chunkBumpy(6, 32);
    const MeshGeometry level2 = small.chunkMesh(0, 0, 2, 0);
    ASSERT_EQ(level2.vertices.size(), 9u);
    for (int j = 0; j < 3; ++j) {
        const int64_t x = j == 0 ? 0 : j == 1 ? 4 : 5;
        EXPECT_EQ(level2.vertices[std::size_t(j)].position.x, small.position(x, 0).x);
        EXPECT_EQ(level2.vertices[std::size_t(3 + j)].position.z, small.position(0, 4).y);
        EXPECT_EQ(level2.vertices[std::size_t(6 + j)].position.y, small.height(x, 5));
    }

    // Levels above 6 act as 6 and below 0 as 0.
    EXPECT_EQ(t.chunkMesh(0, 0, 9, 0), t.chunkMesh(0, 0, 6, 0));
    EXPECT_EQ(t.chunkMesh(0, 0, std::numeric_limits<int64_t>::max(), 0), t.chunkMesh(0, 0, 6, 0));
    EXPECT_EQ(t.chunkMesh(0, 0, -3, 0), t.chunkMesh(0, 0, 0, 0));
    EXPECT_EQ(t.chunkMesh(0, 0, 6, 0).vertices.size(), 4u);
    EXPECT_EQ(t.chunkMesh(0, 0, 0, 0).vertices.size(), 33u * 33u);
}

TEST(TerrainChunks, VerticesCarryTheGridAndFaceUp) {
    Terrain t = chunkBumpy(33, 16);
    t.size = {64, 32};
    t.heightRange = 5;
    const MeshGeometry mesh = t.chunkMesh(1, 0, 0, 0);
    ASSERT_EQ(mesh.vertices.size(), 17u * 17u);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const int64_t x = 16 + int64_t(i % 17), z = int64_t(i / 17);
        const MeshVertex& v = mesh.vertices[i];
        EXPECT_EQ(v.position, vec3(t.position(x, z).x, t.height(x, z), t.position(x, z).y));
        EXPECT_EQ(v.normal, t.normal(x, z));
        EXPECT_EQ(v.uv, vec2(float(x) / 32, float(z) / 32));
        EXPECT_NEAR(dot(v.normal, v.tangent.xyz()), 0, 1e-5f);
        EXPECT_NEAR(length(v.tangent.xyz()), 1, 1e-5f);
        EXPECT_GT(v.tangent.x, 0);
        EXPECT_EQ(v.tangent.w, 1);
    }
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) EXPECT_GT(chunkFaceNormal(mesh, i).y, 0) << i;

    // On flat ground the tangent is +x.
    EXPECT_EQ(chunkFlat(5, {4, 4}).chunkMesh(0, 0, 0, 0).vertices[6].tangent, vec4(1, 0, 0, 1));
}

TEST(TerrainChunks, WholeGridsMeshLikeVertexByVertex) {
    // A spare trailing height sends the same grid down the vertex-by-vertex
    // path; widths that leave part of a group of four, border chunks,
    // clamped neighbours and unusable height ranges must all agree.
    struct Grid {
        int64_t side, cells;
        float range;
    };
    const Grid grids[] = {{5, 2, 10},  {34, 7, 20}, {37, 16, 3}, {67, 32, 60},
                          {21, 5, 3e38f}, {21, 5, -3e38f}, {21, 5, 0}, {21, 5, -8}};
    for (const Grid& g : grids) {
        Terrain whole = chunkBumpy(g.side, g.cells);
        whole.heightRange = g.range;
        whole.size = {float(g.side) * 1.5f, float(g.side - 1)};
        whole.lods = 4;
        Terrain spare = whole;
        spare.heightData.push_back(0);
        const Terrain::ChunkCounts counts = whole.chunkCounts();
        for (int64_t lod = 0; lod < 4; ++lod)
            for (int64_t cz = 0; cz < counts.z; ++cz)
                for (int64_t cx = 0; cx < counts.x; ++cx) {
                    EXPECT_EQ(whole.chunkMesh(cx, cz, lod, 0.5f), spare.chunkMesh(cx, cz, lod, 0.5f))
                        << g.side << " " << g.cells << " " << g.range << " level " << lod << " chunk " << cx << ", "
                        << cz;
                    const float depth = whole.skirtDepth(cx, cz), spareDepth = spare.skirtDepth(cx, cz);
                    EXPECT_TRUE(depth == spareDepth || (std::isnan(depth) && std::isnan(spareDepth)))
                        << g.side << " " << g.range << " chunk " << cx << ", " << cz;
                }
    }
}

TEST(TerrainChunks, WideAndNarrowLanesGiveTheSameBytes) {
    if (!chunklanes::wideAvailable()) GTEST_SKIP() << "no eight-lane form on this processor";
    const bool widest = chunklanes::widestAvailable();
    // Inputs well beyond any grid's: zeros of both signs, subnormals,
    // overflowing slopes, infinities and NaN, so every fallback of the
    // normal and the tangent is taken in some lane.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {0, -0.0f, 1e-40f, -1e-40f, 1e-8f, 3e38f, -3e38f, inf, -inf, nan, 1, -1, 0.5f, 7};
    SplitMix64 random(5);
    auto pick = [&] {
        const float u = random.unit();
        if (u < 0.3f) return special[std::size_t(random.unit() * 13.99f)];
        return (random.unit() - 0.5f) * (u < 0.6f ? 2.0f : 2000.0f);
    };
    for (const std::size_t count : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 25u, 33u, 81u, 289u, 512u})
        for (const std::size_t columns : {2u, 3u, 9u, 17u, 33u, 257u})
            for (int round = 0; round < 6; ++round) {
                const std::size_t span = count + chunklanes::maxWidth, columnSpan = columns + chunklanes::maxWidth;
                std::vector<float> flat(6 * span), perColumn(4 * columnSpan);
                for (float& v : flat) v = pick();
                for (std::size_t j = 0; j < columns; ++j)
                    for (int a = 0; a < 4; ++a) perColumn[a * columnSpan + j] = pick();
                for (std::size_t j = columns; j < columnSpan; ++j)
                    for (int a = 0; a < 4; ++a) perColumn[a * columnSpan + j] = perColumn[a * columnSpan + j % columns];
                chunklanes::Run run;
                run.count = count, run.columns = columns, run.firstColumn = std::size_t(round) * 5 % columns;
                run.centre = flat.data(), run.across = run.centre + span, run.downward = run.across + span;
                run.stepZ = run.downward + span, run.worldZ = run.stepZ + span, run.uvZ = run.worldZ + span;
                run.stepX = perColumn.data(), run.halfX = run.stepX + columnSpan;
                run.worldX = run.halfX + columnSpan, run.uvX = run.worldX + columnSpan;
                run.cellX = pick(), run.reciprocals = round % 2 == 1;
                // Both forms write over the same bytes, so a record left unwritten differs too.
                auto made = [&](auto form) {
                    std::vector<float> work(6 * span);
                    run.work = work.data();
                    std::vector<MeshVertex> out(count + 1);
                    std::memset(static_cast<void*>(out.data()), 0xA5, out.size() * sizeof(MeshVertex));
                    form(run, out.data());
                    return out;
                };
                const std::vector<MeshVertex> narrow = made(chunklanes::vertices4), wide = made(chunklanes::vertices8);
                ASSERT_EQ(std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(MeshVertex)), 0)
                    << count << " vertices, " << columns << " columns, round " << round;
                if (!widest) continue;
                const std::vector<MeshVertex> sixteen = made(chunklanes::vertices16);
                ASSERT_EQ(std::memcmp(narrow.data(), sixteen.data(), narrow.size() * sizeof(MeshVertex)), 0)
                    << count << " vertices, " << columns << " columns, round " << round << ", sixteen lanes";
            }
}

TEST(TerrainChunks, HeightsConvertAsTheirQuotients) {
    // Every raw height at scales across the whole float range, subnormal
    // quotients, overflowing products, infinities and NaN included, against
    // the quotient it stands for.
    std::vector<uint16_t> raw(65536);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = uint16_t(i);
    std::vector<float> scales = {0, -0.0f, 1, 60, -8, 65535, 3e38f, -3e38f, 1e-45f, 1e-40f, 0x1p-100f, 0x1.fffffep-101f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    SplitMix64 random(11);
    for (int k = 0; k < 120; ++k) scales.push_back(std::ldexp(1 + random.unit(), int(random.unit() * 276) - 149));
    std::vector<float> out(raw.size() + 1);
    for (const float scale : scales) {
        out.back() = 7;
        chunklanes::metres(raw.data(), raw.size(), scale, out.data());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const float expected = scale * float(raw[i]) / 65535.0f;
            ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << scale << " at " << i;
        }
        ASSERT_EQ(out.back(), 7);
    }

    // Runs that end inside a group of eight or sixteen, starting anywhere:
    // only their own heights are written, each its quotient.
    for (std::size_t count = 0; count < 42; ++count)
        for (std::size_t start : {0u, 3u}) {
            std::vector<float> line(count + 10, 7);
            chunklanes::metres(raw.data() + 40000 + start, count, 60, line.data() + 5);
            for (std::size_t i = 0; i < line.size(); ++i) {
                const float expected = i >= 5 && i < count + 5 ? 60 * float(raw[40000 + start + i - 5]) / 65535.0f : 7;
                ASSERT_EQ(std::memcmp(&line[i], &expected, sizeof expected), 0) << count << " from " << start << " at " << i;
            }
        }
}

TEST(TerrainChunks, OnlyPowersOfTwoWithNormalReciprocalsMultiply) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float step;
        bool exact;
    };
    const Case cases[] = {{1, true},      {2, true},      {0.5f, true},  {-4, true},          {0x1p-126f, true},
                          {0x1p126f, true}, {0x1p127f, false}, {0x1p-127f, false}, {3, false}, {1.5f, false},
                          {0x1.000002p0f, false}, {0, false}, {-0.0f, false}, {inf, false},
                          {std::numeric_limits<float>::quiet_NaN(), false}};
    const float values[] = {1, -3, 0.1f, 7e37f, 3e38f, 1e-38f, 1e-45f, 0, inf};
    for (const Case& k : cases) {
        EXPECT_EQ(chunklanes::exactReciprocal(k.step), k.exact) << k.step;
        if (!k.exact) continue;
        for (const float v : values) {
            const float quotient = v / k.step, product = v * (1.0f / k.step);
            EXPECT_EQ(std::memcmp(&quotient, &product, sizeof product), 0) << v << " / " << k.step;
        }
    }
}

TEST(TerrainChunks, SkirtsHangOnlyBelowInnerBorders) {
    const Terrain t = chunkBumpy(65, 32);
    const std::size_t c = 33, grid = c * c, gridIndices = 6 * 32 * 32;
    struct Case {
        int64_t cx, cz;
        // Border rows of the skirts in order: first row, last row, first column, last column.
        std::vector<int> borders;
    };
    const Case cases[] = {{0, 0, {1, 3}}, {1, 1, {0, 2}}, {1, 0, {1, 2}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.cx << ", " << k.cz);
        const MeshGeometry plain = t.chunkMesh(k.cx, k.cz, 0, 0);
        const MeshGeometry skirted = t.chunkMesh(k.cx, k.cz, 0, 1.5f);
        ASSERT_EQ(skirted.vertices.size(), grid + k.borders.size() * c);
        ASSERT_EQ(skirted.indices.size(), gridIndices + k.borders.size() * 12 * 32);
        EXPECT_TRUE(std::equal(plain.indices.begin(), plain.indices.end(), skirted.indices.begin()));
        for (std::size_t s = 0; s < k.borders.size(); ++s) {
            const int border = k.borders[s];
            for (std::size_t i = 0; i < c; ++i) {
                const std::size_t source = border == 0   ? i
                                           : border == 1 ? (c - 1) * c + i
                                           : border == 2 ? i * c
                                                         : i * c + c - 1;
                MeshVertex expected = plain.vertices[source];
                expected.position.y -= 1.5f;
                EXPECT_EQ(skirted.vertices[grid + s * c + i], expected);
                // Spare bytes included: a copy touches nothing but the height.
                EXPECT_EQ(std::memcmp(&skirted.vertices[grid + s * c + i], &expected, sizeof expected), 0);
            }
            // The first step's twelve indices: both windings of one quad.
            const uint32_t a = border == 0 ? 0 : border == 1 ? uint32_t((c - 1) * c) : border == 2 ? 0 : uint32_t(c - 1);
            const uint32_t b = a + (border < 2 ? 1 : uint32_t(c)), cc = uint32_t(grid + s * c);
            const std::vector<uint32_t> first(skirted.indices.begin() + std::ptrdiff_t(gridIndices + s * 12 * 32),
                                              skirted.indices.begin() + std::ptrdiff_t(gridIndices + s * 12 * 32 + 12));
            EXPECT_EQ(first, (std::vector<uint32_t>{a, cc, b, b, cc, cc + 1, a, b, cc, b, cc + 1, cc}));
        }
    }

    // One chunk has no inner border; a skirt that is not a positive finite depth adds nothing.
    const Terrain one = chunkBumpy(17, 32);
    EXPECT_EQ(one.chunkMesh(0, 0, 0, 100), one.chunkMesh(0, 0, 0, 0));
    for (float skirt : {-1.0f, NAN, INFINITY}) EXPECT_EQ(t.chunkMesh(1, 1, 0, skirt), t.chunkMesh(1, 1, 0, 0));

    // All four sides: c·r + 2c + 2r vertices, 6(c−1)(r−1) + 24(c−1) + 24(r−1) indices.
    const Terrain three = chunkBumpy(97, 32);
    const MeshGeometry middle = three.chunkMesh(1, 1, 2, 1);
    EXPECT_EQ(middle.vertices.size(), 9u * 9 + 2 * 9 + 2 * 9);
    EXPECT_EQ(middle.indices.size(), 6u * 8 * 8 + 24 * 8 + 24 * 8);
}

TEST(TerrainChunks, IndicesStayTheirChunksAcrossSizesSidesAndLevels) {
    // Chunks of one shape share their index lists, so shapes that differ
    // only in their skirts, their last narrow chunk or their level are
    // met in turn, and with chunks of 256 cells enough lists to outgrow
    // what is kept; each list must still be its own chunk's.
    auto expected = [](const Terrain& t, int64_t cx, int64_t cz, int64_t lod) {
        const Terrain::ChunkRange range = *t.chunkRange(cx, cz);
        const int64_t step = int64_t(1) << lod;
        auto kept = [step](Terrain::VertexRange span) {
            return uint32_t((span.last - span.first + step - 1) / step + 1);
        };
        const uint32_t c = kept(range.x), r = kept(range.z);
        const Terrain::ChunkCounts counts = t.chunkCounts();
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i + 1 < r; ++i)
            for (uint32_t j = 0; j + 1 < c; ++j) {
                const uint32_t a = i * c + j, b = a + c;
                list.insert(list.end(), {a, b, a + 1, a + 1, b, b + 1});
            }
        uint32_t base = c * r;
        auto skirt = [&](bool present, uint32_t start, uint32_t stride, uint32_t count) {
            if (!present) return;
            for (uint32_t k = 0; k + 1 < count; ++k) {
                const uint32_t a = start + k * stride, b = a + stride, cc = base + k;
                list.insert(list.end(), {a, cc, b, b, cc, cc + 1, a, b, cc, b, cc + 1, cc});
            }
            base += count;
        };
        skirt(cz >= 1, 0, 1, c);
        skirt(cz < counts.z - 1, (r - 1) * c, 1, c);
        skirt(cx >= 1, 0, c, r);
        skirt(cx < counts.x - 1, c - 1, c, r);
        return list;
    };
    struct Grid {
        int64_t side, cells;
        std::vector<int64_t> levels;
    };
    const Grid grids[] = {{3, 2, {0, 1}}, {40, 7, {0, 1, 2, 3}}, {67, 32, {0, 2, 1, 0}}, {1025, 256, {0, 1, 0}}};
    for (const Grid& g : grids) {
        const Terrain t = chunkBumpy(g.side, g.cells);
        const Terrain::ChunkCounts counts = t.chunkCounts();
        for (const int64_t lod : g.levels)
            for (int64_t cz = 0; cz < counts.z; ++cz)
                for (int64_t cx = 0; cx < counts.x; ++cx)
                    ASSERT_EQ(t.chunkMesh(cx, cz, lod, 1).indices, expected(t, cx, cz, lod))
                        << g.side << " " << g.cells << " level " << lod << " chunk " << cx << ", " << cz;
    }
}

TEST(TerrainChunks, SkirtDepthCoversTheCoarserEdges) {
    Terrain t = chunkFlat(65, {128, 64}, 32);
    t.lods = 1;
    EXPECT_EQ(t.skirtDepth(0, 0), 0);
    t.lods = 2;
    EXPECT_FLOAT_EQ(t.skirtDepth(0, 0), 0.25f * 1);

    // One raised vertex on the first row: the coarser levels' straight edges
    // miss it where it is skipped (x = 3; x = 2 from level 2, x = 4 from
    // level 3) or lean toward it where it is kept. The error is a fraction
    // of its height.
    const float raw = 65535, unit = t.heightRange;
    for (auto [x, lods, error] : {std::tuple{3, 2, 1.0f}, {2, 2, 0.5f}, {2, 3, 1.0f}, {4, 3, 0.75f}, {4, 4, 1.0f},
                                  {4, 9, 1.0f}, {8, 4, 0.875f}}) {
        SCOPED_TRACE(testing::Message() << "x " << x << " lods " << lods);
        Terrain bump = t;
        bump.lods = lods;
        bump.heightData[std::size_t(x)] = uint16_t(raw);
        EXPECT_FLOAT_EQ(bump.skirtDepth(0, 0), 2 * error * unit + 0.25f);
    }
    // The other chunk never sees the bump.
    Terrain bump = t;
    bump.lods = 3;
    bump.heightData[3] = uint16_t(raw);
    EXPECT_FLOAT_EQ(bump.skirtDepth(1, 0), 0.25f);
    // The last column and row count too.
    bump.heightData[3] = 0;
    bump.heightData[std::size_t(5 * 65 + 32)] = uint16_t(raw);
    EXPECT_FLOAT_EQ(bump.skirtDepth(0, 0), 2 * unit + 0.25f);
    EXPECT_FLOAT_EQ(bump.skirtDepth(1, 0), 2 * unit + 0.25f);
}

TEST(TerrainChunks, LevelDistancesDoubleFromOneAndAHalfChunks) {
    Terrain t = chunkFlat(129, {128, 128}, 32);
    struct Case {
        int64_t lods;
        float distance;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {1, 0, {}},           {0, 50, {}},           {3, 0, {48, 96}}, {9, 0, {48, 96, 192}},
        {4, 10, {10, 20, 40}}, {2, -5, {48}},         {2, NAN, {48}},   {2, INFINITY, {48}},
    };
    for (const Case& c : cases) {
        t.lods = c.lods;
        t.lodDistance = c.distance;
        EXPECT_EQ(t.lodDistances(), c.expected) << c.lods << " " << c.distance;
    }
    t.size = {256, 64};
    t.lodDistance = 0;
    t.lods = 2;
    EXPECT_EQ(t.lodDistances(), std::vector<float>{96});
}

TEST(TerrainChunks, CollidersAndTheFullMeshFollowTheChunks) {
    Terrain t = chunkBumpy(65, 32);
    t.colliderLod = 1;
    const MeshGeometry mesh = t.chunkMesh(1, 0, 1, 0);
    const ColliderShape shape = t.chunkCollider(1, 0);
    const ColliderShape::TriangleMesh* tri = shape.as<ColliderShape::TriangleMesh>();
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(*tri->indices, mesh.indices);
    ASSERT_EQ(tri->vertices->size(), mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) EXPECT_EQ((*tri->vertices)[i], mesh.vertices[i].position);
    t.colliderLod = 40;
    EXPECT_EQ(t.chunkCollider(1, 0), t.chunkCollider(1, 0));
    EXPECT_EQ(t.chunkCollider(1, 0).as<ColliderShape::TriangleMesh>()->vertices->size(), 4u);

    const MeshGeometry whole = t.fullMesh(1);
    std::size_t vertices = 0, indices = 0;
    for (int64_t cz = 0; cz < 2; ++cz)
        for (int64_t cx = 0; cx < 2; ++cx) {
            const MeshGeometry chunk = t.chunkMesh(cx, cz, 1, 0);
            for (std::size_t i = 0; i < chunk.indices.size(); ++i)
                ASSERT_EQ(whole.indices[indices + i], chunk.indices[i] + vertices);
            for (std::size_t i = 0; i < chunk.vertices.size(); ++i)
                ASSERT_EQ(whole.vertices[vertices + i], chunk.vertices[i]);
            vertices += chunk.vertices.size();
            indices += chunk.indices.size();
        }
    EXPECT_EQ(whole.vertices.size(), vertices);
    EXPECT_EQ(whole.indices.size(), indices);
}

TEST(TerrainChunks, CollidersHoldBodiesOnTheGround) {
    const Terrain t = Terrain::generated({96, 96}, 49, 11, 1, 30);
    ASSERT_EQ(t.chunkCounts(), (Terrain::ChunkCounts{2, 2}));
    PhysicsWorld world;
    for (int64_t cz = 0; cz < 2; ++cz)
        for (int64_t cx = 0; cx < 2; ++cx) {
            BodyDescriptor ground;
            ground.motion = MotionType::staticBody;
            ground.shape = t.chunkCollider(cx, cz);
            world.addBody(ground);
        }

    // Downward rays over grid vertices of every chunk meet the ground at the
    // sampled height (inside a cell the triangles and the bilinear blend part).
    const float step = t.heightRange / 65535;
    for (int64_t z = 1; z < 49; z += 5)
        for (int64_t x = 2; x < 49; x += 5) {
            const vec2 p = t.position(x, z);
            const std::optional<RaycastHit> hit = world.raycast(Ray{{p.x, 100, p.y}, {0, -1, 0}}, 200);
            ASSERT_TRUE(hit) << x << ", " << z;
            EXPECT_NEAR(hit->point.y, t.heightAt(p.x, p.y), step + 1e-4f) << x << ", " << z;
        }

    // A sphere dropped where four chunks meet (vertex 32 lies at 16 m)
    // settles on the ground instead of falling through a seam.
    BodyDescriptor ball;
    ball.shape = ColliderShape::sphere(0.5f);
    ball.linearDamping = 0.5f;
    ball.angularDamping = 2;
    ball.pose.position = {16, t.heightAt(16, 16) + 2, 16};
    const BodyID id = world.addBody(ball);
    for (int i = 0; i < 900; ++i) {
        world.step(1.0f / 60);
        if (i < 840) continue;
        const vec3 at = world.pose(id)->position;
        const float above = at.y - t.heightAt(at.x, at.z);
        ASSERT_GT(above, 0.3f) << at.x << ", " << at.z;
        ASSERT_LT(above, 0.9f) << at.x << ", " << at.z;
    }
    EXPECT_LT(length(world.linearVelocity(id)), 1.0f);
}
