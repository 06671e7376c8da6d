/*
 * Samples the procedural looks at chosen points and checks tiling, value ranges, seeds and the
 * wear step. Most tests go through sample(), which takes a look, a position and a wear amount; the
 * last two call applyWear() directly on hand-made texels, so that the look's own pattern cannot
 * hide what wear does. Many checks compare two samples that differ in one input, which avoids
 * storing expected colours. Seeds and unworn glass are pinned to exact values.
 */
#include "EngineMeshBuild/Looks/MeshBuildLookSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using L = MeshBuildLook;
const auto& sampledLooks = EnumText<MeshBuildLook>::allCases;

// Points on a 1/64 grid, so u + 1 is exact in float.
const float samplerPoints[][2] = {{0.34375f, 0.703125f}, {0.015625f, 0.5f}, {0.9375f, 0.078125f}, {0.5625f, 0.265625f}};

void expectNear(const MeshBuildLookTexel& a, const MeshBuildLookTexel& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.red, b.red, tolerance) << what;
    EXPECT_NEAR(a.green, b.green, tolerance) << what;
    EXPECT_NEAR(a.blue, b.blue, tolerance) << what;
    EXPECT_NEAR(a.height, b.height, tolerance) << what;
    EXPECT_NEAR(a.roughness, b.roughness, tolerance) << what;
    EXPECT_NEAR(a.metalness, b.metalness, tolerance) << what;
}

std::string nameOf(MeshBuildLook look) { return std::string(EnumText<MeshBuildLook>::name(look)); }

} // namespace

TEST(MeshBuildLookSampler, EveryLookTilesOverTheUnitSquare) {
    for (MeshBuildLook look : sampledLooks)
        for (float wear : {0.0f, 0.75f})
            for (const auto& [u, v] : samplerPoints) {
                // The base sample is compared with its neighbours one tile right, one tile down
                // and one tile back on both axes; the last takes the coordinates below zero.
                const MeshBuildLookTexel here = MeshBuildLookSampler::sample(look, u, v, wear);
                const std::string what = nameOf(look) + " wear " + std::to_string(wear);
                // The shifted coordinate is exact, so the tolerance covers rounding inside the
                // sampler alone.
                expectNear(MeshBuildLookSampler::sample(look, u + 1, v, wear), here, 1e-4f, what);
                expectNear(MeshBuildLookSampler::sample(look, u, v + 1, wear), here, 1e-4f, what);
                expectNear(MeshBuildLookSampler::sample(look, u - 1, v - 1, wear), here, 1e-4f, what);
            }
}

TEST(MeshBuildLookSampler, TexelsStayFiniteAndInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (MeshBuildLook look : sampledLooks) {
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 24; ++i)
                for (float wear : {0.0f, 0.5f, 1.0f}) {
                    // The two offsets differ so that u and v are unequal even where i equals j.
                    // The largest coordinate is 23/24 + 0.02, about 0.978, still inside the tile.
                    const MeshBuildLookTexel t =
                        MeshBuildLookSampler::sample(look, float(i) / 24 + 0.01f, float(j) / 24 + 0.02f, wear);
                    // Colour and height need only be finite here, while roughness and metalness
                    // must also stay within 0 … 1.
                    for (float c : {t.red, t.green, t.blue, t.height}) ASSERT_TRUE(std::isfinite(c)) << nameOf(look);
                    ASSERT_GE(t.roughness, 0.0f);
                    ASSERT_LE(t.roughness, 1.0f);
                    ASSERT_GE(t.metalness, 0.0f);
                    ASSERT_LE(t.metalness, 1.0f);
                }
        // A coordinate that is not finite samples as 0, a wear that is not
        // finite or below 0 as no wear.
        for (float bad : {nan, inf, -inf}) {
            EXPECT_EQ(MeshBuildLookSampler::sample(look, bad, 0.3f, 0.5f), MeshBuildLookSampler::sample(look, 0, 0.3f, 0.5f));
            EXPECT_EQ(MeshBuildLookSampler::sample(look, 0.3f, bad, 0.5f), MeshBuildLookSampler::sample(look, 0.3f, 0, 0.5f));
            // Positive infinity also counts as no wear; it does not saturate to full wear.
            EXPECT_EQ(MeshBuildLookSampler::sample(look, 0.3f, 0.6f, bad), MeshBuildLookSampler::sample(look, 0.3f, 0.6f, 0));
        }
        // Coordinates near the float range's end overflow once scaled.
        for (float far : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e30f}) {
            // These inputs are finite themselves, so a check for non-finite coordinates lets them
            // through. Full wear sends them through the wear step too.
            const MeshBuildLookTexel t = MeshBuildLookSampler::sample(look, far, far, 1);
            for (float c : {t.red, t.green, t.blue, t.height, t.roughness, t.metalness})
                EXPECT_TRUE(std::isfinite(c)) << nameOf(look) << " at " << far;
        }
        EXPECT_EQ(MeshBuildLookSampler::sample(look, 0.3f, 0.6f, -1), MeshBuildLookSampler::sample(look, 0.3f, 0.6f, 0));
        // Full wear must change something at this point for each look, or the equalities above
        // would also pass for a look that ignores wear.
        EXPECT_NE(MeshBuildLookSampler::sample(look, 0.3f, 0.6f, 1), MeshBuildLookSampler::sample(look, 0.3f, 0.6f, 0))
            << nameOf(look);
    }
}

TEST(MeshBuildLookSampler, UnwornGlassAndSeedsPerLook) {
    for (const auto& [u, v] : samplerPoints) {
        const MeshBuildLookTexel glass = MeshBuildLookSampler::sample(L::glass, u, v, 0);
        // Unworn glass has the same colour and height at every sample point, so these compare
        // exactly; roughness is given a range instead.
        EXPECT_EQ(glass.red, 0.827571f);
        EXPECT_EQ(glass.green, 0.8900055f);
        EXPECT_EQ(glass.blue, 0.8900055f);
        EXPECT_EQ(glass.height, 0.5f);
        EXPECT_EQ(glass.metalness, 0.0f);
        EXPECT_GE(glass.roughness, 0.03f);
        EXPECT_LE(glass.roughness, 0.15f);
    }
    // The seed fits the look's position in the enum times 7919, plus 17: wood at 0 gives 17 and
    // grass at 22 gives 174235. Reordering the looks would therefore change their patterns.
    EXPECT_EQ(MeshBuildLookSampler::seed(L::wood), 17);
    EXPECT_EQ(MeshBuildLookSampler::seed(L::grass), 22 * 7919 + 17);
    // Copper and brass share a recipe; their heights differ only by the seed.
    EXPECT_NE(MeshBuildLookSampler::sample(L::copper, 0.3f, 0.6f, 0).height,
              MeshBuildLookSampler::sample(L::brass, 0.3f, 0.6f, 0).height);
    // Painters read the seed's low 32 bits, so their layer offsets wrap.
    const int64_t most = std::numeric_limits<int64_t>::max();
    // The low 32 bits of the largest int64 are all ones, so it must paint the same as 0xFFFFFFFF.
    EXPECT_EQ(MeshBuildLookSampler::planks(0.3f, 0.6f, most), MeshBuildLookSampler::planks(0.3f, 0.6f, 0xFFFFFFFF));
    EXPECT_EQ(MeshBuildLookSampler::dirt(0.3f, 0.6f, most), MeshBuildLookSampler::dirt(0.3f, 0.6f, 0xFFFFFFFF));
    // Wood paints through its painter with the look's seed.
    EXPECT_EQ(MeshBuildLookSampler::sample(L::wood, 0.3f, 0.6f, 0), MeshBuildLookSampler::wood(0.3f, 0.6f, 17));
}

// Grime is the same for every look; scratches come on top for thirteen.
TEST(MeshBuildLookSampler, ScratchesOnlyOnTheLooksThatTakeThem) {
    const L grimeOnly[] = {L::wood,  L::planks, L::bark,  L::stone, L::cobblestone,
                           L::concrete, L::brick, L::glass, L::dirt,  L::grass};
    int scratched = 0;
    for (MeshBuildLook look : sampledLooks) {
        const bool expectScratches = std::find(std::begin(grimeOnly), std::end(grimeOnly), look) == std::end(grimeOnly);
        EXPECT_EQ(MeshBuildLookSampler::takesScratches(look), expectScratches) << nameOf(look);
        bool differs = false;
        for (int j = 0; j < 64 && !differs; ++j)
            for (int i = 0; i < 64 && !differs; ++i) {
                // Scratches may miss a single point, so the scan visits the centres of a 64 × 64
                // grid and stops at the first texel that differs.
                const float u = (float(i) + 0.5f) / 64, v = (float(j) + 0.5f) / 64;
                MeshBuildLookTexel worn{0.4f, 0.3f, 0.2f, 0.5f, 0.4f, 0.5f}, grimed = worn;
                MeshBuildLookSampler::applyWear(worn, look, u, v, 1, 99);
                // Stone takes grime alone, so it serves as the reference. Both texels start equal
                // and get the same position, wear and seed, which leaves scratches as the one
                // possible difference.
                MeshBuildLookSampler::applyWear(grimed, L::stone, u, v, 1, 99);
                differs = !(worn == grimed);
            }
        EXPECT_EQ(differs, expectScratches) << nameOf(look);
        scratched += differs ? 1 : 0;
    }
    // 23 looks less the ten listed above. A new look changes this count and may need a place in
    // the list.
    EXPECT_EQ(scratched, 13);
}

TEST(MeshBuildLookSampler, GrimeDarkensAndRoughensLowTexels) {
    // The two texels differ in height alone, and each pair below shares its position and seed, so
    // any gap between them comes from height.
    MeshBuildLookTexel low{0.5f, 0.5f, 0.5f, 0.0f, 0.3f, 1.0f}, high = low;
    high.height = 1;
    float lowSum = 0, highSum = 0;
    for (int i = 0; i < 64; ++i) {
        MeshBuildLookTexel a = low, b = high;
        const float u = (float(i) + 0.5f) / 64;
        MeshBuildLookSampler::applyWear(a, L::stone, u, 1 - u, 1, 5);
        MeshBuildLookSampler::applyWear(b, L::stone, u, 1 - u, 1, 5);
        // Equality is allowed at a single point, where grime may be absent; the sums after the
        // loop require a real difference somewhere along the line.
        EXPECT_LE(a.red, b.red);
        EXPECT_GE(a.roughness, b.roughness);
        // Metalness starts at 1, so wear must not push it past the top of its range.
        EXPECT_LE(a.metalness, 1.0f);
        lowSum += a.red;
        highSum += b.red;
    }
    EXPECT_LT(lowSum, highSum);
    // Wear outside 0 … 1's reach counts as none rather than dividing by zero.
    MeshBuildLookTexel t = low, none = low;
    // This calls the wear step directly, so the step itself has to handle the negative amount
    // without help from sample().
    MeshBuildLookSampler::applyWear(t, L::stone, 0.3f, 0.3f, -3, 5);
    MeshBuildLookSampler::applyWear(none, L::stone, 0.3f, 0.3f, 0, 5);
    EXPECT_EQ(t, none);
    EXPECT_TRUE(std::isfinite(t.red));
}
