/*
 * Checks a sound build by decoding its file, failing the import when that throws and otherwise
 * passing the build's problems on as warnings.
 */
#include "EngineAssets/Audio/SoundBuildImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAudio/SoundBuilds/SoundBuild.h"

namespace quarn {

ImportedAsset SoundBuildImporter::importAsset(ImportContext& context, const Settings&) const {
    SoundBuild build;
    try {
        const std::vector<uint8_t> bytes = context.data();
        build = SoundBuild::fromFileData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a sound build: ") + error.what());
    }
    // Runs after a successful decode, so a build with problems still imports.
    for (std::string& problem : build.problems()) context.warn(std::move(problem));
    return ImportedAsset();
}

} // namespace quarn
