/*
 * Drives drags in a tree view through simulated pointer and key events and compares the resulting
 * forest, written as text. DragRig places a list of known geometry, so a row number and a fraction
 * of its height give an exact point. A drag runs from a press past the movement threshold to the
 * release, where the move handler is asked and the nodes are relinked; until then only the drop
 * target changes. Some tests skip the pointer and ask dropTarget directly. Others let time pass
 * through restAt, which scrolling at the edges and opening collapsed parents depend on.
 */
#include "TreeRig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace tree_drag_test {

/// The forest as text: "A(A1 A2(A2x)) B(B1 B2) C".
std::string forestText(const TreeView::NodeList& nodes) {
    // Recurses once per level, so it suits the small forests here; the test with the deep chain
    // compares roots and depth instead. An empty forest gives an empty string.
    std::string out;
    for (const NodePtr& n : nodes) {
        if (!out.empty()) out += ' ';
        out += n->title;
        if (n->hasChildren()) out += "(" + forestText(n->children()) + ")";
    }
    return out;
}

/// A frame with the pointer kept where it is, then the foreground drawing
/// that ticks a resting drag.
void restAt(ControlRig& rig, TreeView& tree, float dt) {
    // The frame gets its mouse position from the rig's input, so the current position is copied
    // there first. Otherwise the frame could move the pointer and end the rest.
    const std::array<float, 2> p = rig.context->pointerPosition();
    rig.input.mousePosition = vec2(p[0], p[1]);
    rig.frame(dt);
    rig.lines(tree);
}

// Adds a tree over the seven-row forest to the control rig, with multiple selection and dragging
// switched on. The move handler holds a pointer to this object and writes to its log, so the rig
// has to stay where it was built.
struct DragRig : ControlRig {
    SevenRowForest f;
    std::shared_ptr<OpenTree> tree;
    std::vector<std::string> log;

    explicit DragRig(float visibleRows = 10) {
        // The content is inset by 2 on all sides: ten rows need 24 * 10 + 4 = 244 points of
        // height, and the first row starts at y 12.
        tree = place(std::make_shared<OpenTree>(f.roots()), {10, 10, 240, 24 * visibleRows + 4});
        tree->setRowHeight(24);
        tree->layoutChildren();
        tree->setAllowsMultipleSelection(true);
        tree->setAllowsDragAndDrop(true);
        auto record = [this](const char* what) {
            return [this, what](const TreeView::NodeList& nodes, const NodePtr& parent, int64_t index) {
                std::string line = std::string(what) + " [";
                for (size_t i = 0; i < nodes.size(); ++i) line += (i ? " " : "") + nodes[i]->title;
                log.push_back(line + "] " + (parent ? parent->title : "top") + " " + std::to_string(index));
                // Returning true lets the move go ahead; tests that need a refusal replace this
                // handler.
                return true;
            };
        };
        tree->setOnMove(record("move"));
    }
    /// A point in the row at the fraction of its height.
    static Widget::Point at(int64_t row, float fraction = 0.5f, float x = 150) {
        // Holds for a list that is not scrolled. Row 2 at 0.1 gives y = 12 + 48 + 2.4 = 62.4. A
        // fraction above 1 reaches past the row: row 6 at 1.5 gives 192, below the last row, which
        // ends at 180.
        return {x, 12 + 24 * float(row) + 24 * fraction};
    }
    void press(Widget::Point p, KeyModifiers mods = {}) {
        // The modifiers are set before the press, which is when the tree must see them, and
        // release() clears them again.
        context->setModifiers(mods);
        context->pointerMoved(p);
        context->pointerButton(MouseButton::left, true);
    }
    void release() {
        context->pointerButton(MouseButton::left, false);
        context->setModifiers({});
    }
    void click(Widget::Point p, KeyModifiers mods = {}) {
        press(p, mods);
        release();
        // Puts half a second between one click and the next press.
        frame(0.5f);
    }
    /// Presses the row, moves past the threshold and then to `to`.
    void dragRow(int64_t row, Widget::Point to) {
        // Four points sideways are just enough to start the drag while the pointer is still in the
        // pressed row. The button stays down, so the caller can look at the drag before calling
        // release().
        const Widget::Point p = at(row);
        press(p);
        context->pointerMoved({p[0] + 4, p[1]});
        context->pointerMoved(to);
    }
    /// One frame of resting, then the foreground drawing that ticks the drag.
    void rest(float dt) { restAt(*this, *tree, dt); }
    std::string forest() const { return forestText(tree->roots()); }
};

using Titles = std::vector<std::string>;

struct ZoneCase {
    const char* dragged;
    int64_t row;
    float fraction;
    // "" for none; else "parent index position" with "top" for the roots.
    const char* expected;
};

// Turns a target into one comparable line. A null parent reads as "top", and " end" marks a target
// that belongs to no row, as below the last one.
std::string describe(const std::optional<TreeDropTarget>& t) {
    if (!t) return "";
    const char* position = t->position == TreeDropPosition::before ? "before"
                           : t->position == TreeDropPosition::into ? "into"
                                                                   : "after";
    return (t->parent ? t->parent->title : std::string("top")) + " " + std::to_string(t->index) + " " + position +
           (t->row ? "" : " end");
}

// Searches depth first and returns the first match, which is enough because the titles in the
// forest are unique. Null means not found.
NodePtr byTitle(const TreeView::NodeList& roots, const std::string& title) {
    for (const NodePtr& n : roots) {
        if (n->title == title) return n;
        if (NodePtr found = byTitle(n->children(), title)) return found;
    }
    return nullptr;
}

} // namespace tree_drag_test

using namespace tree_drag_test;

// The upper quarter of a row means before it, from 0.25 up to but not including 0.75 into it, and
// the rest after it. Dragging B1 to row 5 at 0.9 lands after B2: without B1 the children of B are
// just B2, so the index is 1. A place that would leave the node where it is, or put it inside
// itself, gives no target.
TEST(TreeViewDrag, DropTargetsByZoneAndTheMovesThatChangeNothing) {
    DragRig rig;
    const ZoneCase cases[] = {
        {"C", 1, 0.1f, "A 0 before"},
        {"C", 1, 0.25f, "A1 0 into"},
        {"C", 1, 0.5f, "A1 0 into"},
        {"C", 1, 0.75f, "A 1 after"},
        {"C", 0, 0.9f, "A 0 after"},     // an open parent: its first child
        {"C", 2, 0.5f, "A2 1 into"},     // after the last child
        {"A1", 6, 1.5f, "top 3 after end"}, // below the last row, whatever the depth
        {"C", 6, 0.5f, ""},              // its own middle
        {"C", 6, 0.1f, ""},              // in place
        {"C", 6, 0.9f, ""},
        {"A", 1, 0.5f, ""},              // into a descendant
        {"A", 2, 0.1f, ""},
        {"B1", 5, 0.1f, ""},             // before the next sibling
        {"B1", 4, 0.9f, ""},             // its own after-zone
        {"B2", 6, 0.1f, "top 2 before"}, // a shallower row: a real move
        {"B1", 5, 0.9f, "B 1 after"},    // past the next sibling: index without itself
    };
    for (const ZoneCase& c : cases) {
        const NodePtr dragged = byTitle(rig.tree->roots(), c.dragged);
        // Only asks for the target and moves nothing, so all cases can share one rig.
        EXPECT_EQ(describe(rig.tree->dropTarget(DragRig::at(c.row, c.fraction), {dragged})), c.expected)
            << c.dragged << " at row " << c.row << " f " << c.fraction;
    }
}

TEST(TreeViewDrag, TheIndexIsCountedWithoutTheDraggedNodesAndCanMoveSeesIt) {
    ControlRig rig;
    NodePtr x = node("X"), y = node("Y"), z = node("Z");
    auto tree = rig.place(std::make_shared<OpenTree>(TreeView::NodeList{x, y, z}), {10, 10, 240, 244});
    tree->setRowHeight(24);
    tree->layoutChildren();
    std::vector<int64_t> seen;
    tree->setCanMove([&](const TreeView::NodeList&, const NodePtr&, int64_t index) {
        seen.push_back(index);
        return true;
    });
    // Without Y the list is X, Z, so the place after Z is 2, not 3. The callback must be given
    // that same number.
    EXPECT_EQ(describe(tree->dropTarget(DragRig::at(2, 0.9f), {y})), "top 2 after");
    EXPECT_EQ(seen, std::vector<int64_t>{2});
    // A refusal here already removes the target, before any release.
    tree->setCanMove([](const TreeView::NodeList&, const NodePtr&, int64_t) { return false; });
    EXPECT_EQ(describe(tree->dropTarget(DragRig::at(2, 0.9f), {y})), "");
}

TEST(TreeViewDrag, FourPointsDragTheWholeSelectionAndTheReleaseMovesIt) {
    DragRig rig;
    rig.click(DragRig::at(1));
    rig.click(DragRig::at(4), KeyModifiers::control);
    const Widget::Point p = DragRig::at(4);
    // A plain press on a row that is already selected must keep the whole selection, or only B1
    // would be dragged.
    rig.press(p);
    // The threshold is 4 points from the press in any direction: 3.9 sideways is still a press, 4
    // downwards starts the drag.
    rig.context->pointerMoved({p[0] + 3.9f, p[1]});
    EXPECT_FALSE(rig.tree->isDragging());
    rig.context->pointerMoved({p[0], p[1] + 4});
    ASSERT_TRUE(rig.tree->isDragging());
    rig.context->pointerMoved(DragRig::at(6, 0.9f));
    // A1 and B1 are not roots, so taking them out does not shift the top level, and the place
    // after C stays 3.
    EXPECT_EQ(describe(rig.tree->currentDropTarget()), "top 3 after");
    EXPECT_EQ(rig.forest(), "A(A1 A2(A2x)) B(B1 B2) C");
    EXPECT_EQ(titlesOf(rig.tree->selectedNodes()), (Titles{"A1", "B1"}));
    rig.release();
    EXPECT_FALSE(rig.tree->isDragging());
    EXPECT_EQ(rig.forest(), "A(A2(A2x)) B(B2) C A1 B1");
    EXPECT_EQ(rig.log, Titles{"move [A1 B1] top 3"});
    // The selection survives the move, without a reduction on release.
    EXPECT_EQ(titlesOf(rig.tree->selectedNodes()), (Titles{"A1", "B1"}));
    EXPECT_EQ(rig.tree->selectedNode(), rig.f.b1);
}

// A1 is selected too but travels inside A. Moving it separately would pull it out of its parent,
// so the handler is given A alone. The index is 2 because the roots without A are B and C.
TEST(TreeViewDrag, AParentAndItsChildMoveAsTheParent) {
    DragRig rig;
    rig.click(DragRig::at(0));
    rig.click(DragRig::at(1), KeyModifiers::control);
    rig.dragRow(0, DragRig::at(6, 1.5f));
    rig.release();
    EXPECT_EQ(rig.forest(), "B(B1 B2) C A(A1 A2(A2x))");
    EXPECT_EQ(rig.log, Titles{"move [A] top 2"});
}

TEST(TreeViewDrag, IntoACollapsedParentExpandsItAndALateReleaseUsesTheLastTarget) {
    DragRig rig;
    rig.dragRow(6, DragRig::at(2));
    rig.release();
    EXPECT_EQ(rig.forest(), "A(A1 A2(A2x C)) B(B1 B2)");
    EXPECT_TRUE(rig.f.a2->isExpanded);

    // A release whose own tick finds none drops on the tick before it; the
    // context sends a drag to every new point first, so leaving the list
    // and releasing there drops nothing.
    DragRig late;
    late.dragRow(6, DragRig::at(1, 0.1f));
    bool refuse = false;
    // Reads the flag by reference, so the answer can change between the last pointer move and the
    // release.
    late.tree->setCanMove([&](const TreeView::NodeList&, const NodePtr&, int64_t) { return !refuse; });
    // Stays in the upper quarter of the same row, so the target before A1 is found once more under
    // the new callback and is the last one known when refusals begin.
    late.context->pointerMoved(DragRig::at(1, 0.15f));
    refuse = true;
    late.release();
    EXPECT_EQ(late.forest(), "A(C A1 A2(A2x)) B(B1 B2)");

    DragRig away;
    away.dragRow(6, DragRig::at(1, 0.1f));
    away.context->pointerMoved({600, 40});
    EXPECT_FALSE(away.tree->currentDropTarget());
    away.release();
    EXPECT_EQ(away.forest(), "A(A1 A2(A2x)) B(B1 B2) C");
}

TEST(TreeViewDrag, EscapeAndRefusalsMoveNothing) {
    DragRig rig;
    rig.dragRow(6, DragRig::at(1));
    // Cancels the drag while the button is still down; the release that follows must not drop
    // anything.
    rig.context->keyPressed({Key::escape, {}, false});
    EXPECT_FALSE(rig.tree->isDragging());
    rig.release();
    EXPECT_EQ(rig.forest(), "A(A1 A2(A2x)) B(B1 B2) C");

    rig.frame(0.5f);
    // Unlike a refusal by the can-move callback, this one comes at the release, when a target has
    // already been found.
    rig.tree->setOnMove([](const TreeView::NodeList&, const NodePtr&, int64_t) { return false; });
    rig.dragRow(6, DragRig::at(1));
    rig.release();
    EXPECT_EQ(rig.forest(), "A(A1 A2(A2x)) B(B1 B2) C");
}

TEST(TreeViewDrag, AutoScrollByTheEdgeZones) {
    ControlRig rig;
    TreeView::NodeList roots;
    for (int i = 0; i < 40; ++i) roots.push_back(node("N" + std::to_string(i)));
    auto tree = rig.place(std::make_shared<OpenTree>(roots), {10, 10, 240, 24 * 10 + 4});
    tree->setRowHeight(24);
    tree->setAllowsDragAndDrop(true);
    tree->layoutChildren();
    // Forty rows of 24 are 960 points in a view of 240, so an offset of 200 leaves room to scroll
    // both ways.
    tree->scrollTo(200);
    rig.context->pointerMoved({150, 100});
    rig.context->pointerButton(MouseButton::left, true);
    ASSERT_NEAR(tree->scroll().offset(), 200, 0.01);
    // This one move both starts the drag and enters the upper edge zone. At 300 points a second, a
    // rest of 0.1 seconds takes the offset from 200 to 170.
    rig.context->pointerMoved({150, 12 + 14}); // 14 inside the top edge
    ASSERT_TRUE(tree->isDragging());
    restAt(rig, *tree, 0.1f);
    EXPECT_NEAR(tree->scroll().offset(), 170, 0.01); // 300 points a second
    rig.context->pointerMoved({150, 5});             // above the top
    restAt(rig, *tree, 0.1f);
    EXPECT_NEAR(tree->scroll().offset(), 110, 0.01); // 600
    // Above the content the list scrolls on, at double the speed, but there is no row to drop at.
    EXPECT_FALSE(tree->currentDropTarget());
    // Resting in the middle scrolls nothing.
    rig.context->pointerMoved({150, 130});
    restAt(rig, *tree, 0.1f);
    EXPECT_NEAR(tree->scroll().offset(), 110, 0.01);
    rig.context->pointerButton(MouseButton::left, false);
}

TEST(TreeViewDrag, ACollapsedParentOpensAfterRestingAndLeavingRestartsTheWait) {
    DragRig rig;
    rig.dragRow(6, DragRig::at(2));
    rig.rest(0.4f);
    EXPECT_FALSE(rig.f.a2->isExpanded);
    // Leaving the row and coming back starts the wait again. The two rests of 0.4 add up to 0.8
    // seconds, yet the row stays closed; only 0.4 + 0.25 without a break opens it.
    rig.context->pointerMoved(DragRig::at(1));
    rig.context->pointerMoved(DragRig::at(2));
    rig.rest(0.4f);
    EXPECT_FALSE(rig.f.a2->isExpanded);
    rig.rest(0.25f);
    EXPECT_TRUE(rig.f.a2->isExpanded);
    // Found again over the opened rows: still into A2, after A2x.
    EXPECT_EQ(describe(rig.tree->currentDropTarget()), "A2 1 into");
    rig.release();
}

TEST(TreeViewDrag, TheLabelAndIndicatorAreDrawnInsideTheContent) {
    DragRig rig;
    const UITheme& theme = rig.theme();
    rig.click(DragRig::at(1));
    rig.click(DragRig::at(4), KeyModifiers::control);
    rig.click(DragRig::at(6), KeyModifiers::control);
    // The drag starts on B1 but carries all three selected nodes. The label still names A1, since
    // the nodes are taken in tree order and not from the pressed row.
    rig.dragRow(4, DragRig::at(2));
    std::vector<std::string> lines = rig.lines(*rig.tree);
    const std::string clip = " clip (12, 12, 236, 240)";
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    const std::string r = " r " + dumpNumber(theme.rowCornerRadius);
    // The target is the middle of row 2, so the whole row is highlighted, from y = 12 + 2 * 24 =
    // 60.
    EXPECT_TRUE(has("fill (12, 60, 236, 24) " + dumpColor(theme.accent.withAlpha(0.22f)) + r + clip));
    // The label at the pointer: the first title and the count of the others.
    const Widget::Point p = DragRig::at(2);
    const float width = rig.pixelWidth("A1 +2", theme.fontSize) + 16;
    const std::string box = "(" + dumpNumber(p[0] + 12) + ", " + dumpNumber(p[1] + 10) + ", " + dumpNumber(width) +
                            ", " + dumpNumber(theme.rowHeight) + ")";
    EXPECT_TRUE(has("fill " + box + " " + dumpColor(theme.popupBackground.withAlpha(0.92f)) + " r " +
                    dumpNumber(theme.smallCornerRadius) + clip));
    bool labelled = false;
    for (const std::string& line : lines) labelled |= line.find("\"A1 +2\"") != std::string::npos && line.ends_with(clip);
    EXPECT_TRUE(labelled);

    // An insertion line at depth 1 before A2, with its dot.
    rig.context->pointerMoved(DragRig::at(2, 0.1f));
    lines = rig.lines(*rig.tree);
    // The line starts at the content's left edge plus 4 and one indent, and ends 2 points before
    // the right edge. Row 2 begins at y 60: the line takes 59 to 61 and the dot 57 to 63, both
    // centred on that boundary.
    const float x = 12 + 4 + theme.treeIndent;
    const std::string accent = dumpColor(theme.accent);
    EXPECT_TRUE(has("fill (" + dumpNumber(x) + ", 59, " + dumpNumber(12 + 236 - x - 2) + ", 2) " + accent + clip));
    EXPECT_TRUE(has("fill (" + dumpNumber(x - 3) + ", 57, 6, 6) " + accent + " r 3" + clip));
    rig.release();
}

TEST(TreeViewDrag, BadRowHeightsAndPointsGiveNoTarget) {
    DragRig rig;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Neither coordinate may be turned into a row number or a drop when it is not finite.
    for (float p : {nan, inf, -inf}) {
        EXPECT_FALSE(rig.tree->dropTarget({p, 40}, {rig.f.c})) << p;
        EXPECT_FALSE(rig.tree->dropTarget({40, p}, {rig.f.c})) << p;
    }
    for (float h : {0.0f, -1.0f, nan, inf}) {
        rig.tree->setRowHeight(h);
        EXPECT_FALSE(rig.tree->dropTarget(DragRig::at(1), {rig.f.c})) << h;
    }
}

TEST(TreeViewDrag, HostChangesDuringTheDragMoveNothingThatIsGone) {
    // The dragged node taken out of the tree by the host: not put back.
    DragRig rig;
    rig.dragRow(6, DragRig::at(1, 0.1f));
    // C is still held by the drag here, with a target before A1, but it no longer belongs to the
    // tree.
    rig.tree->setRoots({rig.f.a, rig.f.b});
    rig.release();
    EXPECT_EQ(rig.forest(), "A(A1 A2(A2x)) B(B1 B2)");
    EXPECT_FALSE(rig.f.c->parent());

    // The target's parent moved under the dragged node: no cycle, no loss.
    DragRig cyc;
    cyc.dragRow(3, DragRig::at(0));
    // The drag of B has its target inside A. Once A hangs below B2, using that target would put B
    // inside its own subtree.
    cyc.f.a->removeFromParent();
    cyc.f.b2->addChild(cyc.f.a);
    cyc.tree->setRoots({cyc.f.b, cyc.f.c});
    // The release's own tick finds none (the pointer is on B now), so the
    // stale target into A comes back.
    cyc.release();
    EXPECT_EQ(cyc.forest(), "B(B1 B2(A(A1 A2(A2x)))) C");

    // Roots replaced from inside the move handler.
    DragRig inside;
    // The move goes on after the handler returns and has to work on the new roots: C leaves them
    // for its place in A, and B is not brought back.
    inside.tree->setOnMove([&](const TreeView::NodeList&, const NodePtr&, int64_t) {
        inside.tree->setRoots({inside.f.c, inside.f.a});
        return true;
    });
    inside.dragRow(6, DragRig::at(1, 0.1f));
    inside.release();
    EXPECT_EQ(inside.forest(), "A(C A1 A2(A2x))");
}

TEST(TreeViewDrag, ADeepForestIsDraggedWithoutRecursion) {
    ControlRig rig;
    NodePtr top = node("D0");
    NodePtr at = top;
    for (int i = 1; i < 10000; ++i) {
        NodePtr next = node("D" + std::to_string(i));
        at->addChild(next);
        at = next;
    }
    NodePtr e = node("E");
    auto tree = rig.place(std::make_shared<OpenTree>(TreeView::NodeList{top, e}), {10, 10, 240, 244});
    tree->setRowHeight(24);
    tree->setAllowsDragAndDrop(true);
    tree->setAllowsMultipleSelection(true);
    tree->layoutChildren();
    // The last node of the chain is selected as well, though its row is hidden in the collapsed
    // chain. Finding that it lies below D0 means climbing 9999 parents, and the drag must then
    // move D0 alone.
    tree->setSelection({top, at}, top, false);
    rig.context->pointerMoved(DragRig::at(0));
    rig.context->pointerButton(MouseButton::left, true);
    // Only D0 and E have rows, so row 3 is below the end and the target is the end of the top
    // level.
    rig.context->pointerMoved(DragRig::at(3));
    ASSERT_TRUE(tree->isDragging());
    rig.context->pointerButton(MouseButton::left, false);
    EXPECT_EQ(tree->roots(), (TreeView::NodeList{e, top}));
    // The deepest node kept its place in the chain instead of being moved as a node of its own.
    EXPECT_EQ(at->depth(), 9999);
}
