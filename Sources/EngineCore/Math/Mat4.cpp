#include "EngineCore/Math/Mat4.h"

#include <cmath>

namespace quarn {

Mat4 Mat4::rotation(float angle, const vec3& axis) {
    vec3 a = dot(axis, axis) > 0 ? normalize(axis) : axis;
    float s = std::sin(angle), c = std::cos(angle), t = 1 - c;
    float x = a.x, y = a.y, z = a.z;
    return {{c + x * x * t, x * y * t + z * s, x * z * t - y * s, 0},
            {x * y * t - z * s, c + y * y * t, y * z * t + x * s, 0},
            {x * z * t + y * s, y * z * t - x * s, c + z * z * t, 0},
            {0, 0, 0, 1}};
}

Mat4 Mat4::perspective(float fovY, float aspect, float near, float far) {
    float f = 1 / std::tan(fovY * 0.5f);
    return {{f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, far / (near - far), -1}, {0, 0, near * far / (near - far), 0}};
}

Mat4 Mat4::orthographic(float left, float right, float bottom, float top, float near, float far) {
    return {{2 / (right - left), 0, 0, 0},
            {0, 2 / (top - bottom), 0, 0},
            {0, 0, 1 / (near - far), 0},
            {-(left + right) / (right - left), -(bottom + top) / (top - bottom), near / (near - far), 1}};
}

Mat4 Mat4::lookAt(const vec3& eye, const vec3& target, const vec3& up) {
    vec3 f = normalize(target - eye);
    vec3 s = normalize(cross(f, up));
    vec3 u = cross(s, f);
    return {{s.x, u.x, -f.x, 0}, {s.y, u.y, -f.y, 0}, {s.z, u.z, -f.z, 0}, {-dot(s, eye), -dot(u, eye), dot(f, eye), 1}};
}

Mat4 Mat4::inverse() const {
    // Cofactors from the 2x2 minors of the upper and lower row pairs.
    float a00 = c0.x, a01 = c0.y, a02 = c0.z, a03 = c0.w;
    float a10 = c1.x, a11 = c1.y, a12 = c1.z, a13 = c1.w;
    float a20 = c2.x, a21 = c2.y, a22 = c2.z, a23 = c2.w;
    float a30 = c3.x, a31 = c3.y, a32 = c3.z, a33 = c3.w;

    float b00 = a00 * a11 - a01 * a10;
    float b01 = a00 * a12 - a02 * a10;
    float b02 = a00 * a13 - a03 * a10;
    float b03 = a01 * a12 - a02 * a11;
    float b04 = a01 * a13 - a03 * a11;
    float b05 = a02 * a13 - a03 * a12;
    float b06 = a20 * a31 - a21 * a30;
    float b07 = a20 * a32 - a22 * a30;
    float b08 = a20 * a33 - a23 * a30;
    float b09 = a21 * a32 - a22 * a31;
    float b10 = a21 * a33 - a23 * a31;
    float b11 = a22 * a33 - a23 * a32;

    float det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    float r = 1 / det;

    return {{(a11 * b11 - a12 * b10 + a13 * b09) * r, (a02 * b10 - a01 * b11 - a03 * b09) * r,
             (a31 * b05 - a32 * b04 + a33 * b03) * r, (a22 * b04 - a21 * b05 - a23 * b03) * r},
            {(a12 * b08 - a10 * b11 - a13 * b07) * r, (a00 * b11 - a02 * b08 + a03 * b07) * r,
             (a32 * b02 - a30 * b05 - a33 * b01) * r, (a20 * b05 - a22 * b02 + a23 * b01) * r},
            {(a10 * b10 - a11 * b08 + a13 * b06) * r, (a01 * b08 - a00 * b10 - a03 * b06) * r,
             (a30 * b04 - a31 * b02 + a33 * b00) * r, (a21 * b02 - a20 * b04 - a23 * b00) * r},
            {(a11 * b07 - a10 * b09 - a12 * b06) * r, (a00 * b09 - a01 * b07 + a02 * b06) * r,
             (a31 * b01 - a30 * b03 - a32 * b00) * r, (a20 * b03 - a21 * b01 + a22 * b00) * r}};
}

} // namespace quarn
