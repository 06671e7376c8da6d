#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using Painter = MeshBuildLeafPainter;
using Stroke = MeshBuildLeafPainter::Stroke;
using Leaf = MeshBuildLeafLook;
const auto& variantLooks = EnumText<MeshBuildLeafLook>::allCases;

std::vector<Stroke> strokesOf(Leaf look, int64_t variant, int64_t size = 120) {
    std::vector<Stroke> strokes;
    Painter::paintVariant(look, variant, size, &strokes);
    return strokes;
}

int64_t countOf(const std::vector<Stroke>& strokes, Stroke::Kind kind) {
    return std::count_if(strokes.begin(), strokes.end(), [&](const Stroke& s) { return s.kind == kind; });
}

float linearOf(float srgb) { return std::pow((srgb + 0.055f) / 1.055f, 2.4f); }

} // namespace

TEST(MeshBuildLeafVariants, DeterministicAndDistinct) {
    for (Leaf look : variantLooks) {
        const auto name = EnumText<MeshBuildLeafLook>::name(look);
        const Painter::Canvas a = Painter::paintVariant(look, 0, 64);
        EXPECT_EQ(a, Painter::paintVariant(look, 0, 64)) << name;
        EXPECT_NE(a, Painter::paintVariant(look, 1, 64)) << name;
        EXPECT_EQ(a.size, 64);
        float covered = 0;
        for (std::size_t i = 0; i < a.a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a.r[i]) && std::isfinite(a.h[i]) && std::isfinite(a.ao[i])) << name;
            covered += a.a[i];
        }
        EXPECT_GT(covered, 64 * 64 * 0.05f) << name;
    }
}

TEST(MeshBuildLeafVariants, RecipesDrawTheirShapes) {
    // Sprigs: every leaf but the last turns off the stem; the last carries it on.
    const std::pair<Leaf, int64_t> sprigs[] = {{Leaf::broadleaf, 11}, {Leaf::oakLeaves, 7}};
    for (const auto& [look, leaves] : sprigs)
        for (int64_t variant = 0; variant < 4; ++variant) {
            const auto strokes = strokesOf(look, variant);
            ASSERT_EQ(countOf(strokes, Stroke::leaf), leaves);
            EXPECT_EQ(countOf(strokes, Stroke::stem), 1);
            const Stroke& last = strokes.back();
            EXPECT_LT(std::abs(last.angle), 0.5f) << variant;
            EXPECT_GT(std::abs(strokes[strokes.size() - 2].angle - last.angle), 0.3f) << variant;
            EXPECT_LT(last.at.y, strokes[1].at.y);
        }

    // Flowers: two stems on even variants, three on odd; the petal colour
    // follows the variant, untinted.
    for (int64_t variant = 0; variant < 4; ++variant) {
        const auto strokes = strokesOf(Leaf::flowers, variant);
        const int64_t stems = 2 + variant % 2;
        EXPECT_EQ(countOf(strokes, Stroke::stem), stems) << variant;
        EXPECT_EQ(countOf(strokes, Stroke::leaf), 3 * stems) << variant;
        EXPECT_EQ(countOf(strokes, Stroke::polar), stems) << variant;
        EXPECT_EQ(countOf(strokes, Stroke::disc), stems) << variant;
    }
    for (const Stroke& s : strokesOf(Leaf::flowers, 1))
        if (s.kind == Stroke::polar) {
            // Yellow: (0.98, 0.82, 0.2) times a brightness.
            EXPECT_NEAR(s.color.y / s.color.x, linearOf(0.82f) / linearOf(0.98f), 1e-4f);
            EXPECT_NEAR(s.color.z / s.color.x, linearOf(0.2f) / linearOf(0.98f), 1e-4f);
        }

    // Other recipes by their counts: maple 8 stems and 7 palmate leaves, fern
    // 30 pinnae, grass 13 blades, ivy 7 stems and 6 leaves, pine 5 branches.
    EXPECT_EQ(countOf(strokesOf(Leaf::mapleLeaves, 2), Stroke::polar), 7);
    EXPECT_EQ(countOf(strokesOf(Leaf::mapleLeaves, 2), Stroke::stem), 8);
    EXPECT_EQ(countOf(strokesOf(Leaf::fern, 3), Stroke::leaf), 30);
    EXPECT_EQ(countOf(strokesOf(Leaf::grassBlades, 0), Stroke::leaf), 13);
    EXPECT_EQ(countOf(strokesOf(Leaf::ivy, 1), Stroke::polar), 6);
    EXPECT_EQ(countOf(strokesOf(Leaf::ivy, 1), Stroke::stem), 7);
    const auto pine = strokesOf(Leaf::pineNeedles, 0, 500);
    EXPECT_EQ(countOf(pine, Stroke::stem), 5);
    // Each branch gets one needle per 0.008 × size of its length.
    int64_t needles = 0;
    for (std::size_t k = 0; k < 5; ++k) needles += int64_t(pine[k].reach / (0.008f * 500));
    EXPECT_NEAR(double(countOf(pine, Stroke::leaf)), double(needles), 5);
}

TEST(MeshBuildLeafVariants, ShortBranchesGetNoNeedles) {
    const float s = 200;
    const std::pair<float, int64_t> cases[] = {{0.0079f, 0}, {0.008f, 1}, {0.0161f, 2}, {0.0f, 0}, {0.5f, 62}};
    for (const auto& [fraction, count] : cases)
        EXPECT_EQ(Painter::needleCount(vec2(0, 0), vec2(0, -(fraction * s)), s), count) << fraction;
    EXPECT_EQ(Painter::needleCount(vec2(0, 0), vec2(5, 5), 0), 0);
    EXPECT_EQ(Painter::needleCount(vec2(0, 0), vec2(std::nanf(""), 5), 100), 0);
}

TEST(MeshBuildLeafVariants, OddSizesAndVariants) {
    const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
    for (Leaf look : variantLooks) {
        // Size 12 clips every shape; sizes 0 and 1 paint nothing and fail nothing.
        const Painter::Canvas small = Painter::paintVariant(look, 3, 12);
        EXPECT_EQ(small.size, 12);
        EXPECT_GT(*std::max_element(small.a.begin(), small.a.end()), 0.5f);
        EXPECT_EQ(Painter::paintVariant(look, 0, 0).size, 0);
        EXPECT_EQ(Painter::paintVariant(look, 0, -4).size, 0);
        EXPECT_EQ(Painter::paintVariant(look, 1, 1).size, 1);
        // Any variant index draws its own stream; the tint goes by it mod 4.
        for (int64_t variant : {int64_t(4), int64_t(-1), most, least})
            EXPECT_EQ(Painter::paintVariant(look, variant, 16).size, 16);
    }
    // A canvas is never larger than the largest atlas's variants need.
    EXPECT_EQ(Painter::paintVariant(Leaf::ivy, 0, int64_t(1) << 40).size, 2048);
    // Variant 4 seeds differently from 0 but tints alike.
    EXPECT_NE(Painter::paintVariant(Leaf::grassBlades, 4, 32), Painter::paintVariant(Leaf::grassBlades, 0, 32));
    EXPECT_EQ(countOf(strokesOf(Leaf::flowers, -1), Stroke::stem), 3);
    EXPECT_EQ(countOf(strokesOf(Leaf::flowers, 6), Stroke::stem), 2);
}
