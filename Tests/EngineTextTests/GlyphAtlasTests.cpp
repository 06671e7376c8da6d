/*
 * Checks where the shelf packer puts rectangles and how the atlas turns glyphs and icons into page
 * pixels, textures and quads. A call to info finds or makes an entry and writes its pixels to a
 * page, and uploadDirtyPages then sends what changed and returns the number of pixels sent. The
 * first upload of a page makes its texture and later ones update a region, so several tests upload
 * once before they look at regions. The device is a recording one, which lets sent bytes be
 * compared with the atlas's own and failures be set off by count.
 */
#include "EngineText/GlyphAtlas.h"

#include "EngineGraphics/GraphicsError.h"
#include "FontFixtures.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

std::shared_ptr<const Font> fixture() {
    static std::shared_ptr<const Font> font = Font::make(fixtureFont("Kerned.ttf"));
    return font;
}

// Records each region sent, besides keeping the bytes.
struct RegionDevice : quarn::testing::RecordingRenderDevice {
    // Making a texture adds nothing here, so an empty list after an upload means that whole pages
    // went out as new textures.
    std::vector<TextureRegion> regions;
    void updateTexture(const std::shared_ptr<GPUTexture>& texture, const TextureRegion& region, int64_t mipLevel,
                       ByteSpan bytes) override {
        // The base runs first, so an update that throws there leaves no region behind.
        quarn::testing::RecordingRenderDevice::updateTexture(texture, region, mipLevel, bytes);
        regions.push_back(region);
    }
};

// The page must already have been uploaded through a recording device: the texture is dereferenced
// unchecked, and the cast is right for that device's textures alone.
const std::vector<uint8_t>& uploaded(const GlyphAtlas& atlas, int64_t page) {
    return static_cast<const quarn::testing::RecordingTexture&>(*atlas.texture(page)).levels[0].pixels;
}

// A filled square icon: covers its whole mask.
VectorIcon block(const char* name) { return VectorIcon(name, "<rect width=\"24\" height=\"24\" fill=\"#fff\"/>", 24, 2); }

} // namespace

TEST(ShelfPacker, ShortestShelfWithRoomThenANewShelf) {
    ShelfPacker packer(100, 100);
    using At = std::optional<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(packer.pack(10, 20), At({0, 0}));
    EXPECT_EQ(packer.pack(10, 30), At({0, 20}));
    EXPECT_EQ(packer.pack(10, 15), At({10, 0}));   // the 20 shelf, shortest with room
    EXPECT_EQ(packer.pack(10, 25), At({10, 20}));  // the 30 shelf
    // Fill counts shelf height times used width, not the rectangles' own areas: the shelves give
    // 400 + 600 = 1000 of 10000, while the four rectangles cover 900.
    EXPECT_FLOAT_EQ(packer.fill(), (20 * 20 + 30 * 20) / 10000.0f);
    // A side of zero or less, or one pixel past the packer's 100, is refused.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {101, 5}, {5, 101}}) EXPECT_FALSE(packer.pack(w, h));

    // Free height exhausted: a gap on a shorter shelf does not help.
    ShelfPacker full(20, 30);
    EXPECT_TRUE(full.pack(10, 10));
    EXPECT_TRUE(full.pack(20, 20));
    // The shelves of 10 and 20 use up all 30 rows. The taller one is full across, and the shorter
    // one has 10 free columns but cannot hold a height of 15. The 10 by 10 below fits that gap.
    EXPECT_FALSE(full.pack(10, 15));
    EXPECT_EQ(full.pack(10, 10), At({10, 0}));
}

TEST(GlyphAtlas, GlyphEntriesAreMadeOnceAndScaleFromTheirDistanceField) {
    GlyphAtlas atlas(512);
    auto font = fixture();
    auto a = atlas.info(2, font);
    ASSERT_TRUE(a);
    // The expected numbers come from the font's own field for the same glyph. Texture coordinates
    // divide by the page side, 512, but offset and extent divide by 48, which makes them fractions
    // of the text size: a bitmap 24 high would give an extent of 0.5.
    auto bitmap = font->sdf(2, 48, 6, 128);
    EXPECT_EQ(a->page, 0);
    EXPECT_EQ(a->uvMin, (std::array<float, 2>{0, 0}));
    EXPECT_FLOAT_EQ(a->uvMax[0], float(bitmap->width) / 512);
    EXPECT_FLOAT_EQ(a->offset[0], float(bitmap->xOffset) / 48);
    EXPECT_FLOAT_EQ(a->offset[1], float(bitmap->yOffset) / 48);
    EXPECT_FLOAT_EQ(a->extent[1], float(bitmap->height) / 48);
    // The value goes into all four channels; the gutter stays empty.
    const auto& pixels = atlas.pixels(0);
    // The entry sits at the page's corner, so a bitmap position is also a page position. Only the
    // row length differs: 512 pixels of four bytes on the page, the bitmap's width of single bytes
    // in the source.
    int cx = bitmap->width / 2, cy = bitmap->height - 8;
    uint8_t v = bitmap->pixels[std::size_t(cy * bitmap->width + cx)];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pixels[std::size_t((cy * 512 + cx) * 4 + k)], v);
    // Guards the loop above against passing on an empty pixel, where zeros would match zeros.
    EXPECT_GT(v, 128);

    RegionDevice device;
    EXPECT_EQ(atlas.uploadDirtyPages(device), 512 * 512);
    EXPECT_EQ(atlas.info(2, font), a);
    EXPECT_EQ(atlas.glyphCount(), 1);
    EXPECT_EQ(atlas.uploadDirtyPages(device), 0) << "the second request wrote nothing";

    EXPECT_FALSE(atlas.info(1, font)) << "the space has no bitmap";
    // Asking again for a glyph without a bitmap gives the same empty answer and still adds nothing
    // to the count.
    EXPECT_FALSE(atlas.info(1, font));
    EXPECT_EQ(atlas.glyphCount(), 1);
    atlas.prewarm("AVTo AV", font);
    // The string holds four different glyphs with bitmaps, A, V, T and o. A was there already, so
    // three are new.
    EXPECT_EQ(atlas.glyphCount(), 4);
    EXPECT_EQ(atlas.pageCount(), 1);
}

TEST(GlyphAtlas, IconsAtEachSizeAndPageOverflow) {
    GlyphAtlas atlas(64);
    auto square = block("block");
    EXPECT_FALSE(atlas.info(square, 64)) << "as large as a page";
    EXPECT_FALSE(atlas.info(square, 0));
    EXPECT_FALSE(atlas.info(square, -3));
    // Refused sizes must not open a page as a side effect.
    EXPECT_EQ(atlas.pageCount(), 0);
    auto big = atlas.info(square, 63);
    ASSERT_TRUE(big) << "page size - 1 fits an empty page with its gutter";
    // An icon's extent is in pixels of the requested size, unlike a glyph's, which is a fraction
    // of the text size.
    EXPECT_EQ(big->extent, (std::array<float, 2>{63, 63}));
    EXPECT_EQ(big->offset, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(atlas.iconCount(), 1);

    // The page is full: the next entry opens page 1; the first stays put.
    auto small = atlas.info(square, 20);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->page, 1);
    EXPECT_EQ(atlas.info(square, 63), big);
    EXPECT_EQ(atlas.pageCount(), 2);
    EXPECT_EQ(atlas.pixels(1)[0], 255);
    auto other = atlas.info(block("other"), 20);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->uvMin[0], 21.0f / 64) << "beside the first, past its gutter";
}

TEST(GlyphAtlas, UploadsSendOneMergedRegionPerPage) {
    GlyphAtlas atlas(128);
    RegionDevice device;
    ASSERT_TRUE(atlas.info(block("a"), 10));
    EXPECT_EQ(atlas.uploadDirtyPages(device), 128 * 128);
    EXPECT_TRUE(device.regions.empty());
    EXPECT_EQ(uploaded(atlas, 0), atlas.pixels(0));

    auto second = atlas.info(block("b"), 10), third = atlas.info(block("c"), 30);
    ASSERT_TRUE(second && third);
    // (11, 0)–(21, 10) and (0, 11)–(30, 41) go as their bounding rectangle.
    EXPECT_EQ(atlas.uploadDirtyPages(device), 30 * 41);
    ASSERT_EQ(device.regions.size(), 1u);
    EXPECT_EQ(device.regions[0].x, 0);
    EXPECT_EQ(device.regions[0].y, 0);
    EXPECT_EQ(device.regions[0].width, 30);
    EXPECT_EQ(device.regions[0].height, 41);
    EXPECT_EQ(uploaded(atlas, 0), atlas.pixels(0));
}

TEST(GlyphAtlas, AFailedUploadIsRetriedNextTime) {
    GlyphAtlas atlas(64);
    RegionDevice device;
    atlas.info(block("a"), 40);
    // With its gutter an icon takes 41 pixels, and two of them need 82 of the page's 64 in either
    // direction.
    atlas.info(block("b"), 40);  // page 1
    // The second texture made fails, so page 0 succeeds before the throw.
    device.failMakeTexture = 2;
    EXPECT_THROW(atlas.uploadDirtyPages(device), GraphicsError);
    EXPECT_TRUE(atlas.texture(0)) << "pages before the failure keep their new state";
    EXPECT_FALSE(atlas.texture(1));
    // The retry sends one page, not two: page 0 was already marked as sent.
    EXPECT_EQ(atlas.uploadDirtyPages(device), 64 * 64);
    ASSERT_TRUE(atlas.texture(1));

    atlas.info(block("c"), 10);
    // Both pages have textures by now, so this failure hits the update path instead of the
    // creation path.
    device.failUpdateTexture = 1;
    EXPECT_THROW(atlas.uploadDirtyPages(device), GraphicsError);
    EXPECT_EQ(atlas.uploadDirtyPages(device), 10 * 10) << "the dirty rectangle was kept";
    EXPECT_EQ(uploaded(atlas, 1), atlas.pixels(1));
    EXPECT_EQ(atlas.uploadDirtyPages(device), 0);
}

TEST(GlyphAtlas, QuadsForLaidOutTextByPage) {
    GlyphAtlas atlas(512);
    auto font = fixture();
    TextLayout layout("A V", font, 100);
    TextQuads quads;
    EXPECT_TRUE(quads.isEmpty());
    atlas.appendQuads(layout, font, {10, 20}, {1, 0.5f, 0, 1}, quads);
    ASSERT_EQ(quads.vertices.size(), 1u);
    ASSERT_EQ(quads.vertices[0].size(), 12u) << "the space has no quad";
    auto a = *atlas.info(2, font);
    const auto& v = quads.vertices[0];
    // Position is the origin, plus the pen, plus the entry's offset times the text size of 100.
    // The 80 in the next line is the first baseline at that size.
    EXPECT_FLOAT_EQ(v[0].position[0], 10 + 0 + 100 * a.offset[0]);
    EXPECT_FLOAT_EQ(v[0].position[1], 20 + 80 + 100 * a.offset[1]);
    EXPECT_FLOAT_EQ(v[2].position[0], v[0].position[0] + 100 * a.extent[0]);
    EXPECT_EQ(v[0].uv, a.uvMin);
    EXPECT_EQ(v[2].uv, a.uvMax);
    EXPECT_EQ(v[1].uv, (std::array<float, 2>{a.uvMax[0], a.uvMin[1]}));
    EXPECT_EQ(v[5].uv, (std::array<float, 2>{a.uvMin[0], a.uvMax[1]}));
    // Six vertices make two triangles, 0-1-2 and 3-4-5, which share the diagonal from top left to
    // bottom right.
    EXPECT_EQ(v[3], v[0]);
    EXPECT_EQ(v[4], v[2]);
    EXPECT_EQ(v[0].color, (std::array<float, 4>{1, 0.5f, 0, 1}));
    auto capacity = quads.vertices[0].capacity();
    // Clearing keeps the page lists and their storage for refilling, so isEmpty has to look at the
    // vertices and not at the number of lists.
    quads.removeAll();
    EXPECT_TRUE(quads.isEmpty());
    EXPECT_EQ(quads.vertices.size(), 1u);
    EXPECT_EQ(quads.vertices[0].capacity(), capacity);
}
