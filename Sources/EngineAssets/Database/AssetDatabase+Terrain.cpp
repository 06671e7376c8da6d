/*
 * Creates, reads and rewrites terrain assets through the shared authored-asset helpers; reading
 * and writing by id pass the terrain importer's name along, while creation takes only the terrain
 * and a path.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Terrain/Terrain.h"

namespace quarn {

AssetID AssetDatabase::createTerrain(const Terrain& terrain, std::string_view path) {
    return createAuthored(terrain, path);
}

std::optional<Terrain> AssetDatabase::terrain(const AssetID& id) const {
    return readAuthored<Terrain>(id, BuiltInImporterName::terrain);
}

std::vector<std::string> AssetDatabase::writeTerrain(const Terrain& terrain, const AssetID& id) {
    return writeAuthored(terrain, id, BuiltInImporterName::terrain);
}

} // namespace quarn
