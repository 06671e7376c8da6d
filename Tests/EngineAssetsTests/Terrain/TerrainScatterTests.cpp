/*
 * Checks how a Terrain turns a scatter rule into props, and how it packs and bakes its layer
 * weights into images. SplitMix64 is tested first because a later test replays its draws to work
 * out the exact position, turn and scale that Terrain::instances must give. The filter tests
 * compare narrower rules with a wide one, so they rely on equal seeds giving equal candidates. The
 * image tests write splatData by hand, one byte per layer and vertex in rows of z, and compare the
 * pixels of splatImage and bakeAlbedo with worked values.
 */
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/SplitMix64.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// `side` counts vertices along an edge, not cells, so a side of 5 has 25 weights per layer.
// normalizeData comes last because the tests write into splatData[layer][vertex] straight
// afterwards, which needs entries that fit the resolution and layer count set above.
Terrain scatterFlat(int64_t side, vec2 size, int64_t layers = 1) {
    Terrain t;
    t.resolution = side;
    t.size = size;
    for (int64_t i = 0; i < layers; ++i) t.layers.emplace_back();
    t.normalizeData();
    return t;
}

// Everywhere accepted on flat ground: no slope, height 0.
TerrainScatter acceptAll(float density, int64_t maxCount = 5000) {
    TerrainScatter rule;
    rule.density = density;
    rule.maxCount = maxCount;
    return rule;
}

// Compares whole props exactly, with no tolerance. That works because a kept candidate must come
// out of the same draws and the same arithmetic under both rules.
bool holdsProp(const std::vector<TerrainInstance>& all, const TerrainInstance& one) {
    return std::find(all.begin(), all.end(), one) != all.end();
}

} // namespace

TEST(SplitMix64, DrawsTheTopBitsOfTheMixedState) {
    SplitMix64 random(0);
    // The first outputs of the generator from state 0.
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
    SplitMix64 again(0);
    // Shifting by 40 leaves the top 24 bits, and 16777216 is 2^24. A float holds every 24-bit
    // integer exactly, so the quotient is not rounded and cannot reach 1.
    EXPECT_EQ(again.unit(), float(0xE220A8397B1DCDAFull >> 40) / 16777216.0f);
    SplitMix64 a(7), b(7);
    const float u = a.unit();
    EXPECT_EQ(b.range(2, 6), 2 + u * 4);
    // The largest state wraps round on the first step, which is defined for unsigned integers.
    SplitMix64 top(std::numeric_limits<uint64_t>::max());
    for (int i = 0; i < 1000; ++i) {
        const float v = top.unit();
        ASSERT_TRUE(v >= 0 && v < 1);
    }
}

TEST(TerrainScatter, CandidatesWalkAJitteredGridWithFourDrawsEach) {
    Terrain t = scatterFlat(9, {100, 100});
    t.seed = 5;
    TerrainScatter rule = acceptAll(5);
    rule.seed = 3;
    rule.minScale = 1;
    rule.maxScale = 3;
    // Density counts props per 100 square units: 100 × 100 × 5 / 100 = 500 candidates. The square
    // root of 500 is about 22.4, cut to 22 columns, and 500 / 22 rounds up to 23 rows.
    const std::vector<TerrainInstance> props = t.instances(rule);
    // 500 candidates on 22 columns and 23 rows: all 506 cells are visited.
    ASSERT_EQ(props.size(), 506u);

    // Both seeds feed one stream. Multiplying the rule's seed before the xor keeps small seeds
    // such as 5 and 3 from simply cancelling each other's low bits.
    SplitMix64 random(uint64_t(5) ^ (uint64_t(3) * SplitMix64::increment));
    for (std::size_t k = 0; k < props.size(); ++k) {
        // The order of the draws is part of the result: x jitter, z jitter, turn, scale. Separate
        // declarators run left to right, whereas calls placed directly in an argument list could
        // run in any order.
        const float u1 = random.unit(), u2 = random.unit(), u3 = random.unit(), u4 = random.unit();
        const float j = float(k % 22), i = float(k / 22);
        const TerrainInstance& p = props[k];
        // The jitter places a prop inside its own cell, and subtracting 50 centres the 100-unit
        // terrain on the origin. For k = 23 the cell is column 1, row 1, so x lies between 100 /
        // 22 − 50 and 200 / 22 − 50.
        ASSERT_EQ(p.position, vec3(100 * ((u1 + j) / 22) - 50, 0, 100 * ((u2 + i) / 23) - 50)) << k;
        ASSERT_EQ(p.rotation, Quat(u3 * 2 * pi, vec3(0, 1, 0))) << k;
        ASSERT_EQ(p.scale, 1 + u4 * 2) << k;
    }

    // The same rule gives the same props; either seed moves them.
    EXPECT_EQ(t.instances(rule), props);
    rule.seed = 4;
    EXPECT_NE(t.instances(rule)[0].position, props[0].position);
    rule.seed = 3;
    t.seed = 6;
    EXPECT_NE(t.instances(rule)[0].position, props[0].position);
    t.seed = 5;

    // The count stops at the tenth prop.
    rule.maxCount = 10;
    // A lower maxCount cuts the list short without changing the grid, so the result must be an
    // exact prefix of the longer one.
    EXPECT_EQ(t.instances(rule), std::vector<TerrainInstance>(props.begin(), props.begin() + 10));
}

TEST(TerrainScatter, CapsCandidatesAndProps) {
    const Terrain t = scatterFlat(5, {1000, 1000});
    struct Case {
        int64_t maxCount;
        std::size_t props;
    };
    // The density asks for 100 million candidates, far above the limits. However large maxCount
    // is, at most 20,000 props come back, and zero or a negative count gives an empty list.
    const Case cases[] = {{1000000, 20000},
                          {std::numeric_limits<int64_t>::max(), 20000},
                          {20001, 20000},
                          {123, 123},
                          {0, 0},
                          {-5, 0},
                          {std::numeric_limits<int64_t>::min(), 0}};
    for (const Case& c : cases) EXPECT_EQ(t.instances(acceptAll(10000, c.maxCount)).size(), c.props) << c.maxCount;

    // 80,000 candidates on 282 × 284 cells: the 20,000 props fill rows 0 … 70.
    const std::vector<TerrainInstance> first = t.instances(acceptAll(10000, 20000));
    // The 20,000th prop has index 19,999, and 19,999 / 282 puts it in row 70. Jitter stays within
    // a row, so z must fall between the lower edges of rows 70 and 71.
    EXPECT_LT(first.back().position.z, -500 + 1000 * 71.0f / 284);
    EXPECT_GT(first.back().position.z, -500 + 1000 * 70.0f / 284);
    TerrainScatter none = acceptAll(10000, 20000);
    none.minHeight = 1; // nothing passes: every candidate is walked
    EXPECT_TRUE(t.instances(none).empty());
}

TEST(TerrainScatter, FiltersRemovePropsWithoutMovingTheRest) {
    Terrain t = Terrain::generated({200, 200}, 65, 9, 1, 60);
    TerrainScatter rule = acceptAll(3);
    // Generated ground is not flat, so the slope limit is opened to 90 degrees to give a wide
    // baseline for the narrower rules.
    rule.maxSlope = 90;
    const std::vector<TerrainInstance> all = t.instances(rule);
    ASSERT_GT(all.size(), 500u);

    struct Case {
        float minSlope, maxSlope, minHeight, maxHeight;
    };
    const Case narrower[] = {{0, 10, -10000, 10000}, {5, 90, -10000, 10000}, {0, 90, 10, 20}, {0, 90, -10000, 14}};
    for (const Case& c : narrower) {
        TerrainScatter n = rule;
        n.minSlope = c.minSlope;
        n.maxSlope = c.maxSlope;
        n.minHeight = c.minHeight;
        n.maxHeight = c.maxHeight;
        const std::vector<TerrainInstance> kept = t.instances(n);
        EXPECT_LT(kept.size(), all.size());
        EXPECT_GT(kept.size(), 0u);
        for (const TerrainInstance& p : kept) {
            // Holds only if a rejected candidate still uses up its four draws. Skipping them would
            // shift the stream and move every later prop.
            ASSERT_TRUE(holdsProp(all, p));
            const float slope = t.slopeAt(p.position.x, p.position.z);
            EXPECT_TRUE(slope >= c.minSlope && slope <= c.maxSlope);
            EXPECT_TRUE(p.position.y >= c.minHeight && p.position.y <= c.maxHeight);
            EXPECT_EQ(p.position.y, t.heightAt(p.position.x, p.position.z));
        }
    }

    // A layer filter keeps the props where the layer weighs more than half.
    t.splatData[1].assign(65 * 65, 0);
    t.splatData[0].assign(65 * 65, 255);
    // Swapping the first 65 × 33 entries gives layer 1 full weight on vertex rows 0 to 32 and
    // leaves layer 0 the rest. Between rows 32 and 33 the weight falls from 1 to 0, so the
    // filter's limit of one half lies between them.
    for (std::size_t i = 0; i < 65 * 33; ++i) std::swap(t.splatData[0][i], t.splatData[1][i]);
    TerrainScatter rock = rule;
    rock.layer = "Rock";
    const std::vector<TerrainInstance> onRock = t.instances(rock);
    ASSERT_FALSE(onRock.empty());
    for (const TerrainInstance& p : onRock) EXPECT_GT(t.weightAt(1, p.position.x, p.position.z), 0.5f);
    // A name that matches no layer rejects all candidates; it is not treated as having no filter.
    rock.layer = "Lava";
    EXPECT_TRUE(t.instances(rock).empty());

    // Tilting to the normal on a slope stands the prop's up along it.
    TerrainScatter tilted = rule;
    tilted.alignToNormal = true;
    const std::vector<TerrainInstance> leaning = t.instances(tilted);
    // Tilting changes the rotation alone. It neither filters nor draws, so both lists have the
    // same length and index i means the same candidate in each.
    ASSERT_EQ(leaning.size(), all.size());
    for (std::size_t i = 0; i < all.size(); i += 37) {
        const vec3 n = t.normalAt(all[i].position.x, all[i].position.z);
        const Quat q = leaning[i].rotation;
        // The rotated up axis: 2(xy − wz), 1 − 2(x² + z²), 2(yz + wx).
        const vec3 up{2 * (q.x() * q.y() - q.w() * q.z()), 1 - 2 * (q.x() * q.x() + q.z() * q.z()),
                      2 * (q.y() * q.z() + q.w() * q.x())};
        EXPECT_NEAR(dot(up, n), 1, 1e-4f) << i;
        EXPECT_EQ(leaning[i].position, all[i].position);
    }
}

TEST(TerrainScatter, FlatGroundAlignmentIsAPureTurnAndScalesHaveAFloor) {
    const Terrain t = scatterFlat(9, {40, 40});
    TerrainScatter rule = acceptAll(20);
    const std::vector<TerrainInstance> plain = t.instances(rule);
    // The normal of flat ground is straight up, so aligning must leave the rotation exactly as it
    // was, not merely close to it.
    rule.alignToNormal = true;
    EXPECT_EQ(t.instances(rule), plain);

    // These ranges are zero, negative, NaN or infinite at one or both ends. Props are still made,
    // but each scale must be finite and no smaller than 0.001.
    for (auto [lo, hi] : {std::pair{0.0f, 0.0f}, {-3.0f, -1.0f}, {NAN, 1.0f}, {1.0f, INFINITY}, {-INFINITY, 1.0f}}) {
        rule.minScale = lo;
        rule.maxScale = hi;
        for (const TerrainInstance& p : t.instances(rule)) {
            ASSERT_TRUE(std::isfinite(p.scale));
            ASSERT_GE(p.scale, 0.001f) << lo << " " << hi;
        }
    }
}

TEST(TerrainScatter, UnusableRulesAndTerrainsGiveNoProps) {
    struct Case {
        vec2 size;
        float density;
    };
    const float inf = INFINITY;
    // A density of 0.005 on 100 × 100 asks for half a candidate, which comes to none. A density of
    // 1e30 gives nothing at all, unlike the 10000 above, which is capped and still scatters.
    const Case cases[] = {
        {{100, 100}, 0},   {{100, 100}, -1},   {{100, 100}, NAN},  {{100, 100}, inf}, {{100, 100}, 1e30f},
        {{0, 100}, 5},     {{100, -1}, 5},     {{NAN, 100}, 5},    {{inf, 100}, 5},   {{100, 100}, 0.005f},
        // A terrain a billion times longer than wide: 80,000 candidates on
        // millions of columns.
        {{1e9f, 1}, 0.01f},
    };
    for (const Case& c : cases) {
        const Terrain t = scatterFlat(5, c.size);
        EXPECT_TRUE(t.instances(acceptAll(c.density)).empty()) << c.size.x << " " << c.size.y << " " << c.density;
    }
    // A long strip still scatters while its grid stays bounded: 50
    // candidates on one row of 223 columns.
    EXPECT_EQ(scatterFlat(5, {1000, 1}).instances(acceptAll(5)).size(), 223u);
    // Windows that are not numbers reject everything.
    TerrainScatter rule = acceptAll(5);
    // A comparison with NaN is false, so no slope can count as being within this limit.
    rule.maxSlope = NAN;
    EXPECT_TRUE(scatterFlat(5, {100, 100}).instances(rule).empty());
}

TEST(TerrainSplat, ImagesCarryFourLayersByChannel) {
    Terrain t = scatterFlat(3, {2, 2}, 2);
    std::vector<std::vector<uint8_t>> unpainted = t.splatData;
    // With no weights stored, layer 0 counts as full everywhere. The one layer after it reads as
    // 0, and so do the blue and alpha channels, which have no layer.
    t.splatData = {};
    const std::vector<uint8_t> red = t.splatImage(0, {}).pixels();
    ASSERT_EQ(red.size(), 9u * 4);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(std::vector<uint8_t>(red.begin() + 4 * i, red.begin() + 4 * i + 4),
                                                  (std::vector<uint8_t>{255, 0, 0, 0}));
    const std::vector<uint8_t> zero(36, 0);
    // The second argument lists layers to leave out, so their channel is 0. The first argument is
    // the layer that goes into red, with the next three in green, blue and alpha.
    EXPECT_EQ(t.splatImage(0, {0}).pixels(), zero);
    EXPECT_EQ(t.splatImage(2, {}).pixels(), zero);
    // Adding a channel number to the largest int64_t would overflow a signed integer, so this
    // start exercises the limit of the layer index.
    EXPECT_EQ(t.splatImage(std::numeric_limits<int64_t>::max(), {}).pixels(), zero);
    EXPECT_EQ(t.splatImage(-1, {}).pixels()[1], 255); // layer 0 in green
    EXPECT_EQ(t.splatImage(-1, {}).pixels()[0], 0);

    // Painted bytes land at pixel x of row z, through every layer of five.
    Terrain painted = scatterFlat(3, {2, 2}, 5);
    // The byte l × 40 + i differs for each layer and pixel, which exposes a swapped channel or
    // row. The largest is 4 × 40 + 8 = 168, so nothing wraps.
    for (std::size_t l = 0; l < 5; ++l)
        for (std::size_t i = 0; i < 9; ++i) painted.splatData[l][i] = uint8_t(l * 40 + i);
    const Image first = painted.splatImage(0, {2});
    const Image second = painted.splatImage(4, {});
    ASSERT_EQ(first.width(), 3);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(first.pixels()[i * 4], i);
        EXPECT_EQ(first.pixels()[i * 4 + 1], 40 + i);
        EXPECT_EQ(first.pixels()[i * 4 + 2], 0);
        EXPECT_EQ(first.pixels()[i * 4 + 3], 120 + i);
        EXPECT_EQ(second.pixels()[i * 4], 160 + i);
        EXPECT_EQ(second.pixels()[i * 4 + 1], 0);
    }
    // A short entry reads where it reaches.
    painted.splatData[1].resize(4);
    // Layer 1 now has four bytes. Pixel 3 still reads 40 + 3 = 43, while pixel 4 lies past the end
    // and reads 0.
    EXPECT_EQ(painted.splatImage(1, {}).pixels()[3 * 4], 43);
    EXPECT_EQ(painted.splatImage(1, {}).pixels()[4 * 4], 0);
}

TEST(TerrainAlbedo, SidesFollowTheSizeOrTheSetting) {
    struct Case {
        vec2 size;
        int64_t albedoSize, side;
    };
    const float inf = INFINITY;
    // A positive setting is clamped to 4 … 2048 and otherwise kept, so 100 stays 100. Zero or less
    // derives the side from the longer edge, between 16 and 2048: 16 × 2 gives 64, and an edge
    // that is NaN or infinite gives 2048.
    const Case cases[] = {
        {{10, 10}, 0, 64},      {{1000, 1000}, 0, 2048}, {{10, 10}, 100, 100}, {{10, 10}, 1, 4},
        {{10, 10}, 5000, 2048}, {{1, 1}, 0, 16},         {{-5, -5}, 0, 16},    {{16, 2}, 0, 64},
        {{NAN, 10}, 0, 2048},   {{10, inf}, 0, 2048},    {{3e30f, 1}, 0, 2048}, {{10, 10}, -7, 64},
    };
    for (const Case& c : cases) {
        Terrain t = scatterFlat(3, c.size);
        t.albedoSize = c.albedoSize;
        EXPECT_EQ(t.albedoSide(), c.side) << c.size.x << " " << c.size.y << " " << c.albedoSize;
    }
    Terrain t = scatterFlat(3, {10, 10});
    t.albedoSize = 8;
    EXPECT_EQ(t.bakeAlbedo({}).width(), 8);
    EXPECT_EQ(t.bakeAlbedo({}).height(), 8);
}

TEST(TerrainAlbedo, BlendsColoursAndWorldTiledTextures) {
    auto every = [](const Image& image, std::vector<uint8_t> pixel) {
        for (std::size_t i = 0; i < image.pixels().size(); i += 4)
            if (!std::equal(pixel.begin(), pixel.end(), image.pixels().begin() + std::ptrdiff_t(i))) return false;
        return true;
    };
    // With no layers there is no colour to add, so the bake is opaque black.
    Terrain t = scatterFlat(5, {4, 4}, 0);
    t.albedoSize = 4;
    EXPECT_TRUE(every(t.bakeAlbedo({}), {0, 0, 0, 255}));
    t.layers.emplace_back();
    t.layers[0].color = {0.4f, 0.3f, 0.2f};
    t.splatData = {};
    // Each channel is scaled by 255 and rounded: 0.4 gives 102, 0.3 gives 76.5 and so 77, and 0.2
    // gives 51.
    EXPECT_TRUE(every(t.bakeAlbedo({}), {102, 77, 51, 255}));

    // A 2 × 1 texture repeating every 2 m from the centre: red, blue, red, blue.
    t.layers[0].tileSize = 2;
    // Four pixels over 4 m have centres at −1.5, −0.5, 0.5 and 1.5. Divided by the 2 m tile, their
    // fractions are 0.25, 0.75, 0.25 and 0.75, the centres of the red and blue texels. The texture
    // replaces the layer colour, and its alpha of 9 must not reach the result.
    const std::vector<std::optional<Image>> texture{Image(2, 1, {255, 0, 0, 9, 0, 0, 255, 9})};
    const Image tiled = t.bakeAlbedo(texture);
    for (std::size_t k = 0; k < 16; ++k) {
        const bool blue = k % 2 == 1;
        EXPECT_EQ(std::vector<uint8_t>(tiled.pixels().begin() + std::ptrdiff_t(k * 4),
                                       tiled.pixels().begin() + std::ptrdiff_t(k * 4 + 4)),
                  (std::vector<uint8_t>{uint8_t(blue ? 0 : 255), 0, uint8_t(blue ? 255 : 0), 255}))
            << k;
    }
    // Missing or empty images fall back to the colour.
    const std::vector<std::optional<Image>> empty{Image()};
    // Images pair with layers by index. The second image has no layer here, so it must not stand
    // in for the absent first one.
    const std::vector<std::optional<Image>> absent{std::nullopt, Image(2, 1, {255, 0, 0, 9, 0, 0, 255, 9})};
    EXPECT_TRUE(every(t.bakeAlbedo(empty), {102, 77, 51, 255}));
    EXPECT_TRUE(every(t.bakeAlbedo(absent), {102, 77, 51, 255}));

    // Weights are not renormalised: two full layers saturate.
    t.layers.emplace_back();
    t.layers[1].color = {0.8f, 0.1f, -1};
    t.splatData = {std::vector<uint8_t>(25, 255), std::vector<uint8_t>(25, 255)};
    // Red sums to 0.4 + 0.8 = 1.2 and is capped at 255, green to 0.3 + 0.1 = 0.4, which is 102,
    // and blue to 0.2 − 1, which is held at 0.
    EXPECT_TRUE(every(t.bakeAlbedo({}), {255, 102, 0, 255}));

    // Painted weights blend bilinearly between the vertices: layer 1 on the
    // right half only.
    t.layers[0].color = {0, 0, 0};
    t.layers[1].color = {1, 1, 1};
    t.splatData = {std::vector<uint8_t>(25, 0), std::vector<uint8_t>(25, 0)};
    // Paints the last vertex column alone, so the weight of layer 1 climbs from 0 at grid x = 3 to
    // 1 at x = 4.
    for (std::size_t z = 0; z < 5; ++z) t.splatData[1][z * 5 + 4] = 255;
    t.albedoSize = 8;
    const Image blend = t.bakeAlbedo({});
    // Pixel column k lies at grid x = (k + 0.5) / 2: 3.75 for the last, 0.25 weight short of the edge.
    EXPECT_EQ(blend.pixels()[7 * 4], uint8_t(0.75f * 255 + 0.5f));
    // Column 5 lies at grid x = 2.75, between two unpainted vertices, so it stays black.
    EXPECT_EQ(blend.pixels()[5 * 4], 0);
}

TEST(TerrainAlbedo, PaintOfAMissingLayerStillBakesTheBaseLayer) {
    // Read as it is, not normalised: its only full entry belongs to no layer.
    const Terrain t = Terrain::fromFileData(
        test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Terrain/dropped-paint.terrain"));
    ASSERT_EQ(t.splatData.size(), 3u);
    const Image albedo = t.bakeAlbedo({});
    ASSERT_EQ(albedo.width(), 512);
    // Checks every 997th pixel instead of all 262,144. As 997 is odd and the width is 512, the
    // samples drift across the columns.
    for (std::size_t i = 0; i < albedo.pixels().size(); i += 4 * 997)
        ASSERT_EQ(std::vector<uint8_t>(albedo.pixels().begin() + std::ptrdiff_t(i),
                                       albedo.pixels().begin() + std::ptrdiff_t(i + 4)),
                  (std::vector<uint8_t>{102, 102, 102, 255}));
    const Image splat = t.splatImage(0, {});
    // The splat image must agree with the bake: layer 0 counts as full when no existing layer
    // holds any paint.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(splat.pixels()[i * 4], 255);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(splat.pixels()[i * 4 + 1], 0);
}
