/*
 * Builds convex solids as vertices, outward faces, shared edges and merged edge axes, moves them
 * by a pose and integrates their mass. The box and hull builders supply vertices and face loops,
 * and the two-list constructor derives edges, directions and centroid from them. The single
 * triangle fills the same fields by hand, so the two paths must keep the same edge order and
 * parallel threshold. Hulls come from testing the planes through point triples, after which hull2D
 * orders the points of each kept plane into a loop.
 */
#include "EnginePhysics/Collision/ConvexPolyhedron.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace quarn {

ConvexPolyhedron::ConvexPolyhedron(std::vector<vec3> vertices_, std::vector<Face> faces_)
    : vertices(std::move(vertices_)), faces(std::move(faces_)) {
    // The mean of the vertices, which need not be the centre of mass. It lies inside a convex
    // solid, and massProperties uses it as the apex of its tetrahedra. The divisor of 1 avoids
    // dividing by zero for an empty list.
    vec3 sum;
    for (const vec3& v : vertices) sum += v;
    centroid = sum / float(vertices.size() < 2 ? 1 : vertices.size());

    for (const Face& face : faces) {
        size_t n = face.indices.size();
        for (size_t k = 0; k < n; ++k) {
            // Two faces walk their common edge in opposite directions, so ordering the ends lets
            // the second visit find the first. A box has 6 * 4 = 24 face sides and ends up with 12
            // edges.
            uint32_t a = face.indices[k], b = face.indices[(k + 1) % n];
            uint32_t lo = std::min(a, b), hi = std::max(a, b);
            bool known = std::any_of(edges.begin(), edges.end(), [&](const Edge& e) { return e.a == lo && e.b == hi; });
            if (known) continue;
            vec3 d = normalize(vertices[hi] - vertices[lo]);
            uint32_t direction = 0;
            // Stops at the first stored axis within about 0.8 degrees of d. The absolute value
            // makes opposite directions count as one, so the 12 edges of a box share 3 directions
            // and a pair of boxes has 3 * 3 edge axes to test instead of 12 * 12.
            while (direction < edgeDirections.size() && !(std::fabs(dot(d, edgeDirections[direction])) > 0.9999f))
                ++direction;
            if (direction == edgeDirections.size()) edgeDirections.push_back(d);
            edges.push_back({lo, hi, direction});
        }
    }
}

ConvexPolyhedron ConvexPolyhedron::box(const vec3& h) {
    std::vector<vec3> v;
    // Bits 0, 1 and 2 of i choose the signs of x, y and z: corner 5 (binary 101) is (h.x, -h.y,
    // h.z). The index loops below depend on this numbering for their outward winding.
    for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
    std::vector<Face> f = {
        {{-1, 0, 0}, h.x, {0, 4, 6, 2}}, {{1, 0, 0}, h.x, {1, 3, 7, 5}}, {{0, -1, 0}, h.y, {0, 1, 5, 4}},
        {{0, 1, 0}, h.y, {2, 6, 7, 3}},  {{0, 0, -1}, h.z, {0, 2, 3, 1}}, {{0, 0, 1}, h.z, {4, 5, 7, 6}},
    };
    return {std::move(v), std::move(f)};
}

ConvexPolyhedron ConvexPolyhedron::triangle(const vec3& a, const vec3& b, const vec3& c) {
    ConvexPolyhedron out;
    assignTriangle(a, b, c, out);
    return out;
}

void ConvexPolyhedron::assignTriangle(const vec3& a, const vec3& b, const vec3& c, ConvexPolyhedron& out) {
    // What the general constructor derives for these two faces, written
    // directly: edges 0-1, 1-2, 0-2 with their directions.
    vec3 n = normalize(cross(b - a, c - a));
    out.vertices.assign({a, b, c});
    out.faces.resize(2);
    out.faces[0].normal = n;
    out.faces[0].offset = dot(n, a);
    out.faces[0].indices.assign({0, 1, 2});
    // The back face shares the plane, so its normal and offset both change sign, and its loop is
    // reversed to stay counter-clockwise seen from its own side.
    out.faces[1].normal = -n;
    out.faces[1].offset = -dot(n, a);
    out.faces[1].indices.assign({0, 2, 1});
    out.edges.clear();
    out.edgeDirections.clear();
    auto addEdge = [&](uint32_t lo, uint32_t hi) {
        vec3 d = normalize(out.vertices[hi] - out.vertices[lo]);
        uint32_t direction = 0;
        while (direction < out.edgeDirections.size() && !(std::fabs(dot(d, out.edgeDirections[direction])) > 0.9999f))
            ++direction;
        if (direction == out.edgeDirections.size()) out.edgeDirections.push_back(d);
        out.edges.push_back({lo, hi, direction});
    };
    addEdge(0, 1);
    addEdge(1, 2);
    addEdge(0, 2);
    out.centroid = (a + b + c) / 3.0f;
}

std::vector<vec3> ConvexPolyhedron::hull2D(const std::vector<vec3>& points, const vec3& normal) {
    auto [t1, t2] = tangentBasis(normal);
    struct Planar {
        float u, v;
        vec3 point;
    };
    std::vector<Planar> sorted;
    sorted.reserve(points.size());
    for (const vec3& p : points) sorted.push_back({dot(p, t1), dot(p, t2), p});
    // The chain below needs the points in order of u, with ties broken by v, so that one sweep
    // forward and one back go around the outline.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Planar& a, const Planar& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
    if (sorted.size() < 3) {
        std::vector<vec3> out;
        for (const Planar& p : sorted) out.push_back(p.point);
        return out;
    }
    // Twice the signed area of a, b, c in the (u, v) plane: positive for a left turn, zero for
    // points in line.
    auto turn = [](const Planar& a, const Planar& b, const Planar& c) {
        return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
    };
    std::vector<Planar> chain;
    // Each pass adds half of the outline, dropping the middle point wherever three in a row fail
    // to turn left. For the unit square, the forward pass drops (0,1) on reaching (1,0), since the
    // turn is -1, and leaves (0,0), (1,0); the backward pass adds (1,1), (0,1).
    auto pass = [&](auto begin, auto end) {
        size_t start = chain.size();
        for (auto it = begin; it != end; ++it) {
            // Counting from start keeps the second pass from removing points the first one
            // settled.
            while (chain.size() >= start + 2 && turn(chain[chain.size() - 2], chain.back(), *it) <= 1e-9f)
                chain.pop_back();
            chain.push_back(*it);
        }
        // The last point of a pass is the first of the other, so it is dropped here to appear once
        // in the loop.
        chain.pop_back();
    };
    pass(sorted.begin(), sorted.end());
    pass(sorted.rbegin(), sorted.rend());
    std::vector<vec3> out;
    for (const Planar& p : chain) out.push_back(p.point);
    return out;
}

std::optional<ConvexPolyhedron> ConvexPolyhedron::hull(const std::vector<vec3>& points) {
    std::vector<vec3> unique;
    // The limit applies before near duplicates are removed, so repeated points use up places among
    // the 64.
    for (size_t i = 0; i < std::min(points.size(), maximumHullPoints); ++i) {
        const vec3& p = points[i];
        bool near = std::any_of(unique.begin(), unique.end(), [&](const vec3& q) { return lengthSquared(p - q) < 1e-10f; });
        if (!near) unique.push_back(p);
    }
    if (unique.size() < 4) return std::nullopt;

    vec3 half = AABB::enclosing(unique).halfExtent();
    // The tolerance grows with the shape: a largest half extent of 2 gives 0.0002. Every on-plane
    // decision below uses this one value.
    float tol = 1e-4f * std::max({half.x, half.y, half.z});

    // A plane keeps the set of points within tol of it (at most 64, one bit
    // each). A nearly coplanar facet merges into a kept plane only when every
    // one of its points lies on that plane too: merging on the normals and
    // offsets alone dropped facets with a corner beyond tol, leaving holes.
    static_assert(maximumHullPoints <= 64);
    struct Plane {
        vec3 normal;
        float offset;
        uint64_t on;
    };
    std::vector<Plane> candidates;
    const size_t n = unique.size();
    // Tries each triple of points as a possible face plane against the whole set. The work grows
    // with the fourth power of n: 64 points make 41664 triples with 64 distances each, so this
    // belongs in shape building rather than in a per-step query.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                vec3 normal = cross(unique[j] - unique[i], unique[k] - unique[i]);
                // Points in line, or nearly so, define no plane.
                if (length(normal) < 1e-8f) continue;
                normal = normalize(normal);
                float d = dot(normal, unique[i]);
                bool above = false, below = false;
                uint64_t on = 0;
                for (size_t m = 0; m < n; ++m) {
                    float s = dot(normal, unique[m]) - d;
                    above |= s > tol;
                    below |= s < -tol;
                    if (std::fabs(s) <= tol) on |= uint64_t(1) << m;
                }
                // Points on both sides mean the plane cuts through the solid and cannot hold a
                // face. If instead everything lies above it, the plane is turned round to make the
                // normal point outward; the on bits stay valid because they test the absolute
                // distance.
                if (above && below) continue;
                if (above) {
                    normal = -normal;
                    d = -d;
                }
                // Different triples of one face give the same bit set. The four corners of a cube
                // face make four triples but leave one candidate.
                bool seen = std::any_of(candidates.begin(), candidates.end(), [&](const Plane& q) { return q.on == on; });
                if (!seen) candidates.push_back({normal, d, on});
            }
        }
    }
    std::vector<Plane> planes;
    for (const Plane& p : candidates) {
        // Drops a plane whose points are a strict subset of another's: bits 0111 go when 1111 is
        // present. Equal sets were already merged above, so two planes cannot remove each other.
        bool covered = std::any_of(candidates.begin(), candidates.end(),
                                   [&](const Plane& q) { return q.on != p.on && (p.on & ~q.on) == 0; });
        if (!covered) planes.push_back(p);
    }
    // A closed solid needs at least four faces. A flat set of points ends here, since one plane
    // holds the whole set and covers the rest.
    if (planes.size() < 4) return std::nullopt;

    std::vector<vec3> vertices;
    std::vector<Face> faces;
    for (const Plane& plane : planes) {
        std::vector<vec3> onPlane;
        for (size_t m = 0; m < n; ++m)
            if (plane.on & (uint64_t(1) << m)) onPlane.push_back(unique[m]);
        std::vector<vec3> loop = hull2D(onPlane, plane.normal);
        if (loop.size() < 3) continue;
        Face face{plane.normal, plane.offset, {}};
        for (const vec3& p : loop) {
            // Faces must share vertex indices, because the constructor recognises a common edge by
            // its index pair. Distinct input points are at least 1e-5 apart, so this 1e-6 radius
            // matches a point with itself and not with a neighbour.
            auto found = std::find_if(vertices.begin(), vertices.end(),
                                      [&](const vec3& v) { return lengthSquared(v - p) < 1e-12f; });
            if (found == vertices.end()) {
                vertices.push_back(p);
                face.indices.push_back(uint32_t(vertices.size() - 1));
            } else {
                face.indices.push_back(uint32_t(found - vertices.begin()));
            }
        }
        faces.push_back(std::move(face));
    }
    return ConvexPolyhedron(std::move(vertices), std::move(faces));
}

ConvexPolyhedron ConvexPolyhedron::transformed(const Pose& pose) const {
    ConvexPolyhedron out;
    transformInto(pose, out);
    return out;
}

void ConvexPolyhedron::transformInto(const Pose& pose, ConvexPolyhedron& out) const {
    // Copy-assignment keeps the capacity of `out`'s lists (and of each face's
    // index list), so a reused target stops allocating once it has held a
    // polyhedron this large.
    out.vertices = vertices;
    out.faces.resize(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        out.faces[i].indices = faces[i].indices;
        out.faces[i].normal = pose.rotation * faces[i].normal;
        // With x' = R x + p, the new offset is n'·x' = n·x + n'·p, so the normal must be rotated
        // first. A face at offset 1 facing +x, moved by 5 along x, gets offset 6, and the opposite
        // face gets 1 - 5 = -4.
        out.faces[i].offset = faces[i].offset + dot(pose.position, out.faces[i].normal);
    }
    out.edges = edges;
    out.edgeDirections = edgeDirections;
    for (vec3& v : out.vertices) v = pose.transform(v);
    for (vec3& d : out.edgeDirections) d = pose.rotation * d;
    out.centroid = pose.transform(centroid);
}

MassProperties ConvexPolyhedron::massProperties(float density) const {
    const vec3 o = centroid;
    float volume = 0;
    vec3 moment;
    Mat3 covariance;
    // K has 1/60 on the diagonal and 1/120 off it: A·K·Aᵀ integrates x·xᵀ over
    // the tetrahedron spanned by the columns of A.
    const Mat3 K({1.0f / 60, 1.0f / 120, 1.0f / 120}, {1.0f / 120, 1.0f / 60, 1.0f / 120},
                 {1.0f / 120, 1.0f / 120, 1.0f / 60});
    for (const Face& face : faces) {
        if (face.indices.size() < 3) continue;
        const vec3 q0 = vertices[face.indices[0]];
        // Splits the face into a fan around its first vertex; each fan triangle and o span one
        // tetrahedron. The outward winding makes det, six times the volume, positive when o is
        // inside.
        for (size_t k = 1; k + 1 < face.indices.size(); ++k) {
            vec3 a = q0 - o, b = vertices[face.indices[k]] - o, c = vertices[face.indices[k + 1]] - o;
            float det = dot(a, cross(b, c));
            volume += det / 6;
            // A tetrahedron's centre is (0 + a + b + c) / 4 relative to o, and times det / 6 that
            // gives the factor 1/24.
            moment += (a + b + c) * (det / 24);
            Mat3 A(a, b, c);
            covariance = covariance + (A * K * A.transpose()) * det;
        }
    }
    // Flat shapes such as the two-sided triangle enclose nothing and get zero mass and inertia.
    // The negated test also sends NaN volumes here.
    if (!(volume > 1e-12f)) return {0, o, Mat3::zero};
    float mass = density * volume;
    vec3 c = moment / volume;
    // Moves the second moments from o to the centre of mass; the inertia tensor is then trace * I
    // - cov. For a unit cube of mass 1, cov has 1/12 on the diagonal, so each moment is 3/12 -
    // 1/12 = 1/6.
    Mat3 cov = covariance * density - Mat3::outer(c, c) * mass;
    Mat3 inertia = Mat3::identity * cov.trace() - cov;
    return {mass, o + c, inertia};
}

} // namespace quarn
