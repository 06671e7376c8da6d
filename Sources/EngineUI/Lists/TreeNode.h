#pragma once
#include "EngineText/VectorIcon.h"
#include "EngineUI/UIValues.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// One node of the forest a tree view shows. Held by `std::shared_ptr` and
/// compared by identity; a node's children are held strongly, its parent
/// weakly. The application owns the nodes; a tree view only reads them,
/// flips `isExpanded`, renames and moves them. Main thread only.
class TreeNode : public std::enable_shared_from_this<TreeNode> {
    struct Token {};

public:
    using Pointer = std::shared_ptr<TreeNode>;

    /// Adopts the children in order exactly as `addChild` does, taking them
    /// from their old parents.
    static Pointer make(std::string title, bool isExpanded = false, std::vector<Pointer> children = {},
                        std::any userData = {});
    TreeNode(Token, std::string title, bool isExpanded, std::any userData);
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    /// Releases a deep subtree without one stack frame per level.
    ~TreeNode();

    std::string title;
    /// May be true on a leaf; it then shows nothing.
    bool isExpanded = false;
    std::any userData;
    std::optional<VectorIcon> icon;
    /// None: the theme's secondary text colour.
    std::optional<UIColor> iconColor;

    const std::vector<Pointer>& children() const { return children_; }
    /// None for a root, and once the parent is released.
    Pointer parent() const { return parent_.lock(); }

    /// Detaches the child first, so a child of the receiver moves to the end.
    /// The receiver itself or one of its ancestors changes nothing: that would
    /// make a cycle.
    void addChild(const Pointer& child);
    /// The position counts among the children without the moved node and is
    /// clamped into them. The same refusal as `addChild`.
    void insertChild(const Pointer& child, int64_t at);
    /// A root is left as it is.
    void removeFromParent();
    /// The former children become roots and keep their own subtrees.
    void removeAllChildren();

    bool hasChildren() const { return !children_.empty(); }
    /// 0 for a node without a parent.
    int64_t depth() const;
    /// Whether `ancestor` is a proper ancestor of the receiver.
    bool isDescendant(const TreeNode& ancestor) const;

private:
    bool wouldMakeCycle(const Pointer& child) const;
    void detach();

    std::vector<Pointer> children_;
    std::weak_ptr<TreeNode> parent_;
};

/// Where, relative to the row under the pointer, dragged nodes would land.
enum class TreeDropPosition { before, after, into };

/// A place dragged nodes would land: among `parent`'s children (none: the
/// roots) at `index`, counted after the dragged nodes are taken out.
struct TreeDropTarget {
    std::shared_ptr<TreeNode> parent;
    int64_t index = 0;
    TreeDropPosition position = TreeDropPosition::before;
    /// None below the last row.
    std::optional<int64_t> row;

    bool operator==(const TreeDropTarget&) const = default;
};

} // namespace quarn
