#pragma once
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/World/PhysicsMath.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The plain records that cross the physics world's interface: handles,
// descriptors, materials, limits and events. Values, copied freely.

namespace quarn {

/// A handle to a body slot; index 0 (the world anchor) is never live.
struct BodyID {
    uint32_t index = 0;
    uint32_t generation = 0;

    /// "Body(3v1)".
    std::string description() const;

    friend constexpr bool operator==(const BodyID&, const BodyID&) = default;
    friend constexpr auto operator<=>(const BodyID&, const BodyID&) = default;
};

/// A handle to a joint slot; unlike bodies, slot 0 is an ordinary slot.
struct JointID {
    uint32_t index = 0;
    uint32_t generation = 0;
    friend constexpr bool operator==(const JointID&, const JointID&) = default;
};

/// Stored in this order; `staticBody` is written "static".
enum class MotionType : uint8_t { staticBody, kinematic, dynamic };

/// Coded as its name; any other string is a decoding error.
enum class JointKind : uint8_t { fixed, ball, hinge, distance };

template <> struct EnumText<MotionType> {
    static std::string_view name(MotionType motion);
    static std::optional<MotionType> fromName(std::string_view text);
};
template <> struct EnumText<JointKind> {
    static std::string_view name(JointKind kind);
    static std::optional<JointKind> fromName(std::string_view text);
};

struct ColliderMaterial {
    float friction = 0.5f;
    float restitution = 0;
    /// kg/m³.
    float density = 1000;
    friend constexpr bool operator==(const ColliderMaterial&, const ColliderMaterial&) = default;
};

/// Angle limits of ball and hinge joints, in radians; none sets no limit.
struct JointLimits {
    std::optional<float> swing, minAngle, maxAngle;

    /// Each present value multiplied by π/180.
    static JointLimits degrees(std::optional<float> swing, std::optional<float> min, std::optional<float> max);
    friend bool operator==(const JointLimits&, const JointLimits&) = default;

    /// Only the present fields are written; all none is the empty object.
    void encode(Encoder& encoder) const;
    static JointLimits decode(Decoder& decoder);
};

/// Ties the entity's body to another entity's body, or to the world. The
/// entity holding it is the joint's first body. The world keeps the value a
/// joint was made from and never reads it.
struct Joint {
    static constexpr std::string_view componentName = "Joint";
    JointKind kind = JointKind::ball;
    /// None: the joint holds the body to the world.
    std::optional<Entity> connectedBody;
    /// In this entity's local frame (moved and rotated with it, not scaled).
    vec3 anchor;
    /// The hinge axis and a ball joint's twist axis, in the local frame.
    vec3 axis{0, 1, 0};
    /// The far end of a distance joint: in the connected body's frame, or the
    /// world's without one.
    std::optional<vec3> connectedAnchor;
    bool collideConnected = false;
    std::optional<JointLimits> limits;

    Joint() = default;
    explicit Joint(JointKind kind, std::optional<Entity> connectedTo = std::nullopt, vec3 anchor = {},
                   vec3 axis = {0, 1, 0}, std::optional<vec3> connectedAnchor = std::nullopt,
                   bool collideConnected = false, std::optional<JointLimits> limits = std::nullopt)
        : kind(kind), connectedBody(connectedTo), anchor(anchor), axis(axis), connectedAnchor(connectedAnchor),
          collideConnected(collideConnected), limits(limits) {}

    friend bool operator==(const Joint&, const Joint&) = default;

    /// The optional fields are written only when present; null reads as none.
    void encode(Encoder& encoder) const;
    static Joint decode(Decoder& decoder);
};

/// What `PhysicsWorld::addBody` needs.
struct BodyDescriptor {
    MotionType motion = MotionType::dynamic;
    Pose pose;
    std::optional<ColliderShape> shape;
    Pose shapeOffset;
    vec3 scale{1, 1, 1};
    ColliderMaterial material;
    bool isTrigger = false;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    vec3 linearVelocity;
    vec3 angularVelocity;
    float linearDamping = 0;
    float angularDamping = 0;
    float gravityScale = 1;
    bool allowSleep = true;
    bool startsAsleep = false;
    std::optional<Entity> entity;
    uint32_t group = 0;
    bool continuous = false;
};

struct JointDescriptor {
    JointKind kind = JointKind::ball;
    BodyID bodyA;
    /// None: the world anchor.
    std::optional<BodyID> bodyB;
    /// World space.
    vec3 anchor;
    /// The second end of a distance joint; none: `anchor`.
    std::optional<vec3> anchorB;
    /// World space; normalised on entry.
    vec3 axis{0, 1, 0};
    bool collideConnected = false;
    std::optional<JointLimits> limits;
    std::optional<Entity> entity;
};

struct PhysicsEvent {
    enum class Kind : uint8_t { collisionBegan, collisionEnded, triggerEntered, triggerStayed, triggerExited };

    Kind kind = Kind::collisionBegan;
    /// The trigger body for trigger events.
    BodyID bodyA, bodyB;
    std::optional<Entity> entityA, entityB;
    /// Set for collisionBegan only.
    vec3 point, normal;
    float speed = 0;

    /// The entity of the other body, when `e` is one of the two.
    std::optional<Entity> other(const Entity& e) const;
    friend bool operator==(const PhysicsEvent&, const PhysicsEvent&) = default;
};
template <> struct EnumText<PhysicsEvent::Kind> {
    static std::string_view name(PhysicsEvent::Kind kind);
    static std::optional<PhysicsEvent::Kind> fromName(std::string_view text);
};

/// Which bodies a query may report. A default filter sees every layer,
/// leaves triggers out and excludes nothing.
struct QueryFilter {
    /// A body is a candidate when its layer shares a bit with the mask.
    uint32_t mask = 0xFFFFFFFFu;
    bool includeTriggers = false;
    /// Never reported; matched on index and generation, so a stale handle
    /// matches nothing once its slot is reused.
    std::vector<BodyID> excluding = {};
};

/// One hit of a ray or a sweep.
struct RaycastHit {
    BodyID body;
    std::optional<Entity> entity;
    vec3 point;
    /// Points back toward the query.
    vec3 normal;
    /// The ray parameter, or the distance a sweep travelled.
    float distance = 0;
    /// The mesh triangle hit, where the shape hit is a mesh.
    std::optional<int64_t> triangle;
    friend bool operator==(const RaycastHit&, const RaycastHit&) = default;
};

struct ContactSlide {
    BodyID bodyA, bodyB;
    std::optional<Entity> entityA, entityB;
    vec3 point, normal;
    float speed = 0;
    friend bool operator==(const ContactSlide&, const ContactSlide&) = default;
};

/// Row softness: λ = −m·massScale·(Cdot + biasRate·C) − impulseScale·λ_accumulated.
struct Softness {
    float biasRate = 0, massScale = 1, impulseScale = 0;
    /// A spring-damper of `hertz` and damping ratio `zeta` over substeps of `h`.
    static Softness make(float hertz, float zeta, float h);
    friend constexpr bool operator==(const Softness&, const Softness&) = default;
};

struct SolverSettings {
    int64_t substeps = 1;
    int64_t velocityIterations = 2;
    float h = 0;
    Softness softness, jointSoftness;
    vec3 gravity;
    float linearSlop = 0.002f;
    float restitutionThreshold = 1;
    /// m/s; the world's `PhysicsWorld::maxLinearSpeed`.
    float maxLinearSpeed = 500;
};

struct PhysicsSurface;
struct PhysicsMaterial;

class PhysicsMaterialLibrary;

/// The key of a body pair: the smaller index in the upper 32 bits.
constexpr uint64_t pairKey(int64_t i, int64_t j) {
    uint64_t lo = uint64_t(i < j ? i : j), hi = uint64_t(i < j ? j : i);
    return (lo << 32) | hi;
}

} // namespace quarn

template <>
struct std::hash<quarn::BodyID> {
    size_t operator()(const quarn::BodyID& b) const noexcept {
        return std::hash<uint64_t>()((uint64_t(b.index) << 32) | b.generation);
    }
};
template <>
struct std::hash<quarn::JointID> {
    size_t operator()(const quarn::JointID& j) const noexcept {
        return std::hash<uint64_t>()((uint64_t(j.index) << 32) | j.generation);
    }
};
