/*
 * Reduces a world matrix to a rigid frame and does the cube-face and box geometry that probes are
 * captured and looked up with. face() and direction() read the same table and build the same right
 * vector, so each undoes the other up to length; a change to one has to be made in the other.
 * influence() and boxProjected() work in a space whose origin is the box's centre and whose axes
 * are the box's, which is what toLocal() yields. Nothing here keeps state between calls.
 */
#include "EngineRendering/Probes/LightProbeMath.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

vec3 unitOrZero(const vec3& column) {
    float l = length(column);
    // A NaN length fails this comparison too, so the column becomes zero and the constructor falls
    // back to the identity rotation instead of dividing by it.
    return l > 1e-12f ? column / l : vec3(0, 0, 0);
}

bool isZero(const vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Four decimals in single precision, halves away from zero; + 0 turns a
// negative zero into a zero, whose bytes are the ones a key hashes.
float keyRounded(float v) { return std::round(v * 10000.0f) / 10000.0f + 0.0f; }

} // namespace

LightProbeFrame::LightProbeFrame(const Mat4& world) : position(world.c3.xyz()) {
    const vec3 x = unitOrZero(world.c0.xyz());
    const vec3 y = unitOrZero(world.c1.xyz());
    const vec3 z = unitOrZero(world.c2.xyz());
    if (isZero(x) || isZero(y) || isZero(z))
        rotation = Quat(Mat4::identity).normalized();
    else
        rotation = Quat(Mat4(vec4(x, 0), vec4(y, 0), vec4(z, 0), vec4(0, 0, 0, 1))).normalized();
}

Mat4 LightProbeFrame::matrix() const { return Mat4(position, rotation, vec3(1, 1, 1)); }

Mat4 LightProbeFrame::inverse() const { return matrix().inverse(); }

vec3 LightProbeFrame::toWorld(const vec3& p) const { return position + rotation * p; }

// The conjugate stands in for the inverse, which holds only while the rotation has unit length.
vec3 LightProbeFrame::toLocal(const vec3& p) const { return rotation.conjugate() * (p - position); }

std::array<float, 7> LightProbeFrame::keyFields() const {
    Quat q = rotation;
    if (q.w() < 0) q = Quat(-q.vector);
    return {keyRounded(position.x), keyRounded(position.y), keyRounded(position.z), keyRounded(q.x()),
            keyRounded(q.y()),      keyRounded(q.z()),      keyRounded(q.w())};
}

namespace LightProbeMath {

std::pair<int, vec2> face(const vec3& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int index;
    if (ay <= ax && az <= ax)
        index = d.x >= 0 ? 0 : 1;
    else if (az > ay)
        index = d.z >= 0 ? 4 : 5;
    else
        index = d.y >= 0 ? 2 : 3;
    const Face& f = faces[size_t(index)];
    const float along = dot(d, f.forward);
    // Only a direction without length (or with a NaN lane) has nothing along
    // its own face; its coordinates would be 0 / 0.
    if (!(along > 0)) return {index, vec2(0.5f, 0.5f)};
    const vec3 right = cross(f.forward, f.up);
    // Dividing by the forward part projects onto the face, and v grows downwards, against up. For
    // (2, 1, 0) the face is 0 and along is 2, giving (0.5, 0.25); direction(0, (0.5, 0.25))
    // returns (1, 0.5, 0) normalised.
    return {index, vec2(0.5f + 0.5f * dot(d, right) / along, 0.5f - 0.5f * dot(d, f.up) / along)};
}

vec3 direction(int index, const vec2& uv) {
    const Face& f = faces[size_t(std::clamp(index, 0, 5))];
    const vec3 right = cross(f.forward, f.up);
    return normalize(f.forward + (2 * uv.x - 1) * right - (2 * uv.y - 1) * f.up);
}

Mat4 faceView(int index, const vec3& eye, const Quat& rotation) {
    const Face& f = faces[size_t(std::clamp(index, 0, 5))];
    return Mat4::lookAt(eye, eye + rotation * f.forward, rotation * f.up);
}

Mat4 faceProjection(float near, float far) {
    // A near plane that is not a number raises like one at zero.
    const float given = std::isfinite(near) ? near : 0;
    const float n = given > 0.0001f ? given : 0.0001f;
    // A NaN far plane fails the comparison and takes the fallback as well. Near 0 with far 0 gives
    // planes at 0.0001 and 0.001.
    const float f = far > given + 0.001f ? far : given + 0.001f;
    return Mat4::perspective(1.5707963f, 1, n, f);
}

float influence(const vec3& local, const vec3& half, float blend) {
    const float ex = half.x - std::fabs(local.x), ey = half.y - std::fabs(local.y), ez = half.z - std::fabs(local.z);
    if (!(ex > 0 && ey > 0 && ez > 0)) return 0;
    // The nearest face decides the fade. With half extents of 1, a point at (0.75, 0, 0) and a
    // blend of 0.5, e is 0.25, t is 0.5 and the result is 0.5. A blend of 0 gives a hard edge.
    const float e = std::min({ex, ey, ez});
    if (!(blend > 0)) return 1;
    const float t = std::min(e / blend, 1.0f);
    return t * t * (3 - 2 * t);
}

vec3 boxProjected(const vec3& local, const vec3& ray, const vec3& half, const vec3& capture) {
    const vec3 p = max(min(local, half), -half);
    float t = INFINITY;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(ray[axis]) > 1e-6f) {
            const float face = ray[axis] > 0 ? half[axis] : -half[axis];
            // The smallest t is where the ray first leaves the box. Axes the ray barely moves
            // along are skipped, as dividing by them would blow up; if all three are skipped, t
            // stays infinite and the ray is returned.
            t = std::min(t, (face - p[axis]) / ray[axis]);
        }
    if (!std::isfinite(t)) return ray;
    t = std::max(t, 0.0f);
    const vec3 v = p + ray * t - capture;
    const float l = length(v);
    return l > 1e-6f ? v / l : ray;
}

float backfaceWeight(const vec3& toProbe, const vec3& normal) {
    const float w = (dot(toProbe, normal) + 1) * 0.5f;
    return w * w + 0.2f;
}

std::vector<vec3> sphereDirections(int64_t count) {
    std::vector<vec3> directions;
    if (count <= 0) return directions;
    directions.reserve(size_t(count));
    const float n = float(count);
    for (int64_t i = 0; i < count; ++i) {
        // Heights sit at the middle of equal slabs, which cover equal areas of the sphere, so no
        // direction lands exactly on a pole for small counts: a count of 2 gives y = 0.5 and -0.5.
        const float y = 1 - 2 * (float(i) + 0.5f) / n;
        const float r = std::sqrt(std::max(1 - y * y, 0.0f));
        const float theta = float(i) * 2.399963f;
        directions.emplace_back(r * std::cos(theta), y, r * std::sin(theta));
    }
    return directions;
}

} // namespace LightProbeMath

} // namespace quarn
