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

/// MeshGeometry: the [radius, height] profile revolved about y, closed on
/// the axis at open ends; bends sharper than `sharpAngle` degrees stay
/// hard. None, with the reason among `warnings`, for a bad profile.
std::optional<MeshGeometry> lathe(const std::vector<vec2>& profile, int64_t segments, float sharpAngle,
                                  std::vector<std::string>& warnings);
/// MeshGeometry: the closed [x, y] outline extruded `depth` along z,
/// centred on z = 0, with both caps; either winding. None, with the reason
/// among `warnings`, for a bad outline or depth.
std::optional<MeshGeometry> extrude(const std::vector<vec2>& profile, float depth, float sharpAngle,
                                    std::vector<std::string>& warnings);
/// MeshGeometry: a box of the given half extents, centred, its edges and
/// corners rounded with `radius` (held to the smallest half extent) as six
/// face grids; the plain box when the radius is not above 0.
MeshGeometry roundedBox(vec3 halfExtent, float radius, int64_t segments);
/// MeshGeometry: a cylinder along y of that radius and height, centred,
/// its rims rounded by `bevel` (held to half the height and the radius);
/// the plain cylinder when no outline can be turned. Segments at least 3.
MeshGeometry roundedCylinder(float radius, float height, float bevel, int64_t segments);

} // namespace quarn::meshbuild
