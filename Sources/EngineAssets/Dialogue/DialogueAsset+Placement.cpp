#include "EngineAssets/Dialogue/DialogueAsset.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

void DialogueAsset::placeUnpositionedNodes() {
    if (std::all_of(nodes.begin(), nodes.end(), [](const DialogueNode& n) { return n.position.has_value(); }))
        return;

    // Ids to their first node, so each link is looked up once, not scanned.
    std::unordered_map<std::string_view, std::size_t> firstIndex;
    firstIndex.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) firstIndex.emplace(nodes[i].id, i);

    // Depths by breadth-first search; a node that nothing reached becomes a
    // root of its own.
    std::unordered_map<std::string_view, int64_t> depth;
    depth.reserve(nodes.size());
    std::deque<std::string_view> queue;
    std::optional<std::string> startID = startNode();
    if (startID) {
        auto found = firstIndex.find(*startID);
        if (found != firstIndex.end()) {
            std::string_view id = nodes[found->second].id;
            depth.emplace(id, 0);
            queue.push_back(id);
        }
    }
    // Who links to an id, in list order; built only when a root needs it.
    std::optional<std::unordered_map<std::string_view, std::vector<std::size_t>>> linkers;
    std::size_t nextRoot = 0;
    for (;;) {
        while (!queue.empty()) {
            std::string_view id = queue.front();
            queue.pop_front();
            const DialogueNode& node = nodes[firstIndex.at(id)];
            int64_t below = depth.at(id) + 1;
            for (const DialogueNodeLink& link : node.links()) {
                auto target = firstIndex.find(link.target);
                if (target == firstIndex.end() || depth.count(target->first)) continue;
                depth.emplace(target->first, below);
                queue.push_back(target->first);
            }
        }
        while (nextRoot < nodes.size() && depth.count(nodes[nextRoot].id)) ++nextRoot;
        if (nextRoot == nodes.size()) break;
        std::string_view root = nodes[nextRoot].id;
        if (!linkers) {
            linkers.emplace();
            for (std::size_t i = 0; i < nodes.size(); ++i)
                for (const DialogueNodeLink& link : nodes[i].links()) {
                    auto target = firstIndex.find(link.target);
                    if (target == firstIndex.end()) continue;
                    std::vector<std::size_t>& list = (*linkers)[target->first];
                    if (list.empty() || list.back() != i) list.push_back(i);
                }
        }
        int64_t rootDepth = 0;
        if (auto found = linkers->find(root); found != linkers->end())
            for (std::size_t i : found->second)
                if (auto known = depth.find(nodes[i].id); known != depth.end()) {
                    rootDepth = known->second + 1;
                    break;
                }
        depth.emplace(root, rootDepth);
        queue.push_back(root);
    }

    // The next free row of each column, below its positioned nodes. A node
    // whose position gives no column (not finite, or past the integer range)
    // counts for none, so placement always completes.
    std::unordered_map<int64_t, float> freeRow;
    for (const DialogueNode& node : nodes) {
        if (!node.position || !std::isfinite(node.position->y)) continue;
        std::optional<int64_t> column = roundToInt64(double(node.position->x / layoutSpacing.x));
        if (!column) continue;
        float below = node.position->y + layoutSpacing.y;
        auto [row, fresh] = freeRow.try_emplace(*column, below);
        if (!fresh) row->second = std::max(row->second, below);
    }
    for (DialogueNode& node : nodes) {
        if (node.position) continue;
        auto known = depth.find(node.id);
        int64_t column = known == depth.end() ? 0 : known->second;
        auto [row, fresh] = freeRow.try_emplace(column, 0.0f);
        float y = row->second;
        node.position = vec2(layoutSpacing.x * float(column), y);
        row->second = y + layoutSpacing.y;
    }
}

} // namespace quarn
