/*
 * Checks how a tilemap turns its tile set source into one image with a grid over it, and which
 * warnings come out on the way. The helpers make input with predictable pixels, and the loader
 * callbacks let a test decide which paths can be read. buildTileset appends its messages to the
 * list it is handed and answers an image together with its layout, so the build tests compare
 * both. The remaining tests cover the grid arithmetic alone, animations taken from sprite tags,
 * and the map's own validation.
 */
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Tilemaps/Tilemap.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace quarn;

namespace tileset_build_test {

/// A sprite of 16 x 16 frames whose every pixel value differs by position
/// and frame, so a misplaced copy shows.
PixelSprite patternSprite(int64_t frames, int64_t side = 16) {
    std::vector<PixelColor> palette;
    // i stops at 59, so the channels stay within a byte (236, 19 and 118 at the end) and no two
    // entries share a colour.
    for (uint32_t i = 0; i < 60; ++i) palette.emplace_back(PixelColor(i * 4, 255 - i * 4, i * 2, 255));
    PixelSprite sprite(side, side, palette, frames, {}, {0.5f, 0}, 16);
    // Values run from 1 to 60, so 0 does not occur. A step right adds 1, a step down 3 and the
    // next frame 7, modulo 60: frame 2 at x 4, y 9 holds 1 + (4 + 27 + 14) % 60 = 46.
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t i = 0; i < side * side; ++i)
            sprite.layers[0].cels[std::size_t(f)][std::size_t(i)] = uint8_t(1 + (i % side + 3 * (i / side) + 7 * f) % 60);
    return sprite;
}

// Reads four bytes from row-major data: x 5, y 2 in an image 48 wide starts at byte (2 * 48 + 5) *
// 4 = 404. The caller keeps x and y inside the image.
std::array<uint8_t, 4> pixel(const Image& image, int64_t x, int64_t y) {
    const std::size_t at = std::size_t((y * image.width() + x) * 4);
    return {image.pixels()[at], image.pixels()[at + 1], image.pixels()[at + 2], image.pixels()[at + 3]};
}

// All four channels get the value, alpha included, so a copied pixel has a non-zero alpha and can
// be told from a clear cell.
Image solid(int64_t w, int64_t h, uint8_t value) {
    return Image(w, h, std::vector<uint8_t>(std::size_t(w * h * 4), value));
}

// The tile size keeps its default, which the expected messages below show to be 16 x 16.
Tilemap mapWith(TilesetSource source) {
    Tilemap map;
    map.tileset.source = std::move(source);
    return map;
}

// An empty optional is how a loader reports a path it can't read. Passing one of these also shows
// that the source under test doesn't depend on that loader.
const Tilemap::SpriteLoader noSprite = [](const std::string&) { return std::optional<PixelSprite>(); };
const Tilemap::ImageLoader noImage = [](const std::string&) { return std::optional<Image>(); };

} // namespace tileset_build_test

using namespace tileset_build_test;

TEST(TilesetLayout, GridRectanglesAndTextureCoordinates) {
    // The margin counts on both sides and the last column needs no spacing after it: (100 - 2 + 2)
    // / (16 + 2) = 5 columns and (50 - 2 + 2) / 18 = 2 rows.
    const TilesetLayout layout(100, 50, 16, 16, 1, 2);
    EXPECT_EQ(layout.columns, 5);
    EXPECT_EQ(layout.count, 10);
    EXPECT_EQ(layout.rows(), 2);
    // Tile 7 is column 2 of row 1, so x is 1 + 2 * 18 = 37 and y is 1 + 18 = 19.
    EXPECT_EQ(layout.rect(7), (TilesetLayout::Rect{37, 19, 16, 16}));
    // An explicit count lowers the total but leaves the columns alone; rows() then rounds 4 / 5 up
    // to 1.
    const TilesetLayout four(100, 50, 16, 16, 1, 2, 4);
    EXPECT_EQ(four.count, 4);
    EXPECT_EQ(four.rows(), 1);
    EXPECT_TRUE(four.contains(3));
    EXPECT_FALSE(four.contains(4));
    EXPECT_FALSE(four.contains(-1));

    // Margins of 3 leave 4 of the 10 pixels, too few for a tile. With no columns to divide by,
    // rect() answers the cell at the margin whatever the index.
    const TilesetLayout none(10, 10, 16, 16, 3, 0);
    EXPECT_EQ(none.columns, 0);
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.rect(5), (TilesetLayout::Rect{3, 3, 16, 16}));
    // A spacing that cancels the tile width has no grid, not a division by zero.
    EXPECT_EQ(TilesetLayout(64, 64, 4, 4, 0, -4).columns, 0);
    // Tile sizes below 1 are raised to 1.
    EXPECT_EQ(TilesetLayout(64, 64, 0, -3, 0, 0).tileHeight, 1);
    // Offsets near the 64-bit limits are held, not overflowed.
    const TilesetLayout far(64, 64, 16, 16, INT64_MAX, INT64_MAX);
    EXPECT_EQ(far.columns, 0);
    EXPECT_EQ(far.rect(3).x, int64_t(1) << 40);
    // The held spacing of 2^40 still leaves room for the first tile: (64 + 2^40) / (16 + 2^40) =
    // 1.
    EXPECT_EQ(TilesetLayout(64, 64, 16, 16, 0, INT64_MAX).count, 1);
    const TilesetLayout wide(64, 64, 1, 1, INT64_MIN, 0);
    // The margin is held at -2^40 and subtracted twice, which adds 2^41 to the 64 pixels.
    EXPECT_EQ(wide.columns, 64 + (int64_t(1) << 41));
    // Columns times rows would be about 2^82, so the product stops at the largest value.
    EXPECT_EQ(wide.count, INT64_MAX);

    // The inset of half a pixel pulls every edge inwards, so tile 0 spans 0.5 to 15.5 instead of 0
    // to 16.
    const TilesetLayout::UV uv = TilesetLayout(64, 32, 16, 16, 0, 0).uv(0, 0.5f);
    EXPECT_FLOAT_EQ(uv.minU, 0.5f / 64);
    EXPECT_FLOAT_EQ(uv.minV, 0.5f / 32);
    EXPECT_FLOAT_EQ(uv.maxU, 15.5f / 64);
    EXPECT_FLOAT_EQ(uv.maxV, 15.5f / 32);
}

TEST(TilesetLayout, EachSourceKindCutsItsImage) {
    struct Case {
        TilesetSource source;
        std::optional<int64_t> tileCount;
        int64_t columns, count, margin, spacing;
    };
    // A given tile count is ignored for a single image (16, not 3), replaces the list's length for
    // images, and replaces the full grid of 9 for a sprite. An unsupported source keeps its
    // columns but has no tiles.
    const Case cases[] = {
        {TilesetSource::Image{"t.png"}, 3, 4, 16, 0, 0},
        {TilesetSource::Images{{"a.png", "b.png"}}, std::nullopt, 4, 2, 0, 0},
        {TilesetSource::Images{{"a.png"}}, 7, 4, 7, 0, 0},
        {TilesetSource::Sprite{"s.sprite"}, std::nullopt, 3, 9, 1, 2},
        {TilesetSource::Sprite{"s.sprite"}, 5, 3, 5, 1, 2},
        {TilesetSource::Unsupported{"atlas", {}}, 5, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TilesetLayout layout = mapWith(c.source).tilesetLayout(64, 64, c.tileCount);
        EXPECT_EQ(layout.columns, c.columns) << c.source.kind();
        EXPECT_EQ(layout.count, c.count) << c.source.kind();
        EXPECT_EQ(layout.margin, c.margin) << c.source.kind();
        EXPECT_EQ(layout.spacing, c.spacing) << c.source.kind();
    }
}

TEST(TilesetBuild, ImageListsPackIntoASquareGrid) {
    Tilemap map = mapWith(TilesetSource::Images{{"0.png", "1.png", "2.png", "3.png", "4.png"}});
    std::vector<std::string> warnings;
    // The leading digit becomes the pixel value, so "4.png" is filled with 14 and a cell tells
    // which file it came from.
    const auto load = [](const std::string& path) {
        return std::optional<Image>(solid(16, 16, uint8_t(10 + (path[0] - '0'))));
    };
    const TilesetBuild five = map.buildTileset(load, noSprite, warnings);
    EXPECT_TRUE(warnings.empty());
    // Five images need 3 columns, the smallest square grid that holds them, and only 2 rows of it
    // are kept: 48 x 32.
    EXPECT_EQ(five.image.width(), 48);
    EXPECT_EQ(five.image.height(), 32);
    EXPECT_EQ(five.layout, TilesetLayout::raw(48, 32, 16, 16, 0, 0, 3, 5));
    // Column 1 of row 1 is tile 1 * 3 + 1 = 4; the cell after it has no image.
    EXPECT_EQ(pixel(five.image, 16 + 5, 16 + 5)[0], 14);
    EXPECT_EQ(pixel(five.image, 32 + 5, 16 + 5), (std::array<uint8_t, 4>{0, 0, 0, 0}));

    map.tileset.source = TilesetSource::Images{{"0.png", "1.png", "2.png", "3.png"}};
    EXPECT_EQ(map.buildTileset(load, noSprite, warnings).layout.columns, 2);

    // A missing image leaves its cell clear; a wrong size is cut or padded.
    map.tileset.source = TilesetSource::Images{{"big.png", "gone.png"}};
    const auto partial = [](const std::string& path) {
        return path == "big.png" ? std::optional<Image>(solid(20, 8, 99)) : std::nullopt;
    };
    const TilesetBuild two = map.buildTileset(partial, noSprite, warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{"tile set: 'big.png' is 20 x 8, not 16 x 16; cropped or padded",
                                                  "tile set: can't read the image 'gone.png' (tile 1)"}));
    // Only the top 8 rows of cell 0 are filled. The third probe, x 20, lies in the cell of the
    // missing image, so nothing may have been written there.
    EXPECT_EQ(pixel(two.image, 15, 7)[0], 99);
    EXPECT_EQ(pixel(two.image, 15, 8)[3], 0);
    EXPECT_EQ(pixel(two.image, 20, 2)[3], 0);
    EXPECT_EQ(two.layout.count, 2);
}

TEST(TilesetBuild, EveryProblemGivesItsMessageAndAUsableResult) {
    struct Case {
        TilesetSource source;
        std::string message;
        int64_t count;
    };
    // One more than the limit of 4096.
    std::vector<std::string> tooMany(4097, "x.png");
    const Case cases[] = {
        {TilesetSource::Image{""}, "the tile set has no image", 0},
        {TilesetSource::Image{"gone.png"}, "tile set: can't read the image 'gone.png'", 0},
        {TilesetSource::Image{"tiny.png"}, "tile set: 'tiny.png' (8 x 40) is smaller than one 16 x 16 tile", 0},
        {TilesetSource::Images{}, "the tile set has no images", 0},
        {TilesetSource::Images{tooMany}, "tile set: 4097 images, over the 4096 a tile set may list", 0},
        {TilesetSource::Sprite{""}, "the tile set has no sprite", 0},
        {TilesetSource::Sprite{"gone.sprite"}, "tile set: can't read the sprite 'gone.sprite'", 0},
        {TilesetSource::Sprite{"empty.sprite"}, "tile set: can't read the sprite 'empty.sprite'", 0},
        {TilesetSource::Sprite{"small.sprite"}, "tile set: 'small.sprite' frames are 8 x 8, not 16 x 16; cropped or padded",
         2},
        {TilesetSource::Unsupported{"atlas", {}}, "tile set: the source kind 'atlas' isn't supported by this engine version",
         0},
    };
    const auto load = [](const std::string& path) {
        return path == "tiny.png" ? std::optional<Image>(solid(8, 40, 7)) : std::nullopt;
    };
    const auto loadSprite = [](const std::string& path) -> std::optional<PixelSprite> {
        if (path == "small.sprite") return patternSprite(2, 8);
        // A sprite that loads but has no content gets the same message as one that can't be read.
        if (path == "empty.sprite") return PixelSprite();
        return std::nullopt;
    };
    for (const Case& c : cases) {
        // The earlier entry proves that building appends to the list and doesn't clear it.
        std::vector<std::string> warnings{"earlier"};
        const TilesetBuild built = mapWith(c.source).buildTileset(load, loadSprite, warnings);
        EXPECT_EQ(warnings, (std::vector<std::string>{"earlier", c.message}));
        EXPECT_EQ(built.layout.count, c.count) << c.message;
        // Without usable tiles the result is still drawable: one opaque white tile, with a layout
        // of one column and a count of 0. A single image source is left out of this check.
        if (c.count == 0 && c.source.kind() != "image") {
            EXPECT_EQ(built.layout, TilesetLayout::raw(16, 16, 16, 16, 0, 0, 1, 0));
            EXPECT_EQ(built.image, solid(16, 16, 255));
        }
    }

    // An oversized build is refused before allocating: 1024-pixel tiles of
    // a 400-frame sprite would be 20 cells across.
    Tilemap big = mapWith(TilesetSource::Sprite{"big.sprite"});
    // Each cell also carries a one-pixel border on every side, so 20 cells take 20 * (1024 + 2) =
    // 20520 pixels.
    big.tileWidth = big.tileHeight = 1024;
    std::vector<std::string> warnings;
    const TilesetBuild refused =
        big.buildTileset(noImage, [](const std::string&) { return std::optional(patternSprite(400, 4)); }, warnings);
    // The size message comes second, so the list must hold two entries before it is indexed.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "tile set: the image would be 20520 x 20520 pixels, over 16384 x 16384");
    EXPECT_EQ(refused.layout.count, 0);
    EXPECT_EQ(refused.image.width(), 1024);
}

TEST(TilesetBuild, SpriteFramesGetExtrudedCells) {
    const PixelSprite sprite = patternSprite(3);
    const TilesetBuild built = mapWith(TilesetSource::Sprite{"s.sprite"}).spriteTileset(sprite);
    // Three frames need 2 columns and 2 rows of 18-pixel cells: the tile and a border of one pixel
    // around it.
    EXPECT_EQ(built.image.width(), 36);
    EXPECT_EQ(built.image.height(), 36);
    // A margin of 1 skips the outer border; a spacing of 2 skips the two borders that meet between
    // neighbouring tiles.
    EXPECT_EQ(built.layout, TilesetLayout::raw(36, 36, 16, 16, 1, 2, 2, 3));
    const Image frame0 = sprite.image(0);
    const Image frame2 = sprite.image(2);
    // Border pixels repeat the nearest frame pixel, corners included. Frame 2 starts its cell at y
    // 18 and its tile at y 19, so the border pixel at y 24 repeats row 5.
    EXPECT_EQ(pixel(built.image, 0, 0), pixel(frame0, 0, 0));
    EXPECT_EQ(pixel(built.image, 17, 17), pixel(frame0, 15, 15));
    EXPECT_EQ(pixel(built.image, 1 + 4, 1 + 9), pixel(frame0, 4, 9));
    EXPECT_EQ(pixel(built.image, 0, 18 + 6), pixel(frame2, 0, 5));
    const TilesetLayout::Rect r = built.layout.rect(2);
    EXPECT_EQ(pixel(built.image, r.x, r.y), pixel(frame2, 0, 0));
    // The fourth cell has no frame and stays clear.
    EXPECT_EQ(pixel(built.image, 18 + 5, 18 + 5)[3], 0);
}

TEST(TilesetBuild, TagsBecomeAnimationsThatFileEntriesOverride) {
    PixelSprite sprite = patternSprite(8);
    using Tag = PixelSprite::Tag;
    // The result is keyed by a tag's first frame. "still" covers one frame and gives no animation,
    // and "again" starts at 4 like "water", where the earlier tag wins.
    sprite.tags = {Tag{"still", 2, 2, PixelSprite::TagMode::loop, {}},
                   Tag{"water", 4, 6, PixelSprite::TagMode::pingPong, {}},
                   Tag{"again", 4, 5, PixelSprite::TagMode::loop, {}}, Tag{"blink", 0, 1, PixelSprite::TagMode::once, {}}};
    const std::map<int64_t, TilemapAnimation> animations = Tilemap::spriteTagAnimations(sprite);
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations.at(4).frames, (std::vector<int64_t>{4, 5, 6}));
    EXPECT_EQ(animations.at(4).mode, "pingPong");
    EXPECT_EQ(animations.at(0).mode, "once");
    EXPECT_TRUE(Tilemap::spriteTagAnimations(patternSprite(8)).empty());

    Tilemap map;
    // Tile 0 has its own animation and keeps it. Tile 4 has an entry without one, so it gains the
    // tag's frames and keeps its name and tags.
    map.tileset.tiles = {TilemapTile{.index = 0, .animation = TilemapAnimation{{0, 3}, 2, "loop"}},
                         TilemapTile{.index = 4, .name = "water", .tags = {"wet"}}};
    const Tilemap added = map.addingAnimations(animations);
    EXPECT_EQ(added.tileset.tile(0)->animation->frames, (std::vector<int64_t>{0, 3}));
    EXPECT_EQ(added.tileset.tile(4)->name, "water");
    EXPECT_EQ(added.tileset.tile(4)->tags, (std::vector<std::string>{"wet"}));
    EXPECT_EQ(added.tileset.tile(4)->animation->frames, (std::vector<int64_t>{4, 5, 6}));
    // addingAnimations works on a copy; the map it is called on stays as it was.
    EXPECT_EQ(map.tileset.tile(4)->animation, std::nullopt);
}

TEST(TilemapValidation, MessagesComeInOrderWithThePluralRule) {
    Tilemap map;
    map.columns = 4;
    map.rows = 4;
    TilemapLayer ground;
    ground.name = "Ground";
    ground.data.assign(16, -1);
    // Cell t % 16 receives tile t, so 19 replaces the 3 written first. Nine tiles from 16 up
    // remain, and the message names only the eight lowest, leaving out 40.
    for (int64_t t : {3, 16, 40, 17, 18, 19, 20, 21, 22, 23}) ground.data[std::size_t(t % 16)] = t;
    // The copy brings both the shared name and the wrong cell count.
    TilemapLayer second = ground;
    second.data.resize(5);
    map.layers = {ground, second};
    map.tileset.tiles = {TilemapTile{.index = 20, .animation = TilemapAnimation{{1, 30, 40}, 8, "loop"}},
                         TilemapTile{.index = 2, .collision = TileCollision::polygon, .points = {{0, 0}, {1, 0}}}};
    TilemapTerrainSet terrain;
    terrain.name = "Dirt";
    terrain.mode = TilemapTerrainMode::blob;
    terrain.first = 4;
    map.terrains = {terrain};

    // These need no tile count, so they appear with and without one.
    const std::vector<std::string> always = {"tile 2: a polygon collision needs at least 3 points",
                                             "terrain 'Dirt' has no tiles (set first or tiles)",
                                             "layer 'Ground' has 5 cells, the map 16; padded or cut"};
    std::vector<std::string> expected = {"some layers share a name; tools use the first"};
    expected.insert(expected.end(), always.begin(), always.end());
    EXPECT_EQ(map.validate(), expected);

    // Entry messages follow the order of the list, so tile 20 comes before tile 2. Only the first
    // bad animation frame, 30, is named; 40 is not.
    std::vector<std::string> counted = {"some layers share a name; tools use the first",
                                        "cells use tiles 16, 17, 18, 19, 20, 21, 22, 23 but the tile set has 16",
                                        "tile entry 20 is outside the tile set (16 tiles)",
                                        "tile 20: animation frame 30 is outside the tile set"};
    counted.insert(counted.end(), always.begin(), always.end());
    EXPECT_EQ(map.validate(16), counted);

    Tilemap single;
    single.columns = single.rows = 2;
    single.layers = {TilemapLayer{.data = {20, -1, 3, 3}}};
    EXPECT_EQ(single.validate(16), (std::vector<std::string>{"cells use tile 20 but the tile set has 16"}));
    // Tile 20 is the last valid index of a set of 21, and -1 marks an empty cell.
    EXPECT_TRUE(single.validate(21).empty());
}
