#include "EnginePhysics/SolverIsland.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

namespace {

constexpr float halfPi = 1.5707963f;

float inverseOrZero(float k) { return k > 0 ? 1 / k : 0; }

vec3 pointVelocity(const Body& b, const vec3& r) { return b.linearVelocity + cross(b.angularVelocity, r); }

void applyAt(Body& A, Body& B, const vec3& rA, const vec3& rB, const vec3& p) {
    A.linearVelocity -= p * A.invMass;
    A.angularVelocity -= A.invInertiaWorld * cross(rA, p);
    B.linearVelocity += p * B.invMass;
    B.angularVelocity += B.invInertiaWorld * cross(rB, p);
}

void applyAngular(Body& A, Body& B, const vec3& l) {
    A.angularVelocity -= A.invInertiaWorld * l;
    B.angularVelocity += B.invInertiaWorld * l;
}

float rowMass(const Body& A, const Body& B, const vec3& rA, const vec3& rB, const vec3& d) {
    vec3 ca = cross(rA, d), cb = cross(rB, d);
    return inverseOrZero(A.invMass + B.invMass + dot(ca, A.invInertiaWorld * ca) + dot(cb, B.invInertiaWorld * cb));
}

} // namespace

SolverIsland::SolverIsland(const SolverUnit& unit, std::span<const Body> worldBodies,
                           std::span<const Contact> worldContacts, std::span<const JointData> worldJoints,
                           std::span<const int32_t> local, const SolverSettings& settings)
    : settings(settings) {
    bodies.reserve(unit.members.size() + unit.neighbours.size());
    for (int64_t m : unit.members) bodies.push_back(worldBodies[size_t(m)]);
    // Neighbours are few; a sorted list of (slot, local index) maps them.
    std::vector<std::pair<int64_t, int64_t>> neighbourIndex;
    neighbourIndex.reserve(unit.neighbours.size());
    for (int64_t n : unit.neighbours) {
        neighbourIndex.emplace_back(n, int64_t(bodies.size()));
        bodies.push_back(worldBodies[size_t(n)]);
    }
    std::sort(neighbourIndex.begin(), neighbourIndex.end());
    auto localOf = [&](int64_t slot) -> int64_t {
        if (local[size_t(slot)] >= 0) return local[size_t(slot)];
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
        constraints.push_back(makeContactConstraint(c, k, localOf(c.a), localOf(c.b)));
    }
}

ContactConstraint SolverIsland::makeContactConstraint(const Contact& contact, int64_t index, int64_t a,
                                                      int64_t b) const {
    const Body& A = bodies[size_t(a)];
    const Body& B = bodies[size_t(b)];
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
        vec3 rA = A.pose.rotation * m.localA, rB = B.pose.rotation * m.localB;
        p.approachSpeed = dot(m.normal, pointVelocity(B, rB) - pointVelocity(A, rA));
        normalSum += m.normal;
        positionSum += m.position;
    }
    c.normal = normalize(normalSum);
    std::tie(c.tangent1, c.tangent2) = tangentBasis(c.normal);
    float count = float(contact.points.size());
    vec3 mean = positionSum / count;
    c.centerA = A.pose.rotation.conjugate() * (mean - A.center);
    c.centerB = B.pose.rotation.conjugate() * (mean - B.center);
    float radius = 0;
    for (const ManifoldPoint& m : contact.points) radius += length(m.position - mean);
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
        for (ContactConstraint& c : cs) updateAnchors(c, true);
        prepareJoints();
        for (const ContactConstraint& c : cs) warmStart(c);
        warmStartJoints();
        for (int64_t k = 0; k < settings.velocityIterations; ++k) {
            solveJoints(settings.jointSoftness, true);
            bool reversed = (k & 1) != 0;
            if (reversed) {
                for (size_t i = cs.size(); i-- > 0;) solveContact(cs[i], settings.softness, h, true);
            } else {
                for (ContactConstraint& c : cs) solveContact(c, settings.softness, h, false);
            }
        }
        integratePositions(h);
        solveJoints(settings.jointSoftness, false);
        for (ContactConstraint& c : cs) {
            updateAnchors(c, false);
            solveContact(c, std::nullopt, h, false);
        }
    }
    for (ContactConstraint& c : cs) applyRestitution(c);
    constraints = std::move(cs);
}

void SolverIsland::integrateVelocities(float h) {
    const float maxAngular = halfPi / h;
    for (Body& b : bodies) {
        if (!b.isAlive || !b.isDynamic() || !b.isAwake) continue;
        b.linearVelocity = (b.linearVelocity + (settings.gravity * b.gravityScale + b.force * b.invMass) * h) /
                           (1 + h * b.linearDamping);
        b.angularVelocity = (b.angularVelocity + (b.invInertiaWorld * b.torque) * h) / (1 + h * b.angularDamping);
        float w2 = lengthSquared(b.angularVelocity);
        if (w2 > maxAngular * maxAngular) b.angularVelocity = b.angularVelocity * (maxAngular / std::sqrt(w2));
    }
}

void SolverIsland::updateAnchors(ContactConstraint& c, bool massesToo) {
    const Body& A = bodies[size_t(c.a)];
    const Body& B = bodies[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        ContactConstraintPoint& p = c.points[i];
        p.rA = A.pose.rotation * p.localA;
        p.rB = B.pose.rotation * p.localB;
        if (massesToo) p.normalMass = rowMass(A, B, p.rA, p.rB, p.normal);
    }
    c.rA = A.pose.rotation * c.centerA;
    c.rB = B.pose.rotation * c.centerB;
    if (massesToo) {
        c.tangentMass = {rowMass(A, B, c.rA, c.rB, c.tangent1), rowMass(A, B, c.rA, c.rB, c.tangent2)};
        c.twistMass =
            inverseOrZero(dot(c.normal, A.invInertiaWorld * c.normal) + dot(c.normal, B.invInertiaWorld * c.normal));
    }
}

void SolverIsland::warmStart(const ContactConstraint& c) {
    Body& A = bodies[size_t(c.a)];
    Body& B = bodies[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        const ContactConstraintPoint& p = c.points[i];
        applyAt(A, B, p.rA, p.rB, p.normal * p.normalImpulse);
    }
    applyAt(A, B, c.rA, c.rB, c.tangent1 * c.tangentImpulse.x + c.tangent2 * c.tangentImpulse.y);
    applyAngular(A, B, c.normal * c.twistImpulse);
}

void SolverIsland::solveContact(ContactConstraint& c, const std::optional<Softness>& softness, float h,
                                bool reversed) {
    Body& A = bodies[size_t(c.a)];
    Body& B = bodies[size_t(c.b)];
    float total = 0;
    for (uint32_t i = 0; i < c.pointCount; ++i) total += c.points[i].normalImpulse;
    const float budget = c.friction * total;

    // Friction on a circle at the manifold centre.
    vec3 dv = pointVelocity(B, c.rB) - pointVelocity(A, c.rA);
    vec2 old = c.tangentImpulse;
    vec2 impulse{old.x - c.tangentMass.x * dot(dv, c.tangent1), old.y - c.tangentMass.y * dot(dv, c.tangent2)};
    float magnitude2 = impulse.x * impulse.x + impulse.y * impulse.y;
    if (magnitude2 > budget * budget) {
        float scale = budget / std::sqrt(magnitude2);
        impulse = {impulse.x * scale, impulse.y * scale};
    }
    applyAt(A, B, c.rA, c.rB, c.tangent1 * (impulse.x - old.x) + c.tangent2 * (impulse.y - old.y));
    c.tangentImpulse = impulse;

    if (c.twistRadius > 0) {
        float limit = budget * c.twistRadius;
        float oldTwist = c.twistImpulse;
        float twist = std::clamp(oldTwist - c.twistMass * dot(B.angularVelocity - A.angularVelocity, c.normal), -limit,
                                 limit);
        applyAngular(A, B, c.normal * (twist - oldTwist));
        c.twistImpulse = twist;
    }

    for (uint32_t k = 0; k < c.pointCount; ++k) {
        ContactConstraintPoint& p = c.points[reversed ? c.pointCount - 1 - k : k];
        float s = dot(p.normal, (B.center + p.rB) - (A.center + p.rA));
        float bias = 0, massScale = 1, impulseScale = 0;
        if (s > 0) {
            bias = s / h;
        } else if (softness) {
            bias = std::max(softness->biasRate * std::min(s + settings.linearSlop, 0.0f), -3.0f);
            massScale = softness->massScale;
            impulseScale = softness->impulseScale;
        }
        float vn = dot(p.normal, pointVelocity(B, p.rB) - pointVelocity(A, p.rA));
        float lambda = -p.normalMass * massScale * (vn + bias) - impulseScale * p.normalImpulse;
        float updated = std::max(p.normalImpulse + lambda, 0.0f);
        applyAt(A, B, p.rA, p.rB, p.normal * (updated - p.normalImpulse));
        p.normalImpulse = updated;
        p.maxNormalImpulse = std::max(p.maxNormalImpulse, updated);
    }
}

void SolverIsland::integratePositions(float h) {
    for (Body& b : bodies) {
        if (!b.isAlive || !b.isAwake || b.isStatic()) continue;
        b.center += b.linearVelocity * h;
        b.pose.rotation = integrated(b.pose.rotation, b.angularVelocity, h);
        b.pose.position = b.center - b.pose.rotation * b.localCenter;
        b.updateDerived();
    }
}

void SolverIsland::applyRestitution(ContactConstraint& c) {
    if (!(c.restitution > 0)) return;
    Body& A = bodies[size_t(c.a)];
    Body& B = bodies[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        ContactConstraintPoint& p = c.points[i];
        if (!(p.approachSpeed < -settings.restitutionThreshold) || !(p.maxNormalImpulse > 0)) continue;
        float vn = dot(p.normal, pointVelocity(B, p.rB) - pointVelocity(A, p.rA));
        float updated = std::max(p.normalImpulse - p.normalMass * (vn + c.restitution * p.approachSpeed), 0.0f);
        applyAt(A, B, p.rA, p.rB, p.normal * (updated - p.normalImpulse));
        p.normalImpulse = updated;
    }
}

} // namespace quarn
