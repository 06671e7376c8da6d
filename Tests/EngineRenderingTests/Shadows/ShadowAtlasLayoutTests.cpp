/*
 * Pins down the atlas sizes and the shelf packing beneath them. The first test compares layouts
 * with and without local shadows and checks that no two rectangles overlap; the second packs
 * hand-made rectangles, then maps a cascade's clip corner into the atlas.
 */
#include "EngineRendering/Shadows/ShadowAtlasLayout.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

TEST(ShadowAtlasLayout, SizesPerQualityWithAndWithoutLocalShadows) {
    struct Case {
        int64_t tile, cascades, width, height, localHeight;
    };
    for (const Case& c : {Case{1024, 2, 2048, 1024, 1536}, Case{2048, 3, 4096, 4096, 5120},
                          Case{2048, 4, 4096, 4096, 5120}, Case{4096, 4, 8192, 8192, 10240},
                          Case{2048, 1, 2048, 2048, 4096}}) {
        SCOPED_TRACE(c.tile * 10 + c.cascades);
        ShadowAtlasLayout plain(c.tile, c.cascades, false);
        EXPECT_EQ(plain.width, c.width);
        EXPECT_EQ(plain.height, c.height);
        EXPECT_FALSE(plain.hasLocalShadows());
        ShadowAtlasLayout local(c.tile, c.cascades, true);
        EXPECT_EQ(local.width, c.width);
        EXPECT_EQ(local.height, c.localHeight);
        ASSERT_EQ(local.spotRects.size(), 8u);
        ASSERT_EQ(local.pointRects.size(), 4u);
        std::vector<ShadowRect> all = local.cascadeRects;
        all.insert(all.end(), local.spotRects.begin(), local.spotRects.end());
        all.insert(all.end(), local.pointRects.begin(), local.pointRects.end());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_LE(all[i].x + all[i].width, local.width);
            EXPECT_LE(all[i].y + all[i].height, local.height);
            // Edges that merely touch must not count as overlap, or neighbouring tiles would fail
            // here.
            for (size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(all[i].intersects(all[j])) << i << " " << j;
        }
    }
    EXPECT_EQ(ShadowAtlasLayout(2048, 0, false).cascadeRects, (std::vector<ShadowRect>{{0, 0, 2048, 2048}}));
    EXPECT_EQ(ShadowAtlasLayout(2048, 9, false).cascadeRects.size(), 4u);
    // Sizes have a floor: at tile 1024 a spot gets 256, a quarter, but here 16 instead of 8. A
    // point's rectangle is three faces wide, 3 * 8 = 24.
    ShadowAtlasLayout tiny(32, 1, true);
    EXPECT_EQ(tiny.spotSize, 16);
    EXPECT_EQ(tiny.faceSize, 8);
    EXPECT_EQ(tiny.pointRects[0].width, 24);
    EXPECT_FALSE((ShadowRect{0, 0, 4, 4}).intersects({4, 0, 4, 4}));
}

TEST(ShadowAtlasLayout, ShelvesTakeTheTallestFirstAndKeepInputOrder) {
    // Item 1 goes first, then item 0, ending at exactly 8. Item 2 would reach 12, so it opens a
    // shelf at y = 8.
    auto packed = ShadowAtlasLayout::packShelves({{4, 2}, {4, 8}, {4, 2}, {9, 1}}, 8);
    EXPECT_EQ(packed.rects[1], (ShadowRect{0, 0, 4, 8}));
    EXPECT_EQ(packed.rects[0], (ShadowRect{4, 0, 4, 2}));
    EXPECT_EQ(packed.rects[2], (ShadowRect{0, 8, 4, 2}));
    EXPECT_EQ(packed.rects[3], (ShadowRect{0, 10, 9, 1})) << "too wide: alone on its shelf";
    EXPECT_EQ(packed.height, 11);

    ShadowAtlasLayout layout(1024, 4, false);
    // Cascade 3 starts at the middle of the 2048 square atlas, so its upper left clip corner lands
    // on 0, 0.
    Mat4 m = layout.clipTransform(layout.cascadeRects[3]);
    vec4 corner = m * vec4{-1, 1, 0.5f, 1};
    EXPECT_FLOAT_EQ(corner.x, 0);
    EXPECT_FLOAT_EQ(corner.y, 0);
    EXPECT_FLOAT_EQ(corner.z, 0.5f);
}

} // namespace
