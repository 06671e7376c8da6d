/*
 * Checks how layers of palette values become RGBA pixels, and how the value queries differ from
 * what is drawn. The blend table goes through over, which composites a 1x1 sprite and hands its
 * one pixel back through pixel. The other tests build larger sprites by hand and compare image,
 * pick and compositeRows on them. Throughout, a cel value is a palette position counted from 1,
 * and 0 is transparent.
 */
#include "EngineAssets/Sprites/PixelSprite.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace quarn;

namespace sprite_compositing_test {

using Mode = PixelSprite::BlendMode;
using Bytes = std::array<int, 4>;

// Rows lie one after another with four bytes per pixel, so (1, 0) starts at byte 4. Nothing checks
// the position, so x and y must lie inside the image.
Bytes pixel(const Image& image, int64_t x = 0, int64_t y = 0) {
    const uint8_t* p = image.pixels().data() + (y * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// One pixel: an opaque layer below (or none), the layer on top.
Bytes over(std::optional<PixelColor> below, PixelColor top, Mode mode = Mode::normal, float opacity = 1) {
    // The lower colour takes palette position 1 even when there is none, so that the top colour is
    // always value 2.
    PixelSprite sprite(1, 1, {below.value_or(PixelColor()), top}, 1, {}, {0.5f, 0}, 16);
    sprite.layers[0].cels[0] = {uint8_t(below ? 1 : 0)};
    PixelSprite::Layer layer{"top", true, opacity, mode, {{2}}};
    sprite.layers.push_back(layer);
    return pixel(sprite.image(0));
}

const PixelColor red(0xff0000), blue(0x0000ff), white(0xffffff), grey80(0x808080), grey40(0x404040);


TEST(PixelSpriteCompositing, BlendsInStraightAlphaAndRoundsHalvesUp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Bytes got, expected;
    };
    // Expected bytes follow from channels scaled to 0...1. Red at 0.5 over blue gives 127.5, which
    // rounds to 128; screen of 128 on 128 gives 1 - (1 - 0.502)^2 = 0.752, or 192. Over nothing
    // the colour stays as it is and only alpha carries the coverage, so multiply does not turn red
    // black.
    const Case cases[] = {
        {"half-alpha red over nothing", over(std::nullopt, PixelColor(255, 0, 0, 128)), {255, 0, 0, 128}},
        {"red at 0.5 over blue", over(blue, red, Mode::normal, 0.5f), {128, 0, 128, 255}},
        {"screen", over(grey80, grey80, Mode::screen), {192, 192, 192, 255}},
        {"multiply", over(white, red, Mode::multiply), {255, 0, 0, 255}},
        {"add", over(grey80, red, Mode::add), {255, 128, 128, 255}},
        {"overlay", over(grey40, grey80, Mode::overlay), {64, 64, 64, 255}},
        {"overlay above half", over(PixelColor(0xc0c0c0), grey80, Mode::overlay), {192, 192, 192, 255}},
        {"multiply over nothing", over(std::nullopt, red, Mode::multiply), {255, 0, 0, 255}},
        {"screen over nothing at half alpha", over(std::nullopt, PixelColor(0, 0, 255, 128), Mode::screen),
         {0, 0, 255, 128}},
        {"opacity 2 draws as 1", over(blue, red, Mode::normal, 2), {255, 0, 0, 255}},
        {"opacity 0", over(blue, red, Mode::normal, 0), {0, 0, 255, 255}},
        {"opacity below 0", over(blue, red, Mode::add, -1), {0, 0, 255, 255}},
        {"NaN opacity", over(blue, red, Mode::normal, nan), {0, 0, 255, 255}},
        {"alpha-0 colour", over(blue, PixelColor(255, 0, 0, 0), Mode::add), {0, 0, 255, 255}},
        {"half over half", over(std::nullopt, PixelColor(255, 0, 0, 128), Mode::normal, 0.5f), {255, 0, 0, 64}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // 0.75 + 0.5 is 1.25, so add has to cap at 1.
    EXPECT_EQ(Mode(Mode::add).blend(0.75f, 0.5f), 1.0f);
    // Overlay's two halves meet at 0.5: 2 x 0.5 x 0.25 and 1 - 2 x 0.5 x 0.75 both give 0.25.
    EXPECT_EQ(Mode(Mode::overlay).blend(0.5f, 0.25f), 0.25f);
}

TEST(PixelSpriteCompositing, OnlyTakingPartLayersDraw) {
    PixelSprite sprite(2, 1, {red, blue}, 2, {}, {0.5f, 0}, 16);
    // One cel per frame: red sits at x = 0 in frame 0 and at x = 1 in frame 1.
    sprite.layers[0].cels = {{1, 0}, {0, 1}};
    sprite.layers.push_back({"hidden", false, 1, Mode::normal, {{2, 2}, {2, 2}}});
    sprite.layers.push_back({"beyond", true, 1, Mode::normal, {{0, 9}, {0, 0}}});

    Image all = sprite.image(0);
    EXPECT_EQ(all.width(), 2);
    EXPECT_EQ(all.height(), 1);
    // The hidden layer is skipped; a value past the palette draws nothing.
    EXPECT_EQ(pixel(all, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(all, 1), (Bytes{0, 0, 0, 0}));
    // Naming a layer draws it alone and ignores its hidden flag, so the blue of layer 1 shows up
    // here.
    EXPECT_EQ(pixel(sprite.image(0, 1), 0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(pixel(sprite.image(1, 0), 1), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(sprite.image(1, 0), 0), (Bytes{0, 0, 0, 0}));
    const Image clear(2, 1, std::vector<uint8_t>(8, 0));
    // Frames run 0...1 and layers 0...2, so each pair has one index out of range. The answer is a
    // clear image of the sprite's size, not an error.
    for (auto [frame, only] : {std::pair<int64_t, std::optional<int64_t>>{-1, std::nullopt}, {2, std::nullopt},
                               {0, 3}, {0, -1}})
        EXPECT_EQ(sprite.image(frame, only), clear) << frame;
    // With no palette every value is past its end, so the whole image turns clear.
    sprite.palette.clear();
    EXPECT_EQ(sprite.image(0), clear);
}

TEST(PixelSpriteCompositing, QueriesSeeTheTopValueWhateverItDraws) {
    PixelSprite sprite(3, 2, {red, blue}, 1, {}, {0.5f, 0}, 16);
    sprite.layers[0].cels[0] = {1, 1, 1, 2, 2, 2};
    sprite.layers.push_back({"beyond", true, 1, Mode::multiply, {{70, 0, 0, 0, 0, 0}}});
    sprite.layers.push_back({"hidden", false, 1, Mode::normal, {{0, 2, 0, 0, 0, 0}}});
    sprite.layers.push_back({"faded", true, 0, Mode::normal, {{0, 0, 2, 0, 0, 0}}});
    sprite.layers.push_back({"faint", true, 0.01f, Mode::normal, {{0, 0, 0, 0, 0, 11}}});

    // The queries take the topmost nonzero value among visible layers with opacity above 0. Hence
    // 70 wins at (0, 0), the hidden and faded 2s are passed over in favour of the 1 below, and 11
    // wins at an opacity of only 0.01.
    EXPECT_EQ(sprite.pick(0, 0, 0), 70);
    EXPECT_EQ(sprite.pick(0, 1, 0), 1);
    EXPECT_EQ(sprite.pick(0, 2, 0), 1);
    EXPECT_EQ(sprite.pick(0, 2, 1), 11);
    for (auto [frame, x, y] : {std::array<int64_t, 3>{-1, 0, 0}, {1, 0, 0}, {0, 3, 0}, {0, -1, 0}, {0, 0, 2}})
        EXPECT_EQ(sprite.pick(frame, x, y), 0) << frame << " " << x << " " << y;
    EXPECT_EQ(sprite.compositeRows(0), (std::vector<std::string>{"?00", "11a"}));
    // A frame that does not exist still gives rows of full width and height, all transparent.
    EXPECT_EQ(sprite.compositeRows(5), (std::vector<std::string>{"...", "..."}));
    // The value past the palette hides the red below from the queries only.
    EXPECT_EQ(pixel(sprite.image(0), 0, 0), (Bytes{255, 0, 0, 255}));

    EXPECT_EQ(sprite.color(0), std::nullopt);
    EXPECT_EQ(sprite.color(2), blue);
    EXPECT_EQ(sprite.color(3), std::nullopt);
    // Two layers now share a name, at indices 1 and 3; the lookup answers with the lower one.
    sprite.layers[3].name = "beyond";
    EXPECT_EQ(sprite.layerIndex("beyond"), 1);
    EXPECT_EQ(sprite.layerIndex("Layer 1"), 0);
    EXPECT_EQ(sprite.layerIndex("Beyond"), std::nullopt);
}

TEST(PixelSpriteCompositing, EveryByteValueComesBackOverNothing) {
    // 255 colours, each channel and alpha its own value, in one wide row:
    // the byte conversion runs over whole blocks and a tail.
    std::vector<PixelColor> palette;
    // Starts at 1 because a colour with alpha 0 draws nothing, so its channels could not come
    // back.
    for (int v = 1; v <= 255; ++v) palette.emplace_back(uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), uint8_t(v));
    PixelSprite sprite(255, 1, palette, 1, {}, {0.5f, 0}, 16);
    for (int x = 0; x < 255; ++x) sprite.layers[0].cels[0][std::size_t(x)] = uint8_t(x + 1);
    Image image = sprite.image(0);
    for (int x = 0; x < 255; ++x) {
        const PixelColor& c = palette[std::size_t(x)];
        EXPECT_EQ(pixel(image, x), (Bytes{c.r, c.g, c.b, c.a})) << x;
    }
    // At half opacity the alpha halves, rounding halves up.
    sprite.layers[0].opacity = 0.5f;
    image = sprite.image(0);
    // The alpha at x is x + 1, and half of it rounded up is (x + 2) / 2: alpha 1 gives 1, alpha 2
    // gives 1, alpha 3 gives 2.
    for (int x = 0; x < 255; ++x) EXPECT_EQ(pixel(image, x)[3], (x + 2) / 2) << x;
}

} // namespace sprite_compositing_test
