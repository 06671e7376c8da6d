/*
 * Covers the way from single images to a drawable atlas. The builder packs named images into one
 * square page and gives each a frame with its pixel place, texture coordinates and pivot; a grid
 * or a tileset layout cuts frames from a picture that is already whole. The atlas joins such
 * frames with a texture and a sampler and finds them by name or prefix. Bad input to the builder
 * is thrown as a SpriteAtlasError when packing, not when adding, whereas a grid without usable
 * cells ends the process.
 */
#include "EngineRendering/Sprites/SpriteAtlas.h"

#include "EngineAssets/Tilemaps/TilesetLayout.h"
#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;
using quarn::testing::RecordingSampler;
using quarn::testing::RecordingTexture;

namespace {

// A w × h image whose pixel (x, y) is (x, y, 7, 255).
Image atlasTestImage(int64_t w, int64_t h) {
    // The casts keep the low eight bits, so a pixel tells its own place only within the first 256
    // columns and rows. Wider images are used here just for their size.
    std::vector<uint8_t> pixels;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), 7, 255});
    return Image(w, h, std::move(pixels));
}

// Gives ints rather than bytes, because GoogleTest prints uint8_t values as characters. The place
// must lie inside the image, as nothing checks it.
std::array<int, 4> atlasPixel(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = image.pixels().data() + size_t((y * image.width() + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

// The message of the error `pack()` throws, or "" when it packs.
std::string packFailure(const SpriteAtlasBuilder& builder) {
    // Only the atlas error is turned into text; another exception passes through and fails the
    // test by itself.
    try {
        builder.pack();
    } catch (const SpriteAtlasError& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(SpriteAtlasBuilder, PagesGrowFromSixteenByDoublingUpToTheLargestSize) {
    // One image per row, with the side of the square page it should end up on.
    struct Case {
        int64_t width, height, maxSize;
        int64_t side; // 0: doesNotFit
    };
    // 17 pixels need the step from 16 to 32. For 65 the sides 16, 32 and 64 are too small and the
    // next is cut from 128 to the limit of 100. The limit does not shrink the first page: 4 x 4
    // with a limit of 8 still gets a page of 16.
    for (const Case& c : {Case{16, 16, 4096, 16}, Case{17, 1, 4096, 32}, Case{17, 1, 16, 0}, Case{65, 1, 100, 100},
                          Case{101, 1, 100, 0}, Case{4, 4, 8, 16}, Case{17, 1, 8, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " in " + std::to_string(c.maxSize));
        SpriteAtlasBuilder builder(0, 0, c.maxSize);
        builder.add("a", atlasTestImage(c.width, c.height));
        if (c.side == 0) {
            const std::string side = std::to_string(c.maxSize);
            EXPECT_EQ(packFailure(builder), "The images don't fit in a " + side + " x " + side + " atlas page");
            continue;
        }
        const SpriteAtlasImage packed = builder.pack();
        EXPECT_EQ(packed.image.width(), c.side);
        EXPECT_EQ(packed.image.height(), c.side);
    }

    // A 16 x 16 image fills the smallest page to the last pixel, so the texture coordinates run
    // from 0 to 1 and the page equals the image.
    SpriteAtlasBuilder one(0, 0, 4096);
    one.add("a", atlasTestImage(16, 16), {0.25f, 0.75f});
    const SpriteAtlasImage packed = one.pack();
    ASSERT_EQ(packed.frames.size(), 1u);
    EXPECT_EQ(packed.frames[0], (SpriteFrame{"a", 0, 0, 16, 16, {0, 0}, {1, 1}, {0.25f, 0.75f}}));
    EXPECT_EQ(packed.image, atlasTestImage(16, 16));

    // Packing nothing is no error: the result is a transparent page of the smallest size, which
    // can still be made into a texture.
    const SpriteAtlasImage empty = SpriteAtlasBuilder().pack();
    EXPECT_EQ(empty.image, Image(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0)));
    EXPECT_TRUE(empty.frames.empty());
}

TEST(SpriteAtlasBuilder, ExtrusionRepeatsTheEdgesOutwardsCornersIncluded) {
    // One pixel of border on each side turns the 2 x 2 image into a 4 x 4 block at the page's
    // corner, so the image itself starts at (1, 1). The repeated edges keep filtering from mixing
    // in transparent pixels.
    SpriteAtlasBuilder builder(1, 0, 64);
    builder.add("a", atlasTestImage(2, 2));
    const SpriteAtlasImage packed = builder.pack();
    const SpriteFrame& f = packed.frames.at(0);
    EXPECT_EQ(f.x, 1);
    EXPECT_EQ(f.y, 1);
    EXPECT_EQ(f.uvMin, vec2(1.0f / 16, 1.0f / 16)) << "the image only, not its border";
    EXPECT_EQ(f.uvMax, vec2(3.0f / 16, 3.0f / 16));
    // The 4 × 4 block: page (x, y) shows image (clamp(x - 1), clamp(y - 1)).
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 4; ++x)
            EXPECT_EQ(atlasPixel(packed.image, x, y),
                      (std::array<int, 4>{int(std::clamp<int64_t>(x - 1, 0, 1)), int(std::clamp<int64_t>(y - 1, 0, 1)),
                                          7, 255}))
                << x << ", " << y;
    EXPECT_EQ(atlasPixel(packed.image, 4, 0)[3], 0) << "nothing past the block";
    EXPECT_EQ(atlasPixel(packed.image, 0, 4)[3], 0);
}

TEST(SpriteAtlasBuilder, TallestFirstOnShelvesWithSpacingAndFramesInOrderOfAddition) {
    // Negative amounts become 0 both in the constructor and in the setter.
    SpriteAtlasBuilder builder(-3, 2, 64);
    EXPECT_EQ(builder.extrude(), 0);
    EXPECT_EQ(builder.spacing(), 2);
    builder.setSpacing(-1);
    EXPECT_EQ(builder.spacing(), 0);
    builder.setSpacing(2);
    builder.add("short", atlasTestImage(4, 2));
    builder.add("tall", atlasTestImage(4, 6));
    builder.add("mid", atlasTestImage(4, 6));
    const SpriteAtlasImage packed = builder.pack();
    // The shelves are 8 and 4 pixels high, 12 together, so the smallest page is enough although
    // the three images do not fit side by side.
    EXPECT_EQ(packed.image.width(), 16);
    ASSERT_EQ(packed.frames.size(), 3u);
    // Packing goes by height, but the result keeps the order of addition, so callers may rely on
    // the index at which they added an image.
    EXPECT_EQ(packed.frames[0].name, "short");
    // Padded 6 × 8 for the tall ones on the first shelf; the short 6 × 4
    // no longer fits beside them on a 16 page and opens a shelf below.
    EXPECT_EQ(std::pair(packed.frames[1].x, packed.frames[1].y), (std::pair<int64_t, int64_t>{0, 0}));
    // The two images of equal height keep their order of addition, which makes the layout
    // repeatable.
    EXPECT_EQ(std::pair(packed.frames[2].x, packed.frames[2].y), (std::pair<int64_t, int64_t>{6, 0}));
    EXPECT_EQ(std::pair(packed.frames[0].x, packed.frames[0].y), (std::pair<int64_t, int64_t>{0, 8}));
}

TEST(SpriteAtlasBuilder, RefusesDuplicatesEmptyImagesAndHugeSizesWithoutCrashing) {
    SpriteAtlasBuilder twice(0, 0, 64);
    twice.add("hero", atlasTestImage(1, 1));
    twice.add("hero", atlasTestImage(100, 100)); // would not fit either: names go first
    EXPECT_EQ(packFailure(twice), "Two atlas images are named 'hero'");

    // With an extrusion of 3 the padded width is 0 + 2 · 3 = 6, which would fit. The emptiness
    // must therefore be judged on the image itself, as it has no edge pixels to repeat.
    for (int64_t extrude : {int64_t(0), int64_t(3)}) {
        SpriteAtlasBuilder empty(extrude, 0, 64);
        empty.add("empty", atlasTestImage(0, 4));
        EXPECT_EQ(packFailure(empty), "The images don't fit in a 64 x 64 atlas page") << extrude;
    }

    // Pages stop at the largest side however large maxSize is, and sizes
    // that overflow 64 bits never fit.
    SpriteAtlasBuilder huge(int64_t(1) << 62, 0, INT64_MAX - 1);
    // The padded side is 2 + 2 · 2^62 = 2^63 + 2, past the signed 64-bit range, so the sum has to
    // be checked before it is compared with the page.
    huge.add("a", atlasTestImage(2, 2));
    EXPECT_EQ(packFailure(huge), "The images don't fit in a " + std::to_string(INT64_MAX - 1) + " x " +
                                     std::to_string(INT64_MAX - 1) + " atlas page");
    // 2 + 2 · 2^62 + (2^63 - 1) wraps to 1 in 64 bits: it must not fit.
    SpriteAtlasBuilder wrapping(int64_t(1) << 62, INT64_MAX, 64);
    wrapping.add("a", atlasTestImage(2, 2));
    EXPECT_EQ(packFailure(wrapping), "The images don't fit in a 64 x 64 atlas page");
    // 16385 wide fits no page up to the largest side, whatever maxSize allows.
    SpriteAtlasBuilder wide(0, 0, int64_t(1) << 40);
    wide.add("a", atlasTestImage(SpriteAtlasBuilder::largestPage + 1, 1));
    // The message quotes maxSize as it was given, here 2^40, not the smaller side at which the
    // pages stop.
    EXPECT_EQ(packFailure(wide), "The images don't fit in a 1099511627776 x 1099511627776 atlas page");
}

TEST(SpriteAtlasImage, GridCutsRowMajorCellsAndInsetsOnlyTheTextureCoordinates) {
    const Image image = atlasTestImage(64, 32);
    // Four columns and two rows cut 64 x 32 into cells of 16 x 16. With no margin, spacing or
    // inset, the first cell covers a quarter of the width and half of the height.
    const SpriteAtlasImage grid = SpriteAtlasImage::grid(image, 4, 2, 0, 0, 0, "f", {0.5f, 0});
    ASSERT_EQ(grid.frames.size(), 8u);
    EXPECT_EQ(grid.image, image);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(grid.frames[i].name, "f" + std::to_string(i));
        EXPECT_EQ(grid.frames[i].width, 16);
        EXPECT_EQ(grid.frames[i].height, 16);
    }
    EXPECT_EQ(grid.frames[0], (SpriteFrame{"f0", 0, 0, 16, 16, {0, 0}, {0.25f, 0.5f}, {0.5f, 0}}));
    // Cell 4 is the first of the second row, since the names and places count along a row before
    // going down.
    EXPECT_EQ(std::pair(grid.frames[4].x, grid.frames[4].y), (std::pair<int64_t, int64_t>{0, 16}));

    const SpriteAtlasImage inset = SpriteAtlasImage::grid(image, 2, 1, 2, 4, 0.5f);
    // Cells (64 - 4 - 4) / 2 = 28 wide, (32 - 4) = 28 tall.
    EXPECT_EQ(inset.frames[1].x, 2 + 28 + 4);
    // The inset leaves the pixel size alone. Only the coordinates move in by half a pixel: 34 +
    // 0.5 on the left, 2 + 28 - 0.5 = 29.5 at the bottom.
    EXPECT_EQ(inset.frames[1].width, 28);
    EXPECT_FLOAT_EQ(inset.frames[1].uvMin.x, 34.5f / 64);
    EXPECT_FLOAT_EQ(inset.frames[1].uvMax.y, 29.5f / 32);
}

// The suffix DeathTest makes GoogleTest run this suite before the others. Each statement runs in a
// child process, and the pattern must match what it prints on its way out.
TEST(SpriteAtlasImageDeathTest, GridWithoutCellsStops) {
    const Image image = atlasTestImage(8, 8);
    EXPECT_DEATH(SpriteAtlasImage::grid(image, 0, 1), "columns");
    EXPECT_DEATH(SpriteAtlasImage::grid(image, 1, -2), "rows");
    // Both column and row counts are valid here, but the cells come out empty: 8 / 9 is 0 in whole
    // pixels, and a margin of 5 on both sides leaves 8 - 10 = -2.
    EXPECT_DEATH(SpriteAtlasImage::grid(image, 9, 1), "empty");
    EXPECT_DEATH(SpriteAtlasImage::grid(image, 1, 1, 5), "empty");
}

TEST(SpriteAtlas, LooksUpTheFirstFrameOfANameAndFramesByPrefix) {
    auto texture = std::make_shared<RecordingTexture>();
    // Each frame's x equals its index, so a found frame shows which entry it came from. "idle" is
    // there twice, and lookups by name must give the one at index 1.
    const SpriteAtlas atlas(texture,
                            {{"run0", 0, 0, 1, 1, {}, {}, {}}, {"idle", 1, 0, 1, 1, {}, {}, {}},
                             {"run1", 2, 0, 1, 1, {}, {}, {}}, {"idle", 3, 0, 1, 1, {}, {}, {}}},
                            nullptr, 16);
    EXPECT_EQ(atlas.frameCount(), 4);
    EXPECT_EQ(atlas.index("idle"), 1);
    EXPECT_EQ(atlas.frame("idle")->x, 1);
    EXPECT_EQ(atlas.index("walk"), std::nullopt);
    EXPECT_EQ(atlas.frame("walk"), std::nullopt);
    EXPECT_EQ(atlas.frameIndices("run"), (std::vector<int64_t>{0, 2}));
    // An empty prefix matches each name, so this lists the whole atlas, both frames called "idle"
    // included.
    EXPECT_EQ(atlas.frameIndices(""), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_TRUE(atlas.frameIndices("jump").empty());

    // The constructor has no earlier value to keep and falls back to 1 for a scale that is not a
    // positive finite number. The setter ignores such a value and keeps the last good one, here
    // 32.
    SpriteAtlas scaled(texture, {}, nullptr, std::nanf(""));
    EXPECT_EQ(scaled.pixelsPerUnit(), 1);
    scaled.setPixelsPerUnit(32);
    for (float bad : {0.0f, -1.0f, INFINITY, NAN}) scaled.setPixelsPerUnit(bad);
    EXPECT_EQ(scaled.pixelsPerUnit(), 32);
}

TEST(SpriteAtlas, TilesetFramesAreNamedTilesWithCentredPivots) {
    // Three tiles of 16 pixels side by side in a 48 x 16 picture, so the middle one covers the
    // second third of the width.
    const std::vector<SpriteFrame> frames = SpriteAtlas::frames(TilesetLayout(48, 16, 16, 16, 0, 0, 3));
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].name, "tile" + std::to_string(i));
        EXPECT_EQ(frames[i].pivot, vec2(0.5f, 0.5f));
    }
    EXPECT_EQ(frames[1].uvMin, vec2(1.0f / 3, 0));
    EXPECT_EQ(frames[1].uvMax, vec2(2.0f / 3, 1));

    // No columns, an empty image, a count past the tile cells' range: no crash, no NaN.
    const std::vector<SpriteFrame> odd = SpriteAtlas::frames(TilesetLayout::raw(0, 0, 16, 16, 2, 0, 0, INT64_MAX));
    // The frame count is cut to 2^16, as a loop up to the given count would never end in practice.
    // Without columns each tile falls on the first cell at the margin (2, 2), and the empty image
    // gives coordinates of 0 instead of a division by zero.
    ASSERT_EQ(odd.size(), size_t(1) << 16);
    EXPECT_EQ(std::pair(odd.back().x, odd.back().y), (std::pair<int64_t, int64_t>{2, 2}));
    EXPECT_EQ(odd.back().uvMax, vec2(0, 0));
}

TEST(SpriteAtlas, DeviceAtlasesMakeTheirTextureAndSamplerOrPassTheFailureOn) {
    RecordingRenderDevice device;
    SpriteAtlasBuilder builder(0, 0, 64);
    builder.add("a", atlasTestImage(4, 4));
    const SpriteAtlasImage packed = builder.pack();

    // The false asks for a texture without sRGB conversion, and the format check below depends on
    // it. The tileset atlas further down leaves it out and gets the sRGB format.
    const SpriteAtlas linear(device, packed, false, SamplerFilter::linear, 32);
    auto* texture = dynamic_cast<RecordingTexture*>(linear.texture().get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format(), TextureFormat::rgba8Unorm);
    // One level only, matched by a sampler without mip filtering: smaller levels would blend
    // neighbouring frames of the page into each other.
    EXPECT_EQ(texture->mipLevelCount(), 1);
    EXPECT_EQ(linear.sampler()->descriptor(),
              SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    EXPECT_EQ(linear.pixelsPerUnit(), 32);
    EXPECT_EQ(linear.frames(), packed.frames);

    const SpriteAtlas tiles(device, atlasTestImage(32, 16), TilesetLayout(32, 16, 16, 16, 0, 0), SamplerFilter::nearest,
                            16);
    EXPECT_EQ(tiles.frameCount(), 2);
    EXPECT_EQ(tiles.texture()->format(), TextureFormat::rgba8Srgb);
    EXPECT_EQ(tiles.sampler()->descriptor().magFilter, SamplerFilter::nearest);

    // Texture and sampler are made in the constructor, so a failure of either leaves no atlas
    // behind; the device's own error reaches the caller.
    device.failMakeTexture = 1;
    EXPECT_THROW(SpriteAtlas(device, packed), GraphicsError);
    device.failMakeSampler = 1;
    EXPECT_THROW(SpriteAtlas(device, packed), GraphicsError);
}
