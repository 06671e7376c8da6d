/*
 * Checks how text becomes lines and positioned glyphs: which characters survive, where lines
 * break, and how kerning, alignment and spacing move things. Layouts use a small fixture font,
 * mostly at size 100, so the expected widths are sums that can be done by hand. The glyphs of a
 * layout lie in one list, and a line holds a half-open range into it. The helper letters turns
 * those ranges back into a string, with a bar between lines, so that breaks can be compared as
 * text.
 */
#include "EngineText/TextLayout.h"

#include "FontFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

// The kernedFont at 100 pixels per em: A and V 60 wide, T 55, o 52, space 25,
// a missing glyph 50; A-V kerns -8, and any of T, V before o or A kerns -5.
std::shared_ptr<const Font> kernedFont() {
    static auto font = Font::make(fixtureFont("Kerned.ttf"));
    return font;
}

std::string letters(const TextLayout& layout) {
    std::string out;
    for (std::size_t i = 0; i < layout.lines().size(); ++i) {
        if (i) out += '|';
        auto [first, last] = layout.lines()[i].glyphs;
        // The string is indexed by glyph number: 0 is the missing glyph, 1 the space, then A, V, T
        // and o. This holds for the fixture's six glyphs; a larger number would read out of
        // bounds.
        for (std::size_t k = first; k < last; ++k) out += "? AVTo"[layout.glyphs()[k].glyph];
    }
    return out;
}

} // namespace

TEST(TextLayout, LinesFromLineFeedsSpacesAndControls) {
    // Width is that of the widest line with trailing spaces left out. For two spaces, AV and two
    // spaces it is 25 + 25 + 60 + 60 - 8 = 162. The case with dropped controls gives 112, so A and
    // V still kern as neighbours.
    struct Case {
        const char* text;
        const char* lines;
        float width;
    } cases[] = {
        {"", "", 0},
        {"A\n\nV", "A||V", 60},
        {"   ", "", 0},
        {"A\n", "A|", 60},
        {"  AV  ", "  AV", 162},       // leading spaces stay, trailing ones go
        {"A\tV", "A V", 145},          // a tab is one space glyph
        {"A\r\nV", "A|V", 60},         // the carriage return vanishes
        {"A\x01\x7FV", "AV", 112},     // other controls too
        {"Ax", "A?", 110},             // a missing character is glyph 0
        {"TT TT", "TT TT", 245},
    };
    for (const Case& c : cases) {
        TextLayout layout(c.text, kernedFont(), 100);
        EXPECT_EQ(letters(layout), c.lines) << c.text;
        EXPECT_NEAR(layout.width(), c.width, 1e-3) << c.text;
        EXPECT_FLOAT_EQ(layout.height(), 109 * float(layout.lines().size())) << c.text;
        // Line ranges must join without gap or overlap and end at the last glyph, so dropped
        // trailing spaces may not linger in the glyph list.
        std::size_t next = 0;
        for (std::size_t i = 0; i < layout.lines().size(); ++i) {
            EXPECT_EQ(layout.lines()[i].glyphs.first, next);
            next = layout.lines()[i].glyphs.second;
            for (std::size_t k = layout.lines()[i].glyphs.first; k < next; ++k) {
                EXPECT_EQ(layout.glyphs()[k].line, int64_t(i));
                // Baselines start at 80 and step by the line height of 109, which puts the second
                // line at 189.
                EXPECT_FLOAT_EQ(layout.glyphs()[k].y, 80 + 109 * float(i));
            }
        }
        EXPECT_EQ(next, layout.glyphs().size());
    }
}

TEST(TextLayout, PensAdvanceWithKerningInsideALineOnly) {
    TextLayout layout("AVo\nV", kernedFont(), 100);
    ASSERT_EQ(layout.glyphs().size(), 4u);
    EXPECT_FLOAT_EQ(layout.glyphs()[0].x, 0);
    EXPECT_NEAR(layout.glyphs()[1].x, 52, 1e-4);   // 60 - 8
    EXPECT_NEAR(layout.glyphs()[2].x, 107, 1e-4);  // + 60 - 5
    // A new line starts at 0 with no kerning against the o before the line feed.
    EXPECT_FLOAT_EQ(layout.glyphs()[3].x, 0);
    // The last pen position plus the advance of o: 107 + 52.
    EXPECT_NEAR(layout.lines()[0].width, 159, 1e-4);
    EXPECT_FLOAT_EQ(layout.lineHeight(), 109);
    EXPECT_FLOAT_EQ(layout.size(), 100);
    EXPECT_EQ(layout.bounds(), std::make_pair(layout.width(), layout.height()));
}

TEST(TextLayout, WrapsGreedilyAtSpacesAndBreaksLongWords) {
    // Exactly as wide as the maximum fits; a hair narrower does not.
    const float twoWords = TextLayout("AV AV", kernedFont(), 100).width();
    // Limits are measured by the layout itself, so they carry the same float rounding as the
    // widths they are compared with.
    const float oneWord = TextLayout("AV", kernedFont(), 100).width();
    // At 120, TT is 110 wide and fits while a third T would make 165, so the long word is cut in
    // twos. At 140 its last T, a space and the next T make 55 + 25 + 55 = 135 and share a line. A
    // limit of zero or less still puts one glyph on a line, so wrapping moves forward.
    struct Case {
        const char* text;
        float maxWidth;
        const char* lines;
    } cases[] = {
        {"AV AV AV", twoWords, "AV AV|AV"},
        {"AV AV AV", std::nextafter(twoWords, 0.0f), "AV|AV|AV"},
        {"AV", oneWord, "AV"},
        {"TTTT T", 120, "TT|TT|T"},      // a word too wide alone is cut into pieces
        {"TTTTT T", 140, "TT|TT|T T"},   // later words join the last piece
        {"TT", 50, "T|T"},               // a glyph wider than the maximum stands alone
        {"AV", 0, "A|V"},
        {"AV", -5, "A|V"},
        {"  TT", 111, "  T|T"},          // indentation is cut like the word
        {"  TT", 100, "  |T|T"},
        {"A\nTT TT", 130, "A|TT|TT"},
    };
    for (const Case& c : cases) {
        TextLayout layout(c.text, kernedFont(), 100, c.maxWidth);
        EXPECT_EQ(letters(layout), c.lines) << c.text << " at " << c.maxWidth;
    }
}

TEST(TextLayout, AlignsLinesInTheBoxAndSpacesThem) {
    TextLayout centered("T", kernedFont(), 100, 200.0f, TextAlignment::center);
    // Centred in the box of 200: (200 - 55) / 2 = 72.5. The glyph positions already include this
    // shift, and width stays that of the text, not of the box.
    EXPECT_FLOAT_EQ(centered.lines()[0].x, 72.5f);
    EXPECT_FLOAT_EQ(centered.glyphs()[0].x, 72.5f);
    EXPECT_FLOAT_EQ(centered.width(), 55);

    // Without a maximum width the widest line, 110, serves as the box. The single T moves by (110
    // - 55) / 2 when centred and by 110 - 55 when set right.
    TextLayout free("TT\nT", kernedFont(), 100, std::nullopt, TextAlignment::center);
    EXPECT_FLOAT_EQ(free.lines()[0].x, 0);
    EXPECT_FLOAT_EQ(free.lines()[1].x, 27.5f);
    TextLayout right("TT\nT", kernedFont(), 100, std::nullopt, TextAlignment::right);
    EXPECT_FLOAT_EQ(right.lines()[1].x, 55);
    TextLayout narrow("TT", kernedFont(), 100, 50.0f, TextAlignment::right);
    // The text wraps into two lines of one T, and 50 - 55 puts the first 5 to the left of the box.
    EXPECT_FLOAT_EQ(narrow.lines()[0].x, -5) << "a line wider than the box";

    TextLayout spaced("A\nV", kernedFont(), 100, std::nullopt, TextAlignment::left, 2);
    EXPECT_FLOAT_EQ(spaced.lineHeight(), 218);
    EXPECT_FLOAT_EQ(spaced.height(), 436);
    // Spacing stretches the step between lines and not the first baseline: the second is at 80 +
    // 218 = 298.
    EXPECT_FLOAT_EQ(spaced.glyphs()[0].y, 80);
    EXPECT_FLOAT_EQ(spaced.glyphs()[1].y, 298);
}

// Laying out again into one layout gives exactly what a fresh layout gives,
// whatever the one before it held: longer, shorter, wrapped or spaced.
TEST(TextLayout, LayingOutAgainMatchesAFreshLayout) {
    struct Case {
        const char* text;
        float size;
        std::optional<float> maxWidth;
        TextAlignment alignment;
        float spacing;
    };
    // The order matters, as the reused layout goes from wrapped lines to one glyph, then to
    // nothing, then to long text again. Leftovers from a larger layout would show up in the
    // smaller ones.
    const Case cases[] = {
        {"AV To\nVTo AVAVAV", 100, 150.0f, TextAlignment::center, 1},
        {"T", 50, std::nullopt, TextAlignment::left, 2},
        {"", 100, std::nullopt, TextAlignment::right, 1},
        {"AVAVAVAVAV ToTo\n\nA", 100, 120.0f, TextAlignment::right, 1.5f},
    };
    // Declared outside the loop so that its contents carry over from case to case.
    TextLayout reused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reused.layout(c.text, kernedFont(), c.size, c.maxWidth, c.alignment, c.spacing);
        const TextLayout fresh(c.text, kernedFont(), c.size, c.maxWidth, c.alignment, c.spacing);
        // Exact equality, even for floats: both ways of laying out must do the same arithmetic in
        // the same order.
        EXPECT_EQ(reused.glyphs(), fresh.glyphs());
        EXPECT_EQ(reused.lines(), fresh.lines());
        EXPECT_EQ(reused.bounds(), fresh.bounds());
        EXPECT_EQ(reused.size(), fresh.size());
        EXPECT_EQ(reused.lineHeight(), fresh.lineHeight());
    }
}

TEST(TextLayout, AlignmentNamesRoundTrip) {
    for (auto a : {TextAlignment::left, TextAlignment::center, TextAlignment::right})
        EXPECT_EQ(textAlignmentFromName(name(a)), a);
    for (auto a : {TextVerticalAlignment::top, TextVerticalAlignment::middle, TextVerticalAlignment::bottom})
        EXPECT_EQ(textVerticalAlignmentFromName(name(a)), a);
    // Names match exactly, with case and spelling, and anything else gives no value.
    EXPECT_FALSE(textAlignmentFromName("Left"));
    EXPECT_FALSE(textVerticalAlignmentFromName("centre"));
    // The round trips would also pass with other spellings, so these two lines pin the text
    // itself.
    EXPECT_STREQ(name(TextAlignment::center), "center");
    EXPECT_STREQ(name(TextVerticalAlignment::middle), "middle");
}
