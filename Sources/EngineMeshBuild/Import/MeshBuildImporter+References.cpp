#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"

#include <unordered_set>
#include <utility>

namespace quarn {

std::optional<AssetReference> MeshBuildImporter::resolve(std::string_view text, std::string_view kind,
                                                         std::string_view part, ImportContext& context) const {
    const std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string subAsset(kind);
    if (trimmed.starts_with(AssetReference::scheme)) {
        if (std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            if (!reference->subAsset) reference->subAsset = subAsset;
            return reference;
        }
    }
    std::string_view path = trimmed;
    path = withoutAssetsFolder(path);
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

PrefabNode MeshBuildImporter::tree(int64_t index, const std::vector<PrefabNode>& nodes,
                                   const std::map<int64_t, std::vector<int64_t>>& children) {
    if (index < 0 || std::size_t(index) >= nodes.size()) return {};
    // Each frame is a node waiting for its children, built depth first.
    struct Frame {
        PrefabNode node;
        const std::vector<int64_t>* pending = nullptr;
        std::size_t next = 0;
    };
    std::vector<bool> used(nodes.size(), false);
    const auto frameOf = [&](int64_t i) {
        used[std::size_t(i)] = true;
        Frame frame{nodes[std::size_t(i)], nullptr, 0};
        frame.node.children.clear();
        if (const auto found = children.find(i); found != children.end()) frame.pending = &found->second;
        return frame;
    };
    std::vector<Frame> stack;
    stack.push_back(frameOf(index));
    while (true) {
        Frame& top = stack.back();
        if (top.pending && top.next < top.pending->size()) {
            const int64_t child = (*top.pending)[top.next++];
            if (child >= 0 && std::size_t(child) < nodes.size() && !used[std::size_t(child)])
                stack.push_back(frameOf(child));
            continue;
        }
        PrefabNode done = std::move(top.node);
        stack.pop_back();
        if (stack.empty()) return done;
        stack.back().node.children.push_back(std::move(done));
    }
}

} // namespace quarn
