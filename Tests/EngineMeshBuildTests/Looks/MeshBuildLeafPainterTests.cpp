#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using Painter = MeshBuildLeafPainter;
using Canvas = MeshBuildLeafPainter::Canvas;
using Polar = MeshBuildLeafPainter::Polar;
using Stroke = MeshBuildLeafPainter::Stroke;
using Leaf = MeshBuildLeafLook;

float alphaAt(const Canvas& c, int64_t x, int64_t y) { return c.a[std::size_t(y * c.size + x)]; }

bool isFresh(const Canvas& c) { return c == Canvas(c.size); }

// A variant's place in the atlas.
struct LeafBlock {
    int64_t left, top, inner;
};

} // namespace

TEST(MeshBuildLeafPainter, PolarRadiiAndCompositing) {
    EXPECT_FLOAT_EQ(Polar::radius(Polar::petals, 0), 1.0f);
    EXPECT_FLOAT_EQ(Polar::radius(Polar::palmate, 0), 1.1f);
    // The heart's notch at the stalk, and the profile wraps by 2π.
    EXPECT_LT(Polar::radius(Polar::cordate, 3.1f), Polar::radius(Polar::cordate, 2.5f));
    EXPECT_NEAR(Polar::radius(Polar::palmate, 1.0f + 6.283185f), Polar::radius(Polar::palmate, 1.0f), 1e-4f);

    // A full stroke over transparent texels takes its own colour; a second,
    // weaker one blends as unpremultiplied source over the old alpha.
    Canvas c(16);
    Painter::disc(c, vec2(8, 8), 4, vec3(1, 0, 0), 1);
    const std::size_t centre = 8 * 16 + 8;
    EXPECT_FLOAT_EQ(c.a[centre], 1);
    EXPECT_NEAR(c.r[centre], 1 - 0.25f * (std::sqrt(0.5f) / 4), 1e-6f);
    EXPECT_FLOAT_EQ(c.g[centre], 0);
    EXPECT_NEAR(c.h[centre], 0.7f - 0.1f * (std::sqrt(0.5f) / 4), 1e-6f);
    EXPECT_FLOAT_EQ(c.ao[centre], 1);
    // Untouched texels keep the fresh values.
    EXPECT_FLOAT_EQ(c.a[0], 0);
    EXPECT_FLOAT_EQ(c.h[0], 0.5f);
    EXPECT_FLOAT_EQ(c.ao[0], 1);
}

TEST(MeshBuildLeafPainter, PrimitivesClipAndRefuseWhatCannotBeDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Canvas c(24);
    const vec2 one[1] = {vec2(5, 5)};
    Painter::stem(c, one, 4, 4, vec3(1, 1, 1), 0);
    Painter::stem(c, {}, 4, 4, vec3(1, 1, 1), 0);
    Painter::leaf(c, vec2(nan, 4), 0, 10, 4, Painter::Outline::broad, vec3(1, 1, 1), 3, 0, 0);
    Painter::leaf(c, vec2(4, 4), 0, inf, 4, Painter::Outline::broad, vec3(1, 1, 1), 3, 0, 0);
    Painter::leaf(c, vec2(4, 4), 0, 0, 0, Painter::Outline::broad, vec3(1, 1, 1), 3, 0, 0);
    Painter::polar(c, vec2(inf, inf), 0, 5, Polar::palmate, vec3(1, 1, 1), 0, {});
    Painter::polar(c, vec2(8, 8), 0, nan, Polar::petals, vec3(1, 1, 1), 0, {});
    Painter::disc(c, vec2(8, 8), -inf, vec3(1, 1, 1), 0);
    Painter::disc(c, vec2(1e30f, -1e30f), 3, vec3(1, 1, 1), 0);
    EXPECT_TRUE(isFresh(c));
    // A zero radius still draws its half-pixel dot, and nothing non-finite.
    Painter::disc(c, vec2(8.5f, 8.5f), 0, vec3(1, 1, 1), 0);
    EXPECT_FLOAT_EQ(alphaAt(c, 8, 8), 0.5f);
    EXPECT_TRUE(std::isfinite(c.r[8 * 24 + 8]));

    // A leaf based below the canvas, pointing up, paints what a larger
    // canvas holds in the same texels, and nothing past its tip (row 9 up).
    Canvas d(24), wide(48);
    for (Canvas* target : {&d, &wide})
        Painter::leaf(*target, vec2(12, 30), 0, 20, 8, Painter::Outline::pointed, vec3(0.2f, 0.5f, 0.1f), 4, 0, 1);
    for (int64_t y = 0; y < 24; ++y)
        for (int64_t x = 0; x < 24; ++x) {
            const std::size_t i = std::size_t(y * 24 + x), j = std::size_t(y * 48 + x);
            ASSERT_EQ(d.a[i], wide.a[j]) << x << " " << y;
            ASSERT_EQ(d.g[i], wide.g[j]) << x << " " << y;
            ASSERT_EQ(d.h[i], wide.h[j]) << x << " " << y;
            if (y <= 9) {
                ASSERT_EQ(d.a[i], 0) << x << " " << y;
            }
        }
    EXPECT_GT(alphaAt(d, 12, 15), 0.9f);
    EXPECT_EQ(alphaAt(d, 0, 15), 0);
}

TEST(MeshBuildLeafPainter, PushPullFill) {
    // Opaque images come back as they are.
    const std::vector<float> alpha(16, 1.0f);
    std::vector<std::vector<float>> channels(5, std::vector<float>(16));
    for (std::size_t c = 0; c < 5; ++c)
        for (std::size_t i = 0; i < 16; ++i) channels[c][i] = float(c * 16 + i) / 80;
    EXPECT_EQ(Painter::pushPullFill(channels, alpha, 4), channels);

    // One green texel colours its transparent surroundings; nothing covered
    // gives the flat defaults.
    std::vector<float> lone(64, 0.0f);
    lone[3 * 8 + 3] = 1;
    std::vector<std::vector<float>> green(5, std::vector<float>(64, 0.0f));
    green[1][3 * 8 + 3] = 0.6f;
    green[3][3 * 8 + 3] = 0.9f;
    green[4][3 * 8 + 3] = 0.4f;
    const auto filled = Painter::pushPullFill(green, lone, 8);
    for (std::size_t i : {std::size_t(3 * 8 + 4), std::size_t(0), std::size_t(63)}) {
        EXPECT_FLOAT_EQ(filled[1][i], 0.6f) << i;
        EXPECT_FLOAT_EQ(filled[0][i], 0) << i;
        EXPECT_FLOAT_EQ(filled[3][i], 0.9f) << i;
    }
    const auto empty = Painter::pushPullFill(green, std::vector<float>(64, 0.0f), 8);
    EXPECT_EQ(empty[1], std::vector<float>(64, 0.0f));
    EXPECT_EQ(empty[3], std::vector<float>(64, 0.5f));
    EXPECT_EQ(empty[4], std::vector<float>(64, 1.0f));
    // An odd size drops its last row from the pyramid but still fills it.
    std::vector<float> oddAlpha(25, 0.0f);
    oddAlpha[0] = 1;
    std::vector<std::vector<float>> odd(1, std::vector<float>(25, 0.0f));
    odd[0][0] = 0.3f;
    EXPECT_EQ(Painter::pushPullFill(odd, oddAlpha, 5)[0], std::vector<float>(25, 0.3f));
    // Sizes that do not match come back untouched.
    EXPECT_EQ(Painter::pushPullFill(green, lone, 7), green);
    EXPECT_EQ(Painter::pushPullFill(green, lone, 0), green);
}

TEST(MeshBuildLeafPainter, AtlasLayoutAndEncoding) {
    // 32: pad 2, cell 16, 12 × 12 variants at (2, 2), (18, 2), (2, 18), (18, 18).
    const MeshBuildLeafTextures small = Painter::paint(Leaf::broadleaf, 32);
    ASSERT_EQ(small.resolution, 32);
    const auto& px = small.albedo->pixels();
    auto alphaByte = [&](int64_t x, int64_t y) { return px[std::size_t((y * 32 + x) * 4 + 3)]; };
    const LeafBlock blocks[4] = {{2, 2, 12}, {18, 2, 12}, {2, 18, 12}, {18, 18, 12}};
    for (const LeafBlock& b : blocks) {
        const Canvas v = Painter::paintVariant(Leaf::broadleaf, int64_t(&b - blocks), b.inner);
        for (int64_t y = 0; y < b.inner; ++y)
            for (int64_t x = 0; x < b.inner; ++x) {
                const float a = v.a[std::size_t(y * b.inner + x)];
                const int expected = int(std::min(a, 1.0f) * 255 + 0.5f);
                ASSERT_EQ(alphaByte(b.left + x, b.top + y), expected) << b.left << " " << x << " " << y;
            }
    }
    for (int64_t i = 0; i < 32; ++i) {
        EXPECT_EQ(alphaByte(i, 0), 0);
        EXPECT_EQ(alphaByte(i, 1), 0);
        EXPECT_EQ(alphaByte(0, i), 0);
        EXPECT_EQ(alphaByte(14, i), 0);
        EXPECT_EQ(alphaByte(17, i), 0);
    }
    EXPECT_GT(small.coverage, 0.05f);
    EXPECT_LT(small.coverage, 0.6f);
    EXPECT_GT(small.averageColor.y, small.averageColor.z);
    // Filled texels carry leaf colour, not black, while staying transparent.
    const std::size_t gap = std::size_t((16 * 32 + 16) * 4);
    EXPECT_EQ(px[gap + 3], 0);
    EXPECT_GT(px[gap + 1], 20);
    EXPECT_GT(px[gap + 1], px[gap + 2]);

    // 2048: pad 16 and 992 variants.
    const MeshBuildLeafTextures large = Painter::paint(Leaf::grassBlades, 1 << 20);
    EXPECT_EQ(large.resolution, 2048);
    EXPECT_EQ(large.albedo->width(), 2048);
    const auto& big = large.albedo->pixels();
    auto bigAlpha = [&](int64_t x, int64_t y) { return big[std::size_t((y * 2048 + x) * 4 + 3)]; };
    // Grass stands on the bottom rows of each block: the last block row is
    // 16 + 991 and the next 16 rows are empty border.
    int lastRowCover = 0, borderCover = 0;
    for (int64_t x = 0; x < 1024; ++x) {
        lastRowCover += bigAlpha(x, 16 + 985) > 0;
        for (int64_t y = 16 + 992; y < 1024 + 16; ++y) borderCover += bigAlpha(x, y) > 0;
    }
    EXPECT_GT(lastRowCover, 0);
    EXPECT_EQ(borderCover, 0);
}

TEST(MeshBuildLeafPainter, EmptyAtlasEncodesFlat) {
    const MeshBuildLeafTextures empty = Painter::encoded(Leaf::oakLeaves, Canvas(32));
    EXPECT_EQ(empty.averageColor, vec3(0, 0, 0));
    EXPECT_EQ(empty.coverage, 0);
    const auto& albedo = empty.albedo->pixels();
    const auto& orm = empty.orm->pixels();
    const auto& normal = empty.normal->pixels();
    for (std::size_t i = 0; i < 32 * 32 * 4; i += 4) {
        ASSERT_EQ((std::array{albedo[i], albedo[i + 1], albedo[i + 2], albedo[i + 3]}), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        ASSERT_EQ((std::array{orm[i], orm[i + 1], orm[i + 2], orm[i + 3]}), (std::array<uint8_t, 4>{255, 204, 0, 255}));
        ASSERT_EQ((std::array{normal[i], normal[i + 1], normal[i + 2], normal[i + 3]}),
                  (std::array<uint8_t, 4>{128, 128, 255, 255}));
    }
    // A canvas whose channels do not hold size² texels encodes as empty.
    Painter::Canvas broken;
    broken.size = 40;
    broken.r.assign(3, 1.0f);
    const MeshBuildLeafTextures fromBroken = Painter::encoded(Leaf::fern, broken);
    EXPECT_EQ(fromBroken.albedo->width(), 40);
    EXPECT_EQ(fromBroken.coverage, 0);
    // Roughness scales with the look: ivy 0.6, grass 0.85.
    EXPECT_EQ(Painter::encoded(Leaf::ivy, Canvas(32)).orm->pixels()[1], 153);
    EXPECT_EQ(Painter::encoded(Leaf::grassBlades, Canvas(32)).orm->pixels()[1], 217);
}
