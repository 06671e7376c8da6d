#pragma once
// Small seeded scenes and a state hash shared by the 2D world's tests.
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include <cstdint>
#include <cstring>

namespace quarn::world2dScenes {

inline BodyDescriptor2D boxBody(vec2 at, vec2 half, MotionType motion = MotionType::dynamic) {
    BodyDescriptor2D d;
    d.motion = motion;
    d.pose = Pose2D(at, Rot2::identity);
    d.shape = ColliderShape2D::box(half);
    return d;
}

inline BodyDescriptor2D circleBody(vec2 at, float radius, MotionType motion = MotionType::dynamic) {
    BodyDescriptor2D d = boxBody(at, {}, motion);
    d.shape = ColliderShape2D::circle(radius);
    return d;
}

/// A static ground whose top is at y = `top`, `halfWidth` to each side.
inline Body2DID addGround(PhysicsWorld2D& w, float top = 0, float halfWidth = 50, float x = 0) {
    return w.addBody(boxBody({x, top - 0.5f}, {halfWidth, 0.5f}, MotionType::staticBody));
}

/// Rows of unit boxes standing on y = `floor`, `base` wide at the bottom.
inline void addPyramid(PhysicsWorld2D& w, int base, vec2 at, float floor = 0) {
    for (int row = 0; row < base; ++row)
        for (int k = 0; k < base - row; ++k)
            w.addBody(boxBody({at.x + (float(k) - float(base - row - 1) * 0.5f) * 1.0f, floor + 0.5f + float(row)},
                              {0.5f, 0.5f}));
}

inline void mix(uint64_t& h, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    h = (h ^ bits) * 1099511628211ULL;
}

/// Every alive body's pose and velocities, bit for bit.
inline uint64_t stateHash(const PhysicsWorld2D& w) {
    uint64_t h = 14695981039346656037ULL;
    for (const Body2D& b : w.bodies) {
        if (!b.isAlive) continue;
        for (float v : {b.pose.position.x, b.pose.position.y, b.pose.rotation.c, b.pose.rotation.s,
                        b.linearVelocity.x, b.linearVelocity.y, b.angularVelocity})
            mix(h, v);
    }
    return h;
}

} // namespace quarn::world2dScenes
