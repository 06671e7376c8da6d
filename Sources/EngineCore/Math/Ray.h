#pragma once
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Vector.h"

#include <optional>

namespace quarn {

/// A half-line from `origin` along `direction`. The constructor normalises the
/// direction (a zero direction stays zero); assigning `direction` later stores
/// it as given. The tests treat the direction as unit length, so distances are
/// in world units. Equality is exact lane-wise equality.
struct Ray {
    vec3 origin;
    vec3 direction;

    /// Where a ray enters and leaves a box, as distances along it.
    struct BoxHit {
        float enter = 0;
        float exit = 0;
        friend constexpr bool operator==(const BoxHit&, const BoxHit&) = default;
    };
    /// A triangle hit: distance `t`, weights `u` of b and `v` of c, and whether
    /// the ray met the side from which a, b, c run counter-clockwise.
    struct TriangleHit {
        float t = 0;
        float u = 0;
        float v = 0;
        bool frontFacing = false;
    };

    constexpr Ray() = default;
    Ray(const vec3& origin, const vec3& direction) : origin(origin), direction(normalize(direction)) {}

    constexpr vec3 point(float t) const { return origin + direction * t; }

    /// Slab test. An origin inside the box enters at 0; a box wholly behind
    /// the origin is missed. A zero direction lane misses unless the origin
    /// lies within that slab (faces included).
    static std::optional<BoxHit> intersect(const vec3& origin, const vec3& direction, const Bounds& bounds);
    std::optional<BoxHit> intersect(const Bounds& bounds) const { return intersect(origin, direction, bounds); }

    /// Both faces are hit; a ray parallel to the triangle's plane (relative to
    /// the sizes involved) and a degenerate triangle are missed.
    static std::optional<TriangleHit> intersectTriangle(const vec3& origin, const vec3& direction, const vec3& a,
                                                        const vec3& b, const vec3& c);
    /// The distance to the triangle a, b, c along this ray.
    std::optional<float> intersect(const vec3& a, const vec3& b, const vec3& c) const;

    /// The distance to the plane through `point` with `normal`; nothing when
    /// the plane is behind the origin, parallel to the ray, or the normal is zero.
    std::optional<float> intersectPlane(const vec3& point, const vec3& normal) const;

    /// For dragging along an axis: the signed distance along the normalised
    /// line direction from `linePoint` to the line's point nearest this ray.
    /// Nothing when ray and line are parallel.
    std::optional<float> closestParameter(const vec3& linePoint, const vec3& lineDirection) const;

    friend constexpr bool operator==(const Ray&, const Ray&) = default;
};

} // namespace quarn
