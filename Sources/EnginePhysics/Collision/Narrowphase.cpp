/*
 * Finds the contact points between two convexes given as core points with a radius, or as
 * polyhedra. Spheres and capsules are reduced to distances between points and segments; two
 * polyhedra go through a separating-axis test, and then either the touching edges or a clipped
 * face supplies the contacts. A rounded shape against a polyhedron uses the closest points while
 * the core is outside and separating axes once it touches. Normals point from the first shape to
 * the second, and separation is negative when they overlap. Face contacts between polyhedra are
 * cut down to four at most by reduce.
 */
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include <cmath>

namespace quarn::Narrowphase {

namespace {

using Polygon = InlineList<vec3, 32>;

// The separation is the same from both sides, so it keeps its sign.
ContactPoint flipped(const ContactPoint& c) { return {c.pointB, c.pointA, -c.normal, c.separation}; }

// A zero vector stays zero instead of being divided by its length. A clip plane made from a
// zero-length edge then cuts nothing away.
vec3 normalizedOrRaw(const vec3& v) { return length(v) > 0 ? normalize(v) : v; }

/// Whether an edge axis (or the second face) beats the reference face's
/// separation by more than the tolerance, 5% of it plus 5 mm, on either side
/// of zero: parallel faces apart within the margin give edge axes that tie
/// with the face, and the face must keep them.
bool clearlyBeyond(float separation, float reference) {
    // For a reference of -0.1 the bar is -0.095 + 0.005 = -0.09; for 0.1 it is 0.105 + 0.005 =
    // 0.11. The factor changes with the sign because 1.05 times a negative value would lower the
    // bar.
    return separation > (reference < 0 ? 0.95f * reference : 1.05f * reference) + 0.005f;
}

ContactList roundedVsRounded(const WorldConvex& a, const WorldConvex& b, float margin) {
    const float rA = a.radius, rB = b.radius;
    // A sphere has one core point, so its front and back coincide; a capsule has the two ends of
    // its segment.
    const vec3 A0 = a.points.front(), A1 = a.points.back(), B0 = b.points.front(), B1 = b.points.back();
    // Two spheres need no segment search: their centres are the closest points.
    const bool spheres = a.points.size() == 1 && b.points.size() == 1;
    auto [g, f] = spheres ? std::pair(A0, B0) : closestPointsBetweenSegments(A0, A1, B0, B1);
    float dist = length(f - g);
    if (!(dist <= margin + rA + rB)) return {};
    const bool capsuleA = a.points.size() == 2, capsuleB = b.points.size() == 2;
    vec3 n;
    // Cores that meet give no direction, so the normal is taken across capsule A's axis, or as +y
    // when A is a sphere.
    if (dist > 1e-6f)
        n = (f - g) / dist;
    else
        n = capsuleA ? tangentBasis(normalize(A1 - A0)).first : vec3(0, 1, 0);

    if (capsuleA && capsuleB && dist > 1e-6f) {
        vec3 da = A1 - A0;
        float da2 = dot(da, da);
        // Capsules within about 11 degrees of parallel may lie along each other, where a single
        // contact would let them rock.
        if (da2 > 1e-10f && std::fabs(dot(normalize(da), normalize(B1 - B0))) > 0.98f) {
            // Places B's ends on A's segment, where 0 is A0 and 1 is A1, and cuts them to that
            // range. With A from 0 to 2 and B from 1 to 4 on one line, t runs from 0.5 to 2, so lo
            // = 0.5, hi = 1 and the overlap is 1 long. Segments that miss each other give hi < lo
            // and fail the length test.
            float t0 = dot(B0 - A0, da) / da2, t1 = dot(B1 - A0, da) / da2;
            float lo = std::max(std::min(t0, t1), 0.0f), hi = std::min(std::max(t0, t1), 1.0f);
            if (std::sqrt(da2) * (hi - lo) > 0.01f) {
                ContactList points;
                for (float s : {lo, hi}) {
                    vec3 pa = A0 + s * da;
                    vec3 q = closestPointOnSegment(pa, B0, B1);
                    float u = length(q - pa);
                    float sep = u - (rA + rB);
                    if (sep > margin) continue;
                    vec3 m = u > 1e-6f ? (q - pa) / u : n;
                    points.push_back({pa + m * rA, q - m * rB, m, sep});
                }
                // If one end was beyond the margin, the single closest pair below is used instead.
                if (points.size() == 2) return points;
            }
        }
    }
    // Two spheres of radius 0.5 with centres 1.2 apart give a separation of 0.2.
    return {{g + n * rA, f - n * rB, n, dist - (rA + rB)}};
}

// The segment p-q cut to the side planes of face `face` of `poly`: empty,
// one point or two.
Polygon clipSegment(vec3 p, vec3 q, const ConvexPolyhedron::Face& face, const ConvexPolyhedron& poly) {
    size_t n = face.indices.size();
    for (size_t k = 0; k < n; ++k) {
        vec3 v = poly.vertices[face.indices[k]], next = poly.vertices[face.indices[(k + 1) % n]];
        // For a counter-clockwise loop this points out of the face, so positive u or w means that
        // end is outside this side.
        vec3 s = normalizedOrRaw(cross(next - v, face.normal));
        float u = dot(s, p) - dot(s, v), w = dot(s, q) - dot(s, v);
        if (u > 0 && w > 0) return {};
        // Moves the outer end to the crossing: with u = 1 and w = -3, p goes 1/4 of the way to q.
        // The other end is not outside, so the divisor cannot be zero.
        if (u > 0)
            p = p + (q - p) * (u / (u - w));
        else if (w > 0)
            q = q + (p - q) * (w / (w - u));
    }
    if (lengthSquared(q - p) < 1e-12f) return {p};
    return {p, q};
}

ContactPoint faceContactPoint(const vec3& q, const ConvexPolyhedron::Face& face, float r) {
    float h = dot(face.normal, q) - face.offset;
    // The rounded shape is side A: its surface point lies r below the core point, and pointB is
    // the core point projected onto the face plane. With h = 0.4 and r = 0.5 the separation is
    // -0.1.
    return {q - face.normal * r, q - face.normal * h, -face.normal, h - r};
}

// Contacts of a sphere or capsule, as side A, with a polyhedron. The distance between core and
// polyhedron decides the method: above 1e-4 the closest points give a reliable normal, below it
// the normal has to come from separating axes. The radius may therefore overlap the polyhedron by
// almost its full length before the second method is needed.
ContactList roundedVsPoly(const WorldConvex& a, const ConvexPolyhedron& P, float margin) {
    const float r = a.radius;
    const bool capsule = a.points.size() == 2;
    const vec3 A0 = a.points.front(), A1 = a.points.back();
    GJKResult g = gjkDistance(a.points, P.vertices);
    const float w = g.distance;
    if (!(w <= margin + r)) return {};

    if (w > 1e-4f) {
        vec3 n = (g.pointB - g.pointA) / w;
        if (capsule) {
            size_t best = 0;
            float bestFacing = 0;
            for (size_t i = 0; i < P.faces.size(); ++i) {
                float facing = -dot(n, P.faces[i].normal);
                if (i == 0 || facing > bestFacing) {
                    bestFacing = facing;
                    best = i;
                }
            }
            const auto& F = P.faces[best];
            // The normal must agree with the face and the capsule must lie nearly flat on it, each
            // within about 12 degrees. The two ends of the clipped segment then support it;
            // otherwise the single closest pair is used.
            if (bestFacing > 0.98f && std::fabs(dot(normalize(A1 - A0), F.normal)) < 0.2f) {
                Polygon cut = clipSegment(A0, A1, F, P);
                if (cut.size() == 2) {
                    ContactList points;
                    for (const vec3& q : cut) {
                        ContactPoint c = faceContactPoint(q, F, r);
                        if (c.separation <= margin) points.push_back(c);
                    }
                    if (!points.empty()) return points;
                }
            }
        }
        return {{g.pointA + n * r, g.pointB, n, w - r}};
    }

    // The core touches or enters the polyhedron: separating axes.
    size_t faceIndex = 0;
    float sF = 0;
    for (size_t i = 0; i < P.faces.size(); ++i) {
        const auto& face = P.faces[i];
        float lowest = dot(face.normal, a.points[0]);
        for (const vec3& p : a.points) lowest = std::min(lowest, dot(face.normal, p));
        float s = lowest - r - face.offset;
        // Keeps the face with the greatest separation, which is the shortest way out. Separations
        // are usually negative here, so the first face is taken whatever its value instead of
        // competing with the initial 0.
        if (i == 0 || s > sF) {
            sF = s;
            faceIndex = i;
        }
    }
    if (capsule) {
        bool haveEdge = false;
        float bestSeparation = 0;
        vec3 bestAxis;
        uint32_t bestDirection = 0;
        // Just a capsule has a core edge to cross with the polyhedron's edges; for a sphere the
        // face axes decide.
        for (uint32_t e = 0; e < P.edgeDirections.size(); ++e) {
            vec3 axis = cross(A1 - A0, P.edgeDirections[e]);
            // A capsule parallel to the edge gives no cross product, and the face axes cover that
            // case.
            if (length(axis) < 1e-5f) continue;
            axis = normalize(axis);
            float c0 = std::min(dot(axis, A0), dot(axis, A1)), c1 = std::max(dot(axis, A0), dot(axis, A1));
            float p0 = dot(axis, P.vertices[0]), p1 = p0;
            for (const vec3& v : P.vertices) {
                p0 = std::min(p0, dot(axis, v));
                p1 = std::max(p1, dot(axis, v));
            }
            // sPlus is the gap if the capsule lies on the positive side of the axis, sMinus the
            // gap if the polyhedron does. Negating the axis in the first case makes it point from
            // the capsule to the polyhedron.
            float sPlus = c0 - r - p1, sMinus = p0 - (r + c1);
            float separation = sMinus;
            if (sPlus > sMinus) {
                axis = -axis;
                separation = sPlus;
            }
            if (!haveEdge || separation > bestSeparation) {
                haveEdge = true;
                bestSeparation = separation;
                bestAxis = axis;
                bestDirection = e;
            }
        }
        if (haveEdge && clearlyBeyond(bestSeparation, sF)) {
            const ConvexPolyhedron::Edge* chosen = nullptr;
            float lowest = 0;
            // Several edges share the winning direction. The one facing the capsule has the lowest
            // projection, and one end is enough to measure it because the edge is perpendicular to
            // the axis.
            for (const auto& edge : P.edges) {
                if (edge.direction != bestDirection) continue;
                float projection = dot(bestAxis, P.vertices[edge.a]);
                if (!chosen || projection < lowest) {
                    chosen = &edge;
                    lowest = projection;
                }
            }
            if (chosen) {
                auto [qa, qb] = closestPointsBetweenSegments(A0, A1, P.vertices[chosen->a], P.vertices[chosen->b]);
                return {{qa + bestAxis * r, qb, bestAxis, dot(bestAxis, qb - qa) - r}};
            }
        }
    }
    const auto& F = P.faces[faceIndex];
    Polygon cut;
    if (capsule) cut = clipSegment(A0, A1, F, P);
    // Holds for a sphere, which is not clipped, and for a capsule whose segment misses the face's
    // side planes; the core points themselves are used then.
    if (cut.empty()) {
        for (const vec3& p : a.points) cut.push_back(p);
    }
    ContactList points;
    for (const vec3& q : cut) points.push_back(faceContactPoint(q, F, r));
    return points;
}

/// A polyhedron's vertices four to a set of lanes, the last set padded with
/// the first vertex, so projecting them onto an axis takes a quarter of the
/// scalar products.
struct VertexLanes {
    // 16 groups of four hold 64 vertices, the most a hull can have, so these lists stay off the
    // heap for hulls and boxes.
    InlineList<Vec3Lanes, 16> groups;

    explicit VertexLanes(const std::vector<vec3>& vertices) {
        for (size_t i = 0; i < vertices.size(); i += 4) {
            Vec3Lanes g;
            // Repeating a vertex cannot change a minimum or maximum. Six vertices fill the groups
            // 0 1 2 3 and 4 5 0 0.
            for (uint32_t k = 0; k < 4; ++k) g.set(k, vertices[i + k < vertices.size() ? i + k : 0]);
            groups.push_back(g);
        }
    }

    /// The least and the greatest of axis·v over the vertices.
    std::pair<float, float> range(const vec3& axis) const {
        // Keeps four running minima and maxima and combines them at the end. There must be at
        // least one vertex, since groups[0] is read first.
        const Vec3Lanes a = Vec3Lanes::splat(axis);
        Lanes lo = dot(a, groups[0]), hi = lo;
        for (size_t i = 1; i < groups.size(); ++i) {
            const Lanes d = dot(a, groups[i]);
            lo = lanesMin(lo, d);
            hi = lanesMax(hi, d);
        }
        return {std::min({lo[0], lo[1], lo[2], lo[3]}), std::max({hi[0], hi[1], hi[2], hi[3]})};
    }
};

struct BestFace {
    size_t index = 0;
    float separation = 0;
};

// Measures, for each face of A, how far the nearest vertex of B lies in front of it, and keeps the
// largest value. Two boxes with half extents 1 and centres 2.1 apart along x give 1.1 - 1 = 0.1 on
// A's +x face, while the y and z faces give -2.
BestFace bestFace(const ConvexPolyhedron& A, const VertexLanes& B) {
    BestFace best;
    for (size_t i = 0; i < A.faces.size(); ++i) {
        const auto& face = A.faces[i];
        float s = B.range(face.normal).first - face.offset;
        if (i == 0 || s > best.separation) best = {i, s};
    }
    return best;
}

// Cuts a polygon to the half-space normal·x <= offset, walking its sides in order, so the loop
// keeps its winding. The result is empty when the whole polygon lies outside.
Polygon clip(const Polygon& points, const vec3& normal, float offset) {
    Polygon out;
    size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const vec3& d = points[i];
        const vec3& c = points[(i + 1) % n];
        float e = dot(normal, d) - offset, f = dot(normal, c) - offset;
        if (e <= 0) out.push_back(d);
        // The strict comparisons skip a corner exactly on the plane, which was already kept above
        // and would otherwise appear twice. For e = -1 and f = 3 the new point is 1/4 of the way
        // from d to c.
        if ((e < 0 && f > 0) || (e > 0 && f < 0)) out.push_back(d + (c - d) * (e / (e - f)));
    }
    return out;
}

ContactList faceContact(const ConvexPolyhedron& R, size_t k, const ConvexPolyhedron& I, float margin) {
    const auto& reference = R.faces[k];
    const vec3 n = reference.normal;
    size_t incident = 0;
    float mostOpposed = 0;
    for (size_t i = 0; i < I.faces.size(); ++i) {
        float d = dot(n, I.faces[i].normal);
        if (i == 0 || d < mostOpposed) {
            mostOpposed = d;
            incident = i;
        }
    }
    Polygon polygon;
    for (uint32_t index : I.faces[incident].indices) polygon.push_back(I.vertices[index]);
    size_t count = reference.indices.size();
    for (size_t e = 0; e < count && !polygon.empty(); ++e) {
        vec3 v = R.vertices[reference.indices[e]], next = R.vertices[reference.indices[(e + 1) % count]];
        vec3 t = normalizedOrRaw(cross(next - v, n));
        // The 0.002 of slack keeps corners that are flush with the reference's sides, as with
        // equal stacked boxes, from being lost to rounding.
        polygon = clip(polygon, t, dot(t, v) + 0.002f);
    }
    ContactList points;
    for (const vec3& c : polygon) {
        float d = dot(n, c) - reference.offset;
        if (d <= margin) points.push_back({c - n * d, c, n, d});
    }
    return reduce(points);
}

ContactList polyVsPoly(const ConvexPolyhedron& A, const ConvexPolyhedron& B, float margin) {
    const VertexLanes lanesA(A.vertices), lanesB(B.vertices);
    BestFace fa = bestFace(A, lanesB);
    // One axis with a gap beyond the margin proves there is no contact, so the cheaper face tests
    // run before the edge pairs.
    if (fa.separation > margin) return {};
    BestFace fb = bestFace(B, lanesA);
    if (fb.separation > margin) return {};

    bool haveEdge = false;
    float bestSeparation = 0;
    vec3 bestAxis;
    uint32_t bestA = 0, bestB = 0;
    for (uint32_t i = 0; i < A.edgeDirections.size(); ++i) {
        for (uint32_t j = 0; j < B.edgeDirections.size(); ++j) {
            vec3 axis = cross(A.edgeDirections[i], B.edgeDirections[j]);
            // Parallel edges span no axis; the face normals cover that case.
            if (length(axis) < 1e-4f) continue;
            axis = normalize(axis);
            auto [a0, a1] = lanesA.range(axis);
            auto [b0, b1] = lanesB.range(axis);
            float separation = b0 - a1;
            // The larger gap tells on which side B lies, and the axis is turned to point from A to
            // B. pickEdge and the returned normal depend on that.
            if (a0 - b1 > b0 - a1) {
                separation = a0 - b1;
                axis = -axis;
            }
            if (separation > margin) return {};
            if (!haveEdge || separation > bestSeparation) {
                haveEdge = true;
                bestSeparation = separation;
                bestAxis = axis;
                bestA = i;
                bestB = j;
            }
        }
    }
    if (haveEdge && clearlyBeyond(bestSeparation, std::max(fa.separation, fb.separation))) {
        auto pickEdge = [&](const ConvexPolyhedron& P, uint32_t direction, bool largest) {
            const ConvexPolyhedron::Edge* chosen = nullptr;
            float best = 0;
            for (const auto& edge : P.edges) {
                if (edge.direction != direction) continue;
                float projection = dot(bestAxis, P.vertices[edge.a]);
                // Since the axis runs from A to B, the touching edge is A's farthest along it and
                // B's nearest.
                if (!chosen || (largest ? projection > best : projection < best)) {
                    chosen = &edge;
                    best = projection;
                }
            }
            return chosen ? *chosen : P.edges.front();
        };
        auto ea = pickEdge(A, bestA, true), eb = pickEdge(B, bestB, false);
        auto [qa, qb] = closestPointsBetweenSegments(A.vertices[ea.a], A.vertices[ea.b], B.vertices[eb.a], B.vertices[eb.b]);
        // Measured along the axis rather than as a length, so the value is negative when the edges
        // have passed each other.
        return {{qa, qb, bestAxis, dot(bestAxis, qb - qa)}};
    }
    // With nearly equal faces A stays the reference, so small movements do not switch the contacts
    // from one shape's face to the other's.
    if (clearlyBeyond(fb.separation, fa.separation)) {
        ContactList points = faceContact(B, fb.index, A, margin);
        flip(points);
        return points;
    }
    return faceContact(A, fa.index, B, margin);
}

} // namespace

void flip(ContactList& points) {
    for (ContactPoint& c : points) c = flipped(c);
}

ContactList collide(const WorldConvex& a, const WorldConvex& b, float margin) {
    if (a.poly && b.poly) return polyVsPoly(*a.poly, *b.poly, margin);
    if (b.poly) return roundedVsPoly(a, *b.poly, margin);
    // The mixed routine expects the rounded shape first, so the sides are swapped and the result
    // is flipped back.
    if (a.poly) {
        ContactList points = roundedVsPoly(b, *a.poly, margin);
        flip(points);
        return points;
    }
    return roundedVsRounded(a, b, margin);
}

// Picks up to four contacts that spread widely over the patch: an extreme point along a tangent,
// the point farthest from it, the one forming the largest triangle with both, and the one forming
// the largest triangle with a side of that triangle. Depth plays no part in the choice.
ContactList reduce(const ContactList& points) {
    const size_t n = points.size();
    if (n <= 4) return points;
    auto P = [&](size_t i) { return points[i].pointB; };
    auto argmax = [&](auto value, auto allowed) {
        size_t best = n;
        float bestValue = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!allowed(i)) continue;
            float v = value(i);
            // The first allowed point is taken whatever its value, and ties keep the lower index,
            // so the same input gives the same choice.
            if (best == n || v > bestValue) {
                best = i;
                bestValue = v;
            }
        }
        return best;
    };
    auto any = [](size_t) { return true; };
    vec3 t1 = tangentBasis(points[0].normal).first;
    size_t i0 = argmax([&](size_t i) { return dot(t1, P(i)); }, any);
    size_t i1 = argmax([&](size_t i) { return lengthSquared(P(i) - P(i0)); }, [&](size_t i) { return i != i0; });
    // The squared cross product is four times the squared triangle area, so it ranks the points as
    // the area would, without a square root.
    size_t i2 = argmax([&](size_t i) { return lengthSquared(cross(P(i1) - P(i0), P(i) - P(i0))); },
                       [&](size_t i) { return i != i0 && i != i1; });
    size_t i3 = argmax(
        [&](size_t i) {
            vec3 q = P(i);
            return std::max({lengthSquared(cross(P(i1) - P(i0), q - P(i0))),
                             lengthSquared(cross(P(i2) - P(i1), q - P(i1))),
                             lengthSquared(cross(P(i0) - P(i2), q - P(i2)))});
        },
        [&](size_t i) { return i != i0 && i != i1 && i != i2; });
    ContactList out;
    // Copies by index to keep the contacts in their original order rather than the order of
    // selection.
    for (size_t i = 0; i < n; ++i)
        if (i == i0 || i == i1 || i == i2 || i == i3) out.push_back(points[i]);
    return out;
}

AABB localBounds(const AABB& box, const Pose& pose) {
    Pose inverse = pose.inverse();
    vec3 c = inverse.transform(box.center());
    // Centre and half extents are carried over separately, because turning the two corners alone
    // would not enclose a rotated box. The result is aligned to the local axes and can be larger
    // than the box it came from.
    vec3 e = Mat3(inverse.rotation).transformExtent(box.halfExtent());
    return {c - e, c + e};
}

} // namespace quarn::Narrowphase
