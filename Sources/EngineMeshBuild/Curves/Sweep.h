#pragma once
// A closed section carried along a part's path: ring placement with mitred
// corners, the tube's sides and end caps. The outline check, the section
// columns and the cap triangulation serve the loft builder too.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::meshbuild {

/// One vertex column around a cross-section.
struct SectionColumn {
    /// Outline point: x right of the direction of travel, y up; meters.
    vec2 p{0, 0};
    /// Unit outward normal of the outline here (zero for a zero-length edge).
    vec2 n{0, 0};
    /// Around the outline by arc length, 0 … 1.
    float u = 0;

    bool operator==(const SectionColumn&) const = default;
};

/// An outline's cap: the fan's centre for a convex one, and the triangles
/// indexing the outline's points (the centre as index `points.size()`).
struct CapTriangulation {
    std::optional<vec2> center{};
    std::vector<IndexTriple> triangles{};
};

/// MeshGeometry: the section radius of a sweep without one.
inline constexpr float defaultSweepRadius = 0.05f;
/// The most vertices one curve part is given; a larger request builds nothing.
inline constexpr int64_t maxCurveVertices = int64_t(1) << 24;
/// The warning of a curve part refused for its size.
std::string tooManyVertices(std::string_view shape);
/// Whether every vertex position is finite; else the overflow warning
/// naming `shape` joins `warnings`.
bool finiteCurveMesh(const MeshGeometry& mesh, std::string_view shape, std::vector<std::string>& warnings);

/// MeshGeometry: the outline cleaned, its closing repeat dropped, checked
/// for three points, area and crossings (messages name `shape`), and turned
/// counter-clockwise; none when it fails.
std::optional<std::vector<vec2>> closedOutline(const std::vector<vec2>& points, std::string_view shape,
                                               std::vector<std::string>& warnings);
/// MeshGeometry: columns around an accepted outline from u 0 to the seam
/// at u 1; corners sharper than `sharpAngle` degrees give two columns.
std::vector<SectionColumn> sectionColumns(const std::vector<vec2>& outline, float sharpAngle);
/// MeshGeometry: a centre fan for a convex outline, ear clipping otherwise;
/// none below three points or when clipping fails.
std::optional<CapTriangulation> capTriangles(const std::vector<vec2>& outline);

/// MeshGeometry: the swept tube of a path, or none with the reason among
/// `warnings`; `sweepSurface` is the same before the normal refresh.
std::optional<MeshGeometry> sweepSurface(const std::vector<vec3>& path, float radius,
                                         const std::optional<std::vector<float>>& radii,
                                         const std::optional<std::vector<vec2>>& profile, bool closed, bool smooth,
                                         int64_t segments, float sharpAngle, float ringStep,
                                         std::vector<std::string>& warnings);
std::optional<MeshGeometry> sweep(const std::vector<vec3>& path, float radius, const std::optional<std::vector<float>>& radii,
                                  const std::optional<std::vector<vec2>>& profile, bool closed, bool smooth,
                                  int64_t segments, float sharpAngle, float ringStep,
                                  std::vector<std::string>& warnings);

} // namespace quarn::meshbuild
