/*
 * Reads and writes visual-effect files through the shared authoring templates; reading and
 * overwriting pass the importer's name, so a record of another importer is turned down, while
 * creating passes none.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Effects/VFXBuildImporter.h"

namespace quarn {

AssetID AssetDatabase::createVFX(const VFXBuild& build, std::string_view path) { return createAuthored(build, path); }

std::optional<VFXBuild> AssetDatabase::vfx(const AssetID& id) const {
    return readAuthored<VFXBuild>(id, VFXBuildImporter::importerName);
}

std::vector<std::string> AssetDatabase::writeVFX(const VFXBuild& build, const AssetID& id) {
    return writeAuthored(build, id, VFXBuildImporter::importerName);
}

} // namespace quarn
