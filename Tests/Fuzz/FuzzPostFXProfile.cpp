// Post-processing settings come from ".postfx" profiles and scene files: any
// JSON must read as settings or fail with a decoding error; settings that
// read write and read back to the same text, validate, blend and give a
// finite lens. The same bytes go through the profile importer, whose LUT
// text must never reach a file outside the (absent) project.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/PostProcessing/PostFXImporter.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        // A project that does not exist: a dependency read can only fail.
        static const std::filesystem::path source =
            std::filesystem::temp_directory_path() / "quarn-fuzz-no-project/Assets/Looks/Night.postfx";
        static const AssetPathTable table(AssetPathTable::Map{{"Grading/warm.cube", AssetID(1, 2)}});
        ImportContext context(AssetID(3, 4), source, "Looks/Night.postfx", {}, std::nullopt, table);
        try {
            ImportedAsset asset = PostFXImporter::importBytes(bytes, context);
            if (asset.objects.size() != 1 || !asset.objects[0].value.prefab()) std::abort();
            const PrefabAsset& prefab = *asset.objects[0].value.prefab();
            if (prefab.roots.size() != 1 || !prefab.roots[0].postFX) std::abort();
            for (const LibraryIndex::Dependency& dependency : context.dependencyLog->all())
                if (dependency.size != -1) std::abort();
        } catch (const AssetError&) {
        }
    }
    PostProcessSettings settings;
    try {
        settings = AssetJSON::decodeFile<PostProcessSettings>(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    std::string text = settings.fileData();
    // NaN fields compare unequal to themselves; the texts must still agree.
    if (AssetJSON::decodeFile<PostProcessSettings>(text).fileData() != text) std::abort();
    settings.validationWarnings();
    for (float w : {0.25f, 0.5f, 0.75f}) {
        settings.blended(PostProcessSettings::passthrough(), w);
        PostProcessSettings::passthrough().blended(settings, w);
    }
    PostProcessMath::DepthOfFieldLens lens = PostProcessMath::depthOfFieldLens(settings);
    if (!std::isfinite(lens.focus) || !std::isfinite(lens.maxFraction)) std::abort();
    float coc = PostProcessMath::circleOfConfusion(3, lens);
    if (std::fabs(coc) > lens.maxFraction) std::abort();
    return 0;
}
