/*
 * Drives a tree view through its public calls and through synthesized clicks and keys, then
 * compares rows, selection, scroll offset and callback order with worked values. Each test hangs
 * shared nodes in a tree placed in a `ControlRig`. The tree keeps its own list of visible rows, so
 * a node edited directly shows up there only after `reloadData()`. Three pieces of selection state
 * are followed separately: the set of selected nodes, the primary node, which needs a visible row,
 * and the anchor for ranges. `TreeCalls` logs "select" for the primary and "change" for the set.
 * Row numbers count visible rows, so they shift as parents open or close.
 */
#include "TreeRig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace tree_view_test {

/// A (open): A1, A2 (closed): A2x (closed): A2xy; B (open): B1, B2; C.
/// Rows: A, A1, A2, B, B1, B2, C.
struct ViewForest {
    // Members are initialized in the order of declaration, so each child stands before the parent
    // whose list takes it. With `a2` ahead of `a2x`, the list would copy a pointer that is not yet
    // constructed.
    NodePtr a1 = node("A1"), a2xy = node("A2xy"), a2x = node("A2x", {a2xy}), a2 = node("A2", {a2x});
    NodePtr a = node("A", {a1, a2}, true);
    NodePtr b1 = node("B1"), b2 = node("B2"), b = node("B", {b1, b2}, true);
    NodePtr c = node("C");
    TreeView::NodeList roots() const { return {a, b, c}; }
};

/// Rows of 24 in a viewport of `visibleRows` rows.
std::shared_ptr<OpenTree> placeTree(ControlRig& rig, TreeView::NodeList roots, float visibleRows = 10) {
    // The extra 4 is the padding of 2 above and below, which leaves exactly `visibleRows` rows of
    // 24. Row r therefore starts at y = 10 + 2 + 24 * r, the sum behind the click positions
    // further down.
    auto tree = rig.place(std::make_shared<OpenTree>(std::move(roots)), {10, 10, 240, 24 * visibleRows + 4});
    tree->setRowHeight(24);
    tree->layoutChildren();
    return tree;
}

} // namespace tree_view_test

using namespace tree_view_test;

TEST(TreeView, StartsWithRowsForTheRootsAndNothingSelected) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    EXPECT_EQ(titlesOf(tree->visibleNodes()), (std::vector<std::string>{"A", "A1", "A2", "B", "B1", "B2", "C"}));
    EXPECT_EQ(tree->padding(), EdgeInsets(2));
    EXPECT_TRUE(tree->clipsContent());
    EXPECT_EQ(tree->selectedNode(), nullptr);
    EXPECT_TRUE(tree->selectedNodes().empty());
    EXPECT_FALSE(tree->isDragging());
    EXPECT_EQ(tree->currentDropTarget(), std::nullopt);
    EXPECT_EQ(tree->autoExpandDelay(), 0.6);
    EXPECT_EQ(tree->dragThreshold(), 4);

    // Opening a node under a closed parent shows nothing new.
    tree->setExpanded(f.a2x, true);
    EXPECT_EQ(tree->rowCount(), 7);
    // A2x was marked open while it was hidden, so opening A2 brings in two rows at once, A2x and
    // A2xy: 7 rows become 9.
    tree->setExpanded(f.a2, true);
    EXPECT_EQ(titlesOf(tree->visibleNodes()),
              (std::vector<std::string>{"A", "A1", "A2", "A2x", "A2xy", "B", "B1", "B2", "C"}));
}

TEST(TreeView, SelectOpensEveryClosedAncestorAndRevealsTheNodeAlone) {
    ControlRig rig;
    ViewForest f;
    // Only three rows fit, 72 points. Once both ancestors are open A2xy is row 4, whose bottom
    // edge lies at 5 * 24 = 120, so the smallest scroll that shows it whole is 120 - 72 = 48.
    auto tree = placeTree(rig, f.roots(), 3);
    TreeCalls calls;
    calls.watch(*tree);
    tree->select(f.a2xy);
    EXPECT_TRUE(f.a2->isExpanded);
    EXPECT_TRUE(f.a2x->isExpanded);
    EXPECT_EQ(tree->selectedRow(), 4);
    EXPECT_EQ(tree->selectedNode(), f.a2xy);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A2xy"}));
    EXPECT_EQ(tree->anchor(), f.a2xy);
    EXPECT_EQ(tree->scroll().offset(), 5 * 24 - 3 * 24) << "row 4 scrolled into view";
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"select A2xy", "change [A2xy]"}));

    tree->select(nullptr);
    EXPECT_EQ(tree->selectedNode(), nullptr);
    EXPECT_EQ(tree->anchor(), nullptr);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"select none", "change []"}));
}

TEST(TreeView, HiddenSelectedNodesStaySelectedWithoutAPrimaryRow) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    tree->select(f.b1);
    // The log is attached after the setup, so the calls made by the first selection do not appear
    // in it.
    TreeCalls calls;
    calls.watch(*tree);

    // Closing B takes away B1's row and with it the primary, which is reported. The set still
    // holds B1, so no "change" follows.
    tree->setExpanded(f.b, false);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"select none"}));
    EXPECT_EQ(tree->selectedNode(), nullptr);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"B1"}));

    // Reopening B brings B1 back as a selected row 4 but does not make it primary again. Neither
    // the set nor the primary changes, so nothing is logged.
    tree->toggle(f.b);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(tree->selectedRow(), std::nullopt);
    EXPECT_TRUE(tree->isRowSelected(4));
    EXPECT_FALSE(tree->isRowSelected(5));
}

TEST(TreeView, AReloadDropsNodesThatLeftTheTreeBeforeTellingThePrimary) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    tree->setSelection({f.a1, f.b1, f.b2}, f.b1, false);
    TreeCalls calls;
    calls.watch(*tree);

    // Taking A1 out moves B1 from row 4 to row 3. The primary is still the same node, yet it is
    // reported again because its row changed, and by then the set has already lost A1.
    f.a1->removeFromParent();
    tree->reloadData();
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change [B1, B2]", "select B1"})) << "the primary moved up a row";
    EXPECT_EQ(tree->selectedRow(), 3);

    f.b1->removeFromParent();
    tree->reloadData();
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change [B2]", "select none"}));

    // Reloading again with nothing gone tells nobody.
    tree->reloadData();
    EXPECT_TRUE(calls.log.empty());
}

TEST(TreeView, RangesRunFromTheAnchorOrTheFallbacks) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    tree->select(f.a2);
    // The range runs from the anchor's row 2 to row 5. Its far end, B2, becomes primary while the
    // anchor stays at A2, so a further range would start from A2 again.
    tree->selectRange(5, false);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A2", "B", "B1", "B2"}));
    EXPECT_EQ(tree->selectedNode(), f.b2);
    EXPECT_EQ(tree->anchor(), f.a2);

    tree->setSelection({f.c, f.a2}, f.a2, false);
    // With `true` the range is added to the set, which is why C at row 6 survives although it lies
    // outside rows 2 to 5.
    tree->selectRange(5, true);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A2", "B", "B1", "B2", "C"}));

    // The anchor collapsed away: the primary serves and becomes the anchor.
    tree->select(f.b1);
    // This parts the two: the primary goes to A at row 0 and the anchor stays on B1. Closing B
    // then hides only the anchor, and the next range starts from A.
    tree->selectRange(0, false);
    EXPECT_EQ(tree->anchor(), f.b1);
    tree->setExpanded(f.b, false);
    tree->selectRange(2, false);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A", "A1", "A2"}));
    EXPECT_EQ(tree->anchor(), f.a);
    EXPECT_EQ(tree->selectedNode(), f.a2);

    // No anchor row and no primary: the target row alone.
    tree->select(f.b1);
    EXPECT_EQ(tree->selectedNode(), f.b1);
    tree->setExpanded(f.b, false);
    tree->selectRange(1, false);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A1"}));
    EXPECT_EQ(tree->anchor(), f.a1);
}

TEST(TreeView, TogglingThePrimaryHandsItToTheLastVisibleOfTheRest) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    tree->setSelection({f.a1, f.a2x, f.c}, f.c, false);
    // Row 6 is C, the primary. The rest is scanned from its end: A2x comes first but sits under
    // the closed A2, so A1 becomes both primary and anchor.
    tree->toggleSelection(6);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A1", "A2x"}));
    EXPECT_EQ(tree->selectedNode(), f.a1) << "A2x is hidden, so the scan goes on to A1";
    EXPECT_EQ(tree->anchor(), f.a1);

    tree->toggleSelection(4);
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A1", "A2x", "B1"}));
    EXPECT_EQ(tree->selectedNode(), f.b1);

    tree->select(f.b2);
    tree->toggleSelection(5);
    EXPECT_TRUE(tree->selectedNodes().empty());
    EXPECT_EQ(tree->selectedNode(), nullptr);
    EXPECT_EQ(tree->anchor(), nullptr);

    // Rows that are not there change nothing.
    TreeCalls calls;
    calls.watch(*tree);
    // The rows tried are one before the first, one past the last of 7, and the largest `int64_t`,
    // where a bounds check that adds one to the row would overflow.
    for (int64_t row : {int64_t(-1), int64_t(7), std::numeric_limits<int64_t>::max()}) {
        tree->toggleSelection(row);
        tree->selectRange(row, true);
    }
    EXPECT_TRUE(calls.log.empty());
}

TEST(TreeView, SelectAllVisibleDropsHiddenNodesAndNeedsRows) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    // The selection starts with a hidden node and no primary. Selecting everything replaces the
    // set instead of adding to it, and row 0 becomes primary.
    tree->setSelection({f.a2xy}, nullptr, false);
    tree->selectAllVisible();
    EXPECT_EQ(titlesOf(tree->selectedNodes()), (std::vector<std::string>{"A", "A1", "A2", "B", "B1", "B2", "C"}));
    EXPECT_EQ(tree->selectedRow(), 0);

    auto empty = placeTree(rig, {});
    TreeCalls calls;
    calls.watch(*empty);
    empty->selectAllVisible();
    // The set takes in a node that is not in this tree, but the list handed to the handler leaves
    // it out. That is why the later reload still has something to prune and reports an empty list
    // a second time.
    empty->select(f.a);
    EXPECT_EQ(empty->selectedRow(), std::nullopt);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change []"})) << "a node from elsewhere has no row";
    empty->reloadData();
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change []"})) << "the reload prunes the stranger";
    empty->reloadData();
    EXPECT_TRUE(calls.log.empty());
}

TEST(TreeView, LeavesNeitherExpandNorReload) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    // A child added directly to the node does not reach the tree's rows. The flag is cleared next,
    // so any layout request from the three calls on C and A would show.
    f.a->addChild(node("A3"));
    rig.context->layoutDirty = false;
    tree->toggle(f.c);
    tree->setExpanded(f.c, true);
    // A is open already, so this changes nothing and must not reload. If it did, A3 would appear
    // and the count would be 8.
    tree->setExpanded(f.a, true);
    EXPECT_FALSE(f.c->isExpanded);
    EXPECT_EQ(tree->rowCount(), 7) << "the new child shows only after a reload";
    EXPECT_FALSE(rig.context->layoutDirty);
    tree->reloadData();
    EXPECT_EQ(tree->rowCount(), 8);
    EXPECT_TRUE(rig.context->layoutDirty);
}

TEST(TreeView, AReloadEndsARenameOnlyWhenItsRowIsGone) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    tree->renameWithoutInput(f.b1);
    // The field holds the focus, so the test can tell that closing B hides it without handing the
    // focus back to the tree.
    rig.context->focus(tree->renameField(), false);
    tree->reloadData();
    EXPECT_EQ(tree->renamingNode(), f.b1);
    EXPECT_FALSE(tree->renameField()->isHidden());

    tree->setExpanded(f.b, false);
    EXPECT_EQ(tree->renamingNode(), nullptr);
    EXPECT_TRUE(tree->renameField()->isHidden());
    EXPECT_NE(rig.context->focusedWidget(), tree) << "a reload does not take the focus back";
}

TEST(TreeView, LayoutClampsTheOffsetToTheRows) {
    ControlRig rig;
    TreeView::NodeList roots;
    for (int i = 0; i < 20; ++i) roots.push_back(node("n" + std::to_string(i)));
    // The height of 104 less the padding of 4 leaves 100 points, or five rows of 20. Twenty rows
    // allow offsets up to 400 - 100 = 300, so 150 stands. Ten rows allow 200 - 100 = 100, and
    // three rows need only 60 points, which leaves 0.
    auto tree = rig.place(std::make_shared<OpenTree>(roots), {0, 0, 200, 104});
    tree->setRowHeight(20);
    tree->scrollTo(150);
    EXPECT_EQ(tree->scroll().offset(), 150);
    tree->mutateRoots([](TreeView::NodeList& r) { r.resize(10); });
    tree->layoutChildren();
    EXPECT_EQ(tree->scroll().offset(), 100);
    tree->mutateRoots([](TreeView::NodeList& r) { r.resize(3); });
    tree->layoutChildren();
    EXPECT_EQ(tree->scroll().offset(), 0);
}

TEST(TreeView, CallbackOrdersAcrossTheTreeAndItsList) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    TreeCalls calls;
    calls.watch(*tree);
    // The list's own change: the set first, then the primary.
    rig.context->synthesizeClick({50, 12 + 24 * 4 + 10});
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change [B1]", "select B1"}));
    EXPECT_EQ(tree->anchor(), f.b1);
    rig.context->keyPressed({Key::down, {}, false});
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change [B2]", "select B2"}));
    // The list makes the one selected node primary: the set stays, so only
    // the primary is told.
    tree->setSelection({f.a1}, nullptr, false);
    // Throws away what the setup call logged, so that only the click's report remains.
    calls.take();
    rig.context->synthesizeClick({50, 12 + 24 + 10});
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"select A1"}));
    // The tree's own change: the primary first, then the set.
    tree->setSelection({f.c, f.a1}, f.c, false);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"select C", "change [A1, C]"}));
    // The same set with another primary: only the primary is told.
    tree->setSelection({f.c, f.a1}, f.a1, false);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"select A1"}));
    // The same primary row with another set: only the set.
    tree->setSelection({f.b2}, f.a1, false);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"change [A1, B2]"}));
}

TEST(TreeView, DeepForestsDuplicatesStrangersAndUnusableRowHeights) {
    ControlRig rig;
    NodePtr top = node("0", {}, true);
    NodePtr bottom = top;
    // Builds a single chain 10000 levels deep, each node the only child of the one before. A walk
    // that recursed once per level would need as many stack frames.
    for (int i = 1; i < 10000; ++i) {
        NodePtr next = node(std::to_string(i), {}, true);
        bottom->addChild(next);
        bottom = next;
    }
    auto deep = placeTree(rig, {top});
    EXPECT_EQ(deep->rowCount(), 10000);
    deep->setSelection({bottom, top}, bottom, true);
    EXPECT_EQ(titlesOf(deep->selectedNodes()), (std::vector<std::string>{"0", "9999"}));
    EXPECT_EQ(deep->selectedRow(), 9999);
    // Writes the flag on the node itself, so the tree learns of it only at the reload. The bottom
    // node then loses its row and is no longer primary, but stays in the set.
    top->isExpanded = false;
    deep->reloadData();
    EXPECT_EQ(titlesOf(deep->selectedNodes()), (std::vector<std::string>{"0", "9999"})) << "hidden, still selected";
    EXPECT_EQ(deep->selectedRow(), std::nullopt);

    // A root listed twice gives two rows, the first one its row, one report.
    NodePtr twice = node("twice");
    auto doubled = placeTree(rig, {twice, node("x"), twice});
    doubled->select(twice);
    EXPECT_EQ(doubled->selectedRow(), 0);
    EXPECT_TRUE(doubled->isRowSelected(2));
    EXPECT_EQ(titlesOf(doubled->selectedNodes()), (std::vector<std::string>{"twice"}));

    for (float height : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        doubled->setRowHeight(height);
        doubled->layoutChildren();
        EXPECT_EQ(doubled->rowAt({50, 20}), std::nullopt) << height;
        rig.context->focus(doubled, false);
        rig.context->keyPressed({Key::pageDown, {}, false});
        EXPECT_EQ(doubled->selectedRow(), 1) << "a page of one, from " << height;
        // Puts the selection back on row 0, so that for the next height a page of one row again
        // ends on row 1. The two calls after it only have to finish with a height that cannot be
        // used for layout.
        doubled->selectRow(0, true);
        (void)doubled->accessibilityItems();
        rig.paint(*doubled);
    }
}

TEST(TreeView, AFreedNodeIsNeverTakenForANewOneAtItsAddress) {
    ControlRig rig;
    NodePtr keep = node("keep");
    auto tree = placeTree(rig, {keep});
    {
        // Hidden under a closed parent, so no row holds it either.
        NodePtr gone = node("gone");
        keep->addChild(gone);
        tree->setSelection({gone}, nullptr, false);
        // With the parent's reference gone, the block's own is dropped at the closing brace, so
        // the node can be freed while the selection still refers to it.
        keep->removeAllChildren();
    }
    // New nodes after it, wherever they land, are not selected.
    for (int i = 0; i < 8; ++i) keep->addChild(node("fresh"));
    EXPECT_TRUE(tree->selectedNodes().empty());
    tree->setExpanded(keep, true);
    ASSERT_EQ(tree->rowCount(), 9);
    for (int64_t r = 1; r < tree->rowCount(); ++r) EXPECT_FALSE(tree->isRowSelected(r)) << r;
}

TEST(TreeView, HandlersThatReplaceTheRootsWhileTheyRun) {
    ControlRig rig;
    ViewForest f;
    auto tree = placeTree(rig, f.roots());
    // The tree stores the handlers, so a shared pointer captured in them would keep the tree alive
    // through itself.
    std::weak_ptr<OpenTree> weak = tree;
    int replaced = 0;
    auto replace = [weak, &replaced] {
        // Replacing the roots can change the selection and call the handlers again from within.
        // The limit of 50 ends that recursion.
        if (auto t = weak.lock(); t && replaced < 50) {
            ++replaced;
            t->setRoots({node("fresh " + std::to_string(replaced), {node("leaf")}, true)});
        }
    };
    tree->setOnSelect([replace](const NodePtr&) { replace(); });
    tree->setOnSelectionChange([replace](const TreeView::NodeList&) { replace(); });
    tree->select(f.b1);
    rig.context->synthesizeClick({50, 12 + 24 + 10});
    tree->selectAllVisible();
    tree->toggleSelection(0);
    tree->reloadData();
    EXPECT_GT(replaced, 0);
    // Whichever replacement came last, it has one open root with one leaf, hence two rows. The
    // primary and the set may only refer to nodes of that kind, not to the first forest.
    ASSERT_EQ(tree->rowCount(), 2);
    if (tree->selectedNode()) {
        EXPECT_LT(*tree->selectedRow(), tree->rowCount());
    }
    for (const NodePtr& n : tree->selectedNodes()) EXPECT_TRUE(n->title == "leaf" || n->title.starts_with("fresh"));

    // A handler that drops the tree itself.
    tree->setOnSelectionChange(nullptr);
    tree->setOnSelect([weak](const NodePtr&) {
        if (auto t = weak.lock()) t->removeFromParent();
    });
    tree->select(tree->visibleNodes().back());
    EXPECT_EQ(tree->parent(), nullptr);
}
