#pragma once
// Plants: the build-wide switches for detail levels and wind, the author
// warnings on those fields, and every part placed in build space with the
// wind sway its material gets.
#include "EngineAssets/Components/Wind.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

namespace meshbuild {

/// MeshBuild: some part is foliage or names a leaf look; the first hit answers.
bool hasFoliage(const MeshBuild& build);
/// MeshBuild: `lod` when set, else `hasFoliage`.
bool makesDetailLevels(const MeshBuild& build);
/// MeshBuild: `wind` limited to 0 … 4, 0 when not finite; absent gives 1
/// for plants and 0 otherwise.
float effectiveWind(const MeshBuild& build);
/// MeshBuild: the wind and `lodDistances` messages, in that order.
std::vector<std::string> plantFieldWarnings(const MeshBuild& build);

} // namespace meshbuild

/// Every part of a build placed in build space, the box of their meshes and
/// the plant's wind strength.
struct MeshBuildPlant {
    struct Placement {
        Quat rotation = Quat::identity;
        vec3 translation{0, 0, 0};
    };

    /// One per part, in part order, parents applied.
    std::vector<Placement> placements;
    /// The box of every indexed mesh in build space; both 0 when there is none.
    vec3 lo{0, 0, 0};
    vec3 hi{0, 0, 0};
    /// Already limited; 0 when the file's build has no foliage.
    float wind = 0;

    MeshBuildPlant() = default;
    /// `build`'s parts match `geometries` (part space) and `firstIndex`
    /// (name → first part of that name); the wind comes from `file`. Parent
    /// names that do not resolve, name the part itself or close a cycle
    /// hang the part from the build origin.
    MeshBuildPlant(const MeshBuild& build, const MeshBuild& file, const std::vector<std::optional<MeshGeometry>>& geometries,
                   const std::optional<std::map<std::string, int64_t, std::less<>>>& firstIndex);

    /// The build-space point in the space of part `index` (which must exist).
    vec3 toPart(vec3 point, std::size_t index) const;
    /// The sway of part `index`'s material; none for still parts.
    std::optional<MaterialWind> windFor(std::size_t index, const MeshBuildPart& part) const;
    /// `given` padded by doubling when it is 1 to 3 increasing positive
    /// distances, else 8, 16 and 32 times the box's half diagonal (at least 0.4).
    std::array<float, 3> lodDistances(const std::optional<std::vector<float>>& given) const;
};

} // namespace quarn
