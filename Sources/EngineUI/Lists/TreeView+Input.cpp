/*
 * Turns pointer and key events into selection, expansion, dragging and renaming. A press goes
 * through rowPressed, which settles the selection and, if dragging is allowed, stores press_;
 * handleEvent then promotes that press to a drag once the pointer has moved far enough, and
 * finishPress ends either one. Renaming runs from beginRename to commitRename, or to endRename
 * when the edit is dropped. Client callbacks can run in the middle of these steps and reload the
 * tree, so code holds node pointers and looks up row numbers again afterwards.
 */
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Lists/TreeView.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

bool usableTreeRowHeight(float h) { return std::isfinite(h) && h > 0; }

} // namespace

bool TreeView::handleEvent(const UIEvent& event) {
    // Held while handlers run: they may drop the tree or replace its roots.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (std::holds_alternative<UIPointerUp>(event)) {
        // Without a stored press the gesture is not the tree's own, and the base class handles it.
        if (!press_) return RowListView::handleEvent(event);
        finishPress();
        return true;
    }
    if (const auto* moved = std::get_if<UIPointerDrag>(&event)) {
        if (!press_) return RowListView::handleEvent(event);
        if (!drag_) {
            const Point at = moved->pointer.position;
            const float dx = at[0] - press_->position[0], dy = at[1] - press_->position[1];
            // Below the threshold (or at a non-finite point) it stays a press.
            if (dx * dx + dy * dy >= dragThreshold_ * dragThreshold_) beginDrag();
        }
        if (drag_) tickDrag();
        return true;
    }
    if (const auto* key = std::get_if<UIKeyPress>(&event); key && key->key.key == Key::escape) {
        // Escape gives up one thing at a time: a running drag first, then an open rename, and with
        // neither the key goes to the base class.
        if (drag_) {
            cancelDrag();
            return true;
        }
        if (!renamingNode_) return RowListView::handleEvent(event);
        endRename(true);
        return true;
    }
    return RowListView::handleEvent(event);
}

// Returns true when the press has been dealt with and false when it is left to the caller. The
// arrow is tested first, then modifiers, double click and finally the plain click.
bool TreeView::rowPressed(int64_t row, Point at, const PointerEvent& event) {
    if (row < 0 || row >= rowCount()) return false;
    const float h = effectiveRowHeight();
    if (!usableTreeRowHeight(h)) return false;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const NodePointer node = rows_[size_t(row)].node;

    const UIRect content = contentRect();
    // Position of the row after scrolling. With height 24, row 5 and offset 30, it sits 120 - 30 =
    // 90 below the content's top.
    const UIRect rect(content.x, content.y + h * float(row) - scroll().offset(), content.width, h);
    if (node->hasChildren()) {
        const UIRect band = disclosureHitRect(row, rect);
        if (at[0] >= band.x && at[0] < band.x + band.width && at[1] >= rect.y && at[1] < rect.y + h) {
            selectRow(row, true);
            // Toggles by node, not by row, because handlers run by selectRow may have moved the
            // row.
            toggle(node);
            return true;
        }
    }

    bool toggleHeld = false;
    if (allowsMultipleSelection_) {
        toggleHeld = event.modifiers.contains(KeyModifiers::command) || event.modifiers.contains(KeyModifiers::control);
    } else if (!allowsDragAndDrop_ && !allowsRename_) {
        return false;
    }
    press_.reset();

    bool doubleClick = event.clickCount >= 2;
    if (allowsMultipleSelection_) {
        const bool shift = event.modifiers.contains(KeyModifiers::shift);
        if (doubleClick && !toggleHeld) {
            if (shift) {
                selectRange(row, false);
                return true;
            }
        } else {
            // With the toggle modifier held, a second click is handled as another single click, so
            // it toggles the row again instead of opening it.
            doubleClick = false;
            if (shift) {
                selectRange(row, toggleHeld);
                return true;
            }
            if (toggleHeld) {
                toggleSelection(row);
                return true;
            }
        }
    }

    if (doubleClick) {
        // The selection is settled before the action, so the callback sees the clicked node
        // selected. The double-click callback takes precedence over renaming, and renaming over
        // activation.
        applySelection({node}, node, node, true);
        if (onDoubleClick_) {
            // Called through a copy, so the handler may replace onDoubleClick_ while it is
            // running.
            const NodeCallback callback = onDoubleClick_;
            callback(node);
        } else if (allowsRename_) {
            beginRename(node);
        } else if (const std::optional<int64_t> now = rowIndex(node)) {
            rowActivated(*now);
        }
        return true;
    }

    bool collapse = false;
    // Pressing inside a selection of two or more keeps all of it so it can be dragged together.
    // With A, B and C selected, a press on B only makes B primary; releasing without a drag then
    // reduces the selection to B.
    if (allowsDragAndDrop_ && selection_.contains(node.get())) {
        NodeList selected = selectedNodes();
        if (selected.size() >= 2) {
            applySelection(std::move(selected), node, node, true);
            collapse = true;
        }
    }
    if (!collapse) applySelection({node}, node, node, true);
    if (allowsDragAndDrop_) {
        // The selection's handlers may have reloaded: the row is found again.
        if (const std::optional<int64_t> now = rowIndex(node)) press_ = Press{*now, at, collapse};
    }
    return true;
}

void TreeView::finishPress() {
    if (!press_) return;
    // Copied and cleared first, so handlers run below find no press in progress.
    const Press press = *press_;
    press_.reset();
    if (drag_) {
        // The last tick's target, or else the one before it.
        const std::optional<TreeDropTarget> before = drag_->target;
        tickDrag();
        // The final tick can itself end the drag, in which case nothing is dropped.
        if (!drag_) return;
        const std::optional<TreeDropTarget> target = drag_->target ? drag_->target : before;
        const NodeList nodes = std::move(drag_->nodes);
        // The drag state is gone before drop runs, so whatever drop triggers does not see a drag
        // still active. The nodes were moved out beforehand for the same reason.
        drag_.reset();
        setNeedsDisplay();
        if (target) drop(nodes, *target);
        return;
    }
    if (press.collapseOnRelease && press.row >= 0 && press.row < rowCount()) {
        const NodePointer node = rows_[size_t(press.row)].node;
        applySelection({node}, node, node, true);
    }
}

void TreeView::rowActivated(int64_t row) {
    if (row < 0 || row >= rowCount()) return;
    const NodePointer node = rows_[size_t(row)].node;
    // Parents are toggled and do not reach onActivate_; that callback is for leaves.
    if (node->hasChildren()) {
        toggle(node);
        return;
    }
    if (onActivate_) {
        const NodeCallback callback = onActivate_;
        callback(node);
    }
}

bool TreeView::handleRowKey(const KeyEvent& event) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const KeyModifiers mods = event.modifiers;
    if (allowsMultipleSelection_ && mods.contains(KeyModifiers::shortcut) && event.key == Key::a) {
        selectAllVisible();
        return true;
    }
    const NodePointer selected = selectedNode();
    // Key repeat is excluded so that holding the key does not restart the rename. Enter counts
    // only without modifiers, and where it does not rename it falls through.
    if (allowsRename_ && selected && !event.isRepeat &&
        (event.key == Key::f2 || (event.key == Key::enter && mods.isEmpty()))) {
        beginRename(selected);
        return true;
    }
    const std::optional<int64_t> current = selectedRow();
    if (!current || !selected) return false;
    const int64_t a = *current;
    const int64_t n = rowCount();

    if (allowsMultipleSelection_ && mods.contains(KeyModifiers::shift)) {
        const float h = effectiveRowHeight();
        int64_t page = 1;
        if (usableTreeRowHeight(h)) {
            // A page is the number of whole visible rows less one, so one row stays in view for
            // orientation: 240 / 24 = 10 gives 9. The result is at least 1, and the cap keeps the
            // conversion to int64_t and the later addition in range.
            const double rows = std::floor(double(contentRect().height) / h) - 1;
            page = rows > 1 ? int64_t(std::min(rows, 1e15)) : 1;
        }
        std::optional<int64_t> to;
        switch (event.key) {
        case Key::home: to = 0; break;
        case Key::end: to = std::max<int64_t>(n - 1, 0); break;
        case Key::pageUp: to = std::max<int64_t>(a - page, 0); break;
        case Key::pageDown: to = a + page; break;
        case Key::up: to = std::max<int64_t>(a - 1, 0); break;
        case Key::down: to = a + 1; break;
        default: break;
        }
        if (to) {
            // Down and page down may run past the end and are limited here: from row 8 of 10 with
            // a page of 9, 17 becomes 9.
            const int64_t t = std::min(*to, n - 1);
            selectRange(t, false);
            revealRow(t);
            return true;
        }
    }

    switch (event.key) {
    case Key::space:
        if (selected->hasChildren()) toggle(selected);
        // Space is consumed on a leaf too, although nothing changes.
        return true;
    case Key::left:
        if (selected->hasChildren() && selected->isExpanded) {
            setExpanded(selected, false);
        } else if (const std::optional<int64_t> parent = rowIndex(selected->parent())) {
            selectRow(*parent, true);
        }
        return true;
    case Key::right:
        if (selected->hasChildren()) {
            if (!selected->isExpanded)
                setExpanded(selected, true);
            else
                selectRow(a + 1, true);
        }
        return true;
    default: return false;
    }
}

void TreeView::beginRename(NodePointer node) {
    UIContext* context = contextPointer();
    // Needs a context for focus and a visible row; a node inside a collapsed branch is not
    // renamed.
    if (!context || !node || !rowIndex(node)) return;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Closes an earlier rename without committing its text, since renamingNode_ is cleared before
    // focus moves.
    endRename(true);
    // Ending the old rename may have run handlers that reloaded the rows.
    const std::optional<int64_t> row = rowIndex(node);
    if (!row) return;
    revealRow(*row);
    // The field is created on first use and then kept, hidden between renames.
    if (!renameField_) {
        renameField_ = std::make_shared<TextField>("", "", "rename");
        // The tree owns the field, so a strong pointer in the field's callbacks would form a cycle
        // and keep both alive.
        const std::weak_ptr<Widget> weakTree = weak_from_this();
        renameField_->setOnSubmit([weakTree](const std::string& text) {
            if (auto tree = std::dynamic_pointer_cast<TreeView>(weakTree.lock())) tree->commitRename(text);
        });
        renameField_->setOnEndEditing([weakTree](const std::string& text) {
            auto tree = std::dynamic_pointer_cast<TreeView>(weakTree.lock());
            // Submitting already ends the rename, so an end of editing that follows finds no node
            // and does not commit a second time.
            if (tree && tree->renamingNode_) tree->commitRename(text);
        });
        insertChild(renameField_, int64_t(children().size()));
    }
    // Set before layoutRenameField, which does nothing without a node.
    renamingNode_ = node;
    renameField_->setText(node->title);
    renameField_->setHidden(false);
    layoutRenameField();
    // The whole title is selected, so typing replaces it.
    renameField_->select({0, renameField_->buffer().count()});
    renameField_->setLastActivity(context->time());
    context->focus(renameField_, false);
    setNeedsDisplay();
}

void TreeView::commitRename(const std::string& text) {
    if (!renamingNode_) return;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const NodePointer node = renamingNode_;
    // Both the node and the trimmed text are copied before endRename, which clears renamingNode_
    // and may move focus away from the field.
    const std::string trimmed(utf8::trimmingWhiteSpace(text));
    endRename(true);
    // " Foo " on a node titled "Foo" trims to the same title, so neither it nor a blank entry
    // reaches the callback.
    if (trimmed.empty() || trimmed == node->title) return;
    bool accepted = true;
    if (onRename_) {
        const RenameCallback callback = onRename_;
        accepted = callback(node, trimmed);
    }
    // Assigned after the callback, which therefore still sees the old title on the node and can
    // refuse the new one by returning false.
    if (accepted) node->title = trimmed;
    setNeedsDisplay();
}

} // namespace quarn
