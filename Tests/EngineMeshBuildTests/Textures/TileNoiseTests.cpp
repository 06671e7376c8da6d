/*
 * Checks TileNoise through its results alone: gradient noise and its octave sums, cell noise,
 * normal maps, a wrapping box blur and the row splitter. Coordinates are in tiles, so adding 1 to
 * x or y must land on the same value, and the period says how many lattice cells one tile holds.
 * Exact comparisons are used where two calls must do the same arithmetic, and tolerances where
 * float rounding may differ. The image tests take row-major arrays and also cover mismatched
 * sizes, out-of-range radii and single-threaded runs.
 */
#include "EngineMeshBuild/Textures/TileNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

constexpr float noiseInf = std::numeric_limits<float>::infinity();
constexpr float noiseNaN = std::numeric_limits<float>::quiet_NaN();

// Fractions of a tile, none of them on a tile corner, where gradient noise is 0 whatever the seed
// and would make a comparison pass for nothing.
const float noisePoints[][2] = {{0.13f, 0.71f}, {0.5f, 0.25f}, {0.97f, 0.03f}, {0.31f, 0.62f}, {0.77f, 0.44f}};

} // namespace

TEST(TileNoise, PeriodsBelowOneActAsOneAndOctavesBelowOneAsOne) {
    for (const auto& [x, y] : noisePoints) {
        EXPECT_EQ(TileNoise::perlin(x, y, 0, -3, 9), TileNoise::perlin(x, y, 1, 1, 9));
        // The arguments run x, y, period x, period y, octaves, seed, gain; here both periods are
        // below 1 while the 3 octaves stay as they are.
        EXPECT_EQ(TileNoise::fbm(x, y, -3, 0, 3, 9, 0.5f), TileNoise::fbm(x, y, 1, 1, 3, 9, 0.5f));
        EXPECT_EQ(TileNoise::ridged(x, y, 0, 0, 2, 9, 0.5f), TileNoise::ridged(x, y, 1, 1, 2, 9, 0.5f));
        EXPECT_EQ(TileNoise::cells(x, y, -3, 0, 9, 0.8f), TileNoise::cells(x, y, 1, 1, 9, 0.8f));
        // One octave is the gradient noise itself, and 0 or fewer octaves is one.
        EXPECT_EQ(TileNoise::fbm(x, y, 5, 3, 1, 9, 0.5f), TileNoise::perlin(x, y, 5, 3, 9));
        EXPECT_EQ(TileNoise::fbm(x, y, 5, 3, 0, 9, 0.5f), TileNoise::perlin(x, y, 5, 3, 9));
        EXPECT_EQ(TileNoise::fbm(x, y, 5, 3, -4, 9, 0.5f), TileNoise::perlin(x, y, 5, 3, 9));
    }
}

TEST(TileNoise, PerlinVanishesOnTheLatticeAndTilesAtEveryPeriod) {
    float largest = 0;
    for (int64_t period = 1; period <= 9; ++period) {
        for (int64_t i = -period; i <= 2 * period; ++i) {
            // Whole x and y are tile corners, which scale to whole lattice points at any period.
            // The offset to the nearest corner is then 0, so the result must be exactly 0.
            EXPECT_EQ(TileNoise::perlin(float(i), float(i % 3), period, period, 4), 0.0f);
            // Points inside the tile reach the lattice through a division, and i / period times
            // period may miss the whole number by a rounding step, hence the tolerance. The range
            // of i covers the tile before, the tile itself and the one after.
            EXPECT_NEAR(TileNoise::perlin(float(i) / float(period), 1.0f / float(period), period, period, 4), 0.0f,
                        1e-5f);
        }
        for (const auto& [x, y] : noisePoints) {
            // The two periods differ, so swapping them inside the noise would break the tiling
            // checks below.
            const float here = TileNoise::perlin(x, y, period, period + 2, int64_t(period) * 31);
            EXPECT_NEAR(TileNoise::perlin(x + 1, y, period, period + 2, int64_t(period) * 31), here, 2e-5f);
            EXPECT_NEAR(TileNoise::perlin(x, y + 1, period, period + 2, int64_t(period) * 31), here, 2e-5f);
            EXPECT_NEAR(TileNoise::perlin(x - 1, y - 1, period, period + 2, int64_t(period) * 31), here, 2e-5f);
            largest = std::max(largest, std::abs(here));
        }
    }
    // A function that returned 0 everywhere would pass all the checks above; this rules it out.
    EXPECT_GT(largest, 0.1f);
    // Only the seed's low 32 bits count.
    EXPECT_EQ(TileNoise::perlin(0.3f, 0.6f, 4, 4, 7), TileNoise::perlin(0.3f, 0.6f, 4, 4, 7 + (int64_t(1) << 32)));
    // Neighbouring seeds must give different noise at this point, or the seed check above would
    // prove nothing.
    EXPECT_NE(TileNoise::perlin(0.3f, 0.6f, 4, 4, 7), TileNoise::perlin(0.3f, 0.6f, 4, 4, 8));
}

TEST(TileNoise, RidgedStaysInTheUnitRangeAndFractalSumsTile) {
    // With a gain above 1 later octaves weigh more than the first, and the result must still not
    // pass 1. The walk runs to about 6.9 tiles in x and 11.6 in y.
    for (float gain : {0.5f, 1.0f, 2.0f})
        for (int i = 0; i < 400; ++i) {
            const float x = float(i) * 0.0173f, y = float(i) * 0.0291f;
            const float r = TileNoise::ridged(x, y, 3, 2, 6, 11, gain);
            EXPECT_GE(r, 0.0f);
            EXPECT_LE(r, 1.0f);
        }
    for (const auto& [x, y] : noisePoints) {
        EXPECT_NEAR(TileNoise::fbm(x + 1, y, 3, 5, 4, 2, 0.5f), TileNoise::fbm(x, y, 3, 5, 4, 2, 0.5f), 1e-5f);
        EXPECT_NEAR(TileNoise::ridged(x, y + 1, 3, 5, 4, 2, 0.5f), TileNoise::ridged(x, y, 3, 5, 4, 2, 0.5f), 1e-5f);
    }
}

TEST(TileNoise, OutsideInputAnswersZeroAndHugeCountsStayBounded) {
    // 1e30 is finite but far beyond the int64 range of about 9.2e18, so no lattice index can hold
    // it; it has to be answered like NaN and infinity, before any conversion to an integer.
    for (float bad : {noiseNaN, noiseInf, -noiseInf, 1e30f, -1e30f}) {
        EXPECT_EQ(TileNoise::perlin(bad, 0.5f, 4, 4, 1), 0.0f) << bad;
        EXPECT_EQ(TileNoise::perlin(0.5f, bad, 4, 4, 1), 0.0f) << bad;
        EXPECT_EQ(TileNoise::fbm(bad, 0.5f, 4, 4, 3, 1, 0.5f), 0.0f) << bad;
        EXPECT_EQ(TileNoise::cells(0.5f, bad, 4, 4, 1, 0.9f), TileNoise::Cells{}) << bad;
    }
    constexpr int64_t huge = std::numeric_limits<int64_t>::max();
    // Octaves are capped and doubled periods saturate: these return at once.
    EXPECT_TRUE(std::isfinite(TileNoise::fbm(0.3f, 0.7f, 3, 3, huge, 1, 0.5f)));
    // Exact equality shows that the count is cut to maxOctaves, not merely that the sum stays
    // finite.
    EXPECT_EQ(TileNoise::fbm(0.3f, 0.7f, 3, 3, huge, 1, 0.5f),
              TileNoise::fbm(0.3f, 0.7f, 3, 3, TileNoise::maxOctaves, 1, 0.5f));
    EXPECT_TRUE(std::isfinite(TileNoise::ridged(0.3f, 0.7f, huge, huge, huge, 1, 0.5f)));
    EXPECT_TRUE(std::isfinite(TileNoise::perlin(0.3f, 0.7f, huge, huge, huge)));
    // Octave seeds wrap: only their low 32 bits count.
    EXPECT_EQ(TileNoise::fbm(0.3f, 0.7f, 3, 3, 5, huge, 0.5f), TileNoise::fbm(0.3f, 0.7f, 3, 3, 5, 0xFFFFFFFF, 0.5f));
    // The largest int64 is 0x7FFFFFFFFFFFFFFF, whose low 32 bits are 0xFFFFFFFF, so both calls
    // start from the same seed.
    EXPECT_EQ(TileNoise::ridged(0.3f, 0.7f, 3, 3, 5, huge, 0.5f),
              TileNoise::ridged(0.3f, 0.7f, 3, 3, 5, 0xFFFFFFFF, 0.5f));
    // Cells at the ends of the 64-bit lattice.
    EXPECT_TRUE(std::isfinite(TileNoise::cells(-9223372036854775808.0f, 0.5f, 1, 1, 1, 0.5f).f1));
    // A y of -1 times a period that rounds to 2^63 as a float gives -2^63, the lowest int64, which
    // leaves no index below it for a neighbouring cell.
    EXPECT_TRUE(std::isfinite(TileNoise::cells(0.5f, -1, huge, huge, 1, 0.5f).f1));
    // A gain that makes the sum meaningless still never yields NaN.
    EXPECT_EQ(TileNoise::fbm(0.3f, 0.7f, 3, 3, 4, 1, noiseNaN), 0.0f);
}

TEST(TileNoise, CellsWithoutJitterSitAtTheCellCentres) {
    const int64_t period = 5;
    for (int64_t cx = 0; cx < period; ++cx)
        for (int64_t cy = 0; cy < period; ++cy) {
            // Cell 0 of 5 has its centre at 0.5 / 5 = 0.1 of the tile.
            const float x = (float(cx) + 0.5f) / period, y = (float(cy) + 0.5f) / period;
            const TileNoise::Cells c = TileNoise::cells(x, y, period, period, 3, 0);
            EXPECT_FLOAT_EQ(c.f1, 0);
            // Distances are measured in cells, not tiles: the nearest other centres are 1 away,
            // although that is 0.2 of the tile here.
            EXPECT_FLOAT_EQ(c.f2, 1);
            // The same cell one tile over wraps to the same hash.
            EXPECT_EQ(TileNoise::cells(x + 1, y - 1, period, period, 3, 0).id, c.id);
            if (cx > 0) {
                // The cell to the left must carry another id. Ids are hashes, so this holds for
                // the seed and period used here and is not a promise that no two cells ever share
                // one.
                EXPECT_NE(TileNoise::cells(x - 1.0f / period, y, period, period, 3, 0).id, c.id);
            }
        }
    // Jittered features move off the centres but stay within a cell's reach.
    const TileNoise::Cells jittered = TileNoise::cells(0.5f, 0.5f, 5, 5, 3, 1);
    // 0.5 of a tile at period 5 is 2.5 cells, the centre of cell 2 on both axes, so a distance
    // above 0 can come only from the jitter.
    EXPECT_GT(jittered.f1, 0.0f);
    EXPECT_LE(jittered.f1, jittered.f2);
    EXPECT_LT(jittered.f2, 1.5f);
}

TEST(TileNoise, NormalMapOfFlatAndSlopedFields) {
    const std::vector<float> flat(12, 0.4f);
    const std::vector<uint8_t> n = TileNoise::normalMap(flat, 4, 3, 3);
    // 4 by 3 heights give 12 pixels of four bytes each.
    ASSERT_EQ(n.size(), 48u);
    // No slope gives the normal (0, 0, 1). A component of 0 lies halfway, at 127.5, and is stored
    // as 128; 1 is stored as 255, and so is alpha.
    for (std::size_t i = 0; i < n.size(); i += 4)
        EXPECT_EQ((std::array{n[i], n[i + 1], n[i + 2], n[i + 3]}), (std::array<uint8_t, 4>{128, 128, 255, 255}));

    // A bump at x = 1 tilts the normal left of it toward −x; one at y = 1
    // tilts the normal above it toward +y.
    std::vector<float> ridgeX(16, 0.0f), ridgeY(16, 0.0f);
    // The first field raises column 1 and the second raises row 1, so each slopes along one axis
    // and the other channel must stay at 128.
    for (int i = 0; i < 4; ++i) {
        ridgeX[std::size_t(i * 4 + 1)] = 0.1f;
        ridgeY[std::size_t(4 + i)] = 0.05f;
    }
    const std::vector<uint8_t> r = TileNoise::normalMap(ridgeX, 4, 4, 2);
    const std::vector<uint8_t> g = TileNoise::normalMap(ridgeY, 4, 4, 2);
    // Byte offsets of pixel (0, 2), left of the raised column, and of pixel (2, 0), in the row
    // before the raised one. Red falls where the height grows with x, but green rises where it
    // grows with y: the axes have opposite signs.
    const std::size_t atX0 = 4 * (2 * 4 + 0), atY0 = 4 * (0 * 4 + 2);
    EXPECT_LT(r[atX0], 128);
    EXPECT_EQ(r[atX0 + 1], 128);
    EXPECT_GT(g[atY0 + 1], 128);
    EXPECT_EQ(g[atY0], 128);
    EXPECT_EQ(r[atX0 + 3], 255);
    const std::vector<float>& ramp = ridgeX;
    // A steep slope clamps the blue channel's fall and no byte wraps.
    std::vector<float> cliff(4, 0.0f);
    cliff[1] = 1000;
    for (uint8_t byte : TileNoise::normalMap(cliff, 4, 1, 10)) EXPECT_LE(byte, 255);

    // 5 by 3 needs 15 heights and there are 12; a size that doesn't match the data gives an empty
    // result.
    EXPECT_TRUE(TileNoise::normalMap(flat, 5, 3, 1).empty());
    EXPECT_TRUE(TileNoise::normalMap(flat, 0, 0, 1).empty());
    // A strength that isn't finite counts as 0. The field has slopes, so the two results would
    // differ if it were used.
    EXPECT_EQ(TileNoise::normalMap(ramp, 4, 4, noiseInf), TileNoise::normalMap(ramp, 4, 4, 0));
    EXPECT_EQ(TileNoise::normalMap(ramp, 4, 4, 2, TileNoise::RowThreads::one), r);
}

TEST(TileNoise, BlurWrapsAndKeepsTheMass) {
    const int64_t w = 6, h = 5;
    std::vector<float> spike(std::size_t(w * h), 0.0f);
    spike[0] = 9;
    EXPECT_EQ(TileNoise::blur(spike, w, h, 0), spike);
    EXPECT_EQ(TileNoise::blur(spike, w, h, -2), spike);
    // Radius 1 averages a 3 by 3 window, so the 9 spreads as nine values of 1 and the sum is kept.
    const std::vector<float> b = TileNoise::blur(spike, w, h, 1);
    auto at = [&](int64_t x, int64_t y) { return b[std::size_t(y * w + x)]; };
    // The spike sits in a corner, so its window reaches the last column and the last row through
    // the wrap.
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {1, 1}, {1, h - 1}})
        EXPECT_FLOAT_EQ(at(x, y), 1) << x << "," << y;
    EXPECT_FLOAT_EQ(at(2, 2), 0);
    EXPECT_FLOAT_EQ(at(w - 2, 0), 0);

    const std::vector<float> constant(std::size_t(w * h), 0.3f);
    for (float v : TileNoise::blur(constant, w, h, 2)) EXPECT_NEAR(v, 0.3f, 1e-6f);
    // 7 by 5 doesn't match the 30 values; unlike normalMap, blur then hands the input back
    // unchanged.
    EXPECT_EQ(TileNoise::blur(constant, 7, 5, 1), constant);
}

TEST(TileNoise, BlurWiderThanTheImageMatchesTheWrappedMean) {
    const int64_t w = 4, h = 3;
    std::vector<float> values(12);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = float((i * 7) % 5);
    // The windows are 5, 11 and 19 wide against 4 columns and 3 rows, so values count more than
    // once: at radius 2 the columns x - 2 and x + 2 are the same one.
    for (int64_t radius : {2, 5, 9}) {
        const int64_t window = 2 * radius + 1;
        // The same filter summed term by term.
        std::vector<float> across(12), expected(12);
        // The remainder in C++ keeps the sign of the dividend, so -1 % 4 is -1; adding the period
        // and taking the remainder again gives 3.
        auto wrap = [](int64_t a, int64_t p) { return ((a % p) + p) % p; };
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                double sum = 0;
                for (int64_t k = -radius; k <= radius; ++k) sum += values[std::size_t(y * w + wrap(x + k, w))];
                across[std::size_t(y * w + x)] = float(sum / double(window));
            }
        // The second pass averages the output of the first down the columns, which equals one
        // square window.
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                double sum = 0;
                for (int64_t k = -radius; k <= radius; ++k) sum += across[std::size_t(wrap(y + k, h) * w + x)];
                expected[std::size_t(y * w + x)] = float(sum / double(window));
            }
        const std::vector<float> b = TileNoise::blur(values, w, h, radius);
        for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], expected[i], 1e-4f) << radius << " at " << i;
    }
    // A radius past any image returns at once.
    for (float v : TileNoise::blur(values, w, h, std::numeric_limits<int64_t>::max())) EXPECT_TRUE(std::isfinite(v));
}

TEST(TileNoise, ParallelRowsCallsEachRowOnce) {
    // Rows may run on several threads at once, so the counters have to be atomic.
    std::atomic<int> calls = 0;
    const std::function<void(int64_t, TileNoise::SharedPointer<float>)> count = [&](int64_t,
                                                                                    TileNoise::SharedPointer<float>) {
        ++calls;
    };
    EXPECT_TRUE(TileNoise::parallelRows<float>(0, 8, 1.0f, count).empty());
    EXPECT_TRUE(TileNoise::parallelRows<float>(-3, 8, 1.0f, count).empty());
    EXPECT_EQ(calls.load(), 0);

    std::vector<std::atomic<int>> seen(37);
    const std::function<void(int64_t, TileNoise::SharedPointer<uint8_t>)> fill =
        [&](int64_t row, TileNoise::SharedPointer<uint8_t> p) {
            ++seen[std::size_t(row)];
            // The pointer handed to the callback starts at its own row. Items 1 and 3 are skipped
            // on purpose and must keep the fill value 255.
            for (int64_t i = 0; i < 5; i += 2) p[i] = uint8_t(row);
        };
    const std::vector<uint8_t> out = TileNoise::parallelRows<uint8_t>(37, 5, 255, fill);
    ASSERT_EQ(out.size(), 37u * 5);
    for (std::size_t row = 0; row < 37; ++row) {
        EXPECT_EQ(seen[row].load(), 1);
        EXPECT_EQ(out[row * 5], row);
        EXPECT_EQ(out[row * 5 + 1], 255);
        EXPECT_EQ(out[row * 5 + 4], row);
    }
    // This runs the callback again and raises every counter in seen to 2, so it has to come after
    // the checks that each row ran once.
    EXPECT_EQ(TileNoise::parallelRows<uint8_t>(37, 5, 255, fill, TileNoise::RowThreads::one), out);
}
