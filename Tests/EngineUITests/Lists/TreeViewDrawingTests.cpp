/*
 * Checks what a tree view paints and reports for its rows: geometry, colours, tooltips,
 * accessibility items and the rename field. Most tests place a tree over the same forest with a
 * theme of fixed sizes, so the expected rectangles can be written as numbers. Single rows are
 * drawn through drawOneRow, which sorts the recorded commands by kind, while whole paintings are
 * read in command order. Dragging and renaming are set up directly on the tree, without pointer or
 * key input.
 */
#include "TreeRig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace tree_drawing_test {

// The geometry tests count on these two sizes: the expected icon rectangles are 14 points square
// and the hit areas 32 wide.
UITheme treeTheme() {
    UITheme theme = UITheme::dark();
    theme.iconSize = 14;
    theme.minimumHitSize = 32;
    return theme;
}

// Changes the node it is given and returns that same node, so it can wrap node() in a member
// initialiser. Without a tint the icon takes a colour from the theme.
NodePtr withIcon(NodePtr n, const char* icon, std::optional<UIColor> tint = std::nullopt) {
    n->icon = VectorIcon::named(icon);
    n->iconColor = tint;
    return n;
}

/// R (open): R1 (open): R2 (open): R3; F (closed, icon, tinted): F1; L (icon).
/// Rows: R, R1, R2, R3, F, L.
struct Drawn {
    // Declared from the deepest node upwards, because members are initialised in this order and a
    // parent takes its children when it is made. The rows R to R3 thus have the depths 0 to 3.
    NodePtr r3 = node("R3"), r2 = node("R2", {r3}, true), r1 = node("R1", {r2}, true), r = node("R", {r1}, true);
    NodePtr f = withIcon(node("F", {node("F1")}), "folder", UIColor::hex(0xE0B040));
    NodePtr l = withIcon(node("L"), "file");
    TreeView::NodeList roots() const { return {r, f, l}; }
};

struct RowDrawing {
    std::vector<UIDrawCommand> lines, icons, texts;
};

// Draws the one row directly, not through a painting of the whole tree. The selected state is
// passed in, so the tree's own selection is left alone. Commands of other kinds are left out of
// the result.
RowDrawing drawOneRow(ControlRig& rig, OpenTree& tree, int64_t row, bool selected) {
    rig.list.beginFrame(800, 600, 1);
    DrawRecording recording(rig.list);
    tree.drawRow(row, tree.rowRect(row), rig.list, rig.theme(), selected);
    RowDrawing out;
    out.lines = commandsOf(recording.commands, UIDrawCommand::Kind::line);
    out.icons = commandsOf(recording.commands, UIDrawCommand::Kind::icon);
    out.texts = commandsOf(recording.commands, UIDrawCommand::Kind::text);
    return out;
}

} // namespace tree_drawing_test

using namespace tree_drawing_test;

TEST(TreeViewDrawing, RowGeometryIndentsByDepthAndMakesRoomForIcons) {
    ControlRig rig(treeTheme());
    Drawn d;
    auto tree = rig.place(std::make_shared<OpenTree>(d.roots()), {0, 0, 240, 200});
    const UIRect row(2, 10, 200, 24);
    struct Case {
        int64_t row;
        float disclosureX, textX, hitX, hitWidth;
    };
    // A triangle starts 4 points into the row plus 16 for each level: at depth 2 that is 2 + 4 +
    // 32 = 38. The title follows 18 further on, at 56, or 19 more for an icon. The hit area is
    // centred on the triangle, 38 + 8 - 16 = 30; at depth 0 that would be -2, so it is shifted to
    // the row's edge at 2 and keeps its width.
    for (const Case& k : std::vector<Case>{{0, 6, 24, 2, 32}, {2, 38, 56, 30, 32}, {3, 54, 72, 46, 32}, {5, 6, 43, 2, 32}}) {
        const UIRect disclosure = tree->disclosureRect(k.row, row);
        EXPECT_EQ(disclosure, UIRect(k.disclosureX, 10, 16, 24)) << k.row;
        EXPECT_EQ(tree->textRect(k.row, row), UIRect(k.textX, 10, 202 - k.textX, 24)) << k.row;
        EXPECT_EQ(tree->disclosureHitRect(k.row, row), UIRect(k.hitX, 10, k.hitWidth, 24)) << k.row;
    }
    EXPECT_EQ(tree->iconRect(5, row), UIRect(23, 15, 14, 14));
    // The title would start at 72, but the row ends at 62; the width stops at 0 instead of
    // becoming -10.
    EXPECT_EQ(tree->textRect(3, UIRect(2, 10, 60, 24)).width, 0) << "narrower than the title's start";
}

TEST(TreeViewDrawing, TrianglesIconsAndTitlesTakeTheirColours) {
    ControlRig rig(treeTheme());
    const UITheme& t = rig.theme();
    Drawn d;
    auto tree = rig.place(std::make_shared<OpenTree>(d.roots()), {0, 0, 240, 200});

    RowDrawing open = drawOneRow(rig, *tree, 0, false);
    ASSERT_EQ(open.lines.size(), 2u);
    // The centre of the triangle's area in row 0: the row starts at (2, 2), the area 4 points
    // further in, and it measures 16 by 24.
    const float cx = 2 + 4 + 8, cy = 2 + 12;
    // A line's rectangle holds its start and the offset to its end, which may be negative. Here
    // the strokes run from (10.5, 12.25) to (14, 15.75) and on to (17.5, 12.25).
    EXPECT_EQ(open.lines[0].rect, UIRect(cx - 3.5f, cy - 1.75f, 3.5f, 3.5f)) << "pointing down";
    EXPECT_EQ(open.lines[1].rect, UIRect(cx, cy + 1.75f, 3.5f, -3.5f));
    EXPECT_EQ(colorOf(open.lines[0]), t.secondaryTextColor);
    EXPECT_EQ(open.lines[0].width, t.iconStrokeWidth);
    ASSERT_EQ(open.texts.size(), 1u);
    EXPECT_EQ(colorOf(open.texts[0]), t.textColor);
    EXPECT_TRUE(open.icons.empty());

    RowDrawing closed = drawOneRow(rig, *tree, 4, false);
    ASSERT_EQ(closed.lines.size(), 2u);
    const float fy = 2 + 4 * 24 + 12;
    EXPECT_EQ(closed.lines[0].rect, UIRect(cx - 1.75f, fy - 3.5f, 3.5f, 3.5f)) << "pointing right";
    EXPECT_EQ(closed.lines[1].rect, UIRect(cx + 1.75f, fy, -3.5f, 3.5f));
    ASSERT_EQ(closed.icons.size(), 1u);
    EXPECT_EQ(colorOf(closed.icons[0]), UIColor::hex(0xE0B040)) << "its own tint";

    RowDrawing leaf = drawOneRow(rig, *tree, 5, false);
    EXPECT_TRUE(leaf.lines.empty());
    EXPECT_EQ(colorOf(leaf.icons[0]), t.secondaryTextColor) << "no tint";

    RowDrawing selected = drawOneRow(rig, *tree, 4, true);
    // Selection wins over the icon's own tint, and the triangle changes from the secondary to the
    // normal text colour.
    EXPECT_EQ(colorOf(selected.lines[0]), t.textColor);
    EXPECT_EQ(colorOf(selected.icons[0]), t.textColor);

    // Dragged rows fade; the row being renamed has no title.
    tree->pretendDragging({d.f});
    RowDrawing dragged = drawOneRow(rig, *tree, 4, false);
    // The fade multiplies the tint's own alpha instead of replacing it.
    EXPECT_FLOAT_EQ(colorOf(dragged.icons[0]).a, UIColor::hex(0xE0B040).a * 0.45f);
    EXPECT_EQ(colorOf(dragged.texts[0]), t.textColor.withAlpha(0.45f));
    EXPECT_TRUE(tree->isDragging());
    tree->renameWithoutInput(d.l);
    RowDrawing renamed = drawOneRow(rig, *tree, 5, false);
    EXPECT_EQ(renamed.icons.size(), 1u);
    EXPECT_TRUE(renamed.texts.empty());

    // Disabled: icons and titles greyed, the triangles kept.
    rig.board->setEnabled(false);
    for (bool sel : {false, true}) {
        RowDrawing grey = drawOneRow(rig, *tree, 4, sel);
        EXPECT_EQ(colorOf(grey.lines[0]), sel ? t.textColor : t.secondaryTextColor);
        // Alpha is set to 1 on both sides to compare the colour alone; F was marked as dragged
        // earlier in this test, which fades it.
        EXPECT_EQ(colorOf(grey.icons[0]).withAlpha(1), t.disabledTextColor.withAlpha(1));
        EXPECT_EQ(colorOf(grey.texts[0]).withAlpha(1), t.disabledTextColor.withAlpha(1));
    }
}

TEST(TreeViewDrawing, ATitleCutByMoreThanOneDevicePixelIsItsTooltip) {
    ControlRig rig(treeTheme(), {800, 600}, 2);
    const std::string title = "Lantern oil, rope";
    NodePtr n = node(title);
    auto tree = rig.place(std::make_shared<OpenTree>(TreeView::NodeList{n}), {0, 0, 400, 100});
    const float w = rig.context->textLayout(title, rig.theme().fontSize)->width();
    ASSERT_GE(w, 64);
    // From 64 up to 128 floats are evenly spaced. With the title's start added, the sum is at most
    // 122 and stays in that range, so adding and removing 22 does not round.
    ASSERT_LT(w, 100) << "sums stay exact in this range";
    // The title starts 22 points into a depth-0 row without an icon.
    auto tipWith = [&](float titleWidth) { return tree->rowTooltip(0, UIRect(0, 0, 22 + titleWidth, 24)); };
    // At scale 2, 0.5 points are exactly one device pixel and still count as fitting; 0.6 points
    // are 1.2 pixels, and the title becomes the tooltip.
    EXPECT_EQ(tipWith(w - 0.5f), std::nullopt) << "half a point at scale 2 is one device pixel";
    EXPECT_EQ(tipWith(w - 0.6f), title);
    EXPECT_EQ(tipWith(w), std::nullopt);

    tree->renameWithoutInput(n);
    EXPECT_EQ(tipWith(0), std::nullopt) << "none while it is being renamed";
    // The tree has one row, so row 7 does not exist and must give nothing.
    EXPECT_EQ(tree->rowTooltip(7, UIRect(0, 0, 10, 24)), std::nullopt);
}

TEST(TreeViewDrawing, AccessibilityNamesRowsAndOneToggleForEveryVisibleParent) {
    ControlRig rig(treeTheme());
    Drawn d;
    auto tree = rig.place(std::make_shared<OpenTree>(d.roots()), {0, 0, 240, 200});
    // Setting the flag alone does not rebuild the rows; reloadData() does, and R3 then drops out
    // of the items.
    d.r2->isExpanded = false;
    tree->reloadData();
    EXPECT_EQ(tree->accessibilityRole(), UIAccessibilityRole::tree);
    const std::vector<UIAccessibilityItem> items = tree->accessibilityItems();
    std::vector<std::string> summary;
    for (const UIAccessibilityItem& item : items)
        summary.push_back(item.key + " | " + item.label + " | " + item.value.value_or("-") + " | " +
                          std::string(item.role == UIAccessibilityRole::treeItem ? "item"
                                      : item.role == UIAccessibilityRole::button ? "button"
                                                                                 : "other"));
    EXPECT_EQ(summary, (std::vector<std::string>{
                           "row:R | R | expanded | item",
                           "row:R1 | R1 | expanded | item",
                           "row:R2 | R2 | collapsed | item",
                           "row:F | F | collapsed | item",
                           "row:L | L | - | item",
                           "toggle:R | Collapse R | expanded | button",
                           "toggle:R1 | Collapse R1 | expanded | button",
                           "toggle:R2 | Expand R2 | collapsed | button",
                           "toggle:F | Expand F | collapsed | button",
                       }));
    // Five row items and the toggles of R and R1 come first, so index 7 is the toggle of R2. At
    // depth 2 its frame starts at x = 38 + 8 - 16 = 30 and y = 50.
    EXPECT_EQ(items[7].frame, UIRect(2 + 4 + 32 + 8 - 16, 2 + 2 * 24, 32, 24)) << "the hit frame of R2's row";
    EXPECT_FALSE(items[7].isSelected);
    EXPECT_EQ(items[7].tooltip, std::nullopt);
}

TEST(TreeViewDrawing, WhileRenamingTheFieldIsPaintedOverTheRows) {
    ControlRig rig(treeTheme());
    Drawn d;
    auto tree = rig.place(std::make_shared<OpenTree>(d.roots()), {10, 10, 240, 200});
    tree->renameWithoutInput(d.l);
    const UIRect row = tree->rowRect(5);
    const UIRect title = tree->textRect(5, row);
    // The field starts 8 points before the title and ends 2 before the content's right edge. The
    // title of L starts at 53, so the field is at x 45 with a width of 248 - 45 - 2 = 201. One
    // point is left free above and below.
    EXPECT_EQ(tree->renameField()->frame(), UIRect(title.x - 8, row.y + 1, 12 + 236 - (title.x - 8) - 2, 22));

    const std::vector<UIDrawCommand> commands = rig.paint(*tree);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, UIDrawCommand::Kind::fill);
    EXPECT_EQ(commands[0].rect, tree->frame());
    EXPECT_EQ(commands[1].kind, UIDrawCommand::Kind::stroke);
    // The field comes last, clipped to the content; the renamed row shows no
    // title of its own.
    const UIRect content = tree->contentRect();
    const UIRect field = tree->renameField()->frame();
    // Starts at the number of commands, which means not found, so the assertion after the loop
    // fails if no command has the field's rectangle.
    size_t firstFieldCommand = commands.size();
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].rect == field) {
            firstFieldCommand = i;
            break;
        }
    ASSERT_LT(firstFieldCommand, commands.size());
    // From the field's first command to the end of the painting, a clip must be set and must start
    // inside the content.
    for (size_t i = firstFieldCommand; i < commands.size(); ++i) {
        ASSERT_TRUE(commands[i].clip);
        EXPECT_TRUE(content.contains({commands[i].clip->x, commands[i].clip->y})) << i;
    }
    int titlesInRow = 0;
    // Stops before the field's commands, because the field draws the same title itself within this
    // row.
    for (size_t i = 0; i < firstFieldCommand; ++i)
        if (commands[i].kind == UIDrawCommand::Kind::text && commands[i].rect.y >= row.y &&
            commands[i].rect.y < row.y + row.height)
            ++titlesInRow;
    EXPECT_EQ(titlesInRow, 0);

    tree->setHidden(true);
    EXPECT_TRUE(rig.paint(*tree).empty());
}

TEST(TreeViewDrawing, LongAndBrokenTitlesAndUnusableRowHeightsPaintSafely) {
    ControlRig rig(treeTheme());
    const std::string longTitle(10000, 'w');
    const std::string broken = "bad \xC3\x28 \xFF\xFE tail \xE2\x82";
    auto tree = rig.place(std::make_shared<OpenTree>(TreeView::NodeList{node(longTitle), node(broken)}),
                          {0, 0, 200, 100});
    // The tooltip carries the title in full, however little of it fits the row.
    EXPECT_EQ(tree->rowTooltip(0, tree->rowRect(0)), longTitle);
    (void)tree->rowTooltip(1, tree->rowRect(1));
    EXPECT_FALSE(commandsOf(rig.paint(*tree), UIDrawCommand::Kind::text).empty());
    for (float h : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        tree->setRowHeight(h);
        // The layout is run again so that the new height is in effect before painting.
        tree->layoutChildren();
        EXPECT_TRUE(commandsOf(rig.paint(*tree), UIDrawCommand::Kind::text).empty()) << h;
        // With rows of 24 this point would lie in the first row, whose title is cut; without a
        // usable height there is no row to find.
        EXPECT_EQ(tree->tooltipAt({50, 20}), std::nullopt);
    }
}
