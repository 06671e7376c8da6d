/*
 * Solves the contacts and joints of one island on local copies of its bodies. assign copies
 * bodies, joints and contact indices in and renumbers them; solveInOrder then builds a constraint
 * per contact and runs the substeps: velocities, warm start, biased iterations, positions, and a
 * relax pass without softness. The rows talk to each other only through the velocities in state
 * and their own accumulated impulses, so the order of visits affects the result. Restitution comes
 * after the last substep, and writeBack copies state into the island's bodies, not the world's.
 */
#include "EnginePhysics/Solver/SolverIsland.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quarn {

namespace {

// Over h this caps the turning speed: at h = 0.005 a body may turn at about 314 rad/s.
constexpr float halfPi = 1.5707963f;



/// The rows work on copies of their two bodies, held in registers, and
/// store only the velocities back.
[[gnu::always_inline]] inline void storeVelocities(const SolverBody& from, SolverBody& to) {
    to.linearVelocity = from.linearVelocity;
    to.angularVelocity = from.angularVelocity;
}

/// The two friction rows and the twist row of one body, a lane each.
Vec3Lanes frictionRows(const vec3& first, const vec3& second, const vec3& twist) {
    Vec3Lanes rows;
    rows.set(0, first);
    rows.set(1, second);
    rows.set(2, twist);
    return rows;
}

/// One manifold point's normal row, read out of its lanes.
struct NormalRow {
    // The turn vectors are the cross vectors already multiplied by the inverse world inertia, so
    // applying an impulse takes no matrix product. They are valid only for the pose turnArms last
    // saw.
    vec3 normal, crossA, crossB, turnA, turnB;

    NormalRow(const ContactConstraintPoints& p, uint32_t i)
        : normal(p.normal.at(i)), crossA(p.crossA.at(i)), crossB(p.crossB.at(i)), turnA(p.turnA.at(i)),
          turnB(p.turnB.at(i)) {}

    /// An impulse of `amount` along the normal.
    [[gnu::always_inline]] void apply(SolverBody& A, SolverBody& B, float amount) const {
        // A gets the opposite of what B gets. A body with zero inverse mass and inertia keeps its
        // velocities.
        A.linearVelocity -= normal * (amount * A.invMass);
        A.angularVelocity -= turnA * amount;
        B.linearVelocity += normal * (amount * B.invMass);
        B.angularVelocity += turnB * amount;
    }
    /// The relative normal velocity.
    [[gnu::always_inline]] float velocity(const SolverBody& A, const SolverBody& B) const {
        // Negative while the bodies close in on each other at this point, positive while they
        // part.
        return dot(normal, B.linearVelocity - A.linearVelocity) + dot(crossB, B.angularVelocity) -
               dot(crossA, A.angularVelocity);
    }
};

/// Friction impulses along the two tangents at the constraint arms.
[[gnu::always_inline]] inline void applyFriction(SolverBody& A, SolverBody& B, const ContactConstraint& c,
                                                 const vec2& amount) {
    vec3 p = c.tangent1 * amount.x + c.tangent2 * amount.y;
    A.linearVelocity -= p * A.invMass;
    A.angularVelocity -= c.turnA1 * amount.x + c.turnA2 * amount.y;
    B.linearVelocity += p * B.invMass;
    B.angularVelocity += c.turnB1 * amount.x + c.turnB2 * amount.y;
}

// A pure torque about the contact normal, so the linear velocities stay out of it.
[[gnu::always_inline]] inline void applyTwist(SolverBody& A, SolverBody& B, const ContactConstraint& c, float amount) {
    A.angularVelocity -= c.twistTurnA * amount;
    B.angularVelocity += c.twistTurnB * amount;
}

} // namespace

SolverIsland::SolverIsland(const SolverUnit& unit, std::span<const Body> worldBodies,
                           std::span<const Contact> worldContacts, std::span<const JointData> worldJoints,
                           std::span<const int32_t> local, const SolverSettings& settings) {
    assign(unit, worldBodies, worldContacts, worldJoints, local, settings);
}

// Members come first in bodies and state and neighbours after them, so an index below memberCount_
// means a member. The containers are cleared, not replaced, which lets an island be assigned again
// and reuse its storage.
void SolverIsland::assign(const SolverUnit& unit, std::span<const Body> worldBodies,
                          std::span<const Contact> worldContacts, std::span<const JointData> worldJoints,
                          std::span<const int32_t> local, const SolverSettings& islandSettings) {
    settings = islandSettings;
    memberCount_ = unit.members.size();
    bodies.clear();
    bodies.reserve(unit.members.size() + unit.neighbours.size());
    for (int64_t m : unit.members) bodies.push_back(worldBodies[size_t(m)]);
    // Neighbours are few; a sorted list of (slot, local index) maps them.
    neighbourIndex_.clear();
    for (int64_t n : unit.neighbours) {
        neighbourIndex_.emplace_back(n, int64_t(bodies.size()));
        bodies.push_back(worldBodies[size_t(n)]);
    }
    // localOf finds slots by binary search, which needs this order. With two members and
    // neighbours 9 and 2, the pairs (9, 2) and (2, 3) become (2, 3), (9, 2).
    std::sort(neighbourIndex_.begin(), neighbourIndex_.end());
    state.clear();
    state.reserve(bodies.size());
    for (const Body& b : bodies)
        state.push_back({b.linearVelocity, b.invMass, b.angularVelocity, b.invInertiaWorld, b.center, b.pose.rotation,
                         b.pose.position});
    // Rows leave a neighbour's velocities as they are (its inverse mass and
    // inertia are zero) but could turn a −0 into +0; with +0 from the start
    // they are fixed, whichever row touches them last.
    for (size_t i = unit.members.size(); i < state.size(); ++i) {
        state[i].linearVelocity += vec3();
        state[i].angularVelocity += vec3();
    }
    // An entry at or above zero in local is a member's index; any other slot must be listed in
    // unit.neighbours, because the search result is used without a check. Searching for (slot, 0)
    // lands on the slot's pair since no local index is negative.
    auto localOf = [&](int64_t slot) -> int64_t {
        if (local[size_t(slot)] >= 0) return local[size_t(slot)];
        auto at = std::lower_bound(neighbourIndex_.begin(), neighbourIndex_.end(),
                                   std::pair<int64_t, int64_t>(slot, 0));
        return at->second;
    };
    joints.clear();
    joints.reserve(unit.joints.size());
    for (int64_t j : unit.joints) {
        // The joint is copied because its body slots are replaced by local indices; its impulses
        // then build up in the copy.
        JointData copy = worldJoints[size_t(j)];
        copy.a = localOf(copy.a);
        copy.b = localOf(copy.b);
        joints.push_back(copy);
    }
    // Only the view is kept. solveInOrder reads the contacts again through it, so they must stay
    // alive and in place until then.
    worldContacts_ = worldContacts;
    contacts.resize(unit.contacts.size());
    for (size_t i = 0; i < unit.contacts.size(); ++i) {
        const Contact& c = worldContacts[size_t(unit.contacts[i])];
        ContactSolution& out = contacts[i];
        out.contact = unit.contacts[i];
        out.a = int32_t(localOf(c.a));
        out.b = int32_t(localOf(c.b));
        out.pointCount = uint32_t(c.points.size());
    }
}

// Gathers what a contact's rows need at the start of the step, from the poses and velocities in
// state before any force or impulse has been applied.
void SolverIsland::setup(ContactSetup& c, const Contact& contact, int64_t a, int64_t b) const {
    const SolverBody &A = state[size_t(a)], &B = state[size_t(b)];
    c.pointCount = 0;
    vec3 normalSum, positionSum;
    for (const ManifoldPoint& m : contact.points) {
        const uint32_t i = c.pointCount++;
        c.localA[i] = m.localA;
        c.localB[i] = m.localB;
        c.normals[i] = m.normal;
        c.normalImpulse[i] = m.normalImpulse;
        normalSum += m.normal;
        positionSum += m.position;
    }
    // The points' arms and approach speeds a lane each; lanes past the point
    // count work on whatever the list holds there and are never read.
    const auto& P = contact.points.items;
    const Vec3Lanes localA = Vec3Lanes::of(P[0].localA, P[1].localA, P[2].localA, P[3].localA);
    const Vec3Lanes localB = Vec3Lanes::of(P[0].localB, P[1].localB, P[2].localB, P[3].localB);
    const Vec3Lanes normals = Vec3Lanes::of(P[0].normal, P[1].normal, P[2].normal, P[3].normal);
    const Vec3Lanes rA = A.rotation * localA, rB = B.rotation * localB;
    const Vec3Lanes velocityA = Vec3Lanes::splat(A.linearVelocity) + cross(Vec3Lanes::splat(A.angularVelocity), rA);
    const Vec3Lanes velocityB = Vec3Lanes::splat(B.linearVelocity) + cross(Vec3Lanes::splat(B.angularVelocity), rB);
    // Negative means closing. It is taken now because the solve removes this speed, and
    // applyRestitution needs it afterwards to size the bounce.
    const Lanes approach = dot(normals, velocityB - velocityA);
    for (uint32_t i = 0; i < c.pointCount; ++i) c.approachSpeed[i] = approach[i];
    // As normalize(), the division by the count, the two turns into the
    // bodies' frames and the points' distances, with lanes doing the same
    // operations side by side.
    auto lanesOf = [](const vec3& v) { return Lanes{v.x, v.y, v.z, 0}; };
    auto vectorOf = [](Lanes l) { return vec3(l[0], l[1], l[2]); };
    const float squared = dot(normalSum, normalSum);
    // Normals that cancel out leave a zero sum, which is kept as it is rather than divided by
    // zero.
    c.normal = squared > 0 ? vectorOf(lanesOf(normalSum) / splat(std::sqrt(squared))) : normalSum;
    std::tie(c.tangent1, c.tangent2) = tangentBasis(c.normal);
    // The count divides both the mean position and the radius, so a contact must come with at
    // least one point.
    float count = float(contact.points.size());
    const vec3 mean = vectorOf(lanesOf(positionSum) / splat(count));
    Vec3Lanes turnU, offsets;
    // The conjugates turn the manifold centre into each body's own frame. turnArms can then turn
    // it back out with whatever rotation the body has by that time.
    turnU.set(0, A.rotation.conjugate().imaginary());
    turnU.set(1, B.rotation.conjugate().imaginary());
    offsets.set(0, mean - A.center);
    offsets.set(1, mean - B.center);
    const Vec3Lanes centers = rotated(turnU, Lanes{A.rotation.w(), B.rotation.w(), 0, 0}, offsets);
    c.centerA = centers.at(0);
    c.centerB = centers.at(1);
    const Vec3Lanes spread = Vec3Lanes::of(P[0].position, P[1].position, P[2].position, P[3].position) -
                             Vec3Lanes::splat(mean);
    const Lanes distance = sqrtLanes(dot(spread, spread));
    float radius = 0;
    // The radius is the mean distance of the points from their centre. The corners of a square
    // with side 2 give about 1.414; a single point gives 0, and solveContact then leaves out the
    // twist row.
    for (uint32_t i = 0; i < c.pointCount; ++i) radius += distance[i];
    c.twistRadius = radius / count;
    c.friction = contact.friction;
    c.restitution = contact.restitution;
    c.tangentImpulse = contact.tangentImpulse;
    c.twistImpulse = contact.twistImpulse;
}

void SolverIsland::makeContactConstraint(ContactConstraint& c, const Contact& contact, int64_t index, int64_t a,
                                         int64_t b) const {
    ContactSetup s;
    setup(s, contact, a, b);
    c.contact = index;
    c.a = a;
    c.b = b;
    c.pointCount = s.pointCount;
    ContactConstraintPoints& P = c.points;
    // Only lanes that hold a point are written; the others keep the zeros the constraint started
    // with.
    for (uint32_t i = 0; i < s.pointCount; ++i) {
        P.localA.set(i, s.localA[i]);
        P.localB.set(i, s.localB[i]);
        P.normal.set(i, s.normals[i]);
        P.normalImpulse[i] = s.normalImpulse[i];
        P.approachSpeed[i] = s.approachSpeed[i];
    }
    c.normal = s.normal;
    c.tangent1 = s.tangent1;
    c.tangent2 = s.tangent2;
    c.centerA = s.centerA;
    c.centerB = s.centerB;
    c.twistRadius = s.twistRadius;
    c.friction = s.friction;
    c.restitution = s.restitution;
    c.tangentImpulse = s.tangentImpulse;
    c.twistImpulse = s.twistImpulse;
}

void SolverIsland::solveInOrder() {
    // Lanes past a constraint's point count must read zero.
    constraints.assign(contacts.size(), ContactConstraint{});
    for (size_t i = 0; i < contacts.size(); ++i) {
        const ContactSolution& c = contacts[i];
        makeContactConstraint(constraints[i], worldContacts_[size_t(c.contact)], c.contact, c.a, c.b);
    }
    // The list is worked on as a local and moved back at the end, which keeps its storage for the
    // next solve.
    std::vector<ContactConstraint> cs = std::move(constraints);
    const float h = settings.h;
    for (int64_t s = 0; s < settings.substeps; ++s) {
        // Forces go in first, so the warm-start impulses that follow can already counter them, as
        // for a body resting under gravity.
        integrateVelocities(h);
        // Joint and contact preparation read only poses, which the warm start
        // leaves alone, so each constraint is prepared and warm-started in
        // one visit. After the first substep the poses are still those the
        // last relax pass turned the arms to; only masses and row terms are new.
        prepareJoints();
        for (ContactConstraint& c : cs) {
            if (s == 0)
                updateAnchors(c, true, settings.softness, h);
            else
                setRowTerms(c, true, settings.softness, h);
            warmStart(c);
        }
        warmStartJoints();
        for (int64_t k = 0; k < settings.velocityIterations; ++k) {
            solveJoints(settings.jointSoftness, true);
            // Every other iteration walks the contacts and their points backwards, so the last say
            // does not always fall to the same end of the list. Joints keep their order.
            bool reversed = (k & 1) != 0;
            if (reversed) {
                for (size_t i = cs.size(); i-- > 0;) {
                    pushEvenly(cs[i]);
                    solveContact(cs[i], true);
                }
            } else {
                for (ContactConstraint& c : cs) {
                    pushEvenly(c);
                    solveContact(c, false);
                }
            }
        }
        integratePositions(h);
        // The bias has done its work once the positions have moved. Solving again without it takes
        // out the extra speed it put in, which would otherwise stay as real motion.
        solveJoints(settings.jointSoftness, false);
        for (ContactConstraint& c : cs) {
            // The arms and separations follow the moved poses, while the effective masses stay
            // those of the substep's start.
            updateAnchors(c, false, std::nullopt, h);
            pushEvenly(c);
            solveContact(c, false);
        }
    }
    // Done once after all substeps: a bounce given earlier would be taken out again by the rows of
    // the next substep.
    for (ContactConstraint& c : cs) applyRestitution(c);
    // Constraint i was built from contacts[i], so the results go back by index.
    for (size_t i = 0; i < cs.size(); ++i) {
        ContactSolution& out = contacts[i];
        for (uint32_t p = 0; p < cs[i].pointCount; ++p) out.normalImpulse[p] = cs[i].points.normalImpulse[p];
        out.tangentImpulse = cs[i].tangentImpulse;
        out.twistImpulse = cs[i].twistImpulse;
    }
    constraints = std::move(cs);
    writeBack();
}

void SolverIsland::writeBack() {
    // Neighbours are copied back too, into this island's own copies of them.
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

void SolverIsland::integrateVelocities(float h) { integrateVelocities(h, 0, bodies.size()); }

// Works on the half-open range from..to. Each body is handled on its own, so a range can be split
// without changing the result.
void SolverIsland::integrateVelocities(float h, size_t from, size_t to) {
    const float maxAngular = halfPi / h;
    for (size_t i = from; i < to; ++i) {
        const Body& b = bodies[i];
        if (!b.isAlive || !b.isDynamic() || !b.isAwake) continue;
        SolverBody& s = state[i];
        // Dividing by 1 + h * damping slows a body without ever reversing it, for any damping at
        // or above zero. A speed of 10 with damping 2 and h = 0.01 becomes about 9.80.
        s.linearVelocity = (s.linearVelocity + (settings.gravity * b.gravityScale + b.force * b.invMass) * h) /
                           (1 + h * b.linearDamping);
        s.angularVelocity = (s.angularVelocity + (s.invInertiaWorld * b.torque) * h) / (1 + h * b.angularDamping);
        // Speeds stay finite whatever the forces: a quarter turn per substep
        // at most, and the world's speed limit.
        s.angularVelocity = clampedLength(s.angularVelocity, maxAngular);
        s.linearVelocity = clampedLength(s.linearVelocity, settings.maxLinearSpeed);
    }
}

// The arms must be turned before the row terms are set, since those read the new separations and
// cross products.
void SolverIsland::updateAnchors(ContactConstraint& c, bool massesToo, const std::optional<Softness>& softness,
                                 float h) {
    turnArms(c);
    setRowTerms(c, massesToo, softness, h);
}

void SolverIsland::turnArms(ContactConstraint& c) {
    // Copies: the stores into the constraint can then not alias them.
    const SolverBody A = state[size_t(c.a)], B = state[size_t(c.b)];
    ContactConstraintPoints& P = c.points;
    const Vec3Lanes rA = A.rotation * P.localA;
    const Vec3Lanes rB = B.rotation * P.localB;
    P.crossA = cross(rA, P.normal);
    P.crossB = cross(rB, P.normal);
    P.turnA = A.invInertiaWorld * P.crossA;
    P.turnB = B.invInertiaWorld * P.crossB;
    // The gap between the two anchor points along the normal: positive when apart, negative when
    // they overlap. The normal itself does not turn with the bodies.
    P.separation = dot(P.normal, (Vec3Lanes::splat(B.center) + rB) - (Vec3Lanes::splat(A.center) + rA));
    // The friction arms and rows, two or three to a set of lanes.
    Vec3Lanes qu, centers;
    Lanes qw{A.rotation.w(), B.rotation.w(), 0, 0};
    qu.set(0, A.rotation.imaginary());
    qu.set(1, B.rotation.imaginary());
    centers.set(0, c.centerA);
    centers.set(1, c.centerB);
    const Vec3Lanes rotatedCenters = rotated(qu, qw, centers);
    const vec3 armA = rotatedCenters.at(0), armB = rotatedCenters.at(1);
    Vec3Lanes from, along;
    // Lanes 0 and 1 hold A's arm and lanes 2 and 3 B's, each paired below with the first and
    // second tangent, so one cross product yields all four friction arms.
    from.set(0, armA);
    from.set(1, armA);
    from.set(2, armB);
    from.set(3, armB);
    along.set(0, c.tangent1);
    along.set(1, c.tangent2);
    along.set(2, c.tangent1);
    along.set(3, c.tangent2);
    const Vec3Lanes arm = cross(from, along);
    c.crossA1 = arm.at(0);
    c.crossA2 = arm.at(1);
    c.crossB1 = arm.at(2);
    c.crossB2 = arm.at(3);
    const Vec3Lanes rowsA = frictionRows(c.crossA1, c.crossA2, c.normal);
    const Vec3Lanes rowsB = frictionRows(c.crossB1, c.crossB2, c.normal);
    // The third lane carries the normal itself, so the same product also gives the twist row's
    // turn vectors.
    const Vec3Lanes turnsA = A.invInertiaWorld * rowsA, turnsB = B.invInertiaWorld * rowsB;
    c.turnA1 = turnsA.at(0);
    c.turnA2 = turnsA.at(1);
    c.twistTurnA = turnsA.at(2);
    c.turnB1 = turnsB.at(0);
    c.turnB2 = turnsB.at(1);
    c.twistTurnB = turnsB.at(2);
}

// Reads the separations, cross and turn vectors that turnArms left, so that must have run on this
// constraint before. Without softness the rows are rigid, as the relax pass wants them.
void SolverIsland::setRowTerms(ContactConstraint& c, bool massesToo, const std::optional<Softness>& softness,
                               float h) {
    ContactConstraintPoints& P = c.points;
    if (massesToo) {
        const float m = state[size_t(c.a)].invMass + state[size_t(c.b)].invMass;
        P.normalMass = inverseOrZero(((splat(m) + dot(P.crossA, P.turnA)) + dot(P.crossB, P.turnB)));
        const Vec3Lanes rowsA = frictionRows(c.crossA1, c.crossA2, c.normal);
        const Vec3Lanes rowsB = frictionRows(c.crossB1, c.crossB2, c.normal);
        const Vec3Lanes turnsA = frictionRows(c.turnA1, c.turnA2, c.twistTurnA);
        const Vec3Lanes turnsB = frictionRows(c.turnB1, c.turnB2, c.twistTurnB);
        // The twist row has no linear part.
        const Lanes k = inverseOrZero((Lanes{m, m, 0, 0} + dot(rowsA, turnsA)) + dot(rowsB, turnsB));
        // Each tangent gets a mass of its own; how an impulse along one changes the speed along
        // the other is left to the iterations.
        c.tangentMass = {k[0], k[1]};
        c.twistMass = k[2];
    }
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        // Speculative rows aim to just touch; penetration beyond the slop is
        // pushed out softly, at no more than 3 m/s. The relax pass leaves
        // rows apart by more than the slop alone: braking there for the next
        // step's touch took a falling body's speed before it arrived.
        const float s = P.separation[i];
        float bias = 0, massScale = 1, impulseScale = 0;
        // The bias lets the gap close within one substep: at s = 0.002 and h = 0.01 it is 0.2, so
        // only closing faster than 0.2 m/s is braked.
        if (s > 0) {
            bias = s / h;
            if (!softness && s > settings.linearSlop) massScale = 0;
        } else if (softness) {
            // With a slop of 0.005 and a bias rate of 60, s = -0.015 gives -0.6, while s = -0.105
            // would give -6 and is held at -3. Overlap within the slop gives no bias.
            bias = std::max(softness->biasRate * std::min(s + settings.linearSlop, 0.0f), -3.0f);
            massScale = softness->massScale;
            impulseScale = softness->impulseScale;
        }
        P.bias[i] = bias;
        P.impulseScale[i] = impulseScale;
        // The minus sign is folded in, so a working row has a value below zero. A row switched off
        // has zero, and pushEvenly tells them apart by that.
        P.rowMass[i] = -P.normalMass[i] * massScale;
    }
}

void SolverIsland::warmStart(const ContactConstraint& c) {
    // The bodies are worked on as copies and stored one after the other, so a and b must differ:
    // with the same body twice the second store would drop the first one's changes.
    SolverBody A = state[size_t(c.a)], B = state[size_t(c.b)];
    for (uint32_t i = 0; i < c.pointCount; ++i) NormalRow(c.points, i).apply(A, B, c.points.normalImpulse[i]);
    applyFriction(A, B, c, c.tangentImpulse);
    applyTwist(A, B, c, c.twistImpulse);
    storeVelocities(A, state[size_t(c.a)]);
    storeVelocities(B, state[size_t(c.b)]);
}

void SolverIsland::solveContact(ContactConstraint& c, bool reversed) {
    SolverBody A = state[size_t(c.a)], B = state[size_t(c.b)];
    ContactConstraintPoints& P = c.points;
    float total = 0;
    // Friction is limited by the normal impulses as they stand before this visit. The normal rows
    // come last, so keeping the bodies apart has the final say over friction.
    for (uint32_t i = 0; i < c.pointCount; ++i) total += P.normalImpulse[i];
    const float budget = c.friction * total;

    // Friction on a circle at the manifold centre.
    vec3 dv = B.linearVelocity - A.linearVelocity;
    float vt1 = dot(dv, c.tangent1) + dot(c.crossB1, B.angularVelocity) - dot(c.crossA1, A.angularVelocity);
    float vt2 = dot(dv, c.tangent2) + dot(c.crossB2, B.angularVelocity) - dot(c.crossA2, A.angularVelocity);
    vec2 old = c.tangentImpulse;
    vec2 impulse{old.x - c.tangentMass.x * vt1, old.y - c.tangentMass.y * vt2};
    float magnitude2 = impulse.x * impulse.x + impulse.y * impulse.y;
    // With a budget of 5, an impulse of (6, 8) is 10 long and is scaled to (3, 4), keeping its
    // direction. A zero impulse cannot get in here, so the division is sound.
    if (magnitude2 > budget * budget) {
        float scale = budget / std::sqrt(magnitude2);
        impulse = {impulse.x * scale, impulse.y * scale};
    }
    // The bodies already carry the old impulse, so only the difference is applied.
    applyFriction(A, B, c, {impulse.x - old.x, impulse.y - old.y});
    c.tangentImpulse = impulse;

    if (c.twistRadius > 0) {
        float limit = budget * c.twistRadius;
        float oldTwist = c.twistImpulse;
        // std::clamp needs its lower bound at or below the upper one, so friction must not be
        // negative.
        float twist = std::clamp(oldTwist - c.twistMass * dot(B.angularVelocity - A.angularVelocity, c.normal), -limit,
                                 limit);
        applyTwist(A, B, c, twist - oldTwist);
        c.twistImpulse = twist;
    }

    for (uint32_t k = 0; k < c.pointCount; ++k) {
        const uint32_t i = reversed ? c.pointCount - 1 - k : k;
        const NormalRow row(P, i);
        float vn = row.velocity(A, B);
        // For a rigid row with rowMass -0.5, a closing speed of 2 and no bias, lambda is 1. The
        // impulseScale term lets a soft row lose part of what it has built up.
        float lambda = P.rowMass[i] * (vn + P.bias[i]) - P.impulseScale[i] * P.normalImpulse[i];
        // Contacts can only push, so the total stays at or above zero. A single lambda may be
        // negative and give back earlier impulse.
        float updated = std::max(P.normalImpulse[i] + lambda, 0.0f);
        row.apply(A, B, updated - P.normalImpulse[i]);
        P.normalImpulse[i] = updated;
        // The peak over all substeps tells applyRestitution that a point really touched, even if
        // its impulse has since dropped to zero.
        P.maxNormalImpulse[i] = std::max(P.maxNormalImpulse[i], updated);
    }
    storeVelocities(A, state[size_t(c.a)]);
    storeVelocities(B, state[size_t(c.b)]);
}

// Gives all points of a manifold the same impulse when they all need more or all need less. Run
// just before solveContact, it spreads the load evenly, where point-by-point rows would let the
// first point take most of it. Mixed signs are left to those rows.
void SolverIsland::pushEvenly(ContactConstraint& c) {
    if (c.pointCount < 2) return;
    SolverBody A = state[size_t(c.a)], B = state[size_t(c.b)];
    ContactConstraintPoints& P = c.points;
    vec3 crossA, turnA, crossB, turnB;
    float wanted = 0, least = std::numeric_limits<float>::infinity();
    bool allPushing = true, allEasing = true;
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        const NormalRow row(P, i);
        crossA = crossA + row.crossA;
        turnA = turnA + row.turnA;
        crossB = crossB + row.crossB;
        turnB = turnB + row.turnB;
        const float error = row.velocity(A, B) + P.bias[i];
        // One row that is switched off makes both flags false, so the whole manifold is then
        // skipped.
        const bool active = P.rowMass[i] < 0;
        allPushing &= error < 0 && active;
        allEasing &= error > 0 && active;
        wanted = wanted + error;
        least = std::min(least, P.normalImpulse[i]);
    }
    if (!allPushing && !allEasing) return;
    const float n = float(c.pointCount);
    // This is how much the summed error changes per unit of share, with the normals taken as
    // parallel. Four points, inverse masses adding to 1 and arms that cancel give k = 16; errors
    // of -1 each sum to -4, so share is 0.25 and the relative speed changes by 1.
    const float k = ((A.invMass + B.invMass) * (n * n) + dot(crossA, turnA)) + dot(crossB, turnB);
    float share = -wanted * (k > 0 ? 1 / k : 0);
    // Easing off takes back no more than the smallest point holds.
    if (allEasing) share = std::max(share, -least);
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        NormalRow(P, i).apply(A, B, share);
        // No clamp is needed: a push has a positive share, and easing is bounded by the smallest
        // impulse, so every total stays at or above zero.
        P.normalImpulse[i] = P.normalImpulse[i] + share;
        P.maxNormalImpulse[i] = std::max(P.maxNormalImpulse[i], P.normalImpulse[i]);
    }
    storeVelocities(A, state[size_t(c.a)]);
    storeVelocities(B, state[size_t(c.b)]);
}

void SolverIsland::integratePositions(float h) { integratePositions(h, 0, bodies.size()); }

void SolverIsland::integratePositions(float h, size_t from, size_t to) {
    const float maxAngular = halfPi / h;
    for (size_t i = from; i < to; ++i) {
        const Body& b = bodies[i];
        // A body that is neither static nor dynamic passes here but not in integrateVelocities: it
        // moves at the velocity it was given, and forces do not change it.
        if (!b.isAlive || !b.isAwake || b.isStatic()) continue;
        SolverBody& s = state[i];
        // The rows can speed a body up beyond the limits within a substep (a
        // tiny, heavy body on a long arm, say); it moves no faster than they allow.
        s.angularVelocity = clampedLength(s.angularVelocity, maxAngular);
        s.linearVelocity = clampedLength(s.linearVelocity, settings.maxLinearSpeed);
        s.center += s.linearVelocity * h;
        s.rotation = integrated(s.rotation, s.angularVelocity, h);
        s.position = s.center - s.rotation * b.localCenter;
        // As Body::updateDerived: the centre follows from the new position.
        s.center = s.position + s.rotation * b.localCenter;
        Mat3 r(s.rotation);
        // The inverse inertia has to turn with the body, since joint and contact preparation in
        // the next substep build their masses from it.
        s.invInertiaWorld = r * b.invInertiaLocal * r.transpose();
    }
}

// Adds the bounce to points that came in fast enough and carried load. The impulse changes are
// kept in the accumulated totals, so the results written out include them.
void SolverIsland::applyRestitution(ContactConstraint& c) {
    if (!(c.restitution > 0)) return;
    SolverBody A = state[size_t(c.a)], B = state[size_t(c.b)];
    ContactConstraintPoints& P = c.points;
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        // Approach speeds are negative when closing, hence the negated threshold: at a threshold
        // of 1, a speed of -0.5 gives no bounce and -4 does.
        if (!(P.approachSpeed[i] < -settings.restitutionThreshold) || !(P.maxNormalImpulse[i] > 0)) continue;
        const NormalRow row(P, i);
        float vn = row.velocity(A, B);
        // The row aims for a parting speed of restitution times the approach speed: -4 with
        // restitution 0.5 makes the bracket zero at vn = 2. It uses the plain normalMass, because
        // rowMass may have been set to zero by the relax pass.
        float updated =
            std::max(P.normalImpulse[i] - P.normalMass[i] * (vn + c.restitution * P.approachSpeed[i]), 0.0f);
        row.apply(A, B, updated - P.normalImpulse[i]);
        P.normalImpulse[i] = updated;
    }
    storeVelocities(A, state[size_t(c.a)]);
    storeVelocities(B, state[size_t(c.b)]);
}

} // namespace quarn
