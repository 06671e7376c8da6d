/*
 * Checks the widgets built from the dock tree and the way user actions on them return to it. A
 * rebuild makes tab views, split views and floating windows from the nodes, and layout then gives
 * them frames. Presses, divider moves and tab callbacks change the nodes in turn, and layout
 * changes are reported to the host. Most tests therefore dock panels, lay out, clear `told` and
 * then act. The last test follows the whole way out to a saved file and back.
 */
#include "DockRig.h"

#include "EngineCore/Files/AtomicWrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quarn;
using namespace quarn::test;

namespace {

using Access = DockSpaceTestAccess;

} // namespace

TEST(DockViews, GroupsShowTheirRegisteredPanelsWithTheActiveSelected) {
    // B and A2 are left unregistered on purpose: the tree may name them, but no tab can be shown
    // for them.
    DockRig r(Ids{"A", "C", "D"});
    r.root() = DockNode::makeSplit(Axis::horizontal,
                                   {DockNode::makeGroup({"A", "B", "C"}, "C"), DockNode::makeGroup({"D", "A2"})}, {});
    // Cleared by hand so that the group reaches the rebuild with no active panel; its view then
    // selects the first tab.
    r.root()->children[1]->active.reset();
    r.space->rebuild();
    auto first = std::dynamic_pointer_cast<TabView>(r.root()->children[0]->view.lock());
    auto second = std::dynamic_pointer_cast<TabView>(r.root()->children[1]->view.lock());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(tabIds(*first), (Ids{"A", "C"}));
    // The index counts shown tabs, not stored ids: C is third in the group but second in the view,
    // because B is skipped.
    EXPECT_EQ(first->selectedIndex(), 1);
    EXPECT_EQ(second->selectedIndex(), 0);
    EXPECT_EQ(first->name(), "dockGroup");
    EXPECT_EQ(first->dock.lock(), r.space);
    auto split = std::dynamic_pointer_cast<SplitView>(r.root()->view.lock());
    ASSERT_TRUE(split);
    EXPECT_EQ(split->name(), "dockSplit");
    EXPECT_TRUE(split->dividerUsesThemeColor());
    EXPECT_EQ(split->defaultFractions, (std::vector<float>{0.5f, 0.5f}));
}

TEST(DockViews, MinimumSizesAddUpAlongTheAxis) {
    DockRig r(Ids{});
    r.space->addPanel(dockLabelPanel("P", {200, 100}));
    r.space->addPanel(dockLabelPanel("Q", {150, 180}));
    r.space->addPanel(dockLabelPanel("R", {200, 100}));
    r.space->addPanel(dockLabelPanel("S", {150, 180}));
    auto pq = DockNode::makeGroup({"P", "Q", "unknown"});
    // A group needs the largest width and height among its panels, plus the tab bar in height: 200
    // wide and 180 + 28 = 208 high. The unregistered id adds nothing.
    EXPECT_EQ(Access::minSize(*r.space, *pq), (std::array<float, 2>{200, 208}));
    auto h = DockNode::makeSplit(Axis::horizontal, {pq, DockNode::makeGroup({"R", "S"})}, {});
    // Along the axis the children add up with the 4 wide divider, 200 + 4 + 200 = 404; across it
    // the larger one counts. Turned vertical, the height becomes 208 + 4 + 208 = 420.
    EXPECT_EQ(Access::minSize(*r.space, *h), (std::array<float, 2>{404, 208}));
    h->axis = Axis::vertical;
    EXPECT_EQ(Access::minSize(*r.space, *h), (std::array<float, 2>{200, 420}));
    r.root() = h;
    r.space->rebuild();
    // The split view gets one minimum per child, measured along its own axis and without the
    // divider.
    EXPECT_EQ(std::dynamic_pointer_cast<SplitView>(h->view.lock())->minSizes(), (std::vector<float>{208, 208}));
}

TEST(DockViews, FloatingFramesAreClampedIntoReach) {
    DockRig r;
    struct Case {
        UIRect given;
        bool fully;
        UIRect out;
    };
    // The size is raised to at least 160 by 100 first, and the position is limited with that new
    // size. Without `fully`, 60 of the width must stay in reach: 60 - 160 = -100 on the left and
    // 800 - 60 = 740 on the right. Vertically the top stays at 0 or below and 30 remain visible:
    // 600 - 30 = 570. With `fully` the whole frame has to fit, which gives 800 - 300 = 500 and 600
    // - 200 = 400.
    const std::vector<Case> cases = {{{-500, -50, 100, 80}, false, {-100, 0, 160, 100}},
                                     {{-500, -50, 100, 80}, true, {0, 0, 160, 100}},
                                     {{790, 590, 300, 200}, false, {740, 570, 300, 200}},
                                     {{790, 590, 300, 200}, true, {500, 400, 300, 200}}};
    for (const Case& c : cases) EXPECT_EQ(r.space->clampedFloatingFrame(c.given, c.fully), c.out) << c.given.x;

    r.resize(50, 20);
    // No frame of the minimum size fits into 50 by 20, so `fully` cannot be met. The result is the
    // same for all three positions and equals the reach limits, 50 - 60 and 20 - 30, both -10.
    for (const UIRect& given : {UIRect{0, 0, 10, 10}, UIRect{400, 300, 500, 500}, UIRect{-90, 7, 200, 1}}) {
        const UIRect out = r.space->clampedFloatingFrame(given, true);
        EXPECT_EQ(out.x, -10);
        EXPECT_EQ(out.y, -10);
        EXPECT_GE(out.width, 160);
        EXPECT_GE(out.height, 100);
    }
}

TEST(DockViews, WindowsShowShrunkWithoutTouchingTheStoredFrame) {
    DockRig r;
    // The padding moves the content to (20, 10) and leaves 800 by 600 of the 820 by 610.
    r.space->setPadding(EdgeInsets{10, 20, 0, 0});
    r.resize(820, 610);
    r.space->dock("A", DockPositions::Floating{{100, 100, 1000, 700}});
    r.layout();
    ASSERT_EQ(r.space->children().size(), 1u);
    // The window asks for 1000 by 700 and is shown with the full content size. The stored frame
    // checked next keeps the wish, so the shrinking never reaches the saved layout.
    EXPECT_EQ(r.space->children()[0]->frame(), (UIRect{20, 10, 800, 600}));
    EXPECT_EQ(r.floats()[0]->frame, (UIRect{100, 100, 1000, 700}));
    EXPECT_EQ(r.space->measureContent(std::nullopt), (Widget::Size{0, 0})) << "windows add no size";
    auto window = std::dynamic_pointer_cast<DockFloatingWindow>(r.space->children()[0]);
    EXPECT_EQ(window->name(), "dockFloating");
    EXPECT_EQ(window->resizeBand, 5);
    // The content sits 1 inside the window on each side.
    EXPECT_EQ(window->children()[0]->frame(), (UIRect{21, 11, 798, 598}));

    // A frame that is not finite is stored as 0, so the layout stays writable.
    r.space->dock("B", DockPositions::Floating{{NAN, 5, INFINITY, 200}});
    // Only the parts that are not finite are replaced; the 5 and the 200 stay as given.
    EXPECT_EQ(r.floats().back()->frame, (UIRect{0, 5, 0, 200}));
    EXPECT_NO_THROW(r.space->currentLayout().jsonData());
}

TEST(DockViews, PressesRaiseTheFrontWindowOrActivateTheGroupUnderThem) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Split{"A", DockEdge::right, 0.5f});
    r.space->dock("C", DockPositions::Floating{{100, 100, 300, 200}});
    r.space->dock("D", DockPositions::Floating{{200, 150, 300, 200}});
    r.space->dock("E", DockPositions::Floating{{600, 400, 180, 150}});
    r.space->focusPanel("A");
    r.layout();
    r.told.clear();
    // Over C and D, in D's content: only E moves nowhere, D is already in front of C.
    r.space->focusPanel("C");
    ASSERT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [B*]) / [D*] / [E*] / [C*]");
    r.told.clear();
    // The point lies inside both C, which ends at (400, 300), and D, which starts at (200, 150).
    // The front window has to take the press, although D also covers the point.
    r.press({390, 290});
    r.release({390, 290});
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [B*]) / [D*] / [E*] / [C*]") << "C is frontmost";
    EXPECT_EQ(r.space->activeNode(), r.space->group("C"));
    // Past C's right end at 400, so only D is hit; it moves to the end of the list and its group
    // becomes active.
    r.press({450, 320});
    r.release({450, 320});
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [B*]) / [E*] / [C*] / [D*]");
    EXPECT_EQ(r.space->activeNode(), r.space->group("D"));
    // `told` was last cleared before the press on C, so the single report belongs to raising D:
    // pressing the window already in front reports nothing.
    EXPECT_EQ(r.told.size(), 1u);
    r.told.clear();

    // On B's tab bar, clear of every window: B's group is active, nothing is raised.
    r.press({434, 14});
    r.release({434, 14});
    EXPECT_EQ(r.space->activeNode(), r.space->group("B"));
    EXPECT_EQ(r.space->activeGroup(), r.viewOf("B"));
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [B*]) / [E*] / [C*] / [D*]");
    // Which group is active changes here without a report, as neither the tree nor the window
    // order has changed.
    EXPECT_TRUE(r.told.empty());

    // On the divider between A and B, below every window: the active group stays, and it repaints.
    const UIRect a = r.viewOf("A")->frame();
    // Cleared first, so that the flag can only come from the press itself.
    r.rig.context->paintDirty = false;
    r.press({a.x + a.width + 1, 580});
    EXPECT_TRUE(r.rig.context->paintDirty);
    r.release({a.x + a.width + 1, 580});
    EXPECT_EQ(r.space->activeNode(), r.space->group("B"));
}

TEST(DockViews, TheAccentBarFollowsTheActiveGroup) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Split{"A", DockEdge::right, 0.5f});
    r.space->dock("C", DockPositions::Split{"B", DockEdge::bottom, 0.5f});
    r.layout();
    const UITheme& th = r.rig.theme();
    // Finds the 2 high fill along the top of the group's selected tab and returns its colour. If
    // there is none it returns a default colour, so the comparison in the loop decides the result.
    auto barOf = [&](const std::string& id) {
        auto view = r.viewOf(id);
        const UIRect t = view->tabRects()[size_t(*view->selectedIndex())];
        for (const UIDrawCommand& c : commandsOf(r.rig.paint(*view), UIDrawCommand::Kind::fill))
            if (c.rect == UIRect{t.x, t.y, t.width, 2}) return colorOf(c);
        return UIColor{};
    };
    for (const std::string active : {"B", "A", "C"}) {
        r.space->focusPanel(active);
        // No widget has keyboard focus, so the colour must follow the space's active group.
        ASSERT_EQ(r.rig.context->focusedWidget(), nullptr);
        for (const std::string id : {"A", "B", "C"})
            EXPECT_EQ(barOf(id), id == active ? th.accent : th.controlBorder) << id << " with " << active << " active";
    }
}

TEST(DockViews, UserChangesFlowBackWithoutARebuild) {
    DockRig r;
    r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
    r.space->dock("B", DockPositions::Tab{"A", std::nullopt});
    r.space->dock("C", DockPositions::Split{"A", DockEdge::right, 0.5f});
    r.layout();
    r.told.clear();
    auto view = r.viewOf("A");
    auto split = std::dynamic_pointer_cast<SplitView>(r.root()->view.lock());
    split->moveDivider(0, 300);
    ASSERT_EQ(r.told.size(), 1u);
    const DockLayout taken = r.space->currentLayout();
    const auto& fractions = std::get<DockLayout::Split>(taken.root->value).fractions;
    // The divider takes 4 of the 800, so the left share is 300 of the remaining 796, about 0.377.
    EXPECT_NEAR(fractions[0], 300.0f / 796, 1e-4);
    EXPECT_EQ(r.viewOf("A"), view) << "no rebuild";
    // Calls the callback directly, as a click on the first tab would; the node must follow and the
    // host must be told.
    view->onSelect(0);
    EXPECT_EQ(r.space->group("A")->active, "A");
    EXPECT_EQ(r.told.size(), 2u);
    // Copies, so that both callbacks can still be called after the view has been let go.
    auto reorder = view->onReorder;
    auto select = view->onSelect;
    const std::vector<std::shared_ptr<DockPanel>> order{r.space->panel("B"), r.space->panel("A")};
    reorder(order);
    // The callback receives panels, while the node stores their ids in the new order.
    EXPECT_EQ(r.space->group("A")->panels, (Ids{"B", "A"}));
    EXPECT_EQ(r.told.size(), 3u);
    // Once the group is discarded, a reorder still tells the host, a selection does not.
    r.space->closePanel("C");
    r.told.clear();
    // Drops the test's own hold on the old view before the late calls.
    view.reset();
    reorder(order);
    EXPECT_EQ(r.told.size(), 1u);
    select(1);
    EXPECT_EQ(r.told.size(), 1u);
}

TEST(DockViews, AHostThatSavesEveryChangeGetsItsArrangementBackAfterARestart) {
    // The process id in the name keeps test runs at the same time from sharing a directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("dockHost-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "layout.json";
    auto host = [&](DockRig& r) {
        // Each change rewrites the whole file, so the last report alone has to describe the
        // complete arrangement.
        r.space->onLayoutChange = [&](const DockLayout& l) { writeFileAtomically(file, l.jsonData()); };
    };
    DockLayout before;
    {
        DockRig r;
        host(r);
        r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
        r.space->dock("B", DockPositions::Split{"A", DockEdge::right, 0.4f});
        r.space->dock("C", DockPositions::Split{"B", DockEdge::bottom, 0.3f});
        r.space->dock("D", DockPositions::Tab{"A", 0});
        r.space->dock("E", DockPositions::Floating{{30, 40, 250, 180}});
        // The divider move below is given in pixels, so the split needs its size before it can
        // become a share.
        r.layout();
        std::dynamic_pointer_cast<SplitView>(r.root()->view.lock())->moveDivider(0, 250);
        // D was put in at index 0, in front of A, so index 1 selects A. This is the last change,
        // and the file must contain it too.
        r.viewOf("A")->onSelect(1);
        before = r.space->currentLayout();
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The first rig is gone by now, so the arrangement can only come from the file.
    DockRig restarted;
    restarted.space->restoreLayout(DockLayout::decode(text.str()));
    // Compares the whole layout, so shares, tab order, active tabs and the floating frame must all
    // survive the writing and reading.
    EXPECT_EQ(restarted.space->currentLayout(), before);
    std::filesystem::remove_all(dir);
}
