/*
 * Draws, fills, stamps and moves pixels on tiny canvases and compares the outcome as rows of text.
 * Most tests build a sprite with blank or drawn, edit the cels of its layers in place and read
 * them back through celRows or pixel. A stored value of 0 is transparent and prints as '.', while
 * value 1 prints as '0', so text is always one behind the number: drawing with value 2 shows up as
 * '1'. Bad frames, layers and coordinates are expected to change nothing rather than to fail.
 */
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace pixel_editing_test {

using Points = std::vector<PixelPoint>;
// Both ends of the 64-bit range. Plain signed arithmetic on them would overflow, which is
// undefined in C++, so they show whether sizes and offsets are computed with care.
const int64_t big = std::numeric_limits<int64_t>::max(), small = std::numeric_limits<int64_t>::min();

// The palette has three colours, yet tests also store values such as 200: pixel values are not
// limited by the palette.
PixelSprite blank(int64_t w, int64_t h, int64_t frames = 1) {
    return PixelSprite(w, h, {PixelColor(0xff0000), PixelColor(0x00ff00), PixelColor(0x0000ff)}, frames, {},
                       {0.5f, 0}, 16);
}

// Needs at least one row, because front() on an empty vector is undefined, and takes the width
// from that first row. {"012"} gives a 3 x 1 canvas holding 1, 2, 3.
PixelSprite drawn(std::vector<std::string> rows) {
    PixelSprite sprite = blank(int64_t(rows.front().size()), int64_t(rows.size()));
    sprite.layers[0].cels[0] = PixelSprite::decodeRows(rows, sprite.width, sprite.height);
    return sprite;
}

std::vector<std::string> celRows(const PixelSprite& sprite, int64_t layer = 0) {
    std::vector<std::string> rows = sprite.rows(sprite.layers[std::size_t(layer)].cels[0]);
    // rows() may answer nothing for a cel; full rows of '.' then stand in, so an expectation can
    // spell out the whole canvas either way.
    if (rows.empty()) rows.assign(std::size_t(sprite.height), std::string(std::size_t(sprite.width), '.'));
    return rows;
}

TEST(PixelEditing, VocabularyValuesAndTheirJSON) {
    // Both corners belong to the rectangle and may come in any order: x runs 0 to 3 and y 2 to 5,
    // so each side is 4.
    EXPECT_EQ(PixelRect::corners({3, 2}, {0, 5}), (PixelRect{0, 2, 4, 4}));
    EXPECT_TRUE((PixelRect{0, 0, -5, 3}).isEmpty());
    // x covers -2 to 2 and is cut to 0 to 2, width 3; y covers 3 to 12 and is cut to 3 to 7,
    // height 5.
    EXPECT_EQ((PixelRect{-2, 3, 5, 10}).clamped(4, 8), (PixelRect{0, 3, 3, 5}));
    // Wholly outside, the rectangle keeps its origin and loses its size.
    EXPECT_EQ((PixelRect{9, 9, 2, 2}).clamped(4, 4), (PixelRect{9, 9, 0, 0}));
    EXPECT_TRUE((PixelRect{1, 1, 2, 2}).contains({2, 2}));
    EXPECT_FALSE((PixelRect{1, 1, 2, 2}).contains({3, 1}));
    // Sums that would leave the range stop at its end instead of wrapping.
    EXPECT_EQ((PixelRect{big, 0, big, 1}).maxX(), big);
    // In wrapping arithmetic small comes two steps after big - 1 and would fall inside the width
    // of 5.
    EXPECT_FALSE((PixelRect{big - 1, 0, 5, 1}).contains({small, 0}));
    // The true width is 2^64, which no int64_t can hold.
    EXPECT_EQ(PixelRect::corners({small, 0}, {big, 0}).width, big);

    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(PixelRect{1, -2, 3, 4})), "[1,-2,3,4]");
    EXPECT_EQ(AssetJSON::decodeFile<PixelPoint>("[5, -7]"), PixelPoint(5, -7));
    EXPECT_THROW(AssetJSON::decodeFile<PixelRect>("[1, 2, 3]"), DecodingError);
    EXPECT_EQ(PixelTool::fromName("eraser"), PixelTool(PixelTool::eraser));
    EXPECT_EQ(PixelTool::fromName("brush"), std::nullopt);
    EXPECT_EQ(AssetJSON::decodeFile<PixelTool>("\"select\""), PixelTool(PixelTool::select));
    // The two directions are separate bits, so PixelMirror(3) further down means both.
    EXPECT_EQ((PixelMirror{PixelMirror::horizontal, PixelMirror::vertical}).rawValue, 3);

    // One value for four pixels is not padded out: the given 1 is dropped and the clip starts all
    // zero.
    EXPECT_EQ(PixelClip(2, 2, {1}).pixels, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(PixelClip(-3, 2, {}).width, 0);
    EXPECT_EQ(PixelClip(1, 3, {0, 1, 63}).rows(), (std::vector<std::string>{".", "0", "?"}));
    EXPECT_TRUE(PixelClip(1000000, 0, {}).rows().empty());
    // A made-up size past the limit allocates nothing.
    EXPECT_TRUE(PixelClip(1 << 20, 1 << 20, {}).isEmpty());
}

TEST(PixelEditing, PixelsOutOfRangeAreSkippedAndReadAsZero) {
    PixelSprite sprite = blank(4, 3);
    const PixelSprite before = sprite;
    // The canvas has one frame, one layer and 4 x 3 pixels, so layer 1, x 4 and y 3 are the first
    // indices past the end.
    for (auto [frame, layer, x, y] : std::vector<std::array<int64_t, 4>>{
             {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 3}, {big, small, 0, 0}, {0, 0, small, big}}) {
        sprite.setPixel(frame, layer, x, y, 7);
        EXPECT_EQ(sprite.pixel(frame, layer, x, y), 0);
    }
    EXPECT_EQ(sprite, before);
    sprite.setPixel(0, 0, 3, 2, 200);
    EXPECT_EQ(sprite.pixel(0, 0, 3, 2), 200);
}

TEST(PixelEditing, LinesAndRectanglesListTheirPointsInOrder) {
    // The ideal line is at y 0.33 for x 1 and 0.67 for x 2, so the step up falls between them.
    // Walking from the other end gives the same pixels reversed.
    EXPECT_EQ(PixelSprite::linePoints({0, 0}, {3, 1}), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    EXPECT_EQ(PixelSprite::linePoints({3, 1}, {0, 0}), (Points{{3, 1}, {2, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(PixelSprite::linePoints({2, 2}, {2, 2}), (Points{{2, 2}}));
    EXPECT_EQ(PixelSprite::linePoints({0, 0}, {-2, 2}), (Points{{0, 0}, {-1, 1}, {-2, 2}}));
    EXPECT_EQ(PixelSprite::linePoints({1, 3}, {0, 0}), (Points{{1, 3}, {1, 2}, {0, 1}, {0, 0}}));
    // A line across the whole 64-bit range keeps its ends only.
    EXPECT_EQ(PixelSprite::linePoints({small, 0}, {big, 0}), (Points{{small, 0}, {big, 0}}));

    // The outline comes row by row, not around the edge: 4 points, then 2, then 4.
    const Points outline = PixelSprite::rectPoints({3, 2}, {0, 0}, false);
    EXPECT_EQ(outline, (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}));
    const Points filled = PixelSprite::rectPoints({3, 2}, {0, 0}, true);
    EXPECT_EQ(filled.size(), 12u);
    EXPECT_EQ(filled[4], PixelPoint(0, 1));
    // When the outline is one pixel thick, opposite edges coincide and each point must still
    // appear once.
    EXPECT_EQ(PixelSprite::rectPoints({0, 0}, {0, 3}, false), (Points{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(PixelSprite::rectPoints({2, 5}, {0, 5}, false), (Points{{0, 5}, {1, 5}, {2, 5}}));
    EXPECT_TRUE(PixelSprite::rectPoints({small, small}, {big, big}, true).empty());
}

TEST(PixelEditing, PencilDrawsThePolylineOnceAndWithItsMirrorImages) {
    PixelSprite sprite = blank(8, 3);
    sprite.draw(PixelTool::pencil, {{0, 0}, {2, 0}, {2, 2}}, 1, 0, 0, false, {});
    EXPECT_EQ(celRows(sprite), (std::vector<std::string>{"000.....", "..0.....", "..0....."}));

    PixelSprite mirrored = blank(8, 3);
    // On a canvas 8 wide, x maps to 7 - x, so the stroke's column 2 is repeated at column 5.
    mirrored.draw(PixelTool::line, {{0, 0}, {2, 0}, {2, 2}}, 1, 0, 0, false, PixelMirror::horizontal);
    EXPECT_EQ(celRows(mirrored), (std::vector<std::string>{"000..000", "..0..0..", "..0..0.."}));

    // The eraser clears to 0 whatever value it is handed, here 1.
    mirrored.draw(PixelTool::eraser, {{7, 0}, {5, 0}}, 1, 0, 0, false, {});
    mirrored.draw(PixelTool::rect, {{3, 0}, {4, 2}}, 2, 0, 0, false, PixelMirror::vertical);
    EXPECT_EQ(celRows(mirrored), (std::vector<std::string>{"00011...", "..0110..", "..0110.."}));
    const PixelSprite before = mirrored;
    for (PixelTool tool : {PixelTool::picker, PixelTool::select})
        mirrored.draw(tool, {{0, 0}, {7, 2}}, 3, 0, 0, true, {});
    mirrored.draw(PixelTool::pencil, {}, 3, 0, 0, false, {});
    EXPECT_EQ(mirrored, before);

    // Far-off points cost nothing and change nothing on the canvas.
    mirrored.draw(PixelTool::rect, {{small, small}, {big, big}}, 3, 0, 0, false, {});
    EXPECT_EQ(mirrored, before);
    // rectPoints answers nothing for these corners, yet the filled rectangle must still cover the
    // canvas; the unfilled one above has its whole border off the canvas.
    mirrored.draw(PixelTool::rect, {{small, small}, {big, big}}, 3, 0, 0, true, PixelMirror(3));
    EXPECT_EQ(celRows(mirrored), std::vector<std::string>(3, "22222222"));
}

TEST(PixelEditing, FillStaysInsideItsFourConnectedRegion) {
    PixelSprite sprite = drawn({"..0.", ".0..", "0...", "...."});
    sprite.fill({0, 0}, 2, 0, 0, {});
    // The diagonal gap holds: only the top-left corner fills.
    EXPECT_EQ(celRows(sprite), (std::vector<std::string>{"110.", "10..", "0...", "...."}));
    const PixelSprite before = sprite;
    // Three fills without effect: the region already has the value, an index is past the end, and
    // the seed lies off the canvas.
    sprite.fill({0, 0}, 2, 0, 0, {});
    sprite.fill({0, 0}, 3, 1, 0, {});
    sprite.fill({9, 0}, 3, 0, 0, {});
    EXPECT_EQ(sprite, before);

    // A symmetric shape filled with both mirrors is filled by the first seed;
    // the later ones find the value there already.
    PixelSprite ring = drawn({"0000", "0..0", "0..0", "0000"});
    ring.fill({1, 1}, 3, 0, 0, {PixelMirror::horizontal, PixelMirror::vertical});
    EXPECT_EQ(celRows(ring), (std::vector<std::string>{"0000", "0220", "0220", "0000"}));
    ring.draw(PixelTool::fill, {{0, 0}}, 2, 0, 0, false, {});
    EXPECT_EQ(celRows(ring), (std::vector<std::string>{"1111", "1221", "1221", "1111"}));
}

TEST(PixelEditing, StampLeavesOrClearsTransparentCharactersAndReturnsUnknownOnes) {
    for (bool clear : {false, true}) {
        PixelSprite sprite = drawn({"222", "222"});
        // '.' and ' ' both count as transparent. '?' is what rows() prints for 63 but is not
        // accepted as input, and 'é' must come back as one character although UTF-8 stores it in
        // two bytes.
        const std::set<std::string> unknown = sprite.stamp({"0.0", " 1!", "é?0"}, 0, 0, 0, 0, clear);
        EXPECT_EQ(sprite.pixel(0, 0, 1, 0), clear ? 0 : 3);
        EXPECT_EQ(sprite.pixel(0, 0, 0, 1), clear ? 0 : 3);
        EXPECT_EQ(sprite.pixel(0, 0, 0, 0), 1);
        EXPECT_EQ(sprite.pixel(0, 0, 1, 1), 2);
        // The third row lies below the canvas, its characters still count.
        EXPECT_EQ(unknown, (std::set<std::string>{"!", "é", "?"}));
    }
    PixelSprite sprite = blank(2, 2);
    EXPECT_TRUE(sprite.stamp({"00"}, big, big, 0, 0, true).empty());
    EXPECT_EQ(sprite, blank(2, 2));
}

TEST(PixelEditing, SelectionsCopyPasteClearAndMove) {
    PixelSprite sprite = drawn({"0123", "4567", "89ab", "cdef"});
    // The selection is cut to the canvas before copying: only x and y 0 to 1 remain, so the clip
    // is 2 x 2.
    EXPECT_EQ(sprite.copy({-2, -2, 4, 4}, 0, 0), PixelClip(2, 2, {1, 2, 5, 6}));
    EXPECT_EQ(sprite.copy({4, 0, 2, 2}, 0, 0), std::nullopt);
    EXPECT_EQ(sprite.copy({0, 0, 2, 2}, 0, 1), std::nullopt);
    EXPECT_EQ(sprite.copy({0, 0, -5, 2}, 0, 0), std::nullopt);

    for (bool opaque : {false, true}) {
        PixelSprite target = drawn({"22", "22"});
        target.paste(PixelClip(2, 2, {1, 0, 0, 1}), 0, 0, 0, 0, opaque);
        EXPECT_EQ(celRows(target), opaque ? (std::vector<std::string>{"0.", ".0"}) : (std::vector<std::string>{"02", "20"}));
        target.paste(PixelClip(2, 2, {1, 1, 1, 1}), big, small, 0, 0, true);
        target.paste(PixelClip(1000000, 0, {}), 0, 0, 0, 0, true);
    }
    PixelSprite edge = blank(2, 2);
    // The clip's left column falls off the canvas and its second row lies below, leaving just the
    // 2 at x 0, y 1.
    edge.paste(PixelClip(2, 2, {1, 2, 3, 4}), -1, 1, 0, 0, false);
    EXPECT_EQ(celRows(edge), (std::vector<std::string>{"..", "1."}));

    sprite.clear({1, 1, 10, 2}, 0, 0);
    EXPECT_EQ(celRows(sprite), (std::vector<std::string>{"0123", "4...", "8...", "cdef"}));

    for (bool copy : {false, true}) {
        PixelSprite row = drawn({"012"});
        // Source and destination share x 1, so the block has to be picked up before anything is
        // written; copying left to right in place would overwrite the second pixel before it is
        // read.
        row.move({0, 0, 2, 1}, 1, 0, 0, 0, copy);
        EXPECT_EQ(celRows(row), copy ? std::vector<std::string>{"001"} : std::vector<std::string>{".01"});
    }
    // Transparent pixels of the block leave the destination alone.
    PixelSprite holes = drawn({"0.2"});
    holes.move({0, 0, 2, 1}, 1, 0, 0, 0, false);
    EXPECT_EQ(celRows(holes), (std::vector<std::string>{".02"}));
    // The source is cleared even though the block lands nowhere on the canvas.
    holes.move({0, 0, 3, 1}, big, 0, 0, 0, false);
    EXPECT_EQ(celRows(holes), (std::vector<std::string>{"..."}));
}

TEST(PixelEditing, MergedCopyTakesTheTopVisibleValue) {
    PixelSprite sprite = drawn({"00", "00"});
    sprite.insertLayer("top");
    sprite.setPixel(0, 1, 0, 0, 2);
    sprite.insertLayer("hidden");
    sprite.layers[2].visible = false;
    sprite.setPixel(0, 2, 1, 0, 3);
    sprite.insertLayer("clear", std::nullopt, 0);
    sprite.setPixel(0, 3, 1, 1, 3);
    // Later layers lie on top. The 2 at (0, 0) wins, while the 3s sit on an invisible layer and on
    // the one inserted with 0, so the bottom layer's 1 shows through at both places.
    EXPECT_EQ(sprite.copyMerged({0, 0, 2, 2}, 0), PixelClip(2, 2, {2, 1, 1, 1}));
    EXPECT_EQ(sprite.copyMerged({0, 0, 2, 2}, 1), std::nullopt);
}

} // namespace pixel_editing_test
