#pragma once
// The mesh of one part in its own space: the shape's generator at the
// part's size, then its deformers, leaf-sprig coordinates and reflection.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// The fewest and most segments a part's shape is built with.
inline constexpr int64_t minPartSegments = 3;
inline constexpr int64_t maxPartSegments = 128;

/// MeshBuildPart: the part's mesh, before its position and rotation, after
/// its size; none for a group, a refusing generator or no foliage cards.
/// The field warnings and the generators' messages join `warnings`.
std::optional<MeshGeometry> geometry(const MeshBuildPart& part, std::vector<std::string>& warnings);
/// MeshBuildPart: the same with the warnings dropped.
std::optional<MeshGeometry> geometry(const MeshBuildPart& part);
/// MeshBuildPart: the mesh with every uv mapped into the one quarter of the
/// 2 × 2 leaf picture the part's name picks.
MeshGeometry leafSprigUVs(const MeshBuildPart& part, MeshGeometry mesh);

/// MeshGeometry: positions scaled per axis, normals by the reciprocals and
/// renormalised (a vanishing one kept); the winding reversed when the
/// factors' product is negative, so front faces stay in front.
void scale(MeshGeometry& mesh, vec3 factors);
/// MeshGeometry: the unit dome, radius 0.5 from y −0.5 to 0.5, capped below.
MeshGeometry hemisphere(int64_t segments);
/// MeshGeometry: a unit-height pipe with a flat ring at each end; no inner
/// wall when `innerRadius` is not above 0.
MeshGeometry tube(float outerRadius, float innerRadius, int64_t segments);
/// MeshGeometry: flat faces of a convex solid, each turned to face away
/// from the centre of all corners, with planar uvs and fan triangles.
/// Faces under three points are skipped.
MeshGeometry convexHullFaces(const std::vector<std::vector<vec3>>& faces);
/// The faces of the unit wedge (floor, back wall, slope, two sides) and of
/// the unit pyramid (base, four sides).
const std::vector<std::vector<vec3>>& wedgeFaces();
const std::vector<std::vector<vec3>>& pyramidFaces();

} // namespace quarn::meshbuild
