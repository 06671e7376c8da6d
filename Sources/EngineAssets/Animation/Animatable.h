#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <concepts>

namespace quarn {

/// The operations a value needs to be keyed in a curve or tweened: a neutral
/// value, linear and cubic Hermite interpolation, and the slope of the
/// straight line between two values. Specialised for float, the float
/// vectors and `Quat`.
template <class T>
struct AnimatableTraits;

template <class T>
concept Animatable = requires(const T& a, float t) {
    { AnimatableTraits<T>::zero() } -> std::same_as<T>;
    { AnimatableTraits<T>::lerp(a, a, t) } -> std::same_as<T>;
    { AnimatableTraits<T>::hermite(a, a, a, a, t, t) } -> std::same_as<T>;
    { AnimatableTraits<T>::slope(a, a, t) } -> std::same_as<T>;
};

namespace detail {
// The cubic Hermite basis at t; tangents are rates per second, so the
// tangent terms carry the segment length.
struct HermiteBasis {
    float h00, h10, h01, h11;
    explicit HermiteBasis(float t) {
        float t2 = t * t, t3 = t2 * t;
        h00 = 2 * t3 - 3 * t2 + 1;
        h10 = t3 - 2 * t2 + t;
        h01 = 3 * t2 - 2 * t3;
        h11 = t3 - t2;
    }
};

// Floats and vectors of floats share one set of formulas, lane by lane.
template <class T>
struct LinearAnimatable {
    static T zero() { return T(0); }
    static T lerp(const T& a, const T& b, float t) { return a + (b - a) * t; }
    static T hermite(const T& p0, const T& m0, const T& p1, const T& m1, float t, float dt) {
        HermiteBasis h(t);
        return h.h00 * p0 + (h.h10 * dt) * m0 + h.h01 * p1 + (h.h11 * dt) * m1;
    }
    static T slope(const T& a, const T& b, float dt) { return dt > 0 ? (b - a) / dt : zero(); }
};

inline float dot4(const Quat& a, const Quat& b) {
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w();
}
} // namespace detail

template <>
struct AnimatableTraits<float> : detail::LinearAnimatable<float> {};
template <>
struct AnimatableTraits<vec2> : detail::LinearAnimatable<vec2> {};
template <>
struct AnimatableTraits<vec3> : detail::LinearAnimatable<vec3> {};
template <>
struct AnimatableTraits<vec4> : detail::LinearAnimatable<vec4> {};

/// Rotations along the shorter arc. The neutral value is all zeros, not the
/// identity, so an empty curve of rotations is recognisable.
template <>
struct AnimatableTraits<Quat> {
    static Quat zero() { return Quat(0, 0, 0, 0); }
    static Quat lerp(const Quat& a, const Quat& b, float t) { return Quat::slerp(a, b, t); }
    static Quat hermite(const Quat& p0, const Quat& m0, const Quat& p1, const Quat& m1, float t, float dt) {
        vec4 end = detail::dot4(p0, p1) < 0 ? -p1.vector : p1.vector;
        return Quat(detail::LinearAnimatable<vec4>::hermite(p0.vector, m0.vector, end, m1.vector, t, dt)).normalized();
    }
    static Quat slope(const Quat& a, const Quat& b, float dt) {
        vec4 end = detail::dot4(a, b) < 0 ? -b.vector : b.vector;
        return dt > 0 ? Quat((end - a.vector) / dt) : zero();
    }
};

static_assert(Animatable<float> && Animatable<vec2> && Animatable<vec3> && Animatable<vec4> && Animatable<Quat>);

} // namespace quarn
