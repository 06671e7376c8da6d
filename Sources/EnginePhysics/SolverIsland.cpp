/*
 * Solves one unit of contacts and joints on private copies of its bodies, so the world's arrays
 * are only read here. The constructor copies the bodies, builds the compact `state` the solver
 * iterates on, and remaps joints and contacts to local indices. `solve` then runs the substeps,
 * each one integrating velocities, refreshing anchors, warm starting, iterating with soft
 * constraints, moving the bodies and solving once more without softness. Restitution follows after
 * the last substep, and `writeBack` copies the state into the island's bodies. Impulses accumulate
 * in the constraints, so each pass applies only the change to them.
 */
#include "EnginePhysics/SolverIsland.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

namespace {

constexpr float halfPi = 1.5707963f;

// Two bodies that cannot move give k = 0; a mass of zero then turns their row into a no-op instead
// of dividing by zero.
float inverseOrZero(float k) { return k > 0 ? 1 / k : 0; }

[[gnu::always_inline]] inline vec3 pointVelocity(const SolverBody& b, const vec3& r) {
    return b.linearVelocity + cross(b.angularVelocity, r);
}

/// An impulse of `amount` along a point's normal.
[[gnu::always_inline]] inline void applyNormal(SolverBody& A, SolverBody& B, const ContactConstraintPoint& p,
                                               float amount) {
    // A takes the opposite impulse to B, as the normal points from A towards B. A body with zero
    // inverse mass and inertia is left unchanged, so static and kinematic bodies need no branch.
    A.linearVelocity -= p.normal * (amount * A.invMass);
    A.angularVelocity -= p.turnA * amount;
    B.linearVelocity += p.normal * (amount * B.invMass);
    B.angularVelocity += p.turnB * amount;
}

/// The relative normal velocity at a point.
[[gnu::always_inline]] inline float normalVelocity(const SolverBody& A, const SolverBody& B,
                                                   const ContactConstraintPoint& p) {
    // Uses n · (w × r) = w · (r × n), so the stored cross products replace a velocity at each arm.
    // The result is positive when the bodies separate.
    return dot(p.normal, B.linearVelocity - A.linearVelocity) + dot(p.crossB, B.angularVelocity) -
           dot(p.crossA, A.angularVelocity);
}

/// Friction impulses along the two tangents at the constraint arms.
[[gnu::always_inline]] inline void applyFriction(SolverBody& A, SolverBody& B, const ContactConstraint& c,
                                                 const vec2& amount) {
    vec3 p = c.tangent1 * amount.x + c.tangent2 * amount.y;
    A.linearVelocity -= p * A.invMass;
    A.angularVelocity -= c.turnA1 * amount.x + c.turnA2 * amount.y;
    B.linearVelocity += p * B.invMass;
    B.angularVelocity += c.turnB1 * amount.x + c.turnB2 * amount.y;
}

[[gnu::always_inline]] inline void applyTwist(SolverBody& A, SolverBody& B, const ContactConstraint& c, float amount) {
    A.angularVelocity -= c.twistTurnA * amount;
    B.angularVelocity += c.twistTurnB * amount;
}

} // namespace

SolverIsland::SolverIsland(const SolverUnit& unit, std::span<const Body> worldBodies,
                           std::span<const Contact> worldContacts, std::span<const JointData> worldJoints,
                           std::span<const int32_t> local, const SolverSettings& settings)
    : settings(settings) {
    bodies.reserve(unit.members.size() + unit.neighbours.size());
    // Members come first and in unit order, so a member's entry in `local` is also its index in
    // `bodies` and `state`.
    for (int64_t m : unit.members) bodies.push_back(worldBodies[size_t(m)]);
    // Neighbours are few; a sorted list of (slot, local index) maps them.
    std::vector<std::pair<int64_t, int64_t>> neighbourIndex;
    neighbourIndex.reserve(unit.neighbours.size());
    for (int64_t n : unit.neighbours) {
        neighbourIndex.emplace_back(n, int64_t(bodies.size()));
        bodies.push_back(worldBodies[size_t(n)]);
    }
    std::sort(neighbourIndex.begin(), neighbourIndex.end());
    state.reserve(bodies.size());
    for (const Body& b : bodies)
        state.push_back({b.linearVelocity, b.invMass, b.angularVelocity, b.invInertiaWorld, b.center, b.pose.rotation,
                         b.pose.position});
    auto localOf = [&](int64_t slot) -> int64_t {
        if (local[size_t(slot)] >= 0) return local[size_t(slot)];
        // Local indices are never negative, so searching for (slot, 0) lands on the pair with that
        // slot. Every slot a row names must therefore be a member or a listed neighbour.
        auto at = std::lower_bound(neighbourIndex.begin(), neighbourIndex.end(), std::pair<int64_t, int64_t>(slot, 0));
        return at->second;
    };
    joints.reserve(unit.joints.size());
    for (int64_t j : unit.joints) {
        JointData copy = worldJoints[size_t(j)];
        copy.a = localOf(copy.a);
        copy.b = localOf(copy.b);
        joints.push_back(copy);
    }
    constraints.reserve(unit.contacts.size());
    for (int64_t k : unit.contacts) {
        const Contact& c = worldContacts[size_t(k)];
        // Reads the bodies' velocities and rotations from `state`, which must be filled by now.
        constraints.push_back(makeContactConstraint(c, k, localOf(c.a), localOf(c.b)));
    }
}

ContactConstraint SolverIsland::makeContactConstraint(const Contact& contact, int64_t index, int64_t a,
                                                      int64_t b) const {
    const SolverBody& A = state[size_t(a)];
    const SolverBody& B = state[size_t(b)];
    ContactConstraint c;
    c.contact = index;
    c.a = a;
    c.b = b;
    vec3 normalSum, positionSum;
    for (const ManifoldPoint& m : contact.points) {
        ContactConstraintPoint& p = c.points[c.pointCount++];
        p.localA = m.localA;
        p.localB = m.localB;
        p.normal = m.normal;
        p.normalImpulse = m.normalImpulse;
        vec3 rA = A.rotation * m.localA, rB = B.rotation * m.localB;
        // Measured before any substep changes the velocities, because the solver removes the
        // approach that restitution later needs. Negative means closing.
        p.approachSpeed = dot(m.normal, pointVelocity(B, rB) - pointVelocity(A, rA));
        normalSum += m.normal;
        positionSum += m.position;
    }
    c.normal = normalize(normalSum);
    std::tie(c.tangent1, c.tangent2) = tangentBasis(c.normal);
    float count = float(contact.points.size());
    // Needs at least one point, since the sums are divided by the count.
    vec3 mean = positionSum / count;
    // Stored in the body's own frame so that `updateAnchors` can turn it with the body in each
    // substep.
    c.centerA = A.rotation.conjugate() * (mean - A.center);
    c.centerB = B.rotation.conjugate() * (mean - B.center);
    float radius = 0;
    for (const ManifoldPoint& m : contact.points) radius += length(m.position - mean);
    // The mean distance of the points from their centre: two points 1 apart give 0.5, a single
    // point gives 0 and so no twist friction.
    c.twistRadius = radius / count;
    c.friction = contact.friction;
    c.restitution = contact.restitution;
    c.tangentImpulse = contact.tangentImpulse;
    c.twistImpulse = contact.twistImpulse;
    return c;
}

void SolverIsland::solve() {
    std::vector<ContactConstraint> cs = std::move(constraints);
    const float h = settings.h;
    for (int64_t s = 0; s < settings.substeps; ++s) {
        integrateVelocities(h);
        // Follows the previous substep's motion and must precede the warm start, which uses the
        // turn vectors computed here.
        for (ContactConstraint& c : cs) updateAnchors(c, true);
        prepareJoints();
        for (const ContactConstraint& c : cs) warmStart(c);
        warmStartJoints();
        for (int64_t k = 0; k < settings.velocityIterations; ++k) {
            solveJoints(settings.jointSoftness, true);
            // Odd passes run through contacts and points backwards, so that the same ones are not
            // favoured by being solved last each time.
            bool reversed = (k & 1) != 0;
            if (reversed) {
                // Testing before the decrement lets the unsigned index reach 0 and handles an
                // empty list.
                for (size_t i = cs.size(); i-- > 0;) solveContact(cs[i], settings.softness, h, true);
            } else {
                for (ContactConstraint& c : cs) solveContact(c, settings.softness, h, false);
            }
        }
        integratePositions(h);
        solveJoints(settings.jointSoftness, false);
        for (ContactConstraint& c : cs) {
            updateAnchors(c, false);
            // Without softness overlap adds no bias, so this pass takes out the extra velocity
            // that the soft passes used to push bodies apart, after the positions have already
            // gained from it.
            solveContact(c, std::nullopt, h, false);
        }
    }
    // Runs once, after all substeps, so that no later contact pass cancels the bounce.
    for (ContactConstraint& c : cs) applyRestitution(c);
    constraints = std::move(cs);
    writeBack();
}

void SolverIsland::writeBack() {
    for (size_t i = 0; i < bodies.size(); ++i) {
        Body& b = bodies[i];
        const SolverBody& s = state[i];
        b.linearVelocity = s.linearVelocity;
        b.angularVelocity = s.angularVelocity;
        b.invInertiaWorld = s.invInertiaWorld;
        b.center = s.center;
        b.pose.rotation = s.rotation;
        b.pose.position = s.position;
    }
}

void SolverIsland::integrateVelocities(float h) {
    // Limits rotation to a quarter turn per substep; at h = 1/240 that is about 377 radians per
    // second.
    const float maxAngular = halfPi / h;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (!b.isAlive || !b.isDynamic() || !b.isAwake) continue;
        SolverBody& s = state[i];
        // Dividing by 1 + h·damping slows the body without ever reversing it, however large the
        // damping: h = 0.01 and damping 2 divide by 1.02.
        s.linearVelocity = (s.linearVelocity + (settings.gravity * b.gravityScale + b.force * b.invMass) * h) /
                           (1 + h * b.linearDamping);
        s.angularVelocity = (s.angularVelocity + (s.invInertiaWorld * b.torque) * h) / (1 + h * b.angularDamping);
        float w2 = lengthSquared(s.angularVelocity);
        if (w2 > maxAngular * maxAngular) s.angularVelocity = s.angularVelocity * (maxAngular / std::sqrt(w2));
    }
}

// Arms and turn vectors follow the bodies' current rotation, while normals and tangents stay fixed
// in world space. The effective masses change little within a substep, so the pass after the move
// keeps those computed at its start.
void SolverIsland::updateAnchors(ContactConstraint& c, bool massesToo) {
    const SolverBody& A = state[size_t(c.a)];
    const SolverBody& B = state[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        ContactConstraintPoint& p = c.points[i];
        p.rA = A.rotation * p.localA;
        p.rB = B.rotation * p.localB;
        p.crossA = cross(p.rA, p.normal);
        p.crossB = cross(p.rB, p.normal);
        p.turnA = A.invInertiaWorld * p.crossA;
        p.turnB = B.invInertiaWorld * p.crossB;
        if (massesToo)
            p.normalMass = inverseOrZero(A.invMass + B.invMass + dot(p.crossA, p.turnA) + dot(p.crossB, p.turnB));
    }
    c.rA = A.rotation * c.centerA;
    c.rB = B.rotation * c.centerB;
    c.crossA1 = cross(c.rA, c.tangent1);
    c.crossA2 = cross(c.rA, c.tangent2);
    c.crossB1 = cross(c.rB, c.tangent1);
    c.crossB2 = cross(c.rB, c.tangent2);
    c.turnA1 = A.invInertiaWorld * c.crossA1;
    c.turnA2 = A.invInertiaWorld * c.crossA2;
    c.turnB1 = B.invInertiaWorld * c.crossB1;
    c.turnB2 = B.invInertiaWorld * c.crossB2;
    c.twistTurnA = A.invInertiaWorld * c.normal;
    c.twistTurnB = B.invInertiaWorld * c.normal;
    if (massesToo) {
        float m = A.invMass + B.invMass;
        c.tangentMass = {inverseOrZero(m + dot(c.crossA1, c.turnA1) + dot(c.crossB1, c.turnB1)),
                         inverseOrZero(m + dot(c.crossA2, c.turnA2) + dot(c.crossB2, c.turnB2))};
        // No inverse mass appears here because a twist impulse changes only angular velocity.
        c.twistMass = inverseOrZero(dot(c.normal, c.twistTurnA) + dot(c.normal, c.twistTurnB));
    }
}

void SolverIsland::warmStart(const ContactConstraint& c) {
    SolverBody& A = state[size_t(c.a)];
    SolverBody& B = state[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        const ContactConstraintPoint& p = c.points[i];
        // The full stored impulse is applied in each substep, as each one has just added its own
        // share of gravity and forces. Later passes then apply only differences from it.
        applyNormal(A, B, p, p.normalImpulse);
    }
    applyFriction(A, B, c, c.tangentImpulse);
    applyTwist(A, B, c, c.twistImpulse);
}

void SolverIsland::solveContact(ContactConstraint& c, const std::optional<Softness>& softness, float h,
                                bool reversed) {
    SolverBody& A = state[size_t(c.a)];
    SolverBody& B = state[size_t(c.b)];
    float total = 0;
    // Friction is solved before the normal rows, so its budget comes from the normal impulses
    // stored by the warm start or the previous pass. The normal rows come last and have the final
    // word against penetration.
    for (uint32_t i = 0; i < c.pointCount; ++i) total += c.points[i].normalImpulse;
    const float budget = c.friction * total;

    // Friction on a circle at the manifold centre.
    vec3 dv = B.linearVelocity - A.linearVelocity;
    float vt1 = dot(dv, c.tangent1) + dot(c.crossB1, B.angularVelocity) - dot(c.crossA1, A.angularVelocity);
    float vt2 = dot(dv, c.tangent2) + dot(c.crossB2, B.angularVelocity) - dot(c.crossA2, A.angularVelocity);
    vec2 old = c.tangentImpulse;
    vec2 impulse{old.x - c.tangentMass.x * vt1, old.y - c.tangentMass.y * vt2};
    float magnitude2 = impulse.x * impulse.x + impulse.y * impulse.y;
    // Scaling both parts together keeps the direction of friction: a budget of 3 turns (3, 4), of
    // length 5, into (1.8, 2.4). With no budget and no impulse the test fails, which avoids 0 / 0.
    if (magnitude2 > budget * budget) {
        float scale = budget / std::sqrt(magnitude2);
        impulse = {impulse.x * scale, impulse.y * scale};
    }
    applyFriction(A, B, c, {impulse.x - old.x, impulse.y - old.y});
    c.tangentImpulse = impulse;

    if (c.twistRadius > 0) {
        float limit = budget * c.twistRadius;
        float oldTwist = c.twistImpulse;
        float twist = std::clamp(oldTwist - c.twistMass * dot(B.angularVelocity - A.angularVelocity, c.normal), -limit,
                                 limit);
        applyTwist(A, B, c, twist - oldTwist);
        c.twistImpulse = twist;
    }

    for (uint32_t k = 0; k < c.pointCount; ++k) {
        ContactConstraintPoint& p = c.points[reversed ? c.pointCount - 1 - k : k];
        // The current gap along the normal, from the moved centres and turned arms; negative means
        // overlap.
        float s = dot(p.normal, (B.center + p.rB) - (A.center + p.rA));
        float bias = 0, massScale = 1, impulseScale = 0;
        if (s > 0) {
            // Lets the bodies close the gap within this substep and resists only faster approach:
            // a gap of 0.01 at h = 0.01 allows a closing speed of 1.
            bias = s / h;
        } else if (softness) {
            // Overlap within the slop gives no bias, which keeps resting contacts touching. Deeper
            // overlap is pushed out at a speed of at most 3: with slop 0.005 and rate 40, a
            // separation of −0.105 would give −4 and is held to −3.
            bias = std::max(softness->biasRate * std::min(s + settings.linearSlop, 0.0f), -3.0f);
            massScale = softness->massScale;
            impulseScale = softness->impulseScale;
        }
        float vn = normalVelocity(A, B, p);
        float lambda = -p.normalMass * massScale * (vn + bias) - impulseScale * p.normalImpulse;
        // The clamp is on the accumulated impulse, not on the change, so a later pass can take
        // back too large a push: from 5, a change of −2 leaves 3, and one of −8 leaves 0 and
        // applies −5.
        float updated = std::max(p.normalImpulse + lambda, 0.0f);
        applyNormal(A, B, p, updated - p.normalImpulse);
        p.normalImpulse = updated;
        // Remembers a push from any substep, even if the bodies have parted by the end;
        // `applyRestitution` relies on it.
        p.maxNormalImpulse = std::max(p.maxNormalImpulse, updated);
    }
}

void SolverIsland::integratePositions(float h) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        // Kinematic bodies move here too, although `integrateVelocities` leaves their velocity
        // alone.
        if (!b.isAlive || !b.isAwake || b.isStatic()) continue;
        SolverBody& s = state[i];
        s.center += s.linearVelocity * h;
        s.rotation = integrated(s.rotation, s.angularVelocity, h);
        // Rotation is about the centre of mass, so the origin is derived from the moved centre and
        // the new rotation.
        s.position = s.center - s.rotation * b.localCenter;
        // As Body::updateDerived: the centre follows from the new position.
        s.center = s.position + s.rotation * b.localCenter;
        Mat3 r(s.rotation);
        // Must follow the rotation, as the next `updateAnchors` and the torque step read the world
        // inertia from the state.
        s.invInertiaWorld = r * b.invInertiaLocal * r.transpose();
    }
}

void SolverIsland::applyRestitution(ContactConstraint& c) {
    if (!(c.restitution > 0)) return;
    SolverBody& A = state[size_t(c.a)];
    SolverBody& B = state[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        ContactConstraintPoint& p = c.points[i];
        // Slow approaches are left out so that resting contacts do not jitter, and so are points
        // that never pushed, which did not collide.
        if (!(p.approachSpeed < -settings.restitutionThreshold) || !(p.maxNormalImpulse > 0)) continue;
        float vn = normalVelocity(A, B, p);
        // Aims for a separating speed of restitution times the approach: −4 at 0.5 gives a target
        // of 2. The clamp keeps the contact from pulling.
        float updated = std::max(p.normalImpulse - p.normalMass * (vn + c.restitution * p.approachSpeed), 0.0f);
        applyNormal(A, B, p, updated - p.normalImpulse);
        p.normalImpulse = updated;
    }
}

} // namespace quarn
