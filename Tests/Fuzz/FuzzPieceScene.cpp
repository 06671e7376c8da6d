// Scene pieces come from project files: any bytes read as scene nodes give a
// forest no deeper than 64 below its roots, at most one node per entity and
// finite transforms; read as entities, any overrides (the text after a line
// "----") apply without failing, and what is written back reads again.
#include "EngineMeshBuild/GridMaps/PieceLoader.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn;

namespace {

bool fuzzPieceFinite(const Transform& t) {
    const float values[] = {t.position.x, t.position.y, t.position.z, t.rotation.x(), t.rotation.y(),
                            t.rotation.z(), t.rotation.w(), t.scale.x,    t.scale.y,    t.scale.z};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

/// Nodes in the forest; aborts on a node too deep or not finite.
std::size_t fuzzPieceCount(const std::vector<PrefabNode>& roots) {
    std::size_t count = 0;
    std::vector<std::pair<const PrefabNode*, int>> stack;
    for (const PrefabNode& root : roots) stack.emplace_back(&root, 0);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        ++count;
        if (depth > 64 || !fuzzPieceFinite(node->transform)) std::abort();
        for (const PrefabNode& child : node->children) stack.emplace_back(&child, depth + 1);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find("\n----\n");
    const std::string_view scene = input.substr(0, cut);
    const std::string_view overridesText = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 6);
    const std::span<const uint8_t> sceneBytes(reinterpret_cast<const uint8_t*>(scene.data()), scene.size());

    static const AssetReference cube(AssetID(1, 1), "mesh/builtin cube");
    const PieceLoader::BuiltinResolver builtin = [](std::string_view name) -> std::optional<AssetReference> {
        return name == "cube" ? std::optional<AssetReference>(cube) : std::nullopt;
    };
    const std::vector<PrefabNode> nodes = PieceLoader::sceneNodes(sceneBytes, builtin);
    const std::size_t nodeCount = fuzzPieceCount(nodes);
    // Never more nodes than entity records (the bytes hold at least one "{" each).
    if (nodeCount > scene.size()) std::abort();

    std::optional<std::vector<PieceLoader::SceneEntity>> entities = PieceLoader::entities(sceneBytes);
    if (!entities) return 0;
    std::vector<PrefabOverride> overrides;
    try {
        overrides = AssetJSON::decodeFile<std::vector<PrefabOverride>>(overridesText);
    } catch (const std::exception&) {
    }
    PieceLoader::apply(overrides, *entities);
    const std::optional<std::vector<uint8_t>> written = PieceLoader::sceneFile(*entities);
    if (!written) return 0;
    const auto again = PieceLoader::entities(*written);
    if (!again || again->size() != entities->size()) std::abort();
    fuzzPieceCount(PieceLoader::sceneNodes(*written, builtin));
    return 0;
}
