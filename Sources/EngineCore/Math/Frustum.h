#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cmath>
#include <span>

namespace quarn {

/// The six planes of a view volume, each (a, b, c, d) with the inside where
/// a·x + b·y + c·z + d >= 0, in the order left, right, bottom, top, near, far.
/// Planes keep the scale the matrix gives them: the tests compare signed
/// values with extents scaled alike, so they need no normalising.
struct Frustum {
    vec4 p0, p1, p2, p3, p4, p5;

    constexpr Frustum() = default;
    /// The planes of a view-projection matrix with clip depth 0 to 1 (so the
    /// near plane is the depth row alone).
    explicit Frustum(const Mat4& viewProjection);

    std::array<vec4, 6> planes() const { return {p0, p1, p2, p3, p4, p5}; }
    /// Takes exactly six planes in the order above; any other count stops the program.
    void setPlanes(std::span<const vec4> planes);

    /// False only when the box lies wholly outside one plane. Conservative: a
    /// box near a corner may answer true while outside; a NaN never counts as outside.
    bool intersects(const vec3& center, const vec3& halfExtent) const {
        // Exits at the first separating plane.
        return !(outside(p0, center, halfExtent) || outside(p1, center, halfExtent) ||
                 outside(p2, center, halfExtent) || outside(p3, center, halfExtent) ||
                 outside(p4, center, halfExtent) || outside(p5, center, halfExtent));
    }
    /// The same test for the box swept along `sweep`.
    bool intersects(const vec3& center, const vec3& halfExtent, const vec3& sweep) const {
        return intersects(center + sweep * 0.5f, halfExtent + abs(sweep) * 0.5f);
    }

    friend constexpr bool operator==(const Frustum&, const Frustum&) = default;

private:
    static bool outside(const vec4& p, const vec3& c, const vec3& h) {
        float distance = p.x * c.x + p.y * c.y + p.z * c.z + p.w;
        float radius = std::fabs(p.x) * h.x + std::fabs(p.y) * h.y + std::fabs(p.z) * h.z;
        return distance < -radius;
    }
};

} // namespace quarn
