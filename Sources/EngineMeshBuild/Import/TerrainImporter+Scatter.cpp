#include "EngineMeshBuild/Import/TerrainImporter.h"

namespace quarn {

std::optional<PrefabNode> TerrainImporter::scatterNode(const Terrain&, ImportContext&) { return std::nullopt; }

} // namespace quarn
