/*
 * Keeps the world's joints and solves them within an island. addJoint and addMouseJoint turn their
 * arguments into a JointData2D, and insert stores it, updates the filtered pairs and wakes both
 * bodies. For a step, prepareAndWarmStartJoints computes lever arms, masses and errors from the
 * poses and reapplies the stored impulses; solveJoints then relies on those values while it
 * corrects velocities row by row. The accumulated impulses live in the joint itself, which is how
 * one pass continues from the last. Body index 0 stands for the world.
 */
#include "EnginePhysics/Physics2D/Joints2D.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Physics2D/ContactSolver2D.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

constexpr float joint2DPi = 3.1415925f;
constexpr float joint2DTwoPi = 6.283185f;

// The two arguments are the sine and cosine of b's angle minus a's, so nothing is subtracted as an
// angle. The result lies within half a turn either way; whole turns are lost and are restored by
// the unwinding in prepareAndWarmStartJoints.
float relativeAngle2D(const Rot2& a, const Rot2& b) {
    return std::atan2(a.c * b.s - a.s * b.c, a.c * b.c + a.s * b.s);
}

// Measured from the body's center, not from its pose position, so rotating the result later gives
// the lever arm directly.
vec2 localAnchor2D(const Body2D& body, const vec2& world) { return body.pose.rotation.inverseRotate(world - body.center); }

// The symmetric matrix is stored as its xx, xy and yy entries.
vec2 timesPointMass(const std::array<float, 3>& m, const vec2& v) {
    return {m[0] * v.x + m[1] * v.y, m[1] * v.x + m[2] * v.y};
}

/// The limit rule: a bound still ahead (C > 0) may only be closed this
/// substep; one passed is pushed back softly.
float limitImpulse2D(float old, float c, float velocityError, float mass, float h, const Softness2D& softness,
                     bool useBias) {
    float bias = 0, massScale = 1, impulseScale = 0;
    if (c > 0) {
        // The bias lets the gap close within one substep but no further. With c = 0.1 and h = 0.01
        // it is 10: an approach at 4 gives no impulse, one at 12 is braked by 2.
        bias = c / h;
    } else if (useBias) {
        bias = softness.biasRate * c;
        massScale = softness.massScale;
        impulseScale = softness.impulseScale;
    }
    // The running total is clamped, not the increment, so a later iteration may take back an
    // earlier push while the limit still never pulls.
    return std::max(old - massScale * mass * (velocityError + bias) - impulseScale * old, 0.f);
}

/// What a descriptor float becomes when it is not finite.
float keptJointValue(float v, float fallback, std::string_view field, bool& warned) {
    if (std::isfinite(v)) return v;
    // The flag is shared by the fields of one joint, so several bad values produce one warning,
    // for the first of them.
    if (!warned) {
        warned = true;
        EngineLog::warning([&] { return "Joint2D: refused a non-finite " + std::string(field); }, physicsLog);
    }
    return fallback;
}

} // namespace

// MARK: The world's joint operations

int64_t PhysicsWorld2D::liveJoint(Joint2DID id) const {
    // Callers read a negative result as a handle that no longer names a joint.
    return jointSlots.live(joints, id.index, id.generation);
}

int64_t PhysicsWorld2D::jointCount() const {
    // Slots outlive their joints, so the size of the vector is not the count.
    return int64_t(std::count_if(joints.begin(), joints.end(), [](const JointData2D& j) { return j.isAlive; }));
}

// Anchors come in world space and are fixed to the bodies at their present poses, so the bodies
// must already be placed. A dead body or a non-finite anchor yields no joint, while other
// non-finite numbers are replaced and the joint is still made.
std::optional<Joint2DID> PhysicsWorld2D::addJoint(const Joint2DDescriptor& d) {
    assertMainThread("PhysicsWorld2D.addJoint");
    const int64_t a = liveIndex(d.bodyA);
    if (a < 0) return std::nullopt;
    int64_t b = 0;
    if (d.bodyB) {
        b = liveIndex(*d.bodyB);
        if (b < 0) return std::nullopt;
    }
    // A body joined to itself constrains nothing and would filter no pair.
    if (a == b) return std::nullopt;
    // A second anchor matters to distance joints alone; the other kinds hold one shared point on
    // both bodies.
    const vec2 second = d.kind == Joint2DKind::distance && d.anchorB ? *d.anchorB : d.anchor;
    if (!isFinite2(d.anchor) || !isFinite2(second)) {
        EngineLog::warning([] { return std::string("Joint2D: refused a non-finite anchor"); }, physicsLog);
        return std::nullopt;
    }
    bool warned = false;
    const Body2D& A = bodies[size_t(a)];
    const Body2D& B = bodies[size_t(b)];
    JointData2D j;
    j.kind = d.kind;
    j.a = int32_t(a);
    j.b = int32_t(b);
    j.localAnchorA = localAnchor2D(A, d.anchor);
    j.localAnchorB = localAnchor2D(B, second);
    j.restLength = d.length && std::isfinite(*d.length) ? *d.length : length2(second - d.anchor);
    // The rest length already has its substitute, so this call is just for the warning.
    if (d.length && !std::isfinite(*d.length)) keptJointValue(*d.length, 0, "length", warned);
    const float lower = keptJointValue(d.lowerAngle, 0, "lowerAngle", warned);
    const float upper = keptJointValue(d.upperAngle, 0, "upperAngle", warned);
    // Sorted so that the lower limit never exceeds the upper: 1 and -1 become -1 to 1. Crossed
    // limits would push against each other.
    j.lowerAngle = std::min(lower, upper);
    j.upperAngle = std::max(lower, upper);
    j.collideConnected = d.collideConnected;
    j.entity = d.entity;
    j.enableLimit = d.enableLimit;
    j.enableMotor = d.enableMotor;
    j.motorSpeed = keptJointValue(d.motorSpeed, 0, "motorSpeed", warned);
    j.maxMotorTorque = keptJointValue(d.maxMotorTorque, 0, "maxMotorTorque", warned);
    j.hertz = keptJointValue(d.hertz, 0, "hertz", warned);
    j.dampingRatio = keptJointValue(d.dampingRatio, 0, "dampingRatio", warned);
    j.minLength = keptJointValue(d.minLength, 0, "minLength", warned);
    // +infinity is "no upper bound"; only NaN is refused.
    j.maxLength = std::isnan(d.maxLength) ? keptJointValue(d.maxLength, std::numeric_limits<float>::infinity(),
                                                           "maxLength", warned)
                                          : d.maxLength;
    j.jointAngle = 0;
    // The present relative angle becomes the zero of jointAngle. Bodies joined while 0.5 rad apart
    // start at 0, and a weld holds them at that 0.5.
    j.lastRawAngle = relativeAngle2D(A.pose.rotation, B.pose.rotation);
    return insert(j);
}

// Takes a joint whose body indices are already checked, and returns the handle made of its slot
// and generation.
Joint2DID PhysicsWorld2D::insert(const JointData2D& joint) {
    assertMainThread("PhysicsWorld2D.insert");
    ++bodyEdits_;
    const int64_t index = jointSlots.take(joints);
    const uint32_t generation = jointSlots.fill(joints, int32_t(index), joint).generation;
    if (!joint.collideConnected) {
        const uint64_t key = pairKey(joint.a, joint.b);
        // Counts joints per pair, since two joints may filter the same bodies; removeJoint lifts
        // the filter when the count runs out.
        ++jointPairs[key];
        // A touching contact that goes reports its end, as any removed
        // contact does, so that paired began/ended listeners never stay stuck.
        std::vector<PhysicsEvent2D> ended;
        size_t kept = 0;
        for (size_t k = 0; k < contacts.size(); ++k) {
            Contact2D& c = contacts[k];
            if (pairKey(c.a, c.b) != key) {
                // Surviving contacts slide down over the removed ones and keep their order. A
                // removed contact must also leave contactKeys, or the key would outlive it.
                if (kept != k) contacts[kept] = c;
                ++kept;
                continue;
            }
            contactKeys.erase(c.key);
            if (c.touching) ended.push_back(endEvent(c));
        }
        contacts.resize(kept);
        events_.insert(events_.end(), ended.begin(), ended.end());
    }
    wake(int64_t(joint.a));
    wake(int64_t(joint.b));
    return {uint32_t(index), generation};
}

// The world is body a and the grabbed body is b, held at the point under the target. The kind is a
// placeholder, because the solver tests isMouse before it looks at the kind.
std::optional<Joint2DID> PhysicsWorld2D::addMouseJoint(Body2DID body, const vec2& target, float maxForce, float hertz,
                                                       float dampingRatio) {
    const int64_t i = liveIndex(body);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return std::nullopt;
    if (!isFinite2(target)) {
        EngineLog::warning([] { return std::string("Joint2D: refused a non-finite mouse target"); }, physicsLog);
        return std::nullopt;
    }
    bool warned = false;
    JointData2D j;
    j.kind = Joint2DKind::revolute;
    j.isMouse = true;
    j.a = 0;
    j.b = int32_t(i);
    j.localAnchorB = localAnchor2D(bodies[size_t(i)], target);
    // Leaves the pair filter and existing contacts alone in insert, so the dragged body still
    // collides with the world's own fixtures.
    j.collideConnected = true;
    j.target = target;
    j.maxForce = keptJointValue(maxForce, 0, "maxForce", warned);
    j.hertz = keptJointValue(hertz, 0, "hertz", warned);
    j.dampingRatio = keptJointValue(dampingRatio, 0, "dampingRatio", warned);
    return insert(j);
}

void PhysicsWorld2D::setMouseTarget(Joint2DID id, const vec2& target) {
    const int64_t j = liveJoint(id);
    // A stale handle, an ordinary joint or a non-finite target is ignored, and the previous target
    // stays.
    if (j < 0 || !joints[size_t(j)].isMouse || !isFinite2(target)) return;
    joints[size_t(j)].target = target;
    // A sleeping body would otherwise not follow, since a joint without an awake, non-static body
    // is skipped.
    wake(int64_t(joints[size_t(j)].b));
}

void PhysicsWorld2D::removeJoint(Joint2DID id) {
    const int64_t j = liveJoint(id);
    if (j >= 0) removeJoint(j);
}

// Expects the index of a live joint; the overload above does that check for handles.
void PhysicsWorld2D::removeJoint(int64_t index) {
    ++bodyEdits_;
    JointData2D& j = joints[size_t(index)];
    if (!j.collideConnected) {
        auto it = jointPairs.find(pairKey(j.a, j.b));
        // The filter goes with the last joint of the pair: with two joints the first removal
        // leaves a count of 1 and the entry stays.
        if (it != jointPairs.end() && --it->second < 1) jointPairs.erase(it);
        // The pair may touch already: pair finding looks at it again.
        for (int32_t side : {j.a, j.b}) {
            // The world and bodies no longer alive are passed over; marking the other side's
            // fixtures is enough to find the pair.
            if (side == 0 || !bodies[size_t(side)].isAlive) continue;
            for (int32_t f : bodies[size_t(side)].fixtures) markMoved(f);
        }
    }
    wake(int64_t(j.a));
    wake(int64_t(j.b));
    if (j.entity) {
        auto it = jointForEntity.find(*j.entity);
        // The entity may already map to another joint, whose entry must survive.
        if (it != jointForEntity.end() && it->second == index) jointForEntity.erase(it);
    }
    // Comes last because j refers into this slot and is read until here.
    jointSlots.release(joints, int32_t(index));
}

// The angle as of the last preparation, counted from 0 at creation. It goes past half a turn: two
// full turns read about 12.57. An ordinary distance joint does not update it and stays at 0.
std::optional<float> PhysicsWorld2D::jointAngle(Joint2DID id) const {
    assertMainThread("PhysicsWorld2D.jointAngle");
    const int64_t j = liveJoint(id);
    if (j < 0) return std::nullopt;
    return joints[size_t(j)].jointAngle;
}

// A missing or non-finite speed switches the motor off; a missing or non-finite torque leaves the
// present maximum.
void PhysicsWorld2D::setMotor(Joint2DID id, std::optional<float> speed, std::optional<float> maxTorque) {
    const int64_t i = liveJoint(id);
    if (i < 0) return;
    JointData2D& j = joints[size_t(i)];
    if (speed && !std::isfinite(*speed)) speed.reset();
    if (maxTorque && !std::isfinite(*maxTorque)) maxTorque.reset();
    // Switching off also clears the stored impulse, so a motor enabled later does not start with
    // an old push.
    j.enableMotor = speed.has_value();
    if (speed)
        j.motorSpeed = *speed;
    else
        j.motorImpulse = 0;
    if (maxTorque) j.maxMotorTorque = *maxTorque;
    wake(int64_t(j.a));
    wake(int64_t(j.b));
}

void PhysicsWorld2D::setLimits(Joint2DID id, std::optional<float> lower, std::optional<float> upper) {
    const int64_t i = liveJoint(id);
    if (i < 0) return;
    JointData2D& j = joints[size_t(i)];
    if (lower && !std::isfinite(*lower)) lower.reset();
    if (upper && !std::isfinite(*upper)) upper.reset();
    // Both bounds are needed: a lower bound of 0.5 with no upper one switches the limit off, and
    // the previous angles stay stored but unused.
    j.enableLimit = lower && upper;
    if (j.enableLimit) {
        j.lowerAngle = std::min(*lower, *upper);
        j.upperAngle = std::max(*lower, *upper);
    } else {
        // Stale impulses would otherwise return in the first warm start after the limit is enabled
        // again.
        j.lowerImpulse = 0;
        j.upperImpulse = 0;
    }
    wake(int64_t(j.a));
    wake(int64_t(j.b));
}

// MARK: The solver passes

namespace {

// One awake body that is not static is enough. A joint between sleeping or static bodies is
// skipped by preparation and solving alike.
bool jointActive2D(const SolverBody2D& a, const SolverBody2D& b) {
    return (a.isAwake && a.motion != MotionType::staticBody) || (b.isAwake && b.motion != MotionType::staticBody);
}

/// What a joint row reads and changes of one body, held in registers from
/// one row to the next: in a chain each row's first body is the next row's
/// second, and reading it back from memory would put a store and a load on
/// the one path of dependent operations that runs through the whole pass.
struct RowBody2D {
    vec2 linearVelocity;
    float angularVelocity = 0;
    float invMass = 0;
    float invInertia = 0;
};

// Inlined: the joint passes call these on every joint of every iteration.
template <class Body>
[[gnu::always_inline]] inline void applyPoint2D(Body& A, Body& B, const JointData2D& j, const vec2& P) {
    // Equal and opposite: P pushes B and its reverse pushes A, each also turning its body through
    // the lever arm. A body with zero inverse mass and inertia is left unchanged.
    A.linearVelocity -= P * A.invMass;
    A.angularVelocity -= A.invInertia * cross2(j.rA, P);
    B.linearVelocity += P * B.invMass;
    B.angularVelocity += B.invInertia * cross2(j.rB, P);
}

template <class Body>
[[gnu::always_inline]] inline void applyAngular2D(Body& a, Body& b, float impulse) {
    a.angularVelocity -= a.invInertia * impulse;
    b.angularVelocity += b.invInertia * impulse;
}

// The velocity of B's anchor as seen from A's, including the part due to spin.
[[gnu::always_inline]] inline vec2 relativeVelocity2D(const RowBody2D& A, const RowBody2D& B, const JointData2D& j) {
    return (B.linearVelocity + cross2(B.angularVelocity, j.rB)) - (A.linearVelocity + cross2(A.angularVelocity, j.rA));
}

/// The point row. Without bias the softness is the rigid (0, 1, 0), known at
/// compile time, so the relax pass has no multiply by 1 on its dependent path.
template <bool useBias>
[[gnu::always_inline]] inline void solvePoint2D(JointData2D& j, RowBody2D& A, RowBody2D& B,
                                                const Softness2D& softness) {
    const Softness2D s = useBias ? softness : Softness2D{};
    const vec2 bias = useBias ? j.pointError * softness.biasRate : vec2();
    // Treats the anchor gap as extra velocity to cancel, so the bodies also drift back together.
    // The impulseScale term gives back part of what has accumulated, which keeps the row soft.
    const vec2 cdot = relativeVelocity2D(A, B, j) + bias;
    const vec2 impulse = -timesPointMass(j.pointMass, cdot) * s.massScale - j.linearImpulse * s.impulseScale;
    j.linearImpulse += impulse;
    applyPoint2D(A, B, j, impulse);
}

template <bool useBias>
[[gnu::always_inline]] inline void solveRevolute2D(JointData2D& j, RowBody2D& A, RowBody2D& B, float h,
                                                   const Softness2D& softness) {
    // The motor and limits go first and the point row last, so the point row corrects whatever gap
    // in velocity they open at the anchor.
    if (j.enableMotor) {
        const float impulse = -j.axialMass * (B.angularVelocity - A.angularVelocity - j.motorSpeed);
        const float old = j.motorImpulse, bound = h * j.maxMotorTorque;
        // The torque limit applies to the whole substep, so the sum is clamped and the difference
        // applied. With h = 0.01 and a maximum of 100 the bound is 1: from 0.8, a wanted 0.5
        // applies just 0.2.
        j.motorImpulse = std::clamp(old + impulse, -bound, bound);
        applyAngular2D(A, B, j.motorImpulse - old);
    }
    if (j.enableLimit) {
        float old = j.lowerImpulse;
        j.lowerImpulse = limitImpulse2D(old, j.jointAngle - j.lowerAngle, B.angularVelocity - A.angularVelocity,
                                        j.axialMass, h, softness, useBias);
        applyAngular2D(A, B, j.lowerImpulse - old);
        old = j.upperImpulse;
        // The upper limit is the lower one mirrored: gap and velocity change sign, and so does the
        // impulse applied below.
        j.upperImpulse = limitImpulse2D(old, j.upperAngle - j.jointAngle, A.angularVelocity - B.angularVelocity,
                                        j.axialMass, h, softness, useBias);
        applyAngular2D(A, B, -(j.upperImpulse - old));
    }
    solvePoint2D<useBias>(j, A, B, softness);
}

template <bool useBias>
[[gnu::always_inline]] inline void solveWeld2D(JointData2D& j, RowBody2D& A, RowBody2D& B,
                                               const Softness2D& softness) {
    const Softness2D s = useBias ? softness : Softness2D{};
    // The error is jointAngle itself, because a weld's target is the angle 0 recorded at creation.
    const float bias = useBias ? softness.biasRate * j.jointAngle : 0;
    const float impulse = -j.axialMass * s.massScale * (bias + B.angularVelocity - A.angularVelocity) -
                          s.impulseScale * j.angularImpulse;
    j.angularImpulse += impulse;
    applyAngular2D(A, B, impulse);
    solvePoint2D<useBias>(j, A, B, softness);
}

[[gnu::always_inline]] inline void solveDistance2D(JointData2D& j, RowBody2D& A, RowBody2D& B, float h,
                                                   const Softness2D& softness, bool useBias) {
    // A spring has its own softness from hertz and keeps its bias in every pass, since the pull
    // toward the rest length is its purpose. A rigid rod uses the bias to repair drift and drops
    // it when useBias is false.
    const bool spring = j.hertz > 0;
    const float c = j.length - j.restLength;
    Softness2D s;
    float bias = 0;
    if (spring) {
        s = Softness2D::make(j.hertz, j.dampingRatio, h);
        bias = s.biasRate * c;
    } else if (useBias) {
        s = softness;
        bias = softness.biasRate * c;
    }
    float cdot = dot2(j.axis, relativeVelocity2D(A, B, j));
    const float impulse = -s.massScale * j.axialMass * (cdot + bias) - s.impulseScale * j.axialImpulse;
    j.axialImpulse += impulse;
    applyPoint2D(A, B, j, j.axis * impulse);
    // A rigid rod already fixes the length, so the bounds apply to springs alone.
    if (!spring) return;
    if (j.minLength > 0) {
        // Read again because the spring's impulse has just changed both velocities; the upper
        // bound below does the same. The impulse fields are those of the angle limits, reused here
        // for lengths.
        cdot = dot2(j.axis, relativeVelocity2D(A, B, j));
        const float old = j.lowerImpulse;
        j.lowerImpulse = limitImpulse2D(old, j.length - j.minLength, cdot, j.axialMass, h, softness, useBias);
        applyPoint2D(A, B, j, j.axis * (j.lowerImpulse - old));
    }
    if (std::isfinite(j.maxLength)) {
        cdot = dot2(j.axis, relativeVelocity2D(A, B, j));
        const float old = j.upperImpulse;
        j.upperImpulse = limitImpulse2D(old, j.maxLength - j.length, -cdot, j.axialMass, h, softness, useBias);
        applyPoint2D(A, B, j, -j.axis * (j.upperImpulse - old));
    }
}

[[gnu::always_inline]] inline void solveMouse2D(JointData2D& j, RowBody2D& A, RowBody2D& B, float h) {
    const Softness2D s = Softness2D::make(j.hertz, j.dampingRatio, h);
    // A spring toward the target. The velocity of A is left out because the target is a world
    // point.
    const vec2 cdot = B.linearVelocity + cross2(B.angularVelocity, j.rB) + j.pointError * s.biasRate;
    const vec2 old = j.linearImpulse;
    vec2 next = old - timesPointMass(j.pointMass, cdot) * s.massScale - old * s.impulseScale;
    const float bound = h * j.maxForce, l = length2(next);
    // Shortens the total impulse but keeps its direction. With h = 0.01 and maxForce 100 the bound
    // is 1, so (3, 4) becomes (0.6, 0.8).
    if (l > bound) next = l > 0 ? next * (bound / l) : vec2();
    j.linearImpulse = next;
    applyPoint2D(A, B, j, next - old);
}

/// The last row's two bodies as it left them.
struct CarriedRows2D {
    int32_t a = -1, b = -1;
    RowBody2D atA, atB;

    /// Body `index`: from the last row when it had it, else from memory.
    [[gnu::always_inline]] RowBody2D take(int32_t index, const SolverBody2D& body) const {
        // Copying the last row's result is valid because that row also wrote the same values to
        // memory and nothing has changed them since.
        if (index == a) return atA;
        if (index == b) return atB;
        return {body.linearVelocity, body.angularVelocity, body.invMass, body.invInertia};
    }
};

template <bool useBias>
void solveJointRows2D(SolverIsland2D& island, float h, const Softness2D& softness) {
    CarriedRows2D carried;
    for (size_t k = 0; k < island.joints.size(); ++k) {
        JointData2D& j = *island.joints[k];
        // A joint may die while the island still points to it. Skipping a row leaves the carried
        // bodies valid, as no velocity was touched.
        if (!j.isAlive) continue;
        const SolverIsland2D::JointEnds ends = island.jointEnds[k];
        SolverBody2D& bodyA = island.bodies[size_t(ends.a)];
        SolverBody2D& bodyB = island.bodies[size_t(ends.b)];
        if (!jointActive2D(bodyA, bodyB)) continue;
        RowBody2D A = carried.take(ends.a, bodyA), B = carried.take(ends.b, bodyB);
        if (j.isMouse) {
            solveMouse2D(j, A, B, h);
        } else {
            switch (j.kind) {
            case Joint2DKind::revolute: solveRevolute2D<useBias>(j, A, B, h, softness); break;
            case Joint2DKind::weld: solveWeld2D<useBias>(j, A, B, softness); break;
            case Joint2DKind::distance: solveDistance2D(j, A, B, h, softness, useBias); break;
            }
        }
        // Written back after each row even though the next may use the carried copy: in rows (1,
        // 2), (3, 4), (2, 5) the third must find body 2 in memory.
        bodyA.linearVelocity = A.linearVelocity;
        bodyA.angularVelocity = A.angularVelocity;
        bodyB.linearVelocity = B.linearVelocity;
        bodyB.angularVelocity = B.angularVelocity;
        carried = {ends.a, ends.b, A, B};
    }
}

} // namespace

void SolverIsland2D::dampMouseSpin(float h) {
    for (size_t k : mouseJoints) {
        const JointData2D& j = *joints[k];
        if (!j.isAlive) continue;
        SolverBody2D& A = bodies[size_t(jointEnds[k].a)];
        SolverBody2D& B = bodies[size_t(jointEnds[k].b)];
        if (jointActive2D(A, B)) B.angularVelocity *= 1 / (1 + 4 * h);
    }
}

// Must run before solveJoints, which reads the arms, masses and errors set here. The impulses kept
// from earlier solving are applied at once, so the iterations start near the last solution.
void SolverIsland2D::prepareAndWarmStartJoints() {
    for (size_t k = 0; k < joints.size(); ++k) {
        JointData2D& j = *joints[k];
        if (!j.isAlive) continue;
        SolverBody2D& A = bodies[size_t(jointEnds[k].a)];
        SolverBody2D& B = bodies[size_t(jointEnds[k].b)];
        if (!jointActive2D(A, B)) continue;
        // What a row prepares comes from poses and masses alone, which the
        // warm starts before it leave as they are.
        j.rA = A.pose.rotation.rotate(j.localAnchorA);
        j.rB = B.pose.rotation.rotate(j.localAnchorB);
        const float ma = A.invMass, mb = B.invMass, ia = A.invInertia, ib = B.invInertia;
        // The point's response to an impulse, as a symmetric matrix that is inverted below. Two
        // bodies of inverse mass 1 with anchors at their centers give 2, 0, 2, and the inverse is
        // 0.5, 0, 0.5.
        const float k11 = ma + mb + ia * j.rA.y * j.rA.y + ib * j.rB.y * j.rB.y;
        const float k22 = ma + mb + ia * j.rA.x * j.rA.x + ib * j.rB.x * j.rB.x;
        const float k12 = -ia * j.rA.x * j.rA.y - ib * j.rB.x * j.rB.y;
        const float det = k11 * k22 - k12 * k12;
        // When neither body can respond the matrix has no inverse; the zero matrix makes the row
        // do nothing instead of dividing by zero.
        if (std::fabs(det) > 1e-12f)
            j.pointMass = {k22 / det, -k12 / det, k11 / det};
        else
            j.pointMass = {0, 0, 0};
        j.pointError = j.isMouse ? (B.center + j.rB) - j.target : (B.center + j.rB) - (A.center + j.rA);
        // The turning mass for motors, limits and welds. A distance joint replaces it below with
        // the mass along its axis.
        j.axialMass = ia + ib > 0 ? 1 / (ia + ib) : 0;
        if (j.isMouse || j.kind != Joint2DKind::distance) {
            const float theta = relativeAngle2D(A.pose.rotation, B.pose.rotation);
            float delta = theta - j.lastRawAngle;
            // Takes the short way round where the raw angle jumps: from 3.0 to -3.0 the difference
            // of -6.0 becomes about 0.28. This holds while the bodies turn less than half a turn
            // relative to each other between preparations.
            if (delta > joint2DPi) delta -= joint2DTwoPi;
            if (delta < -joint2DPi) delta += joint2DTwoPi;
            j.jointAngle += delta;
            j.lastRawAngle = theta;
        }
        if (j.isMouse) {
            applyPoint2D(A, B, j, j.linearImpulse);
            continue;
        }
        switch (j.kind) {
        case Joint2DKind::revolute: {
            applyPoint2D(A, B, j, j.linearImpulse);
            // Just the enabled rows are warm started, matching the rows solveRevolute2D will run;
            // the upper impulse counts negative because it turns the other way.
            float angular = j.enableMotor ? j.motorImpulse : 0;
            if (j.enableLimit) angular += j.lowerImpulse - j.upperImpulse;
            applyAngular2D(A, B, angular);
            break;
        }
        case Joint2DKind::weld:
            applyPoint2D(A, B, j, j.linearImpulse);
            applyAngular2D(A, B, j.angularImpulse);
            break;
        case Joint2DKind::distance: {
            j.length = length2(j.pointError);
            // Points from A's anchor to B's. Coinciding anchors have no direction, so up is chosen
            // to keep the axis a unit vector.
            j.axis = j.length > 1e-6f ? j.pointError / j.length : vec2(0, 1);
            const float ca = cross2(j.rA, j.axis), cb = cross2(j.rB, j.axis);
            const float kAxial = ma + mb + ia * ca * ca + ib * cb * cb;
            j.axialMass = kAxial > 0 ? 1 / kAxial : 0;
            // The lower bound pushes the anchors apart and the upper one pulls them together,
            // hence the opposite signs.
            applyPoint2D(A, B, j, j.axis * (j.axialImpulse + j.lowerImpulse - j.upperImpulse));
            break;
        }
        }
    }
}

void SolverIsland2D::solveJoints(float h, const Softness2D& softness, bool useBias) {
    // The choice is made once here, so the compiled loops carry no test of it in their point, weld
    // and revolute rows.
    if (useBias)
        solveJointRows2D<true>(*this, h, softness);
    else
        solveJointRows2D<false>(*this, h, softness);
}

} // namespace quarn
