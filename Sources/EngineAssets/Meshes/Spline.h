#pragma once
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <span>

namespace quarn {

/// A uniform Catmull-Rom spline through 3D control points; the parameter's
/// integer part selects the segment (not arc length).
namespace CatmullRom {

/// 0 below two points; the count when closed with more than two; else count − 1.
int64_t segmentCount(int64_t count, bool closed);
/// The point at global parameter `t`, clamped to the segments (NaN gives 0);
/// open ends repeat the end points as outer control points.
vec3 position(float t, std::span<const vec3> points, bool closed);
/// The segment from p1 (u = 0) to p2 (u = 1).
vec3 point(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, float u);

} // namespace CatmullRom

/// The shape of a cable hanging between two supports.
namespace CableSag {

/// The drop at `t` as a fraction of the mid-span sag: 0 at both supports and
/// 1 in the middle. A parabola, or the catenary whose mid-span depth over the
/// chord is sag / chord (the parabola again when that ratio is tiny). Not
/// clamped: `t` outside 0 … 1 extrapolates.
float profile(bool catenary, float t, float sag, float chord);

} // namespace CableSag

} // namespace quarn
