// Any bytes imported as a ".gridmap" over a small project of OBJ, scene and
// variant pieces: either the "not a grid map: " failure with no warning, or
// a prefab as the last and main object; the loader's scratch folder never
// outlives an import.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "Support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

using namespace quarn;

namespace {

// Builds a project on disk once, then writes every input over the same map file and imports it
// against those fixed pieces. The constructor's folder, path table and scratch directory are
// shared by all runs, so an import that leaves something in the scratch directory trips the check
// at the end of its own run.
struct FuzzGridProject {
    // Declared before temp, whose initializer calls folder.path(); members are initialized in
    // declaration order.
    test::TemporaryFolder folder;
    std::filesystem::path temp = folder.path() / "tmp";
    AssetPathTable paths;

    FuzzGridProject() {
        AssetImporterRegistry::addBuiltInProvider(quarn_engineMeshBuild_registerImporters);
        // Must exist before the first run ends: is_empty throws on a missing path.
        std::filesystem::create_directories(temp);
        // Scratch folders go here, so a leftover is seen.
        ::setenv("TMPDIR", temp.c_str(), 1);
        const std::filesystem::path assets = folder.path() / "Assets";
        test::writeText(assets / "Props/Tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        test::writeText(assets / "Props/Box.prefab",
                        R"({"entities": [{"id": 0, "uid": "000000000000000000000000000000a1", "components": {
                              "Name": {"value": "Box"}, "MeshRenderer": {"mesh": "cube"}}}],
                            "format": "Quarn.Scene", "version": 2})");
        // A variant of Box.prefab: its base ends in b2, the id the table below gives that file,
        // and the override's entity is Box's uid ending in a1.
        test::writeText(assets / "Props/Tall.prefab",
                        R"({"base": "asset:000000000000000000000000000000b2", "format": "vlk-prefab-variant",
                            "overrides": [{"kind": "field", "entity": "000000000000000000000000000000a1",
                                           "component": "Transform", "path": "scale", "value": [1, 2, 1]}],
                            "version": 1})");
        // Its base, b4, is its own id in the table, so following bases from here never reaches a
        // scene.
        test::writeText(assets / "Props/Loop.prefab",
                        R"({"base": "asset:000000000000000000000000000000b4", "format": "vlk-prefab-variant",
                            "overrides": [], "version": 1})");
        test::writeText(assets / "Levels/Other.gridmap", "{}");
        // These ids must match the base texts written above, or the variants would point at other
        // pieces. The map's own path is listed too, so an input can name itself as a piece.
        paths = AssetPathTable({{"Props/Tri.obj", AssetID{0, 0xb1}},
                                {"Props/Box.prefab", AssetID{0, 0xb2}},
                                {"Props/Tall.prefab", AssetID{0, 0xb3}},
                                {"Props/Loop.prefab", AssetID{0, 0xb4}},
                                {"Levels/Other.gridmap", AssetID{0, 0xb5}},
                                {"Levels/Map.gridmap", AssetID{0, 0xb6}}});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzGridProject project;
    const std::filesystem::path source = project.folder.path() / "Assets/Levels/Map.gridmap";
    test::writeText(source, std::string(reinterpret_cast<const char*>(data), size));
    // Made anew for each run, so the warnings checked on failure come from this import alone.
    ImportContext context(AssetID{0, 0xb6}, source, "Levels/Map.gridmap", project.folder.path() / "Library",
                          std::nullopt, project.paths);
    try {
        const ImportedAsset asset = GridMapImporter{}.importAsset(context, {});
        if (asset.objects.empty() || !asset.main || asset.objects.back().id != *asset.main ||
            !asset.objects.back().value.prefab())
            std::abort();
    } catch (const AssetError& error) {
        // The phrase may stand anywhere in the message. Exceptions of other types are not caught
        // here and end the run as a crash.
        if (std::string_view(error.what()).find("not a grid map: ") == std::string_view::npos ||
            !context.warnings.empty())
            std::abort();
    }
    // Reached after success and failure alike.
    if (!std::filesystem::is_empty(project.temp)) std::abort();
    return 0;
}
