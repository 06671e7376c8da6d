/*
 * Stops fast bodies from passing through others within one step, and reports contacts whose
 * surfaces slide on each other. The sweep compares each body's previousPose with its pose, so it
 * has to run after positions have moved and while previousPose still holds the start of that
 * movement. Candidates come from the tree, the earliest hit wins, and the body's position,
 * velocity and proxy are then rewritten in place. The sliding query changes nothing: it reads the
 * stored contacts and the bodies' current velocities.
 */
#include "EnginePhysics/World/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// The point must be in the same space as body.center. Spin (0, 2, 0) at a point 3 along x from the
// center adds (0, 0, -6).
vec3 PhysicsWorld::pointVelocity(const Body& body, const vec3& point) {
    if (body.isStatic()) return {};
    return body.linearVelocity + cross(body.angularVelocity, point - body.center);
}

bool PhysicsWorld::isContinuous(BodyID id) const {
    int64_t i = liveIndex(id);
    return i >= 0 && bodies[size_t(i)].continuous;
}

void PhysicsWorld::setContinuous(BodyID id, bool continuous) {
    if (int64_t i = liveIndex(id); i >= 0) bodies[size_t(i)].continuous = continuous;
}

void PhysicsWorld::sweepContinuousBodies() {
    // Bodies in index order: later ones see the corrections of earlier ones.
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        const Shape* shape = bodyScene[i].shape.get();
        // Meshes are not swept themselves, but they remain valid targets below.
        if (!body.isAlive || !body.continuous || !body.isDynamic() || !body.isAwake || !shape ||
            shape->as<Shape::Mesh>())
            continue;
        const vec3 movement = body.pose.position - body.previousPose.position;
        const float dist = length(movement);
        const vec3 size = shape->localBounds().max - shape->localBounds().min;
        // Shorter movements are left alone: a 0.2 x 1 x 1 box must move more than 0.1, unless the
        // slop floor is higher. The negated test below also skips a NaN distance.
        const float threshold = std::max(0.5f * std::min({size.x, size.y, size.z}), 4 * linearSlop);
        if (!(dist > threshold)) continue;

        // The rotation stays that of the previous pose for the whole sweep; only the translation
        // is cast.
        const Pose start = detail::composedPose(body.previousPose, body.shapeOffset);
        std::vector<WorldConvex>& swept = scratch_.swept;
        // The scratch vector is shared and does not shrink, so only its first convexCount entries
        // belong to this body. A shape that assign rejects leaves its slot to the next one.
        size_t convexCount = 0;
        auto addConvex = [&](const Shape& s, const Pose& pose) {
            if (swept.size() <= convexCount) swept.emplace_back();
            if (WorldConvex::assign(s, pose, swept[convexCount])) ++convexCount;
        };
        if (const auto* compound = shape->as<Shape::Compound>()) {
            for (const Shape::Part& part : compound->parts)
                addConvex(*part.shape, detail::composedPose(start, part.pose));
        } else {
            addConvex(*shape, start);
        }
        if (convexCount == 0) continue;
        const AABB sweptBox = shape->bounds(start).swept(movement);

        InlineList<int64_t, 32> candidates;
        tree.query(sweptBox, [&](int64_t k) {
            if (k == int64_t(i)) return;
            const Body& other = bodies[size_t(k)];
            if (!other.isAlive || !bodyScene[size_t(k)].shape || other.isTrigger || body.isTrigger) return;
            // Both sides must accept the other's layer; one refusal is enough to drop the pair.
            if ((body.layer & other.mask) == 0 || (body.mask & other.layer) == 0) return;
            if (body.group != 0 && body.group == other.group) return;
            if (!jointPairs.empty() && jointPairs.contains(pairKey(int64_t(i), k))) return;
            candidates.push_back(k);
        });
        // Together with the strict comparison below, sorting lets the lowest index win a tie,
        // whatever order the tree visits in.
        std::sort(candidates.begin(), candidates.end());

        int64_t hitBody = -1;
        float hitFraction = 0;
        vec3 hitNormal;
        for (int64_t k : candidates) {
            const Shape& target = *bodyScene[size_t(k)].shape;
            const Pose targetPose = detail::composedPose(bodies[size_t(k)].pose, bodies[size_t(k)].shapeOffset);
            // One piece touching at the start rules out the whole target. Otherwise a body resting
            // on a floor would get fraction 0 and be put back at its start.
            bool touchingAtStart = false;
            std::optional<SweepHit> best;
            for (size_t c = 0; c < convexCount; ++c)
                castAgainst(target, targetPose, swept[c], movement, sweptBox, [&](const SweepHit& hit) {
                    if (hit.fraction <= 0)
                        touchingAtStart = true;
                    else if (!best || hit.fraction < best->fraction)
                        best = hit;
                });
            if (touchingAtStart || !best || dot(movement, best->normal) >= 0) continue;
            if (hitBody < 0 || best->fraction < hitFraction) {
                hitBody = k;
                hitFraction = best->fraction;
                hitNormal = best->normal;
            }
        }
        if (hitBody < 0) continue;

        Body& moved = bodies[i];
        // Stops a little short of the surface: with a slop of 0.005, distance 2 and fraction 0.5
        // give 0.99. The clamp keeps the body from ending up behind its start.
        const float safe = std::max(dist * hitFraction - 2 * linearSlop, 0.0f);
        moved.pose.position = moved.previousPose.position + (movement / dist) * safe;
        moved.updateDerived();
        const Body& other = bodies[size_t(hitBody)];
        const float vn = dot(moved.linearVelocity - pointVelocity(other, moved.pose.position), hitNormal);
        if (vn < 0) {
            const float e = std::max(moved.material.restitution, other.material.restitution);
            // With vn -5 and e 0.4 the factor is 1.4, which adds 7 along the normal and leaves +2.
            // Slow hits use factor 1 and only lose their approach speed.
            const float factor = -vn > restitutionThreshold ? 1 + e : 1;
            moved.linearVelocity = moved.linearVelocity - hitNormal * (vn * factor);
        }
        refreshProxy(int64_t(i), true);
        if (i < solvedBoxState_.size()) solvedBoxState_[i] = 0;
        if (other.isDynamic()) wake(hitBody);
    }
}

std::vector<ContactSlide> PhysicsWorld::slidingContacts(float minSpeed) const {
    std::vector<ContactSlide> out;
    for (const Contact& c : contacts) {
        if (!c.touching || c.isTrigger || c.points.empty()) continue;
        const Body& a = bodies[size_t(c.a)];
        const Body& b = bodies[size_t(c.b)];
        // At least one side must be awake and not static.
        if (!(a.isAwake && !a.isStatic()) && !(b.isAwake && !b.isStatic())) continue;
        vec3 point, sum;
        for (const ManifoldPoint& p : c.points) {
            point = point + p.position;
            sum = sum + p.normal;
        }
        point = point / float(c.points.size());
        // Opposing normals can cancel out, which would leave no direction to divide by.
        if (!(lengthSquared(sum) > 1e-12f)) continue;
        const vec3 normal = sum / length(sum);
        const vec3 v = pointVelocity(a, point) - pointVelocity(b, point);
        // Only the tangential part counts: v (3, -4, 0) against normal (0, 1, 0) gives speed 3.
        const float speed = length(v - normal * dot(v, normal));
        if (speed >= minSpeed)
            out.push_back({idOf(c.a), idOf(c.b), bodyScene[size_t(c.a)].entity, bodyScene[size_t(c.b)].entity, point,
                           normal, speed});
    }
    return out;
}

} // namespace quarn
