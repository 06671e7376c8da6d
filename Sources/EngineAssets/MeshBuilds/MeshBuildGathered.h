#pragma once
// What the geometry stage gathers into a part before meshing it: the
// subtree of a sculpt and the surfaces foliage grows on. Never in a file.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// One part taken into a sculpt, placed in the sculpt part's own frame.
struct MeshBuildSculptChild {
    MeshBuildPart part;
    vec3 position{0, 0, 0};
    Quat rotation = Quat::identity;

    bool operator==(const MeshBuildSculptChild&) const = default;
};

/// One surface a foliage part grows on, in the foliage part's space: the
/// curve form of a sweep or the mesh form of any other part.
struct MeshBuildFoliageTarget {
    std::string name{};
    std::vector<vec3> path{};
    std::vector<vec3> tangents{};
    std::vector<float> radii{};
    std::vector<vec3> positions{};
    std::vector<vec3> normals{};
    std::vector<uint32_t> indices{};

    MeshBuildFoliageTarget() = default;
    /// Named, every array empty.
    explicit MeshBuildFoliageTarget(std::string name) : name(std::move(name)) {}

    bool operator==(const MeshBuildFoliageTarget&) const = default;
};

} // namespace quarn
