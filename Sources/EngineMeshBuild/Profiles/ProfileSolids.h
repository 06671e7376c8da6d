#pragma once
// Solids made from a profile (revolved or extruded) and the primitives with
// rounded edges.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// MeshGeometry: the [radius, height] profile revolved about y. Not built
/// yet: no mesh and no warning until the profile solids join.
std::optional<MeshGeometry> lathe(const std::vector<vec2>& profile, int64_t segments, float sharpAngle,
                                  std::vector<std::string>& warnings);
/// MeshGeometry: the closed [x, y] outline extruded `depth` along z. Not
/// built yet: no mesh and no warning until the profile solids join.
std::optional<MeshGeometry> extrude(const std::vector<vec2>& profile, float depth, float sharpAngle,
                                    std::vector<std::string>& warnings);
/// MeshGeometry: a box of the given half extents, centred, at full size.
/// The edges stay sharp until the rounded solids join.
MeshGeometry roundedBox(vec3 halfExtent, float radius, int64_t segments);
/// MeshGeometry: a cylinder along y of that radius and height, centred.
/// The rims stay sharp until the rounded solids join.
MeshGeometry roundedCylinder(float radius, float height, float bevel, int64_t segments);

} // namespace quarn::meshbuild
