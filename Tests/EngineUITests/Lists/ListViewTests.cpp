/*
 * Exercises a ListView of text items: selection when the items change, clicks and Enter, shortened
 * text, disabled colours, and callbacks that remove the list. ListCalls writes selections and
 * activations into one log, so their order can be compared as well as their content. Lists sit on
 * a ControlRig board, where clicks and keys pass through the context; keys reach a list only once
 * a click or an explicit call has given it focus.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/Lists/ListView.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace list_view_test {

std::vector<std::string> numberedItems(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("item " + std::to_string(i));
    return out;
}

// Both callbacks write to the same log, which lets a test see that a select comes before its
// activate. The handlers hold this object's address, so it must outlive their use.
struct ListCalls {
    std::vector<std::string> log;
    void watch(ListView& list) {
        list.setOnSelect([this](std::optional<int64_t> row) {
            log.push_back(row ? "select " + std::to_string(*row) : "select none");
        });
        list.setOnActivate([this](int64_t row) { log.push_back("activate " + std::to_string(row)); });
    }
};

} // namespace list_view_test

using namespace list_view_test;

TEST(ListView, NewItemsReselectOnlyWhenTheSelectionFallsOff) {
    ControlRig rig;
    // A height of 52 less 2 points of padding at each end leaves 48, exactly two rows of 24.
    auto list = rig.place(std::make_shared<ListView>(numberedItems(10), "list"), {10, 10, 200, 52});
    ListCalls calls;
    calls.watch(*list);

    list->selectRow(3, false);
    calls.log.clear();
    list->setItems(numberedItems(8));
    EXPECT_EQ(list->selectedRow(), 3);
    EXPECT_TRUE(calls.log.empty()) << "a selection still inside keeps its index silently";

    list->setItems(numberedItems(10));
    list->selectRow(7, true);
    // Scrolling back to the top first makes the later reveal visible as a change of offset.
    list->scrollTo(0);
    calls.log.clear();
    rig.context->layoutDirty = false;
    // Five items leave 4 as the last index, so the selection at 7 moves there and is reported
    // once. Row 4 ends at 120, and 120 - 48 gives the offset of 72.
    list->mutateItems([](std::vector<std::string>& items) { items.resize(5); });
    EXPECT_EQ(list->selectedRow(), 4);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select 4"}));
    EXPECT_EQ(list->scroll().offset(), 5 * 24 - 48) << "row 4 is revealed";
    EXPECT_TRUE(rig.context->layoutDirty);

    list->setItems({});
    EXPECT_EQ(list->selectedRow(), std::nullopt);
    EXPECT_EQ(calls.log.back(), "select none");
}

TEST(ListView, DoubleClickSelectsThenActivatesAndEnterActivatesTheSelection) {
    ControlRig rig;
    auto list = rig.place(std::make_shared<ListView>(numberedItems(10), "list"), {10, 10, 200, 200});
    ListCalls calls;
    calls.watch(*list);
    // Rows start at y 12, so row 1 covers 36 to 60 and this point lies at 40.
    const std::array<float, 2> row1{50, 12 + 24 + 4};
    rig.context->synthesizeClick(row1, MouseButton::left, 2);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select 1", "activate 1"}));
    calls.log.clear();
    // Without the reset the next presses would continue the earlier double click. Row 1 is already
    // selected, so this time only the activation is reported.
    rig.context->resetClickCount();
    rig.context->synthesizeClick(row1, MouseButton::left, 2);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"activate 1"}));

    calls.log.clear();
    // Selecting from code reports like a click does. Enter then reaches the list through the focus
    // it got from the clicks above.
    list->selectRow(2, false);
    rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select 2", "activate 2"}));
    list->selectRow(std::nullopt, false);
    calls.log.clear();
    // With nothing selected the key is refused, which leaves it free for another handler.
    EXPECT_FALSE(list->handleEvent(UIKeyPress{{Key::enter, {}, false}}));
    EXPECT_TRUE(calls.log.empty());
}

TEST(ListView, LongTextIsEllipsizedAndOfferedWholeBeyondOneDevicePixel) {
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    const std::string longText = "a rather long item text that cannot fit";
    const float size = rig.theme().fontSize;
    const float width = rig.textWidth(longText, size);
    // The 4 + 16 points are taken by padding and text insets, so the text gets half the width it
    // needs.
    auto list = rig.place(std::make_shared<ListView>(std::vector<std::string>{longText, longText}, "list"),
                          {0, 0, 4 + 16 + width * 0.5f, 100});
    const std::vector<UIDrawCommand> texts = commandsOf(rig.paint(*list), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(textOf(texts[0]).find("\u2026"), std::string::npos);
    EXPECT_EQ(list->tooltipAt({20, 10}), longText);
    const std::vector<UIAccessibilityItem> items = list->accessibilityItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].tooltip, longText);
    EXPECT_EQ(items[0].key, items[1].key) << "equal texts give equal keys";

    // Over by a quarter point: less than one device pixel at scale 2.
    list->layout({0, 0, 4 + 16 + width - 0.25f, 100});
    EXPECT_EQ(list->tooltipAt({20, 10}), std::nullopt);
    const std::vector<UIDrawCommand> whole = commandsOf(rig.paint(*list), UIDrawCommand::Kind::text);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(textOf(whole[0]), longText);
}

TEST(ListView, DisabledParentGreysEveryRowAndKeepsTheSelectionFill) {
    ControlRig rig;
    auto list = rig.place(std::make_shared<ListView>(numberedItems(3), "list"), {10, 10, 200, 200});
    list->selectRow(1, false);
    rig.board->setEnabled(false);
    const std::vector<UIDrawCommand> commands = rig.paint(*list);
    const std::vector<UIDrawCommand> texts = commandsOf(commands, UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 3u);
    for (const UIDrawCommand& t : texts) EXPECT_EQ(colorOf(t), rig.theme().disabledTextColor);
    const std::vector<UIDrawCommand> fills = commandsOf(commands, UIDrawCommand::Kind::fill);
    // The first fill is the background and the second the selected row, which keeps its normal
    // unfocused colour while the texts turn grey.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(colorOf(fills[1]), rig.theme().rowSelected);
    rig.board->setEnabled(true);
}

TEST(ListView, CallbacksThatDropTheListFinishCleanly) {
    ControlRig rig;
    auto list = rig.place(std::make_shared<ListView>(numberedItems(5), "list"), {10, 10, 200, 200});
    std::weak_ptr<ListView> weak = list;
    int calls = 0;
    auto drop = [&] {
        ++calls;
        // The locked handle keeps the list alive during its own removal and lets go at the end of
        // this statement.
        if (auto l = weak.lock()) l->removeFromParent();
    };
    list->setOnActivate([&](int64_t) { drop(); });
    list->setOnSelect([&](std::optional<int64_t>) { drop(); });
    rig.context->focus(list, false);
    // From here the board is the last holder, so removing the list from it in the callback
    // destroys the list once the running key press has let go.
    list.reset();
    rig.context->keyPressed({Key::down, {}, false});
    EXPECT_TRUE(weak.expired()) << "the select callback removed the last holder";

    auto second = rig.place(std::make_shared<ListView>(numberedItems(5), "list"), {10, 10, 200, 200});
    weak = second;
    // The row is selected before the callback is set, so this call cannot drop the list early.
    second->selectRow(4, false);
    second->setOnSelect([&](std::optional<int64_t>) { drop(); });
    second.reset();
    // The temporary handle holds the list until the statement ends, and only then can the weak
    // pointer expire. Emptying the items clears the selection, which is what triggers the
    // callback.
    weak.lock()->setItems({});
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(calls, 2);
}
