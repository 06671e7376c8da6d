/*
 * Checks how TabView and DockPanel keep their state: which tab is selected, who owns a panel, how
 * wide the tabs are, and how far the strip and the content scroll. Tests of geometry mount the
 * view in a ControlRig for its theme, layout and scroll events, while those of the bare tab list
 * build the view alone. Widths and offsets come out of layout, so a change to style or selection
 * is followed by a layout before they are read. The expected numbers rest on a bar 28 points high
 * and a minimum tab width of 64, unless a test sets its own.
 */
#include "TabRig.h"

#include "../ProbeWidget.h"

#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

// The two flags of the rig's context after a change. The defaulted equality compares both at once,
// so a case that marks too much fails just like one that marks too little.
struct TabDirty {
    bool layout, paint;
    bool operator==(const TabDirty&) const = default;
};

// Runs the pending layout before clearing paintDirty, so that nothing the layout marks is counted
// as the change's doing. Only what the change itself sets is returned; no layout follows it, which
// would clear the layout flag again.
TabDirty tabSettleThen(ControlRig& rig, const std::function<void()>& change) {
    rig.context->layoutIfNeeded();
    rig.context->paintDirty = false;
    change();
    return {rig.context->layoutDirty, rig.context->paintDirty};
}

} // namespace

TEST(DockPanel, TellsItsOwnerOnlyWhatChangedAndForgetsAReleasedOwner) {
    ControlRig rig;
    auto panel = labelPanel("log", "Log");
    auto view = mount(rig, std::make_shared<TabView>(std::vector{panel}, 0, "tabs"), {0, 0, 300, 200});
    ASSERT_EQ(panel->owner(), view);
    const VectorIcon icon = *VectorIcon::named("search");
    struct Case {
        const char* what;
        std::function<void()> change;
        TabDirty want;
    };
    // The cases share one panel and run in order, each starting from what the one before left. "An
    // equal icon" and "the same caption" mark nothing because the case above has just set that
    // value. setClosable does not compare: passing the current false still asks for a repaint.
    const std::vector<Case> cases = {
             {"same title", [&] { panel->setTitle("Log"); }, {false, false}},
             {"new title", [&] { panel->setTitle("Output"); }, {true, true}},
             {"an icon", [&] { panel->setIcon(icon); }, {true, true}},
             {"an equal icon", [&] { panel->setIcon(*VectorIcon::named("search")); }, {false, false}},
             {"a caption", [&] { panel->setCaption("3 errors"); }, {false, true}},
             {"the same caption", [&] { panel->setCaption("3 errors"); }, {false, false}},
             {"closable unchanged", [&] { panel->setClosable(false); }, {false, true}},
             {"closable changed", [&] { panel->setClosable(true); }, {false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(tabSettleThen(rig, c.change), c.want) << c.what;

    // A panel without an owner still stores its new values but has nobody to notify, so the
    // context of the mounted view stays unmarked.
    auto loose = labelPanel("free", "Free");
    EXPECT_EQ(tabSettleThen(rig, [&] { loose->setTitle("Other"), loose->setClosable(true), loose->setCaption("c"); }),
              (TabDirty{false, false}));
    EXPECT_EQ(loose->title(), "Other");

    // Both strong references to the view have to go, the parent's and the local one. The panel
    // outlives the view here, and a null owner() afterwards shows that it does not keep its view
    // alive.
    view->removeFromParent();
    view.reset();
    EXPECT_EQ(panel->owner(), nullptr);
    panel->setTitle("After");  // tells nobody
}

TEST(TabView, EmptyViewAndTheInitialSelectionIsClamped) {
    ControlRig rig;
    // The initial index 3 cannot be clamped to a tab that does not exist, so the selection is
    // empty rather than 0. The measured height is the bar's 28 points alone.
    auto empty = mount(rig, std::make_shared<TabView>(std::vector<std::shared_ptr<DockPanel>>{}, 3, "empty"),
                       {0, 0, 300, 200});
    EXPECT_FALSE(empty->selectedIndex());
    EXPECT_TRUE(empty->tabRects().empty());
    EXPECT_FALSE(empty->tab({10, 10}));
    EXPECT_EQ(empty->measureContent(std::nullopt), (Widget::Size{0, 28}));
    EXPECT_EQ(empty->barOffset(), 0);
    EXPECT_EQ(empty->contentOverflow(), 0);
    EXPECT_EQ(empty->contentOffset(), 0);
    EXPECT_FALSE(empty->acceptsFocus());

    // The constructor clamps an index out of range, -5 to 0 and 99 to 2, where select() further
    // down ignores it.
    for (auto [given, want] : {std::pair<int64_t, int64_t>{-5, 0}, {99, 2}, {1, 1}}) {
        auto view = std::make_shared<TabView>(labelPanels({"A", "B", "C"}), given, "tabs");
        EXPECT_EQ(view->selectedIndex(), want) << given;
        // Contents of unselected tabs remain children of the view and are merely hidden, which is
        // why three children are counted whichever tab is selected.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(view->tabs()[i]->content()->isHidden(), int64_t(i) != want) << given << " " << i;
        EXPECT_EQ(view->children().size(), 3u);
        EXPECT_TRUE(view->clipsContent());
    }
}

TEST(TabView, SelectIsSilentAndSelectNextTellsAndWraps) {
    ControlRig rig;
    auto view = mount(rig, std::make_shared<TabView>(labelPanels({"A", "B", "C"}), 0, "tabs"), {0, 0, 400, 200});
    std::vector<int64_t> told;
    view->onSelect = [&](int64_t i) { told.push_back(i); };
    // The flag has to be down before the calls below, or the check that selecting the current
    // index leaves it alone would prove nothing.
    ASSERT_FALSE(view->revealSelection);
    view->select(0);
    EXPECT_FALSE(view->revealSelection) << "the selected index changes nothing";
    // Indices out of range are dropped, not clamped: with clamping, 99 would have selected tab 2.
    for (int64_t bad : {-5, 3, 99}) view->select(bad);
    EXPECT_EQ(view->selectedIndex(), 0);
    view->select(2);
    EXPECT_EQ(view->selectedIndex(), 2);
    EXPECT_TRUE(view->revealSelection);
    EXPECT_TRUE(told.empty());
    // From tab 2 a step forward wraps to 0, a step back wraps to 2 and another reaches 1, so the
    // handler hears 0, 2, 1. The select(2) above is missing from the list because select() does
    // not call onSelect.
    view->selectNext(true);
    view->selectNext(false);
    view->selectNext(false);
    EXPECT_EQ(told, (std::vector<int64_t>{0, 2, 1}));
    EXPECT_EQ(view->index("C"), 2);
    EXPECT_FALSE(view->index("D"));
    EXPECT_EQ(view->selectedTab()->id(), "B");
}

TEST(TabView, RemovalKeepsTheSelectionOnANeighbour) {
    struct Case {
        int64_t selected, removed;
        std::optional<int64_t> want;
        std::vector<std::string> left;
        std::string selectedId;
    };
    // Removing the selected last tab falls back to the one before it. Removing a selected middle
    // tab keeps index 1, which is now C. Removing a tab ahead of the selection lowers the index
    // from 1 to 0 so that B stays selected, and removing one behind it changes nothing.
    const std::vector<Case> cases = {
             {2, 2, 1, {"A", "B"}, "B"},
             {1, 1, 1, {"A", "C"}, "C"},
             {1, 0, 0, {"B", "C"}, "B"},
             {0, 2, 0, {"A", "B"}, "A"},
    };
    for (const Case& c : cases) {
        auto view = std::make_shared<TabView>(labelPanels({"A", "B", "C"}), c.selected, "tabs");
        // The removed panel is handed back fully detached, with neither owner nor parent for its
        // content, so that it can join another view.
        auto removed = view->removeTab(c.removed);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->owner(), nullptr);
        EXPECT_EQ(removed->content()->parent(), nullptr);
        EXPECT_EQ(tabIds(*view), c.left);
        EXPECT_EQ(view->selectedIndex(), c.want);
        EXPECT_EQ(view->selectedTab()->id(), c.selectedId);
        EXPECT_FALSE(view->selectedTab()->content()->isHidden());
    }
    // An index out of range returns null and leaves the tab in place. Taking the last tab leaves
    // no selection at all.
    auto one = std::make_shared<TabView>(labelPanels({"A"}), 0, "one");
    for (int64_t bad : {-5, 1, 99}) EXPECT_EQ(one->removeTab(bad), nullptr);
    EXPECT_TRUE(one->removeTab(0));
    EXPECT_FALSE(one->selectedIndex());
    EXPECT_FALSE(one->selectedTab());
}

TEST(TabView, MovingAndAddingKeepTheSelectedPanelAndTheOwnership) {
    auto view = std::make_shared<TabView>(labelPanels({"A", "B", "C"}), 0, "tabs");
    // The target is clamped, so 99 means the end, and the selection follows the panel: A moves
    // from 0 to 2 and the selected index with it. A source out of range is ignored instead, as the
    // loop below shows.
    view->moveTab(0, 99);
    EXPECT_EQ(tabIds(*view), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(view->selectedIndex(), 2);
    for (auto [from, to] : {std::pair<int64_t, int64_t>{-5, 0}, {99, 0}, {1, 1}}) view->moveTab(from, to);
    EXPECT_EQ(tabIds(*view), (std::vector<std::string>{"B", "C", "A"}));
    view->moveTab(2, -5);
    EXPECT_EQ(tabIds(*view), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(view->selectedIndex(), 0);

    auto other = std::make_shared<TabView>(labelPanels({"X", "Y"}), 1, "other");
    auto y = other->tabs()[1];
    // Adding a panel that another view holds takes it out of that view first. There Y was selected
    // at index 1, so the selection falls back to X at 0. Here Y arrives unselected, so A stays
    // selected and Y's content is hidden.
    view->addTab(y, 1, false);
    EXPECT_EQ(tabIds(*other), (std::vector<std::string>{"X"}));
    EXPECT_EQ(other->selectedIndex(), 0);
    EXPECT_EQ(tabIds(*view), (std::vector<std::string>{"A", "Y", "B", "C"}));
    EXPECT_EQ(view->selectedIndex(), 0);
    EXPECT_EQ(y->owner(), view);
    EXPECT_EQ(y->content()->parent(), view);
    EXPECT_EQ(view->children().back(), y->content()) << "contents join in the order added";
    EXPECT_TRUE(y->content()->isHidden());

    // Within the same view the panel is removed first; no index: the end.
    view->addTab(view->tabs()[0], std::nullopt, true);
    // Taking A out of A, Y, B, C leaves three tabs, so the end is index 3. The next call clamps -7
    // to 0, and Z going in at the front pushes the selected A on to 4.
    EXPECT_EQ(tabIds(*view), (std::vector<std::string>{"Y", "B", "C", "A"}));
    EXPECT_EQ(view->selectedIndex(), 3);
    view->addTab(labelPanel("Z", "Z"), -7, false);
    EXPECT_EQ(view->tabs()[0]->id(), "Z");
    EXPECT_EQ(view->selectedIndex(), 4);

    // The owner must be known straight after construction, with no mount or layout in between. No
    // shared_ptr to the view exists until make_shared returns, so a constructor cannot simply
    // store one in its panels.
    auto held = std::make_shared<TabView>(labelPanels({"P"}), 0, "held");
    EXPECT_EQ(held->tabs()[0]->owner(), held);
}

TEST(TabView, ClosingWithoutADockRemovesThenTellsTheViewThenThePanel) {
    auto view = std::make_shared<TabView>(labelPanels({"A", "B"}, true), 0, "tabs");
    std::vector<std::string> log;
    // Records the panel's owner and the tab count at the moment of the call. "free 1" therefore
    // proves that the removal was complete before the view's handler ran.
    view->onClose = [&](const std::shared_ptr<DockPanel>& p) {
        log.push_back("view " + p->id() + (p->owner() ? " owned" : " free") + " " + std::to_string(view->tabs().size()));
    };
    view->tabs()[1]->onClose = [&] { log.push_back("panel B"); };
    for (int64_t bad : {-5, 2, 99}) view->closeTab(bad);
    EXPECT_TRUE(log.empty());
    view->closeTab(1);
    EXPECT_EQ(log, (std::vector<std::string>{"view B free 1", "panel B"}));
}

TEST(TabView, TabsShrinkInProportionThenTheStripScrolls) {
    ControlRig rig;
    const float pad = rig.theme().controlPaddingX;
    const std::vector<std::string> titles = {"Inspector panel", "Hierarchy view", "Console output"};
    auto view = mount(rig, std::make_shared<TabView>(labelPanels(titles), 1, "tabs"), {0, 0, 600, 200});
    std::vector<float> natural;
    for (const std::string& t : titles) natural.push_back(2 * pad + rig.pixelWidth(t, rig.theme().fontSize));
    ASSERT_EQ(view->tabWidths().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(view->tabWidths()[i], natural[i]);
    const float sum = natural[0] + natural[1] + natural[2];
    // Guards the test's own premise: if a tab shrunk to 80 percent fell below the 64 point
    // minimum, it would stop there and the proportional widths expected below would be wrong.
    ASSERT_GT(*std::min_element(natural.begin(), natural.end()) * 0.8f, 64);

    view->modifyStyle([&](LayoutStyle& s) { s.width = sum * 0.8f; });
    rig.context->layoutIfNeeded();
    const float width = view->frame().width;  // snapped to a whole point
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(view->tabWidths()[i], natural[i] * width / sum, 1e-3) << i;
    EXPECT_EQ(view->barOffset(), 0);

    // Below the minimum the tabs stop at it and the strip scrolls.
    view->modifyStyle([&](LayoutStyle& s) { s.width = 150; });
    rig.context->layoutIfNeeded();
    // Three tabs of 64 take 192 points in a view of 150, leaving 42 to scroll. The selected middle
    // tab spans 64 to 128 and already shows, so nothing moves. The wheel's -500 is then clamped to
    // 42, and 12 the other way gives 30.
    for (float w : view->tabWidths()) EXPECT_FLOAT_EQ(w, 64);
    EXPECT_EQ(view->barOffset(), 0) << "the selected tab already shows";
    rig.context->synthesizeScroll({20, 10}, {0, -500});
    EXPECT_FLOAT_EQ(view->barOffset(), 64 * 3 - 150) << "a vertical wheel over the strip scrolls it";
    rig.context->synthesizeScroll({20, 10}, {0, 12});
    EXPECT_FLOAT_EQ(view->barOffset(), 64 * 3 - 150 - 12);

    // A tab scrolled out to the left aligns with the left edge, one out to
    // the right with the right edge, and one in view changes nothing.
    view->select(0);
    // At offset 30 the first tab is partly hidden, so revealing it returns to 0. The third ends at
    // 192, and 192 - 150 gives 42. The second spans 64 to 128, inside the visible 42 to 192, and
    // keeps that offset.
    rig.context->layoutIfNeeded();
    EXPECT_EQ(view->barOffset(), 0);
    view->select(2);
    rig.context->layoutIfNeeded();
    EXPECT_FLOAT_EQ(view->barOffset(), 64 * 3 - 150);
    view->select(1);
    rig.context->layoutIfNeeded();
    EXPECT_FLOAT_EQ(view->barOffset(), 64 * 3 - 150);

    view->setMaxTabWidth(50);
    view->setMinTabWidth(80);
    rig.context->layoutIfNeeded();
    for (float w : view->tabWidths()) EXPECT_FLOAT_EQ(w, 50) << "the largest width wins";
}

TEST(TabView, ClosableAndIconTabsReserveRoomAndTheCloseButtonIsLarger) {
    ControlRig rig;
    auto plain = labelPanel("plain", "Plain");
    auto closable = labelPanel("closable", "Plain", true);
    auto icon = labelPanel("icon", "Plain");
    icon->setIcon(*VectorIcon::named("search"));
    auto view = mount(rig, std::make_shared<TabView>(std::vector{plain, closable, icon}, 0, "tabs"), {0, 0, 600, 200});
    // Without this the short titles could be raised to the default minimum, hiding the extra room
    // that the cross and the icon ask for.
    view->setMinTabWidth(0);
    rig.context->layoutIfNeeded();
    const float base = 2 * rig.theme().controlPaddingX + rig.pixelWidth("Plain", rig.theme().fontSize);
    EXPECT_FLOAT_EQ(view->tabWidths()[0], base);
    EXPECT_FLOAT_EQ(view->tabWidths()[1], base + 20);
    EXPECT_FLOAT_EQ(view->tabWidths()[2], base + rig.theme().iconSize - 2 + 6);
    EXPECT_FALSE(view->closeButtonRect(0));
    const UIRect r = view->tabRects()[1];
    const std::optional<UIRect> button = view->closeButtonRect(1);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->width, 24) << "the theme's hit size";
    // The button's centre lies 14 points in from the tab's right edge. With 12 points on either
    // side, it reaches from 26 to 2 points before that edge.
    EXPECT_FLOAT_EQ(button->x + 12, r.x + r.width - 6 - 8);
    for (int64_t bad : {-5, 3, 99}) EXPECT_FALSE(view->closeButtonRect(bad));
    // Shorter widths than tabs (before the next layout) give fewer rectangles.
    view->addTab(labelPanel("late", "Late", true), std::nullopt, false);
    // The rectangles are built from the widths of the last layout, so the fourth tab has none yet,
    // and its close button has none either although the panel is closable.
    EXPECT_EQ(view->tabRects().size(), 3u);
    EXPECT_FALSE(view->closeButtonRect(3));
    EXPECT_FALSE(view->tab({599, 10}));
}

TEST(TabView, OverflowingContentScrollsInsideTheViewAndTheBarCanTakeItAll) {
    // Half points are device pixels at scale 2.
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    std::vector<std::shared_ptr<Widget>> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(std::make_shared<Probe>("row" + std::to_string(i), Widget::Size{100, 20}));
    auto column = std::make_shared<VStack>(0, CrossAlignment::stretch, EdgeInsets(), "column", rows);
    auto tall = std::make_shared<DockPanel>("tall", "Tall", column, false, std::array<float, 2>{0, 0});
    auto view = mount(rig, std::make_shared<TabView>(std::vector{tall, labelPanel("s", "Short")}, 0, "tabs"),
                      {0, 0, 300, 128});
    // Twelve rows of 20 make 240 points, below a bar of 28 in a view of 128, so 140 points
    // overflow. Scrolling by 30 moves the column's top from 28 to -2.
    EXPECT_FLOAT_EQ(view->contentOverflow(), 28 + 240 - 128);
    EXPECT_EQ(column->frame(), UIRect(0, 28, 300, 240));
    rig.context->synthesizeScroll({100, 60}, {0, -30});
    EXPECT_FLOAT_EQ(view->contentOffset(), 30);
    EXPECT_EQ(column->frame().y, -2);
    rig.context->synthesizeScroll({100, 60}, {-30, 0});
    EXPECT_FLOAT_EQ(view->contentOffset(), 30) << "a horizontal wheel over the content is not taken";
    rig.context->synthesizeScroll({100, 60}, {0, -1000});
    EXPECT_FLOAT_EQ(view->contentOffset(), 140);
    // Rectangles are measured from the view's top, where the content area spans 28 to 128. One
    // from 100 to 110 already shows and returns false. One from 20 to 30 starts 8 points too high,
    // so the offset drops from 140 to 132.
    EXPECT_FALSE(view->scrollToReveal({0, 100, 10, 10}));
    EXPECT_TRUE(view->scrollToReveal({0, 20, 10, 10}));
    EXPECT_FLOAT_EQ(view->contentOffset(), 132);

    // Half a point counts as fitting and the offset returns to 0.
    view->modifyStyle([](LayoutStyle& s) { s.height = 28 + 240 - 0.5f; });
    rig.context->layoutIfNeeded();
    EXPECT_EQ(view->contentOverflow(), 0);
    EXPECT_EQ(view->contentOffset(), 0);

    // The height is stored as given and limited to the view's frame when the bar is laid out,
    // which leaves no room for content. A negative height becomes 0, while NaN keeps the previous
    // value.
    view->setTabBarHeight(500);
    rig.context->layoutIfNeeded();
    EXPECT_EQ(view->barRect().height, view->frame().height);
    EXPECT_EQ(view->contentArea().height, 0);
    view->setTabBarHeight(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(view->tabBarHeight(), 500) << "a value that is not finite is ignored";
    view->setTabBarHeight(-3);
    EXPECT_EQ(view->tabBarHeight(), 0);
}

TEST(TabView, BottomStopsAtScrollingViewsAndSkipsAbsoluteChildren) {
    auto root = std::make_shared<Widget>("root");
    root->setFrame({0, 0, 100, 50});
    auto deep = std::make_shared<Widget>("deep");
    deep->setFrame({0, 0, 10, 80});
    auto floating = std::make_shared<Widget>("floating");
    floating->setFrame({0, 0, 10, 500});
    floating->setStyle(LayoutStyle{.position = AbsolutePosition{}});
    auto hidden = std::make_shared<Widget>("hidden");
    hidden->setFrame({0, 0, 10, 600});
    hidden->setHidden(true);
    auto scroller = std::make_shared<ScrollView>(std::make_shared<Widget>("inner"), "scroll");
    scroller->setFrame({0, 0, 10, 40});
    scroller->children()[0]->setFrame({0, 0, 10, 900});
    root->addChildren({deep, floating, hidden, scroller});
    // The frames are set by hand, so no layout is needed. The child ending at 80 reaches below the
    // root's own 50 and wins; the absolute one at 500, the hidden one at 600 and the scroller's
    // inner 900 are all passed over, and the scroller counts with its own 40.
    EXPECT_EQ(TabView::bottom(*root), 80);
}

TEST(TabView, BadSizesAndTitlesLayOutWithoutFault) {
    ControlRig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto view = mount(rig, std::make_shared<TabView>(labelPanels({std::string(10000, 'W'), "", "B"}, true), 0, "tabs"),
                      {0, 0, 300, 200});
    // The long title is cut to the largest width and alone shrinks.
    EXPECT_EQ(view->tabWidths(), (std::vector<float>{300 - 128, 64, 64}));
    for (UIRect f : {UIRect(0, 0, 0, 200), UIRect(nan, nan, nan, nan), UIRect(0, 0, 300, nan)}) {
        // Sets the frame directly and lays out by hand, so the zero and NaN sizes reach the view's
        // own arithmetic without a parent's layout in between.
        view->setFrame(f);
        view->layoutChildren();
        EXPECT_TRUE(std::isfinite(view->barOffset()));
        EXPECT_TRUE(std::isfinite(view->contentOffset()));
        EXPECT_TRUE(view->barRect().isFinite());
        for (float w : view->tabWidths()) EXPECT_TRUE(std::isfinite(w));
        EXPECT_FALSE(view->tab({nan, nan}));
        // Goes back to a usable frame, so that each bad one is met from a sound state and not from
        // the leftovers of the one before.
        view->setFrame({0, 0, 300, 200});
        view->layoutChildren();
    }
}
