#pragma once
// The id lookups that tree walks and edits share: the first position of each
// id, answered from a hash table instead of a scan per question.
#include "EngineAssets/BehaviorTree/BehaviorTree.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The base ("node" when empty) when `taken(base)` is false, else the base
/// followed by 2, 3, ... for which it is false.
template <class Taken>
std::string uniqueBehaviorID(std::string_view base, Taken&& taken) {
    std::string name = base.empty() ? std::string("node") : std::string(base);
    if (!taken(name)) return name;
    for (uint64_t counter = 2;; ++counter) {
        std::string candidate = name + std::to_string(counter);
        if (!taken(candidate)) return candidate;
    }
}

/// The first position of every id of a node list. It refers to the nodes'
/// ids: keep the list alive and unchanged while it is used.
class BehaviorTreeIDs {
public:
    explicit BehaviorTreeIDs(const std::vector<BehaviorNode>& nodes) : nodes_(nodes) {
        std::size_t capacity = 16;
        while (capacity < 2 * nodes.size()) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::size_t hash = std::hash<std::string_view>{}(nodes[i].id);
            // A repeated id keeps its first position.
            Slot& slot = slots_[slotOf(hash, nodes[i].id)];
            if (slot.position == empty) slot = {hash, i};
            else repeats_ = true;
        }
    }

    std::optional<std::size_t> index(std::string_view id) const {
        const Slot& slot = slots_[slotOf(std::hash<std::string_view>{}(id), id)];
        if (slot.position == empty) return std::nullopt;
        return slot.position;
    }
    /// The same, first trying `guess`: a walk over a list stored in its
    /// own order finds most ids at the position after the last one, and
    /// with every id once there is nothing more to look for.
    std::optional<std::size_t> index(std::string_view id, std::size_t guess) const {
        if (!repeats_ && guess < nodes_.size() && nodes_[guess].id == id) return guess;
        return index(id);
    }
    bool contains(std::string_view id) const { return index(id).has_value(); }
    const BehaviorNode* node(std::string_view id) const {
        const std::optional<std::size_t> at = index(id);
        return at ? &nodes_[*at] : nullptr;
    }

    std::string unique(std::string_view base) const {
        return uniqueBehaviorID(base, [&](const std::string& id) { return contains(id); });
    }

    /// The id and every id reachable from it, over an explicit stack.
    std::set<std::string, std::less<>> subtree(std::string_view start) const {
        std::set<std::string, std::less<>> result;
        std::vector<std::string_view> pending{start};
        while (!pending.empty()) {
            std::string_view id = pending.back();
            pending.pop_back();
            if (!result.emplace(id).second) continue;
            if (const BehaviorNode* n = node(id))
                for (const std::string& child : n->children) pending.push_back(child);
        }
        return result;
    }

private:
    // Open addressing in one array, at most half full: a look-up probes
    // neighbouring slots, where a node per id would scatter over the heap.
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = empty;
    };
    static constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();

    // The slot holding the id, else the empty slot that ends its run.
    std::size_t slotOf(std::size_t hash, std::string_view id) const {
        std::size_t at = hash & mask_;
        while (slots_[at].position != empty && !(slots_[at].hash == hash && nodes_[slots_[at].position].id == id))
            at = (at + 1) & mask_;
        return at;
    }

    const std::vector<BehaviorNode>& nodes_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    /// Whether some id is on more than one node.
    bool repeats_ = false;
};

} // namespace quarn
