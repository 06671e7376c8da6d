/*
 * Collides shapes that may be meshes or compounds by breaking them down into pairs of convexes.
 * The shape overload takes compounds apart recursively and sends a mesh to the mesh overload,
 * which tests nearby triangles one by one. Contacts run from a to b throughout, so results
 * computed with the sides swapped are flipped before they are returned. Each level that gathers
 * contacts from several pieces reduces them again.
 */
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/Shape.h"

#include <cmath>

namespace quarn::Narrowphase {

namespace {

Pose partPose(const Pose& pose, const Shape::Part& part) { return detail::composedPose(pose, part.pose); }

// A contact on an internal edge of the mesh (one whose neighbour does not
// fall away) is rebuilt along the face normal, so convexes slide over
// coplanar seams instead of catching on them.
ContactPoint smoothInternalEdge(const ContactPoint& contact, const TriangleMesh& mesh, const Pose& pose,
                                int64_t triangle, const std::array<vec3, 3>& c, const WorldConvex& convex) {
    vec3 f = normalize(cross(c[1] - c[0], c[2] - c[0]));
    // Turns the face normal to the side the contact pushes towards, so a triangle hit from behind
    // is treated the same way.
    if (dot(contact.normal, f) < 0) f = -f;
    if (dot(contact.normal, f) >= 0.9999f) return contact;
    // Tolerances scale with the triangle, with a floor of 0.001 for tiny ones. Squaring onEdge
    // matches the squared distance it is compared with.
    float size = std::max({length(c[1] - c[0]), length(c[2] - c[0]), 0.001f});
    float onEdge = (size * 1e-4f) * (size * 1e-4f);
    bool anyEdge = false;
    for (int i = 0; i < 3; ++i) {
        const vec3& from = c[size_t(i)];
        const vec3& to = c[size_t((i + 1) % 3)];
        // A contact near a corner can lie on two edges; it is rebuilt only if both pass the checks
        // below.
        if (!(lengthSquared(contact.pointA - closestPointOnSegment(contact.pointA, from, to)) < onEdge)) continue;
        anyEdge = true;
        int64_t far = mesh.edgeNeighbors()[size_t(3 * triangle + i)];
        // No neighbour means an open border of the mesh, where the edge is real and its contact
        // stands.
        if (far < 0) return contact;
        vec3 w = pose.transform(mesh.vertices()[size_t(far)]);
        // The neighbour's far vertex lies behind the face plane, so the edge sticks out and the
        // convex may rest on it.
        if (dot(f, w - from) < -0.001f * size) return contact;
    }
    if (!anyEdge) return contact;
    const vec3* deepest = &convex.points[0];
    for (const vec3& s : convex.points)
        if (dot(f, s) < dot(f, *deepest)) deepest = &s;
    // The convex's lowest surface point along f becomes pointB and its projection onto the
    // triangle's plane pointA. A sphere of radius 0.5 centred 0.45 above the plane gives d =
    // -0.05.
    vec3 q = *deepest - f * convex.radius;
    float d = dot(f, q - c[0]);
    return {q - f * d, q, f, d};
}

} // namespace

ContactList collide(const TriangleMesh& mesh, const Pose& pose, const WorldConvex& convex, float margin) {
    // The points are just the core of the convex, so the box grows by its radius as well as the
    // margin.
    AABB query = AABB::enclosing(convex.points).expanded(margin + convex.radius);
    // One triangle convex per thread, overwritten for each triangle, so a
    // warm query allocates nothing per triangle.
    thread_local WorldConvex triangle{{}, 0, ConvexPolyhedron()};
    ContactList points;
    mesh.forEachTriangle(localBounds(query, pose), [&](int64_t t) {
        auto local = mesh.triangle(t);
        std::array<vec3, 3> c = {pose.transform(local[0]), pose.transform(local[1]), pose.transform(local[2])};
        triangle.points.assign(c.begin(), c.end());
        ConvexPolyhedron::assignTriangle(c[0], c[1], c[2], *triangle.poly);
        // The triangle goes in as side A, so the normals point from the mesh to the convex.
        for (const ContactPoint& contact : collide(triangle, convex, margin))
            points.push_back(smoothInternalEdge(contact, mesh, pose, t, c, convex));
    });
    return reduce(points);
}

ContactList collide(const Shape& a, const Pose& poseA, const Shape& b, const Pose& poseB, float margin) {
    // The order of the cases matters: with compound a split up first, the mesh branch for b can
    // meet only a mesh or a convex as a.
    if (const auto* compound = a.as<Shape::Compound>()) {
        ContactList points;
        for (const Shape::Part& part : compound->parts)
            for (const ContactPoint& c : collide(*part.shape, partPose(poseA, part), b, poseB, margin)) points.push_back(c);
        return reduce(points);
    }
    if (const auto* mesh = b.as<Shape::Mesh>()) {
        // Two meshes produce no contacts.
        if (a.as<Shape::Mesh>()) return {};
        std::optional<WorldConvex> convex = WorldConvex::make(a, poseA);
        if (!convex) return {};
        ContactList points = collide(*mesh->mesh, poseB, *convex, margin);
        // The mesh overload reports the mesh as side A, but here it is b.
        flip(points);
        return points;
    }
    // This also serves a mesh a, which is paired with each part of b in turn.
    if (const auto* compound = b.as<Shape::Compound>()) {
        ContactList points;
        for (const Shape::Part& part : compound->parts)
            for (const ContactPoint& c : collide(a, poseA, *part.shape, partPose(poseB, part), margin)) points.push_back(c);
        return reduce(points);
    }
    if (const auto* mesh = a.as<Shape::Mesh>()) {
        std::optional<WorldConvex> convex = WorldConvex::make(b, poseB);
        if (!convex) return {};
        return collide(*mesh->mesh, poseA, *convex, margin);
    }
    std::optional<WorldConvex> ca = WorldConvex::make(a, poseA), cb = WorldConvex::make(b, poseB);
    return collide(*ca, *cb, margin);
}

} // namespace quarn::Narrowphase
