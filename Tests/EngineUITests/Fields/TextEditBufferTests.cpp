/*
 * Tests the text model behind the fields without any widgets: sanitising, length limits,
 * selection, movement and deletion. Positions count user-perceived characters, not bytes, and a
 * selection runs between a fixed anchor and a moving caret. Most tests build a buffer, apply one
 * or two operations and compare text, caret and anchor. The last one checks that boundaries
 * updated around an edit equal those of a full segmentation.
 */
#include "EngineUI/Fields/TextEditBuffer.h"

#include "EngineCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace quarn;
using G = TextEditBuffer::Granularity;

namespace {

// Collapsing the selection on the anchor first and then extending to the caret sets the two ends
// separately, so the caret may also lie before the anchor.
TextEditBuffer bufferAt(std::string_view text, int64_t anchor, int64_t caret) {
    TextEditBuffer b(text);
    b.select({anchor, anchor});
    b.setCaret(caret, true);
    return b;
}

// Every boundary re-derived from scratch, to check the local re-segmentation.
void expectSegmentedAsWhole(const TextEditBuffer& b) {
    const auto clusters = utf8::graphemeClusters(b.text());
    // A wrong count must stop the helper here, since the loop would otherwise ask for characters
    // the buffer does not have.
    ASSERT_EQ(b.count(), int64_t(clusters.size())) << b.text();
    for (std::size_t i = 0; i < clusters.size(); ++i) EXPECT_EQ(b.character(int64_t(i)), clusters[i]) << i;
}

} // namespace

TEST(TextEditBuffer, SanitisesAndLimits) {
    // A line break becomes one space, with "\r\n" counting as a single break, and the tab
    // vanishes. That leaves six characters, with the caret after the last.
    TextEditBuffer lines("a\r\nb\nc\td");
    EXPECT_EQ(lines.text(), "a b cd");
    EXPECT_EQ(lines.caret(), 6);
    EXPECT_EQ(lines.anchor(), 6);
    EXPECT_EQ(TextEditBuffer("x\xFF").text(), "x\xEF\xBF\xBD") << "invalid UTF-8 is repaired";
    EXPECT_EQ(TextEditBuffer("\xEF\x9C\x80z\x1B").text(), "z") << "function-key characters and escapes go";

    TextEditBuffer limited("abcdef", 3);
    EXPECT_EQ(limited.text(), "abc");
    limited.setMaxLength(2);
    EXPECT_EQ(limited.text(), "abc") << "a new limit does not shorten";
    limited.setText("xyz");
    EXPECT_EQ(limited.text(), "xy");
    limited.setMaxLength(-5);
    EXPECT_EQ(limited.maxLength(), 0);
    EXPECT_EQ(TextEditBuffer("abc", -1).text(), "");

    // The selected characters count as free room: all four are replaced, so four of the six new
    // ones go in. With nothing selected the room is zero, and the refused insert must leave the
    // buffer as it was.
    TextEditBuffer full("abcd", 4);
    full.selectAll();
    EXPECT_TRUE(full.insert("123456"));
    EXPECT_EQ(full.text(), "1234");
    EXPECT_EQ(full.caret(), 4);
    const TextEditBuffer before = full;
    EXPECT_FALSE(full.insert("123456")) << "no room and nothing selected";
    EXPECT_EQ(full, before);
}

TEST(TextEditBuffer, InsertsEmptyOnlyOverASelection) {
    TextEditBuffer b("abc");
    EXPECT_FALSE(b.insert(""));
    EXPECT_FALSE(b.insert("\t\x1B")) << "sanitises to nothing";
    b.select({1, 2});
    EXPECT_TRUE(b.insert(""));
    EXPECT_EQ(b.text(), "ac");
    EXPECT_EQ(b.caret(), 1);
}

TEST(TextEditBuffer, SelectsWordsAndRuns) {
    struct Case {
        int64_t at, anchor, caret;
    };
    // The underscore belongs to the word, so "foo_bar" covers 0 to 7. Position 7 is the space, a
    // run of its own. Positions outside the text are pulled to the nearest character: 99 selects
    // "baz" and -3 the first word.
    for (Case c : {Case{2, 0, 7}, Case{7, 7, 8}, Case{99, 8, 11}, Case{-3, 0, 7}}) {
        TextEditBuffer b("foo_bar baz");
        b.selectWord(c.at);
        EXPECT_EQ(b.anchor(), c.anchor) << c.at;
        EXPECT_EQ(b.caret(), c.caret) << c.at;
    }
    TextEditBuffer punct("a, -- b");
    punct.selectWord(3);
    EXPECT_EQ(punct.selectedText(), ", -- ") << "spaces and punctuation are one class";
    EXPECT_TRUE(TextEditBuffer::isWord("\xC3\xA9"));
    EXPECT_TRUE(TextEditBuffer::isWord("\xD9\xA3")) << "Arabic-Indic three";
    EXPECT_TRUE(TextEditBuffer::isWord("\xCC\x81")) << "a lone nonspacing mark";
    EXPECT_FALSE(TextEditBuffer::isWord("'"));
    EXPECT_FALSE(TextEditBuffer::isWord("\xF0\x9F\x98\x80"));
}

TEST(TextEditBuffer, MovesAndDeletesByWordsAndLines) {
    TextEditBuffer b("one, two");
    // Moving left stops at the start of a word and moving right at its end, each skipping the
    // punctuation and spaces before it. So 8 goes to 5 and 0, then back by way of 3 to 8.
    b.moveLeft(G::word, false);
    EXPECT_EQ(b.caret(), 5);
    b.moveLeft(G::word, false);
    EXPECT_EQ(b.caret(), 0);
    b.moveRight(G::word, false);
    EXPECT_EQ(b.caret(), 3);
    b.moveRight(G::word, false);
    EXPECT_EQ(b.caret(), 8);
    EXPECT_TRUE(b.deleteBackward(G::word));
    EXPECT_EQ(b.text(), "one, ");
    EXPECT_EQ(b.caret(), 5);

    TextEditBuffer line = bufferAt("abcdef", 3, 3);
    EXPECT_TRUE(line.deleteBackward(G::line));
    EXPECT_EQ(line.text(), "def");
    EXPECT_EQ(line.caret(), 0);
    line = bufferAt("abcdef", 3, 3);
    EXPECT_TRUE(line.deleteForward(G::line));
    EXPECT_EQ(line.text(), "abc");
    EXPECT_EQ(line.caret(), 3);

    TextEditBuffer ends = bufferAt("ab", 0, 0);
    EXPECT_FALSE(ends.deleteBackward(G::character));
    ends.moveToEnd(false);
    EXPECT_FALSE(ends.deleteForward(G::word));
    EXPECT_EQ(ends.text(), "ab");
}

TEST(TextEditBuffer, CollapsesASelectionOnlyForPlainCharacterMoves) {
    struct Case {
        const char* name;
        bool left;
        G by;
        bool extend;
        int64_t anchor, caret;
    };
    // The selection runs from 1 to 4 with the caret at 4. A plain character move only drops the
    // selection at the end it points to. Word and line moves start from the caret instead, and
    // extending leaves the anchor at 1 while the caret steps to 3.
    for (Case c : {Case{"left", true, G::character, false, 1, 1}, Case{"right", false, G::character, false, 4, 4},
                   Case{"word left", true, G::word, false, 0, 0}, Case{"word right", false, G::word, false, 6, 6},
                   Case{"extend left", true, G::character, true, 1, 3},
                   Case{"line right", false, G::line, false, 6, 6}}) {
        TextEditBuffer b = bufferAt("abcdef", 1, 4);
        if (c.left) b.moveLeft(c.by, c.extend);
        else b.moveRight(c.by, c.extend);
        EXPECT_EQ(b.anchor(), c.anchor) << c.name;
        EXPECT_EQ(b.caret(), c.caret) << c.name;
    }
    TextEditBuffer b("abcd");
    b.select({2, 50});
    EXPECT_EQ(b.anchor(), 2);
    EXPECT_EQ(b.caret(), 4);

    // With no characters at all, each operation has to stay within bounds and change nothing.
    TextEditBuffer empty;
    const TextEditBuffer none = empty;
    empty.selectWord(0);
    for (G g : {G::character, G::word, G::line}) {
        empty.moveLeft(g, false);
        empty.moveRight(g, true);
    }
    EXPECT_EQ(empty, none);
}

TEST(TextEditBuffer, CountsUserPerceivedCharacters) {
    TextEditBuffer b("e");
    // The caret cannot simply advance by the number of characters inserted: the mark merges with
    // the "e", so both the count and the caret stay at 1.
    EXPECT_TRUE(b.insert("\xCC\x81"));
    EXPECT_EQ(b.count(), 1) << "the combining acute joins the e";
    EXPECT_EQ(b.caret(), 1);
    EXPECT_EQ(b, TextEditBuffer("\xC3\xA9")) << "canonically equal texts are equal";
    // The length limit is part of equality, not just the text.
    EXPECT_NE(TextEditBuffer("a"), TextEditBuffer("a", 3));

    TextEditBuffer flag;
    flag.insert("\xF0\x9F\x87\xAB");
    flag.insert("\xF0\x9F\x87\xB7");
    EXPECT_EQ(flag.count(), 1);
    EXPECT_EQ(flag.caret(), 1);
}

// Edits in the middle of a line keep every boundary where a whole
// segmentation would put it: marks joining either side, regional indicators
// re-pairing along their run, emoji sequences joined by a ZWJ.
TEST(TextEditBuffer, LocalResegmentationMatchesTheWholeLine) {
    const std::string ri = "\xF0\x9F\x87\xAB";
    struct Case {
        std::string text;
        int64_t at;
        std::string insert;
    };
    // Regional indicators pair up from the start of their run. A fifth one put in front of two
    // flags shifts every pair after it and leaves the last one single, so an update that looked
    // only at the direct neighbours would go wrong. Placed after both flags, it just stands alone.
    for (const Case& c : {Case{"abc", 1, "\xCC\x81"}, Case{"a\xCC\x81" "bc", 1, "x"},
                          Case{"x" + ri + ri + ri + ri + "y", 1, ri}, Case{"x" + ri + ri + ri + ri + "y", 3, ri},
                          Case{"\xF0\x9F\x91\xA9\xF0\x9F\x91\xA7", 1, "\xE2\x80\x8D"},
                          Case{"ab\xE2\x80\x8D\xF0\x9F\x91\xA7", 1, "\xF0\x9F\x91\xA9"}}) {
        TextEditBuffer b(c.text);
        b.setCaret(c.at);
        b.insert(c.insert);
        expectSegmentedAsWhole(b);
        // And deleting back what was inserted.
        b.deleteBackward(G::character);
        expectSegmentedAsWhole(b);
        // Deleting at the start covers the edge where nothing lies to the left; in the flag cases
        // it removes the "x", so the run itself then begins the line.
        b.moveToStart(false);
        b.deleteForward(G::character);
        expectSegmentedAsWhole(b);
    }
}
