/*
 * Checks how a text field edits, selects, scrolls and reports, by sending it keys, text and
 * pointer events and reading back its text, caret, anchor and callbacks. Events go either through
 * the UI context, which routes them by focus and capture, or straight to handleEvent(), whose
 * result tells whether the field consumed them. The rigs record the callbacks in vectors, so a
 * test can count reports as well as compare them. Positions are character indices, and pointer
 * positions are derived from the same caret offsets that the theme's font yields.
 */
#include "../Controls/ControlRig.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

// The callbacks capture this, so a rig has to stay at the address where it was built; a copy or a
// move would leave them writing into the old object.
struct FieldRig : ControlRig {
    std::vector<std::string> changes, submits, ends;
    std::shared_ptr<TextField> field;

    explicit FieldRig(std::string text = "ab") {
        field = place(std::make_shared<TextField>(std::move(text), "Name", "field",
                                                  [this](const std::string& t) { changes.push_back(t); }),
                      {10, 10, 120, 26});
        field->setOnSubmit([this](const std::string& t) { submits.push_back(t); });
        field->setOnEndEditing([this](const std::string& t) { ends.push_back(t); });
    }
};

} // namespace

TEST(TextField, EditsTypedTextWhileFocused) {
    FieldRig rig;
    // A click focuses it; only then does typed text reach it.
    rig.context->textEntered("x");
    EXPECT_EQ(rig.field->text(), "ab");
    // The click lands to the right of "ab" but still inside the field, which puts the caret at the
    // end.
    rig.context->synthesizeClick({125, 20});
    ASSERT_EQ(rig.context->focusedWidget(), rig.field);
    EXPECT_TRUE(rig.field->wantsTextInput());

    rig.context->textEntered("c\xC3\xA9");    // "cé"
    rig.context->textEntered("\t\x1B");        // control characters only: nothing
    rig.context->textEntered("d\xFF");         // invalid UTF-8 is repaired, not stored raw
    EXPECT_TRUE(utf8::isValid(rig.field->text()));
    // The six bytes are a, b, c, the two of é, and d. The literal is split before the d, which
    // would otherwise be read as another hex digit of \xA9.
    EXPECT_EQ(rig.field->text().substr(0, 6), "ab\x63\xC3\xA9" "d");
    // Three presses remove the one code point that replaced the bad byte, then d, then é.
    rig.context->keyPressed({Key::backspace, {}, false});
    rig.context->keyPressed({Key::backspace, {}, false});
    rig.context->keyPressed({Key::backspace, {}, false});
    // One code point each: the two bytes of "é" went together.
    EXPECT_EQ(rig.field->text(), "abc");
    // Two entries changed the text and three backspaces did; the control characters reported
    // nothing.
    EXPECT_EQ(rig.changes.size(), 5u);
    EXPECT_EQ(rig.changes.back(), "abc");

    // Backspace on an empty field is consumed and reports nothing.
    rig.field->setText("");
    const std::size_t before = rig.changes.size();
    // Sent directly to the field so that the result can be checked; the context call would not
    // show whether the key was consumed.
    EXPECT_TRUE(rig.field->handleEvent(UIKeyPress{{Key::backspace, {}, false}}));
    EXPECT_EQ(rig.changes.size(), before);
}

TEST(TextField, ReturnSubmitsAndLosingFocusEndsEditing) {
    FieldRig rig("#abc");
    rig.context->focus(rig.field, false);
    rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_EQ(rig.submits, std::vector<std::string>{"#abc"});
    // Submitting leaves the field focused, so editing has not ended.
    EXPECT_TRUE(rig.ends.empty());
    // Return with a modifier submits too; Escape goes on up.
    EXPECT_TRUE(rig.field->handleEvent(UIKeyPress{{Key::enter, KeyModifiers::shift, false}}));
    EXPECT_EQ(rig.submits.size(), 2u);
    EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{Key::escape, {}, false}}));

    rig.context->focus(nullptr, false);
    EXPECT_EQ(rig.ends, std::vector<std::string>{"#abc"});
    // Leaving the field ends editing without submitting, so the count stays at two.
    EXPECT_EQ(rig.submits.size(), 2u);
    // Setting the text from code calls no change callback.
    rig.field->setText("other");
    EXPECT_TRUE(rig.changes.empty());
}

TEST(TextField, PreferredWidthMeasuresAndRelayouts) {
    FieldRig rig;
    EXPECT_EQ(rig.field->measureContent(std::nullopt), (Widget::Size{160, rig.theme().controlHeight}));
    rig.context->layoutIfNeeded();
    // Cleared by hand after the layout, so that the flag can only have been set again by the new
    // width.
    rig.context->layoutDirty = false;
    rig.field->setPreferredWidth(84);
    EXPECT_TRUE(rig.context->layoutDirty);
    EXPECT_EQ(rig.field->measureContent(std::nullopt)[0], 84);
    // Widths that are not finite or are negative are stored as 0, which keeps them out of the
    // layout arithmetic.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f}) {
        rig.field->setPreferredWidth(bad);
        EXPECT_EQ(rig.field->preferredWidth(), 0) << bad;
    }
}

TEST(TextField, DrawsTextOrPlaceholderInsideItself) {
    FieldRig rig("");
    auto texts = commandsOf(rig.paint(*rig.field), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "Name");
    EXPECT_EQ(colorOf(texts[0]), rig.theme().placeholderColor);
    rig.field->setText("Hello");
    texts = commandsOf(rig.paint(*rig.field), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "Hello");
    EXPECT_EQ(colorOf(texts[0]), rig.theme().textColor);
    ASSERT_TRUE(texts[0].clip);
    // The clip has to lie within the frame, which runs from x 10 to 130.
    EXPECT_GE(texts[0].clip->x, 10);
    EXPECT_LE(texts[0].clip->x + texts[0].clip->width, 130);
}

TEST(TextField, TypingReplacesTheSelectionAndUpDownMoveTheCaretToTheEnds) {
    FieldRig rig("hello");
    rig.context->synthesizeClick({125, 20});
    EXPECT_EQ(rig.field->buffer().caret(), 5);
    // Takes the caret first and the anchor second, here selecting all five characters backwards.
    rig.field->setSelection(5, 0);
    rig.context->textEntered("4");
    EXPECT_EQ(rig.field->text(), "4") << "the whole selected text is replaced";
    rig.context->keyPressed({Key::up, {}, false});
    rig.context->textEntered("-");
    EXPECT_EQ(rig.field->text(), "-4");
    rig.context->keyPressed({Key::down, {}, false});
    // Only a key that moves the caret is consumed here, which lets the event travel on from a
    // field already at its end.
    EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{Key::down, {}, false}})) << "already at the end: passed on";
    rig.context->textEntered("2");
    EXPECT_EQ(rig.field->text(), "-42");
    rig.field->setSelection(3, 1);
    rig.context->keyPressed({Key::backspace, {}, false});
    // Removes the selected "42" in one step, not just one character.
    EXPECT_EQ(rig.field->text(), "-");
    EXPECT_EQ(rig.field->buffer().caret(), 1);
    EXPECT_EQ(rig.field->buffer().anchor(), 1);
    // Both ends are clamped to the text, which is one character long: -4 becomes 0 and 99 becomes
    // 1.
    rig.field->setSelection(-4, 99);
    EXPECT_EQ(rig.field->buffer().caret(), 0);
    EXPECT_EQ(rig.field->buffer().anchor(), 1);

    for (Key key : {Key::escape, Key::tab}) EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{key, {}, false}}));
    // A lone carriage return is a control character and goes.
    rig.field->setText("a\r\nb\rc\nd");
    // The pair \r\n becomes one space, the lone \r vanishes and \n becomes a space, leaving six
    // characters with the caret after the last.
    EXPECT_EQ(rig.field->text(), "a bc d");
    EXPECT_EQ(rig.field->buffer().caret(), 6);
    EXPECT_EQ(rig.field->buffer().anchor(), 6);
}

namespace {

// A field with a 100-point inner width (frame x 10, text left 18).
struct EditRig : FieldRig {
    explicit EditRig(std::string text) : FieldRig(std::move(text)) {
        // Replaces the 120-point frame: 116 less 8 points of padding on both sides gives the inner
        // 100.
        field->layout({10, 10, 116, 26});
        context->setClipboard(clipboard);
        // Focus is given without a click, so the caret stays where the constructor put it, at the
        // end of the text.
        context->focus(field, false);
    }
    // Entry i is the distance from the text's left edge to the caret before character i; the last
    // entry is the full width.
    std::vector<float> offsets(std::string_view text) const {
        return TextMetrics::caretOffsets(text, *theme().font, theme().fontSize);
    }
    // Bypasses the context, and returns whether the field consumed the key.
    bool key(Key k, KeyModifiers m = {}) { return field->handleEvent(UIKeyPress{{k, m, false}}); }
    // Swaps the arguments: here the anchor comes first, in setSelection() the caret does.
    void at(int64_t anchor, int64_t caret) { field->setSelection(caret, anchor); }
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
};

// The Control key of these tests is the shortcut modifier; Super is KeyModifiers::command and is
// tested separately.
const KeyModifiers ctrl = KeyModifiers::shortcut, alt = KeyModifiers::alt, shift = KeyModifiers::shift;

} // namespace

TEST(TextField, StartsAsOneLineWithItsPaddingAndMeasure) {
    FieldRig rig("a\nb");
    EXPECT_EQ(rig.field->text(), "a b");
    EXPECT_EQ(rig.field->buffer().caret(), 3);
    EXPECT_EQ(rig.field->padding(), (EdgeInsets{0, 8, 0, 8}));
    // The measure ignores the offered width, whether it is absent, far too small or ample.
    for (std::optional<float> offered : {std::optional<float>{}, std::optional<float>{3}, std::optional<float>{900}})
        EXPECT_EQ(rig.field->measureContent(offered), (Widget::Size{160, rig.theme().controlHeight}));
    // The placeholder names the field for accessibility, while the typed text is its value.
    EXPECT_EQ(rig.field->accessibilityText(), "Name");
    EXPECT_EQ(rig.field->accessibilityValue(), "a b");
    EXPECT_FALSE(rig.field->showsFocusRing());
    EXPECT_TRUE(rig.field->wantsTextInput());
}

TEST(TextField, ReportsOnlyEditsThatChangeTheText) {
    EditRig rig("ab");
    // "xy" leaves room for exactly one more character, so "z" fits and "w" does not.
    rig.field->setMaxLength(3);
    rig.field->setText("xy");
    EXPECT_TRUE(rig.changes.empty()) << "code sets the text silently";
    rig.context->textEntered("z");
    EXPECT_EQ(rig.changes, std::vector<std::string>{"xyz"});
    rig.context->textEntered("w");
    EXPECT_EQ(rig.changes.size(), 1u) << "at the limit nothing is added";

    rig.at(0, 0);
    // Moves the clock on, so that lastActivity() can equal the current time only if the next key
    // refreshes it.
    rig.frame(0.25f);
    // At the start of the text there is nothing to delete, yet the key is consumed and counts as
    // activity.
    EXPECT_TRUE(rig.key(Key::backspace));
    EXPECT_EQ(rig.changes.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.field->lastActivity(), rig.context->time()) << "the blink restarts";
    // Guards the comparison above, which would also hold if both times were still zero.
    EXPECT_GT(rig.context->time(), 0);
}

// Linux conventions: Control or Alt steps by words, Control+Shift deletes to
// the ends, Home/End and Up/Down go there, Super plays no part.
TEST(TextField, KeysEditAndMoveByTheirGranularity) {
    // One row gives the key, the selection before it, and the text and selection expected after
    // it. Rows that should be passed on set consumed to false.
    struct Case {
        const char* name;
        Key key;
        KeyModifiers mods;
        int64_t anchor, caret;
        std::string text;
        int64_t wantAnchor, wantCaret;
        bool consumed = true;
    };
    // Fourteen characters, with words at 0 to 3, 5 to 8 and 9 to 14. A step right from 3 skips the
    // comma and space and ends after "two" at 8; a step left from 14 stops at 9. Control+Delete at
    // 3 therefore removes ", two" and leaves "one three".
    const std::string s = "one, two three";
    for (const Case& c : std::vector<Case>{
             {"Control+Backspace", Key::backspace, ctrl, 14, 14, "one, two ", 9, 9},
             {"Alt+Backspace", Key::backspace, alt, 9, 9, "one, three", 5, 5},
             {"Control+Shift+Backspace", Key::backspace, ctrl | shift, 8, 8, " three", 0, 0},
             {"Control+Delete", Key::delete_, ctrl, 3, 3, "one three", 3, 3},
             {"Control+Shift+Delete", Key::delete_, ctrl | shift, 3, 3, "one", 3, 3},
             {"Backspace over a selection", Key::backspace, ctrl, 0, 5, "two three", 0, 0},
             {"Control+Left", Key::left, ctrl, 14, 14, s, 9, 9},
             {"Control+Alt+Left", Key::left, ctrl | alt, 14, 14, s, 9, 9},
             {"Control+Right", Key::right, ctrl, 0, 0, s, 3, 3},
             {"Control+Right over punctuation", Key::right, ctrl, 3, 3, s, 8, 8},
             {"Control+Right from a selection", Key::right, ctrl, 0, 5, s, 8, 8},
             {"Control+Shift+Right", Key::right, ctrl | shift, 9, 9, s, 9, 14},
             {"Alt+Shift+Right", Key::right, alt | shift, 0, 0, s, 0, 3},
             {"Shift+End", Key::end, shift, 5, 5, s, 5, 14},
             {"Control+Home", Key::home, ctrl, 8, 8, s, 0, 0},
             {"Up", Key::up, {}, 8, 8, s, 0, 0},
             {"Down", Key::down, {}, 8, 8, s, 14, 14},
             {"Control+A", Key::a, ctrl, 3, 3, s, 0, 14},
             {"Super+A", Key::a, KeyModifiers::command, 3, 3, s, 3, 3, false},
             {"A", Key::a, {}, 3, 3, s, 3, 3, false},
             {"Escape", Key::escape, {}, 3, 3, s, 3, 3, false},
             {"Tab", Key::tab, {}, 3, 3, s, 3, 3, false},
             {"Control+Tab", Key::tab, ctrl, 3, 3, s, 3, 3, false},
             {"Page Down", Key::pageDown, {}, 3, 3, s, 3, 3, false},
         }) {
        // A fresh rig for each row keeps an edit or a recorded change from leaking into the next.
        EditRig rig(s);
        rig.at(c.anchor, c.caret);
        EXPECT_EQ(rig.key(c.key, c.mods), c.consumed) << c.name;
        EXPECT_EQ(rig.field->text(), c.text) << c.name;
        EXPECT_EQ(rig.field->buffer().anchor(), c.wantAnchor) << c.name;
        EXPECT_EQ(rig.field->buffer().caret(), c.wantCaret) << c.name;
        // A row that alters the text reports once, and one that only moves or is passed on reports
        // nothing.
        EXPECT_EQ(rig.changes.size(), c.text == s ? 0u : 1u) << c.name;
    }
}

TEST(TextField, CopiesCutsAndPastesThroughTheClipboard) {
    EditRig rig("hello world");
    rig.clipboard->setString("kept");
    EXPECT_TRUE(rig.key(Key::c, ctrl));
    EXPECT_EQ(rig.clipboard->string(), "kept") << "nothing selected: the clipboard stays";
    // Copying leaves the selection in place, so the paste below replaces "hello".
    rig.at(0, 5);
    EXPECT_TRUE(rig.key(Key::c, ctrl));
    EXPECT_EQ(rig.clipboard->string(), "hello");

    rig.clipboard->setString("a\r\nb\nc");
    EXPECT_TRUE(rig.key(Key::v, ctrl));
    EXPECT_EQ(rig.field->text(), "a b c world");
    // Deleting the selection and inserting the text count as one change. The line breaks become
    // spaces, as they do in setText().
    EXPECT_EQ(rig.changes, std::vector<std::string>{"a b c world"});

    // Nothing but control characters, or an empty string, pastes nothing and
    // leaves the selection.
    for (const char* nothing : {"\t\x1B\r", ""}) {
        rig.clipboard->setString(nothing);
        rig.at(0, 3);
        EXPECT_TRUE(rig.key(Key::v, ctrl));
        EXPECT_EQ(rig.field->text(), "a b c world");
        EXPECT_EQ(rig.changes.size(), 1u);
        // Typed text follows the same rule as pasted text: if nothing remains after filtering, the
        // selection is not deleted.
        rig.context->textEntered(nothing);
        EXPECT_EQ(rig.field->text(), "a b c world");
    }
    // A clipboard holding no string at all is treated like an empty one, and the shortcut is still
    // consumed.
    rig.clipboard->setString(std::nullopt);
    EXPECT_TRUE(rig.key(Key::v, ctrl));
    EXPECT_EQ(rig.changes.size(), 1u);

    // "a b c" is five characters long, so this range covers " world" to the end at 11.
    rig.at(5, 11);
    EXPECT_TRUE(rig.key(Key::x, ctrl));
    EXPECT_EQ(rig.field->text(), "a b c");
    EXPECT_EQ(rig.clipboard->string(), " world");

    // Without a context a cut still deletes and reports.
    std::vector<std::string> changes;
    TextField loose("abc", "", "loose", [&](const std::string& t) { changes.push_back(t); });
    loose.setSelection(3, 1);
    EXPECT_TRUE(loose.handleEvent(UIKeyPress{{Key::x, ctrl, false}}));
    EXPECT_EQ(loose.text(), "a");
    EXPECT_EQ(changes, std::vector<std::string>{"a"});
    // Without a context there is no clock to read, so the time of last activity stays zero.
    EXPECT_EQ(loose.lastActivity(), 0);
    // A paste has no clipboard to read from here; it is consumed and changes nothing.
    EXPECT_TRUE(loose.handleEvent(UIKeyPress{{Key::v, ctrl, false}}));
    EXPECT_EQ(loose.text(), "a");
}

TEST(TextField, OnKeyComesFirstAndEscapeEndsEditingThroughTheContext) {
    EditRig rig("abc");
    // A handler that returns true ends the handling of that key, so Return no longer submits.
    // Other keys carry on as before.
    rig.field->setOnKey([](const KeyEvent& k) { return k.key == Key::enter; });
    rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_TRUE(rig.submits.empty());
    rig.context->keyPressed({Key::escape, {}, false});
    // The field does not consume Escape; the context then drops the focus, and that is what
    // triggers the end of editing.
    EXPECT_EQ(rig.context->focusedWidget(), nullptr);
    EXPECT_EQ(rig.ends, std::vector<std::string>{"abc"});
    EXPECT_EQ(rig.field->buffer().caret(), 3) << "text and selection are kept";
}

TEST(TextField, PointerPlacesSelectsAndDrags) {
    EditRig rig("foo bar, baz");
    const std::vector<float> offs = rig.offsets("foo bar, baz");
    // Turns a character index into an x position; 18 is where the text begins while it is not
    // scrolled.
    auto xOf = [&](int64_t i) { return 18 + offs[std::size_t(i)]; };

    // Exactly half-way between two carets goes to the lower index.
    rig.context->resetClickCount();
    // The tie between indices 5 and 6 goes to 5. The click count is reset before each gesture, so
    // that earlier clicks are not counted into a double or triple click.
    rig.context->synthesizeClick({(xOf(5) + xOf(6)) / 2, 20});
    EXPECT_EQ(rig.field->buffer().caret(), 5);
    rig.context->resetClickCount();
    rig.context->synthesizeClick({xOf(9), 20}, MouseButton::left, 1, shift);
    EXPECT_EQ(rig.field->buffer().anchor(), 5) << "shift-click extends";
    EXPECT_EQ(rig.field->buffer().caret(), 9);

    // A double click takes the word, and a drag after it keeps the word.
    rig.context->resetClickCount();
    rig.context->pointerMoved({xOf(1), 20});
    // Press, release and press again make a double click with the button still down, so the
    // following move is a drag.
    rig.context->pointerButton(MouseButton::left, true);
    rig.context->pointerButton(MouseButton::left, false);
    rig.context->pointerButton(MouseButton::left, true);
    EXPECT_EQ(rig.field->buffer().selection(), (TextEditBuffer::Range{0, 3}));
    rig.context->pointerMoved({xOf(10), 20});
    rig.context->pointerButton(MouseButton::left, false);
    EXPECT_EQ(rig.field->buffer().selection(), (TextEditBuffer::Range{0, 3}));

    rig.context->resetClickCount();
    rig.context->synthesizeClick({xOf(7), 20}, MouseButton::left, 2);
    // Index 7 is the comma in "foo bar, baz"; the run takes in the space after it and stops before
    // "baz".
    EXPECT_EQ(rig.field->buffer().selectedText(), ", ") << "a run of non-word characters";
    rig.context->resetClickCount();
    rig.context->synthesizeClick({xOf(1), 20}, MouseButton::left, 3);
    // A triple click takes all twelve characters.
    EXPECT_EQ(rig.field->buffer().selection(), (TextEditBuffer::Range{0, 12}));

    // A single-click drag selects from the press point.
    rig.context->resetClickCount();
    rig.context->synthesizeDrag({xOf(2), 20}, {xOf(6), 20});
    EXPECT_EQ(rig.field->buffer().anchor(), 2);
    EXPECT_EQ(rig.field->buffer().caret(), 6);

    // The right button, a move without a drag and the wheel are passed on, so widgets further up
    // can use them.
    EXPECT_FALSE(rig.field->handleEvent(UIPointerDown{{{xOf(1), 20}, MouseButton::right, {}, 1}}));
    EXPECT_FALSE(rig.field->handleEvent(UIPointerMove{{{xOf(1), 20}, MouseButton::left, {}, 1}}));
    EXPECT_FALSE(rig.field->handleEvent(UIScroll{{0, 1}, {xOf(1), 20}}));
    // A drag while the field does not hold the capture changes nothing, and
    // is still consumed.
    EXPECT_TRUE(rig.field->handleEvent(UIPointerDrag{{{xOf(0), 20}, MouseButton::left, {}, 1}}));
    EXPECT_EQ(rig.field->buffer().caret(), 6);

    const float inf = std::numeric_limits<float>::infinity();
    // NaN only has to give some index within the text, while the infinities go to its two ends.
    for (float x : {-inf, inf, std::numeric_limits<float>::quiet_NaN()}) {
        const int64_t i = rig.field->characterIndex(x);
        EXPECT_GE(i, 0) << x;
        EXPECT_LE(i, 12) << x;
    }
    EXPECT_EQ(rig.field->characterIndex(inf), 12);
    EXPECT_EQ(rig.field->characterIndex(-inf), 0);
}

TEST(TextField, ScrollsTheCaretExactlyToTheNearerEdge) {
    const std::string text = "the quick brown fox jumps over the lazy dog";
    EditRig rig(text);
    const float width = rig.offsets(text).back();
    // The text must be clearly wider than the inner 100 points, or nothing would scroll.
    ASSERT_GT(width, 150);
    rig.key(Key::end);
    // The rectangle is requested for its effect, so that the scroll offset has followed the caret
    // before it is read.
    rig.field->textInputCaretRect();
    // The caret is 1 point wide and has to fit within the 100, hence 99. With a width of 300 the
    // offset is 201, and the caret covers x 117 to 118, right at the inner edge.
    EXPECT_FLOAT_EQ(rig.field->scrollX(), width - 99);
    const UIRect caret = rig.field->textInputCaretRect();
    EXPECT_EQ(caret.width, 1);
    EXPECT_FLOAT_EQ(caret.x, std::round(18 + width - (width - 99)));
    rig.key(Key::home);
    rig.field->textInputCaretRect();
    EXPECT_EQ(rig.field->scrollX(), 0);

    rig.key(Key::end);
    rig.paint(*rig.field);
    EXPECT_GT(rig.field->scrollX(), 0);
    rig.context->focus(nullptr, false);
    EXPECT_GT(rig.field->scrollX(), 0) << "until the next paint";
    rig.paint(*rig.field);
    // An unfocused field shows its text from the start again.
    EXPECT_EQ(rig.field->scrollX(), 0);
}

TEST(TextField, ShowsTheCompositionButMeasuresItsOwnText) {
    EditRig rig("abcd");
    // Selects "bc", which the composition covers in the display but leaves in the buffer.
    rig.at(1, 3);
    rig.frame(0.016f);
    rig.input.beginFrame();
    rig.input.setComposition("\xE3\x81\x8B\xE3\x81\x82", {0, 1}); // two kana, the first selected
    rig.input.endEvents();
    rig.context->update(rig.input, 0.016f, rig.size, rig.scale);
    ASSERT_TRUE(rig.context->composition());
    const TextField::Display shown = rig.field->display();
    EXPECT_EQ(shown.text, "a\xE3\x81\x8B\xE3\x81\x82" "d");
    // Two kana stand between "a" and "d", so they occupy indices 1 to 3 although they take six
    // bytes.
    EXPECT_EQ(shown.composition, (TextEditBuffer::Range{1, 3}));
    // The composition starts at 1 and its own selection ends at 1, which puts the shown caret at
    // 2.
    EXPECT_EQ(shown.caret, 2);
    EXPECT_EQ(rig.field->text(), "abcd") << "the buffer waits for the commit";
    const std::vector<float> own = rig.offsets("abcd");
    // Hit testing uses the offsets of "abcd", so the position before "d" gives 3 even while the
    // kana are on screen.
    EXPECT_EQ(rig.field->characterIndex(18 + own[3]), 3);
}

TEST(TextField, ChangeHandlerThatRemovesTheFieldFinishesSafely) {
    EditRig rig("ab");
    // A weak pointer watches the field without keeping it alive.
    std::weak_ptr<TextField> weak = rig.field;
    // The handler drops the parent's and the rig's references while the field is still handling
    // the typed text. The field must survive until that call returns, and rig.field is null
    // afterwards.
    rig.field->setOnChange([&](const std::string&) {
        rig.field->removeFromParent();
        rig.field.reset();
    });
    rig.context->textEntered("c");
    // Nothing may keep a reference once the event is done, neither the context's focus nor the
    // handler.
    EXPECT_TRUE(weak.expired());
}
