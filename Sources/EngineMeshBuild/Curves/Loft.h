#pragma once
// Sections skinned along an axis (hulls, bottles, fuselages) and the one
// entry that builds both curve shapes of a part.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// MeshBuildPart: the mesh of a sweep or loft part (a ribbon sweep by the
/// strip builder); none for any other shape or when nothing was built.
std::optional<MeshGeometry> curveGeometry(const MeshBuildPart& part, int64_t segments,
                                          std::vector<std::string>& warnings);

/// MeshGeometry: the skin over the sections, capped at both ends; a smooth
/// loft of three or more stations follows monotone cubics between them.
/// `loftSurface` is the same before the normal refresh.
std::optional<MeshGeometry> loftSurface(const std::vector<MeshBuildSection>& sections, MeshBuildAxis axis,
                                        bool smooth, int64_t segments, float sharpAngle,
                                        std::vector<std::string>& warnings);
std::optional<MeshGeometry> loft(const std::vector<MeshBuildSection>& sections, MeshBuildAxis axis, bool smooth,
                                 int64_t segments, float sharpAngle, std::vector<std::string>& warnings);
/// MeshGeometry: `count` points from (half.x, 0) counter-clockwise; roundness
/// 0 a diamond, 1 an ellipse, growing towards a box (held to 0 … 6).
std::vector<vec2> superellipse(vec2 half, float roundness, int64_t count);
/// MeshGeometry: `count` points spaced evenly by arc length around the
/// closed outline.
std::vector<vec2> resample(const std::vector<vec2>& outline, int64_t count);
/// MeshGeometry: the ring with its start turned to best match the previous
/// ring's, each normalised into its own box; ties keep the smaller turn.
std::vector<vec2> aligned(const std::vector<vec2>& ring, const std::vector<vec2>& previous);
/// MeshGeometry: monotone cubic slopes, one per knot of increasing `x`.
std::vector<float> pchipSlopes(const std::vector<float>& x, const std::vector<float>& y);

} // namespace quarn::meshbuild
