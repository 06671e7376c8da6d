/*
 * Tests a colour picker made of a saturation and value square, a hue bar and a hex text field that
 * must agree on one colour. Pointer drags, arrow and page keys, and submitted text all change the
 * stored HSV values, and a change made by the user is reported through the callback. The text
 * field follows the colour except while it has focus. PickerRig places the picker at a fixed spot
 * and collects the reported colours, so most tests send an input and then compare HSV values,
 * field text and the number of reports.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/ColorPicker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// A name alone must not build a picker, not even explicitly; a colour has to be given too.
static_assert(!std::is_constructible_v<ColorPicker, std::string>);

constexpr float pickerNaN = std::numeric_limits<float>::quiet_NaN();
// The green of 0.5 lies between two byte values (127.5), so a trip through hex text changes it
// slightly. Tests that need a colour to survive that trip use UIColor::hex() instead.
const UIColor pickerOrange{1, 0.5f, 0, 1};

// A picker placed at (10, 20) in a context: the square spans 10...142 and
// 20...152, the hue bar 150...166.
struct PickerRig : ControlRig {
    std::vector<UIColor> changes;
    std::shared_ptr<ColorPicker> picker;

    explicit PickerRig(UIColor color = pickerOrange) {
        picker = std::make_shared<ColorPicker>(color, "pick", [this](const UIColor& c) { changes.push_back(c); });
        // The frame takes the picker's own measured size, so the tests' coordinates depend on its
        // default sizes.
        const auto size = picker->measure(std::nullopt);
        place(picker, {10, 20, size[0], size[1]});
    }
    /// Return in the field with this text.
    void submit(std::string text) {
        picker->hexField()->setText(std::move(text));
        // The key goes straight to the field, so submitting works without focus.
        picker->hexField()->handleEvent(UIKeyPress{keyEvent(Key::enter)});
    }
    // Pointer and key helpers call the picker directly, past the context's routing and focus
    // handling. The result tells whether the picker took the event.
    bool press(float x, float y, MouseButton button = MouseButton::left) {
        return picker->handleEvent(UIPointerDown{pointerAt(x, y, button)});
    }
    bool dragTo(float x, float y) { return picker->handleEvent(UIPointerDrag{pointerAt(x, y)}); }
    // The point lies outside the picker, because a release must end a drag wherever it happens.
    bool release() { return picker->handleEvent(UIPointerUp{pointerAt(0, 0)}); }
    bool key(Key k, KeyModifiers modifiers = {}, bool repeat = false) {
        return picker->handleEvent(UIKeyPress{keyEvent(k, modifiers, repeat)});
    }
};

// The tolerance absorbs rounding from conversions between RGB and HSV. Hue is compared as a plain
// number, so 0 and 1 count as different here although they are the same red.
void expectHSV(const HSV& got, const HSV& want, const std::string& what) {
    EXPECT_NEAR(got.h, want.h, 1e-5) << what;
    EXPECT_NEAR(got.s, want.s, 1e-5) << what;
    EXPECT_NEAR(got.v, want.v, 1e-5) << what;
}

} // namespace

// Each channel is clamped to 0...1, scaled to 255 and rounded; not-a-number becomes 0 and alpha is
// left out. In the fifth row infinity gives FF, minus infinity 00, and 0.2 * 255 = 51 gives 33.
TEST(ColorPicker, HexText) {
    struct Case {
        UIColor color;
        const char* hex;
    };
    const Case cases[] = {
        {pickerOrange, "#FF8000"},
        {{0, 0, 0, 0}, "#000000"},
        // Halves round away from zero: 0.5 is 127.5, byte 128.
        {{1.0f / 255, 0.5f, 0.2f, 1}, "#018033"},
        // Outside 0...1 and not-a-number channels clamp.
        {{-3, 7, pickerNaN, 1}, "#00FF00"},
        {{pickerNaN, pickerNaN, pickerNaN, pickerNaN}, "#000000"},
        {{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.2f, 1}, "#FF0033"},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorPicker::hexText(c.color), c.hex) << c.hex;
    PickerRig rig;
    EXPECT_EQ(rig.picker->hexField()->text(), "#FF8000");
    EXPECT_EQ(rig.picker->hexField()->name(), "pick.hex");
    EXPECT_EQ(rig.picker->hexField()->preferredWidth(), 84);
    // The field is the only child. The square and the bar are drawn and hit-tested by the picker
    // itself.
    ASSERT_EQ(rig.picker->children().size(), 1u);
}

// Three or six hex digits are accepted in either case, with an optional single # and spaces around
// them. Anything else puts the current colour's code back and reports nothing.
TEST(ColorPicker, AppliesTypedHexOrSnapsBack) {
    struct Case {
        const char* text;
        const char* shown;
        std::size_t changes;
    };
    const Case cases[] = {
        {" #abc ", "#AABBCC", 1},
        {"aabbcc", "#AABBCC", 1},
        {"#FF8000", "#FF8000", 0},  // the current colour: no change reported
        {"#ff8000", "#FF8000", 0},
        {"#abcde", "#FF8000", 0},
        {"#aabbccdd", "#FF8000", 0},
        {"#ggg", "#FF8000", 0},
        {"#12345z", "#FF8000", 0},
        {"", "#FF8000", 0},
        {"##abc", "#FF8000", 0},
    };
    for (const Case& c : cases) {
        // A colour on the byte grid, so its own code names it exactly.
        PickerRig rig(UIColor::hex(0xFF8000));
        rig.submit(c.text);
        EXPECT_EQ(rig.picker->hexField()->text(), c.shown) << c.text;
        EXPECT_EQ(rig.changes.size(), c.changes) << c.text;
        // The stored colour is checked as well as the text, since a refused entry must leave both
        // alone.
        EXPECT_EQ(ColorPicker::hexText(rig.picker->color()), c.shown) << c.text;
    }
    // Off the grid, its own code moves it onto the grid: a change.
    PickerRig offGrid(pickerOrange);
    // The code reads back as 128 / 255 = 0.50196 for green, not 0.5, so the same visible text
    // still counts as a change.
    offGrid.submit("#FF8000");
    EXPECT_EQ(offGrid.changes.size(), 1u);

    PickerRig rig;
    rig.submit(" #abc ");
    ASSERT_EQ(rig.changes.size(), 1u);
    // Each short digit is doubled: a, b and c become AA, BB and CC, which are 170, 187 and 204.
    // Alpha comes out as 1 because the text carries none.
    const UIColor got = rig.changes[0];
    EXPECT_NEAR(got.r, 170.0f / 255, 1e-5);
    EXPECT_NEAR(got.g, 187.0f / 255, 1e-5);
    EXPECT_NEAR(got.b, 204.0f / 255, 1e-5);
    EXPECT_EQ(got.a, 1);
}

// Losing focus submits the field just as Return does, with the same rule for text that is not a
// colour.
TEST(ColorPicker, EndOfEditingAppliesTheFieldToo) {
    PickerRig rig;
    rig.context->focus(rig.picker->hexField(), false);
    rig.context->textEntered("zz");  // "#FF8000zz": not a colour
    rig.context->focus(nullptr, false);
    EXPECT_EQ(rig.picker->hexField()->text(), "#FF8000");
    EXPECT_TRUE(rig.changes.empty());

    rig.context->focus(rig.picker->hexField(), false);
    // Seven backspaces empty the field, one for each character of "#FF8000".
    for (int i = 0; i < 7; ++i) rig.context->keyPressed({Key::backspace, {}, false});
    rig.context->textEntered("#00f");
    rig.context->focus(nullptr, false);
    EXPECT_EQ(rig.picker->hexField()->text(), "#0000FF");
    ASSERT_EQ(rig.changes.size(), 1u);
    expectHSV(rig.picker->hsv(), {2.0f / 3, 1, 1}, "blue");
}

// A grey has no hue and black has neither hue nor saturation, so the picker keeps the old ones.
// Working them out afresh from RGB would make the square jump to another hue whenever the colour
// passes through grey or black.
TEST(ColorPicker, SetColorKeepsHueForGreysAndSaturationForBlack) {
    PickerRig rig;
    const HSV start = rig.picker->hsv();
    rig.picker->setColor({0.5f, 0.5f, 0.5f, 1});
    expectHSV(rig.picker->hsv(), {start.h, 0, 0.5f}, "grey keeps the hue");
    // Gives hue 0 and saturation 0.5, both different from the start, so the black below must keep
    // these and not the orange's.
    rig.picker->setColor({0.2f, 0.1f, 0.1f, 1});
    const HSV reddish = rig.picker->hsv();
    rig.picker->setColor(UIColor::black);
    expectHSV(rig.picker->hsv(), {reddish.h, reddish.s, 0}, "black keeps hue and saturation");
    EXPECT_EQ(rig.picker->hexField()->text(), "#000000");
    // Not a number never enters the stored values.
    rig.picker->setColor({pickerNaN, 0.5f, pickerNaN, pickerNaN});
    EXPECT_TRUE(std::isfinite(rig.picker->hsv().h) && std::isfinite(rig.picker->hsv().s));
    // Green is the one real channel, and being the largest it sets the value.
    EXPECT_EQ(rig.picker->hsv().v, 0.5f);
    // Setting a colour from code is silent; only user input reports.
    EXPECT_TRUE(rig.changes.empty());
}

TEST(ColorPicker, KeysStepWithWrappingHue) {
    struct Case {
        const char* name;
        Key key;
        KeyModifiers modifiers;
        HSV start, want;
    };
    const KeyModifiers shift = KeyModifiers::shift;
    const Case cases[] = {
        {"page up wraps below 0", Key::pageUp, shift, {0.05f, 0.5f, 0.5f}, {0.95f, 0.5f, 0.5f}},
        {"page up", Key::pageUp, {}, {0.5f, 0.5f, 0.5f}, {0.49f, 0.5f, 0.5f}},
        {"page down wraps past 1", Key::pageDown, shift, {0.95f, 0.5f, 0.5f}, {0.05f, 0.5f, 0.5f}},
        {"left", Key::left, {}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.49f, 0.5f}},
        {"right with shift", Key::right, shift, {0.5f, 0.5f, 0.5f}, {0.5f, 0.6f, 0.5f}},
        {"up", Key::up, {}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.51f}},
        {"down with shift", Key::down, shift, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.4f}},
        {"saturation stops at 0", Key::left, shift, {0.5f, 0.05f, 0.5f}, {0.5f, 0, 0.5f}},
        {"value stops at 1", Key::up, shift, {0.5f, 0.5f, 0.95f}, {0.5f, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        PickerRig rig(HSV(c.start).color(1));
        const HSV start = rig.picker->hsv();
        // The start colour goes through RGB, so the picker's real start can differ a little from
        // the table. The same difference is added to the wanted values, which leaves only the step
        // to be compared.
        const HSV want{c.want.h + (start.h - c.start.h), c.want.s + (start.s - c.start.s),
                       c.want.v + (start.v - c.start.v)};
        EXPECT_TRUE(rig.key(c.key, c.modifiers)) << c.name;
        // That shift could lift a wanted 1 slightly above 1, which the picker never reaches.
        expectHSV(rig.picker->hsv(), {want.h, std::min(want.s, 1.0f), std::min(want.v, 1.0f)}, c.name);
        EXPECT_EQ(rig.changes.size(), 1u) << c.name;
        // Repeats are taken.
        EXPECT_TRUE(rig.key(c.key, c.modifiers, true)) << c.name;
    }
    PickerRig rig;
    for (Key other : {Key::space, Key::enter, Key::home, Key::a}) EXPECT_FALSE(rig.key(other)) << int(other);
    // A step that changes nothing (value already 1) reports nothing.
    EXPECT_TRUE(rig.key(Key::up));
    EXPECT_TRUE(rig.changes.empty());
}

// A press decides which part is dragged, and that part keeps the drag until release, even when the
// pointer leaves it. Each press or move reports only if it changes the colour.
TEST(ColorPicker, PointerDragsInTheSquareAndTheHueBar) {
    PickerRig rig;
    // Right and bottom edges of the square are outside it; the gap before
    // the bar is nobody's.
    EXPECT_FALSE(rig.press(142, 60));
    EXPECT_FALSE(rig.press(60, 152));
    EXPECT_FALSE(rig.press(146, 60));
    EXPECT_FALSE(rig.press(166, 60));
    EXPECT_FALSE(rig.press(60, 60, MouseButton::right));
    EXPECT_FALSE(rig.dragTo(60, 60));
    EXPECT_FALSE(rig.release());
    EXPECT_TRUE(rig.changes.empty());

    // The square: s from x, v from y, the hue kept.
    ASSERT_TRUE(rig.press(10 + 33, 20 + 99));
    EXPECT_EQ(rig.picker->drag(), ColorPicker::Drag::square);
    const float hue = rig.picker->hsv().h;
    expectHSV(rig.picker->hsv(), {hue, 0.25f, 0.25f}, "square press");
    // Dragged far outside, both stay inside 0...1.
    EXPECT_TRUE(rig.dragTo(-500, 900));
    // At black the hue can't be recovered from RGB, so this holds only because the picker stores
    // HSV.
    expectHSV(rig.picker->hsv(), {hue, 0, 0}, "below left");
    EXPECT_TRUE(rig.dragTo(900, -500));
    expectHSV(rig.picker->hsv(), {hue, 1, 1}, "above right");
    EXPECT_TRUE(rig.release());
    EXPECT_FALSE(rig.picker->drag());
    // One report for the press and one for each move; the release adds none.
    EXPECT_EQ(rig.changes.size(), 3u);

    // The hue bar: the bottom gives 0.9999, never 1; s and v kept.
    ASSERT_TRUE(rig.press(155, 20 + 66));
    EXPECT_EQ(rig.picker->drag(), ColorPicker::Drag::hue);
    expectHSV(rig.picker->hsv(), {0.5f, 1, 1}, "hue press");
    EXPECT_TRUE(rig.dragTo(155, 152));
    // Hue 1 would be the same red as 0 at the top of the bar, so the fraction 132 / 132 is held
    // just below it.
    EXPECT_EQ(rig.picker->hsv().h, 0.9999f);
    EXPECT_TRUE(rig.dragTo(155, 5000));
    EXPECT_EQ(rig.picker->hsv().h, 0.9999f);
    // The same point again changes nothing and reports nothing.
    const std::size_t before = rig.changes.size();
    EXPECT_TRUE(rig.dragTo(155, 5000));
    EXPECT_EQ(rig.changes.size(), before);
    EXPECT_TRUE(rig.release());
    for (const UIColor& c : rig.changes) EXPECT_EQ(c.a, 1);
}

TEST(ColorPicker, TypingInTheFocusedFieldIsNotOverwritten) {
    PickerRig rig;
    rig.context->focus(rig.picker->hexField(), false);
    rig.context->keyPressed({Key::backspace, {}, false});
    rig.context->keyPressed({Key::backspace, {}, false});
    EXPECT_EQ(rig.picker->hexField()->text(), "#FF80");
    // A drag in the square and a key that reaches the picker through the
    // field both change the colour and leave the typed text alone.
    ASSERT_TRUE(rig.press(40, 40));
    rig.release();
    rig.context->keyPressed({Key::down, {}, false});
    EXPECT_EQ(rig.changes.size(), 2u);
    EXPECT_EQ(rig.picker->hexField()->text(), "#FF80");
    // Once the field is left, it shows the colour again.
    rig.picker->setColor(UIColor::white);
    EXPECT_EQ(rig.picker->hexField()->text(), "#FF80");
    // The leftover "#FF80" has four digits and is no colour, so leaving the field restores the
    // code of the white set above.
    rig.context->focus(rig.picker, false);
    EXPECT_EQ(rig.picker->hexField()->text(), "#FFFFFF");
    rig.press(40, 40);
    // Without focus the field follows each change at once.
    EXPECT_EQ(rig.picker->hexField()->text(), ColorPicker::hexText(rig.picker->color()));
}

TEST(ColorPicker, GeometryFollowsTheSquareSize) {
    PickerRig rig;
    const float fh = rig.theme().controlHeight;
    // Width is 132 + 8 + 16 = 156: square, gap and hue bar. Height is the square, a gap of 8 and
    // the field row.
    EXPECT_EQ(rig.picker->measure(std::nullopt), (Widget::Size{156, 140 + fh}));
    // The field ends at the hue bar's right edge (166).
    EXPECT_EQ(rig.picker->hexField()->frame(), (UIRect{10 + fh + 8, 160, 148 - fh, fh}));

    rig.context->layoutIfNeeded();
    // Both flags are cleared after the layout has settled, so that setSquareSize() alone can raise
    // them.
    rig.context->layoutDirty = rig.context->paintDirty = false;
    rig.picker->setSquareSize(100);
    EXPECT_TRUE(rig.context->layoutDirty && rig.context->paintDirty);
    EXPECT_EQ(rig.picker->measure(std::nullopt), (Widget::Size{124, 108 + fh}));
    rig.picker->setPadding(EdgeInsets(4));
    // The frame is the measured (124, 108 + fh) plus 4 of padding on every side. The field's top
    // is then 20 + 4 + 100 + 8 = 132.
    rig.picker->layout({10, 20, 132, 116 + fh});
    EXPECT_EQ(rig.picker->hexField()->frame(), (UIRect{14 + fh + 8, 132, 116 - fh, fh}));
    EXPECT_FALSE(rig.press(10, 20));
    // The first point is now padding and the second is the square's top left corner. This press is
    // not released, and the drag further down depends on it being held.
    EXPECT_TRUE(rig.press(14, 24));
    // Sizes that are not numbers are refused; a negative one is 0, and a
    // drag over a square of size 0 still gives numbers.
    rig.picker->setSquareSize(pickerNaN);
    EXPECT_EQ(rig.picker->squareSize(), 100);
    rig.picker->setSquareSize(-4);
    EXPECT_EQ(rig.picker->squareSize(), 0);
    // Dividing by a side of 0 would give no usable fraction, so the picker has to handle this size
    // separately.
    EXPECT_TRUE(rig.dragTo(50, 50));
    expectHSV(rig.picker->hsv(), {rig.picker->hsv().h, 0, 1}, "empty square");
    EXPECT_TRUE(std::isfinite(rig.picker->hsv().h));
}

// Compares the commands by position, so the order of drawing is fixed as well as the shapes. The
// bar is six gradients of 132 / 6 = 22 each, and only the first and last have rounded corners. The
// square's marker is centred at (10 + 0.5 * 132, 20 + 0.25 * 132) = (76, 53). The hue marker is
// centred on the same y and reaches 2 points past the bar on both sides.
TEST(ColorPicker, DrawsItsEightLayersThenTheField) {
    PickerRig rig(HSV(0.25f, 0.5f, 0.75f).color(1));
    const std::vector<std::string> lines = rig.lines(*rig.picker);
    ASSERT_GE(lines.size(), 18u);
    const std::string clip = " clip (0, 0, 800, 600)";
    const std::vector<std::string> want = {
        "fill (10, 20, 132, 132) #FFFFFFFF>#80FF00FF@0 r 4" + clip,
        "fill (10, 20, 132, 132) #00000000>#000000FF@1.5707963 r 4" + clip,
        "stroke (10, 20, 132, 132) " + dumpColor(rig.theme().controlBorder) + " r 4 w 1" + clip,
        "fill (150, 20, 16, 22) #FF0000FF>#FFFF00FF@1.5707963 r 4 4 0 0" + clip,
        "fill (150, 42, 16, 22) #FFFF00FF>#00FF00FF@1.5707963" + clip,
        "fill (150, 64, 16, 22) #00FF00FF>#00FFFFFF@1.5707963" + clip,
        "fill (150, 86, 16, 22) #00FFFFFF>#0000FFFF@1.5707963" + clip,
        "fill (150, 108, 16, 22) #0000FFFF>#FF00FFFF@1.5707963" + clip,
        "fill (150, 130, 16, 22) #FF00FFFF>#FF0000FF@1.5707963 r 0 0 4 4" + clip,
        "stroke (150, 20, 16, 132) " + dumpColor(rig.theme().controlBorder) + " r 4 w 1" + clip,
        "stroke (70, 47, 12, 12) #00000080 r 6 w 3" + clip,
        "stroke (70.5, 47.5, 11, 11) #FFFFFFFF r 5.5 w 1.5" + clip,
        "fill (148, 50, 20, 6) " + dumpColor(rig.theme().thumb) + " r 3" + clip,
        "stroke (148, 50, 20, 6) #00000073 r 3 w 1" + clip,
    };
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << i;
    // The preview patch in the colour, left of the field, then the field.
    const float fh = rig.theme().controlHeight;
    // Only the rectangle is cut out and compared; the colour is looked for separately, so the rest
    // of the text may vary.
    EXPECT_EQ(lines[14].substr(0, lines[14].find(')') + 1), "fill " + dumpRect({10, 160, fh, fh}));
    EXPECT_NE(lines[14].find(dumpColor(rig.picker->color())), std::string::npos);
    EXPECT_EQ(lines[15].substr(0, 6), "stroke");
    const auto texts = commandsOf(rig.paint(*rig.picker), Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), ColorPicker::hexText(rig.picker->color()));
}

TEST(ColorPicker, RepaintMakesNoTextLayout) {
    PickerRig rig;
    rig.paint(*rig.picker);
    // The first paint has already made the layouts. The counter is not tied to one rig, so only
    // its growth means anything.
    const int64_t made = CachedTextLayout::layoutsMade();
    const std::size_t shared = rig.context->cachedTextLayoutCount();
    for (int i = 0; i < 3; ++i) rig.paint(*rig.picker);
    EXPECT_EQ(CachedTextLayout::layoutsMade(), made);
    EXPECT_EQ(rig.context->cachedTextLayoutCount(), shared);
}

// The callback drops both owners the test set up, the tree and the rig, while the picker is still
// handling a key.
TEST(ColorPicker, CallbackThatReleasesThePickerFinishesSafely) {
    PickerRig rig;
    std::weak_ptr<ColorPicker> weak = rig.picker;
    rig.picker->setOnChange([&](const UIColor&) {
        rig.picker->removeFromParent();
        rig.picker.reset();
    });
    auto field = weak.lock()->hexField();
    // The temporary from lock() holds the picker until the end of this statement, while the
    // callback empties rig.picker midway. Value drops from 1 to 0.99, which is the change that
    // runs the callback.
    weak.lock()->handleEvent(UIKeyPress{keyEvent(Key::down)});
    EXPECT_TRUE(weak.expired());
    // The field outlives it; its callbacks find no picker and do nothing.
    field->setText("#123456");
    EXPECT_TRUE(field->handleEvent(UIKeyPress{keyEvent(Key::enter)}));
    // The field still takes Return on its own, and with no picker to answer the text stays as it
    // was set.
    EXPECT_EQ(field->text(), "#123456");
}
