#include "EngineScene/Gameplay/HitVolume.h"

#include <cmath>
#include <limits>

namespace quarn {

namespace {

float clampTo01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

// How far a box reaches along a unit direction.
float boxReach(const HitVolume& box, vec3 n) {
    return (std::fabs(dot(n, box.axes[0])) * box.halfExtents.x + std::fabs(dot(n, box.axes[1])) * box.halfExtents.y) +
           std::fabs(dot(n, box.axes[2])) * box.halfExtents.z;
}

// `v` normalized when it is longer than 1e-6, else `fallback` (which may be
// a second direction to try).
vec3 directionOr(vec3 v, vec3 fallback) {
    float l = length(v);
    return l > 0.000001f ? v / l : fallback;
}

bool isFiniteContact(const HitContact& c) { return isFinite(c.point) && isFinite(c.normal) && std::isfinite(c.depth); }

// Every field finite: a lane times zero is zero unless the lane is NaN or
// infinite, and a sum of zeros stays zero unless one of them is NaN.
bool isFiniteVolume(const HitVolume& v) {
    auto zero = [](vec3 p) { return (p.x * 0.0f + p.y * 0.0f) + p.z * 0.0f; };
    float sum = ((zero(v.a) + zero(v.b)) + zero(v.halfExtents)) + v.radius * 0.0f;
    sum += (zero(v.axes[0]) + zero(v.axes[1])) + zero(v.axes[2]);
    return sum == 0;
}

std::optional<HitContact> capsuleWithCapsule(const HitVolume& s, const HitVolume& o) {
    auto [p, q] = HitVolume::closestPoints(s.a, s.b, o.a, o.b);
    vec3 d = p - q;
    float l = length(d);
    float reach = s.radius + o.radius;
    if (l > reach) return std::nullopt;
    vec3 normal = l > 0.000001f ? d / l : directionOr(s.center() - o.center(), vec3(0, 1, 0));
    return HitContact{q + normal * std::min(l, o.radius), normal, reach - l};
}

std::optional<HitContact> capsuleWithBox(const HitVolume& s, const HitVolume& o) {
    const vec3 axis = s.b - s.a;
    auto distanceAt = [&](float t) {
        vec3 x = s.a + axis * t;
        return length(x - o.closestPoint(x));
    };
    float lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        float third = (hi - lo) / 3;
        if (distanceAt(lo + third) <= distanceAt(hi - third))
            hi = hi - third;
        else
            lo = lo + third;
    }
    vec3 x = s.a + axis * ((lo + hi) / 2);
    vec3 y = o.closestPoint(x);
    vec3 d = x - y;
    float l = length(d);
    if (s.radius < l) return std::nullopt;
    vec3 normal = l > 0.000001f ? d / l : directionOr(x - o.center(), vec3(0, 1, 0));
    return HitContact{y, normal, s.radius - l};
}

std::optional<HitContact> boxWithBox(const HitVolume& s, const HitVolume& o) {
    std::optional<float> overlap = HitVolume::boxOverlap(s, o);
    if (!overlap) return std::nullopt;
    vec3 sc = s.center(), oc = o.center();
    return HitContact{o.closestPoint(sc), directionOr(sc - oc, vec3(0, 1, 0)), *overlap};
}

} // namespace

vec3 HitVolume::closestPoint(vec3 point) const {
    vec3 d = point - a;
    vec3 out = a;
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    for (int i = 0; i < 3; ++i) {
        float u = dot(d, axes[i]);
        // Clamped by comparisons, the lower bound first, as a NaN stays NaN.
        if (u < -extents[i]) u = -extents[i];
        if (u > extents[i]) u = extents[i];
        out = out + axes[i] * u;
    }
    return out;
}

std::pair<vec3, vec3> HitVolume::closestPoints(vec3 p1, vec3 q1, vec3 p2, vec3 q2) {
    constexpr float tiny = 0.000000001f;
    const vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    float s = 0, t = 0;
    if (a <= tiny && e <= tiny) return {p1, p2};
    if (a <= tiny) {
        t = clampTo01(f / e);
    } else {
        const float c = dot(d1, r);
        if (e <= tiny) {
            s = clampTo01(-c / a);
        } else {
            const float b = dot(d1, d2);
            const float denominator = a * e - b * b;
            s = denominator != 0 ? clampTo01((b * f - c * e) / denominator) : 0.0f;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clampTo01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clampTo01((b - c) / a);
            }
        }
    }
    return {p1 + d1 * s, p2 + d2 * t};
}

std::optional<float> HitVolume::boxOverlap(const HitVolume& p, const HitVolume& q) {
    const vec3 between = q.a - p.a;
    float best = std::numeric_limits<float>::max();
    auto test = [&](vec3 candidate) {
        float l = length(candidate);
        if (!(l > 0.000001f)) return true;
        vec3 n = candidate / l;
        float overlap = (boxReach(p, n) + boxReach(q, n)) - std::fabs(dot(between, n));
        if (overlap < 0) return false;
        if (overlap < best) best = overlap;
        return true;
    };
    for (const vec3& axis : p.axes)
        if (!test(axis)) return std::nullopt;
    for (const vec3& axis : q.axes)
        if (!test(axis)) return std::nullopt;
    for (const vec3& i : p.axes)
        for (const vec3& j : q.axes)
            if (!test(cross(i, j))) return std::nullopt;
    return best;
}

std::optional<HitContact> HitVolume::contact(const HitVolume& other) const {
    if (!isFiniteVolume(*this) || !isFiniteVolume(other)) return std::nullopt;
    std::optional<HitContact> c;
    if (kind == Kind::capsule) {
        c = other.kind == Kind::capsule ? capsuleWithCapsule(*this, other) : capsuleWithBox(*this, other);
    } else if (other.kind == Kind::box) {
        c = boxWithBox(*this, other);
    } else if ((c = capsuleWithBox(other, *this))) {
        // The capsule's contact mirrored: its deepest point into this box.
        c = HitContact{c->point - c->normal * c->depth, -c->normal, c->depth};
    }
    if (c && !isFiniteContact(*c)) return std::nullopt;
    return c;
}

} // namespace quarn
