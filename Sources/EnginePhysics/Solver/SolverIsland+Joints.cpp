/*
 * Holds an island's joints together by turning each into velocity rows and solving those with
 * accumulated impulses. In a substep prepareJoints comes first, since it fills the arms, errors
 * and effective masses the other passes read. warmStartJoints then reapplies the impulses kept
 * from before, and solveJoints corrects them, with bias before the positions move and without it
 * after. Velocities live in the shared state array and change through applyJointImpulse, so each
 * joint sees what the earlier ones did.
 */
#include "EnginePhysics/Solver/SolverIsland.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A k of zero, below zero or NaN gives zero, so the row's mass term drops out instead of dividing
// by nothing.
float inverseOrZero(float k) { return k > 0 ? 1 / k : 0; }

vec3 pointVelocity(const SolverBody& b, const vec3& r) { return b.linearVelocity + cross(b.angularVelocity, r); }

/// The rows' softness: rigid and without position bias in the relax pass.
Softness rowSoftness(const Softness& s, bool useBias) { return useBias ? s : Softness{0, 1, 0}; }

} // namespace

// One awake dynamic body is enough. With two bodies that cannot move, the matrices prepareJoint
// inverts would be all zero.
bool SolverIsland::jointActive(const JointData& j) const {
    if (!j.isAlive) return false;
    const Body& A = bodies[size_t(j.a)];
    const Body& B = bodies[size_t(j.b)];
    return (A.isDynamic() && A.isAwake) || (B.isDynamic() && B.isAwake);
}

// The impulse acts on B as given and on A reversed, so a positive one raises B's velocity relative
// to A's. Local indices from memberCount_ on are neighbours, which are read but not written here.
void SolverIsland::applyJointImpulse(const JointData& j, const vec3& linear, const vec3& angular) {
    // A body that does not move has no inverse mass or inertia: the impulse
    // would leave its velocities as they are.
    if (size_t(j.a) < memberCount_) {
        SolverBody& A = state[size_t(j.a)];
        A.linearVelocity -= linear * A.invMass;
        A.angularVelocity -= A.invInertiaWorld * (cross(j.rA, linear) + angular);
    }
    if (size_t(j.b) < memberCount_) {
        SolverBody& B = state[size_t(j.b)];
        B.linearVelocity += linear * B.invMass;
        B.angularVelocity += B.invInertiaWorld * (cross(j.rB, linear) + angular);
    }
}

void SolverIsland::prepareJoints() {
    for (JointData& j : joints)
        if (jointActive(j)) prepareJoint(j);
}

void SolverIsland::warmStartJoints() {
    for (const JointData& j : joints)
        if (jointActive(j)) warmStartJoint(j);
}

void SolverIsland::solveJoints(const Softness& given, bool useBias) {
    for (JointData& j : joints)
        if (jointActive(j)) solveJoint(j, given, useBias);
}

void SolverIsland::prepareJoint(JointData& j) {
    const SolverBody& A = state[size_t(j.a)];
    const SolverBody& B = state[size_t(j.b)];
    const Quat& qA = A.rotation;
    const Quat& qB = B.rotation;
    j.rA = qA * j.localAnchorA;
    j.rB = qB * j.localAnchorB;
    vec3 pA = A.center + j.rA, pB = B.center + j.rB;
    Mat3 sum = A.invInertiaWorld + B.invInertiaWorld;

    if (j.kind == JointKind::distance) {
        vec3 d = pB - pA;
        float L = length(d);
        // Anchors that coincide give no direction, so a fixed unit axis stands in and the division
        // by L is avoided.
        j.axis = L > 1e-6f ? d / L : vec3(0, 1, 0);
        vec3 ca = cross(j.rA, j.axis), cb = cross(j.rB, j.axis);
        j.axialMass = inverseOrZero(A.invMass + B.invMass + dot(ca, A.invInertiaWorld * ca) +
                                    dot(cb, B.invInertiaWorld * cb));
        j.axialError = L - j.length;
    } else {
        Mat3 sa = Mat3::skew(j.rA), sb = Mat3::skew(j.rB);
        // The skew terms are subtracted because a skew matrix's transpose is its negative: each
        // product is then negative or zero along the diagonal, and subtracting it adds the body's
        // turning to k.
        Mat3 k = Mat3::identity * (A.invMass + B.invMass) - sa * A.invInertiaWorld * sa - sb * B.invInertiaWorld * sb;
        j.linearMass = k.inverse();
        j.linearError = pB - pA;
    }

    vec3 aA = qA * j.localAxisA, aB = qB * j.localAxisB;
    if (j.kind == JointKind::fixed) {
        j.angularMass = sum.inverse();
        Quat q = qB * (qA * j.relativeRotation).conjugate();
        // q and -q are the same rotation; the one with w at or above zero is the shorter way
        // round. Twice its imaginary part is close to the rotation vector: a 0.2 rad error gives 2
        // * sin(0.1), about 0.1997.
        if (q.w() < 0) q = Quat(-q.vector);
        j.angularError = q.imaginary() * 2.0f;
    } else if (j.kind == JointKind::hinge) {
        std::tie(j.perpendicular1, j.perpendicular2) = tangentBasis(aA);
        const vec3& p1 = j.perpendicular1;
        const vec3& p2 = j.perpendicular2;
        float k00 = dot(p1, sum * p1), k01 = dot(p1, sum * p2), k10 = dot(p2, sum * p1), k11 = dot(p2, sum * p2);
        // The 2x2 inverse is stored column by column, so solveJoint pairs m[0] with m[2] for its
        // first row and m[1] with m[3] for its second. A determinant near zero turns the mass off.
        float det = k00 * k11 - k01 * k10;
        if (std::fabs(det) > 1e-12f)
            j.hingeMass = {k11 / det, -k10 / det, -k01 / det, k00 / det};
        else
            j.hingeMass = {0, 0, 0, 0};
        // The cross product is as long as the sine of the angle between the axes and points along
        // the turn from A's axis to B's, so it has no part along aA and two numbers hold it.
        vec3 c = cross(aA, aB);
        j.hingeError = {dot(p1, c), dot(p2, c)};
    }

    // Both kinds allowed past here have filled linearMass above, which aboutAnchor needs; a
    // distance joint has not.
    if (!j.limits || (j.kind != JointKind::ball && j.kind != JointKind::hinge)) return;
    const JointLimits& limits = *j.limits;
    // A limit row is an angular impulse plus the linear one that keeps
    // the anchor still. A pure torque would turn a body about its own
    // centre, which the point row then undoes: on a long arm the two
    // rows trade the load back and forth and the limit gives way.
    auto aboutAnchor = [&](const vec3& along, vec3& linear) {
        // The sum in brackets is the anchor velocity a unit angular impulse would cause, with its
        // sign turned; multiplying by linearMass gives the linear impulse that cancels it.
        linear = j.linearMass * (cross(j.rB, B.invInertiaWorld * along) + cross(j.rA, A.invInertiaWorld * along));
        const vec3 turn = sum * along + B.invInertiaWorld * cross(j.rB, linear) +
                          A.invInertiaWorld * cross(j.rA, linear);
        return inverseOrZero(dot(along, turn));
    };
    if (j.kind == JointKind::ball && limits.swing) {
        // Rounding can push the dot product of two unit axes just past 1, where acos would return
        // NaN.
        float theta = std::acos(std::clamp(dot(aA, aB), -1.0f, 1.0f));
        vec3 c = cross(aA, aB);
        float cl = length(c);
        j.swingAxis = cl > 1e-6f ? c / cl : tangentBasis(aA).first;
        // Positive past the limit, negative while there is room: a swing of 1.0 against a limit of
        // 0.8 gives 0.2. A limit below zero counts as zero.
        j.swingError = theta - std::max(*limits.swing, 0.0f);
        j.swingMass = aboutAnchor(j.swingAxis, j.swingLinear);
    } else {
        // Minus infinity marks the swing row as absent, and solveJoint skips it.
        j.swingError = -std::numeric_limits<float>::infinity();
    }
    if (limits.minAngle || limits.maxAngle) {
        Quat q = (qA.conjugate() * qB) * j.relativeRotation.conjugate();
        if (q.w() < 0) q = Quat(-q.vector);
        // Only the part of the rotation about A's axis counts. A pure twist of 0.6 rad has
        // sin(0.3) along the axis and cos(0.3) as w, which gives back 0.6.
        j.twistAngle = 2 * std::atan2(dot(j.localAxisA, q.imaginary()), std::fabs(q.w()));
        // The twist of a swung joint turns at (aA + aB)·ω / (1 + aA·aB), not
        // at aA·ω: a row along aA alone misses the twist it measures, holds
        // it past the limit and feeds the error into the swing, so a bent
        // limb never stops jittering. Past a half turn of swing the twist
        // is not defined, and the row keeps to aA.
        const float aligned = 1 + dot(aA, aB);
        // At 60 degrees of swing aligned is 1.5 and the axis is about 1.155 long, so it is
        // deliberately not a unit vector. The switch to aA comes at about 154 degrees, before the
        // divisor gets near zero.
        j.twistAxis = aligned > 0.1f ? (aA + aB) / aligned : aA;
        j.twistMass = aboutAnchor(j.twistAxis, j.twistLinear);
    }
}

void SolverIsland::warmStartJoint(const JointData& j) {
    vec3 angular = j.kind == JointKind::hinge ? j.perpendicular1 * j.hingeImpulse.x + j.perpendicular2 * j.hingeImpulse.y
                                              : j.angularImpulse;
    // The lower row works along the negated twist axis, hence the minus sign on its impulse. The
    // same holds for its linear part below.
    if (j.limits) angular += j.swingAxis * j.swingImpulse + j.twistAxis * (j.upperImpulse - j.lowerImpulse);
    vec3 linear = j.kind == JointKind::distance ? j.axis * j.axialImpulse : j.linearImpulse;
    if (j.limits) linear += j.swingLinear * j.swingImpulse + j.twistLinear * (j.upperImpulse - j.lowerImpulse);
    applyJointImpulse(j, linear, angular);
}

void SolverIsland::solveJoint(JointData& j, const Softness& given, bool useBias) {
    const Softness soft = rowSoftness(given, useBias);
    const float h = settings.h;
    SolverBody& A = state[size_t(j.a)];
    SolverBody& B = state[size_t(j.b)];

    if (j.kind == JointKind::fixed) {
        // References into state make every row read the velocities left by the row before it. The
        // angular rows go first, the anchor row next and the limits last.
        vec3 y = (B.angularVelocity - A.angularVelocity) + j.angularError * soft.biasRate;
        vec3 lambda = (j.angularMass * y) * -soft.massScale - j.angularImpulse * soft.impulseScale;
        j.angularImpulse += lambda;
        applyJointImpulse(j, {}, lambda);
    } else if (j.kind == JointKind::hinge) {
        vec3 dw = B.angularVelocity - A.angularVelocity;
        vec2 y{dot(j.perpendicular1, dw) + soft.biasRate * j.hingeError.x,
               dot(j.perpendicular2, dw) + soft.biasRate * j.hingeError.y};
        const auto& m = j.hingeMass;
        vec2 lambda{-soft.massScale * (m[0] * y.x + m[2] * y.y) - soft.impulseScale * j.hingeImpulse.x,
                    -soft.massScale * (m[1] * y.x + m[3] * y.y) - soft.impulseScale * j.hingeImpulse.y};
        j.hingeImpulse = {j.hingeImpulse.x + lambda.x, j.hingeImpulse.y + lambda.y};
        applyJointImpulse(j, {}, j.perpendicular1 * lambda.x + j.perpendicular2 * lambda.y);
    }

    // Taken after the angular rows, since their impulses have already changed the anchors'
    // velocities.
    vec3 dv = pointVelocity(B, j.rB) - pointVelocity(A, j.rA);
    if (j.kind == JointKind::distance) {
        float lambda = -j.axialMass * soft.massScale * (dot(j.axis, dv) + soft.biasRate * j.axialError) -
                       soft.impulseScale * j.axialImpulse;
        j.axialImpulse += lambda;
        applyJointImpulse(j, j.axis * lambda, {});
    } else {
        vec3 lambda = (j.linearMass * (dv + j.linearError * soft.biasRate)) * -soft.massScale -
                      j.linearImpulse * soft.impulseScale;
        j.linearImpulse += lambda;
        applyJointImpulse(j, lambda, {});
    }

    if (j.limits && (j.kind == JointKind::ball || j.kind == JointKind::hinge)) {
        // One-sided rows: the accumulated impulse stays at or below zero.
        auto limitRow = [&](float C, const vec3& axis, const vec3& linear, float& accumulated, float mass) {
            float cdot = dot(axis, B.angularVelocity - A.angularVelocity);
            float bias = 0, massScale = 1, impulseScale = 0;
            // With room left, the row lets the joint just reach its limit in one substep. For C =
            // -0.1 and h = 0.01 the bias is -10, so a rate of 4 asks for a positive impulse, which
            // the clamp below holds at zero. This also applies when useBias is false.
            if (C < 0) {
                bias = C / h;
            } else if (useBias) {
                bias = given.biasRate * C;
                massScale = given.massScale;
                impulseScale = given.impulseScale;
            }
            float lambda = -mass * massScale * (cdot + bias) - impulseScale * accumulated;
            // The total is clamped, not the change, so a later pass can give back part of what an
            // earlier one applied.
            float updated = std::min(accumulated + lambda, 0.0f);
            applyJointImpulse(j, linear * (updated - accumulated), axis * (updated - accumulated));
            accumulated = updated;
        };
        if (!std::isinf(j.swingError) && !std::isnan(j.swingError))
            limitRow(j.swingError, j.swingAxis, j.swingLinear, j.swingImpulse, j.swingMass);
        if (j.limits->maxAngle)
            limitRow(j.twistAngle - *j.limits->maxAngle, j.twistAxis, j.twistLinear, j.upperImpulse, j.twistMass);
        // Error, axis and linear part are all negated, so the lower limit can use the same row and
        // the same clamp as the upper one.
        if (j.limits->minAngle)
            limitRow(*j.limits->minAngle - j.twistAngle, -j.twistAxis, -j.twistLinear, j.lowerImpulse,
                     j.twistMass);
    }
}

} // namespace quarn
