/*
 * Checks how a path reshapes the terrain under it, how heights along a path are smoothed, and how
 * the shaping settings survive JSON. The helpers build a 40 m square of known heights and a
 * straight path through its middle, so expected results can be worked out by hand from the
 * distance to z = 0. shapeTerrain hands back a new terrain together with a report, and the tests
 * compare both with the unshaped ground. Smoothing is tested on plain vectors, against hand-worked
 * averages and a slow reference scan.
 */
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace quarn;

namespace path_shaping_test {

constexpr float shapingInf = std::numeric_limits<float>::infinity();

/// 40 m square, one vertex per metre, 64 m of height; `height(x, z)` in
/// metres at each grid point.
Terrain shapingGround(const std::function<float(float, float)>& height, int64_t resolution = 41) {
    // The height function must stay within 0 to 64 m, because the cast to uint16_t below would
    // wrap or lose anything outside it. The slope 20 + z used in the tests runs from 0 to 40.
    Terrain t;
    t.size = vec2(40, 40);
    t.resolution = resolution;
    t.heightRange = 64;
    // Must come before the writes, which index heightData as a full n by n grid. The side is then
    // read back from the terrain, so the loops follow the resolution that normalising leaves.
    t.normalizeData();
    const int64_t n = t.resolution;
    for (int64_t z = 0; z < n; ++z)
        for (int64_t x = 0; x < n; ++x) {
            const vec2 p = t.position(x, z);
            t.heightData[std::size_t(z * n + x)] = uint16_t(std::lround(height(p.x, p.y) / 64 * 65535));
        }
    return t;
}

/// A straight path along x at height `y`, through z = 0.
PathBuild shapingPath(float y, float from = -20, float to = 20) {
    PathBuild b;
    b.points = {PathPoint(vec3(from, y, 0)), PathPoint(vec3(to, y, 0))};
    b.smooth = false;
    b.spacing = 1;
    return b;
}

/// Metres at the grid point nearest (0, z).
float shapingHeightAt(const Terrain& t, float z) {
    const int64_t n = t.resolution;
    // Maps z from -20...20 to a row number. With 81 rows, z = 3.5 gives 0.5875 * 80 = row 47, an
    // exact vertex. With 41 rows it would give 23.5 and round to the vertex at 4 m, which is why
    // the shoulder checks use the finer grid. The column (n - 1) / 2 is x = 0 when n is odd.
    const int64_t row = std::lround((z / t.size.y + 0.5f) * float(n - 1));
    return t.heightRange * float(t.heightData[std::size_t(row * n + (n - 1) / 2)]) / 65535;
}

// With the defaults the full-strength strip reaches 2 m each side of the path (half of 4), and the
// shoulder fades out 3 m further, at 5 m.
PathTerrainShaping shapingSettings(PathTerrainShapeMode mode, float width = 4, float shoulder = 3, float depth = 0) {
    return PathTerrainShaping(mode, width, shoulder, depth, 8);
}

} // namespace path_shaping_test

using namespace path_shaping_test;

TEST(PathTerrainShaping, FlattenPullsTheStripAndBlendsTheShoulder) {
    // Half-metre cells, the ground rising across the path.
    const Terrain slope = shapingGround([](float, float z) { return 20 + z; }, 81);
    const PathBuild path = shapingPath(10);
    const auto [shaped, report] = path.shapeTerrain(slope, shapingSettings(PathTerrainShapeMode::flatten));
    // One stored height unit in metres, just under a millimetre. Heights are rounded to such
    // units, so computed heights are compared within one or two of them.
    const float step = 64.0f / 65535;
    for (float z : {-2.0f, -1.0f, 0.0f, 1.5f, 2.0f}) EXPECT_NEAR(shapingHeightAt(shaped, z), 10, step) << z;
    // 5 m is exactly where the shoulder ends, so the weight there is already zero and the stored
    // value must match to the bit, not just within a tolerance.
    for (float z : {-5.0f, 5.0f, 8.0f}) EXPECT_EQ(shapingHeightAt(shaped, z), shapingHeightAt(slope, z)) << z;
    // Weight 0.5 at 3.5 m: halfway from the ground (23.5) to 10.
    EXPECT_NEAR(shapingHeightAt(shaped, 3.5f), 16.75f, 2 * step);
    // The other side mirrors it: the ground at -3.5 is 16.5, and halfway to 10 is 13.25.
    EXPECT_NEAR(shapingHeightAt(shaped, -3.5f), 13.25f, 2 * step);
    EXPECT_GT(report.changedSamples, 0);
    EXPECT_EQ(report.clampedSamples, 0);
    EXPECT_NEAR(report.largestChange, 12, 2 * step); // 22 m at z = 2 pulled to 10
    // The caller's terrain is untouched.
    EXPECT_EQ(slope.heightData, shapingGround([](float, float z) { return 20 + z; }, 81).heightData);

    // Depth lowers the strip; shoulder 0 touches nothing past the half width.
    const auto [deep, deepReport] = path.shapeTerrain(slope, shapingSettings(PathTerrainShapeMode::flatten, 4, 0, 0.5f));
    // The target is the path height less the depth: 10 - 0.5 = 9.5.
    EXPECT_NEAR(shapingHeightAt(deep, 0), 9.5f, step);
    EXPECT_NEAR(shapingHeightAt(deep, 1.5f), 9.5f, step);
    EXPECT_EQ(shapingHeightAt(deep, 2.5f), shapingHeightAt(slope, 2.5f));
}

TEST(PathTerrainShaping, CarveAndRaiseMoveOneWayAndClampsAreCounted) {
    const PathBuild path = shapingPath(10);
    const Terrain low = shapingGround([](float, float) { return 5; });
    const Terrain high = shapingGround([](float, float) { return 20; });
    // Carve may lower ground but not lift it, so ground at 5 m under a path at 10 m stays put, and
    // the report equals a default one. Raise is the mirror case, with ground at 20 m.
    EXPECT_EQ(path.shapeTerrain(low, shapingSettings(PathTerrainShapeMode::carve)).second, PathTerrainShapeReport{});
    EXPECT_EQ(path.shapeTerrain(high, shapingSettings(PathTerrainShapeMode::raise)).second, PathTerrainShapeReport{});
    EXPECT_GT(path.shapeTerrain(high, shapingSettings(PathTerrainShapeMode::carve)).second.changedSamples, 0);

    // Above the range: stored as 65535; already there, so counted but not changed.
    const Terrain top = shapingGround([](float, float) { return 64; });
    const auto [over, overReport] = shapingPath(100).shapeTerrain(top, shapingSettings(PathTerrainShapeMode::flatten));
    EXPECT_GT(overReport.clampedSamples, 0);
    EXPECT_EQ(overReport.changedSamples, 0);
    EXPECT_EQ(over.heightData, top.heightData);
    // Below the range the target of -10 m is stored as 0. The ground started at 5 m, so here the
    // clamped samples also count as changed.
    const auto [under, underReport] = shapingPath(-10).shapeTerrain(low, shapingSettings(PathTerrainShapeMode::flatten));
    EXPECT_GT(underReport.clampedSamples, 0);
    EXPECT_GT(underReport.changedSamples, 0);
    EXPECT_EQ(shapingHeightAt(under, 0), 0);
}

TEST(PathTerrainShaping, PathsThatMissAndResolutionsOutOfRange) {
    const Terrain flat = shapingGround([](float, float) { return 5; });
    Terrain raw = flat;
    raw.heightData.resize(7); // normalisation pads it
    // The path runs from x = 1000 to 1040 while the terrain ends at x = 20. Nothing is shaped, yet
    // the returned terrain is still normalised, from 7 samples back to 41 * 41.
    const auto [missed, missedReport] =
        shapingPath(10, 1000, 1040).shapeTerrain(raw, shapingSettings(PathTerrainShapeMode::flatten));
    EXPECT_EQ(missedReport, PathTerrainShapeReport{});
    EXPECT_EQ(missed.heightData.size(), 41u * 41u);
    PathBuild single = shapingPath(10);
    // One point makes no segment to follow, so the terrain is left alone instead of being pulled
    // towards that point.
    single.points.resize(1);
    EXPECT_EQ(single.shapeTerrain(flat, shapingSettings(PathTerrainShapeMode::flatten)).second,
              PathTerrainShapeReport{});

    // Resolutions are brought into range before shaping: 2 becomes 3 and 5000 becomes 1025. With 3
    // vertices a side they stand 20 m apart, but the middle row lies right on the path, so some
    // samples still change.
    for (const auto& [given, side] : {std::pair<int64_t, int64_t>{2, 3}, {5000, 1025}}) {
        Terrain t = flat;
        t.resolution = given;
        const auto [out, report] = shapingPath(10).shapeTerrain(t, shapingSettings(PathTerrainShapeMode::flatten));
        EXPECT_EQ(out.resolution, side);
        EXPECT_EQ(out.heightData.size(), std::size_t(side * side));
        EXPECT_GT(report.changedSamples, 0) << given;
    }
}

TEST(PathTerrainShaping, NonFiniteSettingsNeverCrashOrWriteNaN) {
    const Terrain slope = shapingGround([](float, float z) { return 20 + z; });
    const PathBuild path = shapingPath(10);
    const float nan = std::nanf("");
    // The order matters, since the last loop picks out entries 5, 6 and 7 by index. Those are the
    // ones with a non-finite depth. Entry 7 uses raise because a depth of minus infinity puts the
    // target at plus infinity, which raise would otherwise accept as higher ground.
    const PathTerrainShaping cases[] = {
        {PathTerrainShapeMode::flatten, nan, 3, 0, 8},         {PathTerrainShapeMode::flatten, shapingInf, 3, 0, 8},
        {PathTerrainShapeMode::flatten, 4, nan, 0, 8},         {PathTerrainShapeMode::flatten, 4, shapingInf, 0, 8},
        {PathTerrainShapeMode::flatten, 4, -shapingInf, 0, 8}, {PathTerrainShapeMode::flatten, 4, 3, nan, 8},
        {PathTerrainShapeMode::flatten, 4, 3, shapingInf, 8},  {PathTerrainShapeMode::raise, 4, 3, -shapingInf, 8},
        {PathTerrainShapeMode::flatten, 4, 3, 0, nan},         {PathTerrainShapeMode::flatten, 4, 3, 0, shapingInf},
    };
    for (const PathTerrainShaping& c : cases) {
        const auto [out, report] = path.shapeTerrain(slope, c);
        EXPECT_EQ(out.heightData.size(), slope.heightData.size());
        // Heights are stored as integers and cannot show a NaN, so the float in the report is
        // where one would surface.
        EXPECT_TRUE(std::isfinite(report.largestChange));
    }
    // A NaN or infinite depth gives no height to pull to: the ground stays.
    for (int i : {5, 6, 7}) EXPECT_EQ(path.shapeTerrain(slope, cases[i]).first.heightData, slope.heightData) << i;
}

TEST(PathTerrainShaping, SmoothingAveragesAWindowThatWrapsOnALoop) {
    const std::vector<float> values{10, 0, 0, 0, 0, 0, 0, 20}, distances{0, 1, 2, 3, 4, 5, 6, 7};
    // A window of 2 reaches 1 to each side. At the open ends only the inner neighbour is there, so
    // the first sample is (10 + 0) / 2.
    const std::vector<float> open = PathBuild::smoothed(values, distances, 2, false);
    EXPECT_FLOAT_EQ(open[0], 5);       // 0 and 1
    EXPECT_FLOAT_EQ(open[3], 0);
    EXPECT_FLOAT_EQ(open[7], 10);      // 6 and 7
    // Closed: the total is 7, so the first and last samples are the same
    // spot and each sees the other.
    const std::vector<float> loop = PathBuild::smoothed(values, distances, 2, true);
    // Samples 0, 1, 6 and 7 are within reach: sample 6 is 6 away forwards but 7 - 6 = 1 backwards,
    // and sample 7 is 0 away.
    EXPECT_FLOAT_EQ(loop[0], (10 + 0 + 0 + 20) / 4.0f);
    EXPECT_FLOAT_EQ(loop[1], (10 + 0 + 0 + 20) / 4.0f);
    EXPECT_FLOAT_EQ(loop[3], 0);
    // These windows return the input unchanged. That needs its own case on a loop: samples 0 and 7
    // are 0 apart, so plain averaging with window 0 would turn both into 15.
    for (float window : {0.0f, -1.0f, std::nanf("")}) EXPECT_EQ(PathBuild::smoothed(values, distances, window, true), values);
    // Two samples come back as they are, although a reach of 2.5 would average both to 1.5.
    EXPECT_EQ(PathBuild::smoothed(std::vector<float>{1, 2}, std::vector<float>{0, 1}, 5, false),
              (std::vector<float>{1, 2}));
}

// The plain average over every sample within reach, in sample order.
static std::vector<float> shapingFullScanAverage(const std::vector<float>& values, const std::vector<float>& distances,
                                          float window, bool closed) {
    std::vector<float> out = values;
    // The last distance is taken as the length of the loop, so distances must not be empty.
    const float total = distances.back(), reach = window / 2;
    for (std::size_t i = 0; i < values.size(); ++i) {
        float sum = 0;
        int count = 0;
        for (std::size_t j = 0; j < values.size(); ++j) {
            float gap = std::fabs(distances[j] - distances[i]);
            // On a loop the shorter way round counts: with a total of 7, a gap of 6 becomes 1.
            if (closed) gap = std::min(gap, total - gap);
            if (gap <= reach) {
                sum += values[j];
                ++count;
            }
        }
        // The count is at least 1 for a window of zero or more, because each sample is 0 away from
        // itself.
        out[i] = sum / float(count);
    }
    return out;
}

TEST(PathTerrainShaping, SmoothingMatchesAFullScanExactly) {
    // Uneven spacing, repeated distances and values whose sum depends on
    // order; windows from one sample to more than the whole loop.
    std::vector<float> values, distances;
    float d = 0;
    for (int i = 0; i < 97; ++i) {
        // Large values with small offsets make float sums depend on the order of adding, so the
        // exact comparison below fails if samples are added in another order than the scan's.
        values.push_back(std::sin(float(i) * 1.7f) * 1000 + 1e-3f * float(i));
        distances.push_back(d);
        // When i % 7 is 3 the step is 0, so the next sample shares this one's distance.
        d += (i % 7 == 3) ? 0 : 0.3f + 0.25f * float(i % 5);
    }
    for (bool closed : {false, true})
        for (float window : {0.01f, 0.6f, 2.5f, 9.0f, d * 0.9f, d, d * 1.1f, 3 * d}) {
            SCOPED_TRACE(testing::Message() << "closed " << closed << " window " << window);
            EXPECT_EQ(PathBuild::smoothed(values, distances, window, closed),
                      shapingFullScanAverage(values, distances, window, closed));
        }
    // Distances out of order take the full scan too.
    std::vector<float> shuffled = distances;
    // Neither swapped entry is the last one, so the loop length stays the same.
    std::swap(shuffled[10], shuffled[60]);
    for (bool closed : {false, true})
        EXPECT_EQ(PathBuild::smoothed(values, shuffled, 4, closed),
                  shapingFullScanAverage(values, shuffled, 4, closed));
}

TEST(PathTerrainShaping, SettingsReadAndWriteTheirKeys) {
    // The width is optional. Left empty, its key is not written at all, and a missing key reads
    // back as empty, so the round trip keeps "not set" apart from a number.
    const PathTerrainShaping given(PathTerrainShapeMode::carve, std::nullopt, 2, 0.5f, 4);
    const std::string text = AssetJSON::encode(given);
    EXPECT_EQ(text.find("\"width\""), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<PathTerrainShaping>(text), given);
    PathTerrainShaping wide = given;
    wide.width = 7;
    EXPECT_EQ(AssetJSON::decodeFile<PathTerrainShaping>(AssetJSON::encode(wide)), wide);
    EXPECT_EQ(AssetJSON::decodeFile<PathTerrainShaping>("{}"), PathTerrainShaping());
    EXPECT_EQ(AssetJSON::decodeFile<PathTerrainShaping>(R"({"mode": "raise"})").mode, PathTerrainShapeMode::raise);
    // An unknown mode is an error and does not fall back to the default, unlike a missing one.
    EXPECT_THROW(AssetJSON::decodeFile<PathTerrainShaping>(R"({"mode": "level"})"), DecodingError);
}
