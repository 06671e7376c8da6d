/*
 * Checks Button from its events to its draw commands, along with its measured size, the layouts
 * and repaints it asks for, and its lifetime while an action runs. Apart from the last test, a
 * button is placed in a ControlRig at a known frame, driven through its setters, its events or the
 * rig's pointer, and then painted into a list of commands to inspect. Expected positions follow
 * from the frame and the dark theme: 10 points of padding on each side, a height of 26, 13 point
 * text, a 16 point icon and a gap of 6.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/Button.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

std::shared_ptr<Button> button(std::string title, Button::Role role = Button::Role::normal,
                               Button::Action action = nullptr) {
    return std::make_shared<Button>(std::move(title), role, "button", std::move(action));
}

// The result is dereferenced unchecked, so the name has to be one that exists. Two calls give
// icons that compare equal, which the "equal icon" case of the setter test relies on.
VectorIcon buttonIcon() { return *VectorIcon::named("square"); }

// Only the control's own constructor builds it.
static_assert(!std::is_constructible_v<Button, std::string>);

} // namespace

TEST(Button, EventTable) {
    // Each case gets a new rig and button, so no press or key carries over to the next. The frame
    // has to stay (10, 20, 100, 30), since the shared table picks its positions inside and outside
    // that rectangle. Events go straight to handleEvent, so a release inside acts here without a
    // press before it.
    for (const ActivationCase& c : activationCases()) {
        ControlRig rig;
        int actions = 0;
        auto b = rig.place(button("Play", Button::Role::normal, [&] { ++actions; }), {10, 20, 100, 30});
        EXPECT_EQ(b->handleEvent(c.event), c.consumed) << c.name;
        EXPECT_EQ(actions, c.acts ? 1 : 0) << c.name;
        // Without an action the same events are consumed.
        b->setAction(nullptr);
        EXPECT_EQ(b->handleEvent(c.event), c.consumed) << c.name;
    }
}

TEST(Button, MeasuresTitleIconAndIconOnly) {
    struct Case {
        const char* name;
        float iconSize;
        bool icon, showsTitle;
        UIWidgetStyle style;
        std::array<float, 2> extra; // beyond the title's pixel width, or the whole size when icon only
        float titleSize;
    };
    // With a title the extra width is the padding on both sides, 2 x 10, plus 16 + 6 when there is
    // an icon; a style with paddingX 4 makes it 8. An icon alone takes its size plus 10, so 16
    // gives 26 and 20 gives 30, while the height stays 26. A titleSize of 0 marks those rows, so
    // that no text width is added.
    const Case cases[] = {
        {"title", 16, false, true, {}, {20, 26}, 13},
        {"icon and title", 16, true, true, {}, {16 + 6 + 20, 26}, 13},
        {"styled", 16, false, true, {.fontSize = 20, .height = 30, .paddingX = 4}, {8, 30}, 20},
        {"icon only", 16, true, false, {}, {26, 26}, 0},
        {"icon only, larger icon", 20, true, false, {}, {30, 26}, 0},
        // Without an icon the title shows whatever showsTitle says.
        {"no icon, title hidden", 16, false, false, {}, {20, 26}, 13},
    };
    for (const Case& c : cases) {
        UITheme theme = UITheme::dark();
        theme.iconSize = c.iconSize;
        theme.styles["Button"] = c.style;
        ControlRig rig(theme, {800, 600}, 2);
        auto b = rig.place(button("Continue"), {0, 0, 200, 40});
        if (c.icon) b->setIcon(buttonIcon());
        b->setShowsTitle(c.showsTitle);
        const float title = c.titleSize > 0 ? rig.pixelWidth("Continue", c.titleSize) : 0;
        EXPECT_EQ(b->measure(std::nullopt), (Widget::Size{title + c.extra[0], c.extra[1]})) << c.name;
    }
}

TEST(Button, NarrowButtonsKeepFourPointsOfRoom) {
    // A 10-wide button with padding 8 insets by 3, leaving 4 points: a title
    // 4.5 wide fits within the device pixel allowance, one 5.5 wide does not.
    ControlRig probe;
    // Text width is taken to grow in step with the font size, so the width at 13 points gives the
    // size at which "W" is 4.5 or 5.5 wide. The ASSERT_NEAR below stops the test if the font does
    // not scale that way.
    const float per13 = probe.textWidth("W", 13);
    for (float width : {4.5f, 5.5f}) {
        UITheme theme = UITheme::dark();
        const float size = 13 * width / per13;
        theme.styles["Button"] = UIWidgetStyle{.fontSize = size, .paddingX = 8};
        ControlRig rig(theme);
        ASSERT_NEAR(rig.textWidth("W", size), width, 0.1f);
        auto b = rig.place(button("W"), {100, 20, 10, 26});
        // The room is 4 points and one device pixel is 1 point at this rig's scale, so the limit
        // is 5: 4.5 passes and 5.5 is cut.
        EXPECT_EQ(b->titleIsTruncated(), width > 5) << width;
        auto texts = commandsOf(rig.paint(*b), Kind::text);
        ASSERT_EQ(texts.size(), 1u);
        // Shortened from the inset's left edge, else centred.
        const float x = b->titleIsTruncated() ? 103 : 105 - rig.textWidth("W", size) / 2;
        EXPECT_FLOAT_EQ(texts[0].rect.x, x) << width;
    }
}

TEST(Button, ColoursByRoleAndState) {
    ControlRig rig;
    // Refers into the outer rig, which lives for the whole test. The rig inside the loop hides it
    // by name and is new for each case, so hover and press never leak between cases.
    const UITheme& t = rig.theme();
    enum class State { rest, hovered, pressed, pressedDraggedOff, disabled };
    struct Case {
        Button::Role role;
        State state;
        UIColor fill;
        std::optional<UIColor> outline;
        UIColor content;
    };
    // A press dragged off the button shows the resting colours although the mouse button is still
    // down. A disabled button fades its fill, to 0.5 when normal and 0.35 when primary, but a
    // normal one keeps its border at full strength. Primary buttons have no outline in any state
    // listed.
    const Case cases[] = {
        {Button::Role::normal, State::rest, t.controlBackground, t.controlBorder, t.textColor},
        {Button::Role::normal, State::hovered, t.controlHover, t.controlBorder, t.textColor},
        {Button::Role::normal, State::pressed, t.controlPressed, t.controlBorder, t.textColor},
        {Button::Role::normal, State::pressedDraggedOff, t.controlBackground, t.controlBorder, t.textColor},
        {Button::Role::normal, State::disabled, t.controlBackground.fading(0.5f), t.controlBorder, t.disabledTextColor},
        {Button::Role::primary, State::rest, t.accent, std::nullopt, t.accentText},
        {Button::Role::primary, State::hovered, t.accentHover, std::nullopt, t.accentText},
        {Button::Role::primary, State::pressed, t.accentPressed, std::nullopt, t.accentText},
        {Button::Role::primary, State::disabled, t.accent.fading(0.35f), std::nullopt, t.disabledTextColor},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        auto b = rig.place(button("Play", c.role), {10, 20, 100, 30});
        // All states start with the pointer over the button, since a press has to land on it. Rest
        // and the dragged-off press then move away. Disabled stays under the pointer, which shows
        // that it takes precedence over the hover colour.
        rig.context->pointerMoved({50, 30});
        if (c.state == State::pressed || c.state == State::pressedDraggedOff)
            rig.context->pointerButton(MouseButton::left, true);
        if (c.state == State::pressedDraggedOff) rig.context->pointerMoved({300, 300});
        if (c.state == State::rest) rig.context->pointerMoved({300, 300});
        if (c.state == State::disabled) b->setEnabled(false);
        const std::string label = std::string(c.role == Button::Role::primary ? "primary " : "normal ") +
                                  std::to_string(int(c.state));
        auto drawn = rig.paint(*b);
        ASSERT_GE(drawn.size(), 2u) << label;
        // The background has to come first, as later commands draw over it, and it covers the
        // whole frame with the theme's corner radius.
        EXPECT_EQ(drawn[0].kind, Kind::fill) << label;
        EXPECT_EQ(drawn[0].rect, b->frame()) << label;
        EXPECT_EQ(colorOf(drawn[0]), c.fill) << label;
        EXPECT_EQ(drawn[0].radii, UICornerRadii(t.cornerRadius)) << label;
        auto strokes = commandsOf(drawn, Kind::stroke);
        ASSERT_EQ(strokes.size(), c.outline ? 1u : 0u) << label;
        if (c.outline) {
            EXPECT_EQ(colorOf(strokes[0]), *c.outline) << label;
        }
        auto texts = commandsOf(drawn, Kind::text);
        ASSERT_EQ(texts.size(), 1u) << label;
        EXPECT_EQ(colorOf(texts[0]), c.content) << label;
    }

    // A normal button takes its colours from the style; a primary one keeps
    // the accent text colour.
    UITheme styled = UITheme::dark();
    styled.styles["Button"] = UIWidgetStyle{.background = UIColor::hex(0x102030),
                                            .borderColor = UIColor::hex(0x405060),
                                            .borderWidth = 3,
                                            .cornerRadius = 2,
                                            .textColor = UIColor::hex(0x708090),
                                            .accent = UIColor::hex(0xA0B0C0)};
    ControlRig custom(styled);
    auto normal = custom.place(button("Play"), {10, 20, 100, 30});
    auto primary = custom.place(button("Play", Button::Role::primary), {10, 60, 100, 30});
    EXPECT_EQ(custom.lines(*normal)[0], "fill (10, 20, 100, 30) #102030FF r 2 clip (0, 0, 800, 600)");
    EXPECT_EQ(custom.lines(*normal)[1], "stroke (10, 20, 100, 30) #405060FF r 2 w 3 clip (0, 0, 800, 600)");
    EXPECT_EQ(colorOf(commandsOf(custom.paint(*normal), Kind::text)[0]), UIColor::hex(0x708090));
    // A primary button fills itself with the style's accent and ignores its background; the text
    // likewise ignores the style's textColor.
    EXPECT_EQ(colorOf(custom.paint(*primary)[0]), UIColor::hex(0xA0B0C0));
    EXPECT_EQ(colorOf(commandsOf(custom.paint(*primary), Kind::text)[0]), styled.accentText);
}

TEST(Button, PlacesIconAndTitle) {
    ControlRig rig;
    const float s = 16, g = 6;
    const float title = rig.pixelWidth("Play", 13);

    // Centred together in the inner area.
    auto wide = rig.place(button("Play"), {10, 20, 200, 30});
    wide->setIcon(buttonIcon());
    auto drawn = rig.paint(*wide);
    auto icons = commandsOf(drawn, Kind::icon);
    auto texts = commandsOf(drawn, Kind::text);
    ASSERT_EQ(icons.size(), 1u);
    ASSERT_EQ(texts.size(), 1u);
    // The inner area runs from 20 to 200, so its centre is 110. Icon, gap and title are centred
    // there as one group, and the left edge is rounded to a whole point: a title 24 wide makes a
    // group of 46 starting at 87. The icon's top is 20 + (30 - 16) / 2 = 27.
    const float iconX = std::round(20 + 90 - (s + g + title) / 2);
    EXPECT_EQ(icons[0].rect, (UIRect{iconX, 27, s, s}));
    EXPECT_EQ(texts[0].rect.x, iconX + s + g);
    EXPECT_EQ(textOf(texts[0]), "Play");

    // Pinned to the left and shortened when they do not fit.
    auto narrow = rig.place(button("A long title for a button"), {10, 60, 80, 30});
    narrow->setIcon(buttonIcon());
    drawn = rig.paint(*narrow);
    ASSERT_EQ(commandsOf(drawn, Kind::icon).size(), 1u);
    EXPECT_EQ(commandsOf(drawn, Kind::icon)[0].rect.x, 20);
    texts = commandsOf(drawn, Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rect.x, 20 + s + g);
    EXPECT_TRUE(textOf(texts[0]).ends_with("\u2026")) << textOf(texts[0]);
    // The padding, icon and gap leave 80 - 20 - 16 - 6 = 38 points for the title; the extra 1 is
    // the device pixel allowed for rounding.
    EXPECT_LE(texts[0].rect.width, 80 - 20 - s - g + 1);
    EXPECT_TRUE(narrow->titleIsTruncated());

    // Icon only: the icon centred, no title.
    narrow->setShowsTitle(false);
    drawn = rig.paint(*narrow);
    ASSERT_EQ(commandsOf(drawn, Kind::icon).size(), 1u);
    EXPECT_EQ(commandsOf(drawn, Kind::icon)[0].rect, (UIRect{10 + 40 - 8, 60 + 15 - 8, 16, 16}));
    EXPECT_TRUE(commandsOf(drawn, Kind::text).empty());
    EXPECT_FALSE(narrow->titleIsTruncated());
}

TEST(Button, TruncationAllowsOneDevicePixelAndFeedsTheTooltip) {
    // At scale 2 a device pixel is half a point, so a title 0.4 too wide still counts as fitting
    // and one 0.6 too wide is cut.
    ControlRig rig({UITheme::dark()}, {800, 600}, 2);
    const float width = rig.textWidth("Continue", 13);
    struct Case {
        float over;
        bool truncated;
    };
    for (Case c : {Case{0, false}, Case{0.4f, false}, Case{0.6f, true}}) {
        auto b = rig.place(button("Continue"), {0, 0, 100, 30});
        // Unsnapped, so the room is the title's width less the excess.
        b->setFrame({0, 0, width - c.over + 20, 30});
        EXPECT_EQ(b->titleIsTruncated(), c.truncated) << c.over;
        // A title that shows in full needs no tooltip, and one that is cut is offered whole. A
        // tooltip set by the caller replaces it in either case.
        EXPECT_EQ(b->tooltipAt({0, 0}), c.truncated ? std::optional<std::string>("Continue") : std::nullopt) << c.over;
        auto texts = commandsOf(rig.paint(*b), Kind::text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(textOf(texts[0]) == "Continue", !c.truncated) << c.over;
        b->setTooltip("Own tip");
        EXPECT_EQ(b->tooltipAt({0, 0}), "Own tip");
    }

    // An icon-only button offers its title, even an empty one.
    auto icon = rig.place(button(""), {0, 40, 30, 30});
    icon->setIcon(buttonIcon());
    EXPECT_EQ(icon->tooltipAt({0, 0}), std::nullopt);
    icon->setShowsTitle(false);
    // An empty string is not the same as no tooltip: the icon-only button returns its title as it
    // is, while the line before the switch expects nullopt.
    EXPECT_EQ(icon->tooltipAt({0, 0}), "");
}

TEST(Button, LaysTheTitleOutOncePerChange) {
    ControlRig rig;
    auto b = rig.place(button("Play"), {10, 20, 100, 30});
    // Fills the memo first, so that the counts taken below already include the one layout this
    // title needs.
    b->measure(std::nullopt);
    rig.paint(*b);
    // The layout counter is a static of the class and includes layouts made by earlier tests, so
    // it can only be compared with its own earlier value.
    const int64_t before = CachedTextLayout::layoutsMade();
    const std::size_t shared = rig.context->cachedTextLayoutCount();
    for (int i = 0; i < 3; ++i) {
        // Measuring again shares the memo with painting.
        b->setNeedsLayout();
        b->measure(std::nullopt);
        rig.paint(*b);
    }
    EXPECT_EQ(CachedTextLayout::layoutsMade(), before);
    EXPECT_EQ(rig.context->cachedTextLayoutCount(), shared);
    // A new title costs one more layout, shared by the measuring and both paintings that follow.
    b->setTitle("Pause");
    b->measure(std::nullopt);
    rig.paint(*b);
    rig.paint(*b);
    EXPECT_EQ(CachedTextLayout::layoutsMade(), before + 1);
}

TEST(Button, SettersMarkWhatTheyChange) {
    ControlRig rig;
    auto b = rig.place(button("Play"), {10, 20, 100, 30});
    // Runs the pending layout before clearing both flags, so that work left by the previous case
    // is not charged to the next change.
    auto settle = [&] {
        rig.context->layoutIfNeeded();
        rig.context->layoutDirty = false;
        rig.context->paintDirty = false;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool layout, paint;
    };
    // The cases build on each other: "equal icon" needs the icon set just above it, and "same
    // showsTitle" must come before the title is hidden. setRole asks for a repaint even when the
    // role stays the same, whereas the title, icon and showsTitle setters skip equal values.
    const Case cases[] = {
        {"equal title", [&] { b->setTitle("Play"); }, false, false},
        {"new title", [&] { b->setTitle("Stop"); }, true, true},
        {"same role", [&] { b->setRole(Button::Role::normal); }, false, true},
        {"icon", [&] { b->setIcon(buttonIcon()); }, true, true},
        {"equal icon", [&] { b->setIcon(buttonIcon()); }, false, false},
        {"same showsTitle", [&] { b->setShowsTitle(true); }, false, false},
        {"showsTitle", [&] { b->setShowsTitle(false); }, true, true},
    };
    for (const Case& c : cases) {
        settle();
        c.change();
        EXPECT_EQ(rig.context->layoutDirty, c.layout) << c.name;
        EXPECT_EQ(rig.context->paintDirty, c.paint) << c.name;
    }
    EXPECT_TRUE(b->acceptsFocus());
    EXPECT_EQ(b->accessibilityRole(), UIAccessibilityRole::button);
    // The title is hidden by now and still reads "Stop" from the second case, so the accessible
    // text does not depend on whether the title is drawn.
    EXPECT_EQ(b->accessibilityText(), "Stop");
}

TEST(Button, AnActionMayReleaseItsButton) {
    // The action drops the last reference and replaces itself while it runs.
    for (const UIEvent& event : {UIEvent{UIKeyPress{keyEvent(Key::enter)}}, UIEvent{UIPointerUp{pointerAt(15, 25)}}}) {
        // Built without a rig, so that owner is the one strong reference; a parent widget would
        // hold another and keep the button alive.
        auto owner = button("Quit");
        std::weak_ptr<Button> watch = owner;
        Button* raw = owner.get();
        raw->setFrame({10, 20, 100, 30});
        int runs = 0;
        bool aliveInAction = false;
        // Clearing the action destroys the stored function while it is being called, and resetting
        // owner drops the last outside reference. handleEvent therefore has to hold both the
        // function and the button itself until the call returns. The lambda works through raw
        // because owner is empty after the reset.
        raw->setAction([&] {
            ++runs;
            raw->setAction(nullptr);
            owner.reset();
            aliveInAction = !watch.expired();
        });
        EXPECT_TRUE(raw->handleEvent(event));
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(aliveInAction);
        // The hold must end with handleEvent: the button is alive inside the action and gone as
        // soon as the event has been handled.
        EXPECT_TRUE(watch.expired());
    }
}
