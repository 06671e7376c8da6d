#pragma once
#include "EnginePhysics/Collision/Shape.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsTypes.h"

#include <array>
#include <memory>
#include <optional>
#include <type_traits>

namespace quarn {

/// One body slot as the step and the solver see it. Trivially copyable:
/// islands copy whole records in and out, so nothing here owns memory. The
/// slot's scene-side values (shape, entity, synchronisation state) live in a
/// `BodySceneData` at the same index.
struct Body {
    uint32_t generation = 0;
    bool isAlive = false;
    MotionType motion = MotionType::staticBody;
    bool allowSleep = true;
    /// Always false for static bodies.
    bool isAwake = false;
    bool isTrigger = false;
    bool continuous = false;
    /// Set for bodies the ragdoll runtime makes; the world never reads it.
    bool isExternal = false;
    /// Whether the slot is listed in the world's moved proxies.
    bool queued = false;

    Pose pose;
    vec3 localCenter;
    vec3 center;
    vec3 linearVelocity;
    vec3 angularVelocity;
    vec3 force;
    vec3 torque;
    float mass = 0;
    float invMass = 0;
    Mat3 invInertiaLocal;
    Mat3 invInertiaWorld;
    float linearDamping = 0;
    float angularDamping = 0;
    float gravityScale = 1;
    float sleepTime = 0;
    std::optional<Pose> kinematicTarget;
    vec3 carryLinear;
    vec3 carryAngular;
    Pose previousPose;
    Pose shapeOffset;
    ColliderMaterial material;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t group = 0;
    /// The body's leaf in the world's tree; none without a shape.
    std::optional<int64_t> proxy;
    AABB fatBox;

    bool isStatic() const { return motion == MotionType::staticBody; }
    bool isDynamic() const { return motion == MotionType::dynamic; }
    bool isKinematic() const { return motion == MotionType::kinematic; }

    /// `center` and `invInertiaWorld` from the pose.
    void updateDerived();
    /// Mass, centre and inertia from the motion type, the shape and the
    /// material; then `updateDerived()`. A density that is not finite counts
    /// as the default one; false when the shape's mass at the given density
    /// was not finite, negative or above 1e30 kg and the default density (or,
    /// failing that, unit mass and inertia) stood in.
    bool updateMass(const Shape* shape);
    /// The world pose of the shape.
    Pose shapePose() const;

    friend bool operator==(const Body&, const Body&) = default;
};

static_assert(std::is_trivially_copyable_v<Body>);

/// The scene side of a body slot, reset with it.
struct BodySceneData {
    std::shared_ptr<const Shape> shape;
    std::optional<Entity> entity;
    /// The transform that pose interpolation last wrote into the entity.
    std::optional<Transform> smoothed;
    std::shared_ptr<const PhysicsSurface> surface;
    BodySync sync;
    /// One warning per body about refused non-finite input.
    bool warnedNonFinite = false;
};

/// One point of a contact manifold, kept between steps for warm starting.
struct ManifoldPoint {
    /// On each body, relative to its centre of mass, in its rotated frame.
    vec3 localA, localB;
    vec3 normal;
    float separation = 0;
    /// World point midway between the two surfaces.
    vec3 position;
    float normalImpulse = 0;
    friend bool operator==(const ManifoldPoint&, const ManifoldPoint&) = default;
};

/// At most four points, in place.
struct ManifoldPoints {
    std::array<ManifoldPoint, 4> items{};
    uint32_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    ManifoldPoint* begin() { return items.data(); }
    ManifoldPoint* end() { return items.data() + count; }
    const ManifoldPoint* begin() const { return items.data(); }
    const ManifoldPoint* end() const { return items.data() + count; }
    ManifoldPoint& operator[](size_t i) { return items[i]; }
    const ManifoldPoint& operator[](size_t i) const { return items[i]; }
    void push_back(const ManifoldPoint& p) {
        if (count < items.size()) items[count++] = p;
    }
    friend bool operator==(const ManifoldPoints& a, const ManifoldPoints& b) {
        if (a.count != b.count) return false;
        for (uint32_t i = 0; i < a.count; ++i)
            if (!(a.items[i] == b.items[i])) return false;
        return true;
    }
};

/// Where a manifold was last found: body b's pose in body a's frame, and
/// each point's normal in a's rotated frame. While the pair keeps that
/// relative pose the points are refreshed from the bodies instead of found
/// afresh.
struct ManifoldCache {
    /// Set when a manifold with points was found.
    bool valid = false;
    Pose relative;
    std::array<vec3, 4> normals{};
    friend bool operator==(const ManifoldCache&, const ManifoldCache&) = default;
};

/// One potentially colliding body pair.
struct Contact {
    /// a < b.
    int64_t a = 0, b = 0;
    uint64_t key = 0;
    bool isTrigger = false;
    float friction = 0;
    float restitution = 0;
    /// Beside the fields above, which the step reads for every contact.
    ManifoldCache cache;
    /// Always empty for triggers.
    ManifoldPoints points;
    bool touching = false;
    vec2 tangentImpulse;
    float twistImpulse = 0;
    /// The approach speed at the last update in which the pair did not touch.
    float closingSpeed = 0;
    friend bool operator==(const Contact&, const Contact&) = default;
};

/// One joint slot: what the world fills in at creation, then the solver's
/// working values.
struct JointData {
    uint32_t generation = 0;
    bool isAlive = false;
    JointKind kind = JointKind::ball;
    /// Body slots in the world; local indices inside an island.
    int64_t a = 0, b = 0;
    vec3 localAnchorA, localAnchorB;
    vec3 localAxisA{0, 1, 0}, localAxisB{0, 1, 0};
    Quat relativeRotation = Quat::identity;
    float length = 0;
    bool collideConnected = false;
    std::optional<JointLimits> limits;
    std::optional<Entity> entity;
    std::optional<Joint> source;

    vec3 rA, rB;
    Mat3 linearMass;
    Mat3 angularMass;
    vec3 linearError;
    vec3 angularError;
    vec3 perpendicular1, perpendicular2;
    /// The inverse 2×2 mass of the hinge rows, column by column.
    std::array<float, 4> hingeMass{};
    vec2 hingeError;
    vec3 axis;
    float axialMass = 0, axialError = 0;
    vec3 linearImpulse;
    vec3 angularImpulse;
    vec2 hingeImpulse;
    float axialImpulse = 0;
    vec3 swingAxis;
    /// −∞ while the swing row is off.
    float swingError = -std::numeric_limits<float>::infinity();
    float swingMass = 0, swingImpulse = 0;
    /// The linear impulse each unit of a limit row carries, so that the
    /// row turns the bodies about the anchor instead of their centres.
    vec3 swingLinear, twistLinear;
    vec3 twistAxis;
    float twistAngle = 0, twistMass = 0;
    /// Never positive.
    float lowerImpulse = 0, upperImpulse = 0;
};

static_assert(std::is_trivially_copyable_v<JointData>);

} // namespace quarn
