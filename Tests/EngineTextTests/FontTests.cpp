/*
 * Checks font loading and what a loaded font answers: metrics, glyph lookup, kerning and
 * distance-field bitmaps. Most tests start from a small fixture font whose glyph numbers and
 * measures are known. The damage tests copy its bytes, find a table or an outline through the
 * directory helpers, overwrite a few bytes and expect either a refused load or no bitmap for that
 * one glyph. The helpers do no bounds checks, so they are run on the intact font first and only
 * the positions they return are used on damaged copies.
 */
#include "EngineText/Font.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "FontFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace quarn;
using namespace quarn::test;

namespace {

// Glyph numbers as Kerned.ttf orders them. The gap at 6 is the combining acute accent, which the
// metrics test looks up as U+0301.
constexpr int32_t notdef = 0, space = 1, A = 2, V = 3, T = 4, o = 5, Aacute = 7;

// Gives the message of a refused load. Only FontError is caught, so any other exception escapes
// and fails the test.
std::string loadError(std::span<const uint8_t> bytes, int64_t index = 0) {
    try {
        Font::make(bytes, index);
    } catch (const FontError& e) {
        return e.what();
    }
    return "";
}

// Offset and length of a table in a plain font's directory.
std::pair<uint32_t, uint32_t> tableOf(const std::vector<uint8_t>& font, const char* tag) {
    uint32_t count = uint32_t(font[4] << 8 | font[5]);
    for (uint32_t i = 0; i < count; ++i) {
        // Directory records are 16 bytes each and follow a 12-byte header, so record 2 starts at
        // byte 44. Within a record the tag is at 0, the table's offset at 8 and its length at 12.
        const uint8_t* r = &font[12 + 16 * i];
        auto u32 = [&](int at) { return uint32_t(r[at]) << 24 | uint32_t(r[at + 1]) << 16 | r[at + 2] << 8 | r[at + 3]; };
        if (std::memcmp(r, tag, 4) == 0) return {u32(8), u32(12)};
    }
    // No table can start at byte 0, where the header is, so a pair of zeros means that the tag is
    // absent.
    return {0, 0};
}

// Where a glyph's outline starts in a font with long or short loca.
uint32_t glyphAt(const std::vector<uint8_t>& font, int32_t glyph) {
    auto [head, headLength] = tableOf(font, "head");
    auto [loca, locaLength] = tableOf(font, "loca");
    auto [glyf, glyfLength] = tableOf(font, "glyf");
    // Byte 51 is the low half of the head field that gives the width of loca entries: 1 means four
    // bytes, 0 means two.
    bool longLoca = font[head + 51] == 1;
    uint32_t at = loca + uint32_t(glyph) * (longLoca ? 4 : 2);
    // Short entries store half the real offset, so they are doubled: a stored 30 means byte 60 of
    // glyf.
    uint32_t offset = longLoca ? uint32_t(font[at]) << 24 | uint32_t(font[at + 1]) << 16 | font[at + 2] << 8 | font[at + 3]
                               : uint32_t(font[at] << 8 | font[at + 1]) * 2;
    return glyf + offset;
}

} // namespace

TEST(Font, RefusesBytesThatAreNoFaceWithTheByteCount) {
    auto kerned = fixtureFont("Kerned.ttf");
    std::vector<uint8_t> truncated(kerned.begin(), kerned.begin() + std::ptrdiff_t(kerned.size() / 2));
    std::vector<uint8_t> zeros(1000, 0);
    std::vector<uint8_t> garbage(64);
    // A fixed pattern (11, 48, 85 and so on) keeps the garbage the same on every run.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    // The header alone: it announces tables whose records have been cut off.
    std::vector<uint8_t> headOnly(kerned.begin(), kerned.begin() + 12);
    // The last three rows use intact bytes and fail on the face index alone. The index 1 << 40
    // would become 0, a valid face, if it were cut to 32 bits before the check.
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t index;
        std::size_t count;
    } cases[] = {
        {{}, 0, 0},
        {garbage, 0, 64},
        {zeros, 0, 1000},
        {truncated, 0, truncated.size()},
        {headOnly, 0, 12},
        {kerned, 1, kerned.size()},
        {kerned, -1, kerned.size()},
        {kerned, int64_t(1) << 40, kerned.size()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadError(c.bytes, c.index),
                  "Not a valid TrueType/OpenType font (" + std::to_string(c.count) + " bytes)")
            << c.count << " bytes, face " << c.index;
}

TEST(Font, ReadsMetricsGlyphsAndAdvancesInEms) {
    auto font = Font::make(fixtureFont("Kerned.ttf"));
    EXPECT_FLOAT_EQ(font->ascent(), 0.8f);
    EXPECT_FLOAT_EQ(font->descent(), -0.2f);
    EXPECT_FLOAT_EQ(font->lineGap(), 0.09f);
    // Ascent minus descent plus line gap: 0.8 + 0.2 + 0.09.
    EXPECT_FLOAT_EQ(font->lineHeight(), 1.09f);
    EXPECT_EQ(font->glyph(U'A'), A);
    EXPECT_EQ(font->glyph(U'\u0301'), 6);
    EXPECT_TRUE(font->hasGlyph(U'T'));
    // Glyph 0 is the answer for a character the font lacks, and hasGlyph reports it as missing.
    EXPECT_EQ(font->glyph(U'x'), 0);
    EXPECT_FALSE(font->hasGlyph(U'x'));
    EXPECT_FALSE(font->hasGlyph(U'\U0001F600'));
    EXPECT_FLOAT_EQ(font->advance(A), 0.6f);
    EXPECT_FLOAT_EQ(font->advance(space), 0.25f);
    // Glyph numbers just below and just past the valid range give an advance of 0.
    EXPECT_EQ(font->advance(-1), 0);
    EXPECT_EQ(font->advance(font->glyphCount()), 0);
}

TEST(Font, KernsFromGPOSKernFeatureOrElseAsTheLibraryDoes) {
    struct Case {
        const char* file;
        bool gpos;
        int32_t left, right;
        int units;
    } cases[] = {
        // A-V from a pair set, V-A and T-o from classes; A-T only in the
        // legacy kern table, which a font with GPOS kerning never consults.
        {"Kerned.ttf", true, A, V, -80},
        {"Kerned.ttf", true, V, A, -50},
        {"Kerned.ttf", true, T, o, -50},
        {"Kerned.ttf", true, A, T, 0},
        {"Kerned.ttf", true, A, A, 0},
        {"Kerned.ttf", true, o, T, 0},
        {"KernedExtension.ttf", true, A, V, -80},
        {"KernedExtension.ttf", true, V, A, -50},
        {"KernedExtension.ttf", true, A, T, 0},
        // Pair adjustment under "dist" only: the library's query answers,
        // and it reads every pair-adjustment lookup.
        {"OtherFeature.ttf", false, A, V, -70},
        {"OtherFeature.ttf", false, V, A, -40},
        {"OtherFeature.ttf", false, A, T, 0},
        // No GPOS at all: the library reads the legacy kern table.
        {"LegacyKern.ttf", false, A, V, -90},
        {"LegacyKern.ttf", false, T, o, -20},
        {"LegacyKern.ttf", false, V, A, 0},
        {"LegacyKern.ttf", false, -1, A, 0},
    };
    for (const Case& c : cases) {
        auto font = Font::make(fixtureFont(c.file));
        // Says whether the font's own GPOS kerning was found or the library has to answer.
        EXPECT_EQ(font->gposKerning().has_value(), c.gpos) << c.file;
        // The table is in font units and these fonts have 1000 to the em, so -80 is expected as
        // -0.08.
        EXPECT_FLOAT_EQ(font->kerning(c.left, c.right), float(c.units) / 1000) << c.file << " " << c.left << "-" << c.right;
    }
}

TEST(Font, DistanceFieldHasThePaddedBorderAndTheEdgeValueOnTheOutline) {
    auto font = Font::make(fixtureFont("Kerned.ttf"));
    // The o is a 440 x 500 unit ring: at 48 pixels per em, 21.12 x 24 pixels.
    auto bitmap = font->sdf(o, 48, 6, 128);
    ASSERT_TRUE(bitmap);
    // The left edge falls between pixels 1 and 2, and 21.12 pixels more end just past 23. The
    // outline therefore touches 23 columns, and the 6-pixel border on both sides makes 35.
    EXPECT_EQ(bitmap->width, 22 + 12 + 1);
    // The height is exactly 24 pixels and needs no extra row.
    EXPECT_EQ(bitmap->height, 24 + 12);
    EXPECT_EQ(bitmap->xOffset, 1 - 6);
    // Offsets run downwards from the baseline, so the top of the bitmap is negative: 24 pixels of
    // glyph and 6 of border.
    EXPECT_EQ(bitmap->yOffset, -24 - 6);
    ASSERT_EQ(bitmap->pixels.size(), std::size_t(bitmap->width * bitmap->height));
    auto at = [&](int x, int y) { return int(bitmap->pixels[std::size_t(y * bitmap->width + x)]); };
    EXPECT_EQ(at(0, 0), 0);                                        // six pixels outside: 0
    EXPECT_GT(at(6 + 2, bitmap->height / 2), 128);                 // inside the ring's left side
    EXPECT_LT(at(bitmap->width / 2, bitmap->height / 2), 128);     // the hole
    // The value falls from 128 to 0 over six pixels, about 21.3 a pixel, so the tolerance allows
    // one pixel of error and one step of rounding.
    EXPECT_NEAR(at(6, bitmap->height / 2), 128, 128.0 / 6 + 1);   // on the outer edge, within a pixel

    // A glyph with no outline, a glyph number out of range, and sizes or borders that are zero or
    // infinite all give no bitmap.
    EXPECT_FALSE(font->sdf(space, 48, 6, 128));
    EXPECT_FALSE(font->sdf(-1, 48, 6, 128));
    EXPECT_FALSE(font->sdf(o, 0, 6, 128));
    EXPECT_FALSE(font->sdf(o, std::numeric_limits<float>::infinity(), 6, 128));
    EXPECT_FALSE(font->sdf(o, 48, 0, 128));
    // At 4000 pixels per em the o would be 1760 x 2000 pixels.
    EXPECT_FALSE(font->sdf(o, 4000, 6, 128)) << "over 1024 pixels a side";
    EXPECT_TRUE(font->sdf(Aacute, 48, 6, 128)) << "a composite glyph";
    EXPECT_TRUE(font->sdf(notdef, 48, 6, 128));
}

TEST(Font, GlyphsWhoseOutlinesAreDamagedHaveNoBitmap) {
    auto original = fixtureFont("Kerned.ttf");
    auto composite = glyphAt(original, Aacute);
    auto simple = glyphAt(original, o);
    // A glyph starts with a 10-byte header, with the high bytes of its left and right bounds at 2
    // and 6. In a composite, the flags of the first component follow at 10 and its glyph number at
    // 12; clearing flag 2 turns its x and y offsets into point numbers. In the o, bytes 12 and 13
    // are the end point of the second contour, which must come after that of the first.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"a component naming its own glyph",
         [&](auto& f) { f[composite + 12] = 0, f[composite + 13] = uint8_t(Aacute); }},
        {"a component naming a glyph past the end", [&](auto& f) { f[composite + 12] = 0, f[composite + 13] = 200; }},
        {"a component placed by matching points", [&](auto& f) { f[composite + 11] &= uint8_t(~2); }},
        {"contour ends that run backwards", [&](auto& f) { f[simple + 12] = 0, f[simple + 13] = 0; }},
        {"more points than the glyph holds", [&](auto& f) { f[simple + 12] = 0x7F; }},
        {"a box whose corners are swapped", [&](auto& f) { std::swap(f[simple + 2], f[simple + 6]); }},
    };
    for (const Case& c : cases) {
        auto bytes = original;
        c.damage(bytes);
        // Loading must still succeed here: a bad outline costs only its own bitmap.
        auto font = Font::make(bytes);
        // The glyph to draw is chosen by the row's wording: a label that starts with "a" and
        // contains "component" means the composite, any other the o. A new row has to be worded to
        // match.
        int32_t glyph = c.what[0] == 'a' && std::string(c.what).find("component") != std::string::npos ? Aacute : o;
        EXPECT_FALSE(font->sdf(glyph, 48, 6, 128)) << c.what;
        EXPECT_TRUE(font->sdf(A, 48, 6, 128)) << c.what << ": other glyphs still draw";
    }
}

TEST(Font, DamagedDirectoryLocaMetricsOrCharacterMapIsRefused) {
    auto original = fixtureFont("Kerned.ttf");
    auto [loca, locaLength] = tableOf(original, "loca");
    auto [cmap, cmapLength] = tableOf(original, "cmap");
    auto [hhea, hheaLength] = tableOf(original, "hhea");
    auto [hmtx, hmtxLength] = tableOf(original, "hmtx");
    // Bytes are changed in place and the file size stays the same. Byte 20 is the top byte of the
    // first record's offset, which moves that table about 2 GB away. Byte 4 is the high byte of
    // the table count, which then claims at least 16384 records.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"a table record past the end", [&](auto& f) { f[12 + 8] = 0x7F; }},
        {"more table records than bytes", [&](auto& f) { f[4] = 0x40; }},
        {"loca offsets that run backwards",
         [&](auto& f) {
             // Offsets in loca may not fall from one glyph to the next, so trading four bytes with
             // the next four breaks the order.
             for (uint32_t i = 0; i < 4; ++i) std::swap(f[loca + 4 + i], f[loca + 8 + i]);
         }},
        {"loca past the end of glyf", [&](auto& f) { f[loca + locaLength - 4] = 0x7F; }},
        {"more long metrics than hmtx holds",
         [&](auto& f) {
             // A long metric takes four bytes, so one more than length / 4 cannot fit: a 32-byte
             // table holds 8, and the count written would be 9. The count is the last field of
             // hhea, at bytes 34 and 35.
             uint32_t metrics = hmtxLength / 4 + 1;
             f[hhea + 34] = uint8_t(metrics >> 8);
             f[hhea + 35] = uint8_t(metrics);
         }},
        {"a character map subtable past its table",
         [&](auto& f) {
             uint32_t records = uint32_t(f[cmap + 2] << 8 | f[cmap + 3]);
             // Each encoding record is 8 bytes after a 4-byte header, with its subtable offset at
             // byte 4. All of them are damaged, so that whichever one the loader picks lies
             // outside the table.
             for (uint32_t i = 0; i < records; ++i) f[cmap + 4 + 8 * i + 4] = 0x7F;
         }},
    };
    for (const Case& c : cases) {
        auto bytes = original;
        c.damage(bytes);
        EXPECT_EQ(loadError(bytes), "Not a valid TrueType/OpenType font (" + std::to_string(bytes.size()) + " bytes)")
            << c.what;
    }
}

TEST(Font, FuzzedFontsLoadOrFailCleanly) {
    // Every kind of fixture, with a few bytes changed at a time: loading
    // either fails with the load error or gives a font whose every query
    // answers (the sanitized run checks that nothing reads out of bounds).
    std::mt19937 random(40);
    EngineLog::setHandler([](EngineLog::Level, const std::string&) {});  // the CFF warnings
    for (const char* file : {"Kerned.ttf", "KernedExtension.ttf", "LegacyKern.ttf", "Cubic.otf"}) {
        auto original = fixtureFont(file);
        for (int round = 0; round < 300; ++round) {
            auto bytes = original;
            // Between one and eight bytes change in a round. Two changes may hit the same byte.
            int changes = 1 + int(random() % 8);
            for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
            // Every tenth round also cuts the file short, possibly to nothing, since the remainder
            // can be 0.
            if (round % 10 == 0) bytes.resize(random() % bytes.size());
            std::shared_ptr<Font> font;
            try {
                font = Font::make(bytes);
            } catch (const FontError& e) {
                // Only the start of the message is compared, because the byte count varies. With
                // position 0, rfind tests for a prefix without searching further.
                EXPECT_EQ(std::string(e.what()).rfind("Not a valid TrueType/OpenType font (", 0), 0u);
                continue;
            }
            // Besides plain letters these include the composite glyph's character and one beyond
            // 16 bits, which takes a different kind of character map.
            for (char32_t c : {U'A', U'V', U'T', U'o', U' ', U'\u00C1', U'\U00010000'}) {
                int32_t g = font->glyph(c);
                (void)font->advance(g);
                (void)font->kerning(g, font->glyph(U'V'));
                (void)font->sdf(g, 48, 6, 128);
            }
            // Goes one glyph past both ends on purpose, so the range check is tried on damaged
            // fonts too.
            for (int32_t g = -1; g <= font->glyphCount(); ++g) (void)font->sdf(g, 48, 6, 128);
        }
    }
    // The handler is shared by the whole program, so it is taken off for the tests that follow.
    EngineLog::setHandler(nullptr);
}

TEST(Font, CubicOutlinesLoadWithOneWarningAndNoDistanceFields) {
    // The log may already hold entries from other tests. Remembering the newest one lets the loop
    // below count only warnings with a higher sequence number, and an empty log counts them all.
    auto before = EngineLog::recent(1);
    auto font = Font::make(fixtureFont("Cubic.otf"));
    auto entries = EngineLog::recent(4);
    int warnings = 0;
    for (const auto& e : entries)
        if ((before.empty() || e.sequence > before.back().sequence) && e.level == EngineLog::Level::warning &&
            e.message.find("cubic (CFF) outlines") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
    // Character lookup and advances do not depend on the outlines, so text in such a font can
    // still be measured.
    EXPECT_EQ(font->glyph(U'A'), A);
    EXPECT_FLOAT_EQ(font->advance(A), 0.6f);
    EXPECT_FALSE(font->sdf(A, 48, 6, 128));
}

TEST(Font, FileReadFailureIsTheFileError) {
    TemporaryFolder folder;
    // A file that cannot be read and a file that is read but holds no font raise different errors,
    // so a caller can tell them apart.
    EXPECT_THROW(Font::load(folder.path() / "missing.ttf"), FileError);
    writeText(folder.path() / "empty.ttf", "");
    EXPECT_THROW(Font::load(folder.path() / "empty.ttf"), FontError);
}

TEST(Font, BundledUIFontIsInterWithItsGPOSKerning) {
    auto font = Font::bundledUI();
    ASSERT_TRUE(font->gposKerning());
    // Each call makes a font of its own; there is no shared instance.
    EXPECT_NE(font->bundledUI().get(), font.get());
    int32_t a = font->glyph(U'A'), v = font->glyph(U'V');
    // Glyph 0 would mean that the letter is missing, and the kerning measured below would then say
    // nothing about A and V.
    ASSERT_NE(a, 0);
    ASSERT_NE(v, 0);
    // Kerning is answered in ems, and dividing by perEm() brings it back to font units. So perEm()
    // acts as the size of one unit in ems, not as the number of units in an em.
    float units = font->kerning(a, v) / font->perEm();
    EXPECT_LT(units, -150);
    EXPECT_GT(units, -250);
    EXPECT_GT(font->ascent(), 0.5f);
    EXPECT_LT(font->descent(), 0.0f);
    auto bitmap = font->sdf(a, 48, 6, 128);
    ASSERT_TRUE(bitmap);
    // The corner lies in the border, a full six pixels from the outline, where the field has
    // dropped to 0.
    EXPECT_EQ(bitmap->pixels.front(), 0);
    EXPECT_FALSE(font->sdf(font->glyph(U' '), 48, 6, 128));
}
