#include "EngineAssets/UIBuild/UIBuildAncestry.h"

#include <utility>

namespace quarn {

UIBuildAncestry::UIBuildAncestry(std::vector<std::size_t> parentAt)
    : parent_(std::move(parentAt)), onCycle_(parent_.size(), false), cycle_(parent_.size(), none),
      enter_(parent_.size(), 0), leave_(parent_.size(), 0) {
    const std::size_t count = parent_.size();
    // Each position is walked once: a walk stops at a position seen before,
    // on this walk (a new cycle) or an earlier one (whose answer it takes).
    enum : unsigned char { unseen, walking, done };
    std::vector<unsigned char> state(count, unseen);
    std::vector<std::size_t> path;
    std::size_t cycles = 0;
    for (std::size_t start = 0; start < count; ++start) {
        if (state[start] != unseen) continue;
        path.clear();
        std::size_t at = start;
        while (at != none && state[at] == unseen) {
            state[at] = walking;
            path.push_back(at);
            at = parent_[at];
        }
        std::size_t ends = none;
        if (at != none && state[at] == walking) {
            ends = cycles++;
            for (std::size_t k = path.size(); k-- > 0;) {
                onCycle_[path[k]] = true;
                cycle_[path[k]] = ends;
                if (path[k] == at) break;
            }
        } else if (at != none) {
            ends = cycle_[at];
        }
        for (std::size_t p : path) {
            if (!onCycle_[p]) cycle_[p] = ends;
            state[p] = done;
        }
    }

    // The chains off the cycles form a forest (children grouped by parent);
    // its roots are top-level positions and those hanging from a cycle.
    std::vector<std::size_t> firstChild(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (!onCycle_[i] && parent_[i] != none && !onCycle_[parent_[i]]) ++firstChild[parent_[i] + 1];
    for (std::size_t i = 0; i < count; ++i) firstChild[i + 1] += firstChild[i];
    std::vector<std::size_t> children(firstChild[count]);
    std::vector<std::size_t> fill(firstChild.begin(), firstChild.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        if (!onCycle_[i] && parent_[i] != none && !onCycle_[parent_[i]]) children[fill[parent_[i]]++] = i;

    std::size_t clock = 0;
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // position, next child
    for (std::size_t root = 0; root < count; ++root) {
        if (onCycle_[root] || (parent_[root] != none && !onCycle_[parent_[root]])) continue;
        enter_[root] = clock++;
        stack.push_back({root, firstChild[root]});
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < firstChild[node + 1]) {
                const std::size_t child = children[next++];
                enter_[child] = clock++;
                stack.push_back({child, firstChild[child]});
            } else {
                leave_[node] = clock++;
                stack.pop_back();
            }
        }
    }
}

bool UIBuildAncestry::reaches(std::size_t from, std::size_t to) const {
    if (from == to) return true;
    // A walk that enters a cycle goes round all of it.
    if (onCycle_[to]) return cycle_[from] == cycle_[to];
    if (onCycle_[from]) return false;
    return enter_[to] <= enter_[from] && leave_[from] <= leave_[to];
}

} // namespace quarn
