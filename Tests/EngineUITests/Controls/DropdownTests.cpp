/*
 * Covers a dropdown and the popup menu it opens: selection, measuring, tooltips, events, drawing
 * and lifetime. Dropdowns are mostly placed on the rig's board, since one without a context cannot
 * open. Opening puts a menu among the context's overlays; a row chosen there travels back to the
 * dropdown, which updates its index, reports a real change and closes. Setting the index from code
 * through select is a separate, silent path. Tests either call the dropdown and menu directly or
 * send synthesized input through the context.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/Dropdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// Checked at compile time, so that a single string is not taken for a list of options.
static_assert(!std::is_constructible_v<Dropdown, std::string>);

// The index is passed on unclamped, which lets the tests hand the constructor values outside the
// list.
std::shared_ptr<Dropdown> dropdown(std::vector<std::string> options, int64_t index = 0,
                                   Dropdown::OnChange onChange = nullptr) {
    return std::make_shared<Dropdown>(std::move(options), index, "quality", std::move(onChange));
}

UIEvent dropdownKey(Key k) { return UIKeyPress{keyEvent(k)}; }

} // namespace

TEST(Dropdown, ClampsItsIndexAndSelectsQuietly) {
    struct Case {
        std::size_t options;
        int64_t index, expected;
    };
    // Past the end gives the last option, so 7 of 3 becomes 2, and below zero gives 0. An empty
    // list also gives 0, although no option has that index; selectedOption then has no value.
    const Case cases[] = {{3, 7, 2}, {3, -1, 0}, {3, 1, 1}, {0, 5, 0}, {0, -5, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> options;
        for (std::size_t i = 0; i < c.options; ++i) options.push_back("o" + std::to_string(i));
        EXPECT_EQ(dropdown(options, c.index)->selectedIndex(), c.expected) << c.options << " " << c.index;
    }
    EXPECT_EQ(dropdown({}, 3)->selectedOption(), std::nullopt);

    ControlRig rig;
    int reports = 0;
    auto d = rig.place(dropdown({"Low", "Mid", "High"}, 1, [&](int64_t) { ++reports; }), {10, 10, 120, 26});
    // Cleared by hand, since placing the dropdown may have set it; from here a set flag can come
    // only from the calls below.
    rig.context->paintDirty = false;
    d->select(1);
    EXPECT_FALSE(rig.context->paintDirty) << "the same index does not repaint";
    // Unlike the constructor, select ignores an index outside the list and does not clamp it: 3 is
    // the first one past the three options, and the selection stays at 1.
    for (int64_t ignored : {3, 5, -1}) d->select(ignored);
    EXPECT_EQ(d->selectedIndex(), 1);
    EXPECT_FALSE(rig.context->paintDirty);
    d->select(2);
    EXPECT_TRUE(rig.context->paintDirty);
    EXPECT_EQ(d->selectedOption(), "High");
    EXPECT_EQ(d->accessibilityValue(), "High");
    // Three valid or repeated selections later the callback is still unused: select is for code,
    // and only a choice in the menu reports.
    EXPECT_EQ(reports, 0);

    // Shorter options leave the index; nothing is drawn until one is picked.
    d->setOptions({"Only"});
    // The index now points past the single option. Callers must expect selectedIndex to be out of
    // range here and use selectedOption to find out whether something is selected.
    EXPECT_EQ(d->selectedIndex(), 2);
    EXPECT_EQ(d->selectedOption(), std::nullopt);
    EXPECT_TRUE(commandsOf(rig.paint(*d), Kind::text).empty());
    EXPECT_EQ(d->tooltipAt({0, 0}), std::nullopt);
    d->select(0);
    EXPECT_EQ(commandsOf(rig.paint(*d), Kind::text).size(), 1u);
}

TEST(Dropdown, MeasuresTheWidestOptionAndTheChevron) {
    ControlRig rig;
    auto d = dropdown({"Low", "Ultra wide", "Mid"});
    const float widest = rig.pixelWidth("Ultra wide", 13);
    // The width is the widest option rounded up to device pixels plus 38. That is 4 more than the
    // 34 kept from the text area, so a dropdown of its measured size does not shorten its text.
    EXPECT_EQ(d->measure(std::nullopt), (Widget::Size{38 + widest, 26}));
    rig.place(d, {0, 0, 10, 10});
    d->setOptions({"Low"});
    // The new options must replace the earlier measurement; keeping it would leave the box as wide
    // as the removed option needed.
    EXPECT_EQ(d->measure(std::nullopt), (Widget::Size{38 + rig.pixelWidth("Low", 13), 26})) << "re-measured";
    EXPECT_EQ(dropdown({})->measure(std::nullopt), (Widget::Size{38, 26}));
}

TEST(Dropdown, OffersTheWholeTextWhenShortenedByMoreThanAPixel) {
    ControlRig rig;
    const std::string text = "Anisotropic";
    const float w = rig.textWidth(text, 13);
    // The text area is the width less 2 × 10 and 14: a 100-wide box has 66.
    struct Case {
        float over;
        bool tooltip;
    };
    // A positive value is how far the text exceeds its area, a negative one the room left over.
    // The 0.5 row falls within the one pixel of tolerance and is still drawn whole.
    const Case cases[] = {{0.5f, false}, {1.5f, true}, {-3, false}, {20, true}};
    for (const Case& c : cases) {
        // The frame adds the 34 taken by the insets and chevron, so the text area comes out as
        // exactly the text's width less the case's overrun.
        auto d = rig.place(dropdown({text}), {10, 10, 34 + w - c.over, 26});
        EXPECT_EQ(d->tooltipAt({0, 0}), c.tooltip ? std::optional(text) : std::nullopt) << c.over;
        // Drawn shortened exactly when offered whole.
        auto texts = commandsOf(rig.paint(*d), Kind::text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(textOf(texts[0]) != text, c.tooltip) << c.over;
        // Each case places a new dropdown at the same spot, so the old one is taken off the board
        // first.
        d->removeFromParent();
    }
    auto own = rig.place(dropdown({text}), {10, 10, 20, 26});
    own->setTooltip("Filtering");
    EXPECT_EQ(own->tooltipAt({0, 0}), "Filtering") << "its own tooltip always wins";

    auto open = rig.place(dropdown({text}), {10, 10, 20, 26});
    // The frame is narrow enough to offer the whole text, so being open is the only reason for the
    // missing tooltip.
    open->open();
    EXPECT_EQ(open->tooltipAt({0, 0}), std::nullopt) << "none while open";
}

TEST(Dropdown, AnswersEventsClosedAndOpen) {
    ControlRig rig;
    auto d = rig.place(dropdown({"Low", "Mid", "High"}), {10, 10, 120, 26});
    struct Case {
        const char* name;
        UIEvent event;
        bool consumed;
        bool opens;
    };
    // Release and drag are consumed without opening anything, while a right press, a move and a
    // scroll are left to others. Escape is refused here but consumed once the menu is open.
    const Case closed[] = {
        {"left press", UIPointerDown{pointerAt(20, 20)}, true, true},
        {"right press", UIPointerDown{pointerAt(20, 20, MouseButton::right)}, false, false},
        {"release", UIPointerUp{pointerAt(20, 20)}, true, false},
        {"drag", UIPointerDrag{pointerAt(20, 20)}, true, false},
        {"move", UIPointerMove{pointerAt(20, 20)}, false, false},
        {"scroll", UIScroll{{0, 1}, {20, 20}}, false, false},
        {"text", UIText{"a"}, false, false},
        {"space", dropdownKey(Key::space), true, true},
        {"enter", dropdownKey(Key::enter), true, true},
        {"up", dropdownKey(Key::up), true, true},
        {"down", dropdownKey(Key::down), true, true},
        {"tab", dropdownKey(Key::tab), false, false},
        {"escape", dropdownKey(Key::escape), false, false},
        {"letter", dropdownKey(Key::a), false, false},
    };
    for (const Case& c : closed) {
        EXPECT_EQ(d->handleEvent(c.event), c.consumed) << c.name;
        EXPECT_EQ(d->isOpen(), c.opens) << c.name;
        // Brings every row back to the closed state, and must also do nothing harmful in the rows
        // that opened no menu.
        d->close();
        EXPECT_FALSE(d->isOpen()) << c.name;
    }

    // Open: a left press closes, Tab closes without being consumed, other
    // keys go to the menu.
    d->open();
    // Holding the menu lets the next open be compared with it by identity, not just by its
    // contents.
    std::shared_ptr<PopupMenu> menu = d->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->highlightedIndex(), 0);
    EXPECT_EQ(menu->checkedIndex(), 0);
    d->open();
    EXPECT_EQ(d->menu(), menu) << "a second open does nothing";
    // The same key that opens a closed dropdown moves the highlight in an open one, here from row
    // 0 to row 1.
    EXPECT_TRUE(d->handleEvent(dropdownKey(Key::down)));
    EXPECT_EQ(menu->highlightedIndex(), 1);
    EXPECT_FALSE(d->handleEvent(dropdownKey(Key::a))) << "the menu does not want letters";
    EXPECT_FALSE(d->handleEvent(dropdownKey(Key::tab)));
    EXPECT_FALSE(d->isOpen());
    d->open();
    // The press has to toggle: treating it as another request to open would leave the menu up.
    EXPECT_TRUE(d->handleEvent(UIPointerDown{pointerAt(20, 20)}));
    EXPECT_FALSE(d->isOpen());
    d->open();
    EXPECT_TRUE(d->handleEvent(dropdownKey(Key::escape)));
    EXPECT_FALSE(d->isOpen());
    EXPECT_TRUE(rig.context->overlays().empty());

    // No options or no context: nothing opens, the keys are still taken.
    auto empty = rig.place(dropdown({}), {10, 50, 120, 26});
    for (const UIEvent& e : {UIEvent{UIPointerDown{pointerAt(20, 60)}}, dropdownKey(Key::space), dropdownKey(Key::down)}) {
        EXPECT_TRUE(empty->handleEvent(e));
        EXPECT_FALSE(empty->isOpen());
    }
    auto loose = dropdown({"A"});
    // This dropdown was never placed, so it has no context to show a menu in, yet the key still
    // counts as handled.
    EXPECT_TRUE(loose->handleEvent(dropdownKey(Key::space)));
    EXPECT_FALSE(loose->isOpen());
}

TEST(Dropdown, ChoosingReportsOnlyARealChange) {
    ControlRig rig;
    std::vector<int64_t> reports;
    auto d = rig.place(dropdown({"Low", "Mid", "High"}, 0, [&](int64_t i) { reports.push_back(i); }),
                       {10, 10, 120, 26});
    int64_t seen = -1;
    // Replaces the callback given at construction. Both append to the same list, so if the first
    // were still called, choosing row 2 would record it twice.
    d->setOnChange([&](int64_t i) {
        reports.push_back(i);
        // Reads the index from inside the callback, to prove that a listener asking the dropdown
        // sees the new selection and not the old one.
        seen = d->selectedIndex();
    });
    d->open();
    d->menu()->choose(0);
    EXPECT_TRUE(reports.empty()) << "the selected row again";
    EXPECT_FALSE(d->isOpen());
    d->open();
    d->menu()->choose(2);
    EXPECT_EQ(reports, (std::vector<int64_t>{2}));
    EXPECT_EQ(seen, 2) << "selected before the report";

    // Shortened while open: the menu keeps its rows, but a row past the new
    // end was never selected and is not reported.
    reports.clear();
    d->open();
    // Row 1 exists in the open menu but not in the new one-option list. Choosing it must therefore
    // be checked against the current options, and the index stays at 2 from the earlier choice.
    d->setOptions({"Low"});
    EXPECT_EQ(d->menu()->items().size(), 3u);
    d->menu()->choose(1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(d->selectedIndex(), 2);
    d->open();
    // The choice that was not reported must still have closed the menu, because opening an open
    // dropdown does nothing and would show the three old rows.
    EXPECT_EQ(d->menu()->items(), (std::vector<std::string>{"Low"})) << "the next open shows the new list";
}

TEST(Dropdown, ClosesWhenTheFocusLeaves) {
    ControlRig rig;
    auto d = rig.place(dropdown({"Low", "Mid"}), {10, 10, 120, 26});
    auto other = rig.place(dropdown({"A"}), {10, 50, 120, 26});
    // The dropdown needs the focus first, otherwise focusing the other one would take nothing away
    // from it.
    rig.context->focus(d, true);
    d->open();
    ASSERT_TRUE(d->isOpen());
    rig.context->focus(other, true);
    EXPECT_FALSE(d->isOpen());
    EXPECT_TRUE(rig.context->overlays().empty());
}

TEST(Dropdown, DrawsItsStateAndAChevronThatTurns) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto d = rig.place(dropdown({"Low", "Mid"}), {10, 20, 120, 26});
    auto drawn = rig.paint(*d);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(colorOf(drawn[0]), t.controlBackground);
    EXPECT_EQ(drawn[0].radii, UICornerRadii(t.cornerRadius));
    EXPECT_EQ(colorOf(drawn[1]), t.controlBorder);
    auto text = commandsOf(drawn, Kind::text);
    ASSERT_EQ(text.size(), 1u);
    // The text starts 10 inside the frame's left edge, which is itself at 10.
    EXPECT_EQ(text[0].rect.x, 20);
    EXPECT_EQ(colorOf(text[0]), t.textColor);
    // cx = 10 + 120 - 10 - 4, cy = 33: down while closed.
    auto lines = commandsOf(drawn, Kind::line);
    ASSERT_EQ(lines.size(), 2u);
    // A line's rectangle holds its start and a signed extent. With cx 116 and cy 33 the first
    // stroke runs from (112.5, 31.25) to (116, 34.75), the tip of the chevron.
    EXPECT_EQ(lines[0].rect, (UIRect{112.5f, 31.25f, 3.5f, 3.5f}));
    EXPECT_EQ(colorOf(lines[0]), t.secondaryTextColor);

    d->open();
    drawn = rig.paint(*d);
    EXPECT_EQ(colorOf(drawn[0]), t.controlPressed);
    EXPECT_EQ(colorOf(drawn[1]), t.accent);
    lines = commandsOf(drawn, Kind::line);
    ASSERT_EQ(lines.size(), 2u);
    // Up while open: the first stroke now climbs from (112.5, 34.75).
    EXPECT_EQ(lines[0].rect, (UIRect{112.5f, 34.75f, 3.5f, -3.5f}));
    // Closed before it is disabled, so the colours checked next belong to the disabled state and
    // not to the open one.
    d->close();

    d->setEnabled(false);
    drawn = rig.paint(*d);
    EXPECT_EQ(colorOf(drawn[0]), t.controlBackground.fading(0.5f));
    EXPECT_EQ(colorOf(commandsOf(drawn, Kind::text)[0]), t.disabledTextColor);
}

TEST(Dropdown, OpenedMovedAndChosenThroughTheContext) {
    ControlRig rig;
    std::vector<int64_t> reports;
    auto d = rig.place(dropdown({"Low", "Mid", "High"}, 0, [&](int64_t i) { reports.push_back(i); }),
                       {100, 100, 120, 26});
    d->setCommand("setQuality");
    UIContext& ui = *rig.context;
    ui.synthesizeClick(d->frame().center());
    ASSERT_TRUE(d->isOpen());
    EXPECT_EQ(ui.focusedWidget(), d);
    ASSERT_EQ(ui.overlays().size(), 1u);
    // The dropdown's lower edge is at 100 + 26 = 126, and the menu leaves a gap of 2.
    EXPECT_EQ(d->menu()->frame().y, 128) << "under the dropdown";
    EXPECT_EQ(d->menu()->frame().width, 120) << "as wide as the dropdown";
    // The menu's rows carry the dropdown's command, so accessibility clients find it on the row as
    // well.
    EXPECT_EQ(d->menu()->accessibilityItems()[1].command, "setQuality");

    // The highlight starts on the selected row 0, so one Down and Enter choose row 1.
    ui.synthesizeKey(keyEvent(Key::down));
    ui.synthesizeKey(keyEvent(Key::enter));
    EXPECT_EQ(reports, (std::vector<int64_t>{1}));
    EXPECT_EQ(d->selectedIndex(), 1);
    EXPECT_TRUE(ui.overlays().empty());
    EXPECT_FALSE(d->isOpen());

    // A click on a row chooses it; a click outside only closes.
    ui.synthesizeClick(d->frame().center());
    // From the menu's top at 128, 4 skips its inset, 52 two rows of 26 and 13 half a row, which
    // lands in the middle of row 2.
    ui.synthesizeClick({110, 128 + 4 + 52 + 13});
    EXPECT_EQ(reports, (std::vector<int64_t>{1, 2}));
    ui.synthesizeClick(d->frame().center());
    ui.synthesizeClick({700, 500});
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(reports.size(), 2u);
}

TEST(Dropdown, AMenuOutlivingItsDropdownChoosesHarmlessly) {
    ControlRig rig;
    auto d = rig.place(dropdown({"Low", "Mid"}), {10, 10, 120, 26});
    d->open();
    std::shared_ptr<PopupMenu> menu = d->menu();
    // Takes the menu out of the context, so the local pointer keeps it alive while the dropdown
    // loses its parent and its last local owner.
    rig.context->dismissOverlay(menu);
    d->removeFromParent();
    d.reset();
    // The menu's choice handler now refers to a dropdown that is gone, so it must notice this and
    // do nothing.
    menu->choose(1);
    // Placement must also work without a dropdown to measure from; 302 is half the area's height
    // of 600 plus 2.
    EXPECT_EQ(menu->overlayFrame({0, 0, 800, 600}).y, 302) << "the anchor is gone";
}
