/*
 * Creates, reads and rewrites grid map assets by handing each call to the shared authored-asset
 * helpers; reading and writing also pass the grid map importer's name, while creation passes only
 * the path.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"

namespace quarn {

AssetID AssetDatabase::createGridMap(const GridMap& map, std::string_view path) { return createAuthored(map, path); }

std::optional<GridMap> AssetDatabase::gridMap(const AssetID& id) const {
    return readAuthored<GridMap>(id, BuiltInImporterName::gridMap);
}

std::vector<std::string> AssetDatabase::writeGridMap(const GridMap& map, const AssetID& id) {
    return writeAuthored(map, id, BuiltInImporterName::gridMap);
}

} // namespace quarn
