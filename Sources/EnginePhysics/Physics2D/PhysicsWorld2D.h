#pragma once
// The 2D rigid-body world: bodies and their fixtures in recycled slots behind
// generation handles, persistent contacts with one-way platforms and events,
// a sub-stepped soft-contact solver over islands on the job system, sleep,
// and ray, circle and overlap queries over the broad-phase tree.
#include "EnginePhysics/Common/SlotStore.h"
#include "EnginePhysics/Physics2D/AABBTree2D.h"
#include "EnginePhysics/Physics2D/Collider2D.h"
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EnginePhysics/Physics2D/Geom2D.h"
#include "EnginePhysics/Physics2D/Joints2D.h"
#include "EnginePhysics/Physics2D/Math2D.h"
#include "EnginePhysics/Physics2D/RigidBody2D.h"
#include "EnginePhysics/Solver/SolverPlanner.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class DebugDraw;
class JobSystem;
class World;
struct SolverBody2D;
struct SolverIsland2D;
struct SolverSettings2D;

/// A body handle: slot index and the slot's generation. Index 0 is the
/// world's anchor and never valid.
struct Body2DID {
    uint32_t index = 0;
    uint32_t generation = 0;

    /// "Body2D(3v1)".
    std::string description() const;

    friend constexpr bool operator==(const Body2DID&, const Body2DID&) = default;
    friend constexpr auto operator<=>(const Body2DID&, const Body2DID&) = default;
};

struct BodyDescriptor2D {
    MotionType motion = MotionType::dynamic;
    Pose2D pose;
    std::optional<ColliderShape2D> shape;
    Pose2D shapeOffset;
    ColliderMaterial material;
    bool isTrigger = false;
    bool isOneWay = false;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    vec2 linearVelocity;
    float angularVelocity = 0;
    float linearDamping = 0;
    float angularDamping = 0;
    float gravityScale = 1;
    bool allowSleep = true;
    bool startsAsleep = false;
    bool fixedRotation = false;
    std::optional<Entity> entity;
};

/// A joint to add: absent `bodyB` is the world's anchor body; `anchorB` is
/// read by distance joints only; an absent `length` is the anchors' distance.
struct Joint2DDescriptor {
    Joint2DKind kind = Joint2DKind::revolute;
    Body2DID bodyA;
    std::optional<Body2DID> bodyB;
    vec2 anchor;
    std::optional<vec2> anchorB;
    bool collideConnected = false;
    std::optional<Entity> entity;
    bool enableLimit = false;
    float lowerAngle = 0;
    float upperAngle = 0;
    bool enableMotor = false;
    float motorSpeed = 0;
    float maxMotorTorque = 0;
    std::optional<float> length;
    float hertz = 0;
    float dampingRatio = 0;
    float minLength = 0;
    float maxLength = std::numeric_limits<float>::infinity();
};

/// What the scene sync last read into or wrote from a body, so that it
/// tells edits from its own writes.
struct BodySync2D {
    std::optional<Transform> transform;
    std::optional<RigidBody2D> rigidBody;
    std::optional<Collider2D> collider;
    /// The parent's world matrix at the last transform sync.
    std::optional<Mat4> parent;
};

struct Body2D {
    uint32_t generation = 0;
    bool isAlive = false;
    MotionType motion = MotionType::staticBody;
    Pose2D pose;
    Pose2D previousPose;
    vec2 center;
    vec2 localCenter;
    vec2 linearVelocity;
    float angularVelocity = 0;
    vec2 force;
    float torque = 0;
    float mass = 0;
    float invMass = 0;
    float invInertia = 0;
    float linearDamping = 0;
    float angularDamping = 0;
    float gravityScale = 1;
    bool allowSleep = true;
    bool fixedRotation = false;
    bool isAwake = false;
    float sleepTime = 0;
    /// Farthest reach of the fixtures from the body origin, radius included.
    float extent = 0;
    std::vector<int32_t> fixtures;
    std::optional<ColliderShape2D> shape;
    Pose2D shapeOffset;
    ColliderMaterial material;
    bool isTrigger = false;
    bool isOneWay = false;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    std::optional<Entity> entity;
    std::optional<Pose2D> kinematicTarget;
    vec2 carryLinear;
    float carryAngular = 0;
    /// Set once a bad input was reported, so a body warns only once.
    bool warned = false;
    BodySync2D sync;
    /// The interpolated `Transform` last written for display.
    std::optional<Transform> smoothed;

    bool isStatic() const { return motion == MotionType::staticBody; }
    bool isKinematic() const { return motion == MotionType::kinematic; }
    bool isDynamic() const { return motion == MotionType::dynamic; }
    /// Listed in the bodies the next scene sync copies out.
    bool isListedMoved = false;
    /// Listed in the bodies shown smoothed.
    bool isListedSmoothed = false;
};

struct Fixture2D {
    bool isAlive = false;
    int32_t body = 0;
    Geom2D geom;
    ColliderMaterial material;
    bool isTrigger = false;
    bool isOneWay = false;
    uint32_t layer = 1;
    uint32_t mask = 0xFFFFFFFFu;
    std::optional<int32_t> proxy;
    AABB2 fatBox;
    /// Whether the fixture is listed in `movedProxies`.
    bool isMoved = false;
};

enum class OneWayState : uint8_t { none, undecided, solid, passing };

struct ManifoldPoint2D {
    vec2 localA;
    vec2 localB;
    float separation = 0;
    vec2 position;
    uint16_t id = 0;
    float normalImpulse = 0;
    float tangentImpulse = 0;
};

struct Contact2D {
    int32_t fa = 0, fb = 0;
    int32_t a = 0, b = 0;
    uint64_t key = 0;
    bool isTrigger = false;
    float friction = 0;
    float restitution = 0;
    vec2 normal{0, 1};
    std::array<ManifoldPoint2D, 2> points{};
    uint8_t pointCount = 0;
    bool touching = false;
    OneWayState oneWay = OneWayState::none;
};

struct PhysicsEvent2D {
    enum class Kind : uint8_t { collisionBegan, collisionEnded, triggerEntered, triggerStayed, triggerExited };

    Kind kind = Kind::collisionBegan;
    Body2DID bodyA;
    Body2DID bodyB;
    std::optional<Entity> entityA;
    std::optional<Entity> entityB;
    vec2 point;
    vec2 normal;

    /// The case name, "collisionBegan" and so on.
    static std::string_view kindName(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    /// `entityB` when `entityA` is `entity`, else `entityA` when `entityB` is.
    std::optional<Entity> other(const Entity& entity) const;

    friend bool operator==(const PhysicsEvent2D&, const PhysicsEvent2D&) = default;
};

struct QueryFilter2D {
    uint32_t mask = 0xFFFFFFFFu;
    bool includeTriggers = false;
    std::vector<Body2DID> excluding;

    QueryFilter2D() = default;
    QueryFilter2D(uint32_t mask, bool includeTriggers, std::vector<Body2DID> excluding = {})
        : mask(mask), includeTriggers(includeTriggers), excluding(std::move(excluding)) {}

    static const QueryFilter2D& defaultFilter();
};

struct RaycastHit2D {
    Body2DID body;
    std::optional<Entity> entity;
    vec2 point;
    vec2 normal;
    float distance = 0;
    friend bool operator==(const RaycastHit2D&, const RaycastHit2D&) = default;
};

class PhysicsWorld2D final {
public:
    // Settings, read and written by callers. A non-finite float setting is
    // put back to its default (with one warning) when the next step starts.
    vec2 gravity{0, -9.81f};
    int substeps = 4;
    int velocityIterations = 1;
    float contactHertz = 30;
    float contactDampingRatio = 10;
    float jointDampingRatio = 2;
    float fixedTimestep = 1.0f / 60.0f;
    int maxStepsPerAdvance = 8;
    float timeToSleep = 0.5f;
    float sleepLinearVelocity = 0.05f;
    float sleepAngularVelocity = 0.05f;
    float linearSlop = 0.005f;
    float speculativeDistance = 0.02f;
    float restitutionThreshold = 1;
    std::shared_ptr<JobSystem> jobs;
    std::function<void(const PhysicsEvent2D&)> onEvent;
    bool interpolatesPoses = false;

    /// The 3D world's bound: linear speeds are held here after integration.
    static constexpr float maxLinearSpeed = 500;
    /// Poses farther from the origin are refused.
    static constexpr float maxCoordinate = 1e18f;
    /// Shapes reaching farther from their body make no fixtures.
    static constexpr float maxShapeReach = 1e6f;
    /// A dynamic body's mass is held here (its inertia scaled alike): a
    /// density near the float range would overflow every impulse on it.
    static constexpr float maxMass = 1e12f;
    /// Accumulated contact impulses are held here: what stops the heaviest
    /// body at the highest speed.
    static constexpr float maxImpulse = maxMass * maxLinearSpeed;
    /// Longer steps are refused: one would carry bodies past any bound.
    static constexpr float maxStepLength = 1;

    PhysicsWorld2D();
    ~PhysicsWorld2D();
    PhysicsWorld2D(const PhysicsWorld2D&) = delete;
    PhysicsWorld2D& operator=(const PhysicsWorld2D&) = delete;

    // Counts.
    int64_t bodyCount() const { return int64_t(bodySlots.usedCount(bodies)) - 1; }
    int64_t awakeBodyCount() const;
    int64_t contactCount() const { return int64_t(contacts.size()); }
    int64_t touchingContactCount() const;
    std::vector<Body2DID> bodyIDs() const;
    bool contains(Body2DID id) const { return liveIndex(id) >= 0; }

    // Bodies.
    Body2DID addBody(const BodyDescriptor2D& descriptor);
    void removeBody(Body2DID id);
    void setShape(Body2DID id, const std::optional<ColliderShape2D>& shape, const Pose2D& offset,
                  const ColliderMaterial& material, bool isTrigger, bool isOneWay, uint32_t layer, uint32_t mask);
    void setMotion(Body2DID id, MotionType motion);
    void setPose(Body2DID id, const Pose2D& pose);
    void moveKinematic(Body2DID id, const Pose2D& target, float dt);
    void wake(Body2DID id);

    // Body queries.
    std::optional<Pose2D> pose(Body2DID id) const;
    std::optional<MotionType> motion(Body2DID id) const;
    std::optional<Entity> entity(Body2DID id) const;
    bool isAwake(Body2DID id) const;
    float mass(Body2DID id) const;
    std::optional<vec2> centerOfMass(Body2DID id) const;
    std::optional<AABB2> bounds(Body2DID id) const;
    vec2 linearVelocity(Body2DID id) const;
    float angularVelocity(Body2DID id) const;
    /// The velocity of the body's material at a world point.
    vec2 velocity(Body2DID id, const vec2& point) const;

    // Velocities, forces and impulses.
    void setLinearVelocity(Body2DID id, const vec2& v);
    void setAngularVelocity(Body2DID id, float w);
    void applyImpulse(Body2DID id, const vec2& impulse, std::optional<vec2> point = std::nullopt);
    void applyForce(Body2DID id, const vec2& force, std::optional<vec2> point = std::nullopt);
    void applyTorque(Body2DID id, float torque);

    // Joints. Handles of removed joints are ignored.
    std::optional<Joint2DID> addJoint(const Joint2DDescriptor& descriptor);
    /// Drags a dynamic body's point at `target` towards it.
    std::optional<Joint2DID> addMouseJoint(Body2DID body, const vec2& target, float maxForce, float hertz,
                                           float dampingRatio);
    void setMouseTarget(Joint2DID id, const vec2& target);
    void removeJoint(Joint2DID id);
    bool contains(Joint2DID id) const { return liveJoint(id) >= 0; }
    int64_t jointCount() const;
    std::optional<float> jointAngle(Joint2DID id) const;
    /// A speed turns the motor on; none turns it off.
    void setMotor(Joint2DID id, std::optional<float> speed, std::optional<float> maxTorque);
    /// Both bounds turn the limit on; anything less turns it off.
    void setLimits(Joint2DID id, std::optional<float> lower, std::optional<float> upper);

    // The scene side: bodies and joints from a world's components.
    void syncFromWorld(World& world, float dt);
    void syncJoints(World& world);
    void syncToWorld(World& world);
    void applyInterpolation(World& world);
    void restoreExactTransforms(World& world);
    void restoreExactTransform(int64_t index, World& world);
    std::optional<Body2DID> body(Entity entity) const;
    std::optional<Joint2DID> joint(Entity entity) const;
    /// Every body, the pending events and the accumulated time.
    void removeAll() { removeAllBodies(); }
    /// A body pose as the entity's local `Transform`: a pure rotation about
    /// z; z and scale come from `base`. None when `parent` can't be inverted.
    static std::optional<Transform> transform(const Pose2D& pose, const Transform& base,
                                              const std::optional<Mat4>& parent);
    /// The three component types, in one call.
    static void registerComponents();

    // Debug drawing into the plane at `z`, for one frame.
    void drawDebug(DebugDraw& into, PhysicsDebugOptions options, float z, const PhysicsWorld::DebugColors& colors) const;
    static void drawGeom(const Geom2D& geom, const vec4& color, const DebugDraw::Style& style, DebugDraw& into,
                         float z);

    // Time and events.
    /// Runs the fixed steps `frameTime` pays for (at most
    /// `maxStepsPerAdvance`, dropping the rest) and returns their number.
    int advance(float frameTime);
    void step(float h);
    float interpolationAlpha() const;
    std::optional<Pose2D> interpolatedPose(Body2DID id, std::optional<float> alpha = std::nullopt) const;
    const std::vector<PhysicsEvent2D>& events() const { return events_; }
    /// As PhysicsWorld's: the place of `events()[0]` among every event
    /// produced, and this world's own number (PhysicsEventCursor).
    uint64_t firstEventNumber() const { return firstEventNumber_; }
    uint64_t instanceNumber() const { return instanceNumber_; }
    void clearEvents() {
        firstEventNumber_ += events_.size();
        events_.clear();
    }
    int64_t stepCount() const { return stepCount_; }

    // Scene queries; a non-finite input answers nothing.
    std::optional<RaycastHit2D> raycast(const vec2& origin, const vec2& direction, float maxDistance,
                                        const QueryFilter2D& filter = QueryFilter2D::defaultFilter()) const;
    std::vector<RaycastHit2D> raycastAll(const vec2& origin, const vec2& direction, float maxDistance,
                                         const QueryFilter2D& filter = QueryFilter2D::defaultFilter()) const;
    std::optional<RaycastHit2D> circleCast(float radius, const vec2& origin, const vec2& direction, float maxDistance,
                                           const QueryFilter2D& filter = QueryFilter2D::defaultFilter()) const;
    std::vector<Body2DID> overlapPoint(const vec2& point,
                                       const QueryFilter2D& filter = QueryFilter2D::defaultFilter()) const;
    std::vector<Body2DID> overlapCircle(const vec2& center, float radius,
                                        const QueryFilter2D& filter = QueryFilter2D::defaultFilter()) const;
    std::vector<Body2DID> overlapBox(const vec2& center, const vec2& halfExtents, float angle,
                                     const QueryFilter2D& filter = QueryFilter2D::defaultFilter()) const;

    // Internal operations, shared by the world's parts and the scene side;
    // indices are trusted.
    void wake(int64_t index);
    void removeBody(int64_t index);
    void setPose(int64_t index, const Pose2D& pose);
    void setMotion(int64_t index, MotionType motion);
    void moveKinematic(int64_t index, const Pose2D& target, float dt);
    Pose2D interpolated(int64_t index, float alpha) const;
    void updateMass(int64_t index);
    void refreshProxies(int64_t index, bool force);
    void removeFixture(int32_t fixture);
    int32_t findRoot(int32_t i);
    /// Removes every body from index 1 up, the events and the accumulated time.
    void removeAllBodies();

    void findNewPairs();
    void updateContacts(float h);
    void removeContacts(int64_t body);
    bool shouldCollide(int32_t fa, int32_t fb) const;
    PhysicsEvent2D endEvent(const Contact2D& c) const;
    PhysicsEvent2D triggerEvent(PhysicsEvent2D::Kind kind, const Contact2D& c) const;
    bool oneWayAllows(Contact2D& c, const Fixture2D& fa, const Fixture2D& fb, const Body2D& a, const Body2D& b,
                      const vec2& normal) const;
    static uint64_t pairKey(int64_t i, int64_t j);

    void solve(float h);
    const SolverPlan& planSolverUnits();
    std::vector<SolverIsland2D> solveUnits(const SolverPlan& plan, const SolverSettings2D& settings);
    void finishKinematicMoves();
    /// Whether a solved body's pose and velocities are finite and its
    /// position within `maxCoordinate`.
    static bool keepsBounds(const SolverBody2D& body);
    /// A body whose step would leave those bounds: back to the pose it had
    /// before the step, at rest and asleep, with one warning.
    void resetToPreviousPose(int64_t index);

    Joint2DID insert(const JointData2D& joint);
    void removeJoint(int64_t index);
    int64_t liveJoint(Joint2DID id) const;
    Body2DID handle(int64_t index) const { return {uint32_t(index), bodies[size_t(index)].generation}; }
    int64_t liveIndex(Body2DID id) const;

    // State, internal but readable by the world's parts, tests and tools.
    std::vector<Body2D> bodies;
    SlotStore<Body2D, int32_t> bodySlots{size_t(INT32_MAX), "PhysicsWorld2D: more than 2147483647 bodies"};
    std::vector<Fixture2D> fixtures;
    SlotStore<Fixture2D, int32_t> fixtureSlots{size_t(INT32_MAX), "PhysicsWorld2D: more than 2147483647 fixtures"};
    std::vector<Contact2D> contacts;
    std::unordered_set<uint64_t> contactKeys;
    std::vector<JointData2D> joints;
    SlotStore<JointData2D, int32_t> jointSlots{size_t(INT32_MAX), "PhysicsWorld2D: more than 2147483647 joints"};
    std::unordered_map<uint64_t, int32_t> jointPairs;
    AABBTree2D tree;
    std::vector<int32_t> movedProxies;
    float accumulator = 0;
    std::unordered_map<Entity, int64_t> bodyForEntity;
    std::unordered_map<Entity, int64_t> jointForEntity;
    std::vector<int32_t> islandParent;

private:
    void buildFixtures(int64_t index);
    // One collider's entity against its body (a new body when it has none).
    void syncBodyFromWorld(World& world, Entity e, const Collider2D& source, float dt,
                           std::unordered_map<Entity, Mat4>& parentCache);
    void syncAllFromWorld(World& world, float dt);
    void syncChangedFromWorld(World& world, float dt, uint64_t since);
    void noteMoved(int64_t index) {
        Body2D& b = bodies[size_t(index)];
        if (b.isListedMoved) return;
        b.isListedMoved = true;
        movedBodies_.push_back(int32_t(index));
    }
    void warnEntity(const Entity& entity, std::string_view type, std::string_view field) const;
    void markMoved(int32_t fixture);
    void buildIslandsAndWake();
    void updateSleep(float h);
    void mendSettings();
    /// Warns once per body that a bad `field` was refused or replaced.
    void warnBody(int64_t index, std::string_view field) const;
    bool passes(const Fixture2D& f, const QueryFilter2D& filter) const;
    /// The one ray walk behind `raycast`, `raycastAll` and `circleCast`;
    /// the hits land in `rayHits_`.
    void castRay(const vec2& origin, const vec2& direction, float maxDistance, float extra,
                 const QueryFilter2D& filter, bool all) const;
    /// `castRay`'s walk for the nearest hit of a thin ray: `d` is a unit
    /// direction and `T` a finite reach.
    void nearestRay(const vec2& origin, const vec2& d, float T, const QueryFilter2D& filter) const;
    template <class Visit> void walkBox(const AABB2& box, Visit&& visit) const;

    std::vector<PhysicsEvent2D> events_;
    uint64_t firstEventNumber_ = 0;
    uint64_t instanceNumber_ = nextPhysicsWorldNumber();
    int64_t stepCount_ = 0;
    std::vector<Contact2D> nextContacts_;
    std::vector<PhysicsEvent2D> stepEvents_;
    std::vector<uint64_t> newKeys_;
    std::vector<int32_t> movedScratch_;
    std::vector<uint8_t> wakeRoot_;
    std::vector<float> minSleep_;
    SolverPlanner planner_;
    SolverPlan plan_;
    mutable std::vector<std::pair<RaycastHit2D, int32_t>> rayHits_;
    mutable std::vector<int32_t> stack_;
    /// The nearest-hit walk's nodes with their entry distances.
    mutable std::vector<std::pair<int32_t, float>> rayStack_;
    mutable std::vector<int64_t> found_;
    std::vector<std::string> settingsWarned_;

    // What the scene sync last saw of its world, so that a sync of the same
    // world with the same stores and hierarchy visits only what was written
    // since (the stores' changed-since stamps).
    struct SceneMark2D {
        uint64_t identity = 0, shape = 0;
        bool operator==(const SceneMark2D&) const = default;
    };
    struct SceneCursor2D {
        uint64_t world = 0;
        SceneMark2D colliders, rigidBodies, transforms, joints;
        uint64_t hierarchy = 0;
        uint64_t bodyEdits = 0;
        /// Writes stamped at or after this tick are unseen.
        uint64_t since = 0;
        bool operator==(const SceneCursor2D&) const = default;
    };
    SceneCursor2D sceneCursor(const World& world) const;
    // Raised whenever a body or joint is added or removed.
    uint64_t bodyEdits_ = 0;
    SceneCursor2D sceneSeen_;
    bool sceneSeenValid_ = false;
    // Bodies whose entity has a parent with a Transform: a parent's move
    // stamps only the parent, so these are looked at in every sync.
    std::vector<Entity> parentedBodies_;
    // Bodies that were awake in a step since the last copy out, those of
    // the steps before it, and those shown smoothed.
    std::vector<int32_t> movedBodies_;
    std::vector<int32_t> steppedBodies_;
    std::vector<int32_t> smoothedBodies_;
    // Per body, the number of the sync pass that last visited it.
    std::vector<uint64_t> visitedIn_;
    uint64_t syncPass_ = 0;
    std::vector<std::pair<Entity, const Collider2D*>> colliderScratch_;
};

} // namespace quarn

template <>
struct std::hash<quarn::Body2DID> {
    size_t operator()(const quarn::Body2DID& b) const noexcept {
        return std::hash<uint64_t>()((uint64_t(b.index) << 32) | b.generation);
    }
};
