#include "TreeRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace tree_input_test {

/// Real presses through the context: the click count comes from its interval
/// and distance, so presses one frame apart at one place count up.
struct InputRig : ControlRig {
    SevenRowForest f;
    std::shared_ptr<OpenTree> tree;
    std::vector<std::string> log;

    explicit InputRig(float width = 240, float visibleRows = 10) {
        tree = place(std::make_shared<OpenTree>(f.roots()), {10, 10, width, 24 * visibleRows + 4});
        tree->setRowHeight(24);
        tree->layoutChildren();
        tree->setOnActivate([this](const NodePtr& n) { log.push_back("activate " + n->title); });
        tree->setOnRename([this](const NodePtr& n, const std::string& t) {
            log.push_back("rename " + n->title + " -> " + t);
            return true;
        });
    }
    static Widget::Point at(int64_t row, float x = 150) { return {x, 12 + 24 * float(row) + 12}; }
    void press(Widget::Point p, KeyModifiers mods = {}) {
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
        frame(0.5f); // past the double-click interval
    }
    void doubleClick(Widget::Point p) {
        press(p);
        release();
        frame(0.05f);
        press(p);
        release();
        frame(0.5f);
    }
    void key(Key k, KeyModifiers mods = {}, bool repeat = false) { context->keyPressed({k, mods, repeat}); }
    std::vector<std::string> selected() const { return titlesOf(tree->selectedNodes()); }
    std::string primary() const { return tree->selectedNode() ? tree->selectedNode()->title : "none"; }
};

using Titles = std::vector<std::string>;

} // namespace tree_input_test

using namespace tree_input_test;

TEST(TreeViewInput, TheDisclosureBandTogglesAParentAndALeafPressIsOrdinary) {
    // A2 at depth 1: the band is the minimum hit size wide around the
    // narrower disclosure, so it starts left of it.
    const UITheme theme = UITheme::dark();
    const float d = 12 + 4 + theme.treeIndent, w = theme.treeIndent, hit = theme.minimumHitSize;
    ASSERT_GT(hit, w);
    const float x0 = d + w / 2 - hit / 2;
    struct Case {
        float x;
        bool toggles;
    };
    for (const Case c : {Case{x0 + 0.5f, true}, Case{x0 - 0.5f, false}, Case{x0 + hit - 0.5f, true},
                         Case{x0 + hit + 0.5f, false}}) {
        InputRig rig;
        rig.tree->setAllowsDragAndDrop(true);
        rig.click(InputRig::at(2, c.x));
        EXPECT_EQ(rig.f.a2->isExpanded, c.toggles) << c.x;
        EXPECT_EQ(rig.primary(), "A2") << c.x;
    }
    // A leaf has no disclosure; with everything off the row list selects and
    // a double click activates by itself.
    InputRig rig;
    rig.click(InputRig::at(1, 46));
    EXPECT_EQ(rig.primary(), "A1");
    rig.doubleClick(InputRig::at(6));
    EXPECT_EQ(rig.log, Titles{"activate C"});
    rig.doubleClick(InputRig::at(3));
    EXPECT_FALSE(rig.f.b->isExpanded) << "a parent toggles on activation";
    EXPECT_EQ(rig.log.size(), 1u);
}

TEST(TreeViewInput, ModifierClicksToggleAndExtendAMultipleSelection) {
    InputRig rig;
    rig.tree->setAllowsMultipleSelection(true);
    rig.click(InputRig::at(1));
    rig.click(InputRig::at(3), KeyModifiers::control);
    rig.click(InputRig::at(4), KeyModifiers::command);
    EXPECT_EQ(rig.selected(), (Titles{"A1", "B", "B1"}));
    rig.click(InputRig::at(3), KeyModifiers::command);
    EXPECT_EQ(rig.selected(), (Titles{"A1", "B1"}));
    // Shift with the toggle modifier extends from the anchor while adding.
    rig.click(InputRig::at(6), KeyModifiers{KeyModifiers::shift, KeyModifiers::control});
    EXPECT_EQ(rig.selected(), (Titles{"A1", "B1", "B2", "C"}));
    rig.click(InputRig::at(5), KeyModifiers::shift);
    EXPECT_EQ(rig.selected(), (Titles{"B1", "B2"})) << "a plain shift click replaces";
    // Without multiple selection the modifiers mean nothing.
    rig.tree->setAllowsMultipleSelection(false);
    rig.tree->setAllowsRename(true);
    rig.click(InputRig::at(0), KeyModifiers::control);
    EXPECT_EQ(rig.selected(), Titles{"A"});
}

TEST(TreeViewInput, APressInsideAMultipleSelectionKeepsItUntilAReleaseWithoutADrag) {
    InputRig rig;
    rig.tree->setAllowsMultipleSelection(true);
    rig.tree->setAllowsDragAndDrop(true);
    rig.click(InputRig::at(1));
    rig.click(InputRig::at(4), KeyModifiers::control);
    rig.press(InputRig::at(4));
    EXPECT_EQ(rig.selected(), (Titles{"A1", "B1"}));
    EXPECT_EQ(rig.primary(), "B1");
    // Less than the threshold is consumed and changes nothing.
    const Widget::Point p = InputRig::at(4);
    rig.context->pointerMoved({p[0] + 3.9f, p[1]});
    EXPECT_EQ(rig.selected(), (Titles{"A1", "B1"}));
    EXPECT_FALSE(rig.tree->isDragging());
    rig.release();
    EXPECT_EQ(rig.selected(), Titles{"B1"});
    // A plain press outside the selection takes it alone at once.
    rig.click(InputRig::at(0), KeyModifiers::control);
    rig.press(InputRig::at(6));
    EXPECT_EQ(rig.selected(), Titles{"C"});
    rig.release();
}

TEST(TreeViewInput, ADoubleClickCallsTheHandlerElseRenamesElseActivates) {
    InputRig rig;
    rig.tree->setAllowsRename(true);
    rig.doubleClick(InputRig::at(4));
    EXPECT_EQ(rig.tree->renamingNode(), rig.f.b1);
    EXPECT_EQ(rig.context->focusedWidget(), rig.tree->renameField());
    rig.tree->cancelRename();
    EXPECT_EQ(rig.context->focusedWidget(), rig.tree);

    std::vector<std::string> doubles;
    rig.tree->setOnDoubleClick([&](const NodePtr& n) { doubles.push_back(n->title); });
    rig.doubleClick(InputRig::at(6));
    EXPECT_EQ(doubles, Titles{"C"});
    EXPECT_EQ(rig.tree->renamingNode(), nullptr);

    rig.tree->setOnDoubleClick(nullptr);
    rig.tree->setAllowsRename(false);
    rig.tree->setAllowsDragAndDrop(true);
    rig.doubleClick(InputRig::at(6));
    rig.doubleClick(InputRig::at(3));
    EXPECT_EQ(rig.log, Titles{"activate C"});
    EXPECT_FALSE(rig.f.b->isExpanded);
}

TEST(TreeViewInput, KeysRenameNavigateAsRangesAndMoveThroughTheTree) {
    InputRig rig(240, 3);
    rig.tree->setAllowsRename(true);
    rig.tree->setAllowsMultipleSelection(true);
    rig.click(InputRig::at(1));

    // Enter with a modifier and a repeated F2 start nothing.
    rig.key(Key::enter, KeyModifiers::shift);
    rig.key(Key::f2, {}, true);
    EXPECT_EQ(rig.tree->renamingNode(), nullptr);
    EXPECT_EQ(rig.log, Titles{"activate A1"}) << "a declined Enter activates";
    rig.log.clear();
    rig.key(Key::f2, KeyModifiers::alt);
    ASSERT_EQ(rig.tree->renamingNode(), rig.f.a1);
    rig.context->textEntered("typed");
    rig.key(Key::f2, {}, true);
    EXPECT_EQ(rig.tree->renameField()->text(), "typed") << "a held F2 does not restart the rename";
    rig.key(Key::escape);
    EXPECT_EQ(rig.f.a1->title, "A1");
    EXPECT_EQ(rig.context->focusedWidget(), rig.tree);

    // Shifted moves select ranges to the clamped row.
    rig.key(Key::pageUp, KeyModifiers::shift);
    EXPECT_EQ(rig.selected(), (Titles{"A", "A1"}));
    EXPECT_EQ(rig.primary(), "A");
    rig.key(Key::end, KeyModifiers::shift);
    EXPECT_EQ(rig.selected().size(), 6u) << "from the anchor A1";
    rig.key(Key::down, KeyModifiers::shift);
    EXPECT_EQ(rig.primary(), "C");
    EXPECT_GT(rig.tree->scroll().offset(), 0) << "the range's end is revealed";

    // Select all is Control+A; Super+A is nothing.
    rig.click(InputRig::at(0) /* scrolled: some row */);
    rig.tree->select(rig.f.b2);
    rig.key(Key::a, KeyModifiers::command);
    EXPECT_EQ(rig.selected(), Titles{"B2"});
    rig.key(Key::a, KeyModifiers::control);
    EXPECT_EQ(rig.selected().size(), 7u);

    // Left on a collapsed child goes to its parent, then collapses it; on a
    // root leaf it is consumed and does nothing.
    rig.tree->select(rig.f.a2);
    rig.key(Key::left);
    EXPECT_EQ(rig.primary(), "A");
    rig.key(Key::left);
    EXPECT_FALSE(rig.f.a->isExpanded);
    rig.tree->select(rig.f.c);
    EXPECT_TRUE(rig.tree->handleEvent(UIKeyPress{{Key::left, {}, false}}));
    EXPECT_EQ(rig.primary(), "C");
    // Right opens, then steps to the first child; Space toggles a parent.
    rig.tree->select(rig.f.a);
    rig.key(Key::right);
    EXPECT_TRUE(rig.f.a->isExpanded);
    rig.key(Key::right);
    EXPECT_EQ(rig.primary(), "A1");
    rig.tree->select(rig.f.b);
    rig.key(Key::space);
    EXPECT_FALSE(rig.f.b->isExpanded);
    EXPECT_TRUE(rig.log.empty()) << "Space never activates a tree row";
    // With no selected row the tree's keys are declined.
    rig.tree->select(nullptr);
    EXPECT_FALSE(rig.tree->handleEvent(UIKeyPress{{Key::left, {}, false}}));
}

TEST(TreeViewInput, ShiftedMovesStayInsideTheRowsWhateverTheRowHeight) {
    for (const float h : {24.0f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        InputRig rig;
        rig.tree->setAllowsMultipleSelection(true);
        rig.context->focus(rig.tree, false);
        rig.tree->select(rig.f.c);
        rig.tree->setRowHeight(h);
        rig.key(Key::down, KeyModifiers::shift);
        EXPECT_EQ(rig.primary(), "C") << h;
        rig.key(Key::pageUp, KeyModifiers::shift);
        rig.key(Key::pageUp, KeyModifiers::shift);
        // A page of 9 rows stops at row 0; an unusable height pages by 1.
        EXPECT_EQ(rig.primary(), h == 24 ? "A" : "B1") << h;
        EXPECT_EQ(rig.selected().size(), h == 24 ? 7u : 3u) << h;
        // Presses find no row and start nothing.
        if (h != 24) {
            rig.tree->setAllowsRename(true);
            rig.doubleClick(InputRig::at(1));
            EXPECT_EQ(rig.tree->renamingNode(), nullptr) << h;
        }
    }
}

TEST(TreeViewInput, ARenameEditsTheTitleInAFieldOverTheRow) {
    InputRig narrow(40);
    narrow.tree->beginRename(narrow.f.b1);
    ASSERT_TRUE(narrow.tree->renameField());
    EXPECT_EQ(narrow.tree->renameField()->frame().width, 60) << "never narrower than 60 points";

    InputRig rig;
    rig.tree->setAllowsRename(true);
    rig.tree->beginRename(rig.f.b1);
    const auto field = rig.tree->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->name(), "rename");
    EXPECT_EQ(rig.tree->children().back(), field);
    EXPECT_EQ(field->text(), "B1");
    EXPECT_EQ(field->buffer().selection(), (TextEditBuffer::Range{0, 2}));
    EXPECT_EQ(field->frame().x + field->padding().left, rig.tree->textRect(4, rig.tree->rowRect(4)).x);
    EXPECT_EQ(field->frame().x + field->frame().width, 10 + 240 - 2 - 2);
    EXPECT_EQ(field->frame().y, 12 + 24 * 4 + 1);
    EXPECT_EQ(field->frame().height, 22);
    EXPECT_FALSE(rig.context->focusVisible());

    // The row keeps its triangle and icon but shows no title and no tooltip;
    // the field is painted after the rows.
    const auto commands = rig.paint(*rig.tree);
    std::vector<std::string> texts;
    for (const UIDrawCommand& c : commandsOf(commands, UIDrawCommand::Kind::text)) texts.push_back(textOf(c));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "B1"), 1) << "only the field's own text";
    EXPECT_EQ(texts.back(), "B1") << "the field is painted over the rows";
    EXPECT_EQ(rig.tree->rowTooltip(4, rig.tree->rowRect(4)), std::nullopt);

    // A second rename ends the first without committing it.
    rig.context->textEntered("lost");
    rig.tree->beginRename(rig.f.c);
    EXPECT_EQ(rig.f.b1->title, "B1");
    EXPECT_EQ(field->text(), "C");
    EXPECT_EQ(rig.tree->children().size(), 1u) << "the field is made once";
    rig.key(Key::escape);
    EXPECT_EQ(rig.f.c->title, "C");
    EXPECT_TRUE(field->isHidden());
    EXPECT_TRUE(rig.log.empty());
}

TEST(TreeViewInput, CommittingTrimsAndOnlyAChangedTitleReachesTheHandler) {
    struct Case {
        std::string typed;
        std::string stored;
        bool called;
    };
    for (const Case& c : {Case{"  New name \n", "New name", true}, Case{"   ", "B1", false}, Case{" B1 ", "B1", false},
                          Case{"\t\n", "B1", false}}) {
        InputRig rig;
        rig.tree->setAllowsRename(true);
        rig.tree->beginRename(rig.f.b1);
        rig.tree->renameField()->setText(c.typed);
        rig.key(Key::enter);
        EXPECT_EQ(rig.f.b1->title, c.stored) << c.typed;
        EXPECT_EQ(rig.log.size(), c.called ? 1u : 0u) << c.typed;
        EXPECT_EQ(rig.tree->renamingNode(), nullptr);
        EXPECT_EQ(rig.context->focusedWidget(), rig.tree);
    }
    // Typed text and Enter; a refusing handler keeps the title; losing the
    // focus commits.
    InputRig rig;
    rig.tree->setAllowsRename(true);
    rig.tree->setOnRename([](const NodePtr&, const std::string&) { return false; });
    rig.tree->beginRename(rig.f.c);
    rig.context->textEntered("D");
    rig.key(Key::enter);
    EXPECT_EQ(rig.f.c->title, "C");
    rig.tree->setOnRename(nullptr);
    rig.tree->beginRename(rig.f.c);
    rig.context->textEntered("E");
    rig.context->focus(nullptr, false);
    EXPECT_EQ(rig.f.c->title, "E");
}

TEST(TreeViewInput, HandlersThatReplaceTheRootsOrDropTheTreeLeaveNothingDangling) {
    InputRig rig;
    rig.tree->setAllowsRename(true);
    rig.tree->setOnRename([&](const NodePtr&, const std::string&) {
        rig.tree->setRoots({node("fresh")});
        return true;
    });
    rig.tree->beginRename(rig.f.c);
    rig.context->textEntered("Z");
    rig.key(Key::enter);
    EXPECT_EQ(rig.f.c->title, "Z");
    EXPECT_EQ(titlesOf(rig.tree->visibleNodes()), Titles{"fresh"});

    // A node whose row disappears on reload ends its rename.
    InputRig other;
    other.tree->setAllowsRename(true);
    other.tree->beginRename(other.f.b2);
    other.tree->setExpanded(other.f.b, false);
    EXPECT_EQ(other.tree->renamingNode(), nullptr);
    other.context->focus(nullptr, false);
    EXPECT_EQ(other.f.b2->title, "B2");

    // The selection's handler replaces the roots during a press.
    InputRig third;
    third.tree->setAllowsDragAndDrop(true);
    third.tree->setOnSelectionChange([&](const TreeView::NodeList&) { third.tree->setRoots({node("only")}); });
    third.press(InputRig::at(5));
    third.context->pointerMoved({200, 300});
    third.release();
    EXPECT_EQ(titlesOf(third.tree->visibleNodes()), Titles{"only"});
    // Presses at non-finite places find no row.
    for (const float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
        third.click({v, 30});
        third.click({30, v});
    }
}
