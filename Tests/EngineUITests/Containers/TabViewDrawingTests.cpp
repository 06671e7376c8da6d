/*
 * Paints tab views mounted at fixed places and checks the draw commands that come back, finding
 * them by rectangle, size, colour, position or text. Each test builds its own rig and view,
 * changes state through the context, the view or its panels, and paints again, because a returned
 * command list is a snapshot that later changes do not reach. The expected rectangles follow from
 * tabs 64 wide in a strip 28 high with the content area below, so a change to those metrics shifts
 * the literal numbers.
 */
#include "TabRig.h"

#include "../ProbeWidget.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
using namespace quarn::test;

namespace {

// Rectangle and colour must match exactly, so a fill that is off by a fraction counts as absent.
// Comparing the size with 1 catches a background painted twice as well as one left out.
std::vector<UIDrawCommand> tabFillsIn(const std::vector<UIDrawCommand>& commands, const UIRect& rect, const UIColor& color) {
    std::vector<UIDrawCommand> out;
    for (const UIDrawCommand& c : commandsOf(commands, UIDrawCommand::Kind::fill))
        if (c.rect == rect && colorOf(c) == color) out.push_back(c);
    return out;
}

size_t tabCountOf(const std::vector<UIDrawCommand>& commands, UIDrawCommand::Kind kind) {
    return commandsOf(commands, kind).size();
}

// Keeps paint order, which lets a test tell the tab titles from the content label that repeats the
// selected title.
std::vector<std::string> tabTexts(const std::vector<UIDrawCommand>& commands) {
    std::vector<std::string> out;
    for (const UIDrawCommand& c : commandsOf(commands, UIDrawCommand::Kind::text)) out.push_back(textOf(c));
    return out;
}

// Tells the fades from the flat backgrounds of the strip and its tabs.
bool tabIsGradient(const UIDrawCommand& c) { return std::holds_alternative<UILinearGradient>(c.fill); }

} // namespace

// B is selected and covers x 64 to 128. A separator is the last column of its tab: 64 - 1 = 63 for
// A and 192 - 1 = 191 for C. It is 14 high and centred in the strip, (28 - 14) / 2 = 7.
TEST(TabViewDrawing, BackgroundsSeparatorsAndTheSelectedTab) {
    ControlRig rig;
    const UITheme& th = rig.theme();
    auto view = mount(rig, std::make_shared<TabView>(labelPanels({"A", "B", "C"}), 1, "tabs"), {0, 0, 400, 200});
    std::vector<UIDrawCommand> drawn = rig.paint(*view);
    // The strip takes 28 of the 200 points and leaves 172 for the content; the border is the
    // strip's bottom row, at y 27.
    EXPECT_EQ(tabFillsIn(drawn, {0, 28, 400, 172}, th.panelBackground).size(), 1u);
    EXPECT_EQ(tabFillsIn(drawn, {0, 0, 400, 28}, th.fieldBackground).size(), 1u);
    EXPECT_EQ(tabFillsIn(drawn, {0, 27, 400, 1}, th.panelBorder).size(), 1u);
    EXPECT_TRUE(tabFillsIn(drawn, {63, 7, 1, 14}, th.panelBorder).empty()) << "none left of the selected tab";
    EXPECT_EQ(tabFillsIn(drawn, {191, 7, 1, 14}, th.panelBorder).size(), 1u) << "the last tab has one";
    EXPECT_EQ(tabFillsIn(drawn, {64, 0, 64, 28}, th.panelBackground).size(), 1u);
    EXPECT_EQ(tabFillsIn(drawn, {64, 0, 64, 2}, th.controlBorder).size(), 1u) << "no focus: the quiet top bar";
    EXPECT_EQ(tabTexts(drawn), (std::vector<std::string>{"A", "B", "C", "B"})) << "the titles, then B's content";

    rig.context->focus(view, true);
    drawn = rig.paint(*view);
    EXPECT_EQ(tabFillsIn(drawn, {64, 0, 64, 2}, th.accent).size(), 1u);
    const auto strokes = commandsOf(drawn, UIDrawCommand::Kind::stroke);
    ASSERT_EQ(strokes.size(), 1u);
    // The tab is {64, 0, 64, 28}. Two points in from each side give x 66 and width 60, and y 3 to
    // 26 clears both the top bar, 2 high, and the border row at 27.
    EXPECT_EQ(strokes[0].rect, UIRect(66, 3, 60, 23));
    rig.context->focus(view, false);
    EXPECT_EQ(tabCountOf(rig.paint(*view), UIDrawCommand::Kind::stroke), 0u) << "a ring only while focus shows";

    view->selectedTab()->drawsBackground = false;
    EXPECT_TRUE(tabFillsIn(rig.paint(*view), {0, 28, 400, 172}, th.panelBackground).empty());
    // With no tabs there is no selected panel to ask about its background, and the content area is
    // still filled: 300 + 28 = 328.
    auto empty = mount(rig, std::make_shared<TabView>(std::vector<std::shared_ptr<DockPanel>>{}, 0, "empty"),
                       {0, 300, 400, 200});
    EXPECT_EQ(tabFillsIn(rig.paint(*empty), {0, 328, 400, 172}, th.panelBackground).size(), 1u);
}

// A cross is drawn as two lines, so 2 line commands mean one cross and 4 mean two.
TEST(TabViewDrawing, CloseCrossesShowOnSelectedHoveredAndPendingTabsAndPlatesOnlyUnderThePointer) {
    ControlRig rig;
    const UITheme& th = rig.theme();
    auto view = mount(rig, std::make_shared<TabView>(labelPanels({"A", "B", "C"}, true), 0, "tabs"), {0, 0, 400, 200});
    auto plates = [&](const std::vector<UIDrawCommand>& drawn) {
        // Plates are picked by their 20 by 20 size alone; the colour is checked separately because
        // it differs between hovered and pressed.
        std::vector<UIDrawCommand> out;
        for (const UIDrawCommand& c : commandsOf(drawn, UIDrawCommand::Kind::fill))
            if (c.rect.width == 20 && c.rect.height == 20) out.push_back(c);
        return out;
    };
    EXPECT_EQ(tabCountOf(rig.paint(*view), UIDrawCommand::Kind::line), 2u) << "the selected tab only";
    // Hovering B away from its button: its cross, no plate.
    rig.context->pointerMoved({70, 14});
    std::vector<UIDrawCommand> drawn = rig.paint(*view);
    EXPECT_EQ(tabCountOf(drawn, UIDrawCommand::Kind::line), 4u);
    EXPECT_TRUE(plates(drawn).empty());
    const std::optional<UIRect> buttonB = view->closeButtonRect(1);
    rig.context->pointerMoved({buttonB->x + 1, buttonB->y + 1});
    drawn = rig.paint(*view);
    ASSERT_EQ(plates(drawn).size(), 1u);
    EXPECT_EQ(colorOf(plates(drawn)[0]), th.controlHover);
    const auto lines = commandsOf(drawn, UIDrawCommand::Kind::line);
    // The lines come in tab order: 0 and 1 are the cross of A, 2 and 3 that of B.
    EXPECT_EQ(lines[2].width, th.iconStrokeWidth);
    EXPECT_EQ(colorOf(lines[2]), th.placeholderColor);
    EXPECT_EQ(colorOf(lines[0]), th.secondaryTextColor);

    // Pending on B: pressed plate there and none on the selected tab's button.
    rig.context->pointerButton(MouseButton::left, true);
    // The pointer has not moved since the hover, so this press lands on B's close button.
    drawn = rig.paint(*view);
    ASSERT_EQ(plates(drawn).size(), 1u);
    EXPECT_EQ(colorOf(plates(drawn)[0]), th.controlPressed);
    const std::optional<UIRect> buttonA = view->closeButtonRect(0);
    // The press on B lasts until the release, so A's button stays unlit under the pointer, and B's
    // plate goes because the pointer has left it. B is no longer hovered either: its cross is
    // there for the pending press alone.
    rig.context->pointerMoved({buttonA->x + 1, buttonA->y + 1});
    drawn = rig.paint(*view);
    EXPECT_TRUE(plates(drawn).empty()) << "no other plate lights up";
    EXPECT_EQ(tabCountOf(drawn, UIDrawCommand::Kind::line), 4u) << "the pending tab keeps its cross";
    rig.context->pointerButton(MouseButton::left, false);
}

// Two tabs end at x 128. The caption gets the rest of the strip less 10 at each end, 400 - 128 -
// 20 = 252, which is x 138 to 390.
TEST(TabViewDrawing, TheCaptionNeedsRoomAndHidesWhileReordering) {
    ControlRig rig;
    auto view = mount(rig, std::make_shared<TabView>(labelPanels({"A", "B"}), 0, "tabs"), {0, 0, 400, 200});
    view->selectedTab()->setCaption("12 items");
    rig.context->layoutIfNeeded();
    EXPECT_TRUE(view->captionIsShown());
    std::vector<UIDrawCommand> drawn = rig.paint(*view);
    auto caption = [&](const std::vector<UIDrawCommand>& d) -> std::optional<UIDrawCommand> {
        // The titles start left of 128, and the height limit keeps out larger text.
        for (const UIDrawCommand& c : commandsOf(d, UIDrawCommand::Kind::text))
            if (c.rect.height < 14 && c.rect.x > 128) return c;
        return std::nullopt;
    };
    ASSERT_TRUE(caption(drawn));
    EXPECT_EQ(textOf(*caption(drawn)), "12 items");
    const float room = 400 - 10 - 128 - 10;
    EXPECT_NEAR(caption(drawn)->rect.x + caption(drawn)->rect.width, 128 + 10 + room, 0.01) << "right-aligned";

    // Eighty characters need more than the 252 points there are, so the text fills the room from
    // 138 and ends in an ellipsis.
    view->selectedTab()->setCaption(std::string(80, 'x'));
    drawn = rig.paint(*view);
    ASSERT_TRUE(caption(drawn));
    EXPECT_FLOAT_EQ(caption(drawn)->rect.x, 138) << "cut and left-aligned";
    EXPECT_NE(textOf(*caption(drawn)).find("\u2026"), std::string::npos);

    rig.context->pointerMoved({32, 14});
    rig.context->pointerButton(MouseButton::left, true);
    // Eight points is past the drag threshold; a tab that is merely pressed would not be
    // reordering yet.
    rig.context->pointerMoved({40, 14});
    ASSERT_EQ(view->drag()->phase, TabView::DragPhase::reordering);
    EXPECT_FALSE(caption(rig.paint(*view))) << "hidden while reordering";
    rig.context->pointerButton(MouseButton::left, false);

    // Leaves 47 points between the margins, too few for a caption. The drag was released first, so
    // the width alone hides it here.
    view->modifyStyle([](LayoutStyle& s) { s.width = 128 + 20 + 47; });
    rig.context->layoutIfNeeded();
    EXPECT_FALSE(view->captionIsShown());
    EXPECT_FALSE(caption(rig.paint(*view)));
}

// Four tabs are 256 wide in a strip of 200, which leaves 56 to scroll.
TEST(TabViewDrawing, FadesMarkTabsScrolledOutAtEitherEnd) {
    ControlRig rig;
    auto view = mount(rig, std::make_shared<TabView>(labelPanels({"A", "B", "C", "D"}), 0, "tabs"), {0, 0, 200, 100});
    auto fades = [&] {
        std::vector<float> xs;
        for (const UIDrawCommand& c : commandsOf(rig.paint(*view), UIDrawCommand::Kind::fill))
            if (tabIsGradient(c)) xs.push_back(c.rect.x);
        return xs;
    };
    EXPECT_EQ(fades(), (std::vector<float>{184})) << "at the left end only the right fade";
    rig.context->synthesizeScroll({10, 10}, {-20, 0});
    EXPECT_EQ(fades(), (std::vector<float>{0, 184}));
    rig.context->synthesizeScroll({10, 10}, {-500, 0});
    EXPECT_EQ(fades(), (std::vector<float>{0})) << "at the right end";
    // The strip is still scrolled to its end when it widens, so the offset has to fall back to 0
    // or the left fade would remain.
    view->modifyStyle([](LayoutStyle& s) { s.width = 256; });
    rig.context->layoutIfNeeded();
    EXPECT_TRUE(fades().empty()) << "everything fits";
}

// The thumb is to the area as the area is to the content: 100 * 100 / 200 = 50. For a row of
// 100000 that would be 0.1, and the floor of 20 applies. An overflow of half a point shows no
// thumb.
TEST(TabViewDrawing, TheScrollIndicatorShowsOnlyARealOverflowAndIsNeverShort) {
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    auto row = std::make_shared<Probe>("row", Widget::Size{100, 0});
    auto column = std::make_shared<VStack>(0, CrossAlignment::stretch, EdgeInsets(), "column",
                                           std::vector<std::shared_ptr<Widget>>{row});
    auto panel = std::make_shared<DockPanel>("p", "P", column, false, std::array<float, 2>{0, 0});
    auto view = mount(rig, std::make_shared<TabView>(std::vector{panel}, 0, "tabs"), {0, 0, 300, 128});
    auto thumb = [&]() -> std::optional<UIRect> {
        for (const UIDrawCommand& c : commandsOf(rig.paint(*view), UIDrawCommand::Kind::fill))
            if (colorOf(c) == rig.theme().scrollbarThumb) return c.rect;
        return std::nullopt;
    };
    struct Case {
        float rowHeight;
        std::optional<float> length;
    };
    // The content area is 100 high.
    const std::vector<Case> cases = {{100.5f, std::nullopt}, {200, 50}, {100000, 20}};
    for (const Case& c : cases) {
        row->content = {100, c.rowHeight};
        // The content size is assigned directly, so the row is marked for layout by hand before
        // the next pass.
        row->setNeedsLayout();
        rig.context->layoutIfNeeded();
        const std::optional<UIRect> t = thumb();
        ASSERT_EQ(t.has_value(), c.length.has_value()) << c.rowHeight;
        if (!t) continue;
        EXPECT_EQ(t->height, *c.length) << c.rowHeight;
        EXPECT_EQ(t->y, 28) << c.rowHeight;
        EXPECT_EQ(t->x, 300 - rig.theme().scrollbarWidth - 2);
    }
    // The row is still 100000 high after the loop. The huge scroll is clamped, so the thumb of 20
    // runs from 108 to 128.
    rig.context->synthesizeScroll({100, 100}, {0, -1e9f});
    EXPECT_EQ(thumb()->y + thumb()->height, 128) << "at the end of the area";
}
