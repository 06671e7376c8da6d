#include "EngineCore/Math/Quat.h"

#include "EngineCore/Math/Mat4.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {
vec3 normalizedAxis(const vec3& axis) { return dot(axis, axis) > 0 ? normalize(axis) : axis; }
} // namespace

Quat::Quat(float angle, const vec3& axis) {
    vec3 a = normalizedAxis(axis);
    float h = angle * 0.5f;
    float s = std::sin(h);
    vector = vec4(a * s, std::cos(h));
}

Quat::Quat(const Mat4& m) {
    // mRC = row R, column C.
    float m00 = m.c0.x, m01 = m.c1.x, m02 = m.c2.x;
    float m10 = m.c0.y, m11 = m.c1.y, m12 = m.c2.y;
    float m20 = m.c0.z, m21 = m.c1.z, m22 = m.c2.z;
    float trace = m00 + m11 + m22;
    if (trace > 0) {
        float s = 2 * std::sqrt(trace + 1);
        vector = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, s / 4};
    } else if (m00 > m11 && m00 > m22) {
        float s = 2 * std::sqrt(1 + m00 - m11 - m22);
        vector = {s / 4, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = 2 * std::sqrt(1 + m11 - m00 - m22);
        vector = {(m01 + m10) / s, s / 4, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = 2 * std::sqrt(1 + m22 - m00 - m11);
        vector = {(m02 + m20) / s, (m12 + m21) / s, s / 4, (m10 - m01) / s};
    }
}

Quat Quat::lookRotation(const vec3& forward, const vec3& up) {
    vec3 z = normalize(-forward);
    vec3 x = normalize(cross(up, z));
    vec3 y = cross(z, x);
    return Quat(Mat4(vec4(x, 0), vec4(y, 0), vec4(z, 0), vec4(0, 0, 0, 1))).normalized();
}

Quat Quat::fromEulerDegrees(const vec3& degrees) {
    constexpr float toRadians = 0.017453292f;
    vec3 r = degrees * toRadians;
    Quat qx(r.x, vec3(1, 0, 0)), qy(r.y, vec3(0, 1, 0)), qz(r.z, vec3(0, 0, 1));
    return qz * qy * qx;
}

vec3 Quat::eulerDegrees() const {
    constexpr float toDegrees = 57.29578f;
    Mat4 m = normalized().matrix();
    float m00 = m.c0.x, m10 = m.c0.y, m20 = m.c0.z;
    float m11 = m.c1.y, m21 = m.c1.z;
    float m12 = m.c2.y, m22 = m.c2.z;
    float x, z;
    if (std::fabs(m20) < 0.99999f) {
        x = std::atan2(m21, m22);
        z = std::atan2(m10, m00);
    } else {
        x = std::atan2(-m12, m11);
        z = 0;
    }
    float y = std::asin(std::clamp(-m20, -1.0f, 1.0f));
    return vec3(x, y, z) * toDegrees;
}

Quat Quat::normalized() const {
    float squared = lengthSquared();
    return squared > 0 ? Quat(vector / std::sqrt(squared)) : identity;
}

Quat Quat::slerp(const Quat& a, const Quat& b, float t) {
    vec4 va = a.vector, vb = b.vector;
    float d = va.x * vb.x + va.y * vb.y + va.z * vb.z + va.w * vb.w;
    if (d < 0) {
        vb = -vb;
        d = -d;
    }
    if (d > 0.9995f) return Quat(va + (vb - va) * t).normalized();
    float theta = std::acos(d);
    return Quat((va * std::sin((1 - t) * theta) + vb * std::sin(t * theta)) / std::sin(theta));
}

} // namespace quarn
