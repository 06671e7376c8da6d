/*
 * Places shapes in world space as points with a rounding radius, then measures and sweeps them.
 * `gjkDistance` sees bare points only, so `castConvex` calls it at each step and subtracts both
 * radii itself. Inside it, `support` proposes a new vertex and `closestOnSimplex` finds which
 * vertices still matter, passing triangles and tetrahedron faces to `closestOnTriangle`. The
 * weights these return also turn the final simplex back into a point for each input.
 */
#include "EnginePhysics/Collision/WorldConvex.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/Collision/Shape.h"

#include <cmath>

namespace quarn {

std::optional<WorldConvex> WorldConvex::make(const Shape& shape, const Pose& pose) {
    const vec3& p = pose.position;
    if (shape.as<Shape::Sphere>()) return WorldConvex{{p}, shape.radius(), std::nullopt};
    if (const auto* capsule = shape.as<Shape::Capsule>()) {
        // A capsule's axis is its local y, so its core is the segment between these two ends and
        // the radius is added around it.
        vec3 up = pose.rotation * vec3(0, capsule->halfHeight, 0);
        return WorldConvex{{p - up, p + up}, shape.radius(), std::nullopt};
    }
    if (const auto* poly = shape.as<Shape::Polyhedron>()) {
        ConvexPolyhedron placed = poly->polyhedron.transformed(pose);
        // Copied because `placed` itself is moved into the result, and both must hold the
        // vertices.
        std::vector<vec3> points = placed.vertices;
        return WorldConvex{std::move(points), 0, std::move(placed)};
    }
    return std::nullopt;
}

bool WorldConvex::assign(const Shape& shape, const Pose& pose, WorldConvex& out) {
    const vec3& p = pose.position;
    out.radius = shape.radius();
    if (shape.as<Shape::Sphere>()) {
        out.points.assign(1, p);
        // `castConvex` takes face normals from `poly`, so one left over from an earlier shape must
        // not survive here.
        out.poly.reset();
        return true;
    }
    if (const auto* capsule = shape.as<Shape::Capsule>()) {
        vec3 up = pose.rotation * vec3(0, capsule->halfHeight, 0);
        out.points.resize(2);
        out.points[0] = p - up;
        out.points[1] = p + up;
        out.poly.reset();
        return true;
    }
    if (const auto* poly = shape.as<Shape::Polyhedron>()) {
        out.radius = 0;
        if (!out.poly) out.poly.emplace();
        poly->polyhedron.transformInto(pose, *out.poly);
        out.points = out.poly->vertices;
        return true;
    }
    return false;
}

namespace detail {

// Tests the corner and edge regions in turn and falls through to the interior. `d1` to `d6`
// project the origin, seen from each corner, onto `ab` and `ac`. The fourth weight is always 0, as
// it belongs to a tetrahedron's vertex.
SimplexPoint closestOnTriangle(const vec3& a, const vec3& b, const vec3& c) {
    vec3 ab = b - a, ac = c - a;
    float d1 = dot(ab, -a), d2 = dot(ac, -a);
    if (d1 <= 0 && d2 <= 0) return {a, {1, 0, 0, 0}};
    float d3 = dot(ab, -b), d4 = dot(ac, -b);
    if (d3 >= 0 && d4 <= d3) return {b, {0, 1, 0, 0}};
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        // With a = (-1, 1, 0), b = (3, 1, 0) and c = (0, 5, 0), d1 is 4 and d3 is -12, so t = 4 /
        // 16 = 0.25 and the point is (0, 1, 0).
        float t = d1 / (d1 - d3);
        return {a + t * ab, {1 - t, t, 0, 0}};
    }
    float d5 = dot(ab, -c), d6 = dot(ac, -c);
    if (d6 >= 0 && d5 <= d6) return {c, {0, 0, 1, 0}};
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        float t = d2 / (d2 - d6);
        return {a + t * ac, {1 - t, 0, t, 0}};
    }
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {b + t * (c - b), {0, 1 - t, t, 0}};
    }
    float s = 1 / (va + vb + vc);
    float v = vb * s, w = vc * s;
    return {a + v * ab + w * ac, {1 - v - w, v, w, 0}};
}

} // namespace detail

namespace {

// `w` is a - b, a point of the difference of the two sets. Its sources are kept so that weights
// found on `w` can be applied to each set.
struct Vertex {
    vec3 a, b, w;
};

// `weight[i]` belongs to `v[i]`. The initial 1 in the first slot makes a simplex of one vertex
// valid before any step has run.
struct Simplex {
    Vertex v[4];
    float weight[4] = {1, 0, 0, 0};
    int count = 0;
};

// Needs at least one point, and on a tie keeps the lowest index.
size_t support(std::span<const vec3> points, const vec3& d) {
    size_t best = 0;
    float bestDot = dot(points[0], d);
    for (size_t i = 1; i < points.size(); ++i) {
        float s = dot(points[i], d);
        if (s > bestDot) {
            bestDot = s;
            best = i;
        }
    }
    return best;
}

detail::SimplexPoint closestOnSimplex(const Simplex& s) {
    const vec3& w0 = s.v[0].w;
    switch (s.count) {
    case 1: return {w0, {1, 0, 0, 0}};
    case 2: {
        vec3 e = s.v[1].w - w0;
        float e2 = dot(e, e);
        // Two coincident vertices give e2 = 0; the guard avoids the division and the first vertex
        // is answered.
        float t = e2 > 0 ? -dot(w0, e) / e2 : 0;
        if (t <= 0 || !(e2 > 0)) return {w0, {1, 0, 0, 0}};
        if (t >= 1) return {s.v[1].w, {0, 1, 0, 0}};
        return {w0 + t * e, {1 - t, t, 0, 0}};
    }
    case 3: return detail::closestOnTriangle(s.v[0].w, s.v[1].w, s.v[2].w);
    default: {
        // Each row names a face's three corners and then the vertex opposite it.
        static constexpr int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
        bool found = false;
        detail::SimplexPoint best{};
        float bestLength = 0;
        for (const auto& f : faces) {
            const vec3 &a = s.v[f[0]].w, &b = s.v[f[1]].w, &c = s.v[f[2]].w, &opposite = s.v[f[3]].w;
            vec3 n = cross(b - a, c - a);
            float originSide = dot(n, -a), oppositeSide = dot(n, opposite - a);
            bool separates = originSide * oppositeSide < 0;
            // With almost no volume the side test means nothing, so such a face is measured
            // anyway.
            bool flat = std::fabs(oppositeSide) < 1e-12f;
            if (!separates && !flat) continue;
            detail::SimplexPoint onFace = detail::closestOnTriangle(a, b, c);
            float l = dot(onFace.point, onFace.point);
            if (found && !(l < bestLength)) continue;
            found = true;
            bestLength = l;
            best.point = onFace.point;
            for (float& w : best.weights) w = 0;
            best.weights[f[0]] = onFace.weights[0];
            best.weights[f[1]] = onFace.weights[1];
            best.weights[f[2]] = onFace.weights[2];
        }
        // No face has the origin beyond it, so the tetrahedron encloses it. The equal weights keep
        // all four vertices alive in `gjkDistance`, which reads a count of four as overlap.
        if (!found) return {vec3(), {0.25f, 0.25f, 0.25f, 0.25f}};
        return best;
    }
    }
}

} // namespace

GJKResult gjkDistance(std::span<const vec3> a, std::span<const vec3> b) {
    if (a.empty() || b.empty()) engineFatal("gjkDistance needs two non-empty point sets", "physics");
    Simplex simplex;
    simplex.v[0] = {a[0], b[0], a[0] - b[0]};
    simplex.count = 1;
    // `v` is the point of the difference set nearest the origin so far, and its length is the
    // current distance.
    vec3 v = simplex.v[0].w;
    bool inside = false;
    int iteration = 0;
    for (; iteration < 64; ++iteration) {
        float r = dot(v, v);
        if (r < 1e-14f) break;
        Vertex next;
        // The point of `a` furthest along -v and that of `b` furthest along v give the difference
        // point reaching furthest towards the origin.
        next.a = a[support(a, -v)];
        next.b = b[support(b, v)];
        next.w = next.a - next.b;
        // The left side limits how much can still be gained. For r = 4 the search ends once that
        // is at most 0.000004.
        if (r - dot(v, next.w) <= 1e-6f * r) break;
        bool repeated = false;
        for (int i = 0; i < simplex.count; ++i)
            if (lengthSquared(simplex.v[i].w - next.w) < 1e-14f) repeated = true;
        if (repeated) break;
        Simplex grown = simplex;
        grown.v[grown.count++] = next;
        detail::SimplexPoint closest = closestOnSimplex(grown);
        // Stops without progress, or on NaN, before `simplex` is replaced, so the last good one
        // supplies the result.
        if (!(dot(closest.point, closest.point) < r)) break;
        Simplex kept;
        for (int i = 0; i < grown.count; ++i) {
            if (closest.weights[i] > 0) {
                kept.v[kept.count] = grown.v[i];
                kept.weight[kept.count] = closest.weights[i];
                ++kept.count;
            }
        }
        simplex = kept;
        v = closest.point;
        if (simplex.count == 4) {
            v = vec3();
            inside = true;
            break;
        }
    }
    GJKResult result;
    result.iterations = iteration;
    // On overlap the distance is 0, and the two points are just averages of four vertices each,
    // not a contact.
    result.distance = inside ? 0 : length(v);
    for (int i = 0; i < simplex.count; ++i) {
        result.pointA += simplex.v[i].a * simplex.weight[i];
        result.pointB += simplex.v[i].b * simplex.weight[i];
    }
    return result;
}

// `f` is the fraction of `t` travelled. Each round measures the gap at `f` and advances by no more
// than the closing speed along the line between the closest points allows, so it does not jump
// past first contact.
std::optional<ConvexCastHit> castConvex(const WorldConvex& moving, const vec3& t, const WorldConvex& fixed,
                                        float tolerance) {
    const float R = moving.radius + fixed.radius;
    float f = 0;
    // The moved copy of the moving core, one per thread, reused across
    // iterations and calls so a sweep allocates nothing once warm.
    thread_local std::vector<vec3> moved;
    moved.resize(moving.points.size());
    for (int iteration = 0; iteration < 40; ++iteration) {
        for (size_t i = 0; i < moving.points.size(); ++i) moved[i] = moving.points[i] + t * f;
        GJKResult g = gjkDistance(moved, fixed.points);
        float gap = g.distance - R;
        if (gap <= tolerance) {
            float lengthT = length(t);
            // Touching cores give no usable direction, and neither does starting in overlap, so
            // the normal opposes the motion, or points up when there is none.
            if (g.distance < 1e-6f || (f == 0 && gap < 0)) {
                if (f == 0) return ConvexCastHit{0, g.pointA, lengthT > 0 ? -t / lengthT : vec3(0, 1, 0)};
                return ConvexCastHit{f, g.pointB, -t / std::max(lengthT, 1e-9f)};
            }
            vec3 n = (g.pointA - g.pointB) / g.distance;
            vec3 normal = n;
            if (fixed.poly) {
                for (const ConvexPolyhedron::Face& face : fixed.poly->faces) {
                    // Within about 8 degrees of a face's normal, and with the point on its plane,
                    // the exact face normal replaces the measured direction.
                    if (dot(face.normal, n) > 0.99f && std::fabs(dot(face.normal, g.pointB) - face.offset) < 0.001f) {
                        normal = face.normal;
                        break;
                    }
                }
            }
            return ConvexCastHit{f, g.pointB + n * fixed.radius, normal};
        }
        if (!(dot(t, t) > 0) || !(g.distance > 1e-9f)) return std::nullopt;
        float speed = dot(t, g.pointB - g.pointA) / g.distance;
        if (!(speed > 1e-9f)) return std::nullopt;
        // Aims at half the tolerance so that rounding does not leave the gap just above it. Gap 1,
        // tolerance 0.01 and speed 4 advance `f` by 0.995 / 4 = 0.24875.
        f += (gap - tolerance / 2) / speed;
        if (f > 1) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quarn
