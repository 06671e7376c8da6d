#pragma once
#include "EngineCore/Math/Vector.h"

namespace quarn {

struct Mat4;

/// A Hamilton quaternion stored (x, y, z, w), w being the scalar part. The
/// product a * b rotates by b first, then by a. Nothing keeps it normalised:
/// every constructor stores what it computes and only `normalized()` rescales.
/// Equality is exact lane-wise equality.
struct Quat {
    vec4 vector{0, 0, 0, 1};

    static const Quat identity;

    constexpr Quat() = default;
    constexpr Quat(float x, float y, float z, float w) : vector(x, y, z, w) {}
    constexpr explicit Quat(const vec4& vector) : vector(vector) {}
    /// Rotation by `angle` radians about `axis` (normalised first unless it is zero).
    Quat(float angle, const vec3& axis);
    /// The rotation held in the upper-left 3x3 of `rotationMatrix`; any scale
    /// in it is not removed and the result is not normalised.
    explicit Quat(const Mat4& rotationMatrix);
    /// Euler angles in degrees, applied about X first, then Y, then Z. A named
    /// maker because a bare vec3 constructor would read like an axis.
    static Quat fromEulerDegrees(const vec3& degrees);
    /// The rotation whose local -Z axis points along `forward` with local +Y
    /// as near `up` as possible, normalised. No fallback axis: a forward
    /// parallel to `up` builds it from zero right and up axes.
    static Quat lookRotation(const vec3& forward, const vec3& up);
    /// The Euler angles in degrees of the normalised quaternion; at a pitch of
    /// ±90° the whole remaining turn is carried in x and z is 0.
    vec3 eulerDegrees() const;

    constexpr float x() const { return vector.x; }
    constexpr float y() const { return vector.y; }
    constexpr float z() const { return vector.z; }
    constexpr float w() const { return vector.w; }
    constexpr vec3 imaginary() const { return vector.xyz(); }

    constexpr float lengthSquared() const {
        return vector.x * vector.x + vector.y * vector.y + vector.z * vector.z + vector.w * vector.w;
    }
    float length() const { return std::sqrt(lengthSquared()); }
    /// Divided by its length; the zero quaternion (or one with a NaN lane) gives the identity.
    Quat normalized() const;
    constexpr Quat conjugate() const { return Quat(-vector.x, -vector.y, -vector.z, vector.w); }
    /// The conjugate divided by the squared length; the zero quaternion gives non-finite lanes.
    constexpr Quat inverse() const { return Quat(conjugate().vector / lengthSquared()); }

    /// Interpolates along the shorter arc; `t` is not clamped. Nearly equal
    /// rotations (dot above 0.9995) use a normalised linear blend.
    static Quat slerp(const Quat& a, const Quat& b, float t);
    /// The rotation matrix; the quaternion is not normalised first.
    Mat4 matrix() const;

    friend constexpr bool operator==(const Quat&, const Quat&) = default;
};

inline constexpr Quat Quat::identity{0, 0, 0, 1};

/// Hamilton product: rotates by b, then by a.
constexpr Quat operator*(const Quat& a, const Quat& b) {
    vec3 va = a.imaginary(), vb = b.imaginary();
    float wa = a.w(), wb = b.w();
    vec3 v = wa * vb + wb * va + cross(va, vb);
    return Quat(vec4(v, wa * wb - dot(va, vb)));
}

/// `v` rotated by `q`, which is taken to be of unit length.
constexpr vec3 operator*(const Quat& q, const vec3& v) {
    vec3 u = q.imaginary();
    vec3 t = 2.0f * cross(u, v);
    return v + q.w() * t + cross(u, t);
}

} // namespace quarn
