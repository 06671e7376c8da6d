/*
 * Gives the physics enums their text names and back, prints body handles, and holds the small
 * calculations of the plain records: degrees to radians, the other party of an event, and spring
 * constants for soft solver rows. The name tables are indexed by enum value in both directions.
 */
#include "EnginePhysics/World/PhysicsTypes.h"

#include <cmath>

namespace quarn {

namespace {

template <class E, size_t N>
std::optional<E> lookUp(const std::array<std::string_view, N>& names, std::string_view text) {
    // The position in the table becomes the enum value, so each table must keep its enum's order.
    // The match is exact, case included.
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return E(i);
    return std::nullopt;
}

constexpr std::array<std::string_view, 3> motionNames{"static", "kinematic", "dynamic"};
constexpr std::array<std::string_view, 4> jointNames{"fixed", "ball", "hinge", "distance"};
constexpr std::array<std::string_view, 5> eventNames{"collisionBegan", "collisionEnded", "triggerEntered",
                                                     "triggerStayed", "triggerExited"};

} // namespace

std::string BodyID::description() const {
    return "Body(" + std::to_string(index) + "v" + std::to_string(generation) + ")";
}

std::string_view EnumText<MotionType>::name(MotionType m) { return motionNames[size_t(m)]; }
std::optional<MotionType> EnumText<MotionType>::fromName(std::string_view t) {
    return lookUp<MotionType>(motionNames, t);
}
std::string_view EnumText<JointKind>::name(JointKind k) { return jointNames[size_t(k)]; }
std::optional<JointKind> EnumText<JointKind>::fromName(std::string_view t) { return lookUp<JointKind>(jointNames, t); }
std::string_view EnumText<PhysicsEvent::Kind>::name(PhysicsEvent::Kind k) { return eventNames[size_t(k)]; }
std::optional<PhysicsEvent::Kind> EnumText<PhysicsEvent::Kind>::fromName(std::string_view t) {
    return lookUp<PhysicsEvent::Kind>(eventNames, t);
}

// Absent values stay absent; 90 becomes about 1.5708.
JointLimits JointLimits::degrees(std::optional<float> swing, std::optional<float> min, std::optional<float> max) {
    constexpr float perDegree = 0.017453292f;
    auto convert = [](std::optional<float> v) { return v ? std::optional<float>(*v * perDegree) : std::nullopt; };
    return {convert(swing), convert(min), convert(max)};
}

// An absent entity equals nothing, and the result is also none when the other body has no entity.
std::optional<Entity> PhysicsEvent::other(const Entity& e) const {
    if (entityA == e) return entityB;
    if (entityB == e) return entityA;
    return std::nullopt;
}

Softness Softness::make(float hertz, float zeta, float h) {
    constexpr float twoPi = 6.2831850f;
    float omega = twoPi * hertz;
    float a1 = 2 * zeta + h * omega;
    float a2 = h * omega * a1;
    float a3 = 1 / (1 + a2);
    return {omega / a1, a2 * a3, a3};
}

} // namespace quarn
