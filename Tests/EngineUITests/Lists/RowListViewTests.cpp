/*
 * Tests the row handling of RowListView through ProbeRows, a subclass that supplies a row count
 * and labels and counts the hooks the list calls. Some tests hand events straight to the list to
 * read whether it consumed them, while others go through the ControlRig context to include focus,
 * hover and click counting. Most positions follow from one layout: a frame at (10, 10) with 2
 * points of padding, so rows start at (12, 12), and rows of 24 points unless a test sets another
 * height.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/Lists/RowListView.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace row_list_test {

/// Rows "row 0", "row 1", ... that count what the list asks of them.
class ProbeRows : public RowListView {
public:
    explicit ProbeRows(int64_t rows) : RowListView("rows"), rows(rows) {}
    int64_t rows;
    // Count the calls to selectionChanged and drawRow. A test that looks at one paint sets draws
    // back to 0 first if the list was painted before.
    int64_t changes = 0, draws = 0;
    std::vector<int64_t> activated;
    // The answer given by rowPressed; true claims the press and keeps the list from selecting or
    // activating.
    bool takePresses = false;
    // When false, odd rows return no label, which takes them out of the accessibility items.
    bool labelled = true;
    std::optional<std::string> rowTip;

protected:
    int64_t rowCount() const override { return rows; }
    std::optional<std::string> rowAccessibilityLabel(int64_t r) const override {
        if (!labelled && r % 2 == 1) return std::nullopt;
        return "row " + std::to_string(r);
    }
    void drawRow(int64_t, const UIRect&, UIDrawList&, const UITheme&, bool) override { ++draws; }
    void rowActivated(int64_t r) override { activated.push_back(r); }
    void selectionChanged() override { ++changes; }
    bool rowPressed(int64_t, Point, const PointerEvent&) override { return takePresses; }
    std::optional<std::string> rowTooltip(int64_t, const UIRect&) override { return rowTip; }
};

UIEvent rowKey(Key key, KeyModifiers modifiers = {}, bool repeat = false) {
    return UIKeyPress{KeyEvent{key, modifiers, repeat}};
}

PointerEvent pointerAt(std::array<float, 2> position, MouseButton button = MouseButton::left) {
    PointerEvent e;
    e.position = position;
    e.button = button;
    return e;
}

/// A list of `rows` rows whose viewport (frame less the 2-point padding) is
/// `viewport` points tall.
std::shared_ptr<ProbeRows> placeRows(ControlRig& rig, int64_t rows, float viewport = 100) {
    return rig.place(std::make_shared<ProbeRows>(rows), {10, 10, 200, viewport + 4});
}

} // namespace row_list_test

using namespace row_list_test;

TEST(RowListView, MeasuresEightThemeRowsPlusPaddingAndEveryWriteRelaysOut) {
    ControlRig rig;
    auto list = placeRows(rig, 3);
    // The offered width has no effect: no width, 10 and 900 all give 184 by 8 * 24 + 4 = 196.
    for (std::optional<float> width : {std::optional<float>(), std::optional<float>(10), std::optional<float>(900)})
        EXPECT_EQ(list->measure(width), (Widget::Size{184, 8 * 24 + 4}));
    EXPECT_EQ(list->padding(), EdgeInsets(2));
    EXPECT_TRUE(list->clipsContent());

    rig.context->layoutIfNeeded();
    rig.context->layoutDirty = false;
    list->setRowHeight(std::nullopt);
    EXPECT_TRUE(rig.context->layoutDirty) << "an unchanged row height still re-lays out";
    rig.context->layoutDirty = false;
    list->setPreferredVisibleRows(8);
    EXPECT_TRUE(rig.context->layoutDirty);
    list->setRowHeight(10);
    list->setPreferredVisibleRows(3);
    // Three rows of 10 points plus 4 of padding make the 34.
    EXPECT_EQ(list->measure(std::nullopt), (Widget::Size{184, 34}));
}

TEST(RowListView, SelectionClampsReportsOnlyChangesAndStillReveals) {
    ControlRig rig;
    auto list = placeRows(rig, 10, 48);
    // Out-of-range rows go to the nearest end: -5 selects row 0 and 13 selects row 9, which makes
    // two changes.
    list->selectRow(-5, false);
    EXPECT_EQ(list->selectedRow(), 0);
    list->selectRow(13, false);
    EXPECT_EQ(list->selectedRow(), 9);
    EXPECT_EQ(list->changes, 2);
    EXPECT_EQ(list->scroll().offset(), 0) << "no reveal asked";

    rig.context->paintDirty = false;
    list->selectRow(9, false);
    EXPECT_EQ(list->changes, 2);
    EXPECT_FALSE(rig.context->paintDirty) << "selecting the selected row repaints nothing";
    list->selectRow(9, true);
    EXPECT_EQ(list->changes, 2);
    EXPECT_EQ(list->scroll().offset(), 10 * 24 - 48) << "but it is still revealed";

    list->selectRow(std::nullopt, false);
    // Clearing an already empty selection is no change, so the count rises by one for the two
    // calls.
    list->selectRow(std::nullopt, false);
    EXPECT_EQ(list->selectedRow(), std::nullopt);
    EXPECT_EQ(list->changes, 3);

    auto empty = placeRows(rig, 0);
    // Without rows there is nothing to clamp to, so the selection stays empty and no change is
    // reported.
    empty->selectRow(4, true);
    EXPECT_EQ(empty->selectedRow(), std::nullopt);
    EXPECT_EQ(empty->changes, 0);
    EXPECT_TRUE(empty->visibleRows().empty());
    EXPECT_TRUE(empty->accessibilityItems().empty());
}

TEST(RowListView, RevealAndScrollStayInRangeAndRowRectSnapsOnlyY) {
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    auto list = placeRows(rig, 10, 60);
    // An offset of 10 cuts off the top of row 0, which makes revealing it need a scroll.
    list->scrollTo(10);
    list->revealRow(0);
    EXPECT_EQ(list->scroll().offset(), 0) << "a row partly above comes to the top";
    // Row 5 ends at 6 * 24 = 144, and putting that edge at the bottom of the 60-point viewport
    // gives an offset of 84.
    list->revealRow(5);
    EXPECT_EQ(list->scroll().offset(), 6 * 24 - 60) << "a row below becomes the last fully visible";
    // NaN has no place in the range and falls back to the top, while a huge offset stops at the
    // content height less the viewport, 240 - 60 = 180.
    list->scrollTo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(list->scroll().offset(), 0);
    list->scrollTo(1e30f);
    EXPECT_EQ(list->scroll().offset(), 240 - 60);
    list->scrollTo(10.3f);
    const UIRect r = list->rowRect(1);
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.width, 196);
    EXPECT_EQ(r.y, 25.5f) << "12 + 24 - 10.3 snapped to half points";
    // The viewport covers 10.3 to 70.3 of the content, which touches rows 0, 1 and 2. The end of
    // the range is exclusive, hence 3.
    EXPECT_EQ(list->visibleRows(), (RowListView::RowRange{0, 3}));
    EXPECT_EQ(list->rowAt({50, 12}), 0);
    // Hit testing agrees with the true edge at 25.7: a point exactly on it belongs to the lower
    // row.
    EXPECT_EQ(list->rowAt({50, 12 + 24 - 10.3f}), 1);
    EXPECT_EQ(list->rowAt({11, 30}), std::nullopt) << "the padding is not a row";
}

TEST(RowListView, KeysNavigateClampAndPageByTheViewport) {
    struct Case {
        const char* what;
        float viewport;
        std::optional<int64_t> start;
        Key key;
        std::optional<int64_t> want;
    };
    // Without a selection, Up starts from the last row and Down from the first. Page Down then
    // lands on row 3 in 100 points, where four whole rows fit, and on row 1 in 30 points, where
    // only one does.
    const Case cases[] = {
        {"up without a selection", 100, std::nullopt, Key::up, 9},
        {"down without a selection", 100, std::nullopt, Key::down, 0},
        {"page down without a selection", 100, std::nullopt, Key::pageDown, 3},
        {"page down by 1 in 30 points", 30, std::nullopt, Key::pageDown, 1},
        {"up at the top", 100, 0, Key::up, 0},
        {"page up near the top", 100, 1, Key::pageUp, 0},
        {"down at the end", 100, 9, Key::down, 9},
        {"page down near the end", 100, 8, Key::pageDown, 9},
        {"home", 100, 6, Key::home, 0},
        {"end", 100, 2, Key::end, 9},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        auto list = placeRows(rig, 10, c.viewport);
        if (c.start) list->selectRow(c.start, false);
        // The key counts as handled even where the selection cannot move, such as Up on row 0, so
        // it does not pass on to other handlers.
        EXPECT_TRUE(list->handleEvent(rowKey(c.key))) << c.what;
        EXPECT_EQ(list->selectedRow(), c.want) << c.what;
    }

    ControlRig rig;
    auto list = placeRows(rig, 10);
    list->selectRow(2, false);
    EXPECT_TRUE(list->handleEvent(rowKey(Key::down, KeyModifiers::shift, true)));
    EXPECT_EQ(list->selectedRow(), 3) << "modifiers and repeats change nothing";
    EXPECT_TRUE(list->handleEvent(rowKey(Key::space)));
    EXPECT_EQ(list->activated, (std::vector<int64_t>{3}));
    // Keys the list has no use for are returned unhandled, which is what lets focus navigation
    // have them.
    for (Key key : {Key::left, Key::right, Key::tab, Key::a}) EXPECT_FALSE(list->handleEvent(rowKey(key)));

    auto empty = placeRows(rig, 0);
    // An empty list still consumes the movement keys, but not Enter and Space, since there is no
    // row to activate.
    for (Key key : {Key::up, Key::down, Key::pageUp, Key::pageDown, Key::home, Key::end})
        EXPECT_TRUE(empty->handleEvent(rowKey(key)));
    for (Key key : {Key::enter, Key::space}) EXPECT_FALSE(empty->handleEvent(rowKey(key)));
}

TEST(RowListView, TabAndArrowsLeftAloneReachFocusNavigation) {
    ControlRig rig;
    rig.context->directionalNavigation = true;
    auto list = placeRows(rig, 10);
    // Placed to the right at the same height, so Right and Left have an unambiguous neighbour to
    // move the focus to.
    auto right = rig.place(std::make_shared<ProbeRows>(1), {300, 10, 100, 104});
    rig.context->focus(list, true);
    rig.context->keyPressed({Key::right, {}, false});
    EXPECT_EQ(rig.context->focusedWidget(), right);
    rig.context->keyPressed({Key::left, {}, false});
    EXPECT_EQ(rig.context->focusedWidget(), list);
    rig.context->keyPressed({Key::down, {}, false});
    EXPECT_EQ(rig.context->focusedWidget(), list) << "Down moves the selection, not the focus";
    EXPECT_EQ(list->selectedRow(), 0);
    rig.context->keyPressed({Key::tab, {}, false});
    EXPECT_EQ(rig.context->focusedWidget(), right);
}

TEST(RowListView, PointerSelectsActivatesOnTheSecondClickAndLeavesOthersAlone) {
    ControlRig rig;
    auto list = placeRows(rig, 20);
    // Row 2 covers y 60 to 84, and this point lies at 65.
    const std::array<float, 2> row2{60, 12 + 2 * 24 + 5};
    rig.context->synthesizeClick(row2, MouseButton::left, 3);
    EXPECT_EQ(list->selectedRow(), 2);
    EXPECT_EQ(list->activated, (std::vector<int64_t>{2})) << "the second press activates, the third only selects";
    EXPECT_EQ(rig.context->focusedWidget(), list);
    // Three presses on one row change the selection once, because the later two find it already
    // selected.
    EXPECT_EQ(list->changes, 1);

    // The point lies on row 0, so a selection that stays at 2 shows that the right button was
    // ignored. The refused event can go to another handler.
    const PointerEvent right = pointerAt({60, 12 + 5}, MouseButton::right);
    EXPECT_FALSE(list->handleEvent(UIPointerDown{right}));
    EXPECT_EQ(list->selectedRow(), 2);

    // The scrollbar band along the right edge never selects.
    EXPECT_TRUE(list->handleEvent(UIPointerDown{pointerAt({10 + 2 + 196 - 3, 12 + 5})}));
    list->handleEvent(UIPointerUp{pointerAt({10 + 2 + 196 - 3, 12 + 5})});
    EXPECT_EQ(list->selectedRow(), 2);

    list->takePresses = true;
    // Starts the click count afresh, so the two presses below really form a double click that
    // could have activated the row.
    rig.context->resetClickCount();
    rig.context->synthesizeClick({60, 12 + 5}, MouseButton::left, 2);
    EXPECT_EQ(list->selectedRow(), 2) << "a row press taken by the hook neither selects nor activates";
    EXPECT_EQ(list->activated.size(), 1u);

    auto few = rig.place(std::make_shared<ProbeRows>(2), {300, 10, 200, 104});
    // Two rows end at y 60, so a press at 84 hits none. It is still consumed, but it neither
    // selects a row nor clears a selection.
    EXPECT_TRUE(few->handleEvent(UIPointerDown{pointerAt({350, 12 + 3 * 24})})) << "below the rows";
    EXPECT_TRUE(few->handleEvent(UIPointerDown{pointerAt({350, 11})})) << "in the padding";
    EXPECT_EQ(few->selectedRow(), std::nullopt);
    EXPECT_EQ(few->changes, 0);
}

TEST(RowListView, WheelIsConsumedOnlyWhileItMovesTheOffset) {
    ControlRig rig;
    auto list = placeRows(rig, 20);
    const std::array<float, 2> at{60, 50};
    // A wheel delta of -30 moves the content up and raises the offset by 30.
    EXPECT_TRUE(list->handleEvent(UIScroll{{0, -30}, at}));
    EXPECT_EQ(list->scroll().offset(), 30);
    list->scrollTo(1e9f);
    EXPECT_FALSE(list->handleEvent(UIScroll{{0, -30}, at})) << "at the end an enclosing view may take it";
    // Two rows need 48 of the 100 points, so there is nothing to scroll and the wheel is left to
    // others.
    auto shortList = rig.place(std::make_shared<ProbeRows>(2), {300, 10, 200, 104});
    EXPECT_FALSE(shortList->handleEvent(UIScroll{{0, -30}, {350, 50}}));
}

TEST(RowListView, AccessibilityCoversEveryLabelledRowAndTheOwnTooltipWins) {
    ControlRig rig;
    auto list = placeRows(rig, 50, 48);
    list->labelled = false;
    list->selectRow(40, false);
    list->rowTip = "row tip";
    const std::vector<UIAccessibilityItem> items = list->accessibilityItems();
    ASSERT_EQ(items.size(), 25u) << "odd rows have no label";
    // Only even rows have labels, so item 20 stands for row 40. Its key is built from the label
    // and not from the index.
    const UIAccessibilityItem& item = items[20];
    EXPECT_EQ(item.key, "row:row 40");
    EXPECT_EQ(item.role, UIAccessibilityRole::listItem);
    EXPECT_TRUE(item.isSelected);
    EXPECT_EQ(item.tooltip, "row tip");
    // Row 40 lies at 12 + 40 * 24 = 972, far below the list's lower edge at 62, and its frame is
    // not clipped to the list.
    EXPECT_GT(item.frame.y, list->frame().maxY()) << "off-screen rows keep their own frames";
    EXPECT_FALSE(items[0].isSelected);

    EXPECT_EQ(list->tooltipAt({60, 20}), "row tip");
    EXPECT_EQ(list->tooltipAt({60, 11}), std::nullopt) << "no row under the padding";
    list->setTooltip("the list");
    EXPECT_EQ(list->tooltipAt({60, 20}), "the list");
}

TEST(RowListView, PaintsOnlyVisibleRowsWithSelectionHoverAndThumb) {
    ControlRig rig;
    auto list = placeRows(rig, 100000, 100);
    list->selectRow(1, false);
    // y 63 lies in row 2, which covers 60 to 84, so the hover falls on another row than the
    // selection and gives a fill of its own.
    rig.context->pointerMoved({60, 12 + 2 * 24 + 3});
    rig.context->focus(list, false);
    const std::vector<UIDrawCommand> commands = rig.paint(*list);
    const UITheme& t = rig.theme();
    const std::vector<UIDrawCommand> fills = commandsOf(commands, UIDrawCommand::Kind::fill);
    // Background, the selected row, the hovered row, the thumb.
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(colorOf(fills[1]), t.rowSelectedFocused);
    EXPECT_EQ(fills[1].rect, list->rowRect(1));
    EXPECT_EQ(colorOf(fills[2]), t.rowHover);
    EXPECT_EQ(fills[2].rect, list->rowRect(2));
    EXPECT_EQ(colorOf(fills[3]), t.scrollbarThumb);
    // In proportion to 2,400,000 points of content the thumb would be a tiny fraction of a point
    // tall, so its height stops at 20. It starts 2 points below the top of the rows.
    EXPECT_EQ(fills[3].rect, UIRect(10 + 2 + 196 - t.scrollbarWidth - 2, 14, t.scrollbarWidth, 20));
    // 100 / 24 is a little over 4, so a fifth row is partly visible and drawn as well.
    EXPECT_EQ(list->draws, 5) << "100 points of 24-point rows";
    const std::vector<UIDrawCommand> strokes = commandsOf(commands, UIDrawCommand::Kind::stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(colorOf(strokes[0]), UIColor(t.accent.r, t.accent.g, t.accent.b, 0.8f));
}

TEST(RowListView, HugeCountsAndUnusableRowHeightsStaySafe) {
    ControlRig rig;
    // The content is 240,000,000 points tall, where neighbouring float values lie 16 points apart.
    // Row numbers worked out from the offset could therefore miss the last row, which the checks
    // on the selection and the visible end would show.
    auto list = placeRows(rig, 10'000'000);
    EXPECT_TRUE(list->handleEvent(rowKey(Key::end)));
    EXPECT_EQ(list->selectedRow(), 9'999'999);
    EXPECT_EQ(list->visibleRows().end, 10'000'000);
    list->draws = 0;
    rig.paint(*list);
    // Leaves one row more than the five that fill 100 points, as the rounded offset may expose
    // another.
    EXPECT_LE(list->draws, 6);

    for (float height : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        list->setRowHeight(height);
        // Selected again on each pass, because the Page Down below leaves the selection on row 6.
        list->selectRow(5, false);
        EXPECT_EQ(list->rowAt({60, 50}), std::nullopt) << height;
        // With no usable height, no row can be hit, seen or drawn and the offset stays at 0, but
        // the selection still moves by index.
        EXPECT_TRUE(list->visibleRows().empty()) << height;
        EXPECT_TRUE(list->handleEvent(rowKey(Key::pageDown))) << height;
        EXPECT_EQ(list->selectedRow(), 6) << "the page step is 1 at height " << height;
        list->draws = 0;
        rig.paint(*list);
        EXPECT_EQ(list->draws, 0) << height;
        EXPECT_EQ(list->scroll().offset(), 0) << height;
    }
}
