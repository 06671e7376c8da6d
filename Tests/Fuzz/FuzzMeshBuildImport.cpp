// Any bytes imported as a ".meshbuild": either the "not a mesh build: "
// failure with nothing added, or a prefab as the last and main object.
// Documents that decode have their sculpt resolutions lowered first, to
// keep runs short.
#include "EngineAssets/Database/AssetError.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const test::TemporaryFolder folder;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        MeshBuild build = AssetJSON::decodeFile<MeshBuild>(bytes);
        for (MeshBuildPart& part : build.parts)
            if (!part.resolution || *part.resolution > 32) part.resolution = 32;
        bytes = build.fileData();
    } catch (const std::exception&) {
        // Imported as given: the importer must fail on it.
    }
    test::writeText(folder.path() / "Assets/Props/Crate.meshbuild", bytes);
    ImportContext context(AssetID{9, 9}, folder.path() / "Assets/Props/Crate.meshbuild", "Props/Crate.meshbuild",
                          folder.path() / "Library", std::nullopt,
                          AssetPathTable({{"Props/Bark.png", AssetID{1, 2}}}));
    try {
        const ImportedAsset asset = MeshBuildImporter{}.importAsset(context, {});
        if (asset.objects.empty() || !asset.main || asset.objects.back().id != *asset.main ||
            !asset.objects.back().value.prefab())
            std::abort();
    } catch (const AssetError& error) {
        if (std::string_view(error.what()).find("not a mesh build: ") == std::string_view::npos || !context.warnings.empty()) std::abort();
    }
    return 0;
}
