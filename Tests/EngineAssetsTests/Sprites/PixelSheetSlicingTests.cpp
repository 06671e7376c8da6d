/*
 * Cuts images into sprite frames and checks the grid, palette, pixel values and warnings that
 * result. The slicing record's frame size, margin and spacing give a grid of columns and rows,
 * whose cells become frames of a single layer. Successful imports mostly run through sliceSheet,
 * which answers the sprite with its report, and refused ones through thrown, which hands back the
 * error. A stored pixel is 0 for transparent or else a palette index plus one, so value 3 means
 * the third colour.
 */
#include "EngineAssets/Sprites/PixelSheetSlicing.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

using namespace quarn;

namespace pixel_sheet_test {

const std::filesystem::path fixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Sprites";
using Colors = std::vector<PixelColor>;

// The defaults describe a plain sheet: cells touch, there is no border and empty frames are kept.
// No count means as many frames as fit, which differs from a count of 0.
PixelSheetSlicing slicing(int64_t w, int64_t h, int64_t margin = 0, int64_t spacing = 0,
                          std::optional<int64_t> count = std::nullopt, bool drop = false) {
    return {w, h, margin, spacing, count, drop};
}

// An image of the listed colours, one pixel each, in one row.
Image row(const Colors& colors) {
    std::vector<uint8_t> bytes;
    // Four bytes per pixel in the order red, green, blue, alpha, which is also how the photo test
    // reads pixels back.
    for (const PixelColor& c : colors) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    return Image(int64_t(colors.size()), 1, std::move(bytes));
}

// The default threshold of 1 keeps any pixel with some alpha, 62 is the most colours an import
// uses, and the closing 80 becomes every frame's duration.
auto sliceSheet(const Image& image, const PixelSheetSlicing& s, std::optional<Colors> palette = std::nullopt,
            int64_t maxColors = 62, uint8_t threshold = 1) {
    return PixelSprite::importingSheet(image, s, palette, maxColors, threshold, 80);
}

PixelSheetImportError thrown(const Image& image, const PixelSheetSlicing& s, std::optional<Colors> palette = {}) {
    try {
        (void)sliceSheet(image, s, palette);
    } catch (const PixelSheetImportError& error) {
        return error;
    }
    // Reached only if slicing succeeded. The failure is recorded here; the error returned below
    // just satisfies the return type. Exceptions of another type pass through to the test runner.
    ADD_FAILURE() << "no error";
    return PixelSheetImportError::emptyPalette();
}

TEST(PixelSheetSlicing, RecordJSONAndGrid) {
    const PixelSheetSlicing s = slicing(16, 8, 1, 2, 5, true);
    EXPECT_EQ(AssetJSON::decodeFile<PixelSheetSlicing>(AssetJSON::encode(s)), s);
    const PixelSheetSlicing all = slicing(16, 16);
    // An absent frame count is left out of the JSON and may be missing on reading; the other
    // fields are required, as the throw below shows for one of them.
    EXPECT_EQ(AssetJSON::encode(all).find("frameCount"), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<PixelSheetSlicing>(
                  R"({"frameWidth":16,"frameHeight":16,"margin":0,"spacing":0,"dropEmptyTrailingFrames":false})"),
              all);
    EXPECT_THROW(AssetJSON::decodeFile<PixelSheetSlicing>(R"({"frameWidth":16,"frameHeight":16,"margin":0,"spacing":0})"),
                 DecodingError);

    const int64_t huge = std::numeric_limits<int64_t>::max();
    struct Case {
        PixelSheetSlicing s;
        int64_t width, height;
        // Columns first, then rows: a 64 x 32 image in 16-pixel cells gives {4, 2}.
        std::pair<int64_t, int64_t> grid;
    };
    // No spacing is needed after the last cell. Three 16-pixel columns with two gaps of 2 take 52
    // pixels past the margin of 1, so 54 is wide enough and 52 is not. Negative spacing overlaps
    // cells: size 4 with -2 steps by 2, and cells at 0, 2, 4 and 6 fit a width of 10. Spacing -4
    // would never advance and gives an empty grid.
    const Case cases[] = {
        {slicing(16, 16), 64, 32, {4, 2}},
        {slicing(16, 16, 1, 2), 54, 18, {3, 1}},
        {slicing(16, 16, 1, 2), 52, 18, {2, 1}},
        {slicing(16, 16), 15, 15, {0, 0}},
        {slicing(4, 4, 0, -2), 10, 4, {4, 1}},
        {slicing(4, 4, -1, 0), 64, 64, {0, 0}},
        {slicing(4, 4, 0, -4), 64, 64, {0, 0}},
        {slicing(4, 4, huge, huge), 64, 64, {0, 0}},
        {slicing(1, 1, 0, huge), 3, 3, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.s.grid(c.width, c.height), c.grid) << c.width << " " << c.s.spacing;
}

TEST(PixelSheetSlicing, RefusesBadSizesFramesAndPalettes) {
    const Image sheet = ImageDecoder::decode(fixtures / "sheet-64x32.png");
    const PixelSheetImportError zero = thrown(sheet, slicing(0, 16));
    EXPECT_EQ(zero, PixelSheetImportError::badFrameSize(0, 16));
    EXPECT_EQ(zero.description(), "frame size 0 x 16 must be 1-256 pixels on each side");
    // One side out of range is enough to refuse the size, even when the other is valid.
    EXPECT_EQ(thrown(sheet, slicing(257, 1)), PixelSheetImportError::badFrameSize(257, 1));
    const PixelSheetImportError none = thrown(Image(15, 15, std::vector<uint8_t>(900, 0)), slicing(16, 16));
    EXPECT_EQ(none, PixelSheetImportError::noWholeFrame(15, 15));
    EXPECT_EQ(none.description(),
              "no whole frame fits in the 15 x 15 image with that frame size, margin and spacing");
    // A negative margin or a step of zero is reported as an empty grid, not as a bad frame size.
    EXPECT_EQ(thrown(sheet, slicing(16, 16, -1)), PixelSheetImportError::noWholeFrame(64, 32));
    EXPECT_EQ(thrown(sheet, slicing(16, 16, 0, -16)), PixelSheetImportError::noWholeFrame(64, 32));
    // An empty palette is refused, whereas passing none makes the import take its colours from the
    // sheet.
    EXPECT_EQ(thrown(sheet, slicing(16, 16), Colors{}).description(), "the palette is empty");
    // A step past the 64-bit range still slices the one cell that fits.
    EXPECT_EQ(sliceSheet(sheet, slicing(16, 16, 0, std::numeric_limits<int64_t>::max())).first.frames.size(), 1u);
}

TEST(PixelSheetSlicing, FrameCountsAndEmptyTrailingFrames) {
    const Image sheet = ImageDecoder::decode(fixtures / "sheet-64x32.png");
    struct Case {
        PixelSheetSlicing s;
        std::size_t frames;
        std::vector<std::string> warnings;
    };
    // The sheet has 8 cells, of which the last 6 are empty. A count of 0 is raised to 1. With
    // count 1 and dropping both set there is no warning, so the count is applied first and the
    // empty cells are never looked at.
    const Case cases[] = {
        {slicing(16, 16), 8, {}},
        {slicing(16, 16, 0, 0, 10), 8, {"the sheet has 8 frames, fewer than the 10 asked for"}},
        {slicing(16, 16, 0, 0, 0), 1, {}},
        {slicing(16, 16, 0, 0, 3), 3, {}},
        {slicing(16, 16, 0, 0, std::nullopt, true), 2, {"dropped 6 empty frame(s) at the end of the sheet"}},
        {slicing(16, 16, 0, 0, 1, true), 1, {}},
    };
    for (const Case& c : cases) {
        const auto [sprite, report] = sliceSheet(sheet, c.s);
        EXPECT_EQ(sprite.frames.size(), c.frames);
        EXPECT_EQ(report.warnings, c.warnings);
        // Columns and rows describe the whole grid, so they stay 4 and 2 even where fewer frames
        // are taken.
        EXPECT_EQ(report.columns, 4);
        EXPECT_EQ(report.rows, 2);
        EXPECT_TRUE(sprite.problems().empty());
    }
    const auto [sprite, report] = sliceSheet(sheet, slicing(16, 16));
    EXPECT_EQ(sprite.width, 16);
    EXPECT_EQ(sprite.frames[7].duration, 80);
    EXPECT_EQ(sprite.pivot, vec2(0.5f, 0));
    EXPECT_EQ(sprite.layers.size(), 1u);
    EXPECT_EQ(sprite.layers[0].name, "Layer 1");
    // Red is the most frequent colour, so it takes value 1.
    EXPECT_EQ(sprite.palette.front(), PixelColor(0xff0000));
    EXPECT_EQ(sprite.pixel(0, 0, 2, 2), 1);
    EXPECT_EQ(report.colorsFound, 3);
    EXPECT_FALSE(report.quantized);
    // Alpha is part of a colour: half-transparent green gets its own palette entry.
    EXPECT_EQ(sprite.color(sprite.pixel(1, 0, 1, 1)), PixelColor(0, 255, 0, 128));

    const auto [empty, emptyReport] =
        sliceSheet(Image(32, 16, std::vector<uint8_t>(32 * 16 * 4, 0)), slicing(16, 16, 0, 0, std::nullopt, true));
    // Dropping stops at one frame, so just one of these two empty cells goes.
    EXPECT_EQ(empty.frames.size(), 1u);
    // With no colour found, opaque black fills the palette so that it is not empty.
    EXPECT_EQ(empty.palette, Colors{PixelColor(0, 0, 0, 255)});
    EXPECT_EQ(emptyReport.colorsFound, 0);
    EXPECT_FALSE(emptyReport.quantized);
    EXPECT_EQ(emptyReport.warnings, std::vector<std::string>{"dropped 1 empty frame(s) at the end of the sheet"});

    // A sheet of more cells than a document holds gives its first frames.
    const auto [many, manyReport] = sliceSheet(Image(80, 80, std::vector<uint8_t>(80 * 80 * 4, 255)), slicing(1, 1));
    EXPECT_EQ(int64_t(many.frames.size()), PixelSprite::maxFrames);
    EXPECT_EQ(manyReport.warnings, std::vector<std::string>{"the sheet has 6400 frames; only the first 4096 are taken"});

    // Large frames stop at the pixel values a saved document may hold.
    const auto [big, bigReport] =
        sliceSheet(Image(16 * 256, 17 * 256, std::vector<uint8_t>(16 * 17 * 65536 * 4, 0)), slicing(256, 256));
    // The grid is 16 x 17 = 272 cells. A 256 x 256 frame holds 65,536 values, so 256 frames make
    // 16,777,216; this total binds long before the 4096-frame limit.
    EXPECT_EQ(big.frames.size(), 256u);
    EXPECT_EQ(bigReport.warnings, std::vector<std::string>{"the sheet has 272 frames; only the first 256 are taken"});
    // Reading the saved bytes back shows that the shortened sprite is one the decoder accepts.
    EXPECT_EQ(PixelSprite::fromFileData(big.fileData()).frames.size(), 256u);
}

TEST(PixelSheetSlicing, MarginsSpacingsAndTheAlphaThreshold) {
    const Image sheet = ImageDecoder::decode(fixtures / "sheet-margin.png");
    const auto [sprite, report] = sliceSheet(sheet, slicing(16, 16, 1, 2));
    ASSERT_EQ(sprite.frames.size(), 3u);
    // The grey border and gaps lie outside every frame.
    EXPECT_EQ(report.colorsFound, 3);
    EXPECT_EQ(sprite.color(sprite.pixel(1, 0, 0, 0)), PixelColor(0x00ffff));
    // The corner pixel's neighbour is transparent, so an origin wrong by a single pixel would
    // show.
    EXPECT_EQ(sprite.pixel(1, 0, 1, 0), 0);
    EXPECT_EQ(sprite.color(sprite.pixel(2, 0, 15, 15)), PixelColor(0xff00ff));

    const Image alphas = row({PixelColor(9, 9, 9, 127), PixelColor(9, 9, 9, 128), PixelColor(9, 9, 9, 0)});
    const auto [at128, _] = sliceSheet(alphas, slicing(3, 1), std::nullopt, 62, 128);
    // The threshold is inclusive: alpha 128 stays and 127 becomes transparent.
    EXPECT_EQ(at128.layers[0].cels[0], (PixelSprite::Cel{0, 1, 0}));
    EXPECT_EQ(at128.palette, Colors{PixelColor(9, 9, 9, 128)});
    const auto [at0, report0] = sliceSheet(alphas, slicing(3, 1), std::nullopt, 62, 0);
    // Even at threshold 0 a pixel with alpha 0 stays transparent and is not counted as a colour.
    EXPECT_EQ(at0.layers[0].cels[0][2], 0);
    EXPECT_EQ(report0.colorsFound, 2);
}

TEST(PixelSheetSlicing, PalettesGivenOrReduced) {
    const PixelColor a(0x102030), b(0x405061);
    const Image two = row({a, a, a, b});
    // A limit of 0 still yields one colour, as "reduced to 1" in the warning confirms.
    const auto [mean, meanReport] = sliceSheet(two, slicing(4, 1), std::nullopt, 0);
    // (3 * 0x10 + 0x40 + 2) / 4 and so on: each channel's weighted mean, halves up.
    EXPECT_EQ(mean.palette, Colors{PixelColor(0x1c2c3c)});
    EXPECT_EQ(mean.layers[0].cels[0], (PixelSprite::Cel{1, 1, 1, 1}));
    EXPECT_TRUE(meanReport.quantized);
    EXPECT_EQ(meanReport.warnings, std::vector<std::string>{"the sheet has 2 colors; reduced to 1"});
    EXPECT_EQ(PixelSprite::medianCut({{a, 3}, {b, 1}}, 1), Colors{PixelColor(0x1c2c3c)});
    // With room for every colour nothing is averaged, and the originals come back.
    EXPECT_EQ(PixelSprite::medianCut({{a, 3}, {b, 1}}, 5), (Colors{a, b}));
    EXPECT_TRUE(PixelSprite::medianCut({}, 4).empty());

    const auto [exact, exactReport] = sliceSheet(two, slicing(4, 1), Colors{b, PixelColor(0xffffff), a, b});
    // Exact matches take the first equal entry: b is listed at 1 and 4 and gets 1, while a gets 3.
    EXPECT_EQ(exact.layers[0].cels[0], (PixelSprite::Cel{3, 3, 3, 1}));
    EXPECT_FALSE(exactReport.quantized);
    // Not listed: the nearest entry, the earlier one on a tie.
    const auto [near, nearReport] =
        sliceSheet(row({PixelColor(0x808080)}), slicing(1, 1), Colors{PixelColor(0x000000), PixelColor(0xffffff)});
    // 0x80 is 128 away from black and 127 from white, so the second entry wins.
    EXPECT_EQ(near.layers[0].cels[0], PixelSprite::Cel{2});
    EXPECT_TRUE(nearReport.quantized);
    const auto [tie, _] = sliceSheet(row({PixelColor(0x000000)}), slicing(1, 1),
                                 Colors{PixelColor(0x010000), PixelColor(0x000000, 254), PixelColor(0x000000, 254)});
    // Each entry is one step away in one channel, the first in red and the others in alpha.
    EXPECT_EQ(tie.layers[0].cels[0], PixelSprite::Cel{1});

    Colors seventy;
    // The largest value is 69 * 3 = 207 per channel, so no channel carries into the next.
    for (uint32_t i = 0; i < 70; ++i) seventy.emplace_back(i * 0x030303);
    const auto [first62, report62] = sliceSheet(row({seventy[65]}), slicing(1, 1), seventy);
    EXPECT_EQ(first62.palette.size(), 62u);
    EXPECT_EQ(report62.warnings, std::vector<std::string>{"only the first 62 palette colors are used"});
    // Entry 65 is past the cut. The nearest grey still in use is the last one, index 61, stored as
    // 62.
    EXPECT_EQ(first62.layers[0].cels[0], PixelSprite::Cel{62});
}

TEST(PixelSheetSlicing, ReducingAPhotoIsDeterministic) {
    const Image photo = ImageDecoder::decode(fixtures / "photo-256.png");
    // The requested 100 colours are capped at 62.
    const auto [sprite, report] = sliceSheet(photo, slicing(64, 64), std::nullopt, 100);
    EXPECT_EQ(sprite.palette.size(), 62u);
    EXPECT_GT(report.colorsFound, 1000);
    EXPECT_TRUE(report.quantized);
    EXPECT_EQ(sprite.frames.size(), 16u);
    EXPECT_TRUE(sprite.problems().empty());
    // No pixel may fall to 0, which would turn part of the photo transparent.
    for (const PixelSprite::Cel& cel : sprite.layers[0].cels)
        EXPECT_EQ(std::count(cel.begin(), cel.end(), uint8_t(0)), 0);

    // The same image gives the same bytes, and the cut does not depend on
    // the histogram's order.
    const std::string file = sprite.fileData();
    // The constructor takes the same inputs that sliceSheet passes on, so it must produce an
    // identical document.
    EXPECT_EQ(PixelSprite(photo, slicing(64, 64), std::nullopt, 100, 1, 80).fileData(), file);
    std::unordered_map<PixelColor, int64_t> forward, backward;
    const std::vector<uint8_t>& px = photo.pixels();
    for (std::size_t i = 0; i < px.size(); i += 4) ++forward[PixelColor(px[i], px[i + 1], px[i + 2], px[i + 3])];
    // A different bucket count, together with counting from the last pixel to the first, makes the
    // two maps likely to iterate in different orders.
    backward.rehash(forward.size() * 7 + 3);
    // The index is unsigned, so the loop counts down from the end and reads the four bytes before
    // i; testing i >= 4 ends it before it could wrap.
    for (std::size_t i = px.size(); i >= 4; i -= 4) ++backward[PixelColor(px[i - 4], px[i - 3], px[i - 2], px[i - 1])];
    EXPECT_EQ(PixelSprite::medianCut(forward, 62), PixelSprite::medianCut(backward, 62));
    EXPECT_EQ(PixelSprite::medianCut(forward, 62), sprite.palette);
}

} // namespace pixel_sheet_test
