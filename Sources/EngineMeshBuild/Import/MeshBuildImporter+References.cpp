/*
 * Turns the texts in a mesh build into asset references and its parent names into a node tree.
 * Parent names become indices through the map of first names, and a part whose parent is missing
 * or whose chain loops gets none, so the caller hangs it on the root. The caller sorts those
 * results into child lists, from which the tree is assembled. Chain lengths come from the input,
 * so the walks and the assembly use loops and explicit lists in place of recursion.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarn {

std::optional<AssetReference> MeshBuildImporter::resolve(std::string_view text, std::string_view kind,
                                                         std::string_view part, ImportContext& context) const {
    const std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string subAsset(kind);
    if (trimmed.starts_with(AssetReference::scheme)) {
        // A text with the scheme that doesn't parse isn't rejected at once: it falls through to
        // the path lookups and ends in the warning if they find nothing.
        if (std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            // A sub-asset named in the text wins over the kind asked for.
            if (!reference->subAsset) reference->subAsset = subAsset;
            return reference;
        }
    }
    std::string_view path = trimmed;
    path = withoutAssetsFolder(path);
    // The project-wide path is tried first, so it wins when the same text would also match from
    // the importing file's folder.
    if (const std::optional<AssetID> id = context.assetsByPath.find(path)) return AssetReference(*id, subAsset);
    if (const std::optional<AssetID> id = context.asset(path)) return AssetReference(*id, subAsset);
    context.warn("part '" + std::string(part) + "': no " + subAsset + " asset '" + std::string(trimmed) + "'");
    return std::nullopt;
}

std::optional<int64_t> MeshBuildImporter::parentIndex(int64_t index, const std::vector<MeshBuildPart>& parts,
                                                      const FirstIndex& firstIndex, ImportContext& context) {
    if (index < 0 || std::size_t(index) >= parts.size()) return std::nullopt;
    const MeshBuildPart& part = parts[std::size_t(index)];
    if (part.parent.empty()) return std::nullopt;
    const auto found = firstIndex.find(part.parent);
    if (found == firstIndex.end() || found->second == index) {
        context.warn("part '" + part.name + "' has a missing parent '" + part.parent + "'");
        return std::nullopt;
    }
    const int64_t parent = found->second;
    // Holds the part itself from the start, so a chain that comes back to it is caught. A part
    // that merely hangs below a loop is caught too: with parents 0 to 1, 1 to 2 and 2 to 1, the
    // walk from 0 meets 1 a second time and part 0 gets no parent.
    std::unordered_set<int64_t> visited{index};
    int64_t cursor = parent;
    while (true) {
        if (visited.contains(cursor)) {
            context.warn("part '" + part.name + "' is its own ancestor; attached to the root");
            return std::nullopt;
        }
        visited.insert(cursor);
        if (cursor < 0 || std::size_t(cursor) >= parts.size()) return parent;
        const std::string& above = parts[std::size_t(cursor)].parent;
        if (above.empty()) return parent;
        const auto next = firstIndex.find(above);
        // A part naming itself is a root of its own; the walk ends there.
        if (next == firstIndex.end() || next->second == cursor) return parent;
        cursor = next->second;
    }
}

std::vector<std::optional<int64_t>> MeshBuildImporter::parentIndices(const std::vector<MeshBuildPart>& parts,
                                                                     const FirstIndex& firstIndex,
                                                                     ImportContext& context) {
    const int64_t n = int64_t(parts.size());
    constexpr int64_t none = -1;
    // The next part up: none for a root, a missing parent or a part naming
    // itself.
    std::vector<int64_t> up(parts.size(), none);
    // Warnings wait until the last loop, which tells a missing parent from a root by looking at
    // the parent text again.
    for (int64_t k = 0; k < n; ++k) {
        const std::string& parent = parts[std::size_t(k)].parent;
        if (parent.empty()) continue;
        const auto found = firstIndex.find(parent);
        if (found != firstIndex.end() && found->second != k) up[std::size_t(k)] = found->second;
    }
    // Whether the walk up from a part reaches a root or runs into a loop,
    // settled for every part on a walk at once.
    enum class Walk : uint8_t { unknown, walking, reachesRoot, loops };
    std::vector<Walk> walk(parts.size(), Walk::unknown);
    std::vector<int64_t> path;
    for (int64_t k = 0; k < n; ++k) {
        if (walk[std::size_t(k)] != Walk::unknown) continue;
        path.clear();
        int64_t cursor = k;
        Walk ending = Walk::reachesRoot;
        while (true) {
            // Running off the top means a root was reached, which is the ending assumed at the
            // start.
            if (cursor == none || cursor < 0 || cursor >= n) break;
            const Walk seen = walk[std::size_t(cursor)];
            // Earlier walks have all been settled by now, so this mark can only come from the
            // current walk: it has met its own path.
            if (seen == Walk::walking) {
                ending = Walk::loops;
                break;
            }
            if (seen != Walk::unknown) {
                ending = seen;
                break;
            }
            walk[std::size_t(cursor)] = Walk::walking;
            path.push_back(cursor);
            cursor = up[std::size_t(cursor)];
        }
        // Everything on the path shares the ending. With next parts 1, 2, 1 the walk from 0 marks
        // 0, 1 and 2 as looping; a later part 3 below 0 stops at once and takes over that result.
        for (int64_t p : path) walk[std::size_t(p)] = ending;
    }
    std::vector<std::optional<int64_t>> parents(parts.size());
    for (int64_t k = 0; k < n; ++k) {
        const MeshBuildPart& part = parts[std::size_t(k)];
        if (part.parent.empty()) continue;
        if (up[std::size_t(k)] == none)
            context.warn("part '" + part.name + "' has a missing parent '" + part.parent + "'");
        else if (walk[std::size_t(k)] == Walk::loops)
            context.warn("part '" + part.name + "' is its own ancestor; attached to the root");
        else
            parents[std::size_t(k)] = up[std::size_t(k)];
    }
    return parents;
}

// Takes copies of the nodes, so changes made to the list afterwards don't show up in the tree. An
// index out of range gives an empty node.
PrefabNode MeshBuildImporter::tree(int64_t index, const std::vector<PrefabNode>& nodes,
                                   const std::map<int64_t, std::vector<int64_t>>& children) {
    if (index < 0 || std::size_t(index) >= nodes.size()) return {};
    // Each frame is a node waiting for its children, built depth first.
    struct Frame {
        PrefabNode node;
        const std::vector<int64_t>* pending = nullptr;
        std::size_t next = 0;
    };
    // Keeps a part listed twice, or a loop in the child lists, from being built again, which also
    // guarantees that the loop below ends.
    std::vector<bool> used(nodes.size(), false);
    const auto frameOf = [&](int64_t i) {
        used[std::size_t(i)] = true;
        Frame frame{nodes[std::size_t(i)], nullptr, 0};
        // Children come from the map alone; whatever the source node held is dropped.
        frame.node.children.clear();
        if (const auto found = children.find(i); found != children.end()) frame.pending = &found->second;
        return frame;
    };
    std::vector<Frame> stack;
    stack.push_back(frameOf(index));
    while (true) {
        Frame& top = stack.back();
        if (top.pending && top.next < top.pending->size()) {
            // The position moves on before the push, because the push may reallocate the stack and
            // leave the reference to the top frame dangling. The next round fetches it again.
            const int64_t child = (*top.pending)[top.next++];
            if (child >= 0 && std::size_t(child) < nodes.size() && !used[std::size_t(child)])
                stack.push_back(frameOf(child));
            continue;
        }
        PrefabNode done = std::move(top.node);
        stack.pop_back();
        if (stack.empty()) return done;
        // A node joins its parent only once its own subtree is complete, which keeps siblings in
        // list order.
        stack.back().node.children.push_back(std::move(done));
    }
}

} // namespace quarn
