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
        /// checkBlackboard: "value" as stored, in the tree or the kind's
        /// defaults; null until compiled.
        const JSONValue* operand = nullptr;

        // The senses, attacks and movement leaves. Numbers that do not read
        // count as 0; cooldown, wait and duration seconds go in `seconds`.
        /// The blackboard key of the target ("target").
        std::string_view target;
        /// canSeeTarget, withinRange, attack: "range"; flee: "safeDistance".
        double range = 0;
        double fov = 0;
        /// canSeeTarget: the least cosine between forward and the target
        /// inside the field of view; -1 for a view of 360° or more.
        float fovLimit = 1;
        double eyeHeight = 0;
        bool lineOfSight = false;
        /// moveTo, patrol, chase, flee: "speed".
        double speed = 0;
        /// moveTo, patrol: "arriveDistance".
        double arrive = 0;
        /// chase: "stopDistance" and "giveUpDistance".
        double stopDistance = 0;
        double giveUp = 0;
        double damage = 0;
        /// playAnimation: "fade".
        double fade = 0;
        bool relative = false;
        bool loop = false;
        /// moveTo: "position"; the zero vector when it reads as no vector.
        vec3 position;
        /// patrol: "points"; empty when they read as none.
        std::vector<vec3> points;
        /// attack, playAnimation: "animation".
        std::string_view animation;
    };

    /// What a tick of one compiled node reads first, in one record: its kind,
    /// children and settings without three lists to index.
    struct Step {
        const int64_t* children = nullptr;
        const Settings* settings = nullptr;
        std::size_t childCount = 0;
        /// None for no kind.
        std::optional<BehaviorNodeKind> kind;
        /// A leaf whose record holds nothing but `started`, and that only
        /// while it runs: its tick need not mark it started first.
        bool keepsNothing = false;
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
    /// The compiled node's step record; it points into this tree.
    const Step& step(std::size_t i) const { return steps_[i]; }
    /// Every step record, in compiled order; null for no nodes.
    const Step* steps() const { return steps_.empty() ? nullptr : steps_.data(); }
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
    std::vector<Step> steps_;
    std::optional<int64_t> root_;
};

} // namespace quarn
