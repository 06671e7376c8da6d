#pragma once
// Ring placement along a sweep's control points: straight segments with
// mitred corners or a centripetal spline with an adaptive ring count, then
// a rotation-minimising frame so a swept section never twists on its own.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Vector.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::meshbuild {

/// One ring of a swept part.
struct PathSample {
    vec3 position{0, 0, 0};
    /// Unit direction of travel.
    vec3 tangent{0, 0, 1};
    /// Multiplier of the section, never negative.
    float scale = 1;
    /// Unit normal of the mitre plane at a corner; absent where the ring is
    /// square to the tangent.
    std::optional<vec3> miter{};
    /// The second sample of a corner pair: starts a new straight run and is
    /// not connected to the ring before it.
    bool join = false;
    /// Unit, perpendicular to the tangent; set by `frame`.
    vec3 up{0, 1, 0};

    bool operator==(const PathSample&) const = default;
};

/// The most rings the smooth sampler gives a path, and per segment from
/// its turning alone.
inline constexpr int64_t maxSmoothRings = 600;
inline constexpr int64_t maxTurnRings = 32;

/// MeshGeometry: straight segments, each inner corner as two samples at
/// one place sharing the corner's mitre. 2n − 2 samples open, 2n closed.
/// Needs two points (three closed) and one scale per point.
std::vector<PathSample> cornerSamples(const std::vector<vec3>& points, const std::vector<float>& scales, bool closed);
/// MeshGeometry: a centripetal spline through the points, each segment
/// given rings by its turning (6° times `ringStep` per ring) and by
/// changes of scale, within 600 rings in all when it can.
std::vector<PathSample> smoothSamples(const std::vector<vec3>& points, const std::vector<float>& scales, bool closed,
                                      float ringStep);
/// MeshGeometry: the point at `s` (0 … 1) of the centripetal segment from
/// p1 to p2.
vec3 centripetal(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, float s);
/// MeshGeometry: sets each sample's `up` by double reflection; a closed
/// path spreads its leftover twist over its length.
void frame(std::vector<PathSample>& samples, bool closed);
/// MeshGeometry: `v` turned by the rotation taking unit `a` to unit `b`;
/// unchanged for parallel or opposite directions.
vec3 rotate(const vec3& v, const vec3& a, const vec3& b);

/// MeshBuildPart: curve fields set on a shape that ignores them, then the
/// deform warnings.
std::vector<std::string> curveFieldWarnings(const MeshBuildPart& part);
/// MeshBuildPart: author help on the curve and deform fields.
std::string_view curvesDoc();

} // namespace quarn::meshbuild
