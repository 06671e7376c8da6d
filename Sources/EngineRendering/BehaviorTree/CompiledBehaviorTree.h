#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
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
    /// The parameters the built-in nodes read on every tick, read once here
    /// by the same rules (own value, else the kind's default), so ticking
    /// never looks up texts.
    struct Settings {
        /// sequence, selector: resume at the running child.
        bool memory = false;
        /// parallel: "succeedOn" is "one", "failOn" is "all".
        bool succeedOnOne = false;
        bool failOnAll = false;
        /// repeat
        bool untilFailure = false;
        /// repeat: "count" truncated; 0 when not finite or outside 64 bits.
        int64_t count = 0;
        /// cooldown, wait: "seconds"; wait: "randomness"; healthBelow: "value".
        double seconds = 0;
        double randomness = 0;
        double value = 0;
        /// healthBelow, checkBlackboard, setBlackboard: "key"; custom: "leaf";
        /// checkBlackboard: "op" in `op`. Views of the tree's own texts or
        /// of the kinds' defaults, which live as long as the compiled tree.
        std::string_view key;
        std::string_view op;
        /// setBlackboard: "value" converted; none removes the key.
        std::optional<BehaviorValue> assigned;
    };

    /// Takes the tree by value: hand it over with std::move to keep one copy.
    explicit CompiledBehaviorTree(BehaviorTree tree);
    // The settings refer to the tree's own texts.
    CompiledBehaviorTree(const CompiledBehaviorTree&) = delete;
    CompiledBehaviorTree& operator=(const CompiledBehaviorTree&) = delete;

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
    /// One past the last index of the node's subtree: pre-order keeps a
    /// subtree in the indices from the node up to here.
    int64_t subtreeEnd(std::size_t i) const { return subtreeEnds_[i]; }
    /// Per compiled node, its decoded parameters.
    const Settings& settings(std::size_t i) const { return settings_[i]; }
    /// 0, or none when the tree has no usable root.
    std::optional<int64_t> root() const { return root_; }

private:
    BehaviorTree tree_;
    // Positions in tree_.nodes, in compiled order.
    std::vector<std::size_t> order_;
    std::vector<std::optional<BehaviorNodeKind>> kinds_;
    std::vector<std::vector<int64_t>> children_;
    std::vector<Settings> settings_;
    std::vector<int64_t> subtreeEnds_;
    std::optional<int64_t> root_;
};

} // namespace quarn
