// Part texts and parent names come from outside: any text resolves to a
// reference the path table holds, a parsed "asset:" reference or nothing
// (with one warning); any parent names give every part at most one parent,
// no part its own ancestor, and a tree that holds each part once.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn;

namespace {

std::size_t countReferenceNodes(const PrefabNode& node) {
    std::size_t count = 1;
    for (const PrefabNode& child : node.children) count += countReferenceNodes(child);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const AssetID known{1, 2};
    ImportContext context(AssetID{9, 9}, "/nonexistent/Assets/Props/Crate.meshbuild", "Props/Crate.meshbuild", "", {},
                          AssetPathTable({{"Props/Bark.png", known}, {"Materials/Oak.material", known}}));

    // Lines: the first resolves as a text; the rest are "name<TAB>parent" parts.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const std::size_t warned = context.warnings.size();
    const std::optional<AssetReference> ref = MeshBuildImporter{}.resolve(lines[0], "texture", "P", context);
    if (ref && ref->asset != known && !lines[0].starts_with(AssetReference::scheme) &&
        lines[0].find("asset:") == std::string_view::npos)
        std::abort();
    if (!ref && context.warnings.size() > warned + 1) std::abort();

    std::vector<MeshBuildPart> parts;
    MeshBuildImporter::FirstIndex firstIndex;
    for (std::size_t i = 1; i < lines.size() && parts.size() < 64; ++i) {
        const std::size_t tab = lines[i].find('\t');
        MeshBuildPart part;
        part.name = std::string(lines[i].substr(0, tab));
        if (tab != std::string_view::npos) part.parent = std::string(lines[i].substr(tab + 1));
        firstIndex.emplace(part.name, int64_t(parts.size()));
        parts.push_back(std::move(part));
    }
    std::vector<std::optional<int64_t>> parents;
    for (std::size_t i = 0; i < parts.size(); ++i)
        parents.push_back(MeshBuildImporter::parentIndex(int64_t(i), parts, firstIndex, context));
    std::map<int64_t, std::vector<int64_t>> children;
    std::vector<int64_t> roots;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parents[i]) children[*parents[i]].push_back(int64_t(i));
        else roots.push_back(int64_t(i));
        // Every chain from a part ends at a root within the part count.
        std::optional<int64_t> cursor = parents[i];
        for (std::size_t steps = 0; cursor; ++steps) {
            if (steps > parts.size() || *cursor == int64_t(i)) std::abort();
            cursor = parents[std::size_t(*cursor)];
        }
    }
    std::vector<PrefabNode> nodes(parts.size());
    std::size_t total = 0;
    for (int64_t root : roots) total += countReferenceNodes(MeshBuildImporter::tree(root, nodes, children));
    if (total != parts.size()) std::abort();
    return 0;
}
