/*
 * Pins down how terrains are generated and how sculpt and paint change them. Most tests start from
 * a flat grid with one vertex per metre, run a brush along a stroke of points and compare the raw
 * 16-bit heights or 8-bit layer weights with numbers worked out by hand. The two edits answer
 * differently: sculpt says whether a raw height moved, while paint says whether the layer exists.
 * Input that is not finite must leave the heights and weights as they were.
 */
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssets/Terrain/TerrainNoise.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// 33 × 33 vertices over 32 m (one metre per cell) at `metres` of 64.
Terrain flatAt(float metres, int64_t layerCount = 0) {
    // The size, resolution and layers have to be set before normalizeData, which sizes the heights
    // to 33 × 33 from them; only then can assign fill the whole grid. Ten metres become 10 / 64 *
    // 65535 = 10239.8, stored as 10240. With layers present, the same call also paints the first
    // one at 255 everywhere.
    Terrain t;
    t.size = {32, 32};
    t.resolution = 33;
    t.heightRange = 64;
    t.layers.resize(std::size_t(layerCount));
    t.normalizeData();
    t.heightData.assign(t.heightData.size(), uint16_t(std::lround(metres / 64 * 65535)));
    return t;
}

// Measured on the ground plane, so the height of a vertex plays no part in whether a brush reaches
// it.
float distanceTo(const Terrain& t, int64_t x, int64_t z, vec2 point) {
    vec2 p = t.position(x, z);
    return std::hypot(p.x - point.x, p.y - point.y);
}

} // namespace

TEST(TerrainGeneration, BuildsThreeLayersAndReproducibleHills) {
    Terrain small = Terrain::generated({10, 10}, 1, 5, 0, 30);
    // A resolution of 1 is raised to the smallest grid, 3 × 3. With no hilliness the ground lies
    // at a quarter of the range: 65535 / 4 = 16383.75, cut to 16383.
    EXPECT_EQ(small.resolution, 3);
    EXPECT_EQ(small.heightData, std::vector<uint16_t>(9, 16383));
    // A hilliness that is not finite counts as none.
    EXPECT_EQ(Terrain::generated({10, 10}, 1, 5, NAN, 30).heightData, small.heightData);
    EXPECT_EQ(Terrain::generated({10, 10}, 1, 5, INFINITY, 30).heightData, small.heightData);
    ASSERT_EQ(small.layers.size(), 3u);
    EXPECT_EQ(small.layers[0], TerrainLayer("Grass", {0.25f, 0.5f, 0.15f}, "", 4, "", ""));
    EXPECT_EQ(small.layers[1].name, "Rock");
    EXPECT_EQ(small.layers[2].color, vec3(0.4f, 0.3f, 0.2f));
    EXPECT_EQ(small.splatData[0], std::vector<uint8_t>(9, 255));
    EXPECT_EQ(small.splatData[2], std::vector<uint8_t>(9, 0));

    Terrain hills = Terrain::generated({400, 300}, 65, 9, 1, 50);
    EXPECT_EQ(Terrain::generated({400, 300}, 65, 9, 1, 50), hills);
    Terrain other = Terrain::generated({400, 300}, 65, 10, 1, 50);
    // The seed moves only the heights; layers and paint come out the same for both seeds.
    EXPECT_NE(other.heightData, hills.heightData);
    EXPECT_EQ(other.layers, hills.layers);
    EXPECT_EQ(other.splatData, hills.splatData);
    // Hilliness 1 spreads the heights up to three quarters of the range.
    for (uint16_t raw : hills.heightData) EXPECT_LE(raw, 49152);
}

TEST(TerrainNoiseValue, BlendsLatticeValuesBelowOne) {
    // On whole coordinates there is no fraction to blend, so the value must equal its lattice
    // point exactly, negative ones included.
    for (auto [i, k] : {std::pair<int64_t, int64_t>{0, 0}, {3, -7}, {-100000, 250}})
        EXPECT_EQ(TerrainNoise::value(float(i), float(k), 77), TerrainNoise::lattice(i, k, 77));
    EXPECT_NE(TerrainNoise::value(0.5f, 0.5f, 1), TerrainNoise::value(0.5f, 0.5f, 2));
    for (int s = 0; s < 2000; ++s) {
        float v = TerrainNoise::value(float(s) * 0.37f - 300, float(s) * 0.11f, s);
        EXPECT_TRUE(v >= 0 && v < 1) << v;
    }
    // Coordinates whose floor does not fit a 64-bit integer answer 0 instead of being converted.
    for (float off : {NAN, INFINITY, 1e30f, -1e19f}) EXPECT_EQ(TerrainNoise::value(off, 0, 1), 0) << off;
    // The largest floors a float holds still have neighbours on the lattice.
    EXPECT_GE(TerrainNoise::value(9.2e18f, -9.2e18f, 1), 0);
}

TEST(TerrainSculpt, RaiseLiftsStrictlyInsideTheRadius) {
    Terrain t = flatAt(10);
    const Terrain before = t;
    // Half a metre off the vertices, so the brush lies between two columns. With the last argument
    // at 0 the lift does not fade towards the rim: it is the full 2 m or nothing, give or take one
    // raw step.
    const vec2 point{0.5f, 0};
    const vec2 stroke[] = {point};
    EXPECT_TRUE(t.sculpt(TerrainBrush::raise, stroke, 4, 2, 0));
    int inside = 0;
    for (int64_t z = 0; z < 33; ++z)
        for (int64_t x = 0; x < 33; ++x) {
            const float d = distanceTo(t, x, z, point);
            const float lift = t.height(x, z) - before.height(x, z);
            if (d < 4) {
                EXPECT_NEAR(lift, 2, 64.0f / 65535) << x << " " << z;
                ++inside;
            } else {
                EXPECT_EQ(lift, 0) << x << " " << z;
            }
        }
    // Guards against a loop that found no vertex under the brush; 48 lie within 4 m of this point.
    EXPECT_GT(inside, 40);

    // Each stroke point starts from the last one's result.
    Terrain twice = flatAt(10);
    const vec2 same[] = {point, point};
    twice.sculpt(TerrainBrush::raise, same, 4, 2, 0);
    EXPECT_NEAR(twice.heightAt(0.5f, 0), 14, 0.01f);
}

TEST(TerrainSculpt, BrushesThatFindNothingToDoAnswerFalse) {
    const vec2 stroke[] = {{0, 0}, {3, 3}};
    Terrain level = flatAt(10);
    // Each brush here has a different reason to do nothing: level ground is already smooth, ground
    // at 0 cannot sink further, an empty stroke has no points, and (500, 500) lies far off the 32
    // m terrain.
    EXPECT_FALSE(level.sculpt(TerrainBrush::smooth, stroke, 5, 1, 0.5f));
    Terrain ground = flatAt(0);
    EXPECT_FALSE(ground.sculpt(TerrainBrush::lower, stroke, 5, 1, 0));
    EXPECT_FALSE(ground.sculpt(TerrainBrush::raise, {}, 5, 1, 0));
    const vec2 away[] = {{500, 500}};
    EXPECT_FALSE(ground.sculpt(TerrainBrush::raise, away, 5, 1, 0));

    // Values that are not numbers change nothing.
    const Terrain kept = level;
    EXPECT_FALSE(level.sculpt(TerrainBrush::raise, stroke, NAN, 1, 0));
    EXPECT_FALSE(level.sculpt(TerrainBrush::raise, stroke, INFINITY, 1, 0));
    EXPECT_FALSE(level.sculpt(TerrainBrush::raise, stroke, 5, -INFINITY, 0));
    EXPECT_FALSE(level.sculpt(TerrainBrush::flatten, stroke, 5, 1, 0, NAN));
    EXPECT_FALSE(level.sculpt(TerrainBrush::raise, stroke, 5, 1, NAN));
    EXPECT_EQ(level, kept);

    // With a scale that is not a number the brushes work on the smallest one.
    Terrain odd = flatAt(0);
    odd.heightRange = NAN;
    // The smallest range is a millimetre, so half a millimetre lifts the middle vertex by half of
    // 65535. The second stroke point is 4.2 m away and does not reach it with a radius of 2.
    EXPECT_TRUE(odd.sculpt(TerrainBrush::raise, stroke, 2, 0.0005f, 0));
    EXPECT_NEAR(odd.heightData[16 * 33 + 16], 32768, 1);
}

TEST(TerrainSculpt, TheAnswerIsWhetherARawHeightMoved) {
    // A height step is 64 / 65535 m: a tenth of one rounds back, two steps do not.
    const vec2 one[] = {{0, 0}};
    Terrain ground = flatAt(10);
    const Terrain kept = ground;
    EXPECT_FALSE(ground.sculpt(TerrainBrush::raise, one, 4, 0.0001f, 0));
    EXPECT_EQ(ground, kept);
    EXPECT_TRUE(ground.sculpt(TerrainBrush::raise, one, 4, 0.002f, 0));
    EXPECT_NE(ground, kept);

    // A later point may undo an earlier one: the stroke as a whole decides.
    Terrain bump = flatAt(10);
    bump.heightData[16 * 33 + 16] += 40;
    const vec2 twice[] = {{0, 0}, {0, 0}};
    EXPECT_TRUE(bump.sculpt(TerrainBrush::smooth, twice, 1.5f, 1, 0));
    Terrain flat = flatAt(10);
    EXPECT_FALSE(flat.sculpt(TerrainBrush::smooth, twice, 1.5f, 1, 0));
}

TEST(TerrainSculpt, FlattenAimsAtTheFirstPointsHeight) {
    Terrain t = flatAt(10);
    // Columns from 20 on, which is x = 4 m and beyond, become a plateau at about 39 m. The second
    // stroke point lies on it and must still come down to the 10 m measured at the first.
    for (int64_t x = 20; x < 33; ++x)
        for (int64_t z = 0; z < 33; ++z) t.heightData[std::size_t(z * 33 + x)] = 40000;
    const float goal = t.heightAt(-10, 0);
    const vec2 stroke[] = {{-10, 0}, {10, 0}};
    EXPECT_TRUE(t.sculpt(TerrainBrush::flatten, stroke, 3, 1, 0));
    EXPECT_NEAR(t.heightAt(10, 0), goal, 0.001f);
    EXPECT_NEAR(t.heightAt(-10, 0), goal, 0.001f);

    const vec2 one[] = {{10, 10}};
    // A goal passed as the last argument replaces the height under the first point.
    EXPECT_TRUE(t.sculpt(TerrainBrush::flatten, one, 2, 1, 0, 0));
    EXPECT_EQ(t.heightAt(10, 10), 0);
}

TEST(TerrainSculpt, SmoothReadsTheHeightsAsTheyStoodBeforeThePoint) {
    // A 9 m spike in a 5 × 5 grid of 1 m cells: every vertex of its 3 × 3
    // block sees the spike in its own block and moves to 1 m.
    Terrain t;
    t.size = {4, 4};
    t.resolution = 5;
    t.heightRange = 9;
    t.normalizeData();
    // Index 12 is the middle, 2 * 5 + 2. The radius of 1.5 takes in the diagonal neighbours at
    // 1.41 m, and each of the nine averages is 65535 / 9 = 7281.7, stored as 7282. If a vertex
    // read neighbours already smoothed in the same pass, the results would differ from one to the
    // next.
    t.heightData[12] = 65535;
    const vec2 stroke[] = {{0, 0}};
    EXPECT_TRUE(t.sculpt(TerrainBrush::smooth, stroke, 1.5f, 1, 0));
    for (int64_t z = 1; z <= 3; ++z)
        for (int64_t x = 1; x <= 3; ++x) EXPECT_EQ(t.heightData[std::size_t(z * 5 + x)], 7282) << x << " " << z;
    EXPECT_EQ(t.heightData[0], 0);
}

TEST(TerrainSculpt, NoiseAddsAPatternCentredOnTheGround) {
    // Twenty metres leave room for 3 m either way, so neither end of the height range cuts the
    // pattern off.
    Terrain t = flatAt(20);
    const Terrain before = t;
    const vec2 stroke[] = {{0, 0}};
    EXPECT_TRUE(t.sculpt(TerrainBrush::noise, stroke, 10, 3, 0));
    float lowest = 0, highest = 0;
    for (std::size_t i = 0; i < t.heightData.size(); ++i) {
        const float change = 64.0f * (float(t.heightData[i]) - float(before.heightData[i])) / 65535;
        lowest = std::min(lowest, change);
        highest = std::max(highest, change);
    }
    EXPECT_LT(lowest, -0.1f);
    EXPECT_GT(highest, 0.1f);
    EXPECT_GE(lowest, -3);
    EXPECT_LE(highest, 3);
}

TEST(TerrainPaint, PaintsAndErasesKeepingTheSum) {
    const vec2 centre[] = {{0, 0}};
    Terrain t = flatAt(0, 3);
    // Full strength takes the layer to 255 and draws the same amount from the base layer; the
    // corner is out of reach and keeps its base paint.
    EXPECT_TRUE(t.paint(1, centre, 3, 1, 0, false));
    const std::size_t middle = 16 * 33 + 16, corner = 0;
    EXPECT_EQ(t.splatData[1][middle], 255);
    EXPECT_EQ(t.splatData[0][middle], 0);
    EXPECT_EQ(t.splatData[0][corner], 255);
    EXPECT_EQ(t.splatData[1][corner], 0);

    Terrain erased = flatAt(0, 2);
    // The other layer held nothing here, so there are no proportions to share by, and it still
    // receives the whole weight.
    EXPECT_TRUE(erased.paint(0, centre, 3, 1, 0, true));
    EXPECT_EQ(erased.splatData[0][middle], 0);
    EXPECT_EQ(erased.splatData[1][middle], 255);

    Terrain mixed = flatAt(0, 3);
    // The weights start at 51 + 51 + 153 = 255. Erasing the third leaves two equal shares of
    // 127.5, and each rounds to 128 by itself, so the sum is kept only up to rounding.
    mixed.splatData = {std::vector<uint8_t>(33 * 33, 51), std::vector<uint8_t>(33 * 33, 51),
                       std::vector<uint8_t>(33 * 33, 153)};
    EXPECT_TRUE(mixed.paint(2, centre, 3, 1, 0, true));
    EXPECT_EQ(mixed.splatData[0][middle], 128);
    EXPECT_EQ(mixed.splatData[1][middle], 128);
    EXPECT_EQ(mixed.splatData[2][middle], 0);

    // Erasing the only layer gives its weight back to itself.
    Terrain single = flatAt(0, 1);
    single.splatData[0].assign(single.splatData[0].size(), 200);
    const Terrain kept = single;
    // The answer is true although no byte changes, unlike sculpt: paint only reports that it had
    // the layer.
    EXPECT_TRUE(single.paint(0, centre, 3, 0.7f, 0.5f, true));
    EXPECT_EQ(single, kept);
}

TEST(TerrainPaint, RefusesLayersItDoesNotHaveAndNonNumbers) {
    Terrain raw;
    raw.resolution = 5;
    raw.layers = {TerrainLayer(), TerrainLayer()};
    // The terrain has layers but no height or paint data yet. A refused layer index must return
    // before anything is normalised, or the comparison with this copy would fail.
    const Terrain untouched = raw;
    const vec2 stroke[] = {{0, 0}};
    EXPECT_FALSE(raw.paint(2, stroke, 10, 1, 0, false));
    EXPECT_FALSE(raw.paint(-1, stroke, 10, 1, 0, false));
    EXPECT_EQ(raw, untouched);

    // Normalised, then nothing else.
    EXPECT_TRUE(raw.paint(1, stroke, NAN, 1, 0, false));
    EXPECT_TRUE(raw.paint(1, stroke, 10, INFINITY, 0, false));
    EXPECT_TRUE(raw.paint(1, {}, 10, 1, 0, false));
    Terrain normalised = untouched;
    normalised.normalizeData();
    EXPECT_EQ(raw, normalised);
}
