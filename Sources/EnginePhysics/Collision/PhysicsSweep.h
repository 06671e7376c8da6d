/*
 * Sweeps a world-space convex along a translation and reports a hit for each triangle, compound
 * part or single convex it meets. Compounds recurse with the pose composed down to the part.
 * Triangles and convexes are written over the shared scratch shapes, so calls using the same
 * scratch must not overlap. Hits arrive in visiting order, not by fraction, so the receiver has to
 * pick the nearest.
 */
#pragma once
// The sweep of a convex against one target shape, shared by the shape
// queries and continuous collision. Included by PhysicsWorld.h.
#include "EnginePhysics/World/PhysicsWorld.h"

namespace quarn {

template <class Report>
void PhysicsWorld::castAgainst(const Shape& target, const Pose& targetPose, const WorldConvex& swept,
                               const vec3& translation, const AABB& sweptBox, Report&& report) const {
    constexpr float tolerance = 0.001f;
    if (const auto* mesh = target.as<Shape::Mesh>()) {
        WorldConvex& triangle = scratch_.triangle;
        if (!triangle.poly) triangle.poly.emplace();
        triangle.radius = 0;
        // Only triangles near the sweep are posed into world space, since the swept box is first
        // taken into the mesh's frame.
        mesh->mesh->forEachTriangle(Narrowphase::localBounds(sweptBox, targetPose), [&](int64_t t) {
            auto local = mesh->mesh->triangle(t);
            vec3 a = targetPose.transform(local[0]), b = targetPose.transform(local[1]),
                 c = targetPose.transform(local[2]);
            ConvexPolyhedron::assignTriangle(a, b, c, *triangle.poly);
            triangle.points = triangle.poly->vertices;
            if (auto hit = castConvex(swept, translation, triangle, tolerance))
                report(SweepHit{hit->fraction, hit->point, hit->normal, t});
        });
        return;
    }
    if (const auto* compound = target.as<Shape::Compound>()) {
        for (const Shape::Part& part : compound->parts)
            castAgainst(*part.shape, detail::composedPose(targetPose, part.pose), swept, translation, sweptBox,
                        report);
        return;
    }
    if (!WorldConvex::assign(target, targetPose, scratch_.target)) return;
    if (auto hit = castConvex(swept, translation, scratch_.target, tolerance))
        report(SweepHit{hit->fraction, hit->point, hit->normal, std::nullopt});
}

} // namespace quarn
