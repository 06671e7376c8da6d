/*
 * Draws rows, titles, the rename field and drag feedback, and describes rows for tooltips and
 * accessibility. Horizontal geometry starts in disclosureRect, which turns a row's depth into an
 * offset; the hit band, icon and title rectangles derive from it, so a change there moves them
 * together. Row numbers are indices into the flattened rows_, and an index outside it is
 * tolerated. Painting also moves state: drawForeground advances a running drag, which may replace
 * the rows, so paint positions the rename field after that step.
 */
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Lists/TreeView.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

// A row outside rows_ is treated as depth 0. With an indent of 16, a row at depth 2 starts at
// rect.x + 4 + 32 = rect.x + 36.
UIRect TreeView::disclosureRect(int64_t row, const UIRect& rect) const {
    const float indent = theme().treeIndent;
    const int64_t depth = row >= 0 && row < int64_t(rows_.size()) ? rows_[size_t(row)].depth : 0;
    return {rect.x + 4 + float(depth) * indent, rect.y, indent, rect.height};
}

// Widens the arrow's column to the minimum hit size around the same centre, but not past the row's
// left edge. With an indent of 16 and a minimum of 28, a root's column spans 4 to 20, so the band
// would start at 12 - 14 = -2; it is moved to 0 and keeps its width, covering 0 to 28.
UIRect TreeView::disclosureHitRect(int64_t row, const UIRect& rect) const {
    const UIRect d = disclosureRect(row, rect);
    const float size = std::max(d.width, theme().minimumHitSize);
    const float x = std::max(rect.x, d.x + d.width / 2 - size / 2);
    return {x, rect.y, size, rect.height};
}

UIRect TreeView::iconRect(int64_t row, const UIRect& rect) const {
    const UIRect d = disclosureRect(row, rect);
    const float size = theme().iconSize;
    return {d.x + d.width + 1, rect.y + rect.height / 2 - size / 2, size, size};
}

UIRect TreeView::textRect(int64_t row, const UIRect& rect) const {
    const UIRect d = disclosureRect(row, rect);
    // Without an icon the title starts 2 after the arrow column; with one it starts at iconSize +
    // 7, leaving 6 after the icon's right edge.
    float x = d.x + d.width + 2;
    if (row >= 0 && row < int64_t(rows_.size()) && rows_[size_t(row)].node->icon) x += theme().iconSize + 5;
    // Deep nesting can push x past the right edge, so the width stops at zero rather than going
    // negative.
    return {x, rect.y, std::max(0.0f, rect.x + rect.width - x), rect.height};
}

void TreeView::drawRow(int64_t row, const UIRect& rect, UIDrawList& list, const UITheme& theme, bool selected) {
    if (row < 0 || row >= int64_t(rows_.size())) return;
    const NodePointer node = rows_[size_t(row)].node;
    const bool enabled = isEffectivelyEnabled();
    const UIColor textColor = enabled ? theme.textColor : theme.disabledTextColor;
    const UIRect disclosure = disclosureRect(row, rect);
    if (node->hasChildren()) {
        const auto [cx, cy] = disclosure.center();
        const UIColor color = selected ? theme.textColor : theme.secondaryTextColor;
        const float w = theme.iconStrokeWidth;
        // Both strokes share a point, which forms the arrow's tip: below the centre when expanded,
        // to the right of it when collapsed.
        if (node->isExpanded) {
            list.drawLine({cx - 3.5f, cy - 1.75f}, {cx, cy + 1.75f}, w, color, UILineCap::round);
            list.drawLine({cx, cy + 1.75f}, {cx + 3.5f, cy - 1.75f}, w, color, UILineCap::round);
        } else {
            list.drawLine({cx - 1.75f, cy - 3.5f}, {cx + 1.75f, cy}, w, color, UILineCap::round);
            list.drawLine({cx + 1.75f, cy}, {cx - 1.75f, cy + 3.5f}, w, color, UILineCap::round);
        }
    }
    const bool dragged = drag_ && drag_->ids.contains(node.get());
    if (node->icon) {
        // Disabled wins over selected, and selected wins over the node's own icon colour.
        UIColor color = !enabled ? theme.disabledTextColor
                        : selected ? theme.textColor
                                   : node->iconColor.value_or(theme.secondaryTextColor);
        if (dragged) color.a *= 0.45f;
        const float size = theme.iconSize;
        // Repeats the arithmetic of iconRect with the size taken from the passed theme; a changed
        // offset has to be changed in both, and in textRect.
        const UIRect icon(disclosure.x + disclosure.width + 1, rect.y + rect.height / 2 - size / 2, size, size);
        list.drawIcon(*node->icon, icon, color);
    }
    // The rename field takes the title's place, so the arrow and icon are still drawn but the text
    // is not.
    if (node == renamingNode_) return;
    const UIColor titleColor = dragged ? textColor.withAlpha(0.45f) : textColor;
    const float size = theme.fontSize;
    const UIRect title = textRect(row, rect);
    if (UIContext* context = contextPointer()) {
        const std::shared_ptr<const TextLayout> layout = context->textLayout(node->title, size);
        drawEllipsized(node->title, *layout, size, title, TextAlignment::left, titleColor, list);
    } else {
        // Without a context there is no layout to ask for, so one is built for this call alone.
        const TextLayout layout(node->title, this->theme().font, size);
        drawEllipsized(node->title, layout, size, title, TextAlignment::left, titleColor, list);
    }
}

// Measures through the same two sources drawRow uses, so the tooltip's idea of the width agrees
// with the drawn text.
float TreeView::titleWidth(const std::string& title, float size) {
    if (UIContext* context = contextPointer()) return context->textLayout(title, size)->width();
    return TextLayout(title, theme().font, size).width();
}

std::optional<std::string> TreeView::rowTooltip(int64_t row, const UIRect& rect) {
    if (row < 0 || row >= int64_t(rows_.size())) return std::nullopt;
    const NodePointer node = rows_[size_t(row)].node;
    if (node == renamingNode_) return std::nullopt;
    const UIRect title = textRect(row, rect);
    // The slack of 1 / scale() absorbs rounding. At scale 2, a 100.4 wide title in a 100 wide
    // space gives 100.5 < 100.4, which is false, so no tooltip appears.
    if (title.width + 1 / scale() < titleWidth(node->title, theme().fontSize)) return node->title;
    return std::nullopt;
}

void TreeView::drawForeground(UIDrawList& list, const UITheme& theme) {
    // Held while the drag advances: a drop may replace the roots.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (drag_) tickDrag();
    RowListView::drawForeground(list, theme);
    // Tested again because tickDrag may have ended the drag, and the lines below dereference
    // drag_.
    if (!drag_) return;
    list.pushClip(contentRect());
    if (drag_->target) drawDropIndicator(list, theme);
    drawDragLabel(list, theme);
    list.popClip();
}

void TreeView::paint(UIDrawList& list, const UITheme& inherited) {
    if (!renamingNode_ || !renameField_) {
        RowListView::paint(list, inherited);
        return;
    }
    // While renaming the field is painted over the rows, not under them.
    if (isHidden()) return;
    const std::optional<UIRect> clip = list.clipBounds();
    if (!clip) return;
    const UIRect f = frame();
    // The frame is grown by 4 on each side before the test, so painting just outside it does not
    // get the whole tree skipped.
    if (!UIRect(f.x - 4, f.y - 4, f.width + 8, f.height + 8).intersects(*clip)) return;
    const UITheme& theme = themeOverride() ? *themeOverride() : inherited;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    draw(list, theme);
    drawForeground(list, theme);
    // Placed again here because the drag step in drawForeground may have changed the rows or the
    // scroll offset since the last layout.
    layoutRenameField();
    if (!renameField_) return;
    list.pushClip(contentRect());
    renameField_->paint(list, theme);
    list.popClip();
}

std::optional<std::string> TreeView::rowAccessibilityLabel(int64_t row) const {
    if (row < 0 || row >= int64_t(rows_.size())) return std::nullopt;
    return rows_[size_t(row)].node->title;
}

std::optional<std::string> TreeView::rowAccessibilityValue(int64_t row) const {
    if (row < 0 || row >= int64_t(rows_.size())) return std::nullopt;
    const TreeNode& node = *rows_[size_t(row)].node;
    // A leaf has no expanded state, so it reports no value instead of "collapsed".
    if (!node.hasChildren()) return std::nullopt;
    return node.isExpanded ? "expanded" : "collapsed";
}

std::vector<UIAccessibilityItem> TreeView::accessibilityItems() const {
    std::vector<UIAccessibilityItem> items = RowListView::accessibilityItems();
    for (size_t r = 0; r < rows_.size(); ++r) {
        const TreeNode& node = *rows_[r].node;
        if (!node.hasChildren()) continue;
        const int64_t row = int64_t(r);
        // Each parent row gains a button next to the base class's items. Its frame is the band
        // rowPressed tests, so the announced area matches the clickable one.
        items.push_back({.key = "toggle:" + node.title,
                         .role = UIAccessibilityRole::button,
                         .label = (node.isExpanded ? "Collapse " : "Expand ") + node.title,
                         .value = node.isExpanded ? "expanded" : "collapsed",
                         .frame = disclosureHitRect(row, rowRect(row)),
                         .isSelected = false,
                         .isEnabled = true,
                         .tooltip = std::nullopt,
                         .command = std::nullopt});
    }
    return items;
}

} // namespace quarn
