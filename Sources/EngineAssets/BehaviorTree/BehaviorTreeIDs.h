#pragma once
// The id lookups that tree walks and edits share: the first position of each
// id, answered from a hash map instead of a scan per question.
#include "EngineAssets/BehaviorTree/BehaviorTree.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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
        first_.reserve(nodes.size());
        // emplace keeps the first position of a repeated id.
        for (std::size_t i = 0; i < nodes.size(); ++i) first_.emplace(nodes[i].id, i);
    }

    std::optional<std::size_t> index(std::string_view id) const {
        auto it = first_.find(id);
        if (it == first_.end()) return std::nullopt;
        return it->second;
    }
    bool contains(std::string_view id) const { return first_.count(id) != 0; }
    const BehaviorNode* node(std::string_view id) const {
        auto it = first_.find(id);
        return it == first_.end() ? nullptr : &nodes_[it->second];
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
    const std::vector<BehaviorNode>& nodes_;
    std::unordered_map<std::string_view, std::size_t> first_;
};

} // namespace quarn
