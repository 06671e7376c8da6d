#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// The flattened, index-addressed form of one behaviour tree, built once per
/// tree and revision and shared by every agent that runs it (hold it as
/// `std::shared_ptr<const CompiledBehaviorTree>`). Compiling never fails: the
/// result is always a proper tree in depth-first pre-order, and whatever
/// cannot be placed is left out without a message: later nodes of a repeated
/// id, links to nothing, second parents and links back to an ancestor, the
/// children of leaves and of nodes of no kind, and nodes deeper than
/// `BehaviorTree::maxLevels` levels, so that ticking stays shallow.
class CompiledBehaviorTree {
public:
    /// Takes the tree by value: hand it over with std::move to keep one copy.
    explicit CompiledBehaviorTree(BehaviorTree tree);

    /// The asset it was built from.
    const BehaviorTree& tree() const { return tree_; }
    /// How many nodes were compiled.
    std::size_t size() const { return order_.size(); }
    /// The compiled node at index i: the asset's node, unchanged.
    const BehaviorNode& node(std::size_t i) const { return tree_.nodes[order_[i]]; }
    /// Per compiled node, the kind its type names; none for no kind.
    const std::vector<std::optional<BehaviorNodeKind>>& kinds() const { return kinds_; }
    /// Per compiled node, its compiled children's indices in the node's order.
    const std::vector<std::vector<int64_t>>& children() const { return children_; }
    /// 0, or none when the tree has no usable root.
    std::optional<int64_t> root() const { return root_; }

private:
    BehaviorTree tree_;
    // Positions in tree_.nodes, in compiled order.
    std::vector<std::size_t> order_;
    std::vector<std::optional<BehaviorNodeKind>> kinds_;
    std::vector<std::vector<int64_t>> children_;
    std::optional<int64_t> root_;
};

} // namespace quarn
