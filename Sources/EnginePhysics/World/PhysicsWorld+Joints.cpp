/*
 * Creates and removes joints. Creation checks both bodies and the anchors before it takes a slot,
 * mends a bad axis or limits with a warning, then stores anchors and axis in each body's frame. A
 * joint whose bodies must not collide is counted per body pair, and removal undoes that count.
 * Both operations wake the two ends, and a handle is valid only while its slot is live with the
 * same generation.
 */
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

std::string angleText(const std::optional<float>& v) { return v ? std::to_string(*v) : std::string("none"); }

// Wrapped in a pose so that anchors obey the same range rule as body poses.
bool pointInRange(const vec3& p) { return PhysicsWorld::inRange(Pose(p, Quat::identity)); }

/// The limit as the solver may use it: a value that is NaN or infinite is
/// none, one beyond a full turn either way a full turn (the solver's bias
/// grows with the distance to the limit).
std::optional<float> keptLimit(const std::optional<float>& v, const char* field, PhysicsWorld::Mends& mends) {
    if (!v) return v;
    if (!std::isfinite(*v)) {
        mends.push_back(std::string(field) + " " + shortestFloatText(*v) + " by none");
        return std::nullopt;
    }
    constexpr float turn = 2 * physicsPi;
    // Exactly one turn is kept unmended; 10 radians is held at about 6.283 and -10 at about
    // -6.283.
    if (std::fabs(*v) <= turn) return v;
    const float held = std::clamp(*v, -turn, turn);
    mends.push_back(std::string(field) + " " + shortestFloatText(*v) + " by " + shortestFloatText(held));
    return held;
}

} // namespace

std::optional<JointID> PhysicsWorld::addJoint(const JointDescriptor& d) {
    int64_t a = liveIndex(d.bodyA);
    if (a < 0) return std::nullopt;
    // Slot 0 is the world anchor, used when no second body is given. A second body that is given
    // but no longer live refuses the joint instead of tying it to the world.
    int64_t b = 0;
    if (d.bodyB) {
        b = liveIndex(*d.bodyB);
        if (b < 0) return std::nullopt;
    }
    // A joint needs its anchors; without them it is refused. An axis and
    // limits that are not finite count as their defaults.
    vec3 second = d.kind == JointKind::distance && d.anchorB ? *d.anchorB : d.anchor;
    // Comes before a slot is taken, so a refused joint leaves nothing to undo.
    if (!acceptFinite(a, pointInRange(d.anchor) && pointInRange(second), "joint anchor")) return std::nullopt;
    Mends mends;
    vec3 n = normalize(d.axis);
    if (!isFinite(d.axis)) {
        mends.push_back("joint axis (" + shortestFloatText(d.axis.x) + ", " + shortestFloatText(d.axis.y) + ", " +
                        shortestFloatText(d.axis.z) + ") by (0.0, 1.0, 0.0)");
        n = {0, 1, 0};
    } else if (!std::isfinite(lengthSquared(d.axis))) {
        // Too long to square: shortened first.
        const float largest = std::max({std::fabs(d.axis.x), std::fabs(d.axis.y), std::fabs(d.axis.z)});
        // A component of 1e20 squares to 1e40, beyond float range. Dividing by the largest
        // component brings each to at most 1 in size and keeps the direction.
        n = normalize(d.axis / largest);
    }
    std::optional<JointLimits> limits = d.limits;
    if (limits) {
        limits->swing = keptLimit(limits->swing, "swing", mends);
        limits->minAngle = keptLimit(limits->minAngle, "minAngle", mends);
        limits->maxAngle = keptLimit(limits->maxAngle, "maxAngle", mends);
    }
    warnMended(a, mends);

    const int64_t index = jointSlots.take(joints);
    const Body& A = bodies[size_t(a)];
    const Body& B = bodies[size_t(b)];
    // The world anchor counts as identity at the origin, so its local anchor and axis are plain
    // world values.
    Quat qA = A.pose.rotation, qB = b == 0 ? Quat::identity : B.pose.rotation;
    vec3 cA = A.center, cB = b == 0 ? vec3() : B.center;

    JointData j;
    j.kind = d.kind;
    j.a = a;
    j.b = b;
    // Measured from the body's center, not from its pose position: with an unrotated body centred
    // at (0, 2, 0), an anchor at (0, 3, 0) is stored as (0, 1, 0).
    j.localAnchorA = qA.conjugate() * (d.anchor - cA);
    j.localAnchorB = qB.conjugate() * (second - cB);
    j.localAxisA = qA.conjugate() * n;
    j.localAxisB = qB.conjugate() * n;
    j.relativeRotation = qA.conjugate() * qB;
    // Zero for joints other than distance joints, whose second end equals the anchor. Ends at
    // heights 5 and 2 on one vertical line give 3.
    j.length = length(second - d.anchor);
    j.collideConnected = d.collideConnected;
    j.limits = limits;
    j.entity = d.entity;
    const uint32_t generation = jointSlots.fill(joints, index, j).generation;

    // Only a warning: the crossed limits are stored as given.
    if (limits && limits->minAngle && limits->maxAngle && *limits->minAngle > *limits->maxAngle)
        EngineLog::warning(
            [&] {
                return "Joint " + std::to_string(index) + " has minAngle " + angleText(limits->minAngle) +
                       " above maxAngle " + angleText(limits->maxAngle) + "; both limits push against each other";
            },
            physicsLog);

    if (!d.collideConnected) {
        uint64_t key = pairKey(a, b);
        // A count, because several joints may bar the same pair; the pair is freed when the last
        // of them goes. Contacts the pair already has are dropped at once, and the list is scanned
        // only if the key was known.
        ++jointPairs[key];
        if (contactKeys.erase(key)) std::erase_if(contacts, [&](const Contact& c) { return c.key == key; });
    }
    wake(a);
    wake(b);
    return JointID{uint32_t(index), generation};
}

void PhysicsWorld::removeJoint(JointID id) {
    if (contains(id)) removeJointAt(int64_t(id.index));
}

// The index must name a live joint, as nothing is checked here; removeJoint does so through
// contains.
void PhysicsWorld::removeJointAt(int64_t index) {
    JointData& j = joints[size_t(index)];
    int64_t a = j.a, b = j.b;
    if (!j.collideConnected) {
        auto found = jointPairs.find(pairKey(a, b));
        if (found != jointPairs.end()) {
            if (found->second > 1)
                --found->second;
            else
                jointPairs.erase(found);
        }
        // Joints that let their bodies collide skip this. The world anchor and dead bodies are not
        // queued.
        for (int64_t body : {a, b})
            if (body != 0 && bodies[size_t(body)].isAlive) queueMoved(body);
    }
    wake(a);
    wake(b);
    if (j.entity) {
        auto found = jointForEntity.find(*j.entity);
        // The entity may by now map to another joint, whose entry must stay.
        if (found != jointForEntity.end() && found->second == index) jointForEntity.erase(found);
    }
    // Last, since j refers into this slot and is read up to here.
    jointSlots.release(joints, index);
}

bool PhysicsWorld::contains(JointID id) const {
    return jointSlots.live(joints, id.index, id.generation) >= 0;
}

int64_t PhysicsWorld::jointCount() const {
    int64_t n = 0;
    // Walks all slots, because released ones stay in the array.
    for (const JointData& j : joints) n += j.isAlive;
    return n;
}

} // namespace quarn
