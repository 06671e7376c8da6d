#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <bit>
#include <type_traits>

namespace quarn {

/// A 4x4 single-precision matrix stored as four columns. Vectors are columns
/// multiplied from the left (M * v), so A * B applies B first. Element (row r,
/// column c) is lane r of column c; an affine matrix keeps its translation in
/// `c3`. View space is right-handed looking down -Z and the projections map the
/// near plane to clip depth 0, the far plane to 1. Equality is exact lane-wise
/// equality of all sixteen floats.
struct Mat4 {
    vec4 c0{1, 0, 0, 0}, c1{0, 1, 0, 0}, c2{0, 0, 1, 0}, c3{0, 0, 0, 1};

    static const Mat4 identity;

    /// The identity.
    constexpr Mat4() = default;
    constexpr Mat4(const vec4& c0, const vec4& c1, const vec4& c2, const vec4& c3) : c0(c0), c1(c1), c2(c2), c3(c3) {}
    /// T * R * S: the columns of the rotation's matrix (not normalised) scaled
    /// by scale.x, .y and .z, with the translation in `c3`.
    Mat4(const vec3& translation, const Quat& rotation, const vec3& scale);

    constexpr vec4& operator[](int column) { return column == 0 ? c0 : (column == 1 ? c1 : (column == 2 ? c2 : c3)); }
    constexpr const vec4& operator[](int column) const {
        return column == 0 ? c0 : (column == 1 ? c1 : (column == 2 ? c2 : c3));
    }
    /// Row r as a vector (lane r of each column).
    constexpr vec4 row(int r) const { return {c0[r], c1[r], c2[r], c3[r]}; }

    static constexpr Mat4 translation(const vec3& t) {
        return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t.x, t.y, t.z, 1}};
    }
    static constexpr Mat4 scale(const vec3& s) { return {{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1}}; }
    /// Rotation by `angle` radians about `axis` (normalised first unless zero);
    /// a positive angle turns counter-clockwise looking down the axis.
    static Mat4 rotation(float angle, const vec3& axis);
    /// Right-handed perspective projection with depth 0 at z = -near and 1 at
    /// z = -far. Equal planes or a zero aspect give non-finite entries.
    static Mat4 perspective(float fovY, float aspect, float near, float far);
    /// Right-handed orthographic projection, depth 0 at z = -near, 1 at z = -far.
    static Mat4 orthographic(float left, float right, float bottom, float top, float near, float far);
    /// View matrix looking from `eye` at `target`. When `up` is parallel to the
    /// view direction the first two rows are zero; no substitute axis is chosen.
    static Mat4 lookAt(const vec3& eye, const vec3& target, const vec3& up);

    /// The general inverse by cofactors. A singular matrix is not detected: it
    /// gives non-finite entries, which callers that can meet one test for.
    Mat4 inverse() const;

    friend constexpr bool operator==(const Mat4&, const Mat4&) = default;
};

inline constexpr Mat4 Mat4::identity{};

namespace detail {
// Whole 4-lane registers for the hot products; each lane sees the same
// operations in the same order as the plain form, so results are identical.
typedef float float4 __attribute__((vector_size(16)));
inline float4 load(const vec4& v) { return std::bit_cast<float4>(v); }
inline vec4 store(float4 r) { return std::bit_cast<vec4>(r); }
} // namespace detail

constexpr vec4 operator*(const Mat4& m, const vec4& v) {
    if (std::is_constant_evaluated()) return m.c0 * v.x + m.c1 * v.y + m.c2 * v.z + m.c3 * v.w;
    return detail::store(detail::load(m.c0) * v.x + detail::load(m.c1) * v.y + detail::load(m.c2) * v.z +
                         detail::load(m.c3) * v.w);
}

constexpr Mat4 operator*(const Mat4& a, const Mat4& b) { return {a * b.c0, a * b.c1, a * b.c2, a * b.c3}; }

// Inline, as transform propagation makes one per entity; the columns are
// made as whole registers, so a product that reads them right after need not
// wait for four separate lanes.
inline Mat4 Quat::matrix() const {
    float x = vector.x, y = vector.y, z = vector.z, w = vector.w;
    return {detail::store(detail::float4{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0}),
            detail::store(detail::float4{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0}),
            detail::store(detail::float4{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0}),
            detail::store(detail::float4{0, 0, 0, 1})};
}

inline Mat4::Mat4(const vec3& translation, const Quat& rotation, const vec3& scale) {
    const Mat4 r = rotation.matrix();
    c0 = detail::store(detail::load(r.c0) * scale.x);
    c1 = detail::store(detail::load(r.c1) * scale.y);
    c2 = detail::store(detail::load(r.c2) * scale.z);
    c3 = detail::store(detail::float4{translation.x, translation.y, translation.z, 1});
}

} // namespace quarn
