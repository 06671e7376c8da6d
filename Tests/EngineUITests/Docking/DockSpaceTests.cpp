/*
 * Runs the dock space's operations and compares the arrangement they leave, mostly as a dockShape
 * string. Two more signals are watched: told, which shows whether the host heard of a change, and
 * the identity of a group's TabView, which changes when the space rebuilds its widgets. Docking,
 * focusing and closing act on registered panels, and a panel can be registered without being open,
 * so many cases turn on that difference.
 */
#include "DockRig.h"

#include "EngineUI/Controls/Button.h"
#include "EngineUI/Stack.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

using Access = DockSpaceTestAccess;

} // namespace

// Q was never registered, while B is registered but closed. Both have to be ignored without a
// report, and B's onClose must not run because B was not open.
TEST(DockSpace, UnknownAndClosedIdsChangeNothing) {
    DockRig r;
    int closes = 0;
    r.space->panel("B")->onClose = [&] { ++closes; };
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.told.clear();
    const std::string before = dockShape(*r.space);
    r.space->dock("Q", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->closePanel("Q");
    r.space->focusPanel("Q");
    r.space->removePanel("Q");
    r.space->closePanel("B");
    r.space->focusPanel("B");
    EXPECT_EQ(dockShape(*r.space), before);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(r.told.empty());
    EXPECT_FALSE(r.space->isHitTestable());
    EXPECT_EQ(r.space->panels().size(), 5u);
}

TEST(DockSpace, DockingFallsBackWhereItsAnchorIsClosedOrFloating) {
    struct Case {
        const char* what;
        DockPosition position;
        std::string shape;
    };
    // The given fraction is the share of the panel being docked. A tab beside a closed panel falls
    // back to the right of the tree with a share of 0.25. A split beside a closed panel keeps its
    // edge and share but is applied to the whole tree. A float is not split, so the panel joins
    // its group as a tab instead.
    const std::vector<Case> cases = {
             {"a tab beside a closed panel", DockPositions::Tab{"E", std::nullopt}, "h(0.75 [A*] | 0.25 [B*]) / [C*]"},
             {"a split beside a closed panel", DockPositions::Split{"E", DockEdge::top, 0.4f},
              "v(0.4 [B*] | 0.6 [A*]) / [C*]"},
             {"a split beside a floating panel", DockPositions::Split{"C", DockEdge::left, 0.4f}, "[A*] / [C B*]"},
             {"a tab beside a docked panel", DockPositions::Tab{"A", 0}, "[B* A] / [C*]"},
             {"a split beside a docked panel", DockPositions::Split{"A", DockEdge::bottom, 0.3f},
              "v(0.7 [A*] | 0.3 [B*]) / [C*]"},
    };
    for (const Case& c : cases) {
        DockRig r;
        // The tree is empty at this point, so A fills it and the 0.5 has no effect on the shape.
        r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
        r.space->dock("C", DockPositions::Floating{{10, 10, 300, 200}});
        r.space->dock("B", c.position);
        EXPECT_EQ(dockShape(*r.space), c.shape) << c.what;
        EXPECT_EQ(r.space->activeNode(), r.space->group("B")) << c.what;
    }
}

// The number names a gap in the strip as it stands before the panel is taken out. In [A B C D], 3
// is the gap between C and D; removing B shifts it left by one, so B ends at index 2. Position 4
// is the end, and C at 2 keeps its place but becomes active.
TEST(DockSpace, MovingWithinAGroupCountsPositionsAfterTheMove) {
    const std::vector<std::pair<std::pair<std::string, int64_t>, std::string>> cases = {
             {{"B", 3}, "[A C B* D]"}, {{"D", 1}, "[A D* B C]"}, {{"A", 4}, "[B C D A*]"}, {{"C", 2}, "[A B C* D]"}};
    for (const auto& [move, shape] : cases) {
        DockRig r;
        // The first round docks A beside itself while it is still closed, which falls back to
        // making it the first group.
        for (const char* id : {"A", "B", "C", "D"}) r.space->dock(id, DockPositions::Tab{"A", std::nullopt});
        ASSERT_EQ(dockShape(*r.space), "[A B C D*]");
        r.space->dock(move.first, DockPositions::Tab{"A", move.second});
        EXPECT_EQ(dockShape(*r.space), shape) << move.first << " to " << move.second;
    }
}

TEST(DockSpace, OnlyARaisedFloatTellsTheLayoutOfADock) {
    DockRig r;
    // Neither docking into the tree nor opening a new float is reported.
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Floating{{10, 10, 300, 200}});
    r.space->dock("C", DockPositions::Floating{{50, 50, 300, 200}});
    r.space->dock("D", DockPositions::Tab{"A", std::nullopt});
    EXPECT_TRUE(r.told.empty()) << "docking into the tree";
    // B's float lies behind C's. Docking into it brings it to the front, and that change of order
    // is what gets reported.
    r.space->dock("E", DockPositions::Tab{"B", std::nullopt});
    ASSERT_EQ(r.told.size(), 1u);
    EXPECT_EQ(dockShape(*r.space), "[A D*] / [C*] / [B E*]");
    EXPECT_EQ(r.told[0], r.space->currentLayout());
    // The raised window is drawn last.
    r.layout();
    auto windows = r.space->children();
    // One child stands for the tree and two for the floats.
    ASSERT_EQ(windows.size(), 3u);
    // Compares pointers: the window holds the same float object as the model, not a copy.
    EXPECT_EQ(std::dynamic_pointer_cast<DockFloatingWindow>(windows.back())->state, r.floats().back());
    r.told.clear();
    r.space->focusPanel("C");
    EXPECT_EQ(r.told.size(), 1u);
    EXPECT_EQ(dockShape(*r.space), "[A D*] / [B E*] / [C*]");
    r.space->focusPanel("C");
    EXPECT_EQ(r.told.size(), 1u) << "already frontmost";
}

TEST(DockSpace, ARegisteredReplacementStartsClosed) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Tab{"A", std::nullopt});
    // Holding the old view keeps its address from being reused, so the pointer comparison below
    // can be relied on.
    auto oldView = r.viewOf("A");
    r.space->addPanel(r.space->panel("A"));
    EXPECT_EQ(dockShape(*r.space), "[A B*]") << "the same object stays";
    EXPECT_NE(r.viewOf("A"), oldView) << "but is rebuilt";
    // A different object under the same id takes over the registration but not the place in the
    // tree, so A's tab disappears and B stays.
    auto second = dockLabelPanel("A");
    r.space->addPanel(second);
    EXPECT_EQ(dockShape(*r.space), "[B*]");
    EXPECT_EQ(r.space->panel("A"), second);
    EXPECT_TRUE(r.told.empty());

    int closes = 0;
    // Removing a panel takes it out of the arrangement without calling onClose or telling the
    // host, unlike closing it.
    r.space->panel("B")->onClose = [&] { ++closes; };
    r.space->removePanel("B");
    EXPECT_EQ(dockShape(*r.space), "-");
    EXPECT_EQ(r.space->panel("B"), nullptr);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(r.told.empty());
}

TEST(DockSpace, ClosingThroughATabsButtonTellsThePanelAndTheHost) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Split{"A", DockEdge::right, 0.5f});
    r.space->dock("C", DockPositions::Tab{"B", std::nullopt});
    // The button's rectangle is used as a pointer position below, so the view has to be laid out
    // first.
    r.layout();
    std::vector<std::string> order;
    // Records the state seen from inside the handler: the panel has to be out of the tree by the
    // time onClose runs.
    r.space->panel("C")->onClose = [&] { order.push_back(r.space->isOpen("C") ? "open" : "closed"); };
    auto view = r.viewOf("C");
    ASSERT_TRUE(view);
    const std::optional<UIRect> button = view->closeButtonRect(*view->index("C"));
    ASSERT_TRUE(button);
    r.click({button->x + button->width / 2, button->y + button->height / 2});
    EXPECT_EQ(order, Ids{"closed"});
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [B*])");
    // Closing one tab gives one report, and that report already lacks the closed panel.
    ASSERT_EQ(r.told.size(), 1u);
    EXPECT_EQ(r.told[0].panelIDs(), (Ids{"A", "B"}));
    EXPECT_TRUE(r.space->panel("C")) << "still registered";
    r.space->dock("C", DockPositions::Tab{"A", std::nullopt});
    EXPECT_TRUE(r.space->isOpen("C"));
}

TEST(DockSpace, HandlersThatRearrangeDuringACloseAreSurvived) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Tab{"A", std::nullopt});
    r.space->dock("C", DockPositions::Floating{{0, 0, 200, 200}});
    // Taken before the handlers are set, with B active, so it is the arrangement expected at the
    // end.
    const DockLayout saved = r.space->currentLayout();
    // Closing B closes A from within B's handler, and a report restores the saved layout, so the
    // tree is replaced while a close is still running.
    r.space->panel("B")->onClose = [&] { r.space->closePanel("A"); };
    int restores = 0;
    r.space->onLayoutChange = [&](const DockLayout&) {
        // The counter goes up on each report, but only the first three restore, which bounds any
        // loop between closing and restoring.
        if (restores++ < 3) r.space->restoreLayout(saved);
    };
    r.layout();
    // The local pointer keeps this view alive while closeTab runs, even though the restores
    // rebuild the views.
    auto view = r.viewOf("B");
    view->closeTab(*view->index("B"));
    r.layout();
    EXPECT_EQ(dockShape(*r.space), "[A B*] / [C*]");
    // B's close and the nested close of A have to account for at least two reports.
    EXPECT_GE(restores, 2);
}

TEST(DockSpace, AFocusedFieldInsideAPanelKeepsItsFocusAcrossRebuilds) {
    DockRig r;
    auto field = std::make_shared<TextField>("text", "", "field");
    auto column = std::make_shared<VStack>(
             4, CrossAlignment::stretch, EdgeInsets{},  "form",
             std::vector<std::shared_ptr<Widget>>{std::make_shared<Button>("Apply", Button::Role::normal, "apply"), field});
    r.space->addPanel(std::make_shared<DockPanel>("form", "Form", column, false, std::array<float, 2>{0, 0}));
    r.space->dock("form", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("A", DockPositions::Split{"form", DockEdge::right, 0.5f});
    r.layout();
    r.rig.context->focus(field, true);
    ASSERT_TRUE(field->isFocused());
    auto oldView = r.viewOf("form");
    // Setting the gap colour rebuilds even when the value is the same, which makes it a simple way
    // to force new views around the same content.
    r.space->setGapColor(std::nullopt);
    r.layout();
    EXPECT_NE(r.viewOf("form"), oldView);
    EXPECT_TRUE(field->isFocused());
    EXPECT_FALSE(r.rig.context->focusVisible());
    // A field that left the dock is not taken back in.
    r.space->closePanel("form");
    // The test still owns the field, so this checks lost focus and not a destroyed widget.
    EXPECT_FALSE(field->isFocused());
}

TEST(DockSpace, SettersRebuildOnlyWhenTheyShould) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    struct Set {
        const char* what;
        std::function<void(DockSpace&)> set;
        // True when viewOf has to return a different TabView after the setter.
        bool rebuilds;
    };
    // The setters run in order on one space, so the starting values 28 and 4 are met before
    // anything has changed them. NaN compares unequal even to itself, so setting it again still
    // counts as a change. The gap colour is not compared at all.
    const std::vector<Set> cases = {
             {"the same tab bar", [](DockSpace& s) { s.setTabBarHeight(28); }, false},
             {"another tab bar", [](DockSpace& s) { s.setTabBarHeight(30); }, true},
             {"the same divider", [](DockSpace& s) { s.setDividerThickness(4); }, false},
             {"a NaN divider", [](DockSpace& s) { s.setDividerThickness(std::nanf("")); }, true},
             {"the NaN divider again", [](DockSpace& s) { s.setDividerThickness(std::nanf("")); }, true},
             {"the same gap colour", [](DockSpace& s) { s.setGapColor(std::nullopt); }, true},
    };
    for (const Set& c : cases) {
        auto before = r.viewOf("A");
        c.set(*r.space);
        EXPECT_EQ(r.viewOf("A") != before, c.rebuilds) << c.what;
    }
    // The height set by the second case has to carry over into the views built by the later ones.
    EXPECT_EQ(r.viewOf("A")->tabBarHeight(), 30);
}
