/*
 * Drives tab drags over a dock space with known pixel positions and checks where a drop would
 * land, what is drawn meanwhile and what the release changes. A drag runs from beginTabDrag
 * through updateTabDrag, which sets the preview, to endTabDrag, whose flag separates a commit from
 * a cancel. Layout reports pile up in `told`, so tests clear it before the step they measure.
 * dockShape writes the tree as text: h or v with shares for a split, brackets for a group, a star
 * for the active panel and a slash before a floating group. A rebuild ends a running drag, so
 * setup has to come before the begin.
 */
#include "DockRig.h"

#include "Support/UIDrawDump.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

using Access = DockSpaceTestAccess;
using Target = std::optional<DockDropTarget>;
using DT = DockDropTarget;

// Content (0, 0, 1000, 800) split into [A B] at (0, 0, 498, 800) and [C] at
// (502, 0, 498, 800), tab bars 28 high; D and E registered, closed.
struct DragRig : DockRig {
    // The order matters: the tree is put in place by hand, rebuild makes the widgets for it, and
    // layout gives them the frames that the tests aim at. Empty fractions mean equal shares, so
    // each side gets (1000 - 4) / 2 = 498 beside a 4 wide divider. Clearing `told` last keeps the
    // setup out of the counts.
    DragRig() {
        resize(1000, 800);
        root() = DockNode::makeSplit(Axis::horizontal,
                                     {DockNode::makeGroup({"A", "B"}), DockNode::makeGroup({"C"})}, {});
        space->rebuild();
        layout();
        told.clear();
    }
    // Read from the root on each call, because a commit may reshape the tree. It needs a split at
    // the root, and after a commit index 0 need not be the group it was before.
    std::shared_ptr<DockNode> left() { return root()->children[0]; }
    std::shared_ptr<DockNode> right() { return root()->children[1]; }
    // The drag starts from the view that shows the panel now, so the tree has to be built before
    // this is called.
    void begin(const std::string& id) { space->beginTabDrag(space->panel(id), viewOf(id)); }
    // Records only what the space draws in front of its content, one line per command. An empty
    // result therefore means that no drag visual is left.
    std::vector<std::string> foreground() {
        rig.list.beginFrame(1000, 800, 1);
        DrawRecording recording(rig.list);
        space->drawForeground(rig.list, space->theme());
        return dumpLines(recording.commands);
    }
};

} // namespace

TEST(DockTabDrag, TargetsAndPreviewsFollowTheSearchOrder) {
    DragRig r;
    ASSERT_EQ(r.viewOf("A")->frame(), (UIRect{0, 0, 498, 800}));
    ASSERT_EQ(r.viewOf("C")->frame(), (UIRect{502, 0, 498, 800}));
    // The same point gives a tab target further down, once A is being dragged, so the empty answer
    // here comes from the missing drag alone.
    EXPECT_EQ(r.space->dropTarget({250, 400}), std::nullopt) << "no drag, no target";
    r.begin("A");
    ASSERT_TRUE(r.space->isDraggingTab());
    const UIRect firstTab = r.viewOf("A")->tabRects()[0];
    struct Case {
        const char* what;
        Widget::Point at;
        Target target;
        // Left empty where a case is only about the target.
        std::optional<UIRect> preview;
    };
    // A tab index counts the tabs whose centre lies left of the pointer, with the dragged one
    // still included: 0 on the first centre, 1 half a pixel past it, 2 after both. Tab bars win
    // over the edge bands, and the bands win over the group bodies. An edge preview takes a
    // quarter of the content, 250 of 1000, and a split preview half of the group: 502 + 249 = 751.
    // A floating frame starts 40 left of and 14 above the pointer and is pushed back inside, so x
    // = 1200 gives 1000 - 420 = 580.
    const std::vector<Case> cases = {
             {"the left bar, within the top band", {250, 10}, DT{DockDropTargets::Tab{r.left(), 2}}, UIRect{0, 0, 498, 800}},
             {"on the first tab's centre", {firstTab.x + firstTab.width * 0.5f, 10}, DT{DockDropTargets::Tab{r.left(), 0}}, {}},
             {"just right of it", {firstTab.x + firstTab.width * 0.5f + 0.5f, 10}, DT{DockDropTargets::Tab{r.left(), 1}}, {}},
             {"the left band", {10, 400}, DT{DockDropTargets::Edge{DockEdge::left}}, UIRect{0, 0, 250, 800}},
             {"the bottom of the left body", {250, 700}, DT{DockDropTargets::Split{r.left(), DockEdge::bottom}}, UIRect{0, 400, 498, 400}},
             {"the middle of the left body", {250, 400}, DT{DockDropTargets::Tab{r.left(), 2}}, UIRect{0, 0, 498, 800}},
             {"the right quarter of the other group", {900, 400}, DT{DockDropTargets::Split{r.right(), DockEdge::right}}, UIRect{751, 0, 249, 800}},
             {"the other group's bar", {600, 10}, DT{DockDropTargets::Tab{r.right(), 1}}, UIRect{502, 0, 498, 800}},
             {"the right band", {990, 400}, DT{DockDropTargets::Edge{DockEdge::right}}, UIRect{750, 0, 250, 800}},
             {"the corner: left before top", {5, 795}, DT{DockDropTargets::Edge{DockEdge::left}}, {}},
             {"on the divider", {500, 400}, DT{DockDropTargets::Floating{{460, 386, 420, 320}}}, UIRect{460, 386, 420, 320}},
             {"outside to the right", {1200, 300}, DT{DockDropTargets::Floating{{580, 286, 420, 320}}}, {}},
             {"not a number", {NAN, 300}, std::nullopt, {}},
             {"infinity", {250, INFINITY}, std::nullopt, {}},
             {"minus infinity", {-INFINITY, 300}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        r.space->updateTabDrag(c.at);
        EXPECT_EQ(r.space->dropTarget(c.at), c.target) << c.what;
        // A case with a target but no preview skips this check. A case without a target still runs
        // it, and then the preview has to be empty as well.
        if (c.preview || !c.target) {
            EXPECT_EQ(r.space->dropPreview(), c.preview) << c.what;
        }
    }
    // One drag has passed over all the points by now, so this also shows that hovering neither
    // moves a panel nor reports a layout.
    EXPECT_TRUE(r.told.empty()) << "nothing changes before the release";
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A* B] | 0.5 [C*])");
}

TEST(DockTabDrag, CommitsMoveThePanelWithTheirFractions) {
    struct Case {
        Widget::Point at;
        const char* shape;
    };
    // A leaves its group first and B stays behind. A drop at the content's edge takes 0.25 of the
    // whole and scales the others by 0.75, so 0.5 becomes 0.375. A drop on a group's side halves
    // only that group's share, so C's 0.5 becomes 0.25 and 0.25. Below B the axis differs, so a
    // nested vertical split appears inside the left share.
    const std::vector<Case> cases = {
             {{990, 400}, "h(0.375 [B*] | 0.375 [C*] | 0.25 [A*])"},
             {{900, 400}, "h(0.5 [B*] | 0.25 [C*] | 0.25 [A*])"},
             {{250, 700}, "h(0.5 v(0.5 [B*] | 0.5 [A*]) | 0.5 [C*])"},
             {{600, 10}, "h(0.5 [B*] | 0.5 [C A*])"},
             {{500, 400}, "h(0.5 [B*] | 0.5 [C*]) / [A*]"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, since a commit changes the tree that the next points would be
        // measured against.
        DragRig r;
        r.begin("A");
        r.space->updateTabDrag(c.at);
        r.space->endTabDrag(c.at, true);
        EXPECT_FALSE(r.space->isDraggingTab());
        EXPECT_EQ(dockShape(*r.space), c.shape) << c.at[0];
        // A commit removes the panel and inserts it again, yet the host hears of it once, with the
        // finished layout.
        ASSERT_EQ(r.told.size(), 1u) << c.at[0];
        EXPECT_EQ(r.told.back(), r.space->currentLayout());
        EXPECT_EQ(r.space->activeNode(), r.space->group("A")) << "the moved panel is focused";
    }
    DragRig r;
    r.begin("A");
    // No updateTabDrag came before this, so the release has to work out the target from its own
    // point and not from a stored preview.
    r.space->endTabDrag({500, 400}, true);
    EXPECT_EQ(r.floats().back()->frame, (UIRect{460, 386, 420, 320}));

    // Escape leaves everything, wherever the pointer is.
    DragRig e;
    e.begin("A");
    e.space->updateTabDrag({990, 400});
    e.space->endTabDrag({990, 400}, false);
    EXPECT_FALSE(e.space->isDraggingTab());
    EXPECT_EQ(dockShape(*e.space), "h(0.5 [A* B] | 0.5 [C*])");
    EXPECT_TRUE(e.told.empty());
    EXPECT_TRUE(e.foreground().empty());
}

TEST(DockTabDrag, ALoneTabHasNoTargetInItsOwnGroupOrWindow) {
    DragRig r;
    r.begin("C");
    for (Widget::Point at : {Widget::Point{600, 10}, Widget::Point{750, 400}})
        EXPECT_EQ(r.space->dropTarget(at), std::nullopt) << at[0];
    // The outer bands still apply to a lone tab, because docking at the content's edge can move
    // its group even when its own area offers nothing.
    EXPECT_EQ(r.space->dropTarget({990, 400}), (Target{DockDropTargets::Edge{DockEdge::right}}));
    r.space->updateTabDrag({750, 400});
    EXPECT_EQ(r.space->dropPreview(), std::nullopt);
    // A commit without a target ends as a no-op: the shape stays and nothing is reported.
    r.space->endTabDrag({750, 400}, true);
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A* B] | 0.5 [C*])");
    EXPECT_TRUE(r.told.empty());

    // The same inside a floating window of its own; another window's group
    // takes the tab at the pointer or at its end.
    r.space->dock("D", DockPositions::Floating{{100, 100, 300, 200}});
    r.space->dock("E", DockPositions::Floating{{600, 500, 300, 200}});
    r.layout();
    // Docking the two windows reported changes of its own.
    r.told.clear();
    r.begin("D");
    EXPECT_EQ(r.space->dropTarget({200, 110}), std::nullopt);
    EXPECT_EQ(r.space->dropTarget({200, 250}), std::nullopt);
    EXPECT_EQ(r.space->dropTarget({800, 510}), (Target{DockDropTargets::Tab{r.space->group("E"), 1}}));
    EXPECT_EQ(r.space->dropTarget({700, 650}), (Target{DockDropTargets::Tab{r.space->group("E"), 1}}))
             << "floating groups never split";
}

TEST(DockTabDrag, FloatingWindowsMoveOrSplitOff) {
    DragRig r;
    r.space->dock("D", DockPositions::Floating{{100, 100, 500, 360}});
    r.layout();
    // Kept to compare by identity later: a window that is only moved must remain the same widget.
    auto window = r.space->children().back();
    r.told.clear();
    // The only tab of a window: the window follows, keeps its stored size
    // and its widgets.
    r.begin("D");
    r.space->updateTabDrag({1200, 500});
    // The pointer offset gives (1160, 486). Keeping the 500 by 360 window inside 1000 by 800
    // limits that to 1000 - 500 = 500 and 800 - 360 = 440.
    EXPECT_EQ(r.space->dropPreview(), (UIRect{500, 440, 500, 360}));
    r.space->endTabDrag({1200, 500}, true);
    EXPECT_EQ(r.floats().back()->frame, (UIRect{500, 440, 500, 360}));
    EXPECT_EQ(r.space->children().back(), window) << "no rebuild";
    EXPECT_EQ(r.told.size(), 1u);
    r.layout();
    EXPECT_EQ(window->frame(), (UIRect{500, 440, 500, 360}));

    // One of two tabs out of a window makes a window of its own.
    r.space->dock("E", DockPositions::Tab{"D", std::nullopt});
    r.layout();
    r.begin("E");
    r.space->endTabDrag({1200, 100}, true);
    EXPECT_EQ(dockShape(*r.space), "h(0.5 [A* B] | 0.5 [C*]) / [D*] / [E*]");
    // E's new window is appended after D's and is 420 by 320, not the 500 by 360 of the window it
    // left. D's stored frame below is untouched.
    EXPECT_EQ(r.floats()[1]->frame, (UIRect{580, 86, 420, 320}));
    EXPECT_EQ(r.floats()[0]->frame, (UIRect{500, 440, 500, 360}));
}

TEST(DockTabDrag, WithoutARootEveryPointDocksTheRoot) {
    DockRig r;
    r.resize(1000, 800);
    r.space->dock("A", DockPositions::Floating{{100, 100, 300, 200}});
    r.space->dock("B", DockPositions::Tab{"A", std::nullopt});
    r.layout();
    r.space->beginTabDrag(r.space->panel("A"), r.viewOf("A"));
    // These points lie in the open middle, near the right edge and near the bottom, yet all give
    // the left edge: with nothing docked the side makes no difference, and the preview covers the
    // whole content.
    for (Widget::Point at : {Widget::Point{700, 500}, Widget::Point{990, 10}, Widget::Point{500, 790}})
        EXPECT_EQ(r.space->dropTarget(at), (Target{DockDropTargets::Edge{DockEdge::left}})) << at[0];
    r.space->updateTabDrag({700, 500});
    EXPECT_EQ(r.space->dropPreview(), (UIRect{0, 0, 1000, 800}));
    r.space->endTabDrag({700, 500}, true);
    EXPECT_EQ(dockShape(*r.space), "[A*] / [B*]");
}

TEST(DockTabDrag, OddSourcesAndCallsEndOrChangeNothing) {
    DragRig r;
    // Without a drag, updates and ends do nothing; a view of no group starts none.
    r.space->updateTabDrag({250, 400});
    r.space->endTabDrag({250, 400}, true);
    // A view without panels that belongs to no node of the tree, so the space cannot find a source
    // group for it.
    auto stray = std::make_shared<TabView>(std::vector<std::shared_ptr<DockPanel>>{}, 0, "stray");
    r.space->beginTabDrag(r.space->panel("A"), stray);
    EXPECT_FALSE(r.space->isDraggingTab());

    // A second begin replaces the first drag.
    r.begin("A");
    r.space->updateTabDrag({990, 400});
    r.begin("C");
    // The preview set for A at the right band must not outlive A's drag.
    EXPECT_EQ(r.space->dropPreview(), std::nullopt);
    EXPECT_EQ(r.space->dropTarget({750, 400}), std::nullopt) << "now C is dragged, alone in its group";

    // A source group whose widget is gone: a default-sized window, empty previews.
    r.begin("A");
    // Only the node's link to its widget is cut here; the tree itself keeps its groups. Without
    // that widget there is no size to take over, so the window falls back to 300 by 220. Once the
    // right group has lost its link too, its body no longer counts as a target: x = 750 - 40 = 710
    // is limited to 1000 - 300 = 700.
    r.left()->view.reset();
    EXPECT_EQ(r.space->dropTarget({500, 400}), (Target{DockDropTargets::Floating{{460, 386, 300, 220}}}));
    r.right()->view.reset();
    EXPECT_EQ(r.space->dropTarget({750, 400}), (Target{DockDropTargets::Floating{{700, 386, 300, 220}}}));
    r.space->rebuild();
    EXPECT_FALSE(r.space->isDraggingTab()) << "a rebuild ends the drag";

    // A tiny area still gives finite windows, at (-10, -10).
    r.resize(50, 20);
    r.begin("A");
    const Target t = r.space->dropTarget({500, 400});
    ASSERT_TRUE(t && std::holds_alternative<DockDropTargets::Floating>(*t));
    const UIRect f = std::get<DockDropTargets::Floating>(*t).frame;
    EXPECT_EQ(f.x, -10);
    EXPECT_EQ(f.y, -10);
    r.space->endTabDrag({500, 400}, true);
    // The layout must still be writable as JSON after a window was dropped into an area smaller
    // than itself.
    EXPECT_NO_THROW(r.space->currentLayout().jsonData());
}

TEST(DockTabDrag, ClosingOrRemovingTheDraggedPanelEndsTheDrag) {
    for (bool removes : {false, true}) {
        DragRig r;
        r.begin("A");
        r.space->updateTabDrag({990, 400});
        ASSERT_FALSE(r.foreground().empty());
        if (removes) r.space->removePanel("A");
        else r.space->closePanel("A");
        EXPECT_FALSE(r.space->isDraggingTab()) << removes;
        EXPECT_TRUE(r.foreground().empty()) << removes;
        // Taken after the close or removal, so the late release is compared with the tree it
        // actually meets.
        const std::string shape = dockShape(*r.space);
        r.told.clear();
        r.space->endTabDrag({990, 400}, true);
        EXPECT_EQ(dockShape(*r.space), shape) << removes;
        EXPECT_TRUE(r.told.empty()) << removes;
    }
    // Closing another panel rebuilds too, and the dragging view is gone.
    DragRig r;
    r.begin("A");
    r.space->closePanel("C");
    EXPECT_FALSE(r.space->isDraggingTab());
}

TEST(DockTabDrag, DrawsThePreviewTheMarkerAndTheLabel) {
    DragRig r;
    EXPECT_TRUE(r.foreground().empty());
    // The context's pointer and the drag get the same point, and the label box below starts at
    // that point plus (10, 8).
    r.rig.context->pointerMoved({600, 10});
    r.begin("A");
    r.space->updateTabDrag({600, 10});
    const UITheme& t = r.space->theme();
    const std::vector<UIRect> tabs = r.viewOf("C")->tabRects();
    const float labelWidth = r.rig.pixelWidth("A", t.fontSize) + 2 * t.controlPaddingX;
    const UIRect box{610, 18, labelWidth, t.controlHeight};
    const std::vector<std::string> lines = r.foreground();
    // Two commands for the preview, one for the marker and four for the label: shadow, fill,
    // outline and text. The order is part of the check, since later commands cover earlier ones.
    ASSERT_EQ(lines.size(), 7u);
    const std::string clip = " clip (0, 0, 1000, 800)";
    // The preview is the right group's (502, 0, 498, 800) drawn 2 inside on every side.
    EXPECT_EQ(lines[0], "fill (504, 2, 494, 796) " + dumpColor(t.accent.withAlpha(0.22f)) + " r 4" + clip);
    EXPECT_EQ(lines[1], "stroke (504, 2, 494, 796) " + dumpColor(t.accent.withAlpha(0.85f)) + " r 4 w 2" + clip);
    // The marker is 2 wide and centred on the last tab's right end, hence the minus 1. Its height
    // of 22 leaves 3 free above and below in the 28 high bar.
    EXPECT_EQ(lines[2], "fill " + dumpRect({tabs[0].maxX() - 1, 3, 2, 22}) + " " + dumpColor(t.accent) + clip)
             << "the marker after the last tab";
    EXPECT_EQ(lines[3], "fill " + dumpRect(box.offsetBy({0, 2})) + " " + dumpColor(t.shadow) + " r 5" + clip);
    EXPECT_EQ(lines[4], "fill " + dumpRect(box) + " " + dumpColor(t.popupBackground) + " r 5" + clip);
    EXPECT_EQ(lines[5], "stroke " + dumpRect(box) + " " + dumpColor(t.accent) + " r 5 w 1" + clip);
    EXPECT_NE(lines[6].find("\"A\""), std::string::npos) << lines[6];

    // Without a target only the label.
    r.space->dock("D", DockPositions::Floating{{100, 100, 300, 200}});
    r.layout();
    r.begin("D");
    // The point lies in D's own window, where a lone tab has no target, so preview and marker drop
    // out and the four label commands remain.
    r.space->updateTabDrag({200, 200});
    EXPECT_EQ(r.foreground().size(), 4u);
}
