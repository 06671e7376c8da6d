#pragma once
// Plane-polygon tools shared by the profile shapes, sweeps and lofts:
// cleaning an author's point list, its signed area, a crossing test and an
// ear-clipping triangulation.
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace quarn::meshbuild {

using IndexTriple = std::array<uint32_t, 3>;

/// Plane-point arithmetic for the two-float outlines.
inline float planeDot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
inline float planeCross(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }
inline float planeLength(vec2 v) { return std::sqrt(planeDot(v, v)); }

/// The most outline points the crossing test and the clipper are run on.
inline constexpr std::size_t maxTriangulatedPoints = 4096;

/// MeshGeometry: the points without those with a non-finite coordinate (one
/// warning naming `shape` when any went) and without each point within
/// 0.000001 of the point kept before it.
std::vector<vec2> cleanProfile(const std::vector<vec2>& points, std::string_view shape,
                               std::vector<std::string>& warnings);
/// MeshGeometry: twice the signed area of the closed polygon; positive
/// when it runs counter-clockwise.
float doubleSignedArea(const std::vector<vec2>& points);
/// MeshGeometry: whether two edges of the closed polygon that share no
/// corner cross or touch, within a tolerance scaled by its bounding box.
bool polygonSelfIntersects(const std::vector<vec2>& points);
/// MeshGeometry: whether an outline whose largest coordinate (or side) is
/// `largest` and whose doubled signed area is `doubleArea` has any area.
bool enclosesArea(float largest, float doubleArea);
/// MeshGeometry: counter-clockwise triangles of a counter-clockwise simple
/// polygon; none when no ear is left to cut or above
/// `maxTriangulatedPoints` points, empty below three points.
std::optional<std::vector<IndexTriple>> earClip(const std::vector<vec2>& points);

} // namespace quarn::meshbuild
