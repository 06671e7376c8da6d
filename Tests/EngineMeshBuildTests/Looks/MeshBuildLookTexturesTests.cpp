/*
 * Checks the texture sets made for each look: how wear and resolution are quantised, what the
 * albedo, normal and ORM bytes hold, and how the cache behaves. Sets come either from textures(),
 * which is tested for sharing through the cache, or from generated(), which is used to compare
 * computations. Cache tests read generations() before and after a request: a miss raises it by one
 * and a hit leaves it alone. That counter and the cache are shared by the tests in the process, so
 * assertions use differences and cached sets are cleared afterwards.
 */
#include "EngineMeshBuild/Looks/MeshBuildLookSampler.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

using namespace quarn;

namespace {

using L = MeshBuildLook;
using Textures = MeshBuildLookTextures;
const auto& textureLooks = EnumText<MeshBuildLook>::allCases;

} // namespace

// Wear is scaled to four steps before rounding. 0.125 gives 0.5 and must become level 1, where
// rounding halves to even would give 0. 0.62 gives 2.48 and stays at 2.
TEST(MeshBuildLookTextures, WearLevelsRoundHalvesAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A missing or non-finite wear means unworn, so infinity gives 0 even though a finite 7 clamps
    // to the top level, 4.
    const std::pair<std::optional<float>, int64_t> cases[] = {
        {std::nullopt, 0}, {nan, 0},   {inf, 0},    {-inf, 0},  {-0.5f, 0},  {0.0f, 0}, {0.1f, 0},
        {0.125f, 1},       {0.375f, 2}, {0.62f, 2}, {0.875f, 4}, {1.0f, 4},  {7.0f, 4},
    };
    for (const auto& [wear, level] : cases) EXPECT_EQ(Textures::wearLevelFor(wear), level) << wear.value_or(-99);
    // The radius is the resolution divided by 64 in whole numbers, with a minimum of 1: 127 still
    // gives 1, 128 gives 2 and 4096 gives 64.
    const std::pair<int64_t, int64_t> radii[] = {{8, 1}, {127, 1}, {128, 2}, {512, 8}, {4096, 64}};
    for (const auto& [resolution, radius] : radii) EXPECT_EQ(Textures::blurRadius(resolution), radius) << resolution;
}

TEST(MeshBuildLookTextures, AlbedoIsNormalisedToTheAverage) {
    // Linear 0.5 encodes to sRGB 0.7354: byte 188.
    EXPECT_EQ(Textures::albedoByte(0.3f, 0.3f), 188);
    EXPECT_EQ(Textures::albedoByte(0.0f, 0.3f), 0);
    EXPECT_EQ(Textures::albedoByte(-1.0f, 0.3f), 0);
    EXPECT_EQ(Textures::albedoByte(std::nanf(""), 0.3f), 0);
    // Three times the average would be linear 1.5, which saturates at white instead of wrapping
    // the byte.
    EXPECT_EQ(Textures::albedoByte(0.9f, 0.3f), 255);
    // An average channel of 0 divides by 0.0001 instead: 0.00005 lands on 0.25.
    EXPECT_EQ(Textures::albedoByte(0.00005f, 0), 137);
    EXPECT_EQ(Textures::albedoByte(0.00005f, 0), Textures::albedoByte(0.00005f, 0.0001f));
    // A NaN average takes the same 0.0001 floor as zero, so the result is the 137 seen above.
    EXPECT_EQ(Textures::albedoByte(0.00005f, std::nanf("")), 137);
}

TEST(MeshBuildLookTextures, LevelsAndResolutionsAreClamped) {
    // The extremes of int64_t show that clamping comes before any arithmetic that could overflow.
    const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
    const Textures small = Textures::textures(L::glass, -3, 5);
    EXPECT_EQ(small.wearLevel, 0);
    EXPECT_EQ(small.resolution, 8);
    ASSERT_TRUE(small.albedo && small.normal && small.orm);
    EXPECT_EQ(small.albedo->width(), 8);
    EXPECT_EQ(small.orm->height(), 8);
    // Read after the first request, so the next one has to be a hit. That holds only if the cache
    // key is built from the clamped level and resolution, not from the arguments as passed.
    const int64_t before = Textures::generations();
    const Textures tiny = Textures::textures(L::glass, least, least);
    EXPECT_EQ(Textures::generations(), before);
    EXPECT_EQ(tiny.albedo, small.albedo);

    const Textures large = Textures::textures(L::glass, 9, 10000);
    EXPECT_EQ(large.wearLevel, 4);
    EXPECT_EQ(large.resolution, 4096);
    EXPECT_EQ(large.normal->width(), 4096);
    const Textures huge = Textures::textures(L::glass, most, most);
    EXPECT_EQ(huge.orm, large.orm);
    EXPECT_EQ(Textures::generations(), before + 1);
    // The large set is three images of 4096 × 4096 × 4 bytes, 192 MiB together, which the cache
    // would otherwise keep alive into later tests.
    Textures::clearCache();
}

TEST(MeshBuildLookTextures, SetsAreTheSameOnOneWorkerAndOnAll) {
    for (MeshBuildLook look : textureLooks)
        for (int64_t level : {0, 4}) {
            // Equality of two sets compares pixel contents, so separately computed sets can match.
            // The result may not depend on how rows are shared among workers.
            const Textures all = Textures::generated(look, level, 40);
            EXPECT_EQ(Textures::generated(look, level, 40, TileNoise::RowThreads::one), all)
                << EnumText<MeshBuildLook>::name(look);
            EXPECT_EQ(Textures::generated(look, level, 40), all);
            // All three maps are opaque: byte 3 of each texel is alpha. ASSERT stops at the first
            // bad texel instead of reporting thousands.
            for (const Image* image : {all.albedo.get(), all.normal.get(), all.orm.get()})
                for (std::size_t i = 3; i < image->pixels().size(); i += 4) ASSERT_EQ(image->pixels()[i], 255);
        }
}

TEST(MeshBuildLookTextures, ChannelsFollowTheSampler) {
    const Textures set = Textures::generated(L::rustyMetal, 0, 16);
    const Textures::Average average = Textures::average(L::rustyMetal);
    EXPECT_EQ(set.averageColor, average.color);
    EXPECT_EQ(set.averageRoughness, average.roughness);
    // Texel (3, 5) of the ORM map is the sampler's roughness and metalness there.
    const MeshBuildLookTexel t = MeshBuildLookSampler::sample(L::rustyMetal, 3.5f / 16, 5.5f / 16, 0);
    // Pixels are row-major with four bytes each, so texel (3, 5) starts at byte 332. Green holds
    // roughness and blue metalness, and the sampler was read at the texel's centre, hence the
    // added halves.
    const uint8_t* px = set.orm->pixels().data() + 4 * (5 * 16 + 3);
    EXPECT_EQ(px[1], uint8_t(t.roughness * 255 + 0.5f));
    EXPECT_EQ(px[2], uint8_t(t.metalness * 255 + 0.5f));
    EXPECT_GE(px[0], 63);
    EXPECT_EQ(set.albedo->pixels()[4 * (5 * 16 + 3)], Textures::albedoByte(t.red, average.color.x));
    // The average albedo maps near linear 0.5 in every channel.
    double sum = 0;
    // Sums the green bytes only. The tolerance is wide because the mean of sRGB-encoded bytes
    // isn't the encoding of the linear mean, and texels brighter than twice the average clip at
    // 255.
    for (std::size_t i = 0; i < set.albedo->pixels().size(); i += 4) sum += set.albedo->pixels()[i + 1];
    EXPECT_NEAR(sum / (16 * 16), 188, 40);
    // Glass barely has relief: its normal map stays close to straight up.
    const Textures glass = Textures::generated(L::glass, 0, 16);
    for (std::size_t i = 0; i < glass.normal->pixels().size(); i += 4) EXPECT_NEAR(glass.normal->pixels()[i], 128, 2);
}

// Every look's relief leans its normals, but keeps them facing out of the
// surface on average: a doubled strength stood them nearly flat on it, so
// shading by the map darkened every look to noise.
TEST(MeshBuildLookTextures, NormalMapsLeanButFaceOutOfTheSurface) {
    for (MeshBuildLook look : EnumText<MeshBuildLook>::allCases) {
        const Textures set = Textures::generated(look, 0, 256);
        double z = 0;
        const auto& px = set.normal->pixels();
        // Decodes blue from 0..255 back to -1..1. A mean of 0.8 is the cosine of about 37 degrees,
        // so a map leaning further than that on average fails.
        for (std::size_t i = 0; i < px.size(); i += 4) z += double(px[i + 2]) / 127.5 - 1;
        const double mean = z / double(px.size() / 4);
        EXPECT_GT(mean, 0.8) << EnumText<MeshBuildLook>::name(look);
    }
}

TEST(MeshBuildLookTextures, RacingCallersShareOneComputation) {
    // Starts from an empty cache; a set left by an earlier test would turn the expected single
    // computation into none.
    Textures::clearCache();
    const int64_t before = Textures::generations();
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<Textures> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Textures::textures(L::bark, 2, 96); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Textures::generations(), before + 1);
    for (const Textures& r : results) {
        EXPECT_EQ(r, results[0]);
        // A hit hands out the stored images themselves.
        EXPECT_EQ(r.albedo, results[0].albedo);
    }

    // Sixteen callers over four keys: each key computed once.
    threads.clear();
    const int64_t middle = Textures::generations();
    // The look and the level both come from i % 4, so callers 0, 4, 8 and 12 ask for the same key.
    std::vector<Textures> mixed(16);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        threads.emplace_back([&, i] { mixed[i] = Textures::textures(textureLooks[i % 4], int64_t(i % 4), 24); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Textures::generations(), middle + 4);
    // Compares pointers: later callers must receive the very image the first caller of their key
    // got.
    for (std::size_t i = 4; i < mixed.size(); ++i) EXPECT_EQ(mixed[i].orm, mixed[i % 4].orm);
    Textures::clearCache();
}

TEST(MeshBuildLookTextures, CacheDropsWholeAndClearingRecomputes) {
    Textures::clearCache();
    std::vector<std::pair<MeshBuildLook, int64_t>> keys;
    for (MeshBuildLook look : textureLooks)
        for (int64_t level = 0; level < Textures::wearLevels; ++level) keys.emplace_back(look, level);
    // Must be an ASSERT, since keys[97] is read below and would be out of range in a shorter list.
    ASSERT_GE(keys.size(), 98u);
    const int64_t start = Textures::generations();
    for (std::size_t i = 0; i < 97; ++i) Textures::textures(keys[i].first, keys[i].second, 8);
    EXPECT_EQ(Textures::generations(), start + 97);
    // 97 entries cached: the first is still a hit.
    Textures::textures(keys[0].first, keys[0].second, 8);
    EXPECT_EQ(Textures::generations(), start + 97);
    // The 98th key empties the cache before it is stored.
    Textures::textures(keys[97].first, keys[97].second, 8);
    Textures::textures(keys[97].first, keys[97].second, 8);
    EXPECT_EQ(Textures::generations(), start + 98);
    // The first key was a hit before the 98th arrived. It now counts as a miss, which shows the
    // older entries went together.
    const Textures again = Textures::textures(keys[0].first, keys[0].second, 8);
    EXPECT_EQ(Textures::generations(), start + 99);

    // Clearing recomputes an equal set from the remembered average.
    const Textures::Average average = Textures::average(keys[0].first);
    Textures::clearCache();
    const Textures recomputed = Textures::textures(keys[0].first, keys[0].second, 8);
    EXPECT_EQ(Textures::generations(), start + 100);
    EXPECT_EQ(recomputed, again);
    // Equal contents in different image objects prove the set was computed again rather than kept.
    EXPECT_NE(recomputed.albedo, again.albedo);
    EXPECT_EQ(Textures::average(keys[0].first), average);
    Textures::clearCache();
}

namespace {

// An albedo byte times the look's average, as a material tinted by it shows.
uint8_t tinted(uint8_t byte, float average) {
    const float c = float(byte) / 255;
    const float linear = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    // Capped at 1 because the cast to a byte below is undefined for values beyond its range.
    const float shown = std::min(linear * 2 * average, 1.0f);
    const float srgb = shown <= 0.0031308f ? shown * 12.92f : 1.055f * std::pow(shown, 1 / 2.4f) - 0.055f;
    return uint8_t(srgb * 255 + 0.5f);
}

} // namespace

// Sheets of every look (columns) unworn and fully worn (rows) for a reviewer
// to look at: albedo, normal and ORM, and the albedo tinted by the average,
// written beside the test output.
TEST(MeshBuildLookTextures, LookSheets) {
    // The column count indexes textureLooks directly, so it must not exceed the number of looks.
    // Each sheet is 23 × 64 = 1472 texels wide and 128 high.
    constexpr int64_t N = 64, columns = 23, rows = 2;
    std::vector<uint8_t> sheets[4];
    for (auto& sheet : sheets) sheet.assign(std::size_t(columns * N * rows * N * 4), 255);
    for (int64_t column = 0; column < columns; ++column)
        for (int64_t row = 0; row < rows; ++row) {
            // Row 0 is wear level 0 and row 1 is level 4.
            const Textures set = Textures::generated(textureLooks[std::size_t(column)], row * 4, N);
            const Image* images[3] = {set.albedo.get(), set.normal.get(), set.orm.get()};
            for (int k = 0; k < 3; ++k)
                for (int64_t y = 0; y < N; ++y)
                    std::copy_n(images[k]->pixels().data() + y * N * 4, N * 4,
                                sheets[k].data() + ((row * N + y) * columns * N + column * N) * 4);
            for (int64_t y = 0; y < N; ++y)
                for (int64_t x = 0; x < N; ++x) {
                    // Colour is tinted texel by texel; alpha keeps the 255 the sheet was filled
                    // with.
                    const uint8_t* in = set.albedo->pixels().data() + (y * N + x) * 4;
                    uint8_t* out = sheets[3].data() + ((row * N + y) * columns * N + column * N + x) * 4;
                    for (int c = 0; c < 3; ++c) out[c] = tinted(in[c], set.averageColor[c]);
                }
        }
    const char* names[4] = {"look_sheet_albedo.png", "look_sheet_normal.png", "look_sheet_orm.png",
                            "look_sheet_color.png"};
    // With the variable unset or empty nothing is written, but every set is still generated and
    // every sheet assembled.
    const char* folder = std::getenv("QUARN_LOOK_SHEETS");
    for (int k = 0; k < 4; ++k) {
        // Takes over the sheet's pixels, so sheets[k] can't be read after this.
        const Image sheet(columns * N, rows * N, std::move(sheets[k]));
        if (folder && *folder) sheet.writePNG(std::string(folder) + "/" + names[k]);
        EXPECT_EQ(sheet.width(), columns * N);
    }
}
