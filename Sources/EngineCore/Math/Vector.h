#pragma once
#include <cmath>
#include <type_traits>

namespace quarn {

/// Plain single-precision vectors of 2, 3 and 4 lanes. Arithmetic is lane-wise
/// (vector with vector, or vector with a scalar on either side); equality is
/// exact lane-wise equality, so a NaN lane makes a vector unequal to itself
/// and -0 equals +0. `vec3` is packed (12 bytes); `vec4` is 16-byte aligned.

struct vec2 {
    float x = 0, y = 0;

    constexpr vec2() = default;
    constexpr vec2(float x, float y) : x(x), y(y) {}
    /// Every lane set to `s`.
    constexpr explicit vec2(float s) : x(s), y(s) {}

    constexpr float& operator[](int i) { return i == 0 ? x : y; }
    constexpr float operator[](int i) const { return i == 0 ? x : y; }
    friend constexpr bool operator==(const vec2&, const vec2&) = default;
};

struct vec3 {
    float x = 0, y = 0, z = 0;

    constexpr vec3() = default;
    constexpr vec3(float x, float y, float z) : x(x), y(y), z(z) {}
    constexpr explicit vec3(float s) : x(s), y(s), z(s) {}

    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    friend constexpr bool operator==(const vec3&, const vec3&) = default;
};

struct alignas(16) vec4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr vec4() = default;
    constexpr vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    constexpr vec4(const vec3& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
    constexpr explicit vec4(float s) : x(s), y(s), z(s), w(s) {}

    /// The first three lanes.
    constexpr vec3 xyz() const { return {x, y, z}; }

    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    friend constexpr bool operator==(const vec4&, const vec4&) = default;
};

namespace detail {
// Applies `f` lane by lane; keeps each operator a one-liner for all three widths.
template <class F> constexpr vec2 lanes(const vec2& a, const vec2& b, F f) { return {f(a.x, b.x), f(a.y, b.y)}; }
template <class F> constexpr vec3 lanes(const vec3& a, const vec3& b, F f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z)};
}
template <class F> constexpr vec4 lanes(const vec4& a, const vec4& b, F f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}
template <class F> constexpr vec2 lanes(const vec2& a, F f) { return {f(a.x), f(a.y)}; }
template <class F> constexpr vec3 lanes(const vec3& a, F f) { return {f(a.x), f(a.y), f(a.z)}; }
template <class F> constexpr vec4 lanes(const vec4& a, F f) { return {f(a.x), f(a.y), f(a.z), f(a.w)}; }

template <class V> concept Vector = std::is_same_v<V, vec2> || std::is_same_v<V, vec3> || std::is_same_v<V, vec4>;
} // namespace detail

// The number-first form tests its type before the signature is formed: with
// V deduced from a plain integer, clang reports `operator+(float, const int&)`
// as an ill-formed operator instead of dropping the candidate.
#define QUARN_VECTOR_OPERATOR(op)                                                                          \
    template <detail::Vector V> constexpr V operator op(const V& a, const V& b) {                          \
        return detail::lanes(a, b, [](float p, float q) { return p op q; });                               \
    }                                                                                                      \
    template <detail::Vector V> constexpr V operator op(const V& a, float s) {                             \
        return detail::lanes(a, [s](float p) { return p op s; });                                          \
    }                                                                                                      \
    template <class V, std::enable_if_t<detail::Vector<V>, int> = 0>                                       \
    constexpr V operator op(float s, const V& a) {                                                         \
        return detail::lanes(a, [s](float p) { return s op p; });                                          \
    }                                                                                                      \
    template <detail::Vector V> constexpr V& operator op##=(V& a, const V& b) { return a = a op b; }       \
    template <detail::Vector V> constexpr V& operator op##=(V& a, float s) { return a = a op s; }

QUARN_VECTOR_OPERATOR(+)
QUARN_VECTOR_OPERATOR(-)
QUARN_VECTOR_OPERATOR(*)
QUARN_VECTOR_OPERATOR(/)
#undef QUARN_VECTOR_OPERATOR

template <detail::Vector V> constexpr V operator-(const V& a) {
    return detail::lanes(a, [](float p) { return -p; });
}

/// Lane-wise minimum and maximum; a NaN lane on one side yields the other side's lane.
template <detail::Vector V> V min(const V& a, const V& b) {
    return detail::lanes(a, b, [](float p, float q) { return std::fmin(p, q); });
}
template <detail::Vector V> V max(const V& a, const V& b) {
    return detail::lanes(a, b, [](float p, float q) { return std::fmax(p, q); });
}
/// Lane-wise absolute value.
template <detail::Vector V> V abs(const V& a) {
    return detail::lanes(a, [](float p) { return std::fabs(p); });
}

// dot, cross, length and normalize exist for 3-lane vectors only.

/// a.x·b.x + a.y·b.y, then + a.z·b.z.
constexpr float dot(const vec3& a, const vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

constexpr vec3 cross(const vec3& a, const vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(const vec3& v) { return std::sqrt(dot(v, v)); }
/// Whether no lane is NaN or infinite.
inline bool isFinite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// `v` divided by its length; a zero vector, or one with a NaN lane, comes back unchanged.
inline vec3 normalize(const vec3& v) {
    float squared = dot(v, v);
    return squared > 0 ? v / std::sqrt(squared) : v;
}

} // namespace quarn
