/*
 * Checks leaf name lookup and catalogue constants, the cache behind textures(), and the bytes the
 * painter writes. The cache tests read generations() before and after their calls and compare the
 * difference, so paints made earlier in the process do not matter unless they already cached the
 * same look and size. For that reason the tests ask for different sizes: 32 and 2048 for sharing,
 * 48 for the thread race, 512 for the fringe check. The determinism test calls the painter
 * directly and so goes around the cache.
 */
#include "EngineCore/Coding.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace quarn;
using namespace quarn::meshbuild;

namespace {

using Leaf = MeshBuildLeafLook;
using LeafAtlas = MeshBuildLeafTextures;
const auto& cacheLooks = EnumText<MeshBuildLeafLook>::allCases;

} // namespace

TEST(MeshBuildLeafLook, CatalogueAndNames) {
    // Case, spaces, punctuation and digits do not count in a lookup: "fir 2" reads as "fir", an
    // alias of the pine look, and text with no letters finds nothing.
    const std::pair<const char*, std::optional<Leaf>> names[] = {
        {"Oak Leaves", Leaf::oakLeaves}, {"oak_leaves", Leaf::oakLeaves}, {"oakleaves", Leaf::oakLeaves},
        {"OakLeaves", Leaf::oakLeaves},  {"Conifer", Leaf::pineNeedles},  {"fir 2", Leaf::pineNeedles},
        {"grass", std::nullopt},         {"", std::nullopt},              {"  ", std::nullopt},
    };
    for (const auto& [text, look] : names) EXPECT_EQ(leafLookNamed(text), look) << text;
    // Raw names must match exactly, capitals included, unlike the forgiving lookup above.
    EXPECT_EQ(EnumText<Leaf>::fromName("OakLeaves"), std::nullopt);
    EXPECT_EQ(EnumText<Leaf>::fromName("oakLeaves"), Leaf::oakLeaves);

    struct Row {
        Leaf look;
        const char* title;
        float card, cutoff;
    };
    const Row rows[] = {
        {Leaf::broadleaf, "Broadleaf", 0.45f, 0.42f},   {Leaf::oakLeaves, "Oak leaves", 0.5f, 0.42f},
        {Leaf::mapleLeaves, "Maple leaves", 0.55f, 0.42f}, {Leaf::pineNeedles, "Pine needles", 0.45f, 0.35f},
        {Leaf::fern, "Fern", 0.6f, 0.42f},              {Leaf::grassBlades, "Grass blades", 0.35f, 0.35f},
        {Leaf::flowers, "Flowers", 0.35f, 0.42f},       {Leaf::ivy, "Ivy", 0.35f, 0.42f},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(title(row.look), row.title);
        EXPECT_EQ(defaultCardSize(row.look), row.card) << row.title;
        EXPECT_EQ(alphaCutoff(row.look), row.cutoff) << row.title;
    }

    // Variants sit in a 2 × 2 grid, with the column from index mod 2 and the row from index / 2.
    // The index wraps by 4 in both directions: 4 lands on variant 0, and -1 on variant 3 where a
    // plain C++ remainder would stay negative.
    const std::pair<int64_t, LeafAtlas::Rect> rects[] = {
        {0, {vec2(0, 0), vec2(0.5f, 0.5f)}},   {1, {vec2(0.5f, 0), vec2(0.5f, 0.5f)}},
        {2, {vec2(0, 0.5f), vec2(0.5f, 0.5f)}}, {3, {vec2(0.5f, 0.5f), vec2(0.5f, 0.5f)}},
        {4, {vec2(0, 0), vec2(0.5f, 0.5f)}},   {-1, {vec2(0.5f, 0.5f), vec2(0.5f, 0.5f)}},
    };
    for (const auto& [index, rect] : rects) EXPECT_EQ(LeafAtlas::variantRect(index), rect) << index;
}

TEST(MeshBuildLeafTextures, ResolutionsAreClampedAndEntriesShared) {
    // Size 8 clamps to 32. This call also fills the cache entry, so it has to come before the
    // counter is read.
    const LeafAtlas fern = LeafAtlas::textures(Leaf::fern, 8);
    EXPECT_EQ(fern.resolution, 32);
    ASSERT_TRUE(fern.albedo && fern.normal && fern.orm);
    EXPECT_EQ(fern.albedo->width(), 32);
    EXPECT_EQ(fern.orm->height(), 32);
    const int64_t before = LeafAtlas::generations();
    // Each of these sizes clamps to 32 as well, so each call must return the same image pointers
    // and leave the counter alone.
    for (int64_t resolution : {int64_t(20), int64_t(0), std::numeric_limits<int64_t>::min()}) {
        const LeafAtlas again = LeafAtlas::textures(Leaf::fern, resolution);
        EXPECT_EQ(again.albedo, fern.albedo) << resolution;
        EXPECT_EQ(again.normal, fern.normal);
    }
    EXPECT_EQ(LeafAtlas::generations(), before);

    // 5000 and the largest int64 both clamp to 2048, so the two ivy calls together add one
    // generation.
    const LeafAtlas ivy = LeafAtlas::textures(Leaf::ivy, 5000);
    EXPECT_EQ(ivy.resolution, 2048);
    EXPECT_EQ(ivy.albedo->width(), 2048);
    EXPECT_EQ(ivy.normal->height(), 2048);
    EXPECT_EQ(LeafAtlas::textures(Leaf::ivy, std::numeric_limits<int64_t>::max()).orm, ivy.orm);
    EXPECT_EQ(LeafAtlas::generations(), before + 1);
}

TEST(MeshBuildLeafTextures, RacingCallersPaintOnce) {
    const int64_t before = LeafAtlas::generations();
    std::vector<LeafAtlas> results(16);
    std::vector<std::thread> threads;
    // Threads t and t + 8 ask for the same look, which makes 16 calls compete for 8 entries. Each
    // thread writes its own element of a vector sized beforehand, so the results need no lock.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = LeafAtlas::textures(cacheLooks[t % 8], 48); });
    // The joins must come before the checks, as they order the threads' writes before the reads
    // below.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(LeafAtlas::generations(), before + 8);
    for (std::size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(results[t].look, cacheLooks[t % 8]);
        EXPECT_EQ(results[t].albedo, results[t % 8].albedo) << t;
    }
}

// The eight atlases at 128² are the same bytes painted twice and painted on
// the calling thread alone; a 4× box-downsample of each 512² albedo (as a
// mipmap would see it) shows no dark fringe at the leaf edges.
TEST(MeshBuildLeafTextures, AtlasesAreDeterministicAndWritten) {
    for (Leaf look : cacheLooks) {
        // textures() would hand back one cached entry for both sides, and the comparison would
        // prove nothing.
        const LeafAtlas all = MeshBuildLeafPainter::paint(look, 128);
        EXPECT_EQ(all, MeshBuildLeafPainter::paint(look, 128)) << EnumText<Leaf>::name(look);
        EXPECT_EQ(all, MeshBuildLeafPainter::paint(look, 128, TileNoise::RowThreads::one))
            << EnumText<Leaf>::name(look);
    }
    for (Leaf look : cacheLooks) {
        const LeafAtlas set = LeafAtlas::textures(look, 512);
        const std::string name = "leaf_" + std::string(EnumText<Leaf>::name(look));
        const auto& px = set.albedo->pixels();
        std::vector<uint8_t> small(128 * 128 * 4);
        int64_t darkFringe = 0;
        for (int64_t y = 0; y < 128; ++y)
            for (int64_t x = 0; x < 128; ++x) {
                // Sums need int: sixteen bytes of 255 add up to 4080. Colour is averaged without
                // weighting by alpha, so the colour stored under transparent texels shows in the
                // result.
                int sums[4] = {0, 0, 0, 0};
                for (int64_t j = 0; j < 4; ++j)
                    for (int64_t i = 0; i < 4; ++i)
                        for (int c = 0; c < 4; ++c) sums[c] += px[std::size_t(((4 * y + j) * 512 + 4 * x + i) * 4 + c)];
                for (int c = 0; c < 4; ++c) small[std::size_t((y * 128 + x) * 4 + c)] = uint8_t(sums[c] / 16);
                // A part-covered texel whose colour is near black would show a fringe.
                const uint8_t* s = &small[std::size_t((y * 128 + x) * 4)];
                // Fully clear and fully opaque texels are skipped, since a fringe lies where a
                // leaf edge covers part of the texel. A sum under 15 means the three channels
                // average below 5 of 255.
                if (s[3] > 0 && s[3] < 255 && s[0] + s[1] + s[2] < 15) ++darkFringe;
            }
        EXPECT_EQ(darkFringe, 0) << name;
        EXPECT_GT(set.coverage, 0.05f) << name;
        EXPECT_LT(set.coverage, 0.9f) << name;
    }
}
