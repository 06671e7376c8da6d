#pragma once
// The mesh of a sculpt part: its gathered subtree blended into one surface.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// A sculpted surface with the group of every triangle (empty for a sculpt
/// of one group; otherwise one entry per triangle, each below groupCount).
struct MeshBuildSculptMesh {
    MeshGeometry geometry;
    std::vector<uint16_t> triangleGroups;
    int64_t groupCount = 0;

    /// The groups owning a triangle, ascending.
    std::vector<int64_t> presentGroups() const;
    /// The triangles of one group with the vertices they use, in order of first use.
    MeshGeometry submesh(int64_t group) const;

    bool operator==(const MeshBuildSculptMesh&) const = default;
};

/// MeshBuildPart: the sculpted mesh of a gathered sculpt, through the
/// process-wide sculpt cache; appends the sculpt's warnings. The mesh is the
/// cache's own, shared and never changed; null when nothing was built.
std::shared_ptr<const MeshBuildSculptMesh> sculptMesh(const MeshBuildPart& part, std::vector<std::string>& warnings);

} // namespace quarn::meshbuild
