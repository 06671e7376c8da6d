/*
 * Checks the read-only queries of a terrain: where vertices lie, and which height, normal, slope,
 * layer weight and brush window belong to a point. The terrain is centred on the origin, and
 * points off the grid read its nearest border. The queries must also cope with data that was never
 * normalised, such as short arrays, missing paint or a scale that is not a number.
 */
#include "EngineAssets/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace quarn;

namespace {

// A flat terrain of the given side and size at `raw` everywhere.
Terrain flat(int64_t side, vec2 size, uint16_t raw = 0) {
    // normalizeData sizes the heights from the resolution, so it has to run before they are
    // filled.
    Terrain t;
    t.resolution = side;
    t.size = size;
    t.normalizeData();
    t.heightData.assign(t.heightData.size(), raw);
    return t;
}

void expectNearOnGrid(vec3 a, vec3 b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(TerrainGrid, PlacesVerticesAcrossTheSize) {
    Terrain t = flat(3, {2, 2});
    EXPECT_EQ(t.position(0, 0), vec2(-1, -1));
    EXPECT_EQ(t.position(2, 2), vec2(1, 1));
    // Positions are not clamped: vertex 4 of a grid that ends at 2 lies at -1 + 4 = 3.
    EXPECT_EQ(t.position(4, -2), vec2(3, -3));
    EXPECT_EQ(t.cellSize(), vec2(1, 1));
    // A size that does not divide counts as a millimetre.
    t.size = {0, NAN};
    // A millimetre across two cells gives 0.0005 m each.
    EXPECT_EQ(t.cellSize(), vec2(0.0005f, 0.0005f));
}

TEST(TerrainGrid, HeightsInterpolateInsideAndClampOutside) {
    Terrain t = flat(3, {2, 2});
    t.heightRange = 10;
    // Stored row by row, index z * 3 + x, so (2, 2) is the last value and stands for the full 10
    // m.
    t.heightData = {0, 6553, 13107, 19660, 26214, 32767, 39321, 45874, 65535};
    EXPECT_FLOAT_EQ(t.height(2, 2), 10);
    EXPECT_EQ(t.heightAt(1, 1), t.height(2, 2));
    EXPECT_FLOAT_EQ(t.heightAt(-0.5f, -1), (t.height(0, 0) + t.height(1, 0)) / 2);
    EXPECT_EQ(t.height(-4, 9), t.height(0, 2));
    EXPECT_EQ(t.heightAt(1000, -1000), t.height(2, 0));
    // Infinity still has a nearest border to clamp to; NaN has none and reads 0.
    EXPECT_EQ(t.heightAt(INFINITY, 1), t.height(2, 2));
    EXPECT_EQ(t.heightAt(NAN, 0), 0);
    expectNearOnGrid(t.normalAt(1e9f, -1e9f), t.normal(2, 0));

    // A short array reads 0 past its end.
    t.heightData.resize(4);
    EXPECT_EQ(t.height(2, 2), 0);
    EXPECT_EQ(t.height(0, 1), t.heightRange * 19660 / 65535);
}

TEST(TerrainGrid, HeightsAtManyPointsMatchHeightAtBitForBit) {
    Terrain t = Terrain::generated({40, 24}, 33, 3, 1.2f, 17);
    t.normalizeData();
    // Groups of four with one odd point each (NaN, off the grid, an exact
    // border), groups of sixteen with and without, and a tail shorter than
    // a group.
    std::vector<float> xs, zs;
    // 101 points make 25 groups of four and one left over. The ground reaches from -20 to 20 in x
    // and from -12 to 12 in z, so point 17 below sits exactly on the far corner.
    for (int i = 0; i < 101; ++i) {
        xs.push_back(float(i % 9) * 4.7f - 21);
        zs.push_back(float(i % 7) * 3.9f - 12.5f);
    }
    xs[1] = NAN;
    zs[6] = NAN;
    xs[9] = 1e9f;
    zs[14] = -INFINITY;
    xs[17] = 20;
    zs[17] = 12;
    xs[37] = NAN;
    zs[52] = 1e9f;
    xs[60] = -20;
    auto expectMatch = [&](const Terrain& ground, const char* what) {
        // Starting at -1 exposes any slot the batch call leaves unwritten.
        std::vector<float> heights(xs.size(), -1);
        ground.heightsAt(xs.data(), zs.data(), xs.size(), heights.data());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const float expected = ground.heightAt(xs[i], zs[i]);
            // Comparing bits also tells -0 from 0, which a comparison of floats would let pass.
            EXPECT_EQ(std::bit_cast<uint32_t>(heights[i]), std::bit_cast<uint32_t>(expected))
                << what << " at " << i << ": " << heights[i] << " vs " << expected;
        }
    };
    expectMatch(t, "full grid");
    // Corners past a short array read 0 there, as one by one.
    Terrain cut = t;
    cut.heightData.resize(cut.heightData.size() / 2);
    expectMatch(cut, "short array");
}

TEST(TerrainGrid, NormalsAndSlopesFollowTheGround) {
    Terrain level = flat(9, {8, 8}, 1000);
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {-4, 4}, {1.3f, -2.7f}, {NAN, 1}}) {
        expectNearOnGrid(level.normalAt(x, z), {0, 1, 0});
        EXPECT_EQ(level.slopeAt(x, z), 0);
    }

    // Rising one metre per metre along x: 45 degrees inside and at the border.
    Terrain ramp = flat(65, {64, 64});
    ramp.heightRange = 64;
    // Column x gets a height of x metres, and the cells are one metre wide.
    for (int64_t z = 0; z < 65; ++z)
        for (int64_t x = 0; x < 65; ++x) ramp.heightData[std::size_t(z * 65 + x)] = uint16_t(x * 65535 / 64);
    // At the border only one neighbour exists. Dividing its rise by two cells would give about 27
    // degrees instead of 45.
    for (float x : {-32.0f, -31.5f, 0.25f, 31.9f, 32.0f}) EXPECT_NEAR(ramp.slopeAt(x, 3), 45, 0.05f) << x;
    expectNearOnGrid(ramp.normal(0, 0), ramp.normal(32, 10), 1e-3f);
    // The normal leans away from the climb, hence the negative x.
    expectNearOnGrid(ramp.normal(64, 64), {-0.70710677f, 0.70710677f, 0}, 1e-3f);

    // A scale that is not a number has no slope.
    ramp.heightRange = NAN;
    expectNearOnGrid(ramp.normal(3, 3), {0, 1, 0});
    EXPECT_EQ(ramp.slopeAt(0, 0), 0);
}

TEST(TerrainGrid, UnpaintedTerrainIsAllBaseLayer) {
    Terrain t = flat(3, {2, 2});
    t.layers = {TerrainLayer(), TerrainLayer()};
    EXPECT_EQ(t.weight(0, 1, 1), 1);
    EXPECT_EQ(t.weight(1, 1, 1), 0);
    EXPECT_EQ(t.weight(2, 1, 1), 0);
    EXPECT_EQ(t.weight(-1, 1, 1), 0);

    // One paint entry for two layers: the second has no data and weighs 0, while the first reads
    // 51 / 255 = 0.2 at the middle vertex. Vertex (7, 7) clamps to the last one, painted 255.
    t.splatData = {{0, 0, 0, 0, 51, 0, 0, 0, 255}};
    EXPECT_EQ(t.weight(1, 1, 1), 0);
    EXPECT_FLOAT_EQ(t.weight(0, 1, 1), 0.2f);
    EXPECT_EQ(t.weight(0, 7, 7), 1);
    // Nearest vertex, halves away from zero: (0.5, 0.5) is vertex (2, 2).
    EXPECT_EQ(t.weightAt(0, 0.5f, 0.5f), 1);
    EXPECT_FLOAT_EQ(t.weightAt(0, 0.49f, 0.2f), 0.2f);
    EXPECT_EQ(t.weightAt(0, INFINITY, INFINITY), 1);
    EXPECT_EQ(t.weightAt(0, NAN, 0), 0);
}

TEST(TerrainGrid, FindsTheFirstLayerOfAName) {
    Terrain t;
    t.layers = {TerrainLayer("Sand", {}, "", 1, "", ""), TerrainLayer("Rock", {}, "", 1, "", ""),
                TerrainLayer("Rock", {}, "", 2, "", "")};
    // The two rocks differ only in tile size; the earlier one wins, and case matters.
    EXPECT_EQ(t.layerIndex("Rock"), 1);
    EXPECT_EQ(t.layerIndex("rock"), std::nullopt);
}

TEST(TerrainGrid, BrushWindowIsClippedToTheGrid) {
    Terrain t = flat(9, {8, 8});
    // A window holds the first and last x, then the first and last z, both ends included. Vertex i
    // lies at i - 4 metres, so a radius of 1.5 around 0 covers vertices 3 to 5.
    EXPECT_EQ(t.samples({0, 0}, 1.5f), (Terrain::Window{3, 5, 3, 5}));
    EXPECT_EQ(t.samples({4, -4}, 2), (Terrain::Window{6, 8, 0, 2}));
    EXPECT_EQ(t.samples({5, 0}, 2), (Terrain::Window{7, 8, 2, 6}));
    EXPECT_EQ(t.samples({5.9f, 0}, 2), (Terrain::Window{8, 8, 2, 6}));
    EXPECT_EQ(t.samples({0, 0}, INFINITY), (Terrain::Window{0, 8, 0, 8}));
    // The brush starts at 4.01 m, just past the last vertex at 4 m, so there is no window at all.
    EXPECT_EQ(t.samples({6.01f, 0}, 2), std::nullopt);
    EXPECT_EQ(t.samples({-1e30f, 0}, 2), std::nullopt);
    EXPECT_EQ(t.samples({NAN, 0}, 2), std::nullopt);
    EXPECT_EQ(t.samples({0, 0}, NAN), std::nullopt);
}
