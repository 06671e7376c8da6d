#include "EngineCore/Input/TextInput.h"
#include "EngineCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {
// U+1F600 takes two UTF-16 units; a flag is two regional indicators (four
// units) forming one character; "e" with a combining acute is one character.
const std::string emoji = "\xF0\x9F\x98\x80";
const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string eAcute = "e\xCC\x81";
} // namespace

TEST(UTF8, GraphemeClustersAndLengths) {
    std::string text = emoji + "a" + flag + eAcute;
    auto clusters = utf8::graphemeClusters(text);
    ASSERT_EQ(clusters.size(), 4u);
    EXPECT_EQ(clusters[0], emoji);
    EXPECT_EQ(clusters[2], flag);
    EXPECT_EQ(clusters[3], eAcute);
    EXPECT_EQ(utf8::utf16Length(text), 2u + 1 + 4 + 2);
    EXPECT_EQ(utf8::codePointCount(text), 1u + 1 + 2 + 2);
    EXPECT_TRUE(utf8::graphemeClusters("").empty());
    // A limit stops the split, whole clusters only.
    EXPECT_EQ(utf8::graphemeClusters(text, 3), (std::vector<std::string_view>(clusters.begin(), clusters.begin() + 3)));
    EXPECT_TRUE(utf8::graphemeClusters(text, 0).empty());
    EXPECT_EQ(utf8::graphemeClusters(text, 99).size(), 4u);
    // "\r\n" is one character.
    EXPECT_EQ(utf8::graphemeCount("a\r\nb"), 3u);
}

TEST(UTF8, MalformedBytesBecomeReplacement) {
    EXPECT_FALSE(utf8::isValid("a\xC3"));
    EXPECT_TRUE(utf8::isValid("\xEF\xBF\xBD ok"));
    // A bad byte anywhere around the eight-byte ASCII runs.
    for (size_t at = 0; at < 20; ++at) {
        std::string text(20, 'x');
        text[at] = '\xC3';
        EXPECT_FALSE(utf8::isValid(text)) << at;
        text.replace(at, 1, "\xC3\xA9");
        EXPECT_TRUE(utf8::isValid(text)) << at;
    }
    EXPECT_EQ(utf8::repaired("a\xC3" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8::repaired("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // encoded surrogate
    EXPECT_EQ(utf8::repaired("\xF0\x9F\x98"), "\xEF\xBF\xBD");                          // truncated emoji
    EXPECT_EQ(utf8::nfc(eAcute), "\xC3\xA9");
}

TEST(UTF8, LowercasedUsesFullCaseMappingInTheRootLocale) {
    struct Case {
        const char* text;
        const char* lowered;
    } cases[] = {
        {"", ""},
        {"AbC-9_Z", "abc-9_z"},
        {"\xC3\x84UDIO", "\xC3\xA4udio"},                   // Ä
        {"\xC4\xB0", "i\xCC\x87"},                          // İ becomes two scalars
        {"I", "i"},                                         // not the Turkish dotless ı
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"}, // ΣΑΣ: final sigma at the end
        {"\xE2\x84\xAA", "k"},                               // Kelvin sign
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},           // Deseret, past the BMP
        {"A\xC3", "a\xEF\xBF\xBD"},                           // malformed: U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::lowercased(c.text), c.lowered) << c.text;
}

TEST(TextOffsets, SanitizedDropsControlsAndFunctionKeyCharacters) {
    EXPECT_EQ(TextOffsets::sanitized("\n"), "");
    EXPECT_EQ(TextOffsets::sanitized("\t"), "");
    EXPECT_EQ(TextOffsets::sanitized("a\xEF\x9C\x80" "b"), "ab");               // U+F700
    EXPECT_EQ(TextOffsets::sanitized("x\xEF\xA3\xBFy\xEF\xA4\x80"), "xy\xEF\xA4\x80"); // U+F8FF gone, U+F900 kept
    EXPECT_EQ(TextOffsets::sanitized("a\x7F\xC2\x85z"), "az");                   // DEL and NEL are Cc
    EXPECT_EQ(TextOffsets::sanitized(emoji + " " + eAcute), emoji + " " + eAcute);
    EXPECT_EQ(TextOffsets::sanitized(""), "");
}

TEST(TextOffsets, OffsetConversionTable) {
    std::string text = emoji + "a" + flag; // UTF-16 boundaries 0, 2, 3, 7
    struct Case {
        int64_t utf16;
        int64_t down, up;
    } cases[] = {{-3, 0, 0}, {0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {3, 2, 2},
                 {4, 2, 3},  {6, 2, 3}, {7, 3, 3}, {50, 3, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(TextOffsets::characterOffset(c.utf16, text, false), c.down) << c.utf16;
        EXPECT_EQ(TextOffsets::characterOffset(c.utf16, text, true), c.up) << c.utf16;
    }
    int64_t starts[] = {0, 2, 3, 7, 7};
    for (int64_t n = 0; n < 5; ++n) EXPECT_EQ(TextOffsets::utf16Offset(n, text), starts[n]) << n;
    EXPECT_EQ(TextOffsets::utf16Offset(-1, text), 0);
    EXPECT_EQ(TextOffsets::utf16Range({1, 3}, text), (IndexRange{2, 7}));
}

TEST(TextOffsets, SubstringCoversWholeCharacters) {
    std::string text = emoji + "a" + flag;
    struct Case {
        IndexRange utf16;
        std::string text;
        IndexRange actual;
    } cases[] = {
        {{1, 1}, "", {0, 0}},
        {{1, 2}, emoji, {0, 2}},
        {{1, 3}, emoji + "a", {0, 3}},
        {{3, 4}, flag, {3, 7}},
        {{5, 2}, "", {3, 3}}, // an inverted range collapses to its start
        {{0, 99}, text, {0, 7}},
    };
    for (const auto& c : cases) {
        auto sub = TextOffsets::substring(c.utf16, text);
        EXPECT_EQ(sub.text, c.text) << c.utf16.lowerBound << ".." << c.utf16.upperBound;
        EXPECT_EQ(sub.range, c.actual) << c.utf16.lowerBound << ".." << c.utf16.upperBound;
    }
}
