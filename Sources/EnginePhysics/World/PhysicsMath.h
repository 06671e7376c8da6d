#pragma once
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ranges>
#include <utility>

// Small value types of the physics core. Single precision, no allocation, no
// state: the solver and the narrow phase call them from job workers.

namespace quarn {

/// The float the physics core takes for pi; results depend on its exact value.
inline constexpr float physicsPi = 3.1415925f;

inline float lengthSquared(const vec3& v) { return dot(v, v); }
inline vec3 absolute(const vec3& v) { return abs(v); }

/// An axis-aligned box; nothing keeps `min` below `max`.
struct AABB {
    vec3 min, max;

    constexpr AABB() = default;
    constexpr AABB(const vec3& min, const vec3& max) : min(min), max(max) {}

    /// The box around `points`; NaN lanes never replace a bound, and with no
    /// points the result is the zero box at the origin.
    template <std::ranges::input_range Points>
        requires std::convertible_to<std::ranges::range_reference_t<Points>, vec3>
    static AABB enclosing(Points&& points) {
        auto corners = enclosingCorners(points);
        if (!corners) return {};
        return {corners->first, corners->second};
    }
    static AABB enclosing(std::initializer_list<vec3> points) { return enclosing(std::views::all(points)); }

    vec3 center() const { return (min + max) * 0.5f; }
    vec3 halfExtent() const { return (max - min) * 0.5f; }
    /// Half the surface area.
    float perimeter() const {
        vec3 d = max - min;
        return d.x * d.y + d.y * d.z + d.z * d.x;
    }
    /// The union box (`union` is a keyword). Plain comparisons compile to
    /// single min/max instructions; boxes in the world are finite.
    AABB united(const AABB& o) const {
        auto lo = [](float a, float b) { return b < a ? b : a; };
        auto hi = [](float a, float b) { return b > a ? b : a; };
        return {{lo(min.x, o.min.x), lo(min.y, o.min.y), lo(min.z, o.min.z)},
                {hi(max.x, o.max.x), hi(max.y, o.max.y), hi(max.z, o.max.z)}};
    }
    /// Boxes that only touch overlap. Evaluated without branches: tree walks
    /// call it for every node they visit.
    bool overlaps(const AABB& o) const {
        return (min.x <= o.max.x) & (o.min.x <= max.x) & (min.y <= o.max.y) & (o.min.y <= max.y) &
               (min.z <= o.max.z) & (o.min.z <= max.z);
    }
    bool contains(const AABB& o) const {
        return min.x <= o.min.x && min.y <= o.min.y && min.z <= o.min.z && o.max.x <= max.x && o.max.y <= max.y &&
               o.max.z <= max.z;
    }
    AABB expanded(float margin) const { return {min - vec3(margin), max + vec3(margin)}; }
    AABB swept(const vec3& d) const {
        vec3 zero;
        return {min + quarn::min(d, zero), max + quarn::max(d, zero)};
    }
    /// Entry parameter of a ray by the slab test; a lane that is NaN (origin on
    /// a slab plane of a zero direction lane) constrains nothing.
    std::optional<float> raycast(const vec3& origin, const vec3& inverseDirection, float maxT) const {
        float tNear = 0, tFar = maxT;
        for (int i = 0; i < 3; ++i) {
            float t1 = (min[i] - origin[i]) * inverseDirection[i];
            float t2 = (max[i] - origin[i]) * inverseDirection[i];
            float nearT = std::min(t1, t2), farT = std::max(t1, t2);
            if (std::isnan(t1) || std::isnan(t2)) continue;
            tNear = std::max(tNear, nearT);
            tFar = std::min(tFar, farT);
        }
        if (tNear <= tFar) return tNear;
        return std::nullopt;
    }
    Bounds bounds() const { return {center(), halfExtent()}; }

    friend constexpr bool operator==(const AABB&, const AABB&) = default;
};

/// A 3x3 matrix as three columns: M·v = c0·v.x + c1·v.y + c2·v.z.
struct Mat3 {
    vec3 c0, c1, c2;

    static const Mat3 identity;
    static const Mat3 zero;

    /// The zero matrix.
    constexpr Mat3() = default;
    constexpr Mat3(const vec3& c0, const vec3& c1, const vec3& c2) : c0(c0), c1(c1), c2(c2) {}
    /// The rotation matrix of `q`: its columns are the rotated unit axes.
    explicit Mat3(const Quat& q) : c0(q * vec3(1, 0, 0)), c1(q * vec3(0, 1, 0)), c2(q * vec3(0, 0, 1)) {}
    static constexpr Mat3 diagonal(const vec3& d) { return {{d.x, 0, 0}, {0, d.y, 0}, {0, 0, d.z}}; }
    /// a·bᵀ.
    static constexpr Mat3 outer(const vec3& a, const vec3& b) { return {a * b.x, a * b.y, a * b.z}; }
    /// skew(v)·w = v × w.
    static constexpr Mat3 skew(const vec3& v) { return {{0, v.z, -v.y}, {-v.z, 0, v.x}, {v.y, -v.x, 0}}; }

    constexpr Mat3 transpose() const { return {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}}; }
    constexpr float trace() const { return c0.x + c1.y + c2.z; }
    /// The zero matrix when the determinant is within 1e-20 of zero. Entries
    /// so large that the adjugate or the determinant overflow are scaled down
    /// first, so a finite matrix never gives a non-finite inverse.
    Mat3 inverse() const {
        Mat3 out = adjugateInverse();
        if (isFinite(out.c0) && isFinite(out.c1) && isFinite(out.c2)) return out;
        const vec3 m = max(max(abs(c0), abs(c1)), abs(c2));
        const float s = std::max({m.x, m.y, m.z});
        if (!std::isfinite(s) || !(s > 0)) return zero;
        out = ((*this) * (1 / s)).adjugateInverse() * (1 / s);
        return isFinite(out.c0) && isFinite(out.c1) && isFinite(out.c2) ? out : zero;
    }
    /// |M|·e: the half extent of the box around a box of half extent e turned by M.
    vec3 transformExtent(const vec3& e) const { return abs(c0) * e.x + abs(c1) * e.y + abs(c2) * e.z; }

    friend constexpr vec3 operator*(const Mat3& m, const vec3& v) { return m.c0 * v.x + m.c1 * v.y + m.c2 * v.z; }
    friend constexpr Mat3 operator*(const Mat3& a, const Mat3& b) { return {a * b.c0, a * b.c1, a * b.c2}; }
    friend constexpr Mat3 operator*(const Mat3& m, float s) { return {m.c0 * s, m.c1 * s, m.c2 * s}; }
    friend constexpr Mat3 operator+(const Mat3& a, const Mat3& b) { return {a.c0 + b.c0, a.c1 + b.c1, a.c2 + b.c2}; }
    friend constexpr Mat3 operator-(const Mat3& a, const Mat3& b) { return {a.c0 - b.c0, a.c1 - b.c1, a.c2 - b.c2}; }
    friend constexpr bool operator==(const Mat3&, const Mat3&) = default;

private:
    Mat3 adjugateInverse() const {
        vec3 r0 = cross(c1, c2), r1 = cross(c2, c0), r2 = cross(c0, c1);
        float det = dot(c0, r0);
        if (!(std::fabs(det) > 1e-20f)) return zero;
        return Mat3(r0 / det, r1 / det, r2 / det).transpose();
    }
};

inline constexpr Mat3 Mat3::identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline constexpr Mat3 Mat3::zero{};

/// A rigid transform: p_parent = position + rotation·p_local.
struct Pose {
    vec3 position;
    Quat rotation;

    static const Pose identity;

    constexpr Pose() = default;
    constexpr Pose(const vec3& position, const Quat& rotation) : position(position), rotation(rotation) {}

    constexpr vec3 transform(const vec3& p) const { return position + rotation * p; }
    constexpr vec3 inverseTransform(const vec3& p) const { return rotation.conjugate() * (p - position); }
    constexpr Pose inverse() const {
        Quat r = rotation.conjugate();
        return {r * -position, r};
    }
    Mat4 matrix() const { return Mat4(position, rotation, vec3(1)); }

    /// `b` expressed inside `a`.
    friend Pose operator*(const Pose& a, const Pose& b) {
        return {a.position + a.rotation * b.position, (a.rotation * b.rotation).normalized()};
    }
    friend constexpr bool operator==(const Pose&, const Pose&) = default;
};

inline constexpr Pose Pose::identity{};

/// Two unit vectors that complete the unit normal `n` to an orthonormal basis
/// (branch-free, stable for every direction).
inline std::pair<vec3, vec3> tangentBasis(const vec3& n) {
    float s = n.z >= 0 ? 1.0f : -1.0f;
    float k = -1.0f / (s + n.z);
    float m = n.x * n.y * k;
    return {{1 + s * n.x * n.x * k, s * m, -s * n.x}, {m, s + n.y * n.y * k, -n.y}};
}

inline vec3 closestPointOnSegment(const vec3& p, const vec3& a, const vec3& b) {
    vec3 ab = b - a;
    float ab2 = dot(ab, ab);
    if (ab2 <= 1e-12f) return a;
    float t = dot(p - a, ab) / ab2;
    if (t <= 0) t = 0;
    if (t > 1) t = 1;
    return a + ab * t;
}

/// The mutually closest points of segments p1–q1 and p2–q2.
inline std::pair<vec3, vec3> closestPointsBetweenSegments(const vec3& p1, const vec3& q1, const vec3& p2,
                                                          const vec3& q2) {
    constexpr float eps = 1e-12f;
    auto clamp01 = [](float v) { return v <= 0 ? 0.0f : (v > 1 ? 1.0f : v); };
    vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    float s = 0, t = 0;
    if (a <= eps && e <= eps) return {p1, p2};
    if (a <= eps) {
        t = clamp01(f / e);
    } else {
        float c = dot(d1, r);
        if (e <= eps) {
            s = clamp01(-c / a);
        } else {
            float b = dot(d1, d2);
            float denom = a * e - b * b;
            s = denom > eps * a * e ? clamp01((b * f - c * e) / denom) : 0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clamp01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clamp01((b - c) / a);
            }
        }
    }
    return {p1 + d1 * s, p2 + d2 * t};
}

namespace detail {
/// `part` placed by `pose` (a compound part's or a shape offset's world
/// pose); the identity rotation for a zero quaternion.
inline Pose composedPose(const Pose& pose, const Pose& part) {
    Quat rotation = pose.rotation * part.rotation;
    rotation = rotation.lengthSquared() > 0 ? rotation.normalized() : Quat::identity;
    return {pose.position + pose.rotation * part.position, rotation};
}
} // namespace detail

/// `v`, or `v` shortened to `limit` when it is longer. Lanes that overflowed
/// still give the direction (an infinite lane counts as ±1 against the finite
/// ones), and NaN lanes count as zero, so the answer is always finite.
inline vec3 clampedLength(const vec3& v, float limit) {
    float squared = dot(v, v);
    if (squared <= limit * limit) return v;
    vec3 w = v;
    if (std::isnan(squared)) {
        auto lane = [](float x) { return std::isnan(x) ? 0.0f : x; };
        w = vec3(lane(v.x), lane(v.y), lane(v.z));
        squared = dot(w, w);
        if (squared <= limit * limit) return w;
    }
    if (std::isfinite(squared)) return w * (limit / std::sqrt(squared));
    const float largest = std::max({std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)});
    if (std::isinf(largest)) {
        auto sign = [](float x) { return std::isinf(x) ? std::copysign(1.0f, x) : 0.0f; };
        w = vec3(sign(w.x), sign(w.y), sign(w.z));
    } else {
        w = w / largest;
    }
    return w * (limit / std::sqrt(dot(w, w)));
}

/// `q` made unit length; the identity for a zero quaternion or one with a
/// NaN or infinite lane. Lanes too large to square are scaled down first.
inline Quat unitOrIdentity(const Quat& q) {
    const vec4& v = q.vector;
    if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w))) return Quat::identity;
    const float squared = q.lengthSquared();
    if (squared > 0 && std::isfinite(squared)) return q.normalized();
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), std::fabs(v.w)});
    if (!(largest > 0)) return Quat::identity;
    return Quat(v / largest).normalized();
}

/// `q` advanced by the world-space angular velocity `omega` over `dt` seconds.
inline Quat integrated(const Quat& q, const vec3& omega, float dt) {
    Quat spin = Quat(vec4(omega, 0)) * q;
    return Quat(q.vector + spin.vector * (dt * 0.5f)).normalized();
}

} // namespace quarn
