#pragma once
// Scenes and the state hash shared by the world tests and the world benchmark.
#include "EnginePhysics/World/PhysicsWorld.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace quarn::testing {

inline BodyDescriptor boxBody(const vec3& position, const vec3& halfExtents = vec3(0.5f),
                              MotionType motion = MotionType::dynamic) {
    BodyDescriptor d;
    d.motion = motion;
    d.pose = Pose(position, Quat::identity);
    d.shape = ColliderShape::box(halfExtents);
    return d;
}

inline BodyDescriptor groundBody(float halfSize = 50, float top = 0) {
    return boxBody({0, top - 0.5f, 0}, {halfSize, 0.5f, halfSize}, MotionType::staticBody);
}

/// Layers of n×n unit boxes, n = `base` down to 1, each centred on the one
/// below, standing on the ground around `centre`.
inline void addPyramid(PhysicsWorld& world, int base, const vec3& centre = {}) {
    for (int layer = 0; layer < base; ++layer) {
        int n = base - layer;
        float start = -0.5f * float(n - 1);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                world.addBody(boxBody(centre + vec3(start + float(i), 0.5f + float(layer), start + float(k))));
    }
}

/// 16 separate pyramids of 91 boxes (bases 6 … 1) on one ground.
inline void addPiles(PhysicsWorld& world) {
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z) addPyramid(world, 6, {float(x) * 10 - 15, 0, float(z) * 10 - 15});
}

/// A chain of `links` boxes 0.4 m long, in a row along x from `start`, each
/// joined to the next by a ball joint at their shared end and the first to
/// the world there: one island of joints.
inline void addChain(PhysicsWorld& world, int links, const vec3& start = {0, 20, 0}) {
    std::optional<BodyID> previous;
    for (int i = 0; i < links; ++i) {
        const BodyID link = world.addBody(boxBody(start + vec3(0.4f * float(i) + 0.2f, 0, 0), {0.2f, 0.05f, 0.05f}));
        JointDescriptor joint;
        joint.bodyA = previous ? *previous : link;
        if (previous) joint.bodyB = link;
        joint.anchor = start + vec3(0.4f * float(i), 0, 0);
        world.addJoint(joint);
        previous = link;
    }
}

/// `count` continuous 5 cm spheres flying at 100 m/s at 5 cm static walls
/// 3 m ahead, in rows, without gravity.
inline void addBullets(PhysicsWorld& world, int count) {
    world.gravity = {};
    int perWall = 20;
    for (int w = 0; w * perWall < count; ++w)
        world.addBody(boxBody({3, 0, float(w) * 2}, {0.025f, 1, 1}, MotionType::staticBody));
    for (int i = 0; i < count; ++i) {
        BodyDescriptor d;
        d.pose = Pose({0, float(i % perWall) * 0.09f - 0.85f, float(i / perWall) * 2 + float(i % 3) * 0.2f - 0.2f},
                      Quat::identity);
        d.shape = ColliderShape::sphere(0.025f);
        d.linearVelocity = {100, 0, 0};
        d.continuous = true;
        world.addBody(d);
    }
}

/// 64-bit FNV-1a over the live bodies, the contacts and the events.
class StateHash {
public:
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void add(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) {
            hash ^= b;
            hash *= 1099511628211ull;
        }
    }
    void add(const vec3& v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    void add(const Quat& q) {
        add(q.vector.x);
        add(q.vector.y);
        add(q.vector.z);
        add(q.vector.w);
    }
    uint64_t value() const { return hash; }

private:
    uint64_t hash = 14695981039346656037ull;
};

inline uint64_t stateHash(const PhysicsWorld& world) {
    StateHash h;
    for (size_t i = 0; i < world.bodies.size(); ++i) {
        const Body& b = world.bodies[i];
        if (!b.isAlive) continue;
        h.add(uint64_t(i));
        h.add(b.generation);
        h.add(b.pose.position);
        h.add(b.pose.rotation);
        h.add(b.linearVelocity);
        h.add(b.angularVelocity);
        h.add(uint8_t(b.isAwake));
        h.add(b.sleepTime);
    }
    for (const Contact& c : world.contacts) {
        h.add(c.key);
        h.add(uint8_t(c.touching));
        for (const ManifoldPoint& p : c.points) {
            h.add(p.separation);
            h.add(p.normalImpulse);
        }
    }
    for (const PhysicsEvent& e : world.events()) {
        h.add(uint8_t(e.kind));
        h.add(e.bodyA.index);
        h.add(e.bodyA.generation);
        h.add(e.bodyB.index);
        h.add(e.bodyB.generation);
        h.add(e.point);
        h.add(e.normal);
        h.add(e.speed);
    }
    return h.value();
}

} // namespace quarn::testing
