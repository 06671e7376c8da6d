#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string_view>

namespace quarn {

/// How an entity's 2D body moves; without one a collider's body is static.
/// Every key is required when read.
struct RigidBody2D {
    static constexpr std::string_view componentName = "RigidBody2D";
    static FieldHintTable fieldHints();

    MotionType motion = MotionType::dynamic;
    /// m/s, world space; written back by the simulation for dynamic bodies.
    vec2 linearVelocity{0, 0};
    /// rad/s; written back likewise.
    float angularVelocity = 0;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    float gravityScale = 1;
    bool allowSleep = true;
    /// Only read when the body is made.
    bool startsAsleep = false;
    bool fixedRotation = false;
    PoseInterpolation interpolation = PoseInterpolation::inherit;

    RigidBody2D() = default;
    RigidBody2D(MotionType motion, vec2 linearVelocity, float angularVelocity, float linearDamping,
                float angularDamping, float gravityScale, bool allowSleep, bool startsAsleep, bool fixedRotation,
                PoseInterpolation interpolation)
        : motion(motion), linearVelocity(linearVelocity), angularVelocity(angularVelocity),
          linearDamping(linearDamping), angularDamping(angularDamping), gravityScale(gravityScale),
          allowSleep(allowSleep), startsAsleep(startsAsleep), fixedRotation(fixedRotation),
          interpolation(interpolation) {}

    /// Field by field; floats by `==`, so a NaN makes two copies unequal.
    bool operator==(const RigidBody2D&) const = default;

    void encode(Encoder& encoder) const;
    /// Every key is required; a number that is NaN or infinite is refused:
    /// with a refusal list in the decoder's user information the field keeps
    /// its default, else the read fails.
    static RigidBody2D decode(Decoder& decoder);
};

} // namespace quarn
