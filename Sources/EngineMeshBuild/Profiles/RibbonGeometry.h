#pragma once
// The flat strip or open-profile mesh of a sweep part marked as a ribbon.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// MeshBuildPart: the ribbon's mesh: a flat strip of the ribbon width, or
/// the open profile (5 cm strip without one), carried along the path. None,
/// with the reason among `warnings`, for a bad profile or path. The
/// segment count is not used.
std::optional<MeshGeometry> ribbonGeometry(const MeshBuildPart& part, int64_t segments,
                                           std::vector<std::string>& warnings);

} // namespace quarn::meshbuild
