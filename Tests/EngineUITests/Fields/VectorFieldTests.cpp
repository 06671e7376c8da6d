/*
 * Drives a VectorField on a ControlRig board and checks how it lays out its components, merges
 * their edits and shares their decimals. VectorRig places the field and then attaches a VectorLog,
 * which turns the three edit callbacks into text lines that the tests compare in order. Pointer
 * input goes through the rig's context to the component under it, whose gesture comes back as
 * whole-vector values. A press has to come before a drag, since the drag distance is measured from
 * the stored press position.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Fields/VectorField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace vector_field_test {

// Prints with %g, so whole numbers carry no decimals and {1, 5, 3} becomes "(1, 5, 3)", which
// keeps the expected strings short. It rounds to six significant digits, so values that differ
// further down look equal here.
std::string vectorText(const VectorField::Values& values) {
    std::string out = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", values[i]);
        out += (i ? ", " : "") + std::string(text);
    }
    return out + ")";
}

/// The vector's merged edits as text, in order.
struct VectorLog {
    std::vector<std::string> lines;
    // The handlers capture this log by address, so it has to stay in place for as long as the
    // field can still call them.
    void watch(VectorField& field) {
        field.setOnEditBegan([this](const VectorField::Values& v) { lines.push_back("began " + vectorText(v)); });
        field.setOnChange([this](const VectorField::Values& v) { lines.push_back("change " + vectorText(v)); });
        field.setOnEditEnded([this](const VectorField::Values& a, const VectorField::Values& b) {
            lines.push_back("ended " + vectorText(a) + " " + vectorText(b));
        });
    }
};

/// A vector field on the board at (10, 10), `width` by 26.
struct VectorRig {
    // The field is placed before it is watched, so the log starts with the first edit and not with
    // anything placement does.
    explicit VectorRig(std::shared_ptr<VectorField> made, float width = 300) : vector(std::move(made)) {
        rig.place(vector, {10, 10, width, 26});
        log.watch(*vector);
    }
    // Aims at the middle of the component: half its width, and 13 points down in a row 26 points
    // tall. The offset dx moves the point sideways only.
    PointerEvent at(const NumberField& f, float dx = 0) const {
        PointerEvent p;
        p.position = {f.frame().x + f.frame().width / 2 + dx, f.frame().y + 13};
        return p;
    }
    // The button event carries no position, so the pointer has to be moved onto the component
    // first. The x of the press is kept for dragBy.
    void press(std::size_t i) {
        const PointerEvent p = at(*vector->fields()[i]);
        pressX = p.position[0];
        rig.context->pointerMoved(p.position);
        rig.context->pointerButton(MouseButton::left, true);
    }
    // The distance counts from the press and not from the last move: dragBy(20) followed by
    // dragBy(40) leaves the pointer 40 points from the press. The y of 23 is the row's middle, 10
    // + 13.
    void dragBy(float dx) { rig.context->pointerMoved({pressX + dx, 23}); }
    void release() { rig.context->pointerButton(MouseButton::left, false); }
    // A press and release without movement opens the component's text field, whose text is then
    // replaced whole and committed with Enter. A failed assertion leaves only this helper, and the
    // calling test goes on.
    void typeInto(std::size_t i, std::string_view text) {
        press(i);
        release();
        ASSERT_TRUE(vector->fields()[i]->isTyping());
        vector->fields()[i]->textField()->setText(std::string(text));
        rig.context->keyPressed({Key::enter, {}, false});
    }
    // Declared first, so the board and its context are built before the field is placed and
    // destroyed after the other members.
    ControlRig rig;
    std::shared_ptr<VectorField> vector;
    VectorLog log;
    float pressX = 0;
};

// Gives no range and a step of 0, so tests built on it exercise the field without limits.
std::shared_ptr<VectorField> makeVector(int64_t count, VectorField::Values values, std::string name = "pos") {
    return std::make_shared<VectorField>(count, values, std::nullopt, 0, std::move(name));
}

} // namespace vector_field_test

using namespace vector_field_test;

// Counts below 2 become 2 and counts above 4 become 4. Missing values are filled with 0, surplus
// ones are dropped, and an empty name leaves the component names empty instead of giving ".x".
TEST(VectorField, ConstructionClampsTheCountPadsTheValuesAndSharesTheRow) {
    struct Case {
        int64_t count;
        VectorField::Values values;
        std::string name;
        VectorField::Values want;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, {}, "", {0, 0}, {"", ""}},
        {1, {7}, "pos", {7, 0}, {"pos.x", "pos.y"}},
        {-3, {1, 2}, "pos", {1, 2}, {"pos.x", "pos.y"}},
        {3, {5}, "pos", {5, 0, 0}, {"pos.x", "pos.y", "pos.z"}},
        {2, {1, 2, 3, 4, 5}, "pos", {1, 2}, {"pos.x", "pos.y"}},
        {9, {}, "pos", {0, 0, 0, 0}, {"pos.x", "pos.y", "pos.z", "pos.w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        VectorRig r(std::make_shared<VectorField>(c.count, c.values, std::nullopt, 0, c.name));
        ASSERT_EQ(r.vector->fields().size(), c.want.size());
        EXPECT_EQ(r.vector->values(), c.want);
        EXPECT_EQ(r.vector->children().size(), c.want.size());
        const float n = float(c.want.size());
        // The gaps of 4 points come off the width before it is divided. Three components get (300
        // - 8) / 3 = 97.33 points each, so the second starts near 10 + 101.33 = 111.33.
        const float share = (300 - 4 * (n - 1)) / n;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const NumberField& f = *r.vector->fields()[i];
            // The child widgets and the fields are the same objects in the same order, so an index
            // works for both.
            EXPECT_EQ(r.vector->children()[i].get(), &f);
            EXPECT_EQ(f.name(), c.names[i]);
            EXPECT_EQ(f.prefix(), std::string(VectorField::axisNames[i]));
            EXPECT_EQ(f.prefixAxis(), int64_t(i));
            EXPECT_FALSE(f.isInteger());
            EXPECT_EQ(f.preferredWidth(), 40);
            EXPECT_NEAR(f.frame().x, 10 + float(i) * (share + 4), 1.0f);
            // Edges snap to whole pixels.
            EXPECT_NEAR(f.frame().width, share, 1.0f);
            EXPECT_EQ(f.frame().y, 10);
            EXPECT_EQ(f.frame().height, 26);
        }
    }
}

// The range and step given at construction have to arrive at the components just as later setter
// calls do, so both routes are checked.
TEST(VectorField, SettersReachEveryComponent) {
    VectorRig r(std::make_shared<VectorField>(3, VectorField::Values{1, 2, 3}, NumberField::Range{0, 10}, 0.5, "p"));
    for (const auto& f : r.vector->fields()) {
        EXPECT_EQ(f->range(), (NumberField::Range{0, 10}));
        EXPECT_EQ(f->step(), 0.5);
    }
    r.vector->setRange(NumberField::Range{-1, 1});
    r.vector->setStep(0.01);
    r.vector->setPrecision(4);
    for (const auto& f : r.vector->fields()) {
        EXPECT_EQ(f->range(), (NumberField::Range{-1, 1}));
        EXPECT_EQ(f->step(), 0.01);
        EXPECT_EQ(f->precision(), 4);
    }
    EXPECT_EQ(r.vector->range(), (NumberField::Range{-1, 1}));
}

TEST(VectorField, PushedValuesWaitForAnyComponentInUseAndRepaintOnlyWhenShown) {
    // The three ways a component can be busy: button held without moving, value being dragged, and
    // text field open after a click.
    enum class Use { press, drag, type };
    for (Use use : {Use::press, Use::drag, Use::type}) {
        SCOPED_TRACE(int(use));
        VectorRig r(makeVector(3, {1, 2, 3}));
        r.press(1);
        if (use == Use::drag) r.dragBy(20);
        if (use == Use::type) r.release();
        ASSERT_TRUE(r.vector->isInteracting());
        // Taken after the gesture has begun, because a drag has already changed the component by
        // now. The log is cleared for the same reason, so that any line found later comes from the
        // push.
        const VectorField::Values before = r.vector->values();
        r.log.lines.clear();
        r.vector->setValues({9, 9, 9});
        EXPECT_EQ(r.vector->values(), before);
        EXPECT_TRUE(r.log.lines.empty());
    }

    VectorRig r(makeVector(3, {1, 2, 3}));
    // Pending layout is settled before the flag is cleared, so that a repaint request seen below
    // comes from setValues.
    r.rig.context->layoutIfNeeded();
    r.rig.context->paintDirty = false;
    // None of these three changes a shown value: the first is equal, the second differs only in a
    // fourth lane that does not exist, and the third is short and matches where it has a value.
    r.vector->setValues({1, 2, 3});
    r.vector->setValues({1, 2, 3, 4});
    r.vector->setValues({1});
    EXPECT_FALSE(r.rig.context->paintDirty);
    // A short push leaves the remaining components alone, so the third keeps its 3. Construction
    // differs here, as it fills missing values with 0.
    r.vector->setValues({1, 5});
    EXPECT_TRUE(r.rig.context->paintDirty);
    EXPECT_EQ(r.vector->values(), (VectorField::Values{1, 5, 3}));
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(VectorField, TypingAComponentReportsOneMergedEditAndAnUnchangedOneNothing) {
    VectorRig r(makeVector(3, {1, 2, 3}));
    r.typeInto(1, "5");
    EXPECT_EQ(r.log.lines, (std::vector<std::string>{"began (1, 2, 3)", "change (1, 5, 3)",
                                                     "ended (1, 2, 3) (1, 5, 3)"}));
    r.log.lines.clear();
    // The component already holds 3, so committing the same number must not even report that an
    // edit began.
    r.typeInto(2, "3");
    EXPECT_TRUE(r.log.lines.empty());
    // Arrow keys on the focused component are one edit each.
    r.rig.context->keyPressed({Key::up, {}, false});
    // One key press gives the whole began, change, ended sequence. The new value is read back from
    // the vector, so the test does not depend on the size of the automatic step.
    ASSERT_EQ(r.log.lines.size(), 3u);
    EXPECT_EQ(r.log.lines[0], "began (1, 5, 3)");
    EXPECT_EQ(r.log.lines[2], "ended (1, 5, 3) " + vectorText(r.vector->values()));
}

TEST(VectorField, ADragIsOneGestureAndACancelledOneEndsWhereItStarted) {
    VectorRig r(makeVector(3, {1, 2, 3}));
    r.press(0);
    // Two points are too little to count as a drag, so nothing may be reported yet.
    r.dragBy(2);
    EXPECT_TRUE(r.log.lines.empty());
    r.dragBy(20);
    r.dragBy(40);
    r.release();
    ASSERT_GE(r.log.lines.size(), 3u);
    EXPECT_EQ(r.log.lines.front(), "began (1, 2, 3)");
    // The first and last lines are began and ended, and everything between has to be a change.
    // Their number is left open; rfind from position 0 serves as a starts-with test.
    const std::size_t changes = r.log.lines.size() - 2;
    for (std::size_t i = 1; i <= changes; ++i) EXPECT_EQ(r.log.lines[i].rfind("change (", 0), 0u);
    EXPECT_EQ(r.log.lines.back(), "ended (1, 2, 3) " + vectorText(r.vector->values()));
    EXPECT_NE(r.vector->values()[0], 1);

    r.log.lines.clear();
    const VectorField::Values start = r.vector->values();
    r.press(2);
    r.dragBy(30);
    // Escape in mid-drag puts the value back, and the gesture still closes with an ended line
    // whose two values are equal. The later button release must not move the value again.
    r.rig.context->keyPressed({Key::escape, {}, false});
    r.release();
    ASSERT_FALSE(r.log.lines.empty());
    EXPECT_EQ(r.log.lines.back(), "ended " + vectorText(start) + " " + vectorText(start));
    EXPECT_EQ(r.vector->values(), start);
}

TEST(VectorField, OverlappingComponentGesturesKeepTheFirstStartAndEndOnce) {
    VectorRig r(makeVector(2, {1, 2}));
    NumberField& x = *r.vector->fields()[0];
    NumberField& y = *r.vector->fields()[1];
    // Two presses at once, as no pointer could make them: the events are
    // handed to the components straight.
    x.handleEvent(UIPointerDown{r.at(x)});
    x.handleEvent(UIPointerDrag{r.at(x, 30)});
    // Read between the two drags, since the first change line must show x moved and y still at 2.
    const VectorField::Values afterX = r.vector->values();
    y.handleEvent(UIPointerDown{r.at(y)});
    y.handleEvent(UIPointerDrag{r.at(y, 30)});
    x.handleEvent(UIPointerUp{r.at(x, 30)});
    y.handleEvent(UIPointerUp{r.at(y, 30)});
    // The four lines are began, a change from x, a change from y, and ended. Releasing x reports
    // nothing because y is still held, and the start stays (1, 2) although x had moved before y
    // began.
    ASSERT_EQ(r.log.lines.size(), 4u);
    EXPECT_EQ(r.log.lines[0], "began (1, 2)");
    EXPECT_EQ(r.log.lines[1], "change " + vectorText(afterX));
    EXPECT_EQ(r.log.lines[3], "ended (1, 2) " + vectorText(r.vector->values()));
    EXPECT_NE(r.vector->values()[1], 2);
}

TEST(VectorField, ComponentsShareTheFewestDecimalsThatFit) {
    // At 360 points each component gets (360 - 8) / 3 = 117.33, wide enough for all three decimals
    // of these short values.
    VectorRig r(makeVector(3, {1, 2, 3}), 360);
    EXPECT_EQ(r.vector->sharedDecimals(), 3);
    // An equal precision rebuilds nothing.
    r.rig.context->paintDirty = false;
    r.vector->setPrecision(std::nullopt);
    EXPECT_FALSE(r.rig.context->paintDirty);
    r.vector->setPrecision(2);
    EXPECT_EQ(r.vector->sharedDecimals(), 2);
    EXPECT_EQ(r.vector->fields()[2]->shownText(), "3.00");

    // One long value fits only one decimal in its share: all show one.
    const float share = (360 - 8) / 3.0f;
    const float prefix = r.rig.textWidth("Y", r.rig.theme().smallFontSize) + 3;
    double wide = 1;
    // Grows the number by tens until one more digit would no longer fit beside one decimal. A
    // second decimal takes as much room as that digit, so the resulting value fits with one
    // decimal but not with two.
    while (r.rig.textWidth(NumberField::format(wide * 10, 1), r.rig.theme().fontSize) <= share - 12 - prefix)
        wide *= 10;
    wide += 0.25;
    r.vector->setValues({1, wide, 3});
    ASSERT_EQ(r.vector->fields()[1]->decimalsThatFit(), 1) << wide;
    EXPECT_EQ(r.vector->sharedDecimals(), 1);
    EXPECT_EQ(r.vector->fields()[0]->shownText(), "1.0");
    EXPECT_EQ(r.vector->fields()[2]->shownText(), "3.0");

    // Integer components are left out; all of them leave nothing to share.
    r.vector->fields()[1]->setInteger(true);
    // With the long component out of the count, the precision of 2 set earlier is the limit again.
    EXPECT_EQ(r.vector->sharedDecimals(), 2);
    for (const auto& f : r.vector->fields()) f->setInteger(true);
    EXPECT_EQ(r.vector->sharedDecimals(), std::nullopt);
}

// A share too small for text, no width at all and NaN must all give 0 decimals. The text and paint
// calls have no expected result; they only have to return.
TEST(VectorField, NarrowAndBrokenWidthsGiveNoDecimals) {
    for (float width : {20.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(width);
        VectorRig r(makeVector(2, {1.5, 2.5}), width);
        EXPECT_EQ(r.vector->sharedDecimals(), 0);
        for (const auto& f : r.vector->fields()) (void)f->shownText();
        r.rig.paint(*r.vector);
    }
}

// Lanes the vector lacks read as 0, and writing four lanes to two components keeps 5 and 6 and
// drops 7 and 8.
TEST(VectorField, VectorAccessorsPadReadsAndDropExtraLanesOnWrite) {
    VectorRig r(makeVector(2, {1, 2}));
    EXPECT_EQ(r.vector->vec3(), vec3(1, 2, 0));
    EXPECT_EQ(r.vector->vec4(), vec4(1, 2, 0, 0));
    r.vector->setVec4(vec4(5, 6, 7, 8));
    EXPECT_EQ(r.vector->values(), (VectorField::Values{5, 6}));
    EXPECT_EQ(r.vector->vec2(), vec2(5, 6));
    EXPECT_TRUE(r.log.lines.empty());
    // Pushed lanes obey the same wait as any pushed value.
    r.press(0);
    r.vector->setVec2(vec2(0, 0));
    EXPECT_EQ(r.vector->vec2(), vec2(5, 6));
    r.release();
}

TEST(VectorField, ComponentsOfAReleasedVectorCallNothing) {
    std::shared_ptr<NumberField> kept;
    int calls = 0;
    {
        VectorRig r(makeVector(3, {1, 2, 3}));
        r.vector->setOnEditBegan([&](const VectorField::Values&) { ++calls; });
        r.vector->setOnChange([&](const VectorField::Values&) { ++calls; });
        r.vector->setOnEditEnded([&](const VectorField::Values&, const VectorField::Values&) { ++calls; });
        // This handle keeps one component alive after the board and the rig have let go of the
        // vector, so that its later edits have no vector to report to.
        kept = r.vector->fields()[1];
        r.vector->removeFromParent();
        r.vector.reset();
    }
    // The first context ended with the scope above, so the component needs a new board. It spans x
    // 10 to 130, which puts the press at 70 in its middle and the drag 40 points to the right.
    ControlRig rig;
    rig.place(kept, {10, 10, 120, 26});
    rig.context->pointerMoved({70, 23});
    rig.context->pointerButton(MouseButton::left, true);
    rig.context->pointerMoved({110, 23});
    rig.context->pointerButton(MouseButton::left, false);
    rig.context->keyPressed({Key::up, {}, false});
    EXPECT_NE(kept->value(), 2);
    EXPECT_EQ(calls, 0);
    // No limit: the field fits its own three decimals again.
    EXPECT_EQ(kept->shownText(), NumberField::format(kept->value(), 3));
}

TEST(VectorField, HandlersThatDropTheVectorFinishCleanly) {
    VectorRig r(makeVector(3, {1, 2, 3}));
    int ends = 0;
    r.vector->setOnEditEnded([&](const VectorField::Values&, const VectorField::Values&) { ++ends; });
    // The first change removes the vector while its component is still inside the drag. A second
    // call would go through the null r.vector, so the later drag step must not reach this handler.
    r.vector->setOnChange([&](const VectorField::Values&) {
        r.vector->removeFromParent();
        r.vector.reset();
    });
    // Keeps the dragged component alive beyond its vector, so the gesture can run on to its
    // release. No ended report follows, as the count of 0 checks.
    std::shared_ptr<NumberField> x = r.vector->fields()[0];
    r.press(0);
    r.dragBy(30);
    r.dragBy(60);
    r.release();
    EXPECT_EQ(r.vector, nullptr);
    EXPECT_EQ(ends, 0);
}

TEST(VectorField, BadNumbersNeverReachTheValuesOrCrash) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (double step : {0.0, -1.0, nan}) {
        SCOPED_TRACE(step);
        // Combines non-finite start values with a range of a single number and an unusable step,
        // so dragging has neither a width nor a step to work from.
        VectorRig r(std::make_shared<VectorField>(3, VectorField::Values{nan, inf, -inf}, NumberField::Range{2, 2},
                                                  step, "bad"));
        for (int64_t p : {int64_t(-3), int64_t(99)}) {
            r.vector->setPrecision(p);
            (void)r.vector->sharedDecimals();
            r.rig.paint(*r.vector);
        }
        r.press(1);
        r.dragBy(40);
        r.release();
        // Component 1 started as infinity and is the one dragged, so a finite value here shows
        // that the bad start did not survive the gesture.
        EXPECT_TRUE(std::isfinite(r.vector->values()[1]));
        for (const auto& f : r.vector->fields()) f->setInteger(true);
        EXPECT_EQ(r.vector->sharedDecimals(), std::nullopt);
        r.rig.paint(*r.vector);
    }
}
