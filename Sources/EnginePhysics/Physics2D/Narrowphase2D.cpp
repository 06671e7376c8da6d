/*
 * Builds the contact manifold between two rounded convex shapes, each a disc (one vertex) or a
 * polygon, working in the first shape's frame and returning the result in world space. collide
 * moves the second shape into that frame, picks a routine by vertex count and converts the answer
 * back at the end. Polygon pairs go through maxSeparation once in each direction, and the better
 * separating face becomes the reference against which the other shape's edge is clipped.
 * Separations are measured between the unrounded outlines first, and the radii are subtracted
 * afterwards. No state is kept between calls; the feature ids let a caller match points across
 * steps.
 */
#include "EnginePhysics/Physics2D/Narrowphase2D.h"

#include <cmath>
#include <limits>

namespace quarn::Narrowphase2D {

namespace {

vec2 midpoint(const vec2& a, const vec2& b) { return (a + b) * 0.5f; }

Manifold2D onePoint(const vec2& normal, const vec2& point, float separation, uint16_t id) {
    Manifold2D m;
    m.normal = normal;
    m.points[0] = {point, separation, id};
    m.pointCount = 1;
    return m;
}

} // namespace

// For each face, the vertex of b lying deepest behind it gives that face's separation, and the
// largest of these wins. With a box face at x = 1 and b's vertices at x = 0.5 and 2.5, that face
// scores -0.5. Radii are not included, so callers compare the result with their sum. A shape with
// fewer than two vertices yields edge 0 and minus infinity.
Separation maxSeparation(const Geom2D& a, const Geom2D& b) {
    Separation best{0, -std::numeric_limits<float>::infinity()};
    size_t faces = a.verts.size() < 2 ? 0 : a.normals.size();
    for (size_t i = 0; i < faces; ++i) {
        const vec2 n = a.normals[i], v = a.verts[i];
        float smallest = std::numeric_limits<float>::infinity();
        for (const vec2& w : b.verts) {
            float s = dot2(n, w - v);
            if (s < smallest) smallest = s;
        }
        if (i == 0 || smallest > best.separation) best = {int(i), smallest};
    }
    return best;
}

std::optional<Manifold2D> polygonCircle(const Geom2D& polygon, const vec2& c, float circleRadius, float margin) {
    size_t n = polygon.verts.size();
    if (n < 2) return std::nullopt;
    float rP = polygon.radius, rC = circleRadius;
    float reach = rP + rC + margin;
    size_t face = 0;
    float s = dot2(polygon.normals[0], c - polygon.verts[0]);
    for (size_t i = 1; i < n; ++i) {
        float si = dot2(polygon.normals[i], c - polygon.verts[i]);
        if (si > s) {
            s = si;
            face = i;
        }
    }
    // Written as a negated comparison so that a NaN distance is rejected as well.
    if (!(s <= reach)) return std::nullopt;
    size_t next = (face + 1) % n;
    vec2 a = polygon.verts[face], b = polygon.verts[next];

    vec2 normal, surface;
    float separation;
    uint16_t id;
    auto vertexRegion = [&](const vec2& v, size_t index) {
        vec2 u = c - v;
        float dist = length2(u);
        // The face test alone lets corners through: with a corner at (1, 1), a centre at (1.5,
        // 1.5) and a reach of 0.6, the face distance 0.5 passes but the true distance 0.707 does
        // not.
        if (!(dist <= reach)) return false;
        // A centre on the vertex gives no direction, so the face normal stands in and the division
        // is avoided.
        normal = dist > 1e-9f ? u / dist : polygon.normals[face];
        surface = v;
        separation = dist - (rP + rC);
        id = uint16_t(vertexRegionId + index);
        return true;
    };
    if (!(dot2(c - a, b - a) > 0)) {
        if (!vertexRegion(a, face)) return std::nullopt;
    } else if (!(dot2(c - b, a - b) > 0)) {
        if (!vertexRegion(b, next)) return std::nullopt;
    } else {
        // With the face at x = 1, the centre at x = 1.5, a disc radius of 0.75 and no polygon
        // radius, s is 0.5, the separation -0.25 and the point lies at x = 0.875.
        normal = polygon.normals[face];
        surface = c - normal * s;
        separation = s - (rP + rC);
        id = uint16_t(face);
    }
    return onePoint(normal, midpoint(surface + normal * rP, c - normal * rC), separation, id);
}

std::optional<Manifold2D> polygons(const Geom2D& a, const Geom2D& b, float margin, float slop) {
    if (a.verts.size() < 2 || b.verts.size() < 2) return std::nullopt;
    const float R = a.radius + b.radius;
    Separation sa = maxSeparation(a, b);
    Separation sb = maxSeparation(b, a);
    if (!(sa.separation <= R + margin) || !(sb.separation <= R + margin)) return std::nullopt;

    const float flipThreshold = 0.1f * slop;
    // The second shape must win by more than the threshold, so near ties keep the first as
    // reference.
    const bool flip = sb.separation > sa.separation + flipThreshold;
    const Geom2D& ref = flip ? b : a;
    const Geom2D& inc = flip ? a : b;
    const int refEdge = flip ? sb.edge : sa.edge;
    const float refSeparation = flip ? sb.separation : sa.separation;
    const float rRef = ref.radius, rInc = inc.radius;
    const uint16_t flipBits = flip ? flippedFlag : 0;
    const size_t nRef = ref.verts.size(), m = inc.verts.size();

    const vec2 n = ref.normals[size_t(refEdge)];
    const vec2 r1 = ref.verts[size_t(refEdge)], r2 = ref.verts[(size_t(refEdge) + 1) % nRef];

    // The incident edge is the one whose normal points most directly against the reference normal.
    size_t j = 0;
    float mostOpposed = dot2(inc.normals[0], n);
    for (size_t k = 1; k < m; ++k) {
        float d = dot2(inc.normals[k], n);
        if (d < mostOpposed) {
            mostOpposed = d;
            j = k;
        }
    }
    const size_t j2 = (j + 1) % m;
    vec2 w1 = inc.verts[j], w2 = inc.verts[j2];
    const uint16_t faceBits = uint16_t(refEdge << 4);

    // Only outlines that are apart get the vertex pair treatment, since the gap between
    // overlapping ones need not point outwards. The exact comparisons below work because
    // closestFractions clamps to exactly 0 or 1.
    if (refSeparation > flipThreshold) {
        auto [s, t] = closestFractions(r1, r2, w1, w2);
        if ((s == 0 || s == 1) && (t == 0 || t == 1)) {
            vec2 pRef = s == 0 ? r1 : r2;
            vec2 pInc = t == 0 ? w1 : w2;
            vec2 gap = pInc - pRef;
            float dist = length2(gap);
            if (!(dist <= R + margin)) return std::nullopt;
            vec2 normal = dist > 1e-9f ? gap / dist : n;
            vec2 point = midpoint(pRef + normal * rRef, pInc - normal * rInc);
            uint16_t id = uint16_t(faceBits | j | vertexPairFlag | flipBits);
            return onePoint(flip ? -normal : normal, point, dist - R, id);
        }
    }

    vec2 edge = r2 - r1;
    float edgeLength = length2(edge);
    vec2 tangent = edgeLength > 1e-12f ? edge / edgeLength : vec2();
    float L = dot2(edge, tangent);
    float a1 = dot2(w1 - r1, tangent), a2 = dot2(w2 - r1, tangent);
    const vec2 w1Before = w1, w2Before = w2;
    // Both cuts use the unclipped ends, because a1 and a2 were measured from them. With L = 2, a1
    // = 3 and a2 = -1, w2 moves a quarter of the way to w1, reaching 0, and w1 ends three quarters
    // along, at 2.
    if (a2 < 0 && a1 - a2 > 1e-9f) w2 = w2Before + (w1Before - w2Before) * (-a2 / (a1 - a2));
    if (a1 > L && a1 - a2 > 1e-9f) w1 = w2Before + (w1Before - w2Before) * ((L - a2) / (a1 - a2));

    Manifold2D manifold;
    manifold.normal = flip ? -n : n;
    // A point is named by the vertex of each geometry that bounds it, the
    // first geometry's first: the same whichever face is the reference. In a
    // settled stack the two faces separate alike and the reference flips
    // from step to step; names that flipped with it would lose the warm
    // start and the stack would never come to rest.
    auto add = [&](const vec2& w, size_t vertex, size_t refVertex) {
        float d = dot2(n, w - r1);
        float separation = d - R;
        if (!(separation <= margin)) return;
        const size_t onA = flip ? vertex : refVertex, onB = flip ? refVertex : vertex;
        // Halfway between the incident surface, w - n * rInc, and the reference surface, w + n *
        // (rRef - d).
        manifold.points[manifold.pointCount++] = {w + n * ((rRef - rInc - d) * 0.5f), separation,
                                                  uint16_t(onA << 4 | onB)};
    };
    // The incident edge runs against the reference edge: its start lies
    // towards the reference edge's end.
    add(w1, j, (size_t(refEdge) + 1) % nRef);
    add(w2, j2, size_t(refEdge));
    if (manifold.pointCount == 0) return std::nullopt;
    return manifold;
}

std::optional<Manifold2D> collide(const Geom2D& a, const Pose2D& poseA, const Geom2D& b, const Pose2D& poseB,
                                  float margin, float slop) {
    size_t nA = a.verts.size(), nB = b.verts.size();
    if (nA == 0 || nB == 0) return std::nullopt;
    // Composition applies the right-hand pose first: b's frame to world, then world to a's frame.
    const Geom2D local = b.placed(poseA.inverse() * poseB);
    const float rA = a.radius, rB = b.radius;

    std::optional<Manifold2D> result;
    if (nA == 1 && nB == 1) {
        vec2 c = a.verts[0], d = local.verts[0];
        float dist = length2(d - c);
        float separation = dist - rA - rB;
        if (!(separation <= margin)) return std::nullopt;
        vec2 normal = dist > 1e-9f ? (d - c) / dist : vec2(0, 1);
        result = onePoint(normal, midpoint(c + normal * rA, d - normal * rB), separation, 0);
    } else if (nA == 1) {
        result = polygonCircle(local, a.verts[0], rA, margin);
        // polygonCircle's normal runs from polygon to disc, but here the disc is the first shape.
        if (result) result->normal = -result->normal;
    } else if (nB == 1) {
        result = polygonCircle(a, local.verts[0], rB, margin);
    } else {
        result = polygons(a, local, margin, slop);
    }
    if (!result) return std::nullopt;
    // The normal is a direction and is only rotated, while points also take the translation;
    // separations survive a rigid move unchanged.
    result->normal = poseA.rotation.rotate(result->normal);
    for (uint8_t i = 0; i < result->pointCount; ++i) result->points[i].point = poseA.transform(result->points[i].point);
    return result;
}

} // namespace quarn::Narrowphase2D
