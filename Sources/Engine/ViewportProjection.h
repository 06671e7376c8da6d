#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <optional>

namespace quarn {

/// A world point as the projection sees it.
struct WorldScreenPoint {
    /// In the units of the projection's size, origin top-left, y down.
    vec2 position;
    /// From the eye to the point, in world units.
    float distance = 0;
    /// The point's clip-space w, positive in front of the camera.
    float depth = 0;
    bool operator==(const WorldScreenPoint&) const = default;
};

/// A ray in world space; `direction` has length 1.
struct ViewportRay {
    vec3 origin;
    vec3 direction;
};

/// Turns screen positions into world rays and world points into screen
/// positions for one view and projection. Screen positions are in the units
/// of `size`, origin top-left, y down.
class ViewportProjection {
public:
    ViewportProjection(const Mat4& view, const Mat4& projection, bool reversedZ, std::array<float, 2> size,
                       float pixelScale);

    /// The ray from the near plane through the screen position towards the
    /// far plane.
    ViewportRay ray(std::array<float, 2> through) const;
    /// The screen position of a world point; none for a point on or behind
    /// the eye plane, or when the result is not finite.
    std::optional<std::array<float, 2>> project(const vec3& point) const;
    /// The screen position with the distance from the eye and the depth;
    /// none for a point within 0.000001 of the eye plane or behind it, or
    /// when the result is not finite.
    std::optional<WorldScreenPoint> screenPoint(const vec3& point) const;

    std::array<float, 2> size() const { return size_; }
    float pixelScale() const { return pixelScale_; }

private:
    Mat4 viewProjection_;
    Mat4 inverse_;
    vec3 eye_;
    bool reversedZ_;
    std::array<float, 2> size_;
    float pixelScale_;
};

} // namespace quarn
