/*
 * Checks when tooltips appear and where, and how scroll offsets, thumbs and scrollbar events work
 * out. TooltipScene feeds whole frames of input to a UIContext with a chosen time step, so delays
 * are exact and no test waits in real time. The controller, box layout, ScrollState and
 * ScrollbarInteraction are also tested on their own with plain numbers. In the longer tests each
 * step starts from the time or offset left by the one before, so their order matters.
 */
#include "ProbeWidget.h"

#include "EngineCore/Input/Input.h"
#include "EngineUI/ScrollState.h"
#include "EngineUI/Tooltip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

struct TooltipScene {
    std::shared_ptr<UIContext> context = makeContext();
    Input input;
    std::shared_ptr<Probe> a = probe("a", {50, 50}), b = probe("b", {50, 50});

    TooltipScene() {
        a->setTooltip("Opens the map");
        b->setTooltip("Saves the game");
        a->setStyle(LayoutStyle{.position = AbsolutePosition{{0, 0, std::nullopt, std::nullopt}}});
        b->setStyle(LayoutStyle{.position = AbsolutePosition{{100, 0, std::nullopt, std::nullopt}}});
        context->root()->addChildren({a, b});
    }
    // Runs one frame of dt seconds. Without a pointer argument the mouse stays where it was, and a
    // press goes down and up within the same frame. All input has to lie between beginFrame and
    // endEvents, before the context reads it in update.
    void frame(float dt, std::optional<std::array<float, 2>> pointer = std::nullopt, bool press = false) {
        input.beginFrame();
        if (pointer) input.mousePosition = {(*pointer)[0], (*pointer)[1]};
        if (press) {
            input.setButton(MouseButton::left, true);
            input.setButton(MouseButton::left, false);
        }
        input.endEvents();
        context->update(input, dt, {400, 300}, 1);
    }
    std::string shown() const { return context->tooltipText().value_or("none"); }
};

} // namespace

TEST(Tooltip, ShowsAfterTheDelayAndSwitchesAtOnce) {
    TooltipScene s;
    // The pointer starts on empty space because its first position does not count as a move; the
    // next frame then supplies one.
    s.frame(0, std::array<float, 2>{300, 200});
    s.frame(0.1f, std::array<float, 2>{10, 10});
    // 0.3 seconds after arriving it is still too early; the next 0.25 bring the rest to 0.55 and
    // the tooltip shows.
    s.frame(0.3f);
    EXPECT_EQ(s.shown(), "none");
    s.frame(0.25f);
    EXPECT_EQ(s.shown(), "Opens the map");
    ASSERT_TRUE(s.context->tooltipFrame());
    // The box is offset from the pointer by 12 across and 18 down: (10, 10) gives (22, 28).
    EXPECT_EQ(s.context->tooltipFrame()->x, 22);
    EXPECT_EQ(s.context->tooltipFrame()->y, 28);
    // It stays where it first appeared while the pointer moves on its widget.
    s.frame(0.1f, std::array<float, 2>{20, 20});
    EXPECT_EQ(s.context->tooltipFrame()->x, 22);
    // With one tooltip showing, moving onto another widget brings up its text in the same frame.
    s.frame(0.1f, std::array<float, 2>{110, 10});
    EXPECT_EQ(s.shown(), "Saves the game");
    // Leaving and coming back within the switch window shows at once; later
    // waits for the delay again.
    s.frame(0.1f, std::array<float, 2>{300, 200});
    EXPECT_EQ(s.shown(), "none");
    s.frame(0.3f, std::array<float, 2>{10, 10});
    EXPECT_EQ(s.shown(), "Opens the map");
    s.frame(0.1f, std::array<float, 2>{300, 200});
    // Half a second away is too long, where 0.3 seconds was still short enough.
    s.frame(0.5f, std::array<float, 2>{10, 10});
    EXPECT_EQ(s.shown(), "none");
}

TEST(Tooltip, AClickSilencesItsWidgetUntilThePointerLeaves) {
    TooltipScene s;
    s.frame(0, std::array<float, 2>{300, 200});
    s.frame(0.1f, std::array<float, 2>{10, 10});
    s.frame(0.6f);
    ASSERT_EQ(s.shown(), "Opens the map");
    s.frame(0.1f, std::nullopt, true);
    EXPECT_EQ(s.shown(), "none");
    // Neither a full second nor a move inside the widget brings the tooltip back after the click.
    s.frame(1.0f, std::array<float, 2>{12, 10});
    EXPECT_EQ(s.shown(), "none");
    s.frame(0.1f, std::array<float, 2>{300, 200});
    s.frame(0.1f, std::array<float, 2>{10, 10});
    // Leaving lifted the silence, but the usual delay still applies on return.
    s.frame(0.6f);
    EXPECT_EQ(s.shown(), "Opens the map");

    // Never before the pointer has moved, nor with tooltips off, nor for an
    // empty text.
    TooltipScene still;
    still.frame(0, std::array<float, 2>{10, 10});
    still.frame(1.0f);
    EXPECT_EQ(still.shown(), "none");
    TooltipScene off;
    off.context->tooltipsEnabled = false;
    off.frame(0, std::array<float, 2>{300, 200});
    off.frame(0.1f, std::array<float, 2>{10, 10});
    off.frame(1.0f);
    EXPECT_EQ(off.shown(), "none");
    TooltipScene empty;
    empty.a->setTooltip("");
    empty.frame(0, std::array<float, 2>{300, 200});
    empty.frame(0.1f, std::array<float, 2>{10, 10});
    empty.frame(1.0f);
    EXPECT_EQ(empty.shown(), "none");
}

TEST(Tooltip, BoxesFlipAtTheFarEdgesAndStayInTheViewport) {
    const UIRect viewport{0, 0, 400, 300};
    EXPECT_EQ(TooltipLayout::frame({100, 20}, {10, 10}, viewport), (UIRect{22, 28, 100, 20}));
    // Right of the pointer the box would reach 350 + 12 + 100 = 462, beyond 400, so it flips to
    // end 4 left of it, at x 246. Below it would reach 328, beyond 300, so it ends 6 above the
    // pointer, at y 264.
    EXPECT_EQ(TooltipLayout::frame({100, 20}, {350, 290}, viewport), (UIRect{246, 264, 100, 20}));
    // A box wider than the viewport fits on neither side and starts 4 from the left edge, keeping
    // its full width.
    EXPECT_EQ(TooltipLayout::frame({500, 20}, {200, 10}, viewport), (UIRect{4, 28, 500, 20}));
    UITheme theme = UITheme::dark();
    TextLayout layout("Saves the game", theme.font, theme.tooltipFontSize);
    const auto size = TooltipLayout::boxSize(layout, theme, 2);
    // The text width is rounded up to whole device pixels before the padding. At scale 2 a width
    // of 50.3 would become 50.5, and the box 66.5.
    EXPECT_EQ(size[0], std::ceil(layout.width() * 2) / 2 + 16);
    EXPECT_EQ(size[1], layout.height() + 10);
    // Long texts wrap at the theme's width less the padding.
    TextLayout wrapped = TooltipLayout::textLayout(std::string(200, 'x') + " " + std::string(10, 'y'), theme);
    EXPECT_GT(wrapped.lines().size(), 1u);
}

TEST(TooltipController, TimingTable) {
    // The arguments are the delay and the switch window in seconds; update takes absolute times,
    // not steps.
    TooltipController t(0.5, 0.4);
    // Both targets have a null widget, so only the text tells them apart.
    const TooltipController::Target a{nullptr, "a"}, b{nullptr, "b"};
    EXPECT_FALSE(t.update(0, a));
    EXPECT_FALSE(t.update(0.4, a));
    EXPECT_TRUE(t.update(0.5, a));
    // A new text on the same widget restarts timing, shown at once.
    EXPECT_TRUE(t.update(0.6, b));
    EXPECT_FALSE(t.update(0.7, std::nullopt));
    // This is 0.3 after the pointer left, inside the window of 0.4, so no new delay is needed.
    EXPECT_TRUE(t.update(1.0, a));
    t.dismiss(1.1);
    EXPECT_FALSE(t.isShown);
    // The delay of 0.5 has passed since the dismissal, but the same target stays silenced.
    EXPECT_FALSE(t.update(1.6, a));
    t.reset();
    // Minus infinity puts the last showing infinitely far back, so no later time can fall inside
    // the switch window.
    EXPECT_EQ(t.lastShown, -std::numeric_limits<double>::infinity());
}

TEST(ScrollState, ClampsEveryOffsetAndRevealsTheLeastDistance) {
    ScrollState s;
    // The content length comes first, then the viewport length. Content of 100 in a viewport of
    // 300 has nowhere to scroll.
    s.setLengths(100, 300);
    EXPECT_FALSE(s.canScroll());
    EXPECT_FALSE(s.scroll(50));
    s.setLengths(1000, 100);
    for (float bad : {NAN, inf, -inf, -5.0f}) {
        // Scrolling to 300 first makes sure a bad value has to bring the offset back to 0. Even
        // positive infinity goes to 0, while a finite 5000 stops at the end, 1000 - 100 = 900.
        s.scroll(300);
        s.scroll(bad);
        EXPECT_EQ(s.offset(), 0) << bad;
    }
    EXPECT_TRUE(s.scroll(5000));
    EXPECT_EQ(s.offset(), 900);
    // The result tells whether the offset changed, so asking for the current one returns false.
    EXPECT_FALSE(s.scroll(900));
    s.setLengths(-1, -1);
    EXPECT_EQ(s.offset(), 0);
    EXPECT_EQ(s.contentLength(), 0);

    s.setLengths(1000, 100);
    // The least move that shows 550 puts it at the viewport's bottom edge: 550 - 100 = 450.
    EXPECT_TRUE(s.reveal(500, 550));
    EXPECT_EQ(s.offset(), 450);
    EXPECT_FALSE(s.reveal(460, 540));
    // A range of 300 does not fit into 100, so its start is shown.
    EXPECT_TRUE(s.reveal(600, 900));
    EXPECT_EQ(s.offset(), 600);
    EXPECT_TRUE(s.reveal(10, 20));
    EXPECT_EQ(s.offset(), 10);

    s.scroll(450);
    const UIRect track{0, 0, 6, 96};
    // The proportional length would be 96 * 100 / 1000 = 9.6, so the minimum of 20 applies. That
    // leaves 76 to travel, and offset 450 of 900 is half of it: 38.
    EXPECT_EQ(s.thumb(track, Axis::vertical, 20), (UIRect{0, 38, 6, 20}));
    EXPECT_FLOAT_EQ(s.offsetForThumbTop(38, track, Axis::vertical, 20), 450);
    s.setLengths(50, 100);
    EXPECT_EQ(s.thumb(track, Axis::vertical, 20), std::nullopt);
}

TEST(ScrollbarInteraction, ThumbDragTrackPagingContentDragAndTheWheel) {
    const UITheme theme = UITheme::dark();
    const UIRect viewport{0, 0, 200, 100};
    ScrollState s;
    s.setLengths(1000, 100);
    ScrollbarInteraction bar;
    using R = ScrollbarInteraction::Result;
    auto down = [](float x, float y, MouseButton b = MouseButton::left) {
        return UIEvent(UIPointerDown{{{x, y}, b, {}, 1}});
    };
    auto drag = [](float x, float y) { return UIEvent(UIPointerDrag{{{x, y}, MouseButton::left, {}, 1}}); };
    const UIEvent up = UIPointerUp{};

    // The thumb spans 2...22 of the track at the start.
    EXPECT_EQ(bar.handle(down(195, 10, MouseButton::right), s, viewport, theme, true), R{});
    EXPECT_EQ(bar.handle(down(195, 10), s, viewport, theme, false), (R{true, false}));
    // The grab is the distance from the thumb's top, 10 - 2 = 8, which keeps the thumb from
    // jumping under the pointer.
    EXPECT_EQ(bar.thumbGrab, 8);
    // The second flag reports a changed offset; a drag far past the track stops at the end.
    EXPECT_EQ(bar.handle(drag(195, 500), s, viewport, theme, false), (R{true, true}));
    EXPECT_EQ(s.offset(), 900);
    EXPECT_EQ(bar.handle(up, s, viewport, theme, false), (R{true, false}));
    // Nothing is held any more, so a second release is not handled.
    EXPECT_EQ(bar.handle(up, s, viewport, theme, false), R{});

    // Paging: before the thumb goes back by 90% of the viewport.
    EXPECT_EQ(bar.handle(down(195, 5), s, viewport, theme, false), (R{true, true}));
    // One page is 90 here: 900 - 90 = 810, and from 0 the press below the thumb gives 90.
    EXPECT_EQ(s.offset(), 810);
    s.scroll(0);
    EXPECT_EQ(bar.handle(down(195, 60), s, viewport, theme, false), (R{true, true}));
    EXPECT_EQ(s.offset(), 90);
    EXPECT_FALSE(bar.thumbGrab);

    // The content follows the pointer.
    EXPECT_EQ(bar.handle(down(50, 50), s, viewport, theme, true), (R{true, false}));
    EXPECT_EQ(bar.handle(drag(50, 20), s, viewport, theme, true), (R{true, true}));
    // Pulling the content up by 30 adds 30 to the offset of 90.
    EXPECT_EQ(s.offset(), 120);
    bar.handle(up, s, viewport, theme, true);
    EXPECT_EQ(bar.handle(down(50, 50), s, viewport, theme, false), R{});

    // The wheel; at the end it is left for an outer scroller.
    EXPECT_EQ(bar.handle(UIScroll{{0, -30}, {50, 50}}, s, viewport, theme, false), (R{true, true}));
    EXPECT_EQ(s.offset(), 150);
    s.scroll(900);
    EXPECT_EQ(bar.handle(UIScroll{{0, -30}, {50, 50}}, s, viewport, theme, false), R{});
    // A purely sideways wheel does not concern this vertical bar.
    EXPECT_EQ(bar.handle(UIScroll{{-30, 0}, {50, 50}}, s, viewport, theme, false), R{});

    // A corner keeps the bottom of the bar free.
    ScrollbarInteraction cornered;
    cornered.corner = 12;
    // With a corner of 12 the bar ends at 88, so a press at 95 misses it while one at 80 is taken.
    EXPECT_EQ(cornered.handle(down(195, 95), s, viewport, theme, false), R{});
    EXPECT_EQ(cornered.handle(down(195, 80), s, viewport, theme, false).handled, true);
}
