#pragma once
#include "EnginePhysics/World/PhysicsMath.h"

#include <cmath>
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Four floats worked on at once, one lane per manifold point. Each lane does
// exactly the single-precision operations of the scalar forms in the same
// order (no fused multiply-add), so lane results equal scalar results bit for
// bit.

namespace quarn {

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

constexpr Lanes splat(float s) { return Lanes{s, s, s, s}; }

/// `value` where `mask` is set, else 0.
inline Lanes selectOrZero(LaneMask mask, Lanes value) { return Lanes(LaneMask(value) & mask); }

/// `a` where `mask` is set, else `b`.
inline Lanes select(LaneMask mask, Lanes a, Lanes b) { return Lanes((LaneMask(a) & mask) | (LaneMask(b) & ~mask)); }

inline bool anyLane(LaneMask mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

/// Lane by lane as std::min and std::max (`a` on ties and NaNs). The
/// processor's min and max give their second operand in those cases, so
/// they take the operands swapped.
inline Lanes lanesMin(Lanes a, Lanes b) {
#if defined(__SSE__)
    return Lanes(_mm_min_ps(__m128(b), __m128(a)));
#else
    const LaneMask takeB = b < a;
    return Lanes((LaneMask(b) & takeB) | (LaneMask(a) & ~takeB));
#endif
}
inline Lanes lanesMax(Lanes a, Lanes b) {
#if defined(__SSE__)
    return Lanes(_mm_max_ps(__m128(b), __m128(a)));
#else
    const LaneMask takeB = a < b;
    return Lanes((LaneMask(b) & takeB) | (LaneMask(a) & ~takeB));
#endif
}

/// Four 3-vectors as three lanes of components.
struct Vec3Lanes {
    Lanes x{}, y{}, z{};

    static Vec3Lanes splat(const vec3& v) { return {quarn::splat(v.x), quarn::splat(v.y), quarn::splat(v.z)}; }
    /// Lanes 0 to 3 from four vectors, each lane from its own (no lane picked
    /// at run time, so the lanes stay in registers).
    static Vec3Lanes of(const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
        return {Lanes{a.x, b.x, c.x, d.x}, Lanes{a.y, b.y, c.y, d.y}, Lanes{a.z, b.z, c.z, d.z}};
    }
    vec3 at(uint32_t i) const { return {x[i], y[i], z[i]}; }
    void set(uint32_t i, const vec3& v) {
        x[i] = v.x;
        y[i] = v.y;
        z[i] = v.z;
    }
    friend Vec3Lanes operator+(const Vec3Lanes& a, const Vec3Lanes& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3Lanes operator-(const Vec3Lanes& a, const Vec3Lanes& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3Lanes operator*(Lanes s, const Vec3Lanes& v) { return {s * v.x, s * v.y, s * v.z}; }
};

inline Vec3Lanes select(LaneMask mask, const Vec3Lanes& a, const Vec3Lanes& b) {
    return {select(mask, a.x, b.x), select(mask, a.y, b.y), select(mask, a.z, b.z)};
}

/// (a.x·b.x + a.y·b.y) + a.z·b.z in every lane.
inline Lanes dot(const Vec3Lanes& a, const Vec3Lanes& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

inline Vec3Lanes cross(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// `m`·v in every lane, as Mat3's product.
inline Vec3Lanes operator*(const Mat3& m, const Vec3Lanes& v) {
    return {(splat(m.c0.x) * v.x + splat(m.c1.x) * v.y) + splat(m.c2.x) * v.z,
            (splat(m.c0.y) * v.x + splat(m.c1.y) * v.y) + splat(m.c2.y) * v.z,
            (splat(m.c0.z) * v.x + splat(m.c1.z) * v.y) + splat(m.c2.z) * v.z};
}

/// Each lane of `v` rotated by the quaternion (u, w) of its lane, as Quat's
/// product with a vector.
inline Vec3Lanes rotated(const Vec3Lanes& u, Lanes w, const Vec3Lanes& v) {
    const Vec3Lanes t = splat(2.0f) * cross(u, v);
    return (v + w * t) + cross(u, t);
}

/// Every lane rotated by `q`.
inline Vec3Lanes operator*(const Quat& q, const Vec3Lanes& v) {
    return rotated(Vec3Lanes::splat(q.imaginary()), splat(q.w()), v);
}

/// A 3×3 matrix per lane, by columns.
struct Mat3Lanes {
    Vec3Lanes c0, c1, c2;

    void set(uint32_t i, const Mat3& m) {
        c0.set(i, m.c0);
        c1.set(i, m.c1);
        c2.set(i, m.c2);
    }
};

/// Each lane's matrix times its vector, as Mat3's product.
inline Vec3Lanes operator*(const Mat3Lanes& m, const Vec3Lanes& v) {
    return {(m.c0.x * v.x + m.c1.x * v.y) + m.c2.x * v.z, (m.c0.y * v.x + m.c1.y * v.y) + m.c2.y * v.z,
            (m.c0.z * v.x + m.c1.z * v.y) + m.c2.z * v.z};
}

/// The square root of every lane, correctly rounded as std::sqrt.
inline Lanes sqrtLanes(Lanes x) {
#if defined(__SSE__)
    return Lanes(_mm_sqrt_ps(__m128(x)));
#else
    return Lanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

/// 1/k where k > 0, else 0, in every lane.
inline Lanes inverseOrZero(Lanes k) { return selectOrZero(k > splat(0), splat(1) / k); }

} // namespace quarn
