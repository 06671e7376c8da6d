/*
 * Keeps the two directions of a tree's links in step while nodes are attached, moved and released.
 * Attaching runs in a fixed order: refuse a cycle, leave the old parent, enter the new list, then
 * set the back link. A node therefore stands in one children list at a time.
 */
#include "EngineUI/Lists/TreeNode.h"

#include <algorithm>
#include <cassert>

namespace quarn {

TreeNode::Pointer TreeNode::make(std::string title, bool isExpanded, std::vector<Pointer> children,
                                 std::any userData) {
    Pointer node = std::make_shared<TreeNode>(Token{}, std::move(title), isExpanded, std::move(userData));
    // Done here and not in the constructor, because addChild takes weak_from_this, which is empty
    // until a shared_ptr owns the node.
    for (const Pointer& child : children) node->addChild(child);
    return node;
}

TreeNode::TreeNode(Token, std::string title, bool isExpanded, std::any userData)
    : title(std::move(title)), isExpanded(isExpanded), userData(std::move(userData)) {}

TreeNode::~TreeNode() {
    // Children held only here are emptied into a list of our own before they
    // go, so a chain 10,000 deep is released in a loop.
    std::vector<Pointer> pending = std::move(children_);
    while (!pending.empty()) {
        Pointer node = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means this loop holds the last reference, so the node is about to die and
        // its children are taken over first. A node held elsewhere keeps its subtree.
        if (node && node.use_count() == 1) {
            for (Pointer& child : node->children_) pending.push_back(std::move(child));
            node->children_.clear();
        }
    }
}

bool TreeNode::wouldMakeCycle(const Pointer& child) const {
    // A leaf is nobody's ancestor, which keeps building deep chains linear.
    return child.get() == this || (child->hasChildren() && isDescendant(*child));
}

// Leaves only the old parent's list; the child's own parent link still stands, and the caller has
// to overwrite or reset it.
void TreeNode::detach() {
    Pointer old = parent_.lock();
    if (!old) return;
    std::erase_if(old->children_, [this](const Pointer& c) { return c.get() == this; });
}

void TreeNode::addChild(const Pointer& child) {
    if (!child) return;
    if (wouldMakeCycle(child)) {
        assert(!"a node cannot become a child of itself or of a descendant");
        return;
    }
    child->detach();
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void TreeNode::insertChild(const Pointer& child, int64_t at) {
    if (!child) return;
    if (wouldMakeCycle(child)) {
        assert(!"a node cannot become a child of itself or of a descendant");
        return;
    }
    child->detach();
    // Counted after detaching, so a move within one parent uses the shortened list: in a, b, c,
    // moving a to 2 gives b, c, a.
    const int64_t count = int64_t(children_.size());
    const int64_t index = std::clamp<int64_t>(at, 0, count);
    children_.insert(children_.begin() + index, child);
    child->parent_ = weak_from_this();
}

void TreeNode::removeFromParent() {
    if (parent_.expired()) {
        parent_.reset();
        return;
    }
    // Held while it leaves: the parent's list may be its last owner.
    Pointer keep = shared_from_this();
    detach();
    parent_.reset();
}

void TreeNode::removeAllChildren() {
    // Children held nowhere else are released when this local list goes, after their parent links
    // are cleared.
    std::vector<Pointer> former = std::move(children_);
    children_.clear();
    for (const Pointer& child : former) child->parent_.reset();
}

int64_t TreeNode::depth() const {
    int64_t levels = 0;
    for (Pointer p = parent_.lock(); p; p = p->parent_.lock()) ++levels;
    return levels;
}

bool TreeNode::isDescendant(const TreeNode& ancestor) const {
    // Starts at the parent, so a node is not its own descendant.
    for (Pointer p = parent_.lock(); p; p = p->parent_.lock())
        if (p.get() == &ancestor) return true;
    return false;
}

} // namespace quarn
