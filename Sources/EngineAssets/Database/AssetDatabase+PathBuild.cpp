#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Meshes/PathSample.h"
#include "EngineCore/Text/UTF8.h"

namespace quarn {

std::optional<AssetID> AssetDatabase::pathBuildID(std::string_view key) const {
    std::optional<AssetID> id = assetIDForTableValue(utf8::trimmingHorizontalWhiteSpace(key));
    if (!id) return std::nullopt;
    const AssetRecord* r = record(*id);
    if (!r || r->importer != BuiltInImporterName::pathBuild) return std::nullopt;
    return id;
}

std::optional<PathSampleList> pathSamples(const AssetDatabase&, const AssetID&) {
    // Path builds are not read yet: no importer answers "path".
    return std::nullopt;
}

} // namespace quarn
