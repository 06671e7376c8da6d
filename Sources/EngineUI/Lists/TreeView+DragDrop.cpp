/*
 * Drags selected tree nodes to a new place in the forest. beginDrag collects the nodes, each
 * tickDrag scrolls near the edges, finds the target under the pointer and opens collapsed nodes,
 * and the two drawing methods show the stored result. dropTarget turns a point into a parent and
 * an index counted without the dragged nodes, and drop relies on that same counting. Host
 * callbacks and expanding may end the drag, so drag_ is tested again after each call that can
 * reach them.
 */
#include "EngineUI/Lists/TreeView.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarn {

namespace {

bool usableDragRowHeight(float h) { return std::isfinite(h) && h > 0; }

bool dragSnapUsable(float scale) { return std::isfinite(scale) && scale > 0; }

// Rounds to whole device pixels: 10.3 at scale 2 becomes 21 / 2 = 10.5. An unusable scale leaves
// the value alone.
float snapDropLine(float value, float scale) {
    if (!dragSnapUsable(scale)) return value;
    return std::round(value * scale) / scale;
}

/// Whether `node` is one of `nodes` or lies below one of them.
bool insideDraggedNodes(const TreeNode& node, const TreeView::NodeList& nodes) {
    for (const TreeView::NodePointer& d : nodes)
        if (d && (d.get() == &node || node.isDescendant(*d))) return true;
    return false;
}

} // namespace

// Climbs to the topmost ancestor and looks for that among the roots, so a node in a subtree the
// host has taken out is not in the forest.
bool TreeView::isInForest(const NodePointer& node) const {
    if (!node) return false;
    NodePointer top = node;
    for (NodePointer p = top->parent(); p; p = p->parent()) top = p;
    return std::find(roots_.begin(), roots_.end(), top) != roots_.end();
}

void TreeView::beginDrag() {
    // Pre-order with a flag for "below a selected node", so a deep forest
    // costs one visit per node rather than one walk up per selected node.
    NodeList nodes;
    // Children are pushed in reverse so that they are popped in display order, which becomes the
    // order of the dropped block. If a node and its child are both selected, only the node is
    // collected; the child travels inside it.
    std::vector<std::pair<const TreeNode*, bool>> stack;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
        if (*it) stack.push_back({it->get(), false});
    while (!stack.empty()) {
        const auto [node, covered] = stack.back();
        stack.pop_back();
        const bool selected = selection_.contains(node);
        if (selected && !covered) nodes.push_back(std::const_pointer_cast<TreeNode>(node->shared_from_this()));
        const auto& children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({it->get(), covered || selected});
    }
    if (nodes.empty()) return;
    // Reached only when there is something to drag; otherwise the press keeps its flag.
    if (press_) press_->collapseOnRelease = false;
    Drag drag;
    for (const NodePointer& n : nodes) drag.ids.insert(n);
    drag.nodes = std::move(nodes);
    // Starts the clock at the present, so the first tick does not scroll for all the time before
    // the drag.
    if (UIContext* context = contextPointer()) drag.lastTick = context->time();
    drag_ = std::move(drag);
    setNeedsDisplay();
}

void TreeView::cancelDrag() {
    drag_.reset();
    press_.reset();
    setNeedsDisplay();
}

void TreeView::tickDrag() {
    if (!drag_) return;
    UIContext* context = contextPointer();
    if (!context) return;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const double now = context->time();
    const Point p = context->pointerPosition();
    // A clock that runs backwards counts as no time passed.
    const float dt = float(std::max(now - drag_->lastTick, 0.0));

    const float z = autoScrollZone_;
    const ScrollState& state = scroll();
    if (dt > 0 && z > 0 && usableDragRowHeight(effectiveRowHeight()) &&
        state.contentLength() > state.viewportLength()) {
        const UIRect content = contentRect();
        const float top = content.y, bottom = content.y + content.height;
        // Runs from -1 to 1 and grows with the depth into the edge zone. With a zone of 20 and the
        // top at 100, a pointer at 105 gives -(120 - 105) / 20 = -0.75; at a speed of 400 and a dt
        // of 0.1 the list moves up by 30. Beyond the edge it stays at full speed.
        float factor = 0;
        if (p[1] < top + z)
            factor = -std::min((top + z - p[1]) / z, 1.0f);
        else if (p[1] > bottom - z)
            factor = std::min((p[1] - (bottom - z)) / z, 1.0f);
        const float to = state.offset() + factor * autoScrollSpeed_ * dt;
        // A non-finite speed would read as offset 0: no scroll at all instead.
        if (factor != 0 && std::isfinite(to)) scrollTo(to);
    }

    // Lent out, not copied, so a resting tick allocates nothing; a handler
    // that ends the drag meanwhile cannot free the list being read.
    NodeList nodes = std::move(drag_->nodes);
    // Comes after the scrolling, so the target matches the rows as they now stand under the
    // pointer.
    std::optional<TreeDropTarget> target = dropTarget(p, nodes);
    if (!drag_) return;
    drag_->nodes = std::move(nodes);

    // Only a closed node with children, hovered in its middle band, is a candidate for opening.
    NodePointer candidate;
    if (target && target->position == TreeDropPosition::into && target->row && target->parent &&
        target->parent->hasChildren() && !target->parent->isExpanded)
        candidate = target->parent;
    if (candidate && candidate == drag_->hoverNode) {
        if (now - drag_->hoverSince >= autoExpandDelay_) {
            // Cleared before expanding, so that one wait opens the node once; hovering it again
            // has to wait anew.
            drag_->hoverNode.reset();
            setExpanded(candidate, true);
            if (!drag_) return;
            // The rows below the opened node have moved.
            nodes = std::move(drag_->nodes);
            target = dropTarget(p, nodes);
            if (!drag_) return;
            drag_->nodes = std::move(nodes);
        }
    } else if (candidate) {
        drag_->hoverNode = candidate;
        // Moving to another candidate restarts the wait.
        drag_->hoverSince = now;
    } else {
        drag_->hoverNode.reset();
    }
    drag_->target = std::move(target);
    drag_->lastTick = now;
    setNeedsDisplay();
}

std::optional<TreeDropTarget> TreeView::dropTarget(Point point, const NodeList& nodes) {
    const float h = effectiveRowHeight();
    if (!usableDragRowHeight(h) || nodes.empty()) return std::nullopt;
    const UIRect content = contentRect();
    if (!(point[0] >= content.x && point[0] < content.x + content.width && point[1] >= content.y &&
          point[1] < content.y + content.height))
        return std::nullopt;
    // Distance from the top of the first row, with the scrolled part included.
    const float y = point[1] - content.y + scroll().offset();

    TreeDropTarget target;
    // Below the last row the nodes are appended to the roots, and target.row stays empty to tell
    // the drawing so.
    if (float(rowCount()) * h <= y) {
        target.index = int64_t(roots_.size());
        target.position = TreeDropPosition::after;
    } else {
        // The clamp guards against float rounding, which could otherwise give an index one past
        // the last row.
        const int64_t r = std::clamp<int64_t>(int64_t(std::floor(y / h)), 0, rowCount() - 1);
        const NodePointer& n = rows_[size_t(r)].node;
        const NodePointer parent = n->parent();
        const NodeList& siblings = parent ? parent->children() : roots_;
        const auto found = std::find(siblings.begin(), siblings.end(), n);
        const int64_t i = found == siblings.end() ? 0 : int64_t(found - siblings.begin());
        // How far down the row the pointer is, from 0 to 1. The top quarter means before, the
        // middle half into and the bottom quarter after. At height 20, y 47 is row 2 with f = 7 /
        // 20 = 0.35, so into.
        const float f = (y - h * float(r)) / h;
        target.row = r;
        if (f < 0.25f) {
            target.parent = parent;
            target.index = i;
            target.position = TreeDropPosition::before;
        } else if (f < 0.75f) {
            target.parent = n;
            target.index = int64_t(n->children().size());
            target.position = TreeDropPosition::into;
        } else if (n->isExpanded && n->hasChildren()) {
            // Under an open node the next row is its first child, so the gap there belongs to the
            // node's own children at index 0 and not to its siblings.
            target.parent = n;
            target.index = 0;
            target.position = TreeDropPosition::after;
        } else {
            target.parent = parent;
            target.index = i + 1;
            target.position = TreeDropPosition::after;
        }
    }
    // Landing inside a dragged subtree would make a node its own ancestor.
    if (target.parent && insideDraggedNodes(*target.parent, nodes)) return std::nullopt;

    // Index correction and the no-op test, on the receiving list itself:
    // only dragged nodes already under the receiving parent can stand in it.
    const NodeList& receiving = target.parent ? target.parent->children() : roots_;
    const bool anyHere = std::any_of(nodes.begin(), nodes.end(), [&](const NodePointer& d) {
        return d && d->parent() == target.parent;
    });
    // The index so far counts the dragged nodes, while drop inserts after taking them out. In a,
    // b, c, d, dragging a to the gap before d gives 3, less the one dragged node in front, so 2:
    // b, c, a, d.
    int64_t corrected = target.index;
    if (anyHere) {
        // One dragged node, the common case, needs no sorted copy.
        const TreeNode* single = nodes.size() == 1 ? nodes.front().get() : nullptr;
        // A member, so its storage is reused from tick to tick. It is cleared for a single node
        // too, so that the duplicate test below sees an empty list and passes.
        dropScratch_.clear();
        if (!single) {
            for (const NodePointer& d : nodes) dropScratch_.push_back(d.get());
            // Sorted by address purely for the binary search and the duplicate test; the drag
            // order stays in nodes.
            std::sort(dropScratch_.begin(), dropScratch_.end());
        }
        auto dragged = [&](const NodePointer& c) {
            if (single) return c.get() == single;
            return std::binary_search(dropScratch_.begin(), dropScratch_.end(), c.get());
        };
        int64_t before = 0;
        const size_t upto = std::min(size_t(std::max<int64_t>(target.index, 0)), receiving.size());
        for (size_t k = 0; k < upto; ++k)
            if (dragged(receiving[k])) ++before;
        corrected = target.index - before;
        // Taken out and put back at the corrected place, distinct nodes give
        // the same list exactly when they already stand there in drag order.
        const bool distinct = std::adjacent_find(dropScratch_.begin(), dropScratch_.end()) == dropScratch_.end();
        if (distinct && nodes.size() <= receiving.size()) {
            // Limited so that the whole block fits in the list. In a, b, c, dragging b to the gap
            // after itself gives index 2, corrected to 1, where b already stands, so there is no
            // target.
            const size_t at =
                std::min(size_t(std::max<int64_t>(corrected, 0)), receiving.size() - nodes.size());
            bool same = true;
            for (size_t k = 0; k < nodes.size() && same; ++k) same = receiving[at + k] == nodes[k];
            if (same) return std::nullopt;
        }
    }
    target.index = corrected;
    if (canMove_) {
        // Called through a copy, because the handler may replace canMove_ while it runs and would
        // destroy the function being executed. It gets the corrected index, the same one onMove_
        // gets later.
        const MoveCallback callback = canMove_;
        if (!callback(nodes, target.parent, target.index)) return std::nullopt;
    }
    return target;
}

void TreeView::drop(const NodeList& nodes, const TreeDropTarget& target) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // A handler that returns false ends the drop here, with nodes and selection as the handler
    // left them.
    if (onMove_) {
        const MoveCallback callback = onMove_;
        if (!callback(nodes, target.parent, target.index)) return;
    }
    // The host may have changed the forest since the target was found: nodes
    // it took away stay away, and nothing moves into a dragged subtree.
    NodeList moving;
    // Repeated nodes are dropped as well, since the block is inserted in one piece and must hold
    // each node once.
    for (const NodePointer& n : nodes)
        if (isInForest(n) && std::find(moving.begin(), moving.end(), n) == moving.end()) moving.push_back(n);
    if (moving.empty()) return;
    if (target.parent && (!isInForest(target.parent) || insideDraggedNodes(*target.parent, moving))) return;

    // Noted while the moved nodes still hang in the forest it walks.
    NodeList selected = selectedNodes();
    NodePointer primary = selectedNode();
    // Roots are changed in a copy that setRoots takes over at the end, whereas nodes with a parent
    // leave it at once.
    NodeList working = roots_;
    for (const NodePointer& n : moving) {
        if (n->parent())
            n->removeFromParent();
        else
            std::erase(working, n);
    }
    // All nodes have been taken out before the first goes in, as the corrected index expects.
    // Inserting one by one while others still stood in the list would shift the places.
    const int64_t index = std::max<int64_t>(target.index, 0);
    if (target.parent) {
        // Consecutive positions keep the drag order: two nodes at index 2 go to 2 and 3.
        // insertChild clamps an index that is too large.
        for (size_t j = 0; j < moving.size(); ++j) target.parent->insertChild(moving[j], index + int64_t(j));
        // Opened so that the moved nodes can be seen.
        target.parent->isExpanded = true;
    } else {
        // One block in drag order, as the no-op test compares.
        const size_t at = std::min(size_t(index), working.size());
        working.insert(working.begin() + std::ptrdiff_t(at), moving.begin(), moving.end());
    }
    // The new roots go in first, then the selection noted before the move is put back on them.
    setRoots(std::move(working));
    applySelection(std::move(selected), std::move(primary), anchor(), false);
}

void TreeView::drawDropIndicator(UIDrawList& list, const UITheme& theme) {
    if (!drag_ || !drag_->target) return;
    const TreeDropTarget& target = *drag_->target;
    const float h = effectiveRowHeight();
    if (!usableDragRowHeight(h)) return;
    const UIContext* context = contextPointer();
    const float scale = context ? context->scale() : 1;
    const UIRect content = contentRect();
    const float s = scroll().offset();
    auto rowTop = [&](int64_t r) { return snapDropLine(content.y + h * float(r) - s, scale); };
    const bool rowValid = target.row && *target.row >= 0 && *target.row < rowCount();
    // The rows may have changed since the target was stored. A row that is gone draws nothing,
    // while a target without a row is the line below the last one.
    if (target.row && !rowValid) return;

    if (target.position == TreeDropPosition::into && rowValid) {
        const UIRect rect(content.x, rowTop(*target.row), content.width, h);
        const UICornerRadii radii(theme.rowCornerRadius);
        list.fillRect(rect, theme.accent.withAlpha(0.22f), radii);
        list.strokeRect(rect, theme.accent, 1.5f, radii);
        return;
    }
    float y = 0;
    int64_t depth = 0;
    if (!rowValid) {
        y = snapDropLine(content.y + h * float(rowCount()) - s, scale);
    } else {
        const Row& row = rows_[size_t(*target.row)];
        depth = row.depth;
        if (target.position == TreeDropPosition::before) {
            y = rowTop(*target.row);
        } else {
            y = rowTop(*target.row) + h;
            // The line for a first child is indented one level deeper than the row above it: under
            // a row of depth 1 it starts at depth 2.
            if (target.parent == row.node) ++depth;
        }
    }
    const float x = content.x + 4 + theme.treeIndent * float(depth);
    // Deep nesting can push x past the right edge; the width then stops at 0.
    const float width = std::max(0.0f, content.x + content.width - x - 2);
    // The line is 2 thick and centred on the gap, and the round dot below is centred on its left
    // end.
    list.fillRect(UIRect(x, y - 1, width, 2), theme.accent);
    list.fillRect(UIRect(x - 3, y - 3, 6, 6), theme.accent, UICornerRadii(3));
}

void TreeView::drawDragLabel(UIDrawList& list, const UITheme& theme) {
    UIContext* context = contextPointer();
    // A label needs a context for the pointer position and a first node for its title.
    if (!context || !drag_ || drag_->nodes.empty() || !drag_->nodes.front()) return;
    const Point p = context->pointerPosition();
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
    std::string text = drag_->nodes.front()->title;
    // Three dragged nodes show the first title followed by +2.
    if (drag_->nodes.size() >= 2) text += " +" + std::to_string(drag_->nodes.size() - 1);
    const std::shared_ptr<const TextLayout> layout = context->textLayout(text, theme.fontSize);
    const float scale = context->scale();
    // Rounded up to a whole device pixel, so the box is not narrower than its text.
    const float textWidth = dragSnapUsable(scale) ? std::ceil(layout->width() * scale) / scale : layout->width();
    // Set off to the lower right of the pointer. The extra 16 is the 8 units of margin on each
    // side of the text drawn below.
    const UIRect box(p[0] + 12, p[1] + 10, textWidth + 16, theme.rowHeight);
    const UICornerRadii radii(theme.smallCornerRadius);
    list.fillRect(box, theme.popupBackground.withAlpha(0.92f), radii);
    list.strokeRect(box, theme.accent.withAlpha(0.8f), theme.borderWidth, radii);
    list.drawText(*layout, theme.font, {box.x + 8, box.y + (theme.rowHeight - layout->height()) / 2}, theme.textColor);
}

} // namespace quarn
