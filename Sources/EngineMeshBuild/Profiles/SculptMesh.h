#pragma once
// The mesh of a sculpt part: its gathered subtree blended into one surface.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// A sculpted surface with the group of every triangle.
struct MeshBuildSculptMesh {
    MeshGeometry geometry;
    std::vector<uint32_t> triangleGroups;
    int64_t groupCount = 0;

    bool operator==(const MeshBuildSculptMesh&) const = default;
};

/// MeshBuildPart: the sculpted mesh. Not built yet: no mesh and no warning
/// until the sculptor joins.
std::optional<MeshBuildSculptMesh> sculptMesh(const MeshBuildPart& part, std::vector<std::string>& warnings);

} // namespace quarn::meshbuild
