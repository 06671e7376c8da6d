// Any bytes imported as a ".character" in a project holding one mesh build
// and one glTF: either the "not a character: " failure with nothing added,
// or a prefab as the last and main object. Slices are lowered in documents
// that decode, to keep runs short.
#include "EngineAssets/Database/AssetError.h"
#include "EngineMeshBuild/Characters/CharacterImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quarn;

namespace {

const test::TemporaryFolder& fuzzCharacterProject() {
    static const test::TemporaryFolder folder = [] {
        test::TemporaryFolder made;
        test::writeText(made.path() / "Assets/Props/sword.meshbuild",
                        R"({"parts": [{"name": "Blade", "shape": "box", "size": [0.05, 0.8, 0.01]},
                                      {"name": "Grip", "shape": "cylinder", "parent": "Blade", "mirror": "x",
                                       "position": [0.1, -0.4, 0], "size": [0.03, 0.15, 0.03]}],
                            "animations": []})");
        test::writeText(made.path() / "Assets/Models/walk.gltf",
                        R"({"asset": {"version": "2.0"}, "nodes": [{"name": "hips"}], "scenes": [{"nodes": [0]}],
                            "buffers": [{"byteLength": 32, "uri": "data:application/octet-stream;base64,AAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}],
                            "bufferViews": [{"buffer": 0, "byteLength": 32}],
                            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
                                          {"bufferView": 0, "byteOffset": 8, "componentType": 5126, "count": 2, "type": "VEC3"}],
                            "animations": [{"name": "Walk", "samplers": [{"input": 0, "output": 1}],
                                            "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}]}]})");
        return made;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const test::TemporaryFolder& folder = fuzzCharacterProject();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        CharacterBuild build = AssetJSON::decodeFile<CharacterBuild>(bytes);
        build.segments = std::min<int64_t>(build.segments, 8);
        bytes = build.fileData();
    } catch (const std::exception&) {
        // Imported as given: the importer must fail on it.
    }
    test::writeText(folder.path() / "Assets/Heroes/knight.character", bytes);
    // Clip references may name the mesh build, the glTF or the character itself.
    ImportContext context(AssetID{1, 1}, folder.path() / "Assets/Heroes/knight.character", "Heroes/knight.character",
                          folder.path() / "Library", std::nullopt,
                          AssetPathTable({{"Heroes/knight.character", AssetID{1, 1}},
                                          {"Props/sword.meshbuild", AssetID{2, 2}},
                                          {"Models/walk.gltf", AssetID{3, 3}}}));
    try {
        const ImportedAsset asset = CharacterImporter{}.importAsset(context, {});
        if (asset.objects.empty() || !asset.main || asset.objects.back().id != *asset.main ||
            !asset.objects.back().value.prefab())
            std::abort();
    } catch (const AssetError& error) {
        if (std::string_view(error.what()).find("not a character: ") == std::string_view::npos) std::abort();
    }
    return 0;
}
