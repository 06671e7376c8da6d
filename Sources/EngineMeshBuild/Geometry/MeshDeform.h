#pragma once
// Deformers of a part's mesh (taper, twist, bend, seeded noise) with the
// refinement they need, vertex welding and the normal refresh that keeps
// hard edges.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// Refinement levels a part may ask for, the level without one, and the
/// most triangles refinement makes.
inline constexpr int64_t subdivideMin = 0;
inline constexpr int64_t subdivideMax = 6;
inline constexpr int64_t defaultSubdivide = 3;
inline constexpr int64_t maxDeformTriangles = 8000;

/// Vertices at one position, each group in the order its first vertex
/// comes, its members in index order; held as one list of members.
struct VertexGroups {
    std::vector<uint32_t> members;
    /// size() + 1 entries: group g is members[offsets[g], offsets[g + 1]).
    std::vector<uint32_t> offsets{0};

    std::size_t size() const { return offsets.size() - 1; }
    std::span<const uint32_t> operator[](std::size_t g) const {
        return std::span<const uint32_t>(members).subspan(offsets[g], offsets[g + 1] - offsets[g]);
    }
};

/// MeshBuildPart: the author-facing checks of `deform` and `subdivide`.
std::vector<std::string> deformWarnings(const MeshBuildPart& part);
/// MeshBuildPart: the mesh refined, deformed by each entry in order and
/// with refreshed normals; the mesh unchanged when no entry applies. The
/// noise-lumps warning joins `warnings`.
MeshGeometry deformed(const MeshBuildPart& part, MeshGeometry mesh, std::vector<std::string>& warnings);

/// MeshGeometry: vertices within 0.00001 m of each group's first vertex,
/// singletons included; a vertex with a non-finite coordinate is a group of
/// its own.
VertexGroups weldGroups(const MeshGeometry& mesh);
/// MeshGeometry: the mean over whole triangles of each one's longest edge;
/// 0 below one triangle.
float typicalEdge(const MeshGeometry& mesh);
/// MeshGeometry: splits edges longer than `maxEdge` in up to 12 passes,
/// each made only when it keeps the triangles within `maxTriangles`.
/// Nothing for an edge that is not a positive number.
void subdivide(MeshGeometry& mesh, float maxEdge, int64_t maxTriangles);
/// MeshGeometry: moves each weld group along its normal by seeded noise
/// whose octaves finer than `finest` meters fade out.
void displace(MeshGeometry& mesh, const MeshBuildDeform::Noise& noise, float finest);
/// MeshGeometry: angle-weighted normals; coincident vertices whose normals
/// differed by more than `sharpAngle` degrees keep separate ones.
void refreshNormals(MeshGeometry& mesh, float sharpAngle);

} // namespace quarn::meshbuild
