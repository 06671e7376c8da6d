#include "EngineCore/Math/Ray.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

std::optional<Ray::BoxHit> Ray::intersect(const vec3& origin, const vec3& direction, const Bounds& bounds) {
    vec3 lo = bounds.center - bounds.halfExtent, hi = bounds.center + bounds.halfExtent;
    float enter = 0, exit = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        float o = origin[axis], d = direction[axis];
        if (d == 0) {
            if (o < lo[axis] || o > hi[axis]) return std::nullopt;
            continue;
        }
        float t1 = (lo[axis] - o) / d, t2 = (hi[axis] - o) / d;
        enter = std::max(enter, std::min(t1, t2));
        exit = std::min(exit, std::max(t1, t2));
        if (exit < enter) return std::nullopt;
    }
    return BoxHit{enter, exit};
}

std::optional<Ray::TriangleHit> Ray::intersectTriangle(const vec3& origin, const vec3& direction, const vec3& a,
                                                       const vec3& b, const vec3& c) {
    vec3 e1 = b - a, e2 = c - a;
    vec3 p = cross(direction, e2);
    float det = dot(e1, p);
    // Parallel relative to the sizes involved, so tiny and huge triangles behave alike.
    if (det * det <= 1e-14f * dot(e2, e2) * dot(e1, e1) * dot(direction, direction)) return std::nullopt;
    vec3 s = origin - a;
    float u = dot(s, p) / det;
    if (!(u >= 0 && u <= 1)) return std::nullopt;
    vec3 q = cross(s, e1);
    float v = dot(direction, q) / det;
    if (v < 0 || u + v > 1) return std::nullopt;
    float t = dot(e2, q) / det;
    if (t < 0) return std::nullopt;
    return TriangleHit{t, u, v, det > 0};
}

std::optional<float> Ray::intersect(const vec3& a, const vec3& b, const vec3& c) const {
    if (auto hit = intersectTriangle(origin, direction, a, b, c)) return hit->t;
    return std::nullopt;
}

std::optional<float> Ray::intersectPlane(const vec3& point, const vec3& normal) const {
    vec3 n = normalize(normal);
    float den = dot(direction, n);
    if (std::fabs(den) <= 1e-6f) return std::nullopt;
    float t = dot(point - origin, n) / den;
    if (t >= 0) return t;
    return std::nullopt;
}

std::optional<float> Ray::closestParameter(const vec3& linePoint, const vec3& lineDirection) const {
    vec3 n = normalize(lineDirection);
    float b = dot(direction, n);
    float den = 1 - b * b;
    if (den <= 1e-6f) return std::nullopt;
    vec3 w = linePoint - origin;
    return (b * dot(direction, w) - dot(n, w)) / den;
}

} // namespace quarn
