/*
 * Drives scroll views through a UI context with wheel, drag, click and focus, then reads offsets,
 * frames and painted thumbs. Input and scrollTo only request an offset; the next layout clamps it
 * to the travel, which is content length less viewport length, and moves the content. That is why
 * a layout stands between nearly every action and its check. Most numbers follow from a viewport
 * of 100 by 100 at a known place and from the theme's bar width.
 */
#include "Mount.h"

#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace scroll_view_test {

/// Content of a fixed natural size.
class Block : public Widget {
public:
    Block(std::string name, float width, float height) : Widget(std::move(name)), width_(width), height_(height) {}
    // Ignores the width on offer, so the content keeps its size however small the viewport is, and
    // overflows it.
    Size measureContent(std::optional<float>) override { return {width_, height_}; }

private:
    float width_, height_;
};

std::shared_ptr<ScrollView> scroller(float width, float height, std::string name = "scroll") {
    return std::make_shared<ScrollView>(std::make_shared<Block>(name + "Content", width, height), name);
}

// Tells thumbs from other fills by their rounded corners. With both bars showing, the vertical
// thumb comes first.
std::vector<UIDrawCommand> thumbs(ControlRig& rig, ScrollView& view) {
    std::vector<UIDrawCommand> out;
    for (const UIDrawCommand& c : rig.paint(view))
        if (c.kind == UIDrawCommand::Kind::fill && c.radii.topLeft > 0) out.push_back(c);
    return out;
}

// The pointer moves first because the wheel goes to whatever lies under it. A negative y delta
// scrolls towards the end, so -30 adds 30 to the offset.
void wheel(ControlRig& rig, std::array<float, 2> at, std::array<float, 2> delta) {
    rig.context->pointerMoved(at);
    rig.context->scrolled(delta);
    rig.context->layoutIfNeeded();
}

// Press and release fall on the same point, so nothing is dragged. The layout then applies the
// offset the click asked for.
void click(ControlRig& rig, std::array<float, 2> at) {
    rig.context->pointerMoved(at);
    rig.context->pointerButton(MouseButton::left, true);
    rig.context->pointerButton(MouseButton::left, false);
    rig.context->layoutIfNeeded();
}

} // namespace scroll_view_test

using namespace scroll_view_test;

TEST(ScrollView, WheelsScrollAndBubbleAtTheEndOfTravel) {
    ControlRig rig;
    // An outer view over a column holding an inner view that fits and one that scrolls.
    auto fits = scroller(100, 50, "fits");
    auto inner = scroller(100, 300, "inner");
    // Fixed heights of 100 give the inner view a travel of 300 - 100 = 200, while the 50 high
    // content of the other has none.
    inner->setStyle({.height = 100});
    fits->setStyle({.height = 100});
    auto column = std::make_shared<VStack>(0, CrossAlignment::stretch, EdgeInsets(), "column",
                                           std::vector<std::shared_ptr<Widget>>{fits, inner,
                                                                                std::make_shared<Block>("tail", 10, 400)});
    auto outer = mount(rig, std::make_shared<ScrollView>(column, "outer"), {0, 0, 200, 200});
    rig.context->layoutIfNeeded();
    // 100 + 100 + 400, which leaves the outer view a travel of 400.
    EXPECT_EQ(outer->scrollState().contentLength(), 600);
    EXPECT_EQ(fits->offset(), 0);
    EXPECT_TRUE(thumbs(rig, *fits).empty());
    EXPECT_EQ(outer->accessibilityRole(), UIAccessibilityRole::scrollView);

    wheel(rig, {50, 50}, {0, -30}); // over the view that fits: the outer one scrolls
    EXPECT_EQ(fits->offset(), 0);
    EXPECT_EQ(outer->offset(), 30);
    // With the outer view at 30 the inner one spans y 70 to 170, so y = 120 is over it.
    wheel(rig, {50, 120}, {0, -150}); // over the inner one, within its travel
    EXPECT_EQ(inner->offset(), 150);
    EXPECT_EQ(outer->offset(), 30);
    // 150 + 100 stops at 200. The 50 left over is not handed to the outer view, as its later
    // offset of 30 + 20 = 50 shows.
    wheel(rig, {50, 120}, {0, -100}); // past its end: clamped, then the next turn bubbles
    EXPECT_EQ(inner->offset(), 200);
    wheel(rig, {50, 120}, {0, -20});
    EXPECT_EQ(inner->offset(), 200);
    EXPECT_EQ(outer->offset(), 50);
    // A delta that is not a number moves neither view, not even by bubbling.
    wheel(rig, {50, 120}, {0, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(inner->offset(), 200);
    EXPECT_EQ(outer->offset(), 50);
}

TEST(ScrollView, RequestedOffsetsWaitForTheLayoutAndAreClamped) {
    ControlRig rig;
    auto view = mount(rig, scroller(100, 500), {0, 0, 100, 100});
    struct Case {
        float to, after;
    };
    // The travel is 500 - 100 = 400. A huge finite request clamps to that end, but infinity and
    // not-a-number go to 0 instead.
    for (const Case& c : {Case{1e30f, 400}, Case{120, 120}, Case{-5, 0},
                          Case{std::numeric_limits<float>::infinity(), 0},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        // Starting from 250 makes a move visible in each case, including those that end at 0.
        view->scrollTo(250);
        rig.context->layoutIfNeeded();
        view->scrollTo(c.to);
        EXPECT_EQ(view->offset(), 250) << "nothing moves before the layout";
        rig.context->layoutIfNeeded();
        EXPECT_EQ(view->offset(), c.after) << c.to;
        EXPECT_EQ(view->content()->frame().y, -c.after);
    }
    // Sideways requests wait until the view scrolls sideways.
    auto wide = mount(rig, scroller(300, 50, "wide"), {0, 200, 100, 100});
    // The request is kept while the axis is off and takes effect once it is turned on. It lies
    // within the travel of 300 - 100 = 200, so it isn't clamped.
    wide->scrollToX(80);
    rig.context->layoutIfNeeded();
    EXPECT_EQ(wide->horizontalOffset(), 0);
    wide->setScrollsHorizontally(true);
    rig.context->layoutIfNeeded();
    EXPECT_EQ(wide->horizontalOffset(), 80);
    // The content sits 80 left of the view's own origin, and its natural height of 50 is stretched
    // to the viewport's 100.
    EXPECT_EQ(wide->content()->frame(), UIRect(-80, 200, 300, 100));
}

TEST(ScrollView, SidewaysScrollingTurnsTheShiftWheelAndDragsTheContent) {
    ControlRig rig;
    auto view = scroller(400, 50);
    view->setScrollsHorizontally(true);
    view->setScrollsVertically(false);
    mount(rig, view, {0, 0, 100, 100});
    rig.context->layoutIfNeeded();
    EXPECT_EQ(view->content()->frame(), UIRect(0, 0, 400, 100)) << "exactly the viewport's height";

    wheel(rig, {50, 50}, {0, -30});
    EXPECT_EQ(view->horizontalOffset(), 0) << "a plain vertical wheel is not handled";
    rig.context->setModifiers(KeyModifiers::shift);
    wheel(rig, {50, 50}, {0, -30});
    EXPECT_EQ(view->horizontalOffset(), 30);
    // Clears shift so that the drag below runs without a modifier.
    rig.context->setModifiers({});

    // The content drags along both axes from the press.
    rig.context->pointerMoved({50, 50});
    rig.context->pointerButton(MouseButton::left, true);
    rig.context->pointerMoved({10, 50});
    rig.context->pointerMoved({20, 40});
    rig.context->pointerButton(MouseButton::left, false);
    rig.context->layoutIfNeeded();
    // The offset was 30 at the press at x = 50, and the pointer ends at x = 20: 30 + 30 = 60. The
    // 10 points of vertical movement do nothing because vertical scrolling is off.
    EXPECT_EQ(view->horizontalOffset(), 60);
    EXPECT_EQ(view->offset(), 0);

    // Shift over content that is not wider scrolls vertically.
    auto tall = scroller(50, 400, "tall");
    tall->setScrollsHorizontally(true);
    mount(rig, tall, {200, 0, 100, 100});
    rig.context->layoutIfNeeded();
    rig.context->setModifiers(KeyModifiers::shift);
    wheel(rig, {250, 50}, {0, -30});
    EXPECT_EQ(tall->offset(), 30);
    EXPECT_EQ(tall->horizontalOffset(), 0);
}

TEST(ScrollView, ThumbsPageAndShareTheCorner) {
    ControlRig rig;
    const float sw = rig.theme().scrollbarWidth;
    auto view = mount(rig, scroller(100, 1000), {0, 0, 100, 100});
    rig.context->layoutIfNeeded();
    std::vector<UIDrawCommand> drawn = thumbs(rig, *view);
    ASSERT_EQ(drawn.size(), 1u);
    // In proportion, a track of 96 would give 96 × 100 ÷ 1000 = 9.6, so the minimum length
    // applies.
    EXPECT_EQ(drawn[0].rect, UIRect(100 - sw - 2, 2, sw, 20)) << "never under 20";
    EXPECT_EQ(drawn[0].fill, UIFill(rig.theme().scrollbarThumb));
    EXPECT_EQ(drawn[0].radii.topLeft, sw / 2);

    // A press on the track pages by 0.9 of the viewport either way; the bar's
    // zone takes the point before the content.
    EXPECT_EQ(view->hitTest({100 - sw - 5, 60}), view);
    EXPECT_EQ(view->hitTest({50, 60}), view->content());
    click(rig, {97, 80});
    EXPECT_EQ(view->offset(), 90);
    click(rig, {97, 80});
    EXPECT_EQ(view->offset(), 180);
    // At offset 180 the thumb starts about 17 down, so a press at y = 3 is above it and pages
    // back.
    click(rig, {97, 3});
    EXPECT_EQ(view->offset(), 90);
    // The thumb now ends near y = 30, so the pointer is on the bare track. Hovering any part of
    // the bar is enough for the active colour.
    rig.context->pointerMoved({97, 50});
    EXPECT_EQ(thumbs(rig, *view)[0].fill, UIFill(rig.theme().scrollbarThumbActive)) << "hovered";

    // Both axes overflowing: each track stops sw + 2 short of the shared corner.
    auto both = scroller(1000, 1000, "both");
    both->setScrollsHorizontally(true);
    mount(rig, both, {200, 0, 100, 100});
    rig.context->layoutIfNeeded();
    rig.context->pointerMoved({-10, -10});
    drawn = thumbs(rig, *both);
    ASSERT_EQ(drawn.size(), 2u);
    // The viewport's 100, less a margin of 2 at both ends, less the strip the other bar takes.
    const float track = 100 - 4 - (sw + 2);
    EXPECT_EQ(drawn[0].rect, UIRect(300 - sw - 2, 2, sw, 20));
    EXPECT_EQ(drawn[1].rect, UIRect(202, 100 - sw - 2, 20, sw));
    both->scrollTo(1e9f);
    both->scrollToX(1e9f);
    rig.context->layoutIfNeeded();
    drawn = thumbs(rig, *both);
    // At full travel the thumb's end meets the end of the shortened track.
    EXPECT_EQ(drawn[0].rect.maxY(), 2 + track);
    EXPECT_EQ(drawn[1].rect.maxX(), 202 + track);
    // The zones overlap in a small square that acts on both bars.
    EXPECT_EQ(both->hitTest({300 - sw - 4, 100 - (sw + 2) - 1}), both);
    EXPECT_EQ(both->hitTest({300 - sw - 4, 100 - (sw + 2) + 1}), both);
}

TEST(ScrollView, FocusRevealsThroughNestedViewsInnermostFirst) {
    ControlRig rig;
    auto below = std::make_shared<Button>("Below", Button::Role::normal, "below");
    // The button lies 300 down in the inner content and the inner view 500 down in the outer one,
    // so neither scroll alone can show it.
    auto innerColumn = std::make_shared<VStack>(
        0, CrossAlignment::stretch, EdgeInsets(), "innerColumn",
        std::vector<std::shared_ptr<Widget>>{std::make_shared<Block>("gap", 10, 300), below});
    auto inner = std::make_shared<ScrollView>(innerColumn, "inner");
    inner->setStyle({.height = 100});
    auto outerColumn = std::make_shared<VStack>(
        0, CrossAlignment::stretch, EdgeInsets(), "outerColumn",
        std::vector<std::shared_ptr<Widget>>{std::make_shared<Block>("top", 10, 500), inner});
    auto outer = mount(rig, std::make_shared<ScrollView>(outerColumn, "outer"), {0, 0, 200, 200});
    rig.context->layoutIfNeeded();
    rig.context->focus(below, true);
    rig.context->layoutIfNeeded();
    EXPECT_GT(inner->offset(), 0);
    EXPECT_GT(outer->offset(), 0);
    // Frames include the scrolling of both views. Had the inner view moved alone, the button would
    // still be at y 500 or more, outside the outer view's 200.
    const UIRect shown = below->frame();
    EXPECT_GE(shown.y, 0);
    EXPECT_LE(shown.maxY(), 200);
}
