/*
 * Advances the world's bodies by one step. The world groups its awake dynamic bodies with their
 * contacts and joints into units, and jobs solve each unit on copies of the bodies and contacts,
 * while joints are changed in place through pointers. A substep integrates velocities, reapplies
 * stored impulses, iterates with push-out, moves the poses and then solves again without push-out;
 * bounces come once at the end. Results are copied back after the jobs have finished, bodies that
 * left the allowed range are reset, and kinematic bodies are moved last from the world's own data.
 */
#include "EnginePhysics/Physics2D/ContactSolver2D.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarn {

namespace {

constexpr float twoPi = 6.283185f;
constexpr float quarterTurn = 1.5707963f;
// Bounds the speed at which overlap is pushed apart, so that a deep overlap does not fling bodies
// away.
constexpr float maxPushOut = 3;

// The normal turned clockwise by a quarter: (0, 1) gives (1, 0). Warm start and solve must share
// this direction, or a stored friction impulse would be applied the wrong way.
vec2 tangentOf(const vec2& n) { return {n.y, -n.x}; }

} // namespace

Softness2D Softness2D::make(float hertz, float zeta, float h) {
    // Written as a negation so that a NaN stiffness is rigid too.
    if (!(hertz > 0)) return {};
    float omega = twoPi * hertz;
    float a1 = 2 * zeta + h * omega;
    float a2 = h * omega * a1;
    float a3 = 1 / (1 + a2);
    // The last two factors add up to 1. With 30 hertz, damping ratio 10 and h = 1/240, `a1` is
    // about 20.79 and `a2` about 16.32, which gives a bias rate of 9.07, a mass scale of 0.942 and
    // an impulse scale of 0.058.
    Softness2D s{omega / a1, a2 * a3, a3};
    // A damping ratio near the float range overflows; its limit is rigid.
    if (!std::isfinite(s.biasRate) || !std::isfinite(s.massScale) || !std::isfinite(s.impulseScale)) return {};
    return s;
}

SolverSettings2D SolverSettings2D::make(const PhysicsWorld2D& world, float step) {
    SolverSettings2D s;
    s.substeps = std::max(world.substeps, 1);
    // A negative count runs no iteration passes, as 0 does.
    s.velocityIterations = std::max(world.velocityIterations, 0);
    s.h = step / float(s.substeps);
    // With a step of 1/60 and 4 substeps, h is 1/240 and the cap is 60, so a setting of 120 is cut
    // to 60. Joints double the capped value, not the setting.
    float hertz = std::min(world.contactHertz, 0.25f / s.h);
    s.softness = Softness2D::make(hertz, world.contactDampingRatio, s.h);
    s.jointSoftness = Softness2D::make(2 * hertz, world.jointDampingRatio, s.h);
    s.gravity = world.gravity;
    s.linearSlop = world.linearSlop;
    s.restitutionThreshold = world.restitutionThreshold;
    return s;
}

SolverBody2D SolverBody2D::of(const Body2D& b) {
    SolverBody2D s;
    s.pose = b.pose;
    s.center = b.center;
    s.localCenter = b.localCenter;
    s.linearVelocity = b.linearVelocity;
    s.angularVelocity = b.angularVelocity;
    s.force = b.force;
    s.torque = b.torque;
    s.invMass = b.invMass;
    s.invInertia = b.invInertia;
    s.linearDamping = b.linearDamping;
    s.angularDamping = b.angularDamping;
    s.gravityScale = b.gravityScale;
    s.motion = b.motion;
    s.isAlive = b.isAlive;
    s.isAwake = b.isAwake;
    return s;
}

// Mass, damping, force and the flags are inputs to the solve, so the world body keeps its own.
void SolverBody2D::store(Body2D& b) const {
    b.pose = pose;
    b.center = center;
    b.linearVelocity = linearVelocity;
    b.angularVelocity = angularVelocity;
}

SolverIsland2D::SolverIsland2D(const SolverUnit& unit, const std::vector<Body2D>& worldBodies,
                               const std::vector<Contact2D>& worldContacts, std::vector<JointData2D>& worldJoints,
                               const std::vector<int32_t>& local, const SolverSettings2D& s)
    : settings(s) {
    // Members come first, so that the local index of a member is its place in `unit.members`; the
    // write back in `solve` relies on this.
    bodies.reserve(unit.members.size() + unit.neighbours.size());
    for (int64_t m : unit.members) bodies.push_back(SolverBody2D::of(worldBodies[size_t(m)]));
    for (int64_t n : unit.neighbours) bodies.push_back(SolverBody2D::of(worldBodies[size_t(n)]));
    // Neighbours by world index, for the contacts' local indices.
    std::vector<std::pair<int64_t, int32_t>> neighbourAt;
    neighbourAt.reserve(unit.neighbours.size());
    for (size_t k = 0; k < unit.neighbours.size(); ++k)
        neighbourAt.emplace_back(unit.neighbours[k], int32_t(unit.members.size() + k));
    // Sorted for the binary search below. With 3 members and neighbours {7, 2}, body 7 has local
    // index 3 and body 2 has 4, and the sorted list is (2, 4), (7, 3).
    std::sort(neighbourAt.begin(), neighbourAt.end());
    auto localOf = [&](int64_t world) -> int32_t {
        const Body2D& b = worldBodies[size_t(world)];
        // A dynamic body has one index for the whole plan. Static and kinematic bodies can border
        // several units, so their index is looked up per unit; such an end has to be among this
        // unit's neighbours.
        if (b.isDynamic() && local[size_t(world)] >= 0) return local[size_t(world)];
        auto it = std::lower_bound(neighbourAt.begin(), neighbourAt.end(), std::pair<int64_t, int32_t>(world, -1));
        return it->second;
    };
    joints.reserve(unit.joints.size());
    jointEnds.reserve(unit.joints.size());
    for (int64_t j : unit.joints) {
        JointData2D& joint = worldJoints[size_t(j)];
        // Taken before the push, when the size is still the position this joint is about to get.
        if (joint.isMouse) mouseJoints.push_back(joints.size());
        // Points into the world's vector, which must not reallocate while the island is in use.
        joints.push_back(&joint);
        jointEnds.push_back({localOf(joint.a), localOf(joint.b)});
    }
    constraints.reserve(unit.contacts.size());
    for (int64_t c : unit.contacts) {
        const Contact2D& contact = worldContacts[size_t(c)];
        constraints.push_back(makeContactConstraint(c, contact, localOf(contact.a), localOf(contact.b)));
    }
}

ContactConstraint2D SolverIsland2D::makeContactConstraint(int64_t index, const Contact2D& contact, int32_t a,
                                                          int32_t b) const {
    // Reads the island's copies of the bodies, so they must be filled before the first constraint
    // is made.
    ContactConstraint2D c;
    c.contact = index;
    c.a = a;
    c.b = b;
    c.friction = contact.friction;
    c.restitution = contact.restitution;
    c.normal = contact.normal;
    c.pointCount = contact.pointCount;
    const SolverBody2D& A = bodies[size_t(a)];
    const SolverBody2D& B = bodies[size_t(b)];
    for (uint8_t k = 0; k < contact.pointCount; ++k) {
        const ManifoldPoint2D& mp = contact.points[k];
        ContactConstraintPoint2D& p = c.points[k];
        p.localA = mp.localA;
        p.localB = mp.localB;
        // The contact's stored impulses seed the first substep's warm start.
        p.normalImpulse = mp.normalImpulse;
        p.tangentImpulse = mp.tangentImpulse;
        vec2 rA = A.pose.rotation.rotate(mp.localA), rB = B.pose.rotation.rotate(mp.localB);
        vec2 dv = (B.linearVelocity + cross2(B.angularVelocity, rB)) - (A.linearVelocity + cross2(A.angularVelocity, rA));
        // Measured before forces or impulses act, for `applyRestitution` to use after the last
        // substep. The normal points from A to B, so closing is negative: A at rest, B moving at
        // (0, -4) and normal (0, 1) give -4.
        p.approachSpeed = dot2(c.normal, dv);
    }
    return c;
}

void SolverIsland2D::integrateVelocities(float h) {
    // Limits a body to a quarter turn per substep; at h = 1/240 that is about 377 radians per
    // second.
    const float spin = quarterTurn / h;
    for (SolverBody2D& b : bodies) {
        if (!b.isAlive || !b.isAwake || b.motion != MotionType::dynamic) continue;
        // Dividing by the damping term slows a body without reversing it. Speed 10 with damping
        // 300 and h = 0.01 becomes 10 / 4 = 2.5, where multiplying by 1 - 3 would give -20.
        vec2 v = (b.linearVelocity + (settings.gravity * b.gravityScale + b.force * b.invMass) * h) /
                 (1 + h * b.linearDamping);
        if (!isFinite2(v)) {
            // Inputs near the float range overflow here; in double they do
            // not, and the speed bound below brings them back.
            double k = 1.0 / (1.0 + double(h) * b.linearDamping);
            double vx = (b.linearVelocity.x + double(h) * (double(settings.gravity.x) * b.gravityScale +
                                                            double(b.force.x) * b.invMass)) * k;
            double vy = (b.linearVelocity.y + double(h) * (double(settings.gravity.y) * b.gravityScale +
                                                            double(b.force.y) * b.invMass)) * k;
            double l = std::sqrt(vx * vx + vy * vy);
            double scale = l > PhysicsWorld2D::maxLinearSpeed ? PhysicsWorld2D::maxLinearSpeed / l : 1;
            v = vec2(float(vx * scale), float(vy * scale));
            // Reached when the doubles fail as well, for instance on a NaN input; the body then
            // stops.
            if (!isFinite2(v)) v = {};
        }
        float speed2 = lengthSquared2(v);
        if (speed2 > PhysicsWorld2D::maxLinearSpeed * PhysicsWorld2D::maxLinearSpeed)
            v = v * (PhysicsWorld2D::maxLinearSpeed / std::sqrt(speed2));
        b.linearVelocity = v;
        float w = (b.angularVelocity + h * b.invInertia * b.torque) / (1 + h * b.angularDamping);
        // `std::clamp` would let a NaN through, so it is tested first; an infinite spin is simply
        // clamped.
        b.angularVelocity = std::isnan(w) ? 0.f : std::clamp(w, -spin, spin);
    }
}

// Turns the anchors by the current rotations and derives the impulse that changes the relative
// speed by 1. It runs anew in each substep because the poses have moved since. Two bodies of
// inverse mass 1, pushed straight through their centres, give 1 / 2 = 0.5.
void SolverIsland2D::prepareContacts() {
    for (ContactConstraint2D& c : constraints) {
        const SolverBody2D& A = bodies[size_t(c.a)];
        const SolverBody2D& B = bodies[size_t(c.b)];
        const float mA = A.invMass, mB = B.invMass, iA = A.invInertia, iB = B.invInertia;
        const vec2 n = c.normal, t = tangentOf(n);
        for (uint8_t k = 0; k < c.pointCount; ++k) {
            ContactConstraintPoint2D& p = c.points[k];
            p.rA = A.pose.rotation.rotate(p.localA);
            p.rB = B.pose.rotation.rotate(p.localB);
            float rnA = cross2(p.rA, n), rnB = cross2(p.rB, n);
            float kN = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            float rtA = cross2(p.rA, t), rtB = cross2(p.rB, t);
            float kT = mA + mB + iA * rtA * rtA + iB * rtB * rtB;
            // Two bodies that nothing can move have a sum of 0; a mass of 0 then makes the
            // correction 0 instead of dividing by zero.
            p.normalMass = kN > 0 ? 1 / kN : 0;
            p.tangentMass = kT > 0 ? 1 / kT : 0;
        }
    }
}

// Applies the impulse totals kept from the previous substep, or from the contact in the first one.
// It needs the arms from `prepareContacts`. `solveContact` later applies just the change of a
// total, so the velocities must already contain the total itself.
void SolverIsland2D::warmStart() {
    for (ContactConstraint2D& c : constraints) {
        SolverBody2D& A = bodies[size_t(c.a)];
        SolverBody2D& B = bodies[size_t(c.b)];
        const vec2 n = c.normal, t = tangentOf(n);
        for (uint8_t k = 0; k < c.pointCount; ++k) {
            const ContactConstraintPoint2D& p = c.points[k];
            vec2 P = n * p.normalImpulse + t * p.tangentImpulse;
            A.linearVelocity -= P * A.invMass;
            A.angularVelocity -= A.invInertia * cross2(p.rA, P);
            B.linearVelocity += P * B.invMass;
            B.angularVelocity += B.invInertia * cross2(p.rB, P);
        }
    }
}

// One pass over a contact's points, friction first and the normal last, so that keeping the bodies
// apart has the final say. The velocities live in locals and are written back at the end, so each
// point sees what the earlier ones did. Without `softness`, overlap is not pushed out; the pass
// just stops further approach.
void SolverIsland2D::solveContact(ContactConstraint2D& c, const std::optional<Softness2D>& softness, float h,
                                  bool reversed) {
    SolverBody2D& A = bodies[size_t(c.a)];
    SolverBody2D& B = bodies[size_t(c.b)];
    const float mA = A.invMass, mB = B.invMass, iA = A.invInertia, iB = B.invInertia;
    const vec2 n = c.normal, t = tangentOf(n);
    vec2 vA = A.linearVelocity, vB = B.linearVelocity;
    float wA = A.angularVelocity, wB = B.angularVelocity;
    const int count = c.pointCount;
    for (int step = 0; step < count; ++step) {
        ContactConstraintPoint2D& p = c.points[size_t(reversed ? count - 1 - step : step)];
        vec2 dv = (vB + cross2(wB, p.rB)) - (vA + cross2(wA, p.rA));
        float vt = dot2(dv, t);
        // Friction is bounded by the normal impulse gathered so far. With friction 0.5 and a
        // normal impulse of 4, the limit is 2, and a wanted total of -3 becomes -2.
        float limit = std::min(c.friction * p.normalImpulse, PhysicsWorld2D::maxImpulse);
        float newT = std::clamp(p.tangentImpulse - p.tangentMass * vt, -limit, limit);
        float lambda = newT - p.tangentImpulse;
        p.tangentImpulse = newT;
        vec2 P = t * lambda;
        vA -= P * mA;
        wA -= iA * cross2(p.rA, P);
        vB += P * mB;
        wB += iB * cross2(p.rB, P);
    }
    for (int step = 0; step < count; ++step) {
        ContactConstraintPoint2D& p = c.points[size_t(reversed ? count - 1 - step : step)];
        // Positive for a gap, negative for an overlap, along the normal at the current centres and
        // arms.
        float s = dot2(n, (B.center + p.rB) - (A.center + p.rA));
        float bias = 0, massScale = 1, impulseScale = 0;
        if (s > 0) {
            // Lets the bodies close the gap within this substep but no more. With s = 0.01 and h =
            // 0.01 the bias is 1, so an approach at 0.8 draws no new impulse.
            bias = s / h;
        } else if (softness) {
            // Overlap within the slop is left alone: s = -0.004 with a slop of 0.005 gives 0. At a
            // bias rate of 9.07, s = -0.025 gives about -0.18, while s = -0.505 would give -4.5
            // and is held at -3.
            bias = std::max(softness->biasRate * std::min(s + settings.linearSlop, 0.f), -maxPushOut);
            massScale = softness->massScale;
            impulseScale = softness->impulseScale;
        }
        vec2 dv = (vB + cross2(wB, p.rB)) - (vA + cross2(wA, p.rA));
        float vn = dot2(dv, n);
        // Held within the bound: a body heavy against a light one asks for
        // more every substep, and unbounded the sum overflows.
        float newN = std::clamp(
            p.normalImpulse - p.normalMass * massScale * (vn + bias) - impulseScale * p.normalImpulse, 0.f,
            PhysicsWorld2D::maxImpulse);
        // The total is clamped, not the change, so a later pass may take back part of an earlier
        // push while the total stays at 0 or above.
        float lambda = newN - p.normalImpulse;
        p.normalImpulse = newN;
        // Kept across substeps, because a contact that pushed early may have an impulse of 0 by
        // the end and must still bounce.
        p.maxNormalImpulse = std::max(p.maxNormalImpulse, newN);
        vec2 P = n * lambda;
        vA -= P * mA;
        wA -= iA * cross2(p.rA, P);
        vB += P * mB;
        wB += iB * cross2(p.rB, P);
    }
    A.linearVelocity = vA;
    A.angularVelocity = wA;
    B.linearVelocity = vB;
    B.angularVelocity = wB;
}

void SolverIsland2D::integratePositions(float h) {
    for (SolverBody2D& b : bodies) {
        // Kinematic neighbours move here as well, so that later substeps see them where they will
        // be. Their copies are dropped afterwards and `PhysicsWorld2D::solve` repeats the motion
        // on the world's bodies.
        if (!b.isAlive || !b.isAwake || b.motion == MotionType::staticBody) continue;
        b.center += b.linearVelocity * h;
        b.pose.rotation = b.pose.rotation.integrated(b.angularVelocity, h);
        // The centre of mass is what moves; the position follows from it and needs the new
        // rotation. With centre (5, 5), local centre (1, 0) and a quarter turn counter-clockwise,
        // the position is (5, 4).
        b.pose.position = b.center - b.pose.rotation.rotate(b.localCenter);
    }
}

void SolverIsland2D::applyRestitution() {
    for (ContactConstraint2D& c : constraints) {
        if (!(c.restitution > 0)) continue;
        SolverBody2D& A = bodies[size_t(c.a)];
        SolverBody2D& B = bodies[size_t(c.b)];
        const vec2 n = c.normal;
        for (uint8_t k = 0; k < c.pointCount; ++k) {
            ContactConstraintPoint2D& p = c.points[k];
            // A bounce needs an approach faster than the threshold and a contact that really
            // pushed in some substep. At a threshold of 1, an approach of -0.8 stays dead.
            if (!(p.approachSpeed < -settings.restitutionThreshold) || !(p.maxNormalImpulse > 0)) continue;
            vec2 dv = (B.linearVelocity + cross2(B.angularVelocity, p.rB)) -
                      (A.linearVelocity + cross2(A.angularVelocity, p.rA));
            float vn = dot2(dv, n);
            // Aims for a separating speed of restitution times approach speed. With 0.5 and -4 the
            // target is 2: a point now at rest, with normal mass 1, gains an impulse of 2.
            float newN = std::clamp(p.normalImpulse - p.normalMass * (vn + c.restitution * p.approachSpeed), 0.f,
                                    PhysicsWorld2D::maxImpulse);
            float lambda = newN - p.normalImpulse;
            p.normalImpulse = newN;
            vec2 P = n * lambda;
            A.linearVelocity -= P * A.invMass;
            A.angularVelocity -= A.invInertia * cross2(p.rA, P);
            B.linearVelocity += P * B.invMass;
            B.angularVelocity += B.invInertia * cross2(p.rB, P);
        }
    }
}

void SolverIsland2D::solve() {
    const float h = settings.h;
    for (int s = 0; s < settings.substeps; ++s) {
        integrateVelocities(h);
        prepareContacts();
        dampMouseSpin(h);
        warmStart();
        // Runs after the contacts' warm start and before the first joint pass.
        prepareAndWarmStartJoints();
        for (int k = 0; k < settings.velocityIterations; ++k) {
            solveJoints(h, settings.jointSoftness, true);
            // Alternating the direction keeps the same contact from having the last word in each
            // pass.
            if (k % 2 == 0) {
                for (ContactConstraint2D& c : constraints) solveContact(c, settings.softness, h, false);
            } else {
                for (size_t i = constraints.size(); i-- > 0;) solveContact(constraints[i], settings.softness, h, true);
            }
        }
        // The velocities used here still contain the push-out; the passes below then take it out,
        // so that it moves the bodies without staying as speed.
        integratePositions(h);
        solveJoints(h, settings.jointSoftness, false);
        for (ContactConstraint2D& c : constraints) {
            const SolverBody2D& A = bodies[size_t(c.a)];
            const SolverBody2D& B = bodies[size_t(c.b)];
            for (uint8_t k = 0; k < c.pointCount; ++k) {
                // The rotations have just changed, so the arms are renewed before the separation
                // is measured again.
                c.points[k].rA = A.pose.rotation.rotate(c.points[k].localA);
                c.points[k].rB = B.pose.rotation.rotate(c.points[k].localB);
            }
            solveContact(c, std::nullopt, h, false);
        }
    }
    applyRestitution();
}

// MARK: The world's solve

const SolverPlan& PhysicsWorld2D::planSolverUnits() {
    const size_t n = bodies.size();
    planner_.reset(n);
    for (size_t i = 0; i < n; ++i) {
        const Body2D& b = bodies[i];
        // Sleeping dynamic bodies are marked dynamic but not active.
        planner_.isDynamic[i] = b.isAlive && b.isDynamic();
        planner_.active[i] = b.isAlive && b.isDynamic() && b.isAwake;
    }
    for (size_t k = 0; k < contacts.size(); ++k) {
        const Contact2D& c = contacts[k];
        if (c.isTrigger || c.pointCount == 0) continue;
        const Body2D& a = bodies[size_t(c.a)];
        const Body2D& b = bodies[size_t(c.b)];
        // Kept if at least one end is awake and not static. A kinematic body touching a sleeper
        // qualifies; two sleepers, or a sleeper on the ground, do not.
        if (!((a.isAwake && !a.isStatic()) || (b.isAwake && !b.isStatic()))) continue;
        planner_.contacts.push_back({int64_t(k), c.a, c.b, 2 * int64_t(c.pointCount)});
        planner_.link(c.a, c.b);
    }
    for (size_t j = 0; j < joints.size(); ++j) {
        const JointData2D& jd = joints[j];
        if (!jd.isAlive) continue;
        const Body2D& a = bodies[size_t(jd.a)];
        const Body2D& b = bodies[size_t(jd.b)];
        if (!((a.isAwake && !a.isStatic()) || (b.isAwake && !b.isStatic()))) continue;
        planner_.joints.push_back({int64_t(j), jd.a, jd.b});
        planner_.link(jd.a, jd.b);
    }
    planner_.units(plan_);
    // Refers to a member that the next call refills, so the result is good until then.
    return plan_;
}

std::vector<SolverIsland2D> PhysicsWorld2D::solveUnits(const SolverPlan& plan, const SolverSettings2D& settings) {
    std::vector<size_t> order(plan.units.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Largest work first, so that a big unit does not start last and hold up the rest; equal units
    // keep their plan order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return plan.units[x].work > plan.units[y].work; });
    std::vector<SolverIsland2D> solved =
        jobs->parallelMap(int64_t(order.size()), 1, "solve islands", [&](int64_t k) {
            // Jobs read the world's bodies and contacts at the same time, so nothing may write to
            // those before `parallelMap` returns.
            SolverIsland2D island(plan.units[order[size_t(k)]], bodies, contacts, joints, plan.local, settings);
            island.solve();
            return island;
        });
    std::vector<SolverIsland2D> byUnit(solved.size());
    // Undoes the sorting, since callers match islands to `plan.units` by index. Work of {1, 9, 4}
    // gives the order {1, 2, 0}, so the first result goes to slot 1.
    for (size_t k = 0; k < order.size(); ++k) byUnit[order[k]] = std::move(solved[k]);
    return byUnit;
}

void PhysicsWorld2D::solve(float h) {
    SolverSettings2D settings = SolverSettings2D::make(*this, h);
    const SolverPlan& plan = Profiler::scope("solver islands", [&]() -> const SolverPlan& { return planSolverUnits(); });
    std::vector<SolverIsland2D> islands = solveUnits(plan, settings);
    Profiler::scope("solver write back", [&] {
        for (size_t u = 0; u < islands.size(); ++u) {
            const SolverUnit& unit = plan.units[u];
            const SolverIsland2D& island = islands[u];
            // Stops at the members: neighbours may be copied into several islands, and their
            // copies are not written back.
            for (size_t k = 0; k < unit.members.size(); ++k) {
                const SolverBody2D& solved = island.bodies[k];
                if (keepsBounds(solved)) solved.store(bodies[size_t(unit.members[k])]);
                else resetToPreviousPose(unit.members[k]);
            }
            for (const ContactConstraint2D& c : island.constraints) {
                Contact2D& contact = contacts[size_t(c.contact)];
                for (uint8_t k = 0; k < c.pointCount; ++k) {
                    const float n = c.points[k].normalImpulse, t = c.points[k].tangentImpulse;
                    // Warm starting from a value that is not finite spreads it.
                    const bool usable = std::isfinite(n) && std::isfinite(t);
                    // If either impulse is unusable, both are cleared.
                    contact.points[k].normalImpulse = usable ? n : 0.f;
                    contact.points[k].tangentImpulse = usable ? t : 0.f;
                }
            }
        }
    });
    const float sh = settings.h;
    for (Body2D& b : bodies) {
        if (!b.isAlive || !b.isKinematic() || !b.isAwake) continue;
        // Uses the same substeps as the islands, so that the body ends where its copies did.
        for (int s = 0; s < settings.substeps; ++s) {
            b.center += b.linearVelocity * sh;
            b.pose.rotation = b.pose.rotation.integrated(b.angularVelocity, sh);
            b.pose.position = b.center - b.pose.rotation.rotate(b.localCenter);
        }
    }
    // Comes after the motion above, because it clears the velocities that motion was driven by.
    finishKinematicMoves();
}

bool PhysicsWorld2D::keepsBounds(const SolverBody2D& b) {
    const auto near = [](const vec2& v) {
        // A comparison with NaN is false, so these coordinates need no separate finite check.
        return std::fabs(v.x) <= maxCoordinate && std::fabs(v.y) <= maxCoordinate;
    };
    return near(b.pose.position) && near(b.center) && std::isfinite(b.pose.rotation.c) &&
           std::isfinite(b.pose.rotation.s) && isFinite2(b.linearVelocity) && std::isfinite(b.angularVelocity);
}

void PhysicsWorld2D::resetToPreviousPose(int64_t index) {
    Body2D& b = bodies[size_t(index)];
    b.pose = b.previousPose;
    // Derived from the restored pose, so it must follow the line above.
    b.center = b.pose.transform(b.localCenter);
    b.linearVelocity = {};
    b.angularVelocity = 0;
    b.isAwake = false;
    b.sleepTime = 0;
    warnBody(index, "pose (its step left the float range; it was put back and to sleep)");
}

void PhysicsWorld2D::finishKinematicMoves() {
    for (size_t i = 1; i < bodies.size(); ++i) {
        Body2D& b = bodies[i];
        if (!b.isAlive || b.isStatic()) continue;
        // Forces last for one step and are dropped for sleeping bodies too.
        b.force = {};
        b.torque = 0;
        if (!b.isKinematic()) continue;
        if (b.kinematicTarget) {
            // Saved before the velocity is cleared below, so the speed of this move can still be
            // read afterwards.
            b.carryLinear = b.linearVelocity;
            b.carryAngular = b.angularVelocity;
            // Sets the exact target, which removes what integration and rounding left over.
            // Without a target the body keeps its velocity and goes on moving in the next step.
            b.pose = *b.kinematicTarget;
            b.kinematicTarget.reset();
            b.linearVelocity = {};
            b.angularVelocity = 0;
            b.center = b.pose.position + b.pose.rotation.rotate(b.localCenter);
        } else {
            b.carryLinear = {};
            b.carryAngular = 0;
        }
    }
}

} // namespace quarn
