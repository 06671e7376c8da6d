// Any bytes imported as a ".terrain" in a project that holds a graph
// material, one filling every texture slot, a ".proctex", a PNG, a truncated
// PNG, an HDR file and mesh-build props, one of ten thousand parts: either
// the "not a terrain: " failure with nothing warned, or a prefab as the last
// and main object.
// Terrains that decode have their resolution lowered to 65 first, to keep
// runs short.
#include "EngineAssets/Database/AssetError.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quarn;

namespace {

// One opaque red pixel.
const uint8_t fuzzTerrainPNGBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::string fuzzTerrainPNG(reinterpret_cast<const char*>(fuzzTerrainPNGBytes), sizeof fuzzTerrainPNGBytes);

struct FuzzTerrainProject {
    test::TemporaryFolder folder;
    AssetPathTable::Map paths;

    FuzzTerrainProject() {
        put("Textures/a.png", fuzzTerrainPNG);
        put("Textures/cut.png", fuzzTerrainPNG.substr(0, 40));
        put("Textures/sky.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81");
        put("Textures/rock.proctex", R"({"generator": "fbm", "width": 16, "height": 16})");
        put("Materials/Moss.material", R"({"graph": {"nodes": [
          {"id": "uv1", "type": "uv", "scale": [2, 2], "offset": [0.5, 0]},
          {"id": "tex", "type": "texture", "texture": "Textures/a.png", "uv": "uv1"}
        ], "output": {"baseColor": "tex.rgb", "opacity": "tex.w"}}})");
        std::string nodes;
        for (int i = 0; i < 5; ++i) {
            put("Textures/t" + std::to_string(i) + ".png", fuzzTerrainPNG);
            nodes += std::string(i ? ", " : "") + R"({"id": "t)" + std::to_string(i) +
                     R"(", "type": "texture", "texture": "Textures/t)" + std::to_string(i) + R"(.png"})";
        }
        for (int i = 1; i < 5; ++i)
            nodes += R"(, {"id": "s)" + std::to_string(i) + R"(", "type": "math", "op": "add", "a": ")" +
                     (i == 1 ? std::string("t0") : "s" + std::to_string(i - 1)) + R"(", "b": "t)" +
                     std::to_string(i) + R"("})";
        put("Materials/Full.material", R"({"graph": {"nodes": [)" + nodes + R"(], "output": {"baseColor": "s4.rgb"}}})");
        put("Materials/Plain.material", R"({"baseColor": [1, 0, 0, 1]})");
        put("Props/Tree.meshbuild", R"({"parts": [{"name": "Trunk", "shape": "cylinder"},
          {"name": "Crown", "shape": "sphere", "parent": "Trunk", "position": [0, 2, 0]}]})");
        std::string parts;
        for (int i = 0; i < 200; ++i)
            parts += std::string(i ? "," : "") + R"({"name": "P)" + std::to_string(i) + R"(", "shape": "box"})";
        put("Props/Heap.meshbuild", R"({"parts": [)" + parts + "]}");
        // Ten thousand parts: the prop-node budget, not the placement count,
        // bounds what it scatters.
        std::string many;
        for (int i = 0; i < 10000; ++i)
            many += std::string(i ? "," : "") + R"({"name": "Q)" + std::to_string(i) + R"(", "shape": "box"})";
        put("Props/Swarm.meshbuild", R"({"parts": [)" + many + "]}");
        put("Fur/moss.groom", R"({"mask": {"parts": ["Crown"]}})");
    }
    void put(const std::string& path, const std::string& bytes) {
        test::writeText(folder.path() / "Assets" / path, bytes);
        paths.emplace(path, AssetID{uint64_t(paths.size()) + 1, 3});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTerrainProject project;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        Terrain terrain = AssetJSON::decodeFile<Terrain>(bytes);
        if (terrain.resolution > 65) terrain.resolution = 65;
        bytes = terrain.fileData();
    } catch (const std::exception&) {
        // Imported as given: the importer must fail on it.
    }
    const std::filesystem::path source = project.folder.path() / "Assets/Worlds/Isle.terrain";
    test::writeText(source, bytes);
    ImportContext context(AssetID{9, 9}, source, "Worlds/Isle.terrain", project.folder.path() / "Library",
                          std::nullopt, AssetPathTable(project.paths));
    try {
        const ImportedAsset asset = TerrainImporter{}.importAsset(context, {});
        if (asset.objects.empty() || !asset.main || asset.objects.back().id != *asset.main ||
            !asset.objects.back().value.prefab())
            std::abort();
    } catch (const AssetError& error) {
        if (std::string_view(error.what()).find("not a terrain: ") == std::string_view::npos ||
            !context.warnings.empty())
            std::abort();
    }
    return 0;
}
