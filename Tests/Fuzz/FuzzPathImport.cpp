// Any bytes imported as a ".path" in a project holding a terrain, a second
// path and a ".meshbuild" prop: either the "not a path: " failure with
// nothing added, or a prefab as the last and main object within the piece,
// node and vertex budgets, with every material channel and box finite. The
// first byte points the decoded path at the project's files, at texts that
// leave it, or at many junctions to one path.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineMeshBuild/Import/PathBuildImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quarn;

namespace {

int64_t fuzzPathNodes(const PrefabNode& node) {
    int64_t count = 1;
    for (const PrefabNode& child : node.children) count += fuzzPathNodes(child);
    return count;
}

bool fuzzPathFinite(const MaterialAsset& m) {
    for (float v : {m.baseColor.x, m.baseColor.y, m.baseColor.z, m.baseColor.w, m.emissiveColor.x, m.emissiveColor.y,
                    m.emissiveColor.z, m.metallic, m.roughness})
        if (!std::isfinite(v)) return false;
    return true;
}

bool fuzzPathCollidersFinite(const PrefabNode& node) {
    if (node.collider)
        if (const auto* box = std::get_if<ColliderShape::Box>(&node.collider->value))
            if (!std::isfinite(box->halfExtents.x) || !std::isfinite(box->halfExtents.y) ||
                !std::isfinite(box->halfExtents.z))
                return false;
    for (const PrefabNode& child : node.children)
        if (!fuzzPathCollidersFinite(child)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const test::TemporaryFolder folder;
    static const std::filesystem::path assets = folder.path() / "Assets";
    static const bool ready = [] {
        test::writeText(assets / "Ground/Hills.terrain", Terrain::generated({64, 64}, 33, 3, 0.5f, 8).fileData());
        test::writeText(assets / "Roads/Side.path", R"({"points": [[0, 0, -20], [0, 0, 20]],
          "terrain": {"asset": "Ground/Hills.terrain"}})");
        test::writeText(assets / "Props/Post.meshbuild",
                        R"({"parts": [{"name": "a", "shape": "box"}, {"name": "b", "shape": "sphere"}]})");
        test::writeText(folder.path() / "Outside.path", "{}");
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const junctionTexts[] = {"Roads/Side.path", "../Outside.path", "/etc/passwd.path",
                                                "asset:zz", "Assets/Roads/Side.path", "Roads/Main.path",
                                                "asset:00000001000000000000000000000005", "Roads/..//Side.path"};
    static const char* const terrainTexts[] = {"Ground/Hills.terrain", "../Ground/Hills.terrain", "x.png",
                                               "/Ground/Hills.terrain"};
    try {
        PathBuild build = AssetJSON::decodeFile<PathBuild>(bytes);
        if (pick & 1) build.terrain.asset = terrainTexts[(pick >> 1) & 3];
        if (pick & 8) {
            const std::size_t count = (pick & 16) ? 10000 : 3;
            for (std::size_t i = 0; i < count; ++i)
                build.junctions.push_back(PathJunction(junctionTexts[(i + (pick >> 5)) & 7], 3, vec3(0, 0, 0)));
        }
        if ((pick & 0x60) == 0x60) {
            PathPiece piece;
            piece.name = "Post";
            piece.asset = "Props/Post.meshbuild";
            piece.spacing = 0.05f;
            build.pieces.push_back(piece);
        }
        bytes = build.fileData();
    } catch (const std::exception&) {
        // Imported as given: the importer must fail on it.
    }
    test::writeText(assets / "Roads/Main.path", bytes);
    ImportContext context(AssetID{9, 9}, assets / "Roads/Main.path", "Roads/Main.path", folder.path() / "Library",
                          std::nullopt,
                          AssetPathTable({{"Roads/Main.path", AssetID{9, 9}},
                                          {"Roads/Side.path", AssetID{1, 5}},
                                          {"Ground/Hills.terrain", AssetID{2, 6}},
                                          {"Props/Post.meshbuild", AssetID{3, 7}}}));
    try {
        const ImportedAsset asset = PathBuildImporter{}.importAsset(context, {});
        if (asset.objects.empty() || !asset.main || asset.objects.back().id != *asset.main) std::abort();
        const PrefabAsset* prefab = asset.objects.back().value.prefab();
        if (!prefab || prefab->roots.size() != 1) std::abort();
        int64_t vertices = 0;
        for (const ImportedObject& o : asset.objects) {
            if (const MeshGeometry* m = o.value.mesh()) vertices += int64_t(m->vertices.size());
            if (const MaterialAsset* m = o.value.material(); m && !fuzzPathFinite(*m)) std::abort();
        }
        if (vertices > PathBuildImporter::vertexBudget) std::abort();
        const PrefabNode& root = prefab->roots[0];
        // Root, profile and group nodes beside the budgeted piece nodes.
        if (fuzzPathNodes(root) > PathBuildImporter::nodeBudget + 1 + int64_t(root.children.size())) std::abort();
        if (!fuzzPathCollidersFinite(root)) std::abort();
    } catch (const AssetError& error) {
        if (std::string_view(error.what()).find("not a path: ") == std::string_view::npos ||
            !context.warnings.empty())
            std::abort();
    }
    return 0;
}
