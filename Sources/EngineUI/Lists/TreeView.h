#pragma once
#include "EngineUI/Lists/RowListView.h"
#include "EngineUI/Lists/TreeNode.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class TextField;

/// Node identities with a weak link beside each address: an entry whose node
/// is gone counts as absent, so a new node at a freed node's address is
/// never taken for it.
class TreeNodeSet {
public:
    bool contains(const TreeNode* node) const;
    void insert(const std::shared_ptr<TreeNode>& node);
    void clear() { entries_.clear(); }
    /// No live entry.
    bool empty() const;
    /// The same live nodes.
    bool sameNodes(const TreeNodeSet& other) const;
    /// Drops the entries whose nodes are gone.
    void dropExpired();

private:
    std::unordered_map<const TreeNode*, std::weak_ptr<TreeNode>> entries_;
};

/// A row list of a forest of tree nodes, shown as indented rows: the roots at
/// depth 0 and below every expanded node its children one level deeper. On
/// top of the base list's selected row (the primary row) it keeps a selection
/// of any number of nodes by identity, hidden ones included, and an anchor
/// for range selection. The tree does not watch its nodes: changes made on
/// them show after `reloadData`. Main thread only.
class TreeView : public RowListView {
public:
    using NodePointer = std::shared_ptr<TreeNode>;
    using NodeList = std::vector<NodePointer>;
    /// Told the primary row's node, or null.
    using SelectCallback = std::function<void(const NodePointer&)>;
    using NodeCallback = std::function<void(const NodePointer&)>;
    using SelectionCallback = std::function<void(const NodeList&)>;
    using RenameCallback = std::function<bool(const NodePointer&, const std::string&)>;
    /// The dragged nodes, the receiving parent (null: the roots) and the index.
    using MoveCallback = std::function<bool(const NodeList&, const NodePointer&, int64_t)>;

    TreeView(NodeList roots, std::string name);
    ~TreeView() override;
    std::string_view className() const override { return "TreeView"; }

    const NodeList& roots() const { return roots_; }
    /// Every assignment reloads.
    void setRoots(NodeList roots);
    /// Changes the roots in place, then reloads.
    template <class Edit>
    void mutateRoots(Edit&& edit) {
        NodeList roots = roots_;
        edit(roots);
        setRoots(std::move(roots));
    }

    const SelectCallback& onSelect() const { return onSelect_; }
    void setOnSelect(SelectCallback callback) { onSelect_ = std::move(callback); }
    const NodeCallback& onActivate() const { return onActivate_; }
    void setOnActivate(NodeCallback callback) { onActivate_ = std::move(callback); }
    const NodeCallback& onDoubleClick() const { return onDoubleClick_; }
    void setOnDoubleClick(NodeCallback callback) { onDoubleClick_ = std::move(callback); }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool value) { allowsMultipleSelection_ = value; }
    bool allowsRename() const { return allowsRename_; }
    void setAllowsRename(bool value) { allowsRename_ = value; }
    bool allowsDragAndDrop() const { return allowsDragAndDrop_; }
    void setAllowsDragAndDrop(bool value) { allowsDragAndDrop_ = value; }
    /// Told `selectedNodes` whenever the selected set changes.
    const SelectionCallback& onSelectionChange() const { return onSelectionChange_; }
    void setOnSelectionChange(SelectionCallback callback) { onSelectionChange_ = std::move(callback); }
    const RenameCallback& onRename() const { return onRename_; }
    void setOnRename(RenameCallback callback) { onRename_ = std::move(callback); }
    const MoveCallback& canMove() const { return canMove_; }
    void setCanMove(MoveCallback callback) { canMove_ = std::move(callback); }
    const MoveCallback& onMove() const { return onMove_; }
    void setOnMove(MoveCallback callback) { onMove_ = std::move(callback); }
    /// Seconds a drag rests on a collapsed node before it opens.
    double autoExpandDelay() const { return autoExpandDelay_; }
    void setAutoExpandDelay(double seconds) { autoExpandDelay_ = seconds; }
    float autoScrollZone() const { return autoScrollZone_; }
    void setAutoScrollZone(float points) { autoScrollZone_ = points; }
    float autoScrollSpeed() const { return autoScrollSpeed_; }
    void setAutoScrollSpeed(float pointsPerSecond) { autoScrollSpeed_ = pointsPerSecond; }
    float dragThreshold() const { return dragThreshold_; }
    void setDragThreshold(float points) { dragThreshold_ = points; }

    int64_t rowCount() const override { return int64_t(rows_.size()); }
    NodeList visibleNodes() const;
    /// The primary row's node, or null.
    NodePointer selectedNode() const;
    /// In pre-order over the whole forest, collapsed subtrees included.
    NodeList selectedNodes() const;
    bool isDragging() const { return drag_.has_value(); }
    std::optional<TreeDropTarget> currentDropTarget() const;
    const NodePointer& renamingNode() const { return renamingNode_; }
    /// Where `nodes` would land if dropped at `point` (event coordinates);
    /// none when the move is refused or changes nothing. May ask `canMove`.
    std::optional<TreeDropTarget> dropTarget(Point point, const NodeList& nodes);

    /// Edits the node's title in place; nothing without a context or a
    /// visible row for the node.
    void beginRename(NodePointer node);
    /// Ends a rename, keeping the title.
    void cancelRename() { endRename(true); }

    /// Rebuilds the rows after the caller changed nodes.
    void reloadData();
    /// Makes the node the only selected one, expanding its ancestors and
    /// revealing it; null clears the selection.
    void select(NodePointer node);
    /// Expands the primary's collapsed ancestors; the other nodes may stay
    /// hidden.
    void setSelection(NodeList nodes, NodePointer primary, bool reveal);
    /// Leaves and nodes already in that state change nothing.
    void setExpanded(NodePointer node, bool expanded);
    void toggle(NodePointer node);

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::tree; }
    std::vector<UIAccessibilityItem> accessibilityItems() const override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void drawForeground(UIDrawList& list, const UITheme& theme) override;
    void paint(UIDrawList& list, const UITheme& theme) override;

protected:
    struct Row {
        NodePointer node;
        int64_t depth = 0;
    };
    /// A press that may still become a click or a drag.
    struct Press {
        int64_t row = 0;
        Point position{0, 0};
        bool collapseOnRelease = false;
    };
    /// A drag under way.
    struct Drag {
        NodeList nodes;
        TreeNodeSet ids;
        std::optional<TreeDropTarget> target;
        double lastTick = 0;
        NodePointer hoverNode;
        double hoverSince = 0;
    };

    std::optional<std::string> rowAccessibilityLabel(int64_t row) const override;
    std::optional<std::string> rowAccessibilityValue(int64_t row) const override;
    UIAccessibilityRole rowAccessibilityRole() const override { return UIAccessibilityRole::treeItem; }
    void drawRow(int64_t row, const UIRect& rect, UIDrawList& list, const UITheme& theme, bool selected) override;
    void selectionChanged() override;
    std::optional<std::string> rowTooltip(int64_t row, const UIRect& rect) override;
    bool isRowSelected(int64_t row) const override;
    void rowActivated(int64_t row) override;
    bool rowPressed(int64_t row, Point at, const PointerEvent& event) override;
    bool handleRowKey(const KeyEvent& event) override;

    /// The fixed end of range selections, or null.
    NodePointer anchor() const { return anchor_.lock(); }
    void rebuildRows();
    std::optional<int64_t> rowIndex(const NodePointer& node) const;
    void applySelection(NodeList nodes, NodePointer primary, NodePointer anchor, bool reveal);
    /// Rows out of range change nothing.
    void selectRange(int64_t to, bool adding);
    void toggleSelection(int64_t row);
    void selectAllVisible();
    void pruneSelection();
    void endRename(bool refocus);
    void layoutRenameField();
    void commitRename(const std::string& text);
    void finishPress();

    UIRect disclosureRect(int64_t row, const UIRect& rect) const;
    /// The toggle's press and accessibility frame: at least the minimum hit
    /// size wide, never left of the row.
    UIRect disclosureHitRect(int64_t row, const UIRect& rect) const;
    UIRect iconRect(int64_t row, const UIRect& rect) const;
    UIRect textRect(int64_t row, const UIRect& rect) const;

    // The drag's steps; they move nodes only once a drag is under way.
    void beginDrag();
    void tickDrag();
    void cancelDrag();
    void drop(const NodeList& nodes, const TreeDropTarget& target);
    void drawDropIndicator(UIDrawList& list, const UITheme& theme);
    void drawDragLabel(UIDrawList& list, const UITheme& theme);
    /// Whether the node hangs, through its parents, from one of the roots.
    bool isInForest(const NodePointer& node) const;

    std::optional<Press> press_;
    std::optional<Drag> drag_;
    NodePointer renamingNode_;
    std::shared_ptr<TextField> renameField_;

private:
    void runReloadSteps();
    /// Expands every collapsed ancestor; true when one changed.
    bool expandAncestors(const NodePointer& node);
    void reportSelection();
    void reportPrimary();
    float titleWidth(const std::string& title, float size);

    NodeList roots_;
    SelectCallback onSelect_;
    NodeCallback onActivate_;
    NodeCallback onDoubleClick_;
    bool allowsMultipleSelection_ = false;
    bool allowsRename_ = false;
    bool allowsDragAndDrop_ = false;
    SelectionCallback onSelectionChange_;
    RenameCallback onRename_;
    MoveCallback canMove_;
    MoveCallback onMove_;
    double autoExpandDelay_ = 0.6;
    float autoScrollZone_ = 28;
    float autoScrollSpeed_ = 600;
    float dragThreshold_ = 4;
    std::vector<Row> rows_;
    TreeNodeSet selection_;
    std::weak_ptr<TreeNode> anchor_;
    bool internalSelection_ = false;
    // The flattening's own stack, kept between reloads.
    std::vector<std::pair<const NodePointer*, int64_t>> walk_;
    // The dragged nodes' addresses, sorted, kept between drop-target tests.
    std::vector<const TreeNode*> dropScratch_;
};

} // namespace quarn
