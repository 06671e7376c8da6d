#include "EngineScene/Gameplay/HitVolume.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// The helpers hand results back through references and are inlined into
// `contact`: pairs of vectors returned through memory and read back lane by
// lane cost more than the tests themselves.
#define QUARN_HIT_INLINE [[gnu::always_inline]] inline

namespace quarn {

namespace {

QUARN_HIT_INLINE float clampTo01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

// How far a box reaches along a unit direction.
QUARN_HIT_INLINE float boxReach(const HitVolume& box, const vec3& n) {
    return (std::fabs(dot(n, box.axes[0])) * box.halfExtents.x + std::fabs(dot(n, box.axes[1])) * box.halfExtents.y) +
           std::fabs(dot(n, box.axes[2])) * box.halfExtents.z;
}

// `v` normalized when it is longer than 1e-6, else `fallback`.
QUARN_HIT_INLINE vec3 directionOr(const vec3& v, const vec3& fallback) {
    float l = std::sqrt(dot(v, v));
    return l > 0.000001f ? v / l : fallback;
}

// Whether none of `count` (4 or more) floats starting `offset` bytes into
// `value` has the all-ones exponent of an infinity or a NaN. Read as bits,
// four lanes at a time (the last four overlapping the ones before).
using HitLanes = int32_t __attribute__((vector_size(16)));

template <size_t count, class T> QUARN_HIT_INLINE bool finiteFloats(const T& value, size_t offset) {
    static_assert(count >= 4);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value) + offset;
    const HitLanes exponent = {0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000};
    HitLanes bad = {0, 0, 0, 0};
    auto test = [&](size_t first) {
        HitLanes lanes;
        std::memcpy(&lanes, bytes + first * 4, sizeof lanes);
        bad |= (lanes & exponent) == exponent;
    };
    for (size_t first = 0; first + 4 <= count; first += 4) test(first);
    if (count % 4 != 0) test(count - 4);
    return (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
}

static_assert(std::is_standard_layout_v<HitVolume>);
static_assert(offsetof(HitVolume, b) == offsetof(HitVolume, a) + 12 &&
              offsetof(HitVolume, radius) == offsetof(HitVolume, a) + 24 &&
              offsetof(HitVolume, axes) == offsetof(HitVolume, a) + 28 &&
              offsetof(HitVolume, halfExtents) == offsetof(HitVolume, a) + 64);

// Every field the volume's kind reads is finite: a, b and radius, and for a
// box its axes and half extents too.
QUARN_HIT_INLINE bool isFiniteVolume(const HitVolume& v) {
    if (v.kind == HitVolume::Kind::box) return finiteFloats<19>(v, offsetof(HitVolume, a));
    return finiteFloats<7>(v, offsetof(HitVolume, a));
}

// Tested on the values in registers (read back as bits from memory they
// would wait for their own stores): a lane times zero is zero unless the
// lane is NaN or infinite, and a sum of zeros stays zero unless one is NaN.
QUARN_HIT_INLINE bool isFiniteContact(const HitContact& c) {
    float zero = ((c.point.x * 0.0f + c.point.y * 0.0f) + (c.point.z * 0.0f + c.normal.x * 0.0f)) +
                 ((c.normal.y * 0.0f + c.normal.z * 0.0f) + c.depth * 0.0f);
    return zero == 0;
}

// The same bits: an exact test for "the same point" that costs two integer compares.
QUARN_HIT_INLINE bool samePoint(const vec3& p, const vec3& q) { return std::memcmp(&p, &q, sizeof(vec3)) == 0; }

QUARN_HIT_INLINE void segmentClosestPoints(const vec3& p1, const vec3& q1, const vec3& p2, const vec3& q2, vec3& onFirst,
                                           vec3& onSecond) {
    constexpr float tiny = 0.000000001f;
    const vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    float s = 0, t = 0;
    if (a <= tiny && e <= tiny) {
        onFirst = p1;
        onSecond = p2;
        return;
    }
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
    onFirst = p1 + d1 * s;
    onSecond = p2 + d2 * t;
}

QUARN_HIT_INLINE vec3 boxClosestPoint(const HitVolume& box, const vec3& point) {
    const vec3 d = point - box.a;
    const float extents[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
    vec3 out = box.a;
    for (int i = 0; i < 3; ++i) {
        float u = dot(d, box.axes[size_t(i)]);
        // Clamped by comparisons, the lower bound first.
        if (u < -extents[i]) u = -extents[i];
        if (u > extents[i]) u = extents[i];
        out = out + box.axes[size_t(i)] * u;
    }
    return out;
}

void capsuleWithBox(const HitVolume& s, const HitVolume& o, std::optional<HitContact>& out) {
    const vec3 axis = s.b - s.a;
    auto distanceAt = [&](float t) {
        vec3 x = s.a + axis * t;
        vec3 d = x - boxClosestPoint(o, x);
        return std::sqrt(dot(d, d));
    };
    float lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        float third = (hi - lo) / 3;
        if (distanceAt(lo + third) <= distanceAt(hi - third))
            hi = hi - third;
        else
            lo = lo + third;
    }
    const vec3 x = s.a + axis * ((lo + hi) / 2);
    const vec3 y = boxClosestPoint(o, x);
    const vec3 d = x - y;
    const float l = std::sqrt(dot(d, d));
    if (s.radius < l) return;
    const vec3 normal = l > 0.000001f ? d / l : directionOr(x - o.center(), vec3(0, 1, 0));
    out.emplace(y, normal, s.radius - l);
}

QUARN_HIT_INLINE bool boxesOverlap(const HitVolume& p, const HitVolume& q, float& smallest) {
    const vec3 between = q.a - p.a;
    float best = std::numeric_limits<float>::max();
    auto separates = [&](const vec3& candidate) {
        const float l = std::sqrt(dot(candidate, candidate));
        // Nearly parallel axis pairs give next to no direction: skipped.
        if (!(l > 0.000001f)) return false;
        const vec3 n = candidate / l;
        const float overlap = (boxReach(p, n) + boxReach(q, n)) - std::fabs(dot(between, n));
        if (overlap < 0) return true;
        if (overlap < best) best = overlap;
        return false;
    };
    for (const vec3& axis : p.axes)
        if (separates(axis)) return false;
    for (const vec3& axis : q.axes)
        if (separates(axis)) return false;
    for (const vec3& i : p.axes)
        for (const vec3& j : q.axes)
            if (separates(cross(i, j))) return false;
    smallest = best;
    return true;
}

QUARN_HIT_INLINE void boxWithBox(const HitVolume& s, const HitVolume& o, std::optional<HitContact>& out) {
    float overlap;
    if (!boxesOverlap(s, o, overlap)) return;
    const vec3 sc = s.center(), oc = o.center();
    out.emplace(boxClosestPoint(o, sc), directionOr(sc - oc, vec3(0, 1, 0)), overlap);
}

} // namespace

vec3 HitVolume::closestPoint(const vec3& point) const { return boxClosestPoint(*this, point); }

std::pair<vec3, vec3> HitVolume::closestPoints(const vec3& p1, const vec3& q1, const vec3& p2, const vec3& q2) {
    std::pair<vec3, vec3> out;
    segmentClosestPoints(p1, q1, p2, q2, out.first, out.second);
    return out;
}

std::optional<float> HitVolume::boxOverlap(const HitVolume& p, const HitVolume& q) {
    float overlap = 0;
    if (!boxesOverlap(p, q, overlap)) return std::nullopt;
    return overlap;
}

namespace {

// Every pair with a box; kept out of `contact`, so that capsule pairs do
// not pay for the registers the rest needs.
[[gnu::noinline]] std::optional<HitContact> generalContact(const HitVolume& s, const HitVolume& o) {
    using Kind = HitVolume::Kind;
    // Made in place in the result, and only for a contact: a contact put
    // together elsewhere and copied over is read back before its stores
    // have landed.
    std::optional<HitContact> result;
    // A box can clamp a field that is not finite away: both volumes are
    // checked first, and the contact at the end.
    if (!isFiniteVolume(s) || !isFiniteVolume(o)) return result;
    if (s.kind == Kind::capsule) {
        capsuleWithBox(s, o, result);
    } else if (o.kind == Kind::box) {
        boxWithBox(s, o, result);
    } else {
        capsuleWithBox(o, s, result);
        if (result) {
            // The capsule's contact mirrored: its deepest point into this box.
            result->point = result->point - result->normal * result->depth;
            result->normal = -result->normal;
        }
    }
    if (result && !isFiniteContact(*result)) result.reset();
    return result;
}

} // namespace

std::optional<HitContact> HitVolume::contact(const HitVolume& other) const {
    // Two capsules (spheres among them) take the short way, out of the
    // general function and its registers, and make their contact in the
    // result directly: one copied over from a local would be read back
    // before its stores had landed.
    if (kind == Kind::capsule && other.kind == Kind::capsule) {
        vec3 p = a, q = other.a;
        // Two spheres are their centres, which is what the search would find.
        if (!(samePoint(a, b) && samePoint(other.a, other.b))) segmentClosestPoints(a, b, other.a, other.b, p, q);
        const vec3 d = p - q;
        const float l = std::sqrt(dot(d, d));
        const float reach = radius + other.radius;
        if (l > reach) return std::nullopt;
        // A NaN anywhere makes the distance or the reach NaN, and an infinite
        // radius the reach: either way the depth. An infinite end puts the
        // nearest points infinitely far apart (or NaN apart). So a finite
        // depth means finite nearest points, and a finite point and normal.
        const float depth = reach - l;
        if (!std::isfinite(depth)) return std::nullopt;
        const vec3 normal = l > 0.000001f ? d / l : directionOr(center() - other.center(), vec3(0, 1, 0));
        return HitContact{q + normal * std::min(l, other.radius), normal, depth};
    }
    return generalContact(*this, other);
}

} // namespace quarn

#undef QUARN_HIT_INLINE
