/*
 * Keeps the flattened row list, the selection and the rename state in step with the node forest.
 * rebuildRows lists the nodes not hidden by a collapsed ancestor, and runReloadSteps wraps it to
 * carry the selection and an open rename across; changes to roots or expansion go through it.
 * Selection has two parts: the base list's selected row, which is the primary node, and
 * selection_, a set of weak references that may include nodes in collapsed branches.
 * applySelection writes both, raising internalSelection_ so that selectionChanged does not mistake
 * its own row change for the user's.
 */
#include "EngineUI/Lists/TreeView.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

/// Pre-order over the forest, collapsed subtrees included, on an explicit
/// stack so depth costs no call frames.
template <class Visit>
void visitWholeTreeForest(const TreeView::NodeList& roots, Visit&& visit) {
    std::vector<const TreeNode*> stack;
    // Pushed in reverse because the stack pops from the back: for roots A and B, B goes in first
    // and A comes out first. Null roots are skipped.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (*it) stack.push_back(it->get());
    while (!stack.empty()) {
        const TreeNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        const auto& children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

} // namespace

// The address alone is not enough, since a new node may be allocated where a dead one was. The
// weak reference stays expired in that case, so the newcomer does not inherit membership.
bool TreeNodeSet::contains(const TreeNode* node) const {
    if (!node) return false;
    const auto it = entries_.find(node);
    return it != entries_.end() && !it->second.expired();
}

void TreeNodeSet::insert(const std::shared_ptr<TreeNode>& node) {
    // Assigning replaces any expired entry left at the same address.
    if (node) entries_[node.get()] = node;
}

// Judges by living nodes, so a set holding nothing but expired entries is empty.
bool TreeNodeSet::empty() const {
    return std::none_of(entries_.begin(), entries_.end(), [](const auto& e) { return !e.second.expired(); });
}

bool TreeNodeSet::sameNodes(const TreeNodeSet& other) const {
    auto within = [](const TreeNodeSet& a, const TreeNodeSet& b) {
        for (const auto& [address, weak] : a.entries_)
            if (!weak.expired() && !b.contains(address)) return false;
        return true;
    };
    // Both directions are needed: {A} lies within {A, B}, but not the reverse. Expired entries are
    // ignored on either side.
    return within(*this, other) && within(other, *this);
}

void TreeNodeSet::dropExpired() {
    std::erase_if(entries_, [](const auto& e) { return e.second.expired(); });
}

TreeView::TreeView(NodeList roots, std::string name) : RowListView(std::move(name)), roots_(std::move(roots)) {
    setClipsContent(true);
    setPadding(EdgeInsets(2));
    rebuildRows();
}

TreeView::~TreeView() = default;

void TreeView::setRoots(NodeList roots) {
    roots_ = std::move(roots);
    reloadData();
}

TreeView::NodeList TreeView::visibleNodes() const {
    NodeList out;
    out.reserve(rows_.size());
    for (const Row& row : rows_) out.push_back(row.node);
    return out;
}

TreeView::NodePointer TreeView::selectedNode() const {
    const std::optional<int64_t> row = selectedRow();
    if (!row || *row < 0 || *row >= int64_t(rows_.size())) return nullptr;
    return rows_[size_t(*row)].node;
}

// Returns tree order, not the order of selection, and includes selected nodes inside collapsed
// branches. Nodes no longer reachable from the roots are left out.
TreeView::NodeList TreeView::selectedNodes() const {
    if (selection_.empty()) return {};
    NodeList out;
    std::unordered_set<const TreeNode*> reported;
    visitWholeTreeForest(roots_, [&](const TreeNode& node) {
        // The second set keeps a node that is reachable by two paths from being listed twice.
        if (selection_.contains(&node) && reported.insert(&node).second)
            out.push_back(std::const_pointer_cast<TreeNode>(node.shared_from_this()));
    });
    return out;
}

std::optional<TreeDropTarget> TreeView::currentDropTarget() const {
    if (!drag_) return std::nullopt;
    return drag_->target;
}

// Flattens the forest in pre-order. An expanded A with children A1 and A2, followed by a collapsed
// B, gives A at 0, A1 and A2 at 1, and B at 0.
void TreeView::rebuildRows() {
    rows_.clear();
    walk_.clear();
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
        if (*it) walk_.push_back({&*it, 0});
    while (!walk_.empty()) {
        const auto [pointer, depth] = walk_.back();
        walk_.pop_back();
        rows_.push_back({*pointer, depth});
        const TreeNode& node = **pointer;
        if (!node.isExpanded) continue;
        const auto& children = node.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) walk_.push_back({&*it, depth + 1});
    }
}

// A linear search for the first match; an empty result means the node is null, hidden by a
// collapsed ancestor or no longer in the tree.
std::optional<int64_t> TreeView::rowIndex(const NodePointer& node) const {
    if (!node) return std::nullopt;
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].node == node) return int64_t(r);
    return std::nullopt;
}

void TreeView::reloadData() { runReloadSteps(); }

void TreeView::runReloadSteps() {
    // Held while handlers run: they may drop the tree or replace its roots.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Taken before the rebuild because the selected row number refers to the old rows. If A above
    // B is collapsed and loses one visible child, B moves from row 2 to row 1 and is found again
    // by its pointer.
    const NodePointer remembered = selectedNode();
    rebuildRows();
    if (!selection_.empty()) pruneSelection();
    // A node without a row has no place for the field, so the rename is dropped without committing
    // and without taking focus back.
    if (renamingNode_ && !rowIndex(renamingNode_)) endRename(false);
    // Without the flag, selectionChanged would take this reselection for a new choice and shrink
    // the set to a single node.
    internalSelection_ = true;
    selectRow(rowIndex(remembered), false);
    internalSelection_ = false;
    setNeedsLayout();
}

void TreeView::pruneSelection() {
    TreeNodeSet present;
    // Walks collapsed branches too, so collapsing a parent does not deselect what is inside it;
    // nodes removed from the forest drop out.
    visitWholeTreeForest(roots_, [&](const TreeNode& node) {
        if (selection_.contains(&node)) present.insert(std::const_pointer_cast<TreeNode>(node.shared_from_this()));
    });
    if (present.sameNodes(selection_)) {
        selection_.dropExpired();
        return;
    }
    selection_ = std::move(present);
    reportSelection();
}

void TreeView::reportSelection() { controls::callOut(onSelectionChange_, selectedNodes()); }

void TreeView::reportPrimary() { controls::callOut(onSelect_, selectedNode()); }

// Replaces the whole selection and reports it only if membership changed. The primary joins the
// set even if it is missing from nodes; if it has no row, the list's selected row is cleared.
void TreeView::applySelection(NodeList nodes, NodePointer primary, NodePointer anchor, bool reveal) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const TreeNodeSet old = selection_;
    selection_.clear();
    for (const NodePointer& node : nodes) selection_.insert(node);
    std::optional<int64_t> target;
    if (primary) {
        selection_.insert(primary);
        // With a primary, a null anchor means "keep the present one"; without a primary the anchor
        // is overwritten, even by null.
        if (anchor) anchor_ = anchor;
        target = rowIndex(primary);
    } else {
        anchor_ = anchor;
    }
    internalSelection_ = true;
    // The set is complete by now, so a handler run by the row change sees the new selection.
    selectRow(target, reveal);
    internalSelection_ = false;
    setNeedsDisplay();
    if (!selection_.sameNodes(old)) reportSelection();
}

// Starts at the parent, leaving the node's own state alone. It only sets flags; a true result
// tells the caller to rebuild the rows.
bool TreeView::expandAncestors(const NodePointer& node) {
    bool changed = false;
    for (NodePointer p = node ? node->parent() : nullptr; p; p = p->parent())
        if (!p->isExpanded) {
            p->isExpanded = true;
            changed = true;
        }
    return changed;
}

void TreeView::select(NodePointer node) {
    if (!node) {
        applySelection({}, nullptr, nullptr, true);
        return;
    }
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (expandAncestors(node)) runReloadSteps();
    setSelection({node}, node, true);
}

void TreeView::setSelection(NodeList nodes, NodePointer primary, bool reveal) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // The primary needs a row before it can be selected. The other nodes' ancestors are not
    // opened, so those may stay selected out of sight.
    if (primary && expandAncestors(primary)) runReloadSteps();
    // Copied before primary is moved from in the call below.
    NodePointer anchor = primary;
    applySelection(std::move(nodes), std::move(primary), std::move(anchor), reveal);
}

void TreeView::selectRange(int64_t to, bool adding) {
    if (to < 0 || to >= rowCount()) return;
    const NodePointer target = rows_[size_t(to)].node;
    NodePointer from = anchor_.lock();
    // An anchor that is gone or hidden gives way to the primary node, and failing that to the
    // target itself, which makes a range of one.
    if (!from || !rowIndex(from)) from = selectedNode();
    if (!from) from = target;
    const int64_t fromRow = rowIndex(from).value_or(to);
    NodeList nodes = adding ? selectedNodes() : NodeList{};
    for (int64_t r = std::min(fromRow, to); r <= std::max(fromRow, to); ++r) nodes.push_back(rows_[size_t(r)].node);
    // The starting node is passed back as the anchor, so further ranges pivot on it: from row 2,
    // extending to 5 gives 2 to 5, and then to 0 gives 0 to 2. Duplicates from adding merge in the
    // set.
    applySelection(std::move(nodes), target, std::move(from), true);
}

void TreeView::toggleSelection(int64_t row) {
    if (row < 0 || row >= rowCount()) return;
    const NodePointer node = rows_[size_t(row)].node;
    NodeList nodes = selectedNodes();
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    if (found == nodes.end()) {
        nodes.push_back(node);
        applySelection(std::move(nodes), node, node, true);
        return;
    }
    nodes.erase(found);
    NodePointer primary = selectedNode();
    // Removing the primary hands the role to the last remaining node that has a row. With A, B and
    // C selected and C primary, toggling C off makes B primary.
    if (primary == node) {
        primary = nullptr;
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            if (rowIndex(*it)) {
                primary = *it;
                break;
            }
    }
    NodePointer anchor = primary;
    applySelection(std::move(nodes), std::move(primary), std::move(anchor), true);
}

void TreeView::selectAllVisible() {
    if (rows_.empty()) return;
    NodePointer primary = selectedNode();
    if (!primary) primary = rows_.front().node;
    // Takes the visible rows alone, so nodes selected inside collapsed branches leave the
    // selection.
    applySelection(visibleNodes(), std::move(primary), anchor_.lock(), true);
}

void TreeView::selectionChanged() {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Handlers below run with the flag down, so a row they select themselves
    // counts as the list's own change.
    const bool internal = std::exchange(internalSelection_, false);
    // A change the list made itself reduces the selection to that one row and moves the anchor
    // there; an internal one has its set prepared already and just reports the primary.
    if (!internal) {
        const TreeNodeSet old = selection_;
        const NodePointer primary = selectedNode();
        selection_.clear();
        selection_.insert(primary);
        anchor_ = primary;
        if (!selection_.sameNodes(old)) reportSelection();
    }
    reportPrimary();
}

// The primary row counts as selected even when its node is not in the set.
bool TreeView::isRowSelected(int64_t row) const {
    if (selectedRow() == row) return true;
    if (row < 0 || row >= int64_t(rows_.size())) return false;
    return selection_.contains(rows_[size_t(row)].node.get());
}

void TreeView::setExpanded(NodePointer node, bool expanded) {
    // Setting the present state, or acting on a leaf, returns early and so causes no reload.
    if (!node || !node->hasChildren() || node->isExpanded == expanded) return;
    node->isExpanded = expanded;
    runReloadSteps();
}

void TreeView::toggle(NodePointer node) {
    if (!node || !node->hasChildren()) return;
    node->isExpanded = !node->isExpanded;
    runReloadSteps();
}

void TreeView::endRename(bool refocus) {
    if (!renamingNode_) return;
    UIContext* context = contextPointer();
    // Read before the field is hidden, as hiding may affect focus. Focus returns to the tree only
    // if the field held it, so a widget the user has moved to keeps it.
    const bool hadFocus = context && renameField_ && context->focusedWidget() == renameField_;
    // Cleared before hiding and refocusing: the field's end-of-editing callback commits only while
    // a node is set, so this is what discards the text on cancel.
    renamingNode_.reset();
    if (renameField_) renameField_->setHidden(true);
    if (refocus && hadFocus && context) context->focus(shared_from_this(), false);
    setNeedsDisplay();
}

void TreeView::layoutChildren() {
    // Brought up to date first, because the field is placed using the scroll offset.
    updateScrollLengths();
    layoutRenameField();
}

void TreeView::layoutRenameField() {
    if (!renamingNode_ || !renameField_) return;
    const std::optional<int64_t> row = rowIndex(renamingNode_);
    const float h = effectiveRowHeight();
    if (!row || !std::isfinite(h) || !(h > 0)) return;
    const UIRect content = contentRect();
    // Unsnapped, as the hit tests see the row; the field snaps its own frame.
    const UIRect rect(content.x, content.y + h * float(*row) - scroll().offset(), content.width, h);
    const UIRect title = textRect(*row, rect);
    // Shifted left by the field's padding so its text starts where the title did: a title at 40
    // with padding 6 puts the field at 34.
    const float x = title.x - renameField_->padding().left;
    // Reaches to 2 short of the right edge but is at least 60 wide, so a deeply nested title can
    // still be edited, even if the field then runs past the content.
    const float width = std::max(content.x + content.width - x - 2, 60.0f);
    renameField_->layout(renameField_->snappedRect({x, rect.y + 1, width, h - 2}));
}

} // namespace quarn
