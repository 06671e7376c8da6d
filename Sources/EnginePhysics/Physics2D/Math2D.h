#pragma once
// The small value types of the 2D physics: rotations as cosine/sine pairs,
// rigid poses and axis-aligned boxes, with the vector helpers they share.
// Every formula here is part of the contract (which way a perpendicular turns,
// the order of composition, how a NaN slab is treated), so nothing is fused
// or reordered.
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Math/Vector.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace quarn {

inline float dot2(const vec2& a, const vec2& b) { return a.x * b.x + a.y * b.y; }
inline float lengthSquared2(const vec2& a) { return a.x * a.x + a.y * a.y; }
inline float length2(const vec2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
/// `a` at unit length, or (0, 0) when its length is 1e-12 or less.
inline vec2 normalize2(const vec2& a) {
    float l = length2(a);
    return l > 1e-12f ? vec2(a.x / l, a.y / l) : vec2();
}
inline float cross2(const vec2& a, const vec2& b) { return a.x * b.y - a.y * b.x; }
/// An angular velocity crossed with an arm: w times `leftPerp(v)`.
inline vec2 cross2(float w, const vec2& v) { return {-w * v.y, w * v.x}; }
/// A quarter turn clockwise.
inline vec2 rightPerp(const vec2& a) { return {a.y, -a.x}; }
/// A quarter turn counter-clockwise.
inline vec2 leftPerp(const vec2& a) { return {-a.y, a.x}; }
inline bool isFinite2(const vec2& a) { return std::isfinite(a.x) && std::isfinite(a.y); }

/// The fractions (s, t) in [0, 1] of the closest points p1 + s·(q1 − p1) and
/// p2 + t·(q2 − p2) of two segments, either of which may be a point.
inline std::pair<float, float> closestFractions(const vec2& p1, const vec2& q1, const vec2& p2, const vec2& q2) {
    constexpr float epsilon = 1e-12f;
    auto clamp01 = [](float v) { return v < 0 ? 0.f : (v > 1 ? 1.f : v); };
    vec2 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    float a = dot2(d1, d1), e = dot2(d2, d2), f = dot2(d2, r);
    if (a <= epsilon && e <= epsilon) return {0.f, 0.f};
    if (a <= epsilon) return {0.f, clamp01(f / e)};
    float c = dot2(d1, r);
    if (e <= epsilon) return {clamp01(-c / a), 0.f};
    float b = dot2(d1, d2);
    float denom = a * e - b * b;
    float s = denom > a * epsilon * e ? clamp01((b * f - c * e) / denom) : 0.f;
    float t = (b * s + f) / e;
    if (t < 0) return {clamp01(-c / a), 0.f};
    if (t > 1) return {clamp01((b - c) / a), 1.f};
    return {s, t};
}

/// A rotation held as the cosine and sine of its angle; a pair given as such
/// is kept as it is, not normalised.
struct Rot2 {
    float c = 1, s = 0;

    static const Rot2 identity;

    constexpr Rot2() = default;
    constexpr Rot2(float c, float s) : c(c), s(s) {}
    explicit Rot2(float angle) : c(std::cos(angle)), s(std::sin(angle)) {}

    vec2 rotate(const vec2& v) const { return {c * v.x - s * v.y, s * v.x + c * v.y}; }
    vec2 inverseRotate(const vec2& v) const { return {c * v.x + s * v.y, c * v.y - s * v.x}; }
    Rot2 inverse() const { return {c, -s}; }
    /// In (−π, π].
    float angle() const { return std::atan2(s, c); }
    /// Advanced by the small angle ω·h and brought back to unit length without
    /// a sine or cosine; the unnormalised pair is never shorter than the input.
    Rot2 integrated(float omega, float h) const {
        float a = omega * h;
        float nc = c - a * s, ns = s + a * c;
        float l = std::sqrt(nc * nc + ns * ns);
        return {nc / l, ns / l};
    }

    /// The rotation by the sum of the angles.
    friend Rot2 operator*(const Rot2& q1, const Rot2& q2) {
        return {q1.c * q2.c - q1.s * q2.s, q1.s * q2.c + q1.c * q2.s};
    }
    friend constexpr bool operator==(const Rot2&, const Rot2&) = default;

    /// {"c", "s"}, both required.
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer k = encoder.container();
        k.encode(c, "c");
        k.encode(s, "s");
    }
    static Rot2 decode(Decoder& decoder) {
        KeyedDecodingContainer k = decoder.container();
        float c = k.decode<float>("c");
        return {c, k.decode<float>("s")};
    }
};
inline constexpr Rot2 Rot2::identity{1, 0};

/// A rigid transform: rotation, then translation.
struct Pose2D {
    vec2 position;
    Rot2 rotation;

    static const Pose2D identity;

    constexpr Pose2D() = default;
    constexpr Pose2D(const vec2& position, const Rot2& rotation) : position(position), rotation(rotation) {}
    Pose2D(const vec2& position, float angle) : position(position), rotation(angle) {}

    /// Local point to world.
    vec2 transform(const vec2& v) const { return position + rotation.rotate(v); }
    /// World point to local.
    vec2 inverseTransform(const vec2& v) const { return rotation.inverseRotate(v - position); }
    Pose2D inverse() const { return {rotation.inverseRotate(-position), rotation.inverse()}; }
    float angle() const { return rotation.angle(); }

    /// Applies `b`, then `a`.
    friend Pose2D operator*(const Pose2D& a, const Pose2D& b) {
        return {a.position + a.rotation.rotate(b.position), a.rotation * b.rotation};
    }
    friend constexpr bool operator==(const Pose2D&, const Pose2D&) = default;

    /// {"position": [x, y], "rotation": {"c", "s"}}, both required.
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer k = encoder.container();
        k.encode(position, "position");
        k.encode(rotation, "rotation");
    }
    static Pose2D decode(Decoder& decoder) {
        KeyedDecodingContainer k = decoder.container();
        vec2 position = k.decode<vec2>("position");
        return {position, k.decode<Rot2>("rotation")};
    }
};
inline constexpr Pose2D Pose2D::identity{};

/// An axis-aligned box; the corners are stored as given, in any order.
struct AABB2 {
    vec2 min, max;

    constexpr AABB2() = default;
    constexpr AABB2(const vec2& min, const vec2& max) : min(min), max(max) {}

    /// Touching boxes overlap.
    bool overlaps(const AABB2& b) const {
        // Without short cuts: the tree walks test thousands of boxes a step and
        // branch less this way.
        return (b.max.x >= min.x) & (b.max.y >= min.y) & (max.x >= b.min.x) & (max.y >= b.min.y);
    }
    /// Equal boxes contain each other.
    bool contains(const AABB2& b) const {
        return b.min.x >= min.x && b.min.y >= min.y && max.x >= b.max.x && max.y >= b.max.y;
    }
    float perimeter() const { return 2 * ((max.x - min.x) + (max.y - min.y)); }
    vec2 center() const { return (min + max) * 0.5f; }
    vec2 halfExtent() const { return (max - min) * 0.5f; }
    /// Plain comparisons rather than fmin and fmax, which are library calls
    /// here and dominate the tree's inner loops; boxes reaching a union are
    /// finite.
    AABB2 unionWith(const AABB2& b) const {
        return {{b.min.x < min.x ? b.min.x : min.x, b.min.y < min.y ? b.min.y : min.y},
                {b.max.x > max.x ? b.max.x : max.x, b.max.y > max.y ? b.max.y : max.y}};
    }
    AABB2 expanded(float m) const { return {min - vec2(m, m), max + vec2(m, m)}; }
    /// The union of the box and the box moved by `d`.
    AABB2 swept(const vec2& d) const { return unionWith({min + d, max + d}); }

    /// The entry parameter of the ray o + t·direction, given the direction's
    /// componentwise reciprocal, or none. A slab whose product is NaN (the
    /// origin on its plane, the ray parallel to it) does not limit the ray;
    /// an unordered comparison at the end gives none.
    std::optional<float> raycast(const vec2& origin, const vec2& inverseDirection, float maxT) const {
        constexpr float inf = std::numeric_limits<float>::infinity();
        float tmin = 0, tmax = maxT;
        for (int axis = 0; axis < 2; ++axis) {
            float t0 = (min[axis] - origin[axis]) * inverseDirection[axis];
            float t1 = (max[axis] - origin[axis]) * inverseDirection[axis];
            if (std::isnan(t0)) t0 = -inf;
            if (std::isnan(t1)) t1 = inf;
            float lo = t1 < t0 ? t1 : t0, hi = t1 < t0 ? t0 : t1;
            if (axis == 0) {
                tmin = lo > 0 ? lo : 0.f;
                tmax = hi < maxT ? hi : maxT;
            } else {
                tmin = lo > tmin ? lo : tmin;
                tmax = hi < tmax ? hi : tmax;
            }
        }
        if (!(tmin <= tmax)) return std::nullopt;
        return tmin;
    }

    friend constexpr bool operator==(const AABB2&, const AABB2&) = default;
};

} // namespace quarn
