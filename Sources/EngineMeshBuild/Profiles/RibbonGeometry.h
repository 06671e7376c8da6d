#pragma once
// The flat strip or open-profile mesh of a sweep part marked as a ribbon.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// MeshBuildPart: the ribbon's mesh. Not built yet: no mesh and no warning
/// until the strip builder joins.
std::optional<MeshGeometry> ribbonGeometry(const MeshBuildPart& part, int64_t segments,
                                           std::vector<std::string>& warnings);

} // namespace quarn::meshbuild
