#pragma once
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <string_view>

// The plain value components through which an entity takes part in 3D
// physics. None of them holds a handle into a physics world: the world keeps
// which body and joint belong to which entity.

namespace quarn {

/// How a body's displayed transform follows it between fixed steps.
enum class PoseInterpolation : uint8_t {
    /// As the physics world's `interpolatesPoses` says.
    inherit,
    on,
    off,
};

template <> struct EnumText<PoseInterpolation> {
    static std::string_view name(PoseInterpolation value);
    static std::optional<PoseInterpolation> fromName(std::string_view text);
};

/// How the entity's body moves. The velocities are written back by the
/// simulation each fixed step.
struct RigidBody {
    static constexpr std::string_view componentName = "RigidBody";
    static FieldHintTable fieldHints();

    MotionType motion = MotionType::dynamic;
    /// m/s, world space.
    vec3 linearVelocity;
    /// rad/s, world space.
    vec3 angularVelocity;
    float linearDamping = 0;
    float angularDamping = 0;
    float gravityScale = 1;
    bool allowSleep = true;
    /// Created asleep until something touches it.
    bool startsAsleep = false;
    PoseInterpolation interpolation = PoseInterpolation::inherit;
    /// Swept between steps so it cannot pass through thin walls.
    bool continuous = false;

    RigidBody() = default;
    explicit RigidBody(MotionType motion, vec3 linearVelocity = {}, vec3 angularVelocity = {},
                       float linearDamping = 0, float angularDamping = 0, float gravityScale = 1,
                       bool allowSleep = true, bool startsAsleep = false,
                       PoseInterpolation interpolation = PoseInterpolation::inherit, bool continuous = false)
        : motion(motion), linearVelocity(linearVelocity), angularVelocity(angularVelocity),
          linearDamping(linearDamping), angularDamping(angularDamping), gravityScale(gravityScale),
          allowSleep(allowSleep), startsAsleep(startsAsleep), interpolation(interpolation), continuous(continuous) {}

    friend bool operator==(const RigidBody&, const RigidBody&) = default;

    /// Every key; "interpolation" and "continuous" may be missing on read.
    void encode(Encoder& encoder) const;
    static RigidBody decode(Decoder& decoder);
};

/// The collision shape and surface of the entity's body.
struct Collider {
    static constexpr std::string_view componentName = "Collider";
    static FieldHintTable fieldHints();

    ColliderShape shape;
    /// The collider frame in the entity's local frame, metres.
    vec3 offset;
    Quat rotation = Quat::identity;
    float friction = 0.5f;
    /// 0 to 1.
    float restitution = 0;
    /// kg/m³; the mass follows from the shape's volume.
    float density = 1000;
    /// Reports overlaps instead of colliding.
    bool isTrigger = false;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;

    explicit Collider(ColliderShape shape, vec3 offset = {}, Quat rotation = Quat::identity, float friction = 0.5f,
                      float restitution = 0, float density = 1000, bool isTrigger = false, uint32_t layer = 1,
                      uint32_t mask = 0xFFFFFFFFu)
        : shape(std::move(shape)), offset(offset), rotation(rotation), friction(friction), restitution(restitution),
          density(density), isTrigger(isTrigger), layer(layer), mask(mask) {}

    friend bool operator==(const Collider&, const Collider&) = default;

    /// Every key, always; every key is required on read.
    void encode(Encoder& encoder) const;
    static Collider decode(Decoder& decoder);
};

/// What the scene synchronisation last read from or wrote to a body's
/// entity; kept with the body slot and reset with it.
struct BodySync {
    /// The entity's local transform as last read (sync in) or written (sync out).
    std::optional<Transform> transform;
    /// The rigid body last applied, or last written back with the velocities.
    std::optional<RigidBody> rigidBody;
    /// The effective collider the shape and surface were last built from.
    std::optional<Collider> collider;
    /// The world scale the shape was last built with.
    vec3 scale{1, 1, 1};
    friend bool operator==(const BodySync&, const BodySync&) = default;
};

} // namespace quarn
