#pragma once
// The 2D world's joint records and handles. The world's joint operations are
// members of `PhysicsWorld2D`; the solver passes are in the solver units.
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Physics2D/Joint2D.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace quarn {

/// A joint handle: slot index and the slot's generation. Slot 0 is an
/// ordinary slot.
struct Joint2DID {
    uint32_t index = 0;
    uint32_t generation = 0;
    friend constexpr bool operator==(const Joint2DID&, const Joint2DID&) = default;
};

/// One joint slot. A blank slot is not alive, every number 0, `maxLength`
/// +infinity and `axis` (0, 1).
struct JointData2D {
    uint32_t generation = 0;
    bool isAlive = false;
    /// `revolute` for a mouse joint.
    Joint2DKind kind = Joint2DKind::revolute;
    bool isMouse = false;
    /// Body indices in the world; local indices inside a solver unit.
    int32_t a = 0, b = 0;
    /// Relative to each body's centre of mass, in its frame.
    vec2 localAnchorA;
    vec2 localAnchorB;
    bool collideConnected = false;
    std::optional<Entity> entity;
    /// The component the joint was made from, when the scene sync made it.
    std::optional<Joint2D> source;
    bool enableLimit = false;
    /// Relative to the angle at creation.
    float lowerAngle = 0;
    float upperAngle = 0;
    bool enableMotor = false;
    float motorSpeed = 0;
    float maxMotorTorque = 0;
    float restLength = 0;
    /// Spring stiffness (distance) or pull stiffness (mouse).
    float hertz = 0;
    float dampingRatio = 0;
    float minLength = 0;
    float maxLength = std::numeric_limits<float>::infinity();
    vec2 target;
    float maxForce = 0;
    // Solver scratch and accumulated impulses.
    vec2 rA;
    vec2 rB;
    /// Inverse point mass (xx, xy, yy).
    std::array<float, 3> pointMass{};
    vec2 pointError;
    float axialMass = 0;
    vec2 axis{0, 1};
    float length = 0;
    /// Unwrapped relative angle since creation.
    float jointAngle = 0;
    float lastRawAngle = 0;
    vec2 linearImpulse;
    float angularImpulse = 0;
    float motorImpulse = 0;
    float lowerImpulse = 0;
    float upperImpulse = 0;
    float axialImpulse = 0;
};

} // namespace quarn

template <>
struct std::hash<quarn::Joint2DID> {
    size_t operator()(const quarn::Joint2DID& j) const noexcept {
        return std::hash<uint64_t>()((uint64_t(j.index) << 32) | j.generation);
    }
};
