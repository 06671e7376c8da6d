#include "EngineAssets/Sprites/PixelSprite.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace pixel_structure_test {

using Tag = PixelSprite::Tag;
const int64_t huge = std::numeric_limits<int64_t>::max(), tiny = std::numeric_limits<int64_t>::min();

// A 1 x 1 sprite whose frame i holds the value i + 1 and lasts 10 * (i + 1).
PixelSprite numbered(int64_t frames, std::vector<Tag> tags = {}) {
    PixelSprite sprite(1, 1, {}, frames, std::move(tags), {0.5f, 0}, 16);
    for (int64_t i = 0; i < frames; ++i) {
        sprite.layers[0].cels[std::size_t(i)] = {uint8_t(i + 1)};
        sprite.frames[std::size_t(i)].duration = 10 * (i + 1);
    }
    return sprite;
}

std::vector<int> values(const PixelSprite& sprite) {
    std::vector<int> out;
    for (const PixelSprite::Cel& cel : sprite.layers[0].cels) out.push_back(cel.at(0));
    return out;
}

Tag tag(int64_t from, int64_t to, std::vector<PixelSprite::FrameEvent> events = {}) {
    return Tag{"t", from, to, PixelSprite::TagMode::loop, std::move(events)};
}

TEST(PixelStructure, InsertingFramesShiftsTagsAndEvents) {
    PixelSprite sprite = numbered(3, {tag(0, 2), tag(1, 2, {{1, "hit"}, {0, "start"}}), tag(0, 0)});
    sprite.insertFrames(2, 1);
    EXPECT_EQ(values(sprite), (std::vector<int>{1, 0, 0, 2, 3}));
    EXPECT_EQ(sprite.frames[1].duration, 30);
    EXPECT_EQ(sprite.tags[0].from, 0);
    EXPECT_EQ(sprite.tags[0].to, 4);
    EXPECT_EQ(sprite.tags[1].from, 3);
    EXPECT_EQ(sprite.tags[1].to, 4);
    EXPECT_EQ(sprite.tags[1].events, (std::vector<PixelSprite::FrameEvent>{{3, "hit"}, {0, "start"}}));
    EXPECT_EQ(sprite.tags[2].to, 0);

    PixelSprite appended = numbered(3);
    appended.insertFrames(1, 99, 7);
    EXPECT_EQ(values(appended), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(appended.frames[3].duration, 30);
    appended.insertFrames(2, -4, 1, 5);
    EXPECT_EQ(values(appended), (std::vector<int>{2, 2, 1, 2, 3, 0}));
    EXPECT_EQ(appended.frames[0].duration, 5);
    appended.insertFrames(1, std::nullopt, 2);
    EXPECT_EQ(appended.frames.back().duration, 10);

    // Counts past the document's limits stop at them.
    PixelSprite capped = numbered(2);
    const PixelSprite before = capped;
    capped.insertFrames(0);
    capped.insertFrames(tiny);
    EXPECT_EQ(capped, before);
    capped.insertFrames(huge);
    EXPECT_EQ(int64_t(capped.frames.size()), PixelSprite::maxFrames);
    capped.insertFrames(1);
    EXPECT_EQ(int64_t(capped.frames.size()), PixelSprite::maxFrames);
}

TEST(PixelStructure, RemovingFramesRebuildsTagsFromTheKeptFrames) {
    PixelSprite sprite = numbered(4, {tag(1, 1), tag(0, 3, {{3, "end"}, {1, "gone"}, {9, "past"}}), tag(2, 1)});
    sprite.removeFrames({1, 1, 9, -1});
    EXPECT_EQ(values(sprite), (std::vector<int>{1, 3, 4}));
    ASSERT_EQ(sprite.tags.size(), 1u);
    EXPECT_EQ(sprite.tags[0].from, 0);
    EXPECT_EQ(sprite.tags[0].to, 2);
    EXPECT_EQ(sprite.tags[0].events, (std::vector<PixelSprite::FrameEvent>{{2, "end"}, {9, "past"}}));

    const PixelSprite before = sprite;
    sprite.removeFrames({huge, tiny, 3});
    EXPECT_EQ(sprite, before);

    PixelSprite all = numbered(3, {tag(1, 2, {{2, "x"}})});
    all.removeFrames({2, 0, 1});
    EXPECT_EQ(values(all), (std::vector<int>{0}));
    EXPECT_EQ(all.frames, (std::vector<PixelSprite::Frame>{{10}}));
    EXPECT_EQ(all.tags, (std::vector<Tag>{tag(0, 0)}));
}

TEST(PixelStructure, MovingFramesAndLayersReordersOnlyThem) {
    PixelSprite sprite = numbered(3, {tag(0, 1)});
    sprite.moveFrame(0, 2);
    EXPECT_EQ(values(sprite), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(sprite.frames[2].duration, 10);
    EXPECT_EQ(sprite.tags[0].to, 1);
    const PixelSprite before = sprite;
    sprite.moveFrame(1, 3);
    sprite.moveFrame(tiny, 0);
    sprite.moveLayer(0, 1);
    EXPECT_EQ(sprite, before);

    EXPECT_EQ(sprite.insertLayer(), 1);
    EXPECT_EQ(sprite.layers[1].name, "Layer 2");
    EXPECT_EQ(sprite.insertLayer("under", -3, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(sprite.layers[0].opacity, 1);
    EXPECT_EQ(sprite.layers[0].cels.size(), 3u);
    sprite.moveLayer(0, 2);
    EXPECT_EQ(sprite.layers[2].name, "under");
    EXPECT_EQ(sprite.insertLayer("top", huge, 2.5f), 3);
    EXPECT_EQ(sprite.layers[3].opacity, 2.5f);
}

// A layer or a canvas past the pixel-value limit would save a file that
// cannot be read back, so neither is made.
TEST(PixelStructure, LayersAndSizesStopAtWhatAFileCanHold) {
    PixelSprite full(256, 256, {}, 1, {}, {0.5f, 0}, 16);
    full.insertFrames(PixelSprite::maxFrames);
    ASSERT_EQ(int64_t(full.frames.size()) * full.pixelCount(), PixelSprite::maxPixelValues);
    EXPECT_EQ(full.insertLayer(), std::nullopt);
    EXPECT_EQ(full.layers.size(), 1u);
    EXPECT_NO_THROW(PixelSprite::fromFileData(full.fileData()));

    PixelSprite strip(1, 1, {}, PixelSprite::maxFrames, {}, {0.5f, 0}, 16);
    EXPECT_EQ(strip.resized(256, 256), strip);
    const PixelSprite largest = strip.resized(64, 64);
    EXPECT_EQ(largest.width, 64);
    EXPECT_NO_THROW(PixelSprite::fromFileData(largest.fileData()));
}

TEST(PixelStructure, LayerNamesAndRemovingTheLastLayer) {
    PixelSprite sprite = numbered(2);
    sprite.insertLayer("Layer 3");
    EXPECT_EQ(sprite.unusedLayerName("Layer"), "Layer 4");
    sprite.removeLayer(5);
    sprite.removeLayer(-1);
    EXPECT_EQ(sprite.layers.size(), 2u);
    sprite.removeLayer(0);
    sprite.removeLayer(0);
    ASSERT_EQ(sprite.layers.size(), 1u);
    EXPECT_EQ(sprite.layers[0].name, "Layer 1");
    EXPECT_EQ(sprite.layers[0].cels, (std::vector<PixelSprite::Cel>{{0}, {0}}));
    // The empty document still takes every operation.
    sprite.removeLayer(0);
    sprite.setPixel(1, 0, 0, 0, 4);
    sprite.flip(1, true);
    sprite.removeFrames({0});
    EXPECT_EQ(values(sprite), (std::vector<int>{4}));
}

TEST(PixelStructure, PaletteValuesAndRemovingAColourRenumbersPixels) {
    std::vector<PixelColor> palette;
    for (int i = 0; i < 61; ++i) palette.emplace_back(uint32_t(i));
    PixelSprite sprite(4, 1, palette, 1, {}, {0.5f, 0}, 16);
    EXPECT_EQ(sprite.value(PixelColor(5)), 6);
    EXPECT_EQ(sprite.palette.size(), 61u);
    EXPECT_EQ(sprite.value(PixelColor(0xabcdef)), 62);
    EXPECT_EQ(sprite.value(PixelColor(0xabcdef)), 62);
    EXPECT_EQ(sprite.value(PixelColor(0x123456)), std::nullopt);
    EXPECT_EQ(sprite.palette.size(), 62u);
    // Past the alphabet a colour has no value, even when it is listed.
    sprite.palette.insert(sprite.palette.begin(), PixelColor(0));
    EXPECT_EQ(sprite.value(PixelColor(0xabcdef)), std::nullopt);

    sprite.layers[0].cels[0] = {1, 2, 3, 0};
    sprite.removeColor(0);
    EXPECT_EQ(sprite.layers[0].cels[0], (PixelSprite::Cel{0, 1, 2, 0}));
    sprite.removeColor(int64_t(sprite.palette.size()));
    sprite.removeColor(tiny);
    EXPECT_EQ(sprite.palette.size(), 62u);

    // An entry no 8-bit value can name goes alone; the pixel of value 255
    // (which names entry 254) stays.
    sprite.palette.resize(300);
    sprite.layers[0].cels[0] = {255, 1, 0, 0};
    sprite.removeColor(255);
    EXPECT_EQ(sprite.palette.size(), 299u);
    EXPECT_EQ(sprite.layers[0].cels[0], (PixelSprite::Cel{255, 1, 0, 0}));
    sprite.removeColor(254);
    EXPECT_EQ(sprite.layers[0].cels[0], (PixelSprite::Cel{0, 1, 0, 0}));
}

TEST(PixelStructure, ResizingKeepsTheTopLeftAndFlippingMirrorsOneFrame) {
    PixelSprite sprite(16, 16, {}, 2, {}, {0.5f, 0}, 16);
    for (int64_t i = 0; i < 256; ++i) sprite.layers[0].cels[0][std::size_t(i)] = uint8_t(i % 250 + 1);
    const PixelSprite resized = sprite.resized(300, 0);
    EXPECT_EQ(resized.width, 256);
    EXPECT_EQ(resized.height, 1);
    const PixelSprite::Cel& top = resized.layers[0].cels[0];
    ASSERT_EQ(top.size(), 256u);
    for (std::size_t x = 0; x < 256; ++x) EXPECT_EQ(top[x], x < 16 ? x + 1 : 0) << x;
    EXPECT_EQ(sprite.resized(tiny, huge).width, 1);
    EXPECT_EQ(sprite.resized(2, 2).layers[0].cels[0], (PixelSprite::Cel{1, 2, 17, 18}));

    PixelSprite row(3, 2, {}, 2, {}, {0.5f, 0}, 16);
    row.layers[0].cels[0] = {1, 2, 3, 4, 5, 6};
    row.layers[0].cels[1] = {1, 2, 3, 4, 5, 6};
    row.flip(0, true);
    EXPECT_EQ(row.layers[0].cels[0], (PixelSprite::Cel{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(row.layers[0].cels[1], (PixelSprite::Cel{1, 2, 3, 4, 5, 6}));
    row.flip(1, false);
    EXPECT_EQ(row.layers[0].cels[1], (PixelSprite::Cel{4, 5, 6, 1, 2, 3}));
    const PixelSprite before = row;
    row.flip(2, true);
    row.flip(tiny, false);
    EXPECT_EQ(row, before);
}

} // namespace pixel_structure_test
