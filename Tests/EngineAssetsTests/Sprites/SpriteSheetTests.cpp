#include "EngineAssets/Sprites/SpriteSheet.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace quarn;

namespace sprite_sheet_test {

using Mode = PixelSprite::TagMode;
using Bytes = std::array<int, 4>;

Bytes pixel(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = image.pixels().data() + (y * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

PixelSprite withDurations(std::vector<int64_t> durations, std::vector<PixelSprite::Tag> tags) {
    PixelSprite sprite(1, 1, {PixelColor(0xffffff)}, int64_t(durations.size()), std::move(tags), {0.5f, 0}, 16);
    for (std::size_t i = 0; i < durations.size(); ++i) sprite.frames[i].duration = durations[i];
    return sprite;
}


TEST(SpriteSheet, GridsAreNearlySquare) {
    const std::array<std::array<int64_t, 3>, 10> grids{{
        {1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}, {7, 3, 3}, {10, 4, 3}, {16, 4, 4}, {17, 5, 4},
        {26, 6, 5},
    }};
    for (auto [frames, columns, rows] : grids) {
        SpriteSheet sheet = PixelSprite(2, 3, {}, frames, {}, {0.5f, 0}, 16).sheet(0);
        EXPECT_EQ(PixelSprite::sheetColumns(frames), columns) << frames;
        EXPECT_EQ(sheet.columns, columns) << frames;
        EXPECT_EQ(sheet.rows, rows) << frames;
        EXPECT_EQ(sheet.image.width(), columns * 2) << frames;
        EXPECT_EQ(sheet.image.height(), rows * 3) << frames;
    }
    EXPECT_EQ(PixelSprite::sheetColumns(0), 1);
    EXPECT_EQ(PixelSprite::sheetColumns(-7), 1);
}

TEST(SpriteSheet, FramesSitInsideBordersThatRepeatTheirEdges) {
    // Four colours in a 2 x 2 frame, so each border and corner shows which
    // edge pixel it repeats.
    PixelSprite sprite(2, 2, {PixelColor(0xff0000), PixelColor(0x00ff00), PixelColor(0x0000ff), PixelColor(0xffffff)},
                       2, {}, {0.25f, 1}, 8);
    sprite.layers[0].cels[0] = {1, 2, 3, 4};
    sprite.frames[1].duration = 70;
    SpriteSheet sheet = sprite.sheet(2);
    EXPECT_EQ(sheet.cellWidth, 6);
    EXPECT_EQ(sheet.cellHeight, 6);
    EXPECT_EQ(sheet.extrude, 2);
    EXPECT_EQ(sheet.image.width(), 12);
    EXPECT_EQ(sheet.image.height(), 6);
    EXPECT_EQ(sheet.pivot, vec2(0.25f, 1));
    EXPECT_EQ(sheet.pixelsPerUnit, 8);
    EXPECT_EQ(sheet.frames, (std::vector<SpriteSheet::Frame>{{"frame0", 2, 2, 2, 2, 100}, {"frame1", 8, 2, 2, 2, 70}}));
    const Bytes red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    const Bytes expected[6][6] = {
        {red, red, red, green, green, green}, {red, red, red, green, green, green},
        {red, red, red, green, green, green}, {blue, blue, blue, white, white, white},
        {blue, blue, blue, white, white, white}, {blue, blue, blue, white, white, white},
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(pixel(sheet.image, x, y), expected[y][x]) << x << "," << y;
            // The second frame is blank, border and all.
            EXPECT_EQ(pixel(sheet.image, 6 + x, y), (Bytes{0, 0, 0, 0})) << x << "," << y;
        }

    SpriteSheet one = PixelSprite(16, 16, {}, 1, {}, {0.5f, 0}, 16).sheet(1);
    EXPECT_EQ(one.image.width(), 18);
    EXPECT_EQ(one.image.height(), 18);
    EXPECT_EQ(one.frames[0].x, 1);
    EXPECT_EQ(one.frames[0].y, 1);
    // Below 0 counts as 0: the frames tile the image.
    SpriteSheet flat = sprite.sheet(-3);
    EXPECT_EQ(flat.extrude, 0);
    EXPECT_EQ(flat.image.width(), 4);
    EXPECT_EQ(flat.frames[1], (SpriteSheet::Frame{"frame1", 2, 0, 2, 2, 70}));
    EXPECT_EQ(sprite.sheet(1000).extrude, 256);
}

TEST(SpriteSheet, FiveFramesLeaveTheSixthCellClear) {
    PixelSprite sprite(1, 1, {PixelColor(0xffffff)}, 5, {}, {0.5f, 0}, 16);
    for (PixelSprite::Cel& cel : sprite.layers[0].cels) cel = {1};
    SpriteSheet sheet = sprite.sheet(1);
    EXPECT_EQ(sheet.image.width(), 9);
    EXPECT_EQ(sheet.image.height(), 6);
    for (int y = 3; y < 6; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(pixel(sheet.image, x, y)[3], x < 6 ? 255 : 0) << x << "," << y;

    const std::array<std::array<int64_t, 2>, 6> none{{{3, 0}, {-1, 0}, {2, 1}, {0, -1}, {0, 2}, {0, INT64_MAX}}};
    for (auto [column, row] : none) EXPECT_EQ(sheet.frameIndex(column, row), std::nullopt) << column << "," << row;
    EXPECT_EQ(sheet.frameIndex(2, 0), 2);
    EXPECT_EQ(sheet.frameIndex(1, 1), 4);
}

TEST(SpriteSheet, ClipsComeFromNamedTagsWithRangesClamped) {
    EXPECT_EQ(withDurations({100, 100, 100}, {}).clips(),
              (std::vector<SpriteSheetClip>{{"default", {0, 1, 2}, 10, Mode::loop, {}}}));
    EXPECT_TRUE(withDurations({100}, {{"", 0, 0, Mode::loop, {}}}).clips().empty());

    PixelSprite sprite = withDurations({100, 100, 100, 100, 100, 100}, {
                                                                             {"", 0, 5, Mode::loop, {}},
                                                                             {"run", -4, 99, Mode::pingPong, {}},
                                                                             {"run", 1, 1, Mode::loop, {}},
                                                                             {"back", 4, 2, Mode::once, {}},
                                                                             {"far", 9, 12, Mode::loop, {}},
                                                                         });
    std::vector<SpriteSheetClip> clips = sprite.clips();
    EXPECT_EQ(clips, (std::vector<SpriteSheetClip>{
                         {"run", {0, 1, 2, 3, 4, 5}, 10, Mode::pingPong, {}},
                         {"back", {4}, 10, Mode::once, {}},
                         {"far", {5}, 10, Mode::loop, {}},
                     }));
    SpriteSheet sheet = sprite.sheet(1);
    EXPECT_EQ(sheet.clips, clips);
    EXPECT_EQ(sheet.clip("back"), clips[1]);
    EXPECT_EQ(sheet.clip("Back"), std::nullopt);
}

TEST(SpriteSheet, DurationsBecomeRepeatedStepsOrAMeanRate) {
    struct Case {
        std::vector<int64_t> durations;
        std::vector<int64_t> frames;
        float fps;
    };
    std::vector<int64_t> longest(512, 1);
    longest[0] = 0;
    const Case cases[] = {
        {{100, 100, 200}, {0, 1, 2, 2}, 10},
        {{100, 150}, {0, 0, 1, 1, 1}, 20},
        {{0, 1, -40}, {0, 1, 2}, 1000},
        {{1, 511}, longest, 1000},
        {{1, 512}, {0, 1}, 1000.0f / 256.5f},
        {{1, 600}, {0, 1}, 1000.0f / 300.5f},
        {{INT64_MAX, 1, INT64_MAX}, {0, 1, 2}, 1000.0f / ((float(INT64_MAX) * 2 + 1) / 3)},
    };
    for (const Case& c : cases) {
        std::vector<SpriteSheetClip> clips = withDurations(c.durations, {{"a", 0, 99, Mode::loop, {}}}).clips();
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].frames, c.frames) << c.durations[1];
        EXPECT_EQ(clips[0].fps, c.fps) << c.durations[1];
    }
}

TEST(SpriteSheet, EventsPointAtTheFirstStepOfTheirFrame) {
    PixelSprite sprite = withDurations({100, 200, 200, 100}, {
                                                                 {"walk", 1, 3, Mode::loop,
                                                                  {{2, "step"}, {0, "before"}, {3, ""}, {3, "end"}, {2, "again"}}},
                                                             });
    std::vector<SpriteSheetClip> clips = sprite.clips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].frames, (std::vector<int64_t>{1, 1, 2, 2, 3}));
    EXPECT_EQ(clips[0].events, (std::vector<SpriteSheetClip::Event>{{2, "step"}, {4, "end"}, {2, "again"}}));
}

TEST(SpriteSheet, TheRunCycleFixtureGivesItsClips) {
    PixelSprite sprite =
        PixelSprite::fromFileData(test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Sprites/run.sprite"));
    EXPECT_EQ(sprite.clips(), (std::vector<SpriteSheetClip>{
                                  {"run", {0, 1, 2, 2}, 10, Mode::loop, {{2, "step"}}},
                                  {"jump", {3, 3, 4, 4, 4}, 20, Mode::once, {}},
                              }));
    EXPECT_EQ(sprite.problems(), (std::vector<std::string>{"tag 'run' event 'late' is on frame 4, outside the tag's "
                                                           "frames 0...2 (it never fires)",
                                                           "two tags are named 'run'"}));
    SpriteSheet sheet = sprite.sheet(1);
    EXPECT_EQ(sheet.columns, 3);
    EXPECT_EQ(sheet.rows, 2);
    // The hidden multiply layer plays no part; frame 4's half-alpha red shows.
    EXPECT_EQ(pixel(sheet.image, 1, 1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(pixel(sheet.image, 7, 5), (Bytes{255, 0, 0, 128}));
    EXPECT_EQ(pixel(sheet.image, 7, 6), (Bytes{255, 255, 255, 255}));
}

} // namespace sprite_sheet_test
