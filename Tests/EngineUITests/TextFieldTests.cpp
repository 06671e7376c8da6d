/*
 * Checks a TextField through typed text, key presses, clicks, selection, measuring and painting.
 * FieldRig places one field in a ControlRig and records its change, submit and end-editing
 * callbacks in separate lists, so a test sees both that a callback ran and with which text. Input
 * sent through the context reaches the field only once it has focus, while calling handleEvent
 * directly shows whether the field consumed a key or passed it on.
 */
#include "Controls/ControlRig.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineUI/TextField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

struct FieldRig : ControlRig {
    std::vector<std::string> changes, submits, ends;
    std::shared_ptr<TextField> field;

    explicit FieldRig(std::string text = "ab") {
        // The callbacks capture this rig and append to its lists, so the rig must not be copied or
        // moved while the field is in use. The frame covers x 10 to 130 and y 10 to 36, which puts
        // the clicks at (20, 20) inside it.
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
    EXPECT_FALSE(rig.field->wantsTextInput());
    // A click focuses it; only then does typed text reach it.
    rig.context->textEntered("x");
    EXPECT_EQ(rig.field->text(), "ab");
    rig.context->synthesizeClick({20, 20});
    ASSERT_EQ(rig.context->focusedWidget(), rig.field);
    EXPECT_TRUE(rig.field->wantsTextInput());

    rig.context->textEntered("c\xC3\xA9");    // "cé"
    rig.context->textEntered("\n\t");          // control characters only: nothing
    rig.context->textEntered("d\xFF");         // invalid UTF-8 is repaired, not stored raw
    EXPECT_TRUE(utf8::isValid(rig.field->text()));
    // The literal is split before the d because d is a hex digit and would otherwise be read as
    // part of the \xA9 escape. The first six bytes are a, b, c, the two of é, and d; the repaired
    // tail is left out of the comparison.
    EXPECT_EQ(rig.field->text().substr(0, 6), "ab\x63\xC3\xA9" "d");
    rig.context->keyPressed({Key::backspace, {}, false});
    rig.context->keyPressed({Key::backspace, {}, false});
    rig.context->keyPressed({Key::backspace, {}, false});
    // One code point each: the two bytes of "é" went together.
    EXPECT_EQ(rig.field->text(), "abc");
    // Two insertions and three deletions make five changes; the entry of control characters alone
    // reported none.
    EXPECT_EQ(rig.changes.size(), 5u);
    EXPECT_EQ(rig.changes.back(), "abc");

    // Backspace on an empty field is consumed and reports nothing.
    rig.field->setText("");
    const std::size_t before = rig.changes.size();
    // The event goes straight to the field here, since the return value is what tells that the key
    // was consumed.
    EXPECT_TRUE(rig.field->handleEvent(UIKeyPress{{Key::backspace, {}, false}}));
    EXPECT_EQ(rig.changes.size(), before);
}

TEST(TextField, ReturnSubmitsAndLosingFocusEndsEditing) {
    FieldRig rig("#abc");
    rig.context->focus(rig.field, false);
    rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_EQ(rig.submits, std::vector<std::string>{"#abc"});
    // Return submits but leaves the field in editing, so no end is reported yet.
    EXPECT_TRUE(rig.ends.empty());
    // Return with a modifier is not a submit and goes on up.
    EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{Key::enter, KeyModifiers::shift, false}}));
    EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{Key::escape, {}, false}}));

    rig.context->focus(nullptr, false);
    EXPECT_EQ(rig.ends, std::vector<std::string>{"#abc"});
    // Losing focus ends editing without submitting a second time.
    EXPECT_EQ(rig.submits.size(), 1u);
    // Setting the text from code calls no change callback.
    rig.field->setText("other");
    EXPECT_TRUE(rig.changes.empty());
}

TEST(TextField, PreferredWidthMeasuresAndRelayouts) {
    FieldRig rig;
    EXPECT_EQ(rig.field->measure(std::nullopt), (Widget::Size{120, rig.theme().controlHeight}));
    rig.context->layoutIfNeeded();
    // The flag is cleared by hand after a layout, so that only setPreferredWidth can be what sets
    // it again.
    rig.context->layoutDirty = false;
    rig.field->setPreferredWidth(84);
    EXPECT_TRUE(rig.context->layoutDirty);
    EXPECT_EQ(rig.field->measure(std::nullopt)[0], 84);
    // NaN, infinity and negative widths all become 0, so none of them can get into the layout.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f}) {
        rig.field->setPreferredWidth(bad);
        EXPECT_EQ(rig.field->preferredWidth(), 0) << bad;
    }
}

TEST(TextField, DrawsTextOrPlaceholderInsideItself) {
    FieldRig rig("");
    // An empty field draws its placeholder as its single text command, in the secondary color;
    // real text takes its place in the normal color.
    auto texts = commandsOf(rig.paint(*rig.field), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "Name");
    EXPECT_EQ(colorOf(texts[0]), rig.theme().secondaryTextColor);
    rig.field->setText("Hello");
    texts = commandsOf(rig.paint(*rig.field), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "Hello");
    EXPECT_EQ(colorOf(texts[0]), rig.theme().textColor);
    // The clip is optional, so its presence is asserted before it is read. Its bounds are the
    // field's own: 10 on the left and 10 + 120 = 130 on the right.
    ASSERT_TRUE(texts[0].clip);
    EXPECT_GE(texts[0].clip->x, 10);
    EXPECT_LE(texts[0].clip->x + texts[0].clip->width, 130);
}

TEST(TextField, TypingReplacesTheSelectionAndUpDownMoveTheCaretToTheEnds) {
    FieldRig rig("hello");
    rig.context->synthesizeClick({20, 20});
    // The focusing click is near the left edge, yet the caret ends up behind the last of the five
    // characters.
    EXPECT_EQ(rig.field->buffer().caret, 5);
    // The first argument is the caret and the second the anchor, so this selects all of "hello"
    // backward.
    rig.field->setSelection(5, 0);
    rig.context->textEntered("4");
    EXPECT_EQ(rig.field->text(), "4") << "the whole selected text is replaced";
    // Up puts the caret before the 4, which is why the minus sign lands in front.
    rig.context->keyPressed({Key::up, {}, false});
    rig.context->textEntered("-");
    EXPECT_EQ(rig.field->text(), "-4");
    rig.context->keyPressed({Key::down, {}, false});
    EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{Key::down, {}, false}})) << "already at the end: passed on";
    rig.context->textEntered("2");
    EXPECT_EQ(rig.field->text(), "-42");
    // Characters 1 to 3 of "-42" are selected, so one backspace removes "42" as a whole and leaves
    // caret and anchor together at 1.
    rig.field->setSelection(3, 1);
    rig.context->keyPressed({Key::backspace, {}, false});
    EXPECT_EQ(rig.field->text(), "-");
    EXPECT_EQ(rig.field->buffer(), (TextEditBuffer{U"-", 1, 1}));
    // Both ends are clamped to the text separately: with one character, -4 becomes 0 and 99
    // becomes 1.
    rig.field->setSelection(-4, 99);
    EXPECT_EQ(rig.field->buffer().caret, 0);
    EXPECT_EQ(rig.field->buffer().anchor, 1);

    for (Key key : {Key::escape, Key::tab}) EXPECT_FALSE(rig.field->handleEvent(UIKeyPress{{key, {}, false}}));
    // A carriage return with its newline becomes one space, as does either of them alone. That
    // gives seven characters, and caret and anchor both go to the end.
    rig.field->setText("a\r\nb\rc\nd");
    EXPECT_EQ(rig.field->text(), "a b c d");
    EXPECT_EQ(rig.field->buffer().caret, 7);
    EXPECT_EQ(rig.field->buffer().anchor, 7);
}
