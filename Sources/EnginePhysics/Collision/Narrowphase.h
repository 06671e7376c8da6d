#pragma once
#include "EnginePhysics/Collision/InlineList.h"
#include "EnginePhysics/Collision/WorldConvex.h"
#include "EnginePhysics/World/PhysicsMath.h"

namespace quarn {

class Shape;
class TriangleMesh;

/// A contact between two surfaces: `normal` points from the first shape to
/// the second; `separation` is positive while they are apart (speculative).
struct ContactPoint {
    vec3 pointA, pointB;
    vec3 normal;
    float separation = 0;
    friend bool operator==(const ContactPoint&, const ContactPoint&) = default;
};

/// Contact points of one shape pair. In place up to 16 points: a convex pair
/// never has more, so the convex query allocates nothing.
using ContactList = InlineList<ContactPoint, 16>;

/// Stateless contact generation; every function is safe on any thread.
namespace Narrowphase {

/// Two posed shapes, expanding compounds and running convexes against mesh
/// triangles with internal-edge smoothing; at most four points.
ContactList collide(const Shape& a, const Pose& poseA, const Shape& b, const Pose& poseB, float margin);
/// Two world convexes closer than `margin`.
ContactList collide(const WorldConvex& a, const WorldConvex& b, float margin);
/// A triangle mesh at `pose` (the first shape of the points) against a world
/// convex, with internal-edge smoothing.
ContactList collide(const TriangleMesh& mesh, const Pose& pose, const WorldConvex& convex, float margin);
/// At most four of the points, in their input order.
ContactList reduce(const ContactList& points);
/// The box, in the pose's local frame, around a world box.
AABB localBounds(const AABB& box, const Pose& pose);

/// Swaps the roles of the two shapes.
void flip(ContactList& points);

} // namespace Narrowphase

} // namespace quarn
