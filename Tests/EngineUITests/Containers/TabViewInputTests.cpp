/*
 * Drives tab views with pointer, key and direct events and checks selection, closing, reordering,
 * docking, tooltips, hit testing and accessibility. Most gestures go through the rig's context as
 * a move, a button change and a layout pass, and the view then reports its state through its drag,
 * its pending close and its callbacks. Events handed straight to the view are there to read
 * whether it took them. A press has to be followed by its release or by Escape before the next
 * gesture starts from a clean state.
 */
#include "TabRig.h"

#include "../Docking/DockRig.h"
#include "../ProbeWidget.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/Fields/TextField.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Three tabs of 64 points in a strip of 400 at the origin: A [0, 64), B
// [64, 128), C [128, 192), 28 high.
struct TabInput {
    // Both handlers capture this, so the object has to stay where it was built and must not be
    // copied or moved. They log in call order: a press on B adds "select 1", and moving A behind B
    // adds "reorder BAC".
    explicit TabInput(bool closable = false) {
        view = mount(rig, std::make_shared<TabView>(labelPanels({"A", "B", "C"}, closable), 0, "tabs"),
                     {0, 0, 400, 200});
        view->onSelect = [this](int64_t i) { log.push_back("select " + std::to_string(i)); };
        view->onReorder = [this](const std::vector<std::shared_ptr<DockPanel>>& tabs) {
            std::string order;
            for (const auto& p : tabs) order += p->id();
            log.push_back("reorder " + order);
        };
    }
    // The button event carries no position, so the pointer is moved first. The layout pass
    // afterwards brings the tab rectangles up to date before the next step reads them.
    void press(std::array<float, 2> at, MouseButton button = MouseButton::left) {
        rig.context->pointerMoved(at);
        rig.context->pointerButton(button, true);
        rig.context->layoutIfNeeded();
    }
    void moveTo(std::array<float, 2> at) {
        rig.context->pointerMoved(at);
        rig.context->layoutIfNeeded();
    }
    void release(std::array<float, 2> at, MouseButton button = MouseButton::left) {
        rig.context->pointerMoved(at);
        rig.context->pointerButton(button, false);
        rig.context->layoutIfNeeded();
    }
    // Goes straight to the view and past the context's routing, so it reaches the view whether or
    // not it has focus. The result says whether the view took the key.
    bool key(Key k, KeyModifiers m = {}) { return view->handleEvent(UIKeyPress{KeyEvent{k, m}}); }
    // Empty when no drag is under way, which keeps that apart from the pressed phase of a drag
    // that has not moved far enough.
    std::optional<TabView::DragPhase> phase() const {
        return view->drag() ? std::optional(view->drag()->phase) : std::nullopt;
    }

    ControlRig rig;
    std::shared_ptr<TabView> view;
    std::vector<std::string> log;
};

// Builds an event to hand to the view directly, where the returned flag shows whether it was
// taken; a press through the context would not give that back.
PointerEvent tabPointerAt(std::array<float, 2> at, MouseButton button = MouseButton::left) {
    PointerEvent e;
    e.position = at;
    e.button = button;
    return e;
}

std::array<float, 2> tabCentreOf(const UIRect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

} // namespace

// A drag exists from the press on, in its pressed phase, and ends at the release. Until it passes
// the threshold the cursor stays the default.
TEST(TabViewInput, APressSelectsAtOnceAndTakesFocusWithoutShowingIt) {
    TabInput t;
    t.press({32, 14});
    t.release({32, 14});
    EXPECT_TRUE(t.log.empty()) << "the selected tab";
    t.press({96, 14});
    EXPECT_EQ(t.log, (std::vector<std::string>{"select 1"})) << "before the release";
    EXPECT_EQ(t.phase(), TabView::DragPhase::pressed);
    EXPECT_EQ(t.view->cursor({96, 14}), std::nullopt);
    t.release({96, 14});
    EXPECT_FALSE(t.view->drag());
    EXPECT_EQ(t.rig.context->focusedWidget(), t.view);
    EXPECT_FALSE(t.rig.context->focusVisible());
    EXPECT_EQ(t.view->accessibilityValue(), "B");
    // Right presses and presses beside the tabs go on to the parents.
    const PointerEvent right = tabPointerAt({32, 14}, MouseButton::right);
    EXPECT_FALSE(t.view->handleEvent(UIPointerDown{right}));
    EXPECT_FALSE(t.view->handleEvent(UIPointerDown{tabPointerAt({300, 14})}));
    // No drag is under way by now, so a plain move is not claimed even though it is over a tab.
    EXPECT_FALSE(t.view->handleEvent(UIPointerMove{tabPointerAt({30, 14})}));
    EXPECT_FALSE(t.view->handleEvent(UIText{"x"}));
}

// A close is armed by the press and carried out at the release, and then only if the pointer is
// back over the place where it began.
TEST(TabViewInput, CloseButtonsAndMiddleClicksCloseOnlyOverWhereTheyStarted) {
    TabInput t(true);
    std::vector<std::string> closed;
    t.view->onClose = [&](const std::shared_ptr<DockPanel>& p) { closed.push_back(p->id()); };
    const std::array<float, 2> closeB = tabCentreOf(*t.view->closeButtonRect(1));
    t.press(closeB);
    EXPECT_EQ(t.view->pressedClose(), t.view->tabs()[1]);
    EXPECT_EQ(t.view->selectedIndex(), 0) << "not selected";
    EXPECT_FALSE(t.view->drag());
    // Forty points to the side is off the button but would be far enough to start a reorder, had
    // the press started a drag.
    t.moveTo({closeB[0] + 40, closeB[1]});
    EXPECT_EQ(t.view->tabs().size(), 3u) << "drags are swallowed";
    t.release({closeB[0] + 40, closeB[1]});
    EXPECT_FALSE(t.view->pressedClose());
    EXPECT_TRUE(closed.empty());
    t.press(closeB);
    t.release(closeB);
    EXPECT_EQ(closed, (std::vector<std::string>{"B"}));

    // A middle press closes over the same tab, away from its close button.
    t.press({10, 14}, MouseButton::middle);
    t.release({20, 14}, MouseButton::middle);
    EXPECT_EQ(closed, (std::vector<std::string>{"B", "A"}));
    t.press({10, 14}, MouseButton::middle);
    // The first tab ends at 64, so a release at 100 is no longer over the tab that was pressed.
    t.release({100, 14}, MouseButton::middle);
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_TRUE(t.log.empty());

    // The panels here are not closable. The middle press is still taken, so it does not go on to
    // the parents, but it arms no close and selects nothing.
    TabInput fixed;
    EXPECT_TRUE(fixed.view->handleEvent(UIPointerDown{tabPointerAt({96, 14}, MouseButton::middle)}));
    EXPECT_FALSE(fixed.view->pressedClose());
    EXPECT_EQ(fixed.view->tabs().size(), 3u);
    EXPECT_EQ(fixed.view->selectedIndex(), 0);
}

// The threshold is 4 points in either direction: 3.9 sideways is still a press, and 4 straight
// down starts the reorder.
TEST(TabViewInput, DraggingPastTheThresholdReordersOncePerChange) {
    TabInput t;
    t.press({32, 14});
    t.moveTo({32 + 3.9f, 14});
    EXPECT_EQ(t.phase(), TabView::DragPhase::pressed);
    t.moveTo({32, 14 + 4});
    EXPECT_EQ(t.phase(), TabView::DragPhase::reordering);
    // Asked for a point away from the pointer: during a reorder the answer does not depend on the
    // position.
    EXPECT_EQ(t.view->cursor({0, 0}), UICursor::move);
    EXPECT_TRUE(t.log.empty());
    // B's middle is at 96, so 97 puts A behind it. Going on to 110 leaves the order as it is and
    // must not call the handler again.
    t.moveTo({97, 14});
    t.moveTo({110, 14});
    EXPECT_EQ(t.log, (std::vector<std::string>{"reorder BAC"}));
    EXPECT_EQ(t.view->selectedIndex(), 1) << "the selection follows its panel";
    t.moveTo({400 + 24, 14});
    EXPECT_EQ(t.log.back(), "reorder BCA") << "without a dock space the tab keeps reordering";
    // One move can carry the tab across several others: A goes from last to first and the handler
    // hears of the final order.
    t.moveTo({20, 14});
    EXPECT_EQ(t.log.back(), "reorder ABC");
    EXPECT_TRUE(t.key(Key::escape));
    EXPECT_FALSE(t.view->drag());
    EXPECT_EQ(tabIds(*t.view), (std::vector<std::string>{"A", "B", "C"})) << "Escape keeps the order reached";
    // The first Escape ended the drag, so there is nothing left to cancel and the key is not
    // taken.
    EXPECT_FALSE(t.key(Key::escape));
    t.release({20, 14});
    EXPECT_EQ(t.view->cursor({0, 0}), std::nullopt);
}

// The tab leaves the strip when it is more than 24 points past the right end, or more than one bar
// height above or below. With a bar of 28 the lower limit is 28 + 28 = 56, so 56 still reorders
// and 57 docks; above, -29 docks.
TEST(TabViewInput, LeavingTheStripHandsTheTabToALinkedDockSpace) {
    struct Leave {
        const char* what;
        std::array<float, 2> to;
        bool docks;
    };
    const std::vector<Leave> cases = {
             {"25 past the right end", {425, 14}, true},
             {"24 past the right end", {424, 14}, false},
             {"more than a bar below", {32, 57}, true},
             {"a bar below", {32, 56}, false},
             {"more than a bar above", {32, -29}, true},
    };
    for (const Leave& c : cases) {
        // A new view for each case, because docking lasts until the gesture ends and would carry
        // over.
        TabInput t;
        auto space = std::make_shared<DockSpace>("dock");
        t.view->dock = space;
        t.press({32, 14});
        t.moveTo(c.to);
        EXPECT_EQ(t.phase(), c.docks ? TabView::DragPhase::docking : TabView::DragPhase::reordering) << c.what;
        if (!c.docks) continue;
        EXPECT_EQ(t.view->cursor({0, 0}), UICursor::move) << c.what;
        // Back over the strip at C's place, which would reorder if the phase could return.
        t.moveTo({150, 14});
        EXPECT_EQ(t.phase(), TabView::DragPhase::docking) << c.what << ": coming back does not reorder";
        EXPECT_EQ(tabIds(*t.view), (std::vector<std::string>{"A", "B", "C"})) << c.what;
        EXPECT_TRUE(t.log.empty()) << c.what;
        EXPECT_TRUE(t.key(Key::escape)) << c.what;
        EXPECT_FALSE(t.view->drag());
        t.release({150, 14});
    }
    // A view of a dock space's own: the space previews the drop and docks
    // the tab at the release.
    DockRig d(Ids{"A", "B"});
    d.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    // No index is given and B joins behind A, so its tab is number 1 in the shared view.
    d.space->dock("B", DockPositions::Tab{"A", std::nullopt});
    d.layout();
    auto view = d.viewOf("B");
    d.press(tabMiddle(*view, 1));
    d.rig.context->pointerMoved({790, 300});
    d.layout();
    EXPECT_EQ(view->drag()->phase, TabView::DragPhase::docking);
    // The drop takes the right quarter of the 800 by 600 space, 200 of 800. The same split shows
    // after the release as 0.75 and 0.25.
    EXPECT_EQ(d.space->dropPreview(), (UIRect{600, 0, 200, 600}));
    d.release({790, 300});
    EXPECT_FALSE(d.space->isDraggingTab());
    EXPECT_EQ(dockShape(*d.space), "h(0.75 [A*] | 0.25 [B*])");
}

// The rows build on each other, each starting from the selection the last one left. Control with
// Tab goes 0, 1, 2 and wraps to 0, and Shift turns it back to 2. Alt beside Control does no harm,
// but Command does, and keys without Control are left alone.
TEST(TabViewInput, KeysSwitchTabsOnLinux) {
    TabInput t;
    const KeyModifiers ctrl = KeyModifiers::control, shift = KeyModifiers::shift, super = KeyModifiers::command;
    struct Press {
        Key key;
        KeyModifiers mods;
        bool handled;
        int64_t selected;
    };
    const std::vector<Press> presses = {
             {Key::tab, ctrl, true, 1},
             {Key::tab, ctrl, true, 2},
             {Key::tab, ctrl, true, 0},
             {Key::tab, ctrl | shift, true, 2},
             {Key::tab, ctrl | super, false, 2},
             {Key::tab, {}, false, 2},
             {Key::pageUp, ctrl | KeyModifiers::alt, true, 1},
             {Key::pageDown, ctrl, true, 2},
             {Key::pageDown, {}, false, 2},
             {Key::left, {}, false, 2},
    };
    for (const Press& p : presses) {
        EXPECT_EQ(t.key(p.key, p.mods), p.handled) << name(p.key) << " " << int(p.mods.rawValue);
        EXPECT_EQ(t.view->selectedIndex(), p.selected) << name(p.key) << " " << int(p.mods.rawValue);
    }
    // Six rows were handled and each changed the selection, so the handler was told six times.
    EXPECT_EQ(t.log.size(), 6u);
    t.rig.context->focus(t.view, true);
    // From 2 the arrows go to 1, back to 2, and then wrap to 0.
    EXPECT_TRUE(t.key(Key::left));
    EXPECT_TRUE(t.key(Key::right));
    EXPECT_TRUE(t.key(Key::right));
    EXPECT_EQ(t.view->selectedIndex(), 0);
    EXPECT_FALSE(t.key(Key::right, shift));
}

// The keys go through the context here, so the focused field has the first chance at them. It
// keeps the arrow and lets Control with Tab through to the tab view around it.
TEST(TabViewInput, ControlTabFromAFocusedFieldInTheContentSwitchesTabs) {
    ControlRig rig;
    auto field = std::make_shared<TextField>("note", "", "field");
    auto form = std::make_shared<DockPanel>("form", "Form", field, false, std::array<float, 2>{0, 0});
    auto view = mount(rig, std::make_shared<TabView>(std::vector{form, labelPanel("log", "Log")}, 0, "tabs"),
                      {0, 0, 400, 200});
    rig.context->synthesizeClick({100, 40});
    ASSERT_EQ(rig.context->focusedWidget(), field);
    rig.context->synthesizeKey({Key::right, {}});
    EXPECT_EQ(view->selectedIndex(), 0) << "the arrows stay with the field";
    rig.context->synthesizeKey({Key::tab, KeyModifiers::control});
    EXPECT_EQ(view->selectedIndex(), 1);
    // The content of a tab that is not selected is hidden, and a hidden field must not keep the
    // focus.
    EXPECT_TRUE(field->isHidden());
    EXPECT_NE(rig.context->focusedWidget(), field);
}

// The steps add sources from the weaker to the stronger: the cut title alone, then the panel's own
// text, and last the view's, which wins over the panel's at the same point.
TEST(TabViewInput, TooltipsPreferTheViewsThenTheCloseButtonThenThePanelsThenACutTitle) {
    TabInput t(true);
    const std::string longTitle = "A title far too long for any tab of this strip";
    t.view->tabs()[2]->setTitle(longTitle);
    // The new title has to be laid out first, since the tab rectangles and whether the title is
    // cut depend on it.
    t.rig.context->layoutIfNeeded();
    EXPECT_EQ(t.view->tooltipAt(tabCentreOf(*t.view->closeButtonRect(1))), "Close B");
    EXPECT_EQ(t.view->tooltipAt({10, 14}), std::nullopt) << "a title that fits";
    EXPECT_EQ(t.view->tooltipAt({t.view->tabRects()[2].x + 4, 14}), longTitle);
    t.view->tabs()[0]->tooltip = "The first";
    EXPECT_EQ(t.view->tooltipAt({10, 14}), "The first");
    EXPECT_EQ(t.view->tooltipAt({390, 14}), std::nullopt);
    t.press({10, 14});
    EXPECT_EQ(t.view->tooltipAt({10, 14}), std::nullopt) << "none during a drag";
    t.release({10, 14});
    t.view->setTooltip("Tabs");
    EXPECT_EQ(t.view->tooltipAt({10, 14}), "Tabs");
}

// The probe is mounted first and so lies behind the tab view, which covers it completely.
TEST(TabViewInput, APanelThatPassesThePointerLetsAClickReachTheWidgetBehind) {
    ControlRig rig;
    auto behind = mount(rig, std::make_shared<Probe>("behind"), {0, 0, 400, 200});
    int pressed = 0;
    // Counts pointer presses alone and returns true for them, as the raised count is not zero;
    // other events return false.
    behind->onEvent = [&](Probe&, const UIEvent& e) { return std::holds_alternative<UIPointerDown>(e) && ++pressed; };
    auto glass = std::make_shared<Widget>("glass");
    glass->setHitTestable(false);
    auto panel = std::make_shared<DockPanel>("scene", "Scene", glass, false, std::array<float, 2>{0, 0});
    auto view = mount(rig, std::make_shared<TabView>(std::vector{panel}, 0, "tabs"), {0, 0, 400, 200});
    // The glass widget takes no hits itself, so until the panel passes the pointer through, the
    // view is what is found over the content.
    EXPECT_EQ(view->hitTest({100, 100}), view);
    panel->passesPointerThrough = true;
    EXPECT_EQ(view->hitTest({100, 100}), nullptr);
    EXPECT_EQ(view->hitTest({100, 10}), view) << "the strip is always the view";
    EXPECT_EQ(view->hitTest({400, 10}), nullptr) << "the right edge is outside";
    rig.context->synthesizeClick({100, 100});
    EXPECT_EQ(pressed, 1);
    view->setHidden(true);
    EXPECT_EQ(view->hitTest({100, 10}), nullptr);
}

TEST(TabViewInput, AccessibilityItemsAndADockedCloseGoesThroughTheDock) {
    ControlRig rig;
    auto panel = labelPanel("log", "Log", true);
    panel->tooltip = "Messages";
    auto view = mount(rig, std::make_shared<TabView>(std::vector{panel}, 0, "tabs"), {0, 0, 400, 200});
    // A tab is followed by its own close button, and both keys are built from the panel's id.
    const std::vector<UIAccessibilityItem> items = view->accessibilityItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (UIAccessibilityItem{.key = "tab:log",
                                             .role = UIAccessibilityRole::tab,
                                             .label = "Log",
                                             .frame = view->tabRects()[0],
                                             .isSelected = true,
                                             .tooltip = "Messages"}));
    EXPECT_EQ(items[1], (UIAccessibilityItem{.key = "close:log",
                                             .role = UIAccessibilityRole::button,
                                             .label = "Close Log",
                                             .frame = *view->closeButtonRect(0)}));
    EXPECT_EQ(view->accessibilityRole(), UIAccessibilityRole::tabGroup);

    // Docked, the close goes to the dock space: the panel closes there and the
    // view's own handler is not told.
    auto space = std::make_shared<DockSpace>("dock");
    space->addPanel(panel);
    space->dock("log", DockPositions::Edge{DockEdge::left, 0.5f});
    // The group holds its view weakly, so the lock and the cast can both come back empty; the
    // assertion stops the test before it is used.
    auto docked = std::dynamic_pointer_cast<TabView>(space->group("log")->view.lock());
    ASSERT_TRUE(docked);
    int viewTold = 0, panelTold = 0;
    docked->onClose = [&](const std::shared_ptr<DockPanel>&) { ++viewTold; };
    panel->onClose = [&] { ++panelTold; };
    docked->closeTab(0);
    EXPECT_FALSE(space->isOpen("log"));
    EXPECT_EQ(panelTold, 1);
    EXPECT_EQ(viewTold, 0);
}

TEST(TabViewInput, RemovalsAndHandlersDuringAGestureAreSurvived) {
    {
        TabInput t;
        t.press({32, 14});
        t.moveTo({40, 14});
        ASSERT_EQ(t.phase(), TabView::DragPhase::reordering);
        // The panel being dragged is the one removed, so its drag must end here; the move and
        // release that follow must not reorder B and C.
        t.view->removeTab(0);
        EXPECT_FALSE(t.view->drag()) << "the dragged panel's drag ends with it";
        t.moveTo({150, 14});
        t.release({150, 14});
        EXPECT_EQ(tabIds(*t.view), (std::vector<std::string>{"B", "C"}));
    }
    {
        TabInput t(true);
        const std::array<float, 2> closeA = tabCentreOf(*t.view->closeButtonRect(0));
        t.press(closeA);
        // B moves into A's place under the pointer. The pending close belongs to A's panel and not
        // to the position, so the release must leave B open.
        auto removed = t.view->removeTab(0);
        t.release(closeA);
        EXPECT_FALSE(t.view->pressedClose());
        EXPECT_EQ(t.view->tabs().size(), 2u) << "nothing more is closed";
    }
    {
        // The handler takes the view out of the tree and drops the last
        // reference while the press is being answered.
        TabInput t;
        // A weak reference does not keep the view alive, so it can show at the end that nothing
        // else still holds it.
        std::weak_ptr<TabView> weak = t.view;
        t.view->onSelect = [&](int64_t) {
            t.view->removeFromParent();
            t.view.reset();
        };
        // After this press t.view is empty, so the steps below may use the context but not helpers
        // that reach through the view.
        t.press({96, 14});
        t.moveTo({200, 14});
        t.release({200, 14});
        EXPECT_TRUE(weak.expired());
    }
    {
        TabInput t;
        // In the order BAC, index 1 is A itself, so the handler can remove the very panel being
        // dragged.
        t.view->onReorder = [&](const std::vector<std::shared_ptr<DockPanel>>&) { t.view->removeTab(1); };
        t.press({32, 14});
        t.moveTo({100, 14});
        t.moveTo({170, 14});
        t.release({170, 14});
        // An upper bound, because the number of tabs left depends on how many reorders fired; two
        // or fewer proves that at least one did.
        EXPECT_LE(t.view->tabs().size(), 2u);
    }
}
