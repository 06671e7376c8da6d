/*
 * Checks the caret positions computed for a line of text, the search for the boundary nearest to
 * an x position, and the cache that keeps a finished layout until its inputs change. The expected
 * numbers follow from the advances and the one kerning pair of a small fixture font, which the
 * first and last tests share.
 */
#include "EngineUI/TextMetrics.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// At 100 pixels per em: A and V 60 wide, T 55, space 25, the combining
// acute 0; A-V kerns -8.
std::shared_ptr<const Font> fixture() {
    // The font is loaded once and shared by every call. The cache test depends on this, as its key
    // compares fonts by address.
    static auto font = [] {
        std::string text = test::readText(std::string(QUARN_FIXTURES_DIR) + "/Fonts/Kerned.ttf");
        return Font::make(std::vector<uint8_t>(text.begin(), text.end()));
    }();
    return font;
}

} // namespace

TEST(TextMetrics, CaretOffsetsStepByCharacterWithKerningBetweenEveryGlyph) {
    // There is one offset more than there are characters. For "AV" the V starts at 60 - 8 = 52 and
    // ends at 52 + 60 = 112; with a mark between the two letters the pair no longer kerns, giving
    // 60 and 120.
    struct Case {
        const char* text;
        std::vector<float> offsets;
    } cases[] = {
        {"", {0}},
        {"A", {0, 60}},
        {"AV", {0, 52, 112}},
        {"A\tV", {0, 60, 85, 145}},
        {"AV  ", {0, 52, 112, 137, 162}},         // trailing spaces count
        {"A\u0301V", {0, 60, 120}},                // letter and mark are one character
        {"T\rT", {0, 55, 55, 110}},                // a lone carriage return does not move the pen
    };
    for (const Case& c : cases) {
        auto offsets = TextMetrics::caretOffsets(c.text, *fixture(), 100);
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(offsets.size(), c.offsets.size()) << c.text;
        for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], c.offsets[i], 1e-4) << c.text << " " << i;
    }
}

TEST(TextMetrics, NearestBoundaryTiesGoToTheEarlierOne) {
    const std::vector<float> offsets{0, 10, 20};
    struct Case {
        float x;
        int64_t index;
    } cases[] = {{4, 0}, {5, 0}, {6, 1}, {-3, 0}, {25, 2}, {15, 1}, {16, 2}, {20, 2}};
    // 5 lies halfway between 0 and 10 and goes to index 0, and 15 likewise goes to 1. Positions
    // beyond either end take the first or last index.
    for (const Case& c : cases) EXPECT_EQ(TextMetrics::nearestBoundary(c.x, offsets), c.index) << c.x;
    EXPECT_EQ(TextMetrics::nearestBoundary(7, std::vector<float>{3}), 0);
    // An empty list also answers 0, so that result is not always a valid index.
    EXPECT_EQ(TextMetrics::nearestBoundary(7, std::vector<float>{}), 0);
}

TEST(CachedTextLayout, LaysOutAgainOnlyWhenAnInputChanges) {
    CachedTextLayout cache;
    EXPECT_FALSE(cache.key);
    EXPECT_FALSE(cache.layout);
    const TextLayout* first = &cache.layoutFor("AV", fixture(), 100);
    EXPECT_NEAR(first->width(), 112, 1e-4);
    ASSERT_TRUE(cache.key);
    EXPECT_EQ(cache.key->font, fixture().get());

    // The same inputs keep the stored layout; any change makes a new one.
    auto glyphsBefore = cache.layout->glyphs();
    cache.layoutFor("AV", fixture(), 100);
    EXPECT_EQ(cache.layout->glyphs(), glyphsBefore);
    // Half the font size gives half the width: 112 becomes 56.
    EXPECT_NEAR(cache.layoutFor("AV", fixture(), 50).width(), 56, 1e-4);
    // The two words and the space need 112 + 25 + 112 = 249, more than 150, so the line breaks at
    // the space.
    EXPECT_EQ(cache.layoutFor("AV AV", fixture(), 100, 150.0f).lines().size(), 2u);
    // Right alignment puts the line at 200 - 112 = 88.
    EXPECT_FLOAT_EQ(cache.layoutFor("AV", fixture(), 100, 200.0f, TextAlignment::right).lines()[0].x, 88);

    std::string text = test::readText(std::string(QUARN_FIXTURES_DIR) + "/Fonts/Kerned.ttf");
    std::shared_ptr<const Font> twin = Font::make(std::vector<uint8_t>(text.begin(), text.end()));
    cache.layoutFor("AV", twin, 100, 200.0f, TextAlignment::right);
    EXPECT_EQ(cache.key->font, twin.get()) << "a font with the same bytes is another key";
}
