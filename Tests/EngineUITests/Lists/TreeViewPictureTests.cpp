// Tree views as the UI renderer draws them on the Vulkan device (lavapipe in
// CI, validation on), against the pictures last looked at, within the
// renderer's tolerance (2 of 255 per channel, 0.5 % of pixels up to 24).
#include "TreeRig.h"

#include "../Controls/ControlRigPicture.h"
#include "EngineRenderingTests/ReferenceImage.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

NodePtr iconNode(std::string title, const char* icon, std::optional<UIColor> tint,
                 std::vector<NodePtr> children = {}, bool expanded = false) {
    NodePtr n = TreeNode::make(std::move(title), expanded, std::move(children));
    n->icon = VectorIcon::named(icon);
    n->iconColor = tint;
    return n;
}

/// Scene (open): Lanterns (open): Wick, Glass (closed): Pane; Oil barrel;
/// Cellar (closed): Rat; a leaf with a long title.
TreeView::NodeList pictureForest() {
    const UIColor amber = UIColor::hex(0xE0B040), teal = UIColor::hex(0x4FC1B0);
    NodePtr glass = iconNode("Glass", "folder", amber, {iconNode("Pane", "image", std::nullopt)});
    NodePtr lanterns = iconNode("Lanterns", "folder-open", amber,
                                {iconNode("Wick", "file", teal), glass}, true);
    NodePtr scene = iconNode("Scene", "layers", std::nullopt, {lanterns, iconNode("Oil barrel", "box", teal)}, true);
    NodePtr cellar = node("Cellar", {node("Rat")});
    NodePtr road = iconNode("A road far too long to fit in the tree", "file-text", std::nullopt);
    return {scene, cellar, road};
}

using TreeViewPictureTest = ControlRigPictureTest;

} // namespace

// Open and closed parents at three depths with tinted icons, a focused
// selection of two nodes (the primary and one other), and a cut title.
TEST_F(TreeViewPictureTest, AFocusedTreeAtThreeDepths) {
    ControlRig rig(UITheme::dark(), {220, 10 + 24 * 8 + 4 + 10});
    auto tree = rig.place(std::make_shared<OpenTree>(pictureForest()), {10, 10, 200, 24 * 8 + 4});
    const TreeView::NodeList rows = tree->visibleNodes();
    ASSERT_EQ(rows.size(), 7u);
    tree->setSelection({rows[3]}, rows[1], false);
    rig.context->focus(tree, false);
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "tree_view_focused");
}

// The same tree unfocused beside a disabled one: a faint selection; grey
// icons and titles with the triangles kept.
TEST_F(TreeViewPictureTest, UnfocusedAndDisabledTrees) {
    ControlRig rig(UITheme::dark(), {430, 10 + 24 * 8 + 4 + 10});
    auto tree = rig.place(std::make_shared<OpenTree>(pictureForest()), {10, 10, 200, 24 * 8 + 4});
    tree->setSelection({}, tree->visibleNodes()[2], false);
    auto disabled = rig.place(std::make_shared<OpenTree>(pictureForest(), "disabled"), {220, 10, 200, 24 * 8 + 4});
    disabled->setSelection({}, disabled->visibleNodes()[2], false);
    disabled->setEnabled(false);
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "tree_view_unfocused_disabled");
}

// A drag of two nodes (drawn faded) resting on the middle of a collapsed
// parent: the row filled and outlined in the accent, the label at the pointer.
TEST_F(TreeViewPictureTest, ADragIntoACollapsedParent) {
    ControlRig rig(UITheme::dark(), {220, 10 + 24 * 8 + 4 + 10});
    auto tree = rig.place(std::make_shared<OpenTree>(pictureForest()), {10, 10, 200, 24 * 8 + 4});
    tree->setRowHeight(24);
    tree->layoutChildren();
    const TreeView::NodeList rows = tree->visibleNodes();
    ASSERT_EQ(rows.size(), 7u);
    tree->setSelection({rows[2]}, rows[4], false);
    rig.context->focus(tree, false);
    rig.context->pointerMoved({90, 12 + 24 * 5 + 12});
    tree->pretendDragging({rows[2], rows[4]});
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "tree_view_drag_into");
}

// An insertion line with its dot before a row at depth 2.
TEST_F(TreeViewPictureTest, AnInsertionLineAtDepthTwo) {
    ControlRig rig(UITheme::dark(), {220, 10 + 24 * 8 + 4 + 10});
    auto tree = rig.place(std::make_shared<OpenTree>(pictureForest()), {10, 10, 200, 24 * 8 + 4});
    tree->setRowHeight(24);
    tree->layoutChildren();
    const TreeView::NodeList rows = tree->visibleNodes();
    ASSERT_EQ(rows.size(), 7u);
    rig.context->pointerMoved({90, 12 + 24 * 3 + 3});
    tree->pretendDragging({rows[4]});
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "tree_view_drag_line");
}
