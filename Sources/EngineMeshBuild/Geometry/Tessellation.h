#pragma once
// Splitting long triangle edges so that per-vertex bakes have vertices to
// land on, the same way on both sides of a texture seam.
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstdint>

namespace quarn::meshbuild {

/// MeshGeometry: edges longer than `maxEdge` split in up to 16 rounds while
/// the mesh has fewer than `maxTriangles` triangles (the last round may pass
/// it). Whether an edge splits depends on its end positions, not on its
/// vertices. The input unchanged, skin included, for an edge that is not a
/// positive number; otherwise the result has no skin and its paint grows
/// with it.
MeshGeometry tessellated(const MeshGeometry& mesh, float maxEdge, int64_t maxTriangles);

} // namespace quarn::meshbuild
