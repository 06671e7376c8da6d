/*
 * Checks the arithmetic of sharing a length among panes on plain vectors first, then the widget
 * that applies it. Fractions are normalised to sum to 1, turned into sizes under the minimums, and
 * turned back into fractions when a divider is dragged. The widget tests place a split view at a
 * known frame, so pane and divider positions can be worked out by hand. Changes by drag, double
 * click or moveDivider reach onResize, while changes through the other setters stay silent.
 */
#include "Mount.h"

#include "EngineUI/Containers/SplitView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace split_view_test {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

std::vector<std::shared_ptr<Widget>> panes(int count) {
    std::vector<std::shared_ptr<Widget>> out;
    for (int i = 0; i < count; ++i) out.push_back(std::make_shared<Widget>("pane" + std::to_string(i)));
    return out;
}

// A size mismatch leaves the helper before the loop could index past the end of want.
void expectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

} // namespace split_view_test

using namespace split_view_test;

TEST(SplitLayout, SharesFixMinimumsAndDragsKeepThePairsTotal) {
    struct Normal {
        std::vector<float> fractions;
        int64_t count;
        std::vector<float> want;
    };
    // Negative, infinite and not-a-number entries count as 0 and short lists are filled with 0,
    // then all is divided by the sum. Extra entries go before summing, so {1, 3, 9} for two panes
    // gives 1/4 and 3/4. A sum of 0 means equal shares. Two values of 3e38 add up past the float
    // range, yet must still give halves.
    const std::vector<Normal> normals = {
             {{2, -1, notANumber}, 4, {1, 0, 0, 0}},
             {{}, 3, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
             {{1, 3, 9}, 2, {0.25f, 0.75f}},
             {{infinite, 1}, 2, {0, 1}},
             {{3e38f, 3e38f}, 2, {0.5f, 0.5f}},
             {{1}, 0, {}},
    };
    for (const Normal& c : normals) expectNear(SplitLayout::normalized(c.fractions, c.count), c.want, "normalized");

    struct Sizes {
        const char* what;
        std::vector<float> fractions, minSizes;
        float available;
        std::vector<float> want;
    };
    // A pane whose share falls below its minimum is fixed there and the rest is shared again: {1,
    // 1, 2} of 400 gives the last pane 200, below 300, so the others split the remaining 100. When
    // the minimums don't fit together they shrink in proportion: 100 and 300 into 200 become 50
    // and 150.
    const std::vector<Sizes> sized = {
             {"plain", {0.25f, 0.75f}, {}, 396, {99, 297}},
             {"one pane fixed", {1, 1, 2}, {0, 0, 300}, 400, {50, 50, 300}},
             {"minimums shrink", {0.5f, 0.5f}, {100, 300}, 200, {50, 150}},
             {"all zero shares equally", {0, 0}, {}, 100, {50, 50}},
             {"negative minimums", {0.5f, 0.5f}, {-10, notANumber}, 100, {50, 50}},
             {"nothing available", {0.5f, 0.5f}, {}, notANumber, {0, 0}},
             {"negative available", {0.5f, 0.5f}, {10, 10}, -5, {0, 0}},
             {"infinite available", {0.5f, 0.5f}, {}, infinite, {0, 0}},
             {"no panes", {}, {}, 100, {}},
             // Shares that would reach infinity in float arithmetic stay numbers.
             {"infinite minimum takes all", {0.5f, 0.5f}, {infinite, 10}, 100, {100, 0}},
             {"infinite minimums share", {0.5f, 0.5f, 0.5f}, {infinite, 10, infinite}, 100, {50, 0, 50}},
             {"minimums whose sum overflows", {0.5f, 0.5f}, {3e38f, 3e38f}, 100, {50, 50}},
             {"one huge minimum", {0.5f, 0.5f}, {3e38f, 1e38f}, 100, {75, 25}},
    };
    for (const Sizes& c : sized) expectNear(SplitLayout::sizes(c.fractions, c.minSizes, c.available), c.want, c.what);

    // Only the two panes beside the divider change, and their total stays 200. A move of -90 would
    // leave 10, so the first pane stops at its minimum of 30 and the second gets 170.
    expectNear(SplitLayout::dragging({100, 100}, 0, -90, {30, 50}), {30, 170}, "drag left");
    expectNear(SplitLayout::dragging({100, 100}, 0, 90, {30, 50}), {150, 50}, "drag right");
    expectNear(SplitLayout::dragging({100, 100, 50}, 1, 20, {}), {100, 120, 30}, "second divider");
    // Two panes have the single divider 0, so index 1 is already out of range and changes nothing.
    for (int64_t divider : {-1, 1, 99}) expectNear(SplitLayout::dragging({100, 100}, divider, 5, {}), {100, 100}, "out of range");
    expectNear(SplitLayout::dragging({100, 100}, 0, notANumber, {}), {100, 100}, "not a number");
}

TEST(SplitView, PanesAreLaidOutAlongTheAxisWithDividersBetween) {
    ControlRig rig;
    auto split = std::make_shared<SplitView>(Axis::horizontal, panes(2), std::vector<float>{0.25f, 0.75f},
                                             std::nullopt, "split");
    mount(rig, split, {0, 0, 400, 100});
    // The divider takes 4 of the 400, and a quarter of the remaining 396 is 99. The second pane
    // starts at 99 + 4 = 103.
    EXPECT_EQ(split->panes()[0]->frame(), UIRect(0, 0, 99, 100));
    EXPECT_EQ(split->panes()[1]->frame(), UIRect(103, 0, 297, 100));
    EXPECT_EQ(split->dividerRect(0), UIRect(99, 0, 4, 100));
    EXPECT_EQ(split->dividerRect(1), UIRect::zero);
    // These panes have no natural size, so only the divider's 4 points remain.
    EXPECT_EQ(split->measureContent(std::nullopt), (Widget::Size{4, 0}));

    // The slop grabs from 3 points before the gap to under 3 after it.
    struct Probe {
        float x;
        bool onDivider;
    };
    // The gap runs from 99 to 103, so the divider answers from 96 up to just under 106. The probes
    // sit on both sides of each limit.
    for (const Probe& p : {Probe{95, false}, Probe{96, true}, Probe{105.9f, true}, Probe{106, false}}) {
        EXPECT_EQ(split->divider({p.x, 50}).has_value(), p.onDivider) << p.x;
        // On the divider the split view itself must be hit, or the pane under the slop would take
        // the press.
        EXPECT_EQ(split->hitTest({p.x, 50}), p.onDivider ? split : split->panes()[p.x < 99 ? 0 : 1]) << p.x;
        EXPECT_EQ(split->cursor({p.x, 50}), p.onDivider ? std::optional(UICursor::resizeLeftRight) : std::nullopt);
    }
    EXPECT_EQ(split->hitTest({500, 50}), nullptr);

    // A vertical view with a padding and a minimum that fixes its pane.
    auto column = std::make_shared<SplitView>(Axis::vertical, panes(3), std::nullopt, std::vector<float>{0, 0, 50},
                                              "column");
    column->setPadding({10, 0, 10, 0});
    mount(rig, column, {0, 0, 100, 120});
    // 120 less 20 of padding and two dividers of 4 leaves 92. The last pane is fixed at its
    // minimum of 50, and the others get (92 - 50) ÷ 2 = 21 each.
    EXPECT_EQ(column->panes()[0]->frame(), UIRect(0, 10, 100, 21));
    EXPECT_EQ(column->panes()[1]->frame(), UIRect(0, 35, 100, 21));
    EXPECT_EQ(column->panes()[2]->frame(), UIRect(0, 60, 100, 50));
    // The minimum of 50 plus two dividers. The padding is not part of this measure.
    EXPECT_EQ(column->measureContent(std::nullopt), (Widget::Size{0, 58}));

    // One pane has no divider anywhere.
    auto single = mount(rig, std::make_shared<SplitView>(Axis::horizontal, panes(1), std::nullopt, std::nullopt, "one"),
                            {0, 200, 100, 50});
    EXPECT_FALSE(single->divider({50, 220}));
    EXPECT_TRUE(rig.lines(*single).empty());
}

TEST(SplitView, DraggingResetsAndPanesTellOnResizeOnlyWhenTheUserMovedSomething) {
    ControlRig rig;
    auto split = std::make_shared<SplitView>(Axis::horizontal, panes(2), std::nullopt, std::vector<float>{30, 50},
                                             "split");
    // Without thickness the panes share the full 200, which puts the divider at x = 100 and keeps
    // the fractions below round. The slop still lets the pointer grab it.
    split->setDividerThickness(0);
    mount(rig, split, {0, 0, 200, 100});
    std::vector<std::vector<float>> told;
    split->onResize = [&](const std::vector<float>& f) { told.push_back(f); };

    // Many small steps end where one large step does: each starts from the press.
    rig.context->pointerMoved({100, 50});
    rig.context->pointerButton(MouseButton::left, true);
    for (int i = 1; i <= 100; ++i) rig.context->pointerMoved({100 - 0.9f * float(i), 50});
    rig.context->pointerButton(MouseButton::left, false);
    // The pointer travels 90 to the left, which would leave 10, so the pane stops at 30, and 30 ÷
    // 200 = 0.15.
    expectNear(split->fractions(), {0.15f, 0.85f}, "dragged to the minimum");
    ASSERT_FALSE(told.empty());
    expectNear(told.back(), {0.15f, 0.85f}, "told");
    rig.context->layoutIfNeeded();
    EXPECT_EQ(split->panes()[0]->frame().width, 30);

    // A double click resets to the defaults; at the defaults it tells nothing.
    told.clear();
    // Keeps the drag's press from counting towards the double click that follows. The divider now
    // stands at x = 30.
    rig.context->resetClickCount();
    for (int i = 0; i < 2; ++i) {
        rig.context->pointerMoved({30, 50});
        rig.context->pointerButton(MouseButton::left, true);
        rig.context->pointerButton(MouseButton::left, false);
    }
    expectNear(split->fractions(), {0.5f, 0.5f}, "reset");
    EXPECT_EQ(told.size(), 1u);
    // The divider has to be laid out back at x = 100 before the next clicks can hit it.
    rig.context->layoutIfNeeded();
    rig.context->resetClickCount();
    for (int i = 0; i < 2; ++i) {
        rig.context->pointerMoved({100, 50});
        rig.context->pointerButton(MouseButton::left, true);
        rig.context->pointerButton(MouseButton::left, false);
    }
    EXPECT_EQ(told.size(), 1u) << "a reset at the defaults";

    // Programmatic changes never tell; moveDivider does.
    split->setFractions({1, 3});
    // Index 99 is limited to the end. The new pane takes half, so the old fractions 0.25 and 0.75
    // are halved to make room.
    split->insertPane(std::make_shared<Widget>("extra"), 99, 0.5f, 10);
    expectNear(split->fractions(), {0.125f, 0.375f, 0.5f}, "inserted at the end");
    EXPECT_EQ(split->minSizes(), (std::vector<float>{30, 50, 10}));
    split->removePane(0);
    // The remaining 0.375 and 0.5 are divided by their sum, 0.875. The minimum of the removed pane
    // goes with it.
    expectNear(split->fractions(), {0.428571f, 0.571429f}, "removed");
    EXPECT_EQ(split->minSizes(), (std::vector<float>{50, 10}));
    for (int64_t bad : {-1, 99}) split->removePane(bad);
    EXPECT_EQ(split->panes().size(), 2u);
    EXPECT_EQ(told.size(), 1u);
    rig.context->layoutIfNeeded();
    // The second argument is a position along the axis, not a distance: 150 of 200 gives 0.75.
    split->moveDivider(0, 150);
    expectNear(split->fractions(), {0.75f, 0.25f}, "moved");
    EXPECT_EQ(told.size(), 2u);
    // A divider that doesn't exist and a position that is not a number change nothing, so nothing
    // is told.
    split->moveDivider(99, 10);
    split->moveDivider(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(told.size(), 2u);

    // Inserting into an empty view takes the whole length whatever the fraction.
    auto empty = std::make_shared<SplitView>(Axis::horizontal, panes(0), std::nullopt, std::nullopt, "empty");
    for (float fraction : {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Index -5 is limited to the front, so the newest pane comes first. The fraction is
        // limited too: 2 counts as 1 and pushes the earlier pane to 0, and not-a-number counts as
        // 0.
        empty->insertPane(std::make_shared<Widget>("p"), -5, fraction, -3);
        for (float f : empty->fractions()) EXPECT_TRUE(std::isfinite(f) && f >= 0) << fraction;
    }
    expectNear(empty->fractions(), {0, 1, 0}, "the first takes all, the second all of it, the third none");
}

TEST(SplitView, OnlyTheHoveredOrDraggedDividerIsDrawnByDefault) {
    ControlRig rig;
    auto split = std::make_shared<SplitView>(Axis::horizontal, panes(3), std::nullopt, std::nullopt, "split");
    mount(rig, split, {0, 0, 304, 100});
    EXPECT_TRUE(rig.lines(*split).empty());
    // Two dividers leave 296 for three panes, so the first gap runs from about 98.7 to 102.7 and
    // holds this point.
    rig.context->pointerMoved({101, 50});
    ASSERT_EQ(rig.context->hoveredWidget(), split);
    std::vector<UIDrawCommand> drawn = commandsOf(rig.paint(*split), UIDrawCommand::Kind::fill);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, split->dividerRect(0));
    EXPECT_EQ(drawn[0].fill, UIFill(rig.theme().accent));

    split->setDividerUsesThemeColor(true);
    drawn = commandsOf(rig.paint(*split), UIDrawCommand::Kind::fill);
    ASSERT_EQ(drawn.size(), 2u);
    // The hovered divider keeps the accent and comes first; the second fill is the other divider,
    // now drawn in the theme's colour.
    EXPECT_EQ(drawn[1].fill, UIFill(rig.theme().fieldBackground));
    split->setDividerColor(UIColor(1, 0, 0, 1));
    // An explicit colour wins over the theme colour, which is still switched on.
    EXPECT_EQ(commandsOf(rig.paint(*split), UIDrawCommand::Kind::fill)[1].fill, UIFill(UIColor(1, 0, 0, 1)));
    split->setDividerColor(UIColor(1, 0, 0, 0));
    // The fill that remains is the accent of the hovered divider.
    EXPECT_EQ(commandsOf(rig.paint(*split), UIDrawCommand::Kind::fill).size(), 1u) << "a clear colour draws nothing";
}
