// Any bytes imported as a ".path" in a project holding a terrain, a second
// path and a ".meshbuild" prop: either the "not a path: " failure with
// nothing added, or a prefab as the last and main object within the piece,
// node and vertex budgets, with every material channel and box finite. The
// first byte points the decoded path at the project's files, at texts that
// leave it, at many junctions to one path, at a 1025² terrain whose heights
// are all NaN, or gives it 10⁴ more profiles. Meshes and colliders stay finite.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineMeshBuild/Import/PathBuildImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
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

bool fuzzPathFiniteVec(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool fuzzPathCollidersFinite(const PrefabNode& node) {
    if (node.collider) {
        if (const auto* box = std::get_if<ColliderShape::Box>(&node.collider->value))
            if (!fuzzPathFiniteVec(box->halfExtents)) return false;
        if (const auto* tri = std::get_if<ColliderShape::TriangleMesh>(&node.collider->value))
            for (const vec3& v : *tri->vertices)
                if (!fuzzPathFiniteVec(v)) return false;
    }
    if (!fuzzPathFiniteVec(node.transform.position)) return false;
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
        Terrain big = Terrain::generated({1000, 1000}, 1025, 5, 0.6f, 40);
        big.heightRange = std::numeric_limits<float>::quiet_NaN();
        test::writeText(assets / "Ground/Big.terrain", big.fileData());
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
        if ((pick & 0x61) == 0x21) build.terrain.asset = "Ground/Big.terrain";
        if ((pick & 0x60) == 0x40) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // Most make nothing: the many-profile walk, not the sweep, is what
            // this case tries (meshes have their own budget).
            for (int i = 0; i < 10000; ++i) {
                PathProfile profile;
                profile.name = "P" + std::to_string(i % 97);
                if (i % 50) {
                    profile.shape = PathProfileShape::custom;
                    profile.points.clear();
                }
                profile.width = float(i % 5) * 0.5f;
                if (i % 11 == 0) profile.color = vec3(nan, std::numeric_limits<float>::infinity(), 0);
                profile.collider = i % 13 == 0;
                build.profiles.push_back(profile);
            }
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
                                          {"Ground/Big.terrain", AssetID{4, 8}},
                                          {"Props/Post.meshbuild", AssetID{3, 7}}}));
    try {
        const ImportedAsset asset = PathBuildImporter{}.importAsset(context, {});
        if (asset.objects.empty() || !asset.main || asset.objects.back().id != *asset.main) std::abort();
        const PrefabAsset* prefab = asset.objects.back().value.prefab();
        if (!prefab || prefab->roots.size() != 1) std::abort();
        int64_t vertices = 0;
        for (const ImportedObject& o : asset.objects) {
            if (const MeshGeometry* m = o.value.mesh()) {
                vertices += int64_t(m->vertices.size());
                for (const auto& v : m->vertices)
                    if (!fuzzPathFiniteVec(v.position)) std::abort();
            }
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
