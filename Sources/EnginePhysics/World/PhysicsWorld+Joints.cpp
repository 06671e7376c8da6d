#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <cmath>

namespace quarn {

namespace {

std::string angleText(const std::optional<float>& v) { return v ? std::to_string(*v) : std::string("none"); }

} // namespace

std::optional<JointID> PhysicsWorld::addJoint(const JointDescriptor& d) {
    int64_t a = liveIndex(d.bodyA);
    if (a < 0) return std::nullopt;
    int64_t b = 0;
    if (d.bodyB) {
        b = liveIndex(*d.bodyB);
        if (b < 0) return std::nullopt;
    }
    int64_t index;
    if (!freeJoints.empty()) {
        index = freeJoints.back();
        freeJoints.pop_back();
    } else {
        if (joints.size() > 0xFFFFFFFFu) engineFatal("More than 4294967295 joint slots", physicsLog);
        index = int64_t(joints.size());
        joints.emplace_back();
    }
    const Body& A = bodies[size_t(a)];
    const Body& B = bodies[size_t(b)];
    Quat qA = A.pose.rotation, qB = b == 0 ? Quat::identity : B.pose.rotation;
    vec3 cA = A.center, cB = b == 0 ? vec3() : B.center;
    vec3 second = d.kind == JointKind::distance && d.anchorB ? *d.anchorB : d.anchor;
    vec3 n = normalize(d.axis);

    JointData j;
    j.generation = joints[size_t(index)].generation + 1;
    j.isAlive = true;
    j.kind = d.kind;
    j.a = a;
    j.b = b;
    j.localAnchorA = qA.conjugate() * (d.anchor - cA);
    j.localAnchorB = qB.conjugate() * (second - cB);
    j.localAxisA = qA.conjugate() * n;
    j.localAxisB = qB.conjugate() * n;
    j.relativeRotation = qA.conjugate() * qB;
    j.length = length(second - d.anchor);
    j.collideConnected = d.collideConnected;
    j.limits = d.limits;
    j.entity = d.entity;
    joints[size_t(index)] = j;

    if (d.limits && d.limits->minAngle && d.limits->maxAngle && *d.limits->minAngle > *d.limits->maxAngle)
        EngineLog::warning(
            [&] {
                return "Joint " + std::to_string(index) + " has minAngle " + angleText(d.limits->minAngle) +
                       " above maxAngle " + angleText(d.limits->maxAngle) + "; both limits push against each other";
            },
            physicsLog);

    if (!d.collideConnected) {
        uint64_t key = pairKey(a, b);
        ++jointPairs[key];
        if (contactKeys.erase(key)) std::erase_if(contacts, [&](const Contact& c) { return c.key == key; });
    }
    wake(a);
    wake(b);
    return JointID{uint32_t(index), j.generation};
}

void PhysicsWorld::removeJoint(JointID id) {
    if (contains(id)) removeJointAt(int64_t(id.index));
}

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
        for (int64_t body : {a, b})
            if (body != 0 && bodies[size_t(body)].isAlive) queueMoved(body);
    }
    wake(a);
    wake(b);
    if (j.entity) {
        auto found = jointForEntity.find(*j.entity);
        if (found != jointForEntity.end() && found->second == index) jointForEntity.erase(found);
    }
    JointData empty;
    empty.generation = j.generation;
    j = empty;
    freeJoints.push_back(index);
}

bool PhysicsWorld::contains(JointID id) const {
    return id.index < joints.size() && joints[id.index].isAlive && joints[id.index].generation == id.generation;
}

int64_t PhysicsWorld::jointCount() const {
    int64_t n = 0;
    for (const JointData& j : joints) n += j.isAlive;
    return n;
}

} // namespace quarn
