/*
 * Answers ray casts, shape sweeps and overlap questions about the bodies in the world, and
 * collects contacts against one body. The queries over the world first check their input, then
 * walk the body tree with a cheap box test, drop bodies that the filter refuses, and run an exact
 * shape test on what is left. Rays are moved into the space of each shape, while sweeps and
 * overlaps turn the query shape into a world-space convex. Those convexes live in the shared
 * buffers of scratch_, so one stays valid only until the next call that fills the same buffer.
 * Ties and result lists are ordered by body, so answers don't hang on the shape of the tree.
 */
#include "EnginePhysics/World/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

constexpr float rayCap = 1e9f;

// Infinity and NaN both become the cap, so later comparisons against the limit work with an
// ordinary number. A finite distance passes unchanged, even one above the cap.
float cappedDistance(float maxDistance) { return std::isfinite(maxDistance) ? maxDistance : rayCap; }

// A zero lane gives an infinity, which the slab test relies on: with the origin between the two
// planes the parameters are -inf and +inf and constrain nothing, with it outside they share a sign
// and the box is missed.
vec3 inverseOf(const vec3& d) { return {1 / d.x, 1 / d.y, 1 / d.z}; }

// Queries never fail: a NaN or infinite origin, direction, pose or size, or
// one beyond the world's coordinates, finds nothing.
bool usable(const vec3& p) {
    return isFinite(p) && std::fabs(p.x) <= PhysicsWorld::maxCoordinate &&
           std::fabs(p.y) <= PhysicsWorld::maxCoordinate && std::fabs(p.z) <= PhysicsWorld::maxCoordinate;
}
bool usable(const Quat& q) { return isFinite(q.imaginary()) && std::isfinite(q.w()); }
bool usable(const Pose& p) { return usable(p.position) && usable(p.rotation); }
bool usable(const Ray& ray) { return usable(ray.origin) && usable(ray.direction); }
bool usableSize(float size) { return std::isfinite(size) && std::fabs(size) <= Shape::maximumSize; }

/// Walks the tree from the root, testing each popped node with `passes` and
/// handing leaves' items to `leaf`; right children are pushed before left
/// ones, so the left subtree comes first. The stack lives in place.
template <class Passes, class Leaf>
void walk(const AABBTree& tree, Passes&& passes, Leaf&& leaf) {
    // A negative root means an empty tree, and indexing the nodes with it would read out of range.
    if (tree.root < 0) return;
    detail::NodeStack stack;
    stack.push(tree.root);
    while (!stack.empty()) {
        const AABBTree::Node& node = tree.nodes[size_t(stack.pop())];
        // The test runs when a node is popped, not when it is pushed, so a caller whose limit
        // shrinks during the walk also prunes nodes that were already waiting on the stack.
        if (!passes(node.box)) continue;
        if (node.isLeaf()) {
            leaf(node.item);
            continue;
        }
        stack.push(node.right);
        stack.push(node.left);
    }
}

bool smallerID(const BodyID& a, const BodyID& b) { return a < b; }

/// Whether `candidate` replaces `best`: nearer, or as near with a smaller body.
bool better(const RaycastHit& candidate, const std::optional<RaycastHit>& best) {
    // Distances are compared exactly. If two bodies are both hit at 4.0, the smaller id wins
    // whichever was visited first, so the result does not depend on the order of the walk.
    return !best || candidate.distance < best->distance ||
           (candidate.distance == best->distance && smallerID(candidate.body, best->body));
}

} // namespace

bool PhysicsWorld::accepts(int64_t index, const QueryFilter& filter) const {
    const Body& b = bodies[size_t(index)];
    // Callers dereference the body's shape without a check once this has passed, so the shape test
    // here must stay.
    if (!b.isAlive || !bodyScene[size_t(index)].shape) return false;
    // One shared bit is enough to match. A body whose layer is 0 shares no bit with any mask and
    // is never found.
    if ((b.layer & filter.mask) == 0) return false;
    if (b.isTrigger && !filter.includeTriggers) return false;
    // Both index and generation must match, so an id kept from an earlier body does not exclude a
    // newer one that has taken over its slot.
    for (const BodyID& excluded : filter.excluding)
        if (excluded.index == uint32_t(index) && excluded.generation == b.generation) return false;
    return true;
}

RaycastHit PhysicsWorld::hitOf(int64_t index, const vec3& point, const vec3& normal, float distance,
                               std::optional<int64_t> triangle) const {
    return {idOf(index), bodyScene[size_t(index)].entity, point, normal, distance, triangle};
}

// Sorts the caller's list in place, so the ids come out in index order and not in the order of the
// tree walk.
std::vector<BodyID> PhysicsWorld::idsOf(std::vector<int64_t>& indices) const {
    std::sort(indices.begin(), indices.end());
    std::vector<BodyID> out;
    out.reserve(indices.size());
    for (int64_t i : indices) out.push_back(idOf(i));
    return out;
}

// MARK: Rays

std::optional<PhysicsWorld::LocalRayHit> PhysicsWorld::raySphere(const vec3& o, const vec3& d, const vec3& c,
                                                                 float r) {
    // Solves |m + d·t| = r for the nearer root. The squared length of d is left out of the
    // quadratic, so d must be unit length. For o = (0, 0, -5), d = (0, 0, 1), a centre at the
    // origin and r = 1: k = 24, b = -5, disc = 1, t = 5 - 1 = 4, and the normal is (0, 0, -1). No
    // maximum distance is applied here; callers compare t themselves.
    vec3 m = o - c;
    float k = dot(m, m) - r * r;
    // An origin inside or on the sphere hits at distance 0. There is no entry point to take a
    // normal from, so the normal faces back along the ray.
    if (k <= 0) return LocalRayHit{0, -d, std::nullopt};
    float b = dot(m, d);
    float disc = b * b - k;
    // From outside, b > 0 means the ray moves away from the centre, and a negative disc means its
    // line passes the sphere by.
    if (b > 0 || disc < 0) return std::nullopt;
    float t = -b - std::sqrt(disc);
    return LocalRayHit{t, normalize(m + d * t), std::nullopt};
}

std::optional<PhysicsWorld::LocalRayHit> PhysicsWorld::rayCapsule(const vec3& o, const vec3& d, const vec3& a,
                                                                  const vec3& b, float r) {
    // The inside test covers the whole capsule at once and has to come first: the steps below look
    // for entry points and expect an origin outside.
    if (lengthSquared(o - closestPointOnSegment(o, a, b)) <= r * r) return LocalRayHit{0, -d, std::nullopt};
    std::optional<LocalRayHit> best;
    // The two end spheres are tried first, and the side wall replaces their hit only when it is
    // nearer.
    for (const vec3& end : {a, b})
        if (auto hit = raySphere(o, d, end, r); hit && (!best || hit->t < best->t)) best = hit;
    vec3 w = b - a;
    float e = dot(w, w);
    if (e > 1e-12f) {
        // Removing the part along the axis turns the side wall into a circle in the plane across
        // it. With a = (0, -1, 0), b = (0, 1, 0), r = 0.5, o = (-3, 0, 0) and d = (1, 0, 0): A =
        // 1, B = -3, C = 8.75, disc = 0.25, so t = 2.5. The hit lies at s = 0.5, halfway up the
        // axis, with normal (-1, 0, 0).
        vec3 dPerp = d - w * (dot(d, w) / e);
        vec3 oa = o - a;
        vec3 mPerp = oa - w * (dot(oa, w) / e);
        float A = dot(dPerp, dPerp), B = dot(dPerp, mPerp), C = dot(mPerp, mPerp) - r * r;
        float disc = B * B - A * C;
        // A near zero means the ray runs along the axis. It can then only enter through an end
        // sphere, and dividing by A would blow up.
        if (A > 1e-12f && disc >= 0) {
            float t = (-B - std::sqrt(disc)) / A;
            // A negative t puts the wall entry behind the origin. This happens when the origin is
            // beyond an end but within the infinite cylinder, where the end spheres give the
            // answer.
            if (t >= 0) {
                vec3 p = o + d * t;
                float s = dot(p - a, w) / e;
                // The wall equation describes an endless cylinder; only hits between the two ends
                // belong to the capsule.
                if (s >= 0 && s <= 1 && (!best || t < best->t))
                    best = LocalRayHit{t, normalize(p - (a + w * s)), std::nullopt};
            }
        }
    }
    return best;
}

std::optional<PhysicsWorld::LocalRayHit> PhysicsWorld::rayPolyhedron(const ConvexPolyhedron& poly, const vec3& o,
                                                                     const vec3& d, float maxT) {
    // Clips the interval [0, maxT] against each face plane; what remains is the part of the ray
    // inside the solid. For planes at x = -1 and x = 1, an origin at x = -3 and d = (1, 0, 0), the
    // first gives tEnter = 2 and the second tExit = 4, so the hit is at 2. An origin inside never
    // raises tEnter, which leaves distance 0 and the normal -d.
    float tEnter = 0, tExit = maxT;
    vec3 normal = -d;
    for (const ConvexPolyhedron::Face& face : poly.faces) {
        float denom = dot(d, face.normal);
        // Positive when the origin is on the inner side of the face, negative when it is outside.
        float dist = face.offset - dot(o, face.normal);
        // A ray parallel to the face never crosses it: it is either outside for good, which is a
        // miss, or not limited by this face. Skipping it also avoids a division by almost zero.
        if (std::fabs(denom) < 1e-12f) {
            if (dist < 0) return std::nullopt;
            continue;
        }
        float t = dist / denom;
        // Against the face normal the ray enters the half space, along it the ray leaves. The
        // latest entry and the earliest exit count, and the face of the latest entry supplies the
        // normal.
        if (denom < 0) {
            if (t > tEnter) {
                tEnter = t;
                normal = face.normal;
            }
            if (tExit < tEnter) return std::nullopt;
        } else {
            // A solid wholly behind the origin ends here: its exit plane has a negative t, which
            // falls below the starting tEnter of 0.
            tExit = std::min(tExit, t);
            if (tEnter > tExit) return std::nullopt;
        }
    }
    return LocalRayHit{tEnter, normal, std::nullopt};
}

// Origin, direction and the returned normal are all in the shape's own space, where spheres sit at
// the origin and capsules lie along y. The sphere and capsule tests ignore maxT, so a returned t
// may exceed it and callers must compare again.
std::optional<PhysicsWorld::LocalRayHit> PhysicsWorld::raycastLocal(const Shape& shape, const vec3& origin,
                                                                    const vec3& direction, float maxT) {
    if (shape.as<Shape::Sphere>()) return raySphere(origin, direction, {}, shape.radius());
    if (const auto* capsule = shape.as<Shape::Capsule>())
        return rayCapsule(origin, direction, {0, -capsule->halfHeight, 0}, {0, capsule->halfHeight, 0},
                          shape.radius());
    if (const auto* poly = shape.as<Shape::Polyhedron>()) return rayPolyhedron(poly->polyhedron, origin, direction, maxT);
    if (const auto* mesh = shape.as<Shape::Mesh>()) {
        auto hit = mesh->mesh->raycast(origin, direction, maxT);
        if (!hit) return std::nullopt;
        return LocalRayHit{hit->t, hit->normal, hit->triangle};
    }
    // The last remaining kind; std::get throws if a shape of another kind gets this far, so a new
    // kind needs its own branch above.
    const auto& compound = std::get<Shape::Compound>(shape.kind());
    std::optional<LocalRayHit> best;
    for (const Shape::Part& part : compound.parts) {
        // Part poses only rotate and move, so t means the same distance in the part, the compound
        // and the world, and hits of different parts can be compared directly.
        Quat inverse = part.pose.rotation.conjugate();
        vec3 o = inverse * (origin - part.pose.position), d = inverse * direction;
        auto hit = raycastLocal(*part.shape, o, d, best ? best->t : maxT);
        // Of equally near parts the first one stays. The triangle index is dropped, because it
        // would not say which part it belongs to.
        if (hit && (!best || hit->t < best->t)) best = LocalRayHit{hit->t, part.pose.rotation * hit->normal, std::nullopt};
    }
    return best;
}

std::optional<RaycastHit> PhysicsWorld::raycastBody(int64_t index, const Ray& ray, float maxDistance) const {
    const Shape* shape = bodyScene[size_t(index)].shape.get();
    if (!shape) return std::nullopt;
    Pose pose = bodies[size_t(index)].shapePose();
    Quat inverse = pose.rotation.conjugate();
    auto local = raycastLocal(*shape, pose.inverseTransform(ray.origin), inverse * ray.direction, maxDistance);
    // Repeats the range check for the shape tests that ignore the limit. A hit at exactly
    // maxDistance counts.
    if (!local || local->t > maxDistance) return std::nullopt;
    return hitOf(index, ray.point(local->t), pose.rotation * local->normal, local->t, local->triangle);
}

std::optional<RaycastHit> PhysicsWorld::raycast(const Ray& ray, float maxDistance, const QueryFilter& filter) const {
    return raycast(ray, maxDistance, filter, [](const RaycastHit&) { return true; });
}

// The nearest hit so far becomes the limit for boxes and shapes, so the search narrows as it goes.
// Both tests still let through an equal distance, which lets the tie rule decide.
std::optional<RaycastHit> PhysicsWorld::raycast(const Ray& ray, float maxDistance, const QueryFilter& filter,
                                                HitTest takes) const {
    if (!usable(ray)) return std::nullopt;
    const float limit = cappedDistance(maxDistance);
    const vec3 inverse = inverseOf(ray.direction);
    std::optional<RaycastHit> best;
    walk(
        tree,
        [&](const AABB& box) { return box.raycast(ray.origin, inverse, best ? best->distance : limit).has_value(); },
        [&](int64_t index) {
            if (!accepts(index, filter)) return;
            auto hit = raycastBody(index, ray, best ? best->distance : limit);
            // The predicate comes last, so it is asked only about hits that would replace the best
            // one. It sees them in tree order, not nearest first, and a hit it took may still lose
            // to a later one. A refused hit leaves the limit as it was, so bodies behind it can
            // still be found.
            if (hit && better(*hit, best) && takes(*hit)) best = hit;
        });
    return best;
}

// The limit stays fixed, since farther hits are wanted too. Each visit to a body adds at most its
// nearest hit, not each surface the ray crosses.
std::vector<RaycastHit> PhysicsWorld::raycastAll(const Ray& ray, float maxDistance, const QueryFilter& filter) const {
    if (!usable(ray)) return {};
    const float limit = cappedDistance(maxDistance);
    const vec3 inverse = inverseOf(ray.direction);
    std::vector<RaycastHit> hits;
    walk(
        tree, [&](const AABB& box) { return box.raycast(ray.origin, inverse, limit).has_value(); },
        [&](int64_t index) {
            if (!accepts(index, filter)) return;
            if (auto hit = raycastBody(index, ray, limit)) hits.push_back(*hit);
        });
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.body < b.body);
    });
    return hits;
}

// MARK: Sweeps

std::optional<RaycastHit> PhysicsWorld::castConvexQuery(const WorldConvex& convex, const AABB& bounds,
                                                        const vec3& direction, float maxDistance,
                                                        const QueryFilter& filter) const {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // distances. Infinity passes and is cut to the cap below.
    if (!(maxDistance > 0) || !usable(direction)) return std::nullopt;
    // Distances that would carry the shape out of the world count as the longest ray.
    maxDistance = std::min(maxDistance, rayCap);
    const vec3 translation = normalize(direction) * maxDistance;
    // One box around the start, the end and all positions between them. Unlike in a ray cast it
    // does not shrink as hits are found, so all bodies it overlaps are tested.
    const AABB swept = bounds.swept(translation);
    std::optional<RaycastHit> best;
    walk(
        tree, [&](const AABB& box) { return box.overlaps(swept); },
        [&](int64_t index) {
            if (!accepts(index, filter)) return;
            // castAgainst can report several hits for one body, so the earliest is picked before
            // bodies are compared with each other.
            std::optional<SweepHit> earliest;
            castAgainst(*bodyScene[size_t(index)].shape, bodies[size_t(index)].shapePose(), convex, translation, swept,
                        [&](const SweepHit& hit) {
                            if (!earliest || hit.fraction < earliest->fraction) earliest = hit;
                        });
            if (!earliest) return;
            // The fraction is a share of the whole translation, whose length is maxDistance: a
            // fraction of 0.25 over 8 units gives a distance of 2.
            RaycastHit hit = hitOf(index, earliest->point, earliest->normal, earliest->fraction * maxDistance,
                                   earliest->triangle);
            if (better(hit, best)) best = hit;
        });
    return best;
}

std::optional<RaycastHit> PhysicsWorld::shapeCast(const ColliderShape& description, const Pose& pose,
                                                  const vec3& direction, float maxDistance,
                                                  const QueryFilter& filter) const {
    if (!usable(pose)) return std::nullopt;
    Shape shape(description, {1, 1, 1});
    // A shape that cannot be expressed as a single convex finds nothing; the general path that
    // overlap() falls back to has no counterpart for sweeps.
    if (!WorldConvex::assign(shape, pose, scratch_.query)) return std::nullopt;
    return castConvexQuery(scratch_.query, shape.bounds(pose), direction, maxDistance, filter);
}

std::optional<RaycastHit> PhysicsWorld::shapeCast(const Shape& shape, const Pose& pose, const vec3& direction,
                                                  float maxDistance, const QueryFilter& filter) const {
    if (!usable(pose)) return std::nullopt;
    if (!WorldConvex::assign(shape, pose, scratch_.query)) return std::nullopt;
    return castConvexQuery(scratch_.query, shape.bounds(pose), direction, maxDistance, filter);
}

std::optional<RaycastHit> PhysicsWorld::sphereCast(const vec3& center, float radius, const vec3& direction,
                                                   float maxDistance, const QueryFilter& filter) const {
    if (!usable(center) || !usableSize(radius)) return std::nullopt;
    WorldConvex& convex = scratch_.query;
    // A sphere is one point with a radius around it.
    convex.points.assign(1, center);
    convex.radius = radius;
    // The buffer may still hold the polyhedron of an earlier box query, which would otherwise be
    // taken for part of this sphere.
    convex.poly.reset();
    return castConvexQuery(convex, AABB(center - vec3(radius), center + vec3(radius)), direction, maxDistance, filter);
}

// Returns a reference into scratch_.query, so the result must be used before another query fills
// that buffer.
const WorldConvex& PhysicsWorld::boxConvex(const vec3& center, const vec3& halfExtents, const Quat& rotation) const {
    // The box's polyhedron is kept while the half extents stay the same.
    if (!scratch_.box || !(scratch_.boxHalfExtents == halfExtents)) {
        scratch_.box = ConvexPolyhedron::box(halfExtents);
        scratch_.boxHalfExtents = halfExtents;
    }
    WorldConvex& convex = scratch_.query;
    // Sphere queries clear the polyhedron, so it may have to be created again before transformInto
    // writes into it.
    if (!convex.poly) convex.poly.emplace();
    scratch_.box->transformInto({center, rotation}, *convex.poly);
    convex.points = convex.poly->vertices;
    convex.radius = 0;
    return convex;
}

std::optional<RaycastHit> PhysicsWorld::boxCast(const vec3& center, const vec3& halfExtents, const Quat& rotation,
                                                const vec3& direction, float maxDistance,
                                                const QueryFilter& filter) const {
    if (!usable(Pose(center, rotation)) || !usableSize(halfExtents.x) || !usableSize(halfExtents.y) ||
        !usableSize(halfExtents.z))
        return std::nullopt;
    const WorldConvex& convex = boxConvex(center, halfExtents, rotation);
    // Taking the bounds from the turned corners accounts for the rotation, which the half extents
    // alone would not.
    return castConvexQuery(convex, AABB::enclosing(convex.points), direction, maxDistance, filter);
}

// MARK: Overlaps

bool PhysicsWorld::touches(const WorldConvex& convex, const Shape& target, const Pose& targetPose) const {
    // A separation of exactly 0 counts as touching, in line with the box test, where boxes that
    // only touch overlap.
    auto anyTouching = [](const ContactList& points) {
        for (const ContactPoint& p : points)
            if (p.separation <= 0) return true;
        return false;
    };
    if (const auto* compound = target.as<Shape::Compound>()) {
        for (const Shape::Part& part : compound->parts)
            if (touches(convex, *part.shape, detail::composedPose(targetPose, part.pose))) return true;
        return false;
    }
    if (const auto* mesh = target.as<Shape::Mesh>()) return anyTouching(Narrowphase::collide(*mesh->mesh, targetPose, convex, 0));
    // The target gets a buffer of its own, because the callers' convex usually lives in
    // scratch_.query and must survive this call, also across the parts of a compound.
    if (!WorldConvex::assign(target, targetPose, scratch_.target)) return false;
    return anyTouching(Narrowphase::collide(convex, scratch_.target, 0));
}

// The body at index must have a shape; neither that nor any filter is checked here. The query
// convex stays in contactA for the whole call, while contactB is refilled for each part that is
// not a mesh.
ContactList PhysicsWorld::contactsWith(const Shape& convex, const Pose& pose, int64_t index, float margin) const {
    if (!WorldConvex::assign(convex, pose, scratch_.contactA)) return {};
    const Shape& target = *bodyScene[size_t(index)].shape;
    const Pose targetPose = bodies[size_t(index)].shapePose();
    auto against = [&](const Shape& part, const Pose& partPose) -> ContactList {
        if (const auto* mesh = part.as<Shape::Mesh>()) {
            ContactList points = Narrowphase::collide(*mesh->mesh, partPose, scratch_.contactA, margin);
            // The mesh overload takes the mesh first, so its contacts are turned round to match
            // the convex-first order of the other branch.
            Narrowphase::flip(points);
            return points;
        }
        if (!WorldConvex::assign(part, partPose, scratch_.contactB)) return {};
        return Narrowphase::collide(scratch_.contactA, scratch_.contactB, margin);
    };
    const auto* compound = target.as<Shape::Compound>();
    if (!compound) return against(target, targetPose);
    ContactList points;
    for (const Shape::Part& part : compound->parts)
        for (const ContactPoint& c : against(*part.shape, detail::composedPose(targetPose, part.pose)))
            points.push_back(c);
    // Contacts of all parts are gathered before reducing, so the reduction chooses among the whole
    // set and not part by part.
    return Narrowphase::reduce(points);
}

std::vector<BodyID> PhysicsWorld::overlapConvex(const WorldConvex& convex, const AABB& bounds,
                                                const QueryFilter& filter) const {
    std::vector<int64_t> found;
    walk(
        tree, [&](const AABB& box) { return box.overlaps(bounds); },
        [&](int64_t index) {
            if (!accepts(index, filter)) return;
            if (touches(convex, *bodyScene[size_t(index)].shape, bodies[size_t(index)].shapePose()))
                found.push_back(index);
        });
    return idsOf(found);
}

std::vector<BodyID> PhysicsWorld::overlap(const ColliderShape& description, const Pose& pose,
                                          const QueryFilter& filter) const {
    if (!usable(pose)) return {};
    Shape shape(description, {1, 1, 1});
    AABB bounds = shape.bounds(pose);
    if (WorldConvex::assign(shape, pose, scratch_.query)) return overlapConvex(scratch_.query, bounds, filter);
    // A mesh or compound query shape goes through the general narrow phase.
    std::vector<int64_t> found;
    walk(
        tree, [&](const AABB& box) { return box.overlaps(bounds); },
        [&](int64_t index) {
            if (!accepts(index, filter)) return;
            ContactList points = Narrowphase::collide(shape, pose, *bodyScene[size_t(index)].shape,
                                                      bodies[size_t(index)].shapePose(), 0);
            for (const ContactPoint& p : points)
                if (p.separation <= 0) {
                    found.push_back(index);
                    // Leaves only the callback for this body: one touching contact is enough, and
                    // going on would add the index again for each further contact.
                    return;
                }
        });
    return idsOf(found);
}

std::vector<BodyID> PhysicsWorld::overlapSphere(const vec3& center, float radius, const QueryFilter& filter) const {
    if (!usable(center) || !usableSize(radius)) return {};
    WorldConvex& convex = scratch_.query;
    convex.points.assign(1, center);
    convex.radius = radius;
    convex.poly.reset();
    return overlapConvex(convex, AABB(center - vec3(radius), center + vec3(radius)), filter);
}

std::vector<BodyID> PhysicsWorld::overlapBox(const vec3& center, const vec3& halfExtents, const Quat& rotation,
                                             const QueryFilter& filter) const {
    if (!usable(Pose(center, rotation)) || !usableSize(halfExtents.x) || !usableSize(halfExtents.y) ||
        !usableSize(halfExtents.z))
        return {};
    const WorldConvex& convex = boxConvex(center, halfExtents, rotation);
    return overlapConvex(convex, AABB::enclosing(convex.points), filter);
}

// Compares boxes only, so a body can be reported without its surface reaching the query. A sphere
// of radius 1 at the origin is found by a box from (0.8, 0.8, 0.8) to (2, 2, 2), although the
// nearest corner is about 1.39 away.
std::vector<BodyID> PhysicsWorld::overlapBounds(const AABB& query, const QueryFilter& filter) const {
    if (!usable(query.min) || !usable(query.max)) return {};
    std::vector<int64_t> found;
    walk(
        tree, [&](const AABB& box) { return box.overlaps(query); },
        [&](int64_t index) {
            if (!accepts(index, filter)) return;
            // The shape's own bounds at its current pose decide; the node's box only selects
            // candidates.
            if (bodyScene[size_t(index)].shape->bounds(bodies[size_t(index)].shapePose()).overlaps(query))
                found.push_back(index);
        });
    return idsOf(found);
}

} // namespace quarn
