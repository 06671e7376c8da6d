/*
 * Creates, reads and rewrites mesh build assets through the shared authored-asset helpers; reading
 * and writing by id pass the mesh build importer's name along, while creation takes only the build
 * and a path.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"

namespace quarn {

AssetID AssetDatabase::createMeshBuild(const MeshBuild& build, std::string_view path) {
    return createAuthored(build, path);
}

std::optional<MeshBuild> AssetDatabase::meshBuild(const AssetID& id) const {
    return readAuthored<MeshBuild>(id, BuiltInImporterName::meshBuild);
}

std::vector<std::string> AssetDatabase::writeMeshBuild(const MeshBuild& build, const AssetID& id) {
    return writeAuthored(build, id, BuiltInImporterName::meshBuild);
}

} // namespace quarn
