/*
 * Builds a rounded convex polygon and answers the mass, distance and ray questions asked of it.
 * The constructor derives one outward normal per edge, and distance and castRay rely on those
 * normals matching the vertices by index, so placed moves both together. The radius stays apart
 * from the core outline: bounds, castRay and the one- and two-vertex mass formulas add it, while
 * distance and the polygon mass leave it out. castRay first asks distance whether the origin is
 * already inside, then tests the shifted edges, then a disc at each vertex for the rounded
 * corners.
 */
#include "EnginePhysics/Physics2D/Geom2D.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {

namespace {

// The single-precision constants the mass formulas are fixed with.
constexpr float threePi = 9.424778f;
// Scales each fan triangle's second moment about the shared vertex in massData.
constexpr float oneTwelfth = 0.083333336f;

[[noreturn]] void tooManyVertices(size_t count) {
    engineFatal("Geom2D holds at most 8 vertices, not " + std::to_string(count), "physics");
}

/// The hit parameter and normal of a ray on a disc, or none.
std::optional<Geom2D::RayHit> castDisc(const vec2& origin, const vec2& direction, const vec2& center, float r,
                                       float maxT) {
    // Solves the quadratic for a unit direction, so its leading coefficient is 1 and is left out.
    // From (-5, 0) along (1, 0) at a disc of radius 1 around the origin, b is -5, k is 24 and disc
    // is 1, which gives t = 4 and the normal (-1, 0). The comparison is negated so that a NaN
    // radius also gives no hit.
    if (!(r > 0)) return std::nullopt;
    vec2 m = origin - center;
    float b = dot2(direction, m);
    float k = lengthSquared2(m) - r * r;
    // Outside the disc and moving away from it: both roots would be negative.
    if (k > 0 && b > 0) return std::nullopt;
    float disc = b * b - k;
    if (disc < 0) return std::nullopt;
    float t = -b - std::sqrt(disc);
    // The nearer root is negative when the origin is inside the disc, which reports no hit here;
    // castRay handles that case before it calls.
    if (t < 0 || t > maxT) return std::nullopt;
    return Geom2D::RayHit{t, normalize2(origin + direction * t - center)};
}

} // namespace

Geom2DPoints::Geom2DPoints(std::span<const vec2> points) {
    if (points.size() > capacity) tooManyVertices(points.size());
    for (const vec2& p : points) values_[size_++] = p;
}

void Geom2DPoints::push_back(const vec2& p) {
    if (size_ == capacity) tooManyVertices(size_ + 1u);
    values_[size_++] = p;
}

Geom2D::Geom2D(std::span<const vec2> points, float radius) : verts(points), radius(radius) {
    size_t n = verts.size();
    if (n < 2) return;
    for (size_t i = 0; i < n; ++i) {
        // The edge direction turned clockwise points outward on a counter-clockwise outline: an
        // edge along (2, 0) gets the normal (0, -1). With two vertices the loop walks the segment
        // there and back, which yields the two opposite normals.
        vec2 e = verts[(i + 1) % n] - verts[i];
        float l = length2(e);
        normals.push_back(l > 1e-12f ? vec2(e.y / l, -e.x / l) : vec2());
    }
}

Geom2D Geom2D::placed(const Pose2D& pose) const {
    Geom2D g = *this;
    for (vec2& v : g.verts) v = pose.transform(v);
    // Rotation keeps unit length, so the normals need no new square root, and a (0, 0) normal
    // stays (0, 0).
    for (vec2& n : g.normals) n = pose.rotation.rotate(n);
    return g;
}

AABB2 Geom2D::bounds(const Pose2D& pose) const {
    // Without vertices the box closes around the pose's position alone.
    if (verts.empty()) return AABB2(pose.position, pose.position).expanded(radius);
    vec2 lo = pose.transform(verts[0]), hi = lo;
    for (size_t i = 1; i < verts.size(); ++i) {
        vec2 p = pose.transform(verts[i]);
        lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y};
        hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y};
    }
    return AABB2(lo, hi).expanded(radius);
}

Geom2D::MassData Geom2D::massData(float density) const {
    size_t n = verts.size();
    float r = radius;
    if (n == 0) return {};
    if (n == 1) {
        float mass = density * pi * r * r;
        return {mass, verts[0], 0.5f * mass * r * r};
    }
    if (n == 2) {
        vec2 a = verts[0], b = verts[1];
        vec2 mid = (a + b) * 0.5f;
        // A segment without thickness has no area, so it gets zero mass but still a usable center.
        if (!(r > 0)) return {0, mid, 0};
        float length = length2(b - a), h = length * 0.5f;
        float boxMass = 2 * density * r * length;
        float capMass = density * pi * r * r;
        // The box term plus the two half discs, whose own centroids lie 4r / (3 pi) beyond the
        // segment's ends; the last product is the cross term of moving them out by h.
        float inertia = boxMass * ((2 * r) * (2 * r) + length * length) / 12 +
                        capMass * (0.5f * r * r + h * h + (4 * r / threePi) * length);
        return {boxMass + capMass, mid, inertia};
    }
    vec2 f = verts[0];
    float area = 0, inertiaSum = 0;
    vec2 centroidSum;
    for (size_t i = 1; i + 1 < n; ++i) {
        // A fan of triangles around verts[0], measured relative to it to keep the products small
        // far from the origin. The unit square gives two triangles of area 0.5.
        vec2 e1 = verts[i] - f, e2 = verts[i + 1] - f;
        float d = cross2(e1, e2);
        float triangle = 0.5f * d;
        area += triangle;
        centroidSum += (e1 + e2) * (triangle / 3);
        inertiaSum += oneTwelfth * d * (lengthSquared2(e1) + dot2(e1, e2) + lengthSquared2(e2));
    }
    // A clockwise, collapsed or NaN outline ends here with zero mass, before the division by area.
    if (!(area > 1e-9f)) return {0, f, 0};
    vec2 c = centroidSum / area;
    float mass = density * area;
    // The sum is about verts[0], so the parallel axis term moves it to the centroid. For the unit
    // square at density 1 that is 2/3 - 1/2 = 1/6.
    return {mass, f + c, density * inertiaSum - mass * lengthSquared2(c)};
}

Geom2D::Distance Geom2D::distance(const vec2& p) const {
    size_t n = verts.size();
    if (n == 0) engineFatal("Geom2D::distance on a geometry without vertices", "physics");
    if (n == 1) {
        vec2 d = p - verts[0];
        float l = length2(d);
        return {l, verts[0], l > 1e-9f ? d / l : vec2(0, 1)};
    }
    if (n >= 3) {
        size_t best = 0;
        float bestSeparation = dot2(normals[0], p - verts[0]);
        for (size_t i = 1; i < n; ++i) {
            float s = dot2(normals[i], p - verts[i]);
            // The largest signed distance names the nearest face when the point is inside all of
            // them.
            if (s > bestSeparation) {
                bestSeparation = s;
                best = i;
            }
        }
        if (!(bestSeparation > 0)) return {bestSeparation, p - normals[best] * bestSeparation, normals[best]};
    }
    Distance result{std::numeric_limits<float>::infinity(), verts[0], {0, 1}};
    // The second edge of a segment is the first one reversed, so it is skipped.
    size_t edges = n == 2 ? 1 : n;
    for (size_t i = 0; i < edges; ++i) {
        vec2 a = verts[i], e = verts[(i + 1) % n] - a;
        float ee = dot2(e, e);
        float t = 0;
        if (ee > 1e-12f) {
            t = dot2(p - a, e) / ee;
            t = t < 0 ? 0.f : (t > 1 ? 1.f : t);
        }
        vec2 q = a + e * t;
        vec2 g = p - q;
        float l = length2(g);
        // The strict comparison keeps the first edge on a tie. A point lying on the edge has no
        // direction of its own and takes the edge normal.
        if (l < result.distance) result = {l, q, l > 1e-9f ? g / l : normals[i]};
    }
    return result;
}

std::optional<Geom2D::RayHit> Geom2D::castRay(const vec2& origin, const vec2& direction, float maxT,
                                              float extra) const {
    size_t n = verts.size();
    if (n == 0) engineFatal("Geom2D::castRay on a geometry without vertices", "physics");
    float r = radius + extra;
    // The distance is the costly part; an origin outside the inflated
    // vertex box cannot be inside.
    vec2 lo = verts[0], hi = verts[0];
    for (const vec2& v : verts) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y)};
    }
    bool mayBeInside = origin.x >= lo.x - r && origin.x <= hi.x + r && origin.y >= lo.y - r && origin.y <= hi.y + r;
    if (mayBeInside && distance(origin).distance <= r) return RayHit{0, -direction};
    if (n == 1) return castDisc(origin, direction, verts[0], r, maxT);

    std::optional<RayHit> hit;
    float best = maxT;
    auto offer = [&](float t, const vec2& normal) {
        // A hit at exactly maxT still counts, but a later tie does not replace an earlier hit.
        if (t < best || (t == best && !hit)) {
            best = t;
            hit = RayHit{t, normal};
        }
    };
    for (size_t i = 0; i < n; ++i) {
        // Faces turned away from the ray, and edges with a (0, 0) normal, cannot be entered.
        if (!(dot2(direction, normals[i]) < 0)) continue;
        vec2 a = verts[i] + normals[i] * r;
        vec2 e = verts[(i + 1) % n] - verts[i];
        float den = cross2(direction, e);
        if (!(std::fabs(den) > 1e-12f)) continue;
        vec2 q = a - origin;
        float u = cross2(q, direction) / den;
        // Solves origin + direction * t = a + e * u on the edge shifted out by r. A square with
        // half width 1 and r 0.5, hit from (-5, 0) along (1, 0), gives t = 3.5.
        float t = cross2(q, e) / den;
        if (u >= 0 && u <= 1 && t >= 0) offer(t, normals[i]);
    }
    if (r > 0) {
        for (const vec2& v : verts)
            if (std::optional<RayHit> disc = castDisc(origin, direction, v, r, best)) offer(disc->t, disc->normal);
    }
    return hit;
}

} // namespace quarn
