/*
 * Exercises NumberField from its number rules up to whole pointer and keyboard edits. The first
 * tests call the display, quantizing and scrub-rate functions directly with tables of cases. The
 * later ones use NumberFieldRig, which sends input through a ControlRig's context and lets EditLog
 * write down the callbacks, so that a test can compare the exact order of began, change and ended.
 * A press leads to one of two edits: moving far enough scrubs the value, and releasing earlier
 * opens a text editor inside the field. The last tests cover width fitting, the axis tag, layout
 * caching and callbacks that remove the field.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/TextField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace number_field_test {

constexpr double fieldNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double fieldInfinity = std::numeric_limits<double>::infinity();

// The defaults give a real-valued field with no range and a step of 0, which shows three decimals.
// The name matters too: the inner editor's name, "amount.text", is built from it.
std::shared_ptr<NumberField> makeField(double value, bool isInteger = false,
                                       std::optional<NumberField::Range> range = std::nullopt, double step = 0) {
    return std::make_shared<NumberField>(value, isInteger, range, step, "amount");
}

/// The field's edits as text, in order.
struct EditLog {
    std::vector<std::string> lines;
    // %g drops trailing zeros and keeps six significant digits, so 3 is logged as "3" and 0.12345
    // stays whole.
    static std::string number(double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    // An edit reads as "began" with the value before it, a "change" for each new value, then
    // "ended" with the first and last values. The callbacks hold a pointer to this log, so it must
    // not move while the field can still call them.
    void watch(NumberField& field) {
        field.setOnEditBegan([this](double v) { lines.push_back("began " + number(v)); });
        field.setOnChange([this](double v) { lines.push_back("change " + number(v)); });
        field.setOnEditEnded([this](double a, double b) { lines.push_back("ended " + number(a) + " " + number(b)); });
    }
};

/// A field placed on the board at (10, 10), 120 by 26.
struct NumberFieldRig {
    explicit NumberFieldRig(std::shared_ptr<NumberField> made, float width = 120) : field(std::move(made)) {
        rig.place(field, {10, 10, width, 26});
        log.watch(*field);
    }
    void press(float x = 40) {
        // The button event carries no position of its own, so the pointer has to be moved first. A
        // y of 20 lies inside the frame, which runs from 10 to 36.
        rig.context->pointerMoved({x, 20});
        rig.context->pointerButton(MouseButton::left, true);
    }
    void dragTo(float x, KeyModifiers modifiers = {}) {
        rig.context->setModifiers(modifiers);
        rig.context->pointerMoved({x, 20});
        rig.context->setModifiers({});
    }
    void release() { rig.context->pointerButton(MouseButton::left, false); }
    void click() {
        press();
        release();
    }
    void type(std::string_view text) {
        // The click opens the editor with everything selected, so the entered text replaces the
        // shown number, and Enter commits it.
        click();
        rig.context->textEntered(text);
        rig.context->keyPressed({Key::enter, {}, false});
    }
    ControlRig rig;
    std::shared_ptr<NumberField> field;
    EditLog log;
};

} // namespace number_field_test

using namespace number_field_test;

TEST(NumberField, DisplaysWithTheDerivedDecimalsAndNoPrintedMinusZero) {
    struct Case {
        bool isInteger;
        std::optional<int64_t> precision;
        double value;
        const char* want;
    };
    // At three decimals -0.0004 rounds to zero and must lose its sign. Integers round halves away
    // from zero, show values that are not finite as 0, and stop at 9e18, which still fits in 64
    // signed bits. A precision of 12 is cut to 8 and one of -1 is raised to 0. A null text marks
    // the case whose length alone is compared.
    const Case cases[] = {
        {false, std::nullopt, 1, "1.000"},
        {false, std::nullopt, -0.0004, "0.000"},
        {false, std::nullopt, -1.5, "-1.500"},
        {false, std::nullopt, 1234.5678, "1234.568"},
        {true, std::nullopt, 2.5, "3"},
        {true, std::nullopt, -2.5, "-3"},
        {true, std::nullopt, fieldNaN, "0"},
        {true, std::nullopt, -fieldInfinity, "0"},
        {true, std::nullopt, 1e19, "9000000000000000000"},
        {true, std::nullopt, -1e300, "-9000000000000000000"},
        {false, 12, 1, "1.00000000"},
        {false, -1, 1.4, "1"},
        {false, std::nullopt, 1e308, nullptr},
    };
    for (const Case& c : cases) {
        auto field = makeField(c.value, c.isInteger);
        field->setPrecision(c.precision);
        // 1e308 has 309 digits before the point; the other 4 characters are the point and three
        // decimals.
        if (c.want)
            EXPECT_EQ(field->accessibilityValue(), c.want) << c.value;
        else
            EXPECT_EQ(field->accessibilityValue()->size(), 309u + 4) << "every digit of 1e308 in fixed notation";
    }

    struct Precision {
        double step;
        int64_t want;
    };
    // The step can raise the precision but not lower it: 0.1 needs one decimal and still gets 3,
    // 0.0001 gets 4, and 1e-12 stops at 8. A step that is not a number counts for nothing.
    for (const Precision& p : {Precision{0.1, 3}, Precision{0.001, 3}, Precision{0.0001, 4}, Precision{1e-6, 6},
                               Precision{1e-12, 8}, Precision{0.25, 3}, Precision{5, 3}, Precision{fieldNaN, 3}})
        EXPECT_EQ(makeField(0, false, std::nullopt, p.step)->effectivePrecision(), p.want) << p.step;
    EXPECT_EQ(makeField(0, true, std::nullopt, 0.001)->effectivePrecision(), 0);

    auto real = makeField(0);
    // The text offered for editing has up to six decimals and no trailing zeros after the point,
    // so 0.25 is not padded to "0.250", while 100 keeps its zeros.
    for (auto [x, want] : std::vector<std::pair<double, const char*>>{
             {123.4567891, "123.456789"}, {0.25, "0.25"}, {3, "3"}, {100, "100"}, {-0.0000001, "0"}})
        EXPECT_EQ(real->editString(x), want) << x;
    EXPECT_EQ(makeField(0, true)->editString(2.5), "3");
}

TEST(NumberField, QuantizeClampsTwiceRoundsHalvesAwayAndNeverLetsNonFiniteIn) {
    struct Case {
        const char* what;
        bool isInteger;
        std::optional<NumberField::Range> range;
        double current, x;
        bool round;
        double want;
    };
    // The lower bound is applied before the upper one, so the inverted range {10, 0} turns 5 into
    // 10 and then into 0. Bounds that are not numbers have no effect. An infinite range would push
    // 5 to infinity, so the current value, 3, is kept. Rounding to three decimals means scaling by
    // 1000, which overflows for 1e308; such a value comes back as it was.
    const Case cases[] = {
        {"not a number keeps the value", false, std::nullopt, 7, fieldNaN, true, 7},
        {"infinity keeps the value", false, std::nullopt, 7, fieldInfinity, true, 7},
        {"clamped to the range", false, NumberField::Range{0, 100}, 0, 250, false, 100},
        {"inverted range gives its upper end", false, NumberField::Range{10, 0}, 0, 5, true, 0},
        {"inverted range below", false, NumberField::Range{10, 0}, 0, -50, true, 0},
        {"not-a-number range leaves it", false, NumberField::Range{fieldNaN, fieldNaN}, 0, 5, true, 5},
        {"fieldInfinity range end never stored", false, NumberField::Range{fieldInfinity, fieldInfinity}, 3, 5, true, 3},
        {"integer halves away", true, std::nullopt, 0, -2.5, true, -3},
        {"integer rounds without the flag", true, std::nullopt, 0, 2.6, false, 3},
        {"real to the precision", false, std::nullopt, 0, 0.12345, true, 0.123},
        {"real kept whole without rounding", false, std::nullopt, 0, 0.12345, false, 0.12345},
        {"too large to scale", false, std::nullopt, 0, 1e308, true, 1e308},
        {"negative huge", false, std::nullopt, 0, -1e308, true, -1e308},
    };
    for (const Case& c : cases) {
        auto field = makeField(c.current, c.isInteger, c.range);
        EXPECT_EQ(field->quantize(c.x, c.round), c.want) << c.what;
    }
    // Minus zero compares equal to zero, so the table above could not tell them apart; the sign
    // bit can.
    EXPECT_FALSE(std::signbit(makeField(0)->quantize(-0.0001, true))) << "no negative zero";
    EXPECT_FALSE(std::signbit(makeField(0, true)->quantize(-0.4, true)));
}

TEST(NumberField, ScrubRateFollowsStepRangeAndModifiers) {
    struct Case {
        double step;
        std::optional<NumberField::Range> range;
        bool isInteger;
        KeyModifiers modifiers;
        double want;
    };
    // The rate is the change in value for each point of travel. A range of 0 to 1 gives 1/200 =
    // 0.005, Shift makes that ten times finer and Alt ten times coarser. A step wins over the
    // range: half of 0.1 is 0.05. An integer field over 0 to 10 gets 0.25, not 10/200. Inverted
    // and infinite ranges have no usable width, so they give the same 0.05 as no range.
    const Case cases[] = {
        {0, NumberField::Range{0, 1}, false, {}, 0.005},
        {0, NumberField::Range{0, 1}, false, KeyModifiers::shift, 0.0005},
        {0, NumberField::Range{0, 1}, false, KeyModifiers::alt, 0.05},
        {0.1, NumberField::Range{0, 1}, false, {}, 0.05},
        {0, NumberField::Range{0, 10}, true, {}, 0.25},
        {0, std::nullopt, true, {}, 0.5},
        {0, std::nullopt, true, KeyModifiers::shift, 0.05},
        {0, std::nullopt, false, {}, 0.05},
        {0, NumberField::Range{10, 0}, false, {}, 0.05},
        {0, NumberField::Range{-fieldInfinity, fieldInfinity}, false, {}, 0.05},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NumberField::scrubRate(c.step, c.range, c.isInteger, c.modifiers), c.want) << c.want;
}

TEST(NumberField, DragPastTheThresholdScrubsAndShorterClicksType) {
    NumberFieldRig short_(makeField(0, true));
    short_.press(40);
    short_.dragTo(42);
    EXPECT_FALSE(short_.field->isScrubbing());
    short_.release();
    EXPECT_TRUE(short_.field->isTyping()) << "a 2-point drag is a click";
    EXPECT_TRUE(short_.log.lines.empty());

    NumberFieldRig f(makeField(0, true));
    f.press(40);
    // Three points of travel start the scrub, and those three points count toward the value.
    // Rounding must not feed back into the running total: if the stored 2 were the base for the
    // next point, 2.5 would already show 3 at x = 44.
    f.dragTo(43);
    EXPECT_TRUE(f.field->isScrubbing());
    f.dragTo(44);
    f.dragTo(45);
    f.release();
    EXPECT_FALSE(f.field->isTyping());
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"began 0", "change 2", "change 3", "ended 0 3"}))
        << "0.5 a point: 1.5 rounds to 2, 2 stays, 2.5 rounds to 3";

    NumberFieldRig ranged(makeField(0.5, false, NumberField::Range{0, 1}));
    ranged.press(40);
    // 200 points at 0.005 would lead to 1.5, and the range stops it at 1. Going back 20 points
    // takes 0.1 off that end, giving 0.9. If the overshoot were remembered, the total would be 1.4
    // and the field would still stand at 1.
    ranged.dragTo(240);
    EXPECT_EQ(ranged.field->value(), 1);
    ranged.dragTo(220);
    EXPECT_DOUBLE_EQ(ranged.field->value(), 0.9) << "back at once after overshooting the end";
    ranged.release();
}

TEST(NumberField, EscapeCancelsAScrubAndIgnoresTheRestOfThePress) {
    NumberFieldRig f(makeField(5, true));
    f.press(40);
    // Ten points at 0.5 each add 5. Escape then reports the way back as a change and closes the
    // edit, so each "began" keeps its "ended". The button is still down at that moment, and the
    // later move and release must neither scrub again nor count as a click.
    f.dragTo(50);
    EXPECT_EQ(f.field->value(), 10);
    f.rig.context->keyPressed({Key::escape, {}, false});
    EXPECT_EQ(f.field->value(), 5);
    f.dragTo(80);
    f.release();
    EXPECT_EQ(f.field->value(), 5);
    EXPECT_FALSE(f.field->isTyping());
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"began 5", "change 10", "change 5", "ended 5 5"}));
}

TEST(NumberField, TypedTextCommitsOnlyWholeFiniteNumbers) {
    struct Case {
        std::string typed;
        bool isInteger;
        std::optional<NumberField::Range> range;
        std::optional<double> want;
    };
    // No wanted value means that the field stays at 1 and no callback runs. That covers text that
    // is not wholly a number, numbers too large for a double such as 1e400 or 10240 sevens, and a
    // plain "1", which is valid but changes nothing. 0x1p3 is hexadecimal notation for 1 times 2
    // to the power 3, so 8.
    const std::vector<Case> cases = {
        {" 12.5 ", false, std::nullopt, 12.5},
        {"\t7\t", false, std::nullopt, 7},
        {"+5", false, std::nullopt, 5},
        {"0x1p3", false, std::nullopt, 8},
        {"250", false, NumberField::Range{0, 100}, 100},
        {"2.6", true, std::nullopt, 3},
        {"abc", false, std::nullopt, std::nullopt},
        {"12abc", false, std::nullopt, std::nullopt},
        {"inf", false, std::nullopt, std::nullopt},
        {"nan", false, std::nullopt, std::nullopt},
        {"1e400", false, std::nullopt, std::nullopt},
        {"", false, std::nullopt, std::nullopt},
        {"   ", false, std::nullopt, std::nullopt},
        {"1", false, std::nullopt, std::nullopt},
        {std::string(10240, '7'), false, std::nullopt, std::nullopt},
        // A typed line break is a space: two numbers, not one.
        {"4\n2", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        NumberFieldRig f(makeField(1, c.isInteger, c.range));
        f.type(c.typed);
        EXPECT_FALSE(f.field->isTyping()) << c.typed;
        EXPECT_EQ(f.rig.context->focusedWidget(), f.field) << "Enter gives the focus back";
        if (c.want) {
            EXPECT_EQ(f.field->value(), *c.want) << c.typed;
            // One edit: began, change and ended.
            EXPECT_EQ(f.log.lines.size(), 3u) << c.typed;
        } else {
            EXPECT_EQ(f.field->value(), 1) << c.typed;
            EXPECT_TRUE(f.log.lines.empty()) << c.typed;
        }
    }

    // Typed digits are stored in full even where the display shows fewer, so the value and the
    // shown text differ here.
    NumberFieldRig f(makeField(0));
    f.type("0.12345");
    EXPECT_EQ(f.field->value(), 0.12345);
    EXPECT_EQ(f.field->accessibilityValue(), "0.123");
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"began 0", "change 0.12345", "ended 0 0.12345"}));
}

TEST(NumberField, TheEditorIsMadeOnceSelectsAllAndCommitsOnFocusLossOrCancelsOnEscape) {
    NumberFieldRig f(makeField(0.25));
    auto other = f.rig.place(makeField(0), {200, 10, 80, 26});
    f.rig.context->setViewport({800, 600}, 1);
    f.click();
    const std::shared_ptr<TextField> editor = f.field->textField();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name(), "amount.text");
    // The editor starts from the short editing text, not from the displayed "0.250". Caret 4 and
    // anchor 0 select all of it, so typing 3 below gives 3 and not 0.253.
    EXPECT_EQ(editor->text(), "0.25");
    EXPECT_EQ(editor->buffer().caret(), 4);
    EXPECT_EQ(editor->buffer().anchor(), 0);
    EXPECT_EQ(f.rig.context->focusedWidget(), editor);
    EXPECT_FALSE(f.rig.context->focusVisible());
    EXPECT_EQ(editor->frame(), f.field->frame());

    f.rig.context->textEntered("3");
    f.rig.context->focus(other, false);
    EXPECT_FALSE(f.field->isTyping());
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(f.field->value(), 3);
    EXPECT_EQ(f.rig.context->focusedWidget(), other) << "focus loss commits without taking the focus back";

    // The commit above has left entries behind. Without clearing them, the empty log further down
    // could not show that Escape reports nothing.
    f.log.lines.clear();
    f.field->beginTyping();
    EXPECT_EQ(f.field->textField(), editor) << "reused";
    f.rig.context->textEntered("9");
    f.rig.context->keyPressed({Key::escape, {}, false});
    EXPECT_FALSE(f.field->isTyping());
    EXPECT_EQ(f.field->value(), 3);
    EXPECT_TRUE(f.log.lines.empty());
    EXPECT_EQ(f.rig.context->focusedWidget(), f.field);

    // A field without a name gives its editor no name either, unlike TextEditor, which makes
    // ".text" from an empty one.
    auto unnamed = std::make_shared<NumberField>(0, false, std::nullopt, 0, "");
    f.rig.place(unnamed, {300, 10, 80, 26});
    unnamed->beginTyping();
    EXPECT_EQ(unnamed->textField()->name(), "");
    auto loose = makeField(0);
    loose->beginTyping();
    EXPECT_FALSE(loose->isTyping()) << "no context";
    auto disabled = f.rig.place(makeField(0), {400, 10, 80, 26});
    disabled->setEnabled(false);
    disabled->beginTyping();
    EXPECT_FALSE(disabled->isTyping());
}

TEST(NumberField, KeysNudgeStartTypingOrPassOn) {
    NumberFieldRig f(makeField(0, false, NumberField::Range{0, 10}));
    f.rig.context->focus(f.field, false);
    struct Case {
        Key key;
        KeyModifiers modifiers;
        double want;
    };
    // Each case starts from the value the one before left: 0 + 0.1, then + 0.01 with Shift, then +
    // 1 with Alt, then - 0.1, ending at 1.01. The sums of decimal fractions are not exact in
    // binary, hence the tolerance.
    for (const Case& c : {Case{Key::up, {}, 0.1}, Case{Key::up, KeyModifiers::shift, 0.11}, Case{Key::up, KeyModifiers::alt, 1.11},
                          Case{Key::down, {}, 1.01}}) {
        EXPECT_TRUE(f.field->handleEvent(UIKeyPress{{c.key, c.modifiers, false}}));
        EXPECT_NEAR(f.field->value(), c.want, 1e-12);
    }
    // A false result hands the key on to others, so these keys must not be taken and must not open
    // the editor either.
    EXPECT_FALSE(f.field->handleEvent(UIKeyPress{{Key::left, {}, false}}));
    EXPECT_FALSE(f.field->handleEvent(UIKeyPress{{Key::right, {}, false}}));
    EXPECT_FALSE(f.field->handleEvent(UIKeyPress{{Key::enter, KeyModifiers::shift, false}}));
    EXPECT_FALSE(f.field->handleEvent(UIKeyPress{{Key::enter, {}, true}}));
    EXPECT_FALSE(f.field->isTyping());
    f.rig.context->keyPressed({Key::f2, {}, false});
    EXPECT_TRUE(f.field->isTyping());

    NumberFieldRig integer(makeField(0, true));
    integer.rig.context->focus(integer.field, false);
    // A tenth of 1 would round away to nothing, so Shift falls back to a whole 1, and Alt moves by
    // 10. Every key press is an edit of its own, with its own began and ended.
    integer.rig.context->keyPressed({Key::up, KeyModifiers::shift, false});
    EXPECT_EQ(integer.field->value(), 1) << "Shift still moves an integer by 1";
    integer.rig.context->keyPressed({Key::up, KeyModifiers::alt, false});
    EXPECT_EQ(integer.field->value(), 11);
    integer.rig.context->keyPressed({Key::down, {}, false});
    EXPECT_EQ(integer.rig.context->focusedWidget(), integer.field) << "Down never moves the focus";
    EXPECT_EQ(integer.log.lines, (std::vector<std::string>{"began 0", "change 1", "ended 0 1", "began 1", "change 11",
                                                            "ended 1 11", "began 11", "change 10", "ended 11 10"}));
}

TEST(NumberField, PushedValuesWaitForThePressTheScrubAndTyping) {
    NumberFieldRig f(makeField(1, true));
    f.press();
    f.field->setValue(50);
    f.dragTo(60);
    f.field->setValue(50);
    EXPECT_NE(f.field->value(), 50);
    f.release();
    // The value is read after the release rather than written out, because the next check only
    // needs it to hold still while the editor is open.
    const double scrubbed = f.field->value();
    f.click();
    ASSERT_TRUE(f.field->isTyping());
    f.field->setValue(50);
    EXPECT_EQ(f.field->value(), scrubbed);
    f.rig.context->keyPressed({Key::escape, {}, false});
    f.field->setValue(50);
    EXPECT_EQ(f.field->value(), 50);
    EXPECT_EQ(f.field->accessibilityValue(), "50");
}

TEST(NumberField, FitsDecimalsToTheWidthAndTheLimit) {
    ControlRig rig;
    const float size = rig.theme().fontSize;
    const float fitting = rig.textWidth("12.35", size);
    // Guards the setup: if the font made three decimals nearly as narrow as two, the next frame
    // would hold both and the fitting would go untested.
    ASSERT_GT(rig.textWidth("12.346", size), fitting + 1.5f);
    // The field keeps 12 points of its width free of text, so this frame has room for "12.35" and
    // half a point more. The full "12.346" does not fit and moves to the tooltip.
    auto narrow = rig.place(makeField(12.3456), {10, 10, 12 + fitting + 0.5f, 26});
    EXPECT_EQ(narrow->shownText(), "12.35");
    EXPECT_TRUE(narrow->isTextShortened());
    EXPECT_EQ(narrow->tooltipAt({20, 20}), "12.346");
    EXPECT_EQ(narrow->decimalsThatFit(), 2);
    std::vector<UIDrawCommand> texts = commandsOf(rig.paint(*narrow), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "12.35");

    narrow->layout({10, 10, 12 + rig.textWidth("12", size) - 3, 26});
    texts = commandsOf(rig.paint(*narrow), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(textOf(texts[0]).find("\u2026"), std::string::npos) << "not even 12 fits: ellipsized";

    auto wide = rig.place(makeField(12.3456), {10, 50, 200, 26});
    EXPECT_FALSE(wide->isTextShortened());
    EXPECT_EQ(wide->tooltipAt({20, 60}), std::nullopt);
    // The limit can take decimals away even when there is room for them. It changes what is shown
    // but not what decimalsThatFit reports, and a negative limit means no decimals.
    wide->setDecimalsLimit([] { return std::optional<int64_t>(1); });
    EXPECT_EQ(wide->shownText(), "12.3");
    EXPECT_TRUE(wide->isTextShortened());
    EXPECT_EQ(wide->decimalsThatFit(), 3) << "the limit is not looked at";
    wide->setDecimalsLimit([] { return std::optional<int64_t>(-4); });
    EXPECT_EQ(wide->shownText(), "12");
}

TEST(NumberField, StepChangesShowOnlyAfterTheNextRefresh) {
    auto field = makeField(1);
    // The displayed text is kept until something rebuilds it. The new step already calls for four
    // decimals, yet neither it nor setting the same precision again triggers that; setValue does,
    // giving "2.0000". setInteger refreshes at once.
    field->setStep(0.0001);
    EXPECT_EQ(field->accessibilityValue(), "1.000");
    field->setPrecision(std::nullopt);
    EXPECT_EQ(field->accessibilityValue(), "1.000") << "an unchanged precision rebuilds nothing";
    field->setValue(2);
    EXPECT_EQ(field->accessibilityValue(), "2.0000");
    field->setRange(NumberField::Range{0, 1});
    EXPECT_EQ(field->value(), 2) << "a range set later clamps nothing by itself";
    field->setInteger(true);
    EXPECT_EQ(field->accessibilityValue(), "2");
}

TEST(NumberField, DrawsTheTagInTheAxisColourAndNamesItselfByItsVector) {
    ControlRig rig;
    auto field = rig.place(makeField(1), {10, 10, 120, 26});
    field->setPrefix("X");
    const UITheme& t = rig.theme();
    struct Case {
        std::optional<int64_t> axis;
        std::optional<UIColor> color;
        UIColor want;
    };
    const UIColor pink(1, 0.5f, 0.5f, 0.25f);
    const int64_t count = int64_t(t.axisColors.size());
    // An axis past the end of the palette wraps around, so count + 2 picks colour 2, and a
    // negative one falls back to the secondary text colour. An explicit colour beats the axis, but
    // its alpha of 0.25 is replaced by 1.
    for (const Case& c : {Case{1, std::nullopt, t.axisColors[1]}, Case{count + 2, std::nullopt, t.axisColors[2]},
                          Case{-1, std::nullopt, t.secondaryTextColor}, Case{1, pink, pink}}) {
        field->setPrefixAxis(c.axis);
        field->setPrefixColor(c.color);
        const std::vector<UIDrawCommand> fills = commandsOf(rig.paint(*field), UIDrawCommand::Kind::fill);
        ASSERT_EQ(fills.size(), 2u);
        // The tag is the second fill, 2 wide, 1 in from the left edge and 3 in from the top and
        // bottom of the 26-high frame.
        EXPECT_EQ(fills[1].rect, UIRect(11, 13, 2, 20));
        EXPECT_EQ(colorOf(fills[1]), UIColor(c.want.r, c.want.g, c.want.b, 1)) << "the colour's own alpha is not used";
    }
    EXPECT_EQ(field->accessibilityText(), "X");

    class VectorParent : public Widget {
    public:
        VectorParent() : Widget("spawnPoint") {}
        std::string_view className() const override { return "VectorField"; }
    };
    auto vector = rig.place(std::make_shared<VectorParent>(), {10, 50, 300, 26});
    // Under this parent the spoken name puts the vector's own name before the prefix. The checks
    // go from the weakest source to the strongest: the widget name split into words, then the
    // tooltip, then the accessibility label.
    vector->addChild(field);
    EXPECT_EQ(field->accessibilityText(), "Spawn point X");
    vector->setTooltip("Where to start");
    EXPECT_EQ(field->accessibilityText(), "Where to start X");
    vector->setAccessibilityLabel("Position");
    EXPECT_EQ(field->accessibilityText(), "Position X");
}

TEST(NumberField, SteadyFramesMakeNoLayouts) {
    ControlRig rig;
    std::vector<std::shared_ptr<NumberField>> fields;
    for (int i = 0; i < 20; ++i) {
        fields.push_back(rig.place(makeField(i * 1.25), {10, 10.0f + 30 * float(i), 40, 26}));
        fields.back()->setPrefix("Y");
    }
    rig.paint(*rig.board);
    // The first paint may fill the cache; the second must find everything there. The cache size
    // alone would miss a layout that was thrown away and made again, so the running total of
    // layouts made is compared as well.
    const std::size_t cached = rig.context->cachedTextLayoutCount();
    const int64_t made = CachedTextLayout::layoutsMade();
    rig.paint(*rig.board);
    EXPECT_EQ(rig.context->cachedTextLayoutCount(), cached);
    EXPECT_EQ(CachedTextLayout::layoutsMade(), made);
}

TEST(NumberField, CallbacksThatDropTheFieldFinishCleanly) {
    NumberFieldRig f(makeField(1));
    std::weak_ptr<NumberField> weak = f.field;
    int ended = 0;
    f.field->setOnEditEnded([&](double, double) {
        ++ended;
        if (auto field = weak.lock()) field->removeFromParent();
    });
    // With the rig's own reference gone, removal from the parent inside the callback drops the
    // last one, while the field is still finishing its commit. type goes through the context and
    // does not need the pointer.
    f.field.reset();
    f.type("4");
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(weak.expired());

    NumberFieldRig scrub(makeField(1));
    weak = scrub.field;
    // This time the field goes at the very start of a scrub with the button still down, so the
    // second move and the release arrive after it is gone.
    scrub.field->setOnEditBegan([&](double) {
        if (auto field = weak.lock()) field->removeFromParent();
    });
    scrub.field.reset();
    scrub.press();
    scrub.dragTo(80);
    scrub.dragTo(90);
    scrub.release();
    EXPECT_TRUE(weak.expired());
}
