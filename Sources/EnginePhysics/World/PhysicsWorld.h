#pragma once
#include "EngineCore/Math/Ray.h"
#include "EngineGraphics/DebugDraw.h"
#include "EnginePhysics/Collision/AABBTree.h"
#include "EnginePhysics/Common/SlotStore.h"
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/WorldConvex.h"
#include "EnginePhysics/Ragdoll/RagdollRuntime.h"
#include "EnginePhysics/Solver/SolverIsland.h"
#include "EnginePhysics/Solver/SolverPlanner.h"
#include "EnginePhysics/World/Body.h"
#include "EnginePhysics/World/PhysicsEventCursor.h"
#include "EnginePhysics/World/PhysicsMaterial.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarn {

class DebugDraw;
class JobSystem;
class World;
struct CharacterController;
struct CharacterSweep;

/// What `PhysicsWorld::drawDebug` draws; bit flags.
struct PhysicsDebugOptions {
    int64_t rawValue = 0;

    static const PhysicsDebugOptions colliders, contacts, bounds, joints, centersOfMass, all;

    constexpr bool contains(PhysicsDebugOptions o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    friend constexpr PhysicsDebugOptions operator|(PhysicsDebugOptions a, PhysicsDebugOptions b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr PhysicsDebugOptions operator&(PhysicsDebugOptions a, PhysicsDebugOptions b) {
        return {a.rawValue & b.rawValue};
    }
    constexpr PhysicsDebugOptions without(PhysicsDebugOptions o) const { return {rawValue & ~o.rawValue}; }
    friend constexpr bool operator==(PhysicsDebugOptions, PhysicsDebugOptions) = default;
};
inline constexpr PhysicsDebugOptions PhysicsDebugOptions::colliders{1};
inline constexpr PhysicsDebugOptions PhysicsDebugOptions::contacts{2};
inline constexpr PhysicsDebugOptions PhysicsDebugOptions::bounds{4};
inline constexpr PhysicsDebugOptions PhysicsDebugOptions::joints{8};
inline constexpr PhysicsDebugOptions PhysicsDebugOptions::centersOfMass{16};
inline constexpr PhysicsDebugOptions PhysicsDebugOptions::all{31};

/// What island building and solver planning read of one contact.
struct ContactLink {
    int64_t a = 0, b = 0;
    uint32_t pointCount = 0;
    bool touching = false;
    bool isTrigger = false;
};

/// What the narrowphase found for one contact in one step.
struct ContactUpdate {
    enum class Kind : uint8_t { updated, inactive, separated };
    Kind kind = Kind::inactive;
    bool touching = false;
    ManifoldPoints points;
    ManifoldCache cache;
    /// The deepest new point (the first on ties), or -1, and the approach
    /// speed of the two bodies there (never negative).
    int32_t deepest = -1;
    float approach = 0;
    /// The event the contact reports this step, if any.
    bool hasEvent = false;
    PhysicsEvent event;
};

/// The 3D rigid-body world: body, contact and joint slots, the broadphase
/// tree, the fixed-step clock and the event list. Used on the main thread;
/// the step fans read-only stages out to `jobs` and merges their results in
/// index order, so the outcome does not depend on the number of threads.
///
/// The containers are public for reading (debug drawing, queries, tests);
/// change them only through the operations, which keep them consistent.
class PhysicsWorld {
public:
    /// The fat margin of broadphase boxes, metres.
    static constexpr float fatMargin = 0.08f;
    /// The fastest a body moves, m/s: velocities that setters, descriptors,
    /// impulses, kinematic moves and the solver give are clamped to it, so
    /// no finite input overflows.
    static constexpr float maxLinearSpeed = 500;
    /// The fastest a body turns as set, given or moved kinematically, rad/s;
    /// the solver holds dynamic bodies to a quarter turn per substep besides.
    static constexpr float maxAngularSpeed = 1000;
    /// Positions and anchors farther than this from the origin on any axis,
    /// metres, are refused like non-finite ones: squared lengths there overflow.
    static constexpr float maxCoordinate = 1e18f;

    // Tunables; the step reads them afresh every time.
    vec3 gravity{0, -9.81f, 0};
    /// Below 1 counts as 1.
    int64_t substeps = 4;
    int64_t velocityIterations = 2;
    float contactHertz = 60;
    float contactDampingRatio = 10;
    float jointDampingRatio = 2;
    float fixedTimestep = 1.0f / 60.0f;
    int64_t maxStepsPerAdvance = 8;
    float timeToSleep = 0.5f;
    float sleepLinearVelocity = 0.05f;
    float sleepAngularVelocity = 0.08f;
    float linearSlop = 0.002f;
    float speculativeDistance = 0.04f;
    float restitutionThreshold = 1;

    /// Runs the parallel stages; by default the process-wide system.
    std::shared_ptr<JobSystem> jobs;
    /// Receives each event a step produced, at the end of that step.
    std::function<void(const PhysicsEvent&)> onEvent;
    /// Read by the scene synchronisation only.
    bool interpolatesPoses = false;

    /// A field changed here directly rather than through a call below is
    /// seen by the next step once `wake(index)` is called on the body: a
    /// world whose bodies all sleep reads none of them.
    std::vector<Body> bodies;
    /// The scene side of each body slot, by the same index.
    std::vector<BodySceneData> bodyScene;
    SlotStore<Body, int64_t> bodySlots{size_t(1) << 32, "More than 4294967295 body slots"};
    std::vector<Contact> contacts;
    std::unordered_set<uint64_t> contactKeys;
    std::vector<JointData> joints;
    SlotStore<JointData, int64_t> jointSlots{size_t(1) << 32, "More than 4294967295 joint slots"};
    std::unordered_map<uint64_t, int64_t> jointPairs;
    AABBTree tree;
    std::vector<int64_t> movedProxies;
    std::unordered_map<Entity, int64_t> bodyForEntity;
    std::unordered_map<Entity, int64_t> jointForEntity;
    std::shared_ptr<RagdollRuntime> ragdolls = std::make_shared<RagdollRuntime>();
    std::vector<int64_t> islandParent;

    PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;

    /// Makes the physics components known to the component registry; calling
    /// it again changes nothing.
    static void registerComponents();
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    const std::vector<PhysicsEvent>& events() const { return events_; }
    /// The place of `events()[0]` among every event this world has produced:
    /// each clear moves it on by the events it drops (PhysicsEventCursor).
    uint64_t firstEventNumber() const { return firstEventNumber_; }
    /// This world's number, never another's (PhysicsEventCursor).
    uint64_t instanceNumber() const { return instanceNumber_; }
    int64_t stepCount() const { return stepCount_; }
    float accumulator() const { return accumulator_; }
    const std::shared_ptr<PhysicsMaterialLibrary>& materials() const { return materials_; }

    // Handle operations: a dead handle answers absent, zero or false and changes nothing.
    // Setters ignore values that are NaN or infinite (a pose also when it
    // lies beyond `maxCoordinate`), with one warning per body; velocities are
    // clamped to the speed limits.
    bool contains(BodyID id) const;
    std::optional<Pose> pose(BodyID id) const;
    std::optional<MotionType> motion(BodyID id) const;
    std::optional<Entity> entity(BodyID id) const;
    std::optional<BodyID> body(const Entity& entity) const;
    bool isAwake(BodyID id) const;
    float mass(BodyID id) const;
    std::optional<vec3> centerOfMass(BodyID id) const;
    /// The tight world box of the shape; none without one.
    std::optional<AABB> bounds(BodyID id) const;
    vec3 linearVelocity(BodyID id) const;
    vec3 angularVelocity(BodyID id) const;
    /// Of the material point at `point`; a kinematic body answers its last completed move.
    vec3 velocity(BodyID id, const vec3& point) const;
    void setLinearVelocity(BodyID id, const vec3& v);
    void setAngularVelocity(BodyID id, const vec3& w);
    void setPose(BodyID id, const Pose& pose);
    void setMotion(BodyID id, MotionType motion);
    void moveKinematic(BodyID id, const Pose& target, float dt);
    void applyImpulse(BodyID id, const vec3& impulse, std::optional<vec3> at = std::nullopt);
    void applyForce(BodyID id, const vec3& force, std::optional<vec3> at = std::nullopt);
    void applyTorque(BodyID id, const vec3& torque);
    void wake(BodyID id);
    void sleep(BodyID id);
    void removeBody(BodyID id);
    /// Alpha defaults to `interpolationAlpha()`.
    std::optional<Pose> interpolatedPose(BodyID id, std::optional<float> alpha = std::nullopt) const;

    int64_t bodyCount() const { return int64_t(bodySlots.usedCount(bodies)) - 1; }
    int64_t awakeBodyCount() const;
    /// Solver units (islands, or packs of small ones) the last step solved.
    int64_t solvedUnitCount() const { return solvedUnits_; }
    int64_t contactCount() const { return int64_t(contacts.size()); }
    int64_t touchingContactCount() const;
    std::vector<BodyID> bodyIDs() const;

    // Slot forms: the caller passes the index of a live slot.
    /// Values that are NaN or infinite count as their defaults (the identity
    /// for a pose beyond `maxCoordinate`, zero velocities, damping 0, gravity
    /// scale 1, friction 0.5, restitution 0, density 1000 kg/m³, scale 1);
    /// negative friction and damping count as 0 and restitution is held to
    /// 0…1; shapes are held as `Shape` says. One warning names the body and
    /// every value replaced.
    BodyID addBody(const BodyDescriptor& descriptor);
    /// Whether a pose is finite and within `maxCoordinate`.
    static bool inRange(const Pose& pose);
    /// Values the world replaced in one descriptor or component, each as
    /// "<field> <value> by <replacement>", for one warning.
    using Mends = std::vector<std::string>;
    void removeBodyAt(int64_t index);
    void setPoseAt(int64_t index, const Pose& pose);
    /// dt must be above zero.
    void moveKinematicAt(int64_t index, const Pose& target, float dt);
    void refreshProxy(int64_t index, bool force);
    /// `refreshProxy` with the shape's tight box at the body's pose given.
    void refreshProxyWith(int64_t index, bool force, const AABB& tight);
    void wake(int64_t index);
    Pose interpolated(int64_t index, float alpha) const;

    // The clock and the step.
    /// Clears the events, then runs the fixed steps the accumulated time allows.
    int64_t advance(float frameTime);
    float interpolationAlpha() const { return std::min(accumulator_ / fixedTimestep, 1.0f); }
    /// One step of `dt` seconds; nothing when dt ≤ 0.
    void step(float dt);
    void clearEvents() {
        firstEventNumber_ += events_.size();
        events_.clear();
    }
    /// Deletes the contacts of a body, appending the end events of touching ones.
    void removeContacts(int64_t index);

    // Joints.
    std::optional<JointID> addJoint(const JointDescriptor& descriptor);
    void removeJoint(JointID id);
    void removeJointAt(int64_t index);
    bool contains(JointID id) const;
    int64_t jointCount() const;

    // Queries. They read the current poses (never the interpolated ones),
    // wake nothing, change nothing and allocate nothing per query beyond the
    // answer (and the query shape of `shapeCast` and `overlap`). Ties go to
    // the smaller BodyID. An origin, direction, pose, centre, box or size
    // that is NaN or infinite (or lies beyond `maxCoordinate`, sizes beyond
    // `Shape::maximumSize`) finds nothing; sweeps go at most 1e9 m.

    /// The nearest hit; an infinite or NaN distance counts as 1e9, a negative one finds nothing.
    std::optional<RaycastHit> raycast(const Ray& ray, float maxDistance, const QueryFilter& filter = {}) const;
    /// Which hits a filtered ray query may answer: a callable borrowed for
    /// the call, so that passing a lambda never allocates.
    class HitTest {
    public:
        template <class F>
            requires(!std::is_same_v<std::remove_cvref_t<F>, HitTest>)
        HitTest(const F& test)
            : context_(&test), call_([](const void* c, const RaycastHit& hit) {
                  return bool((*static_cast<const F*>(c))(hit));
              }) {}
        bool operator()(const RaycastHit& hit) const { return call_(context_, hit); }

    private:
        const void* context_;
        bool (*call_)(const void*, const RaycastHit&);
    };
    /// The nearest hit that `takes` answers true for, as the first such hit
    /// of `raycastAll` (ties to the smaller BodyID), without listing them all.
    std::optional<RaycastHit> raycast(const Ray& ray, float maxDistance, const QueryFilter& filter,
                                      HitTest takes) const;
    /// Every hit, one per body, by distance, then BodyID.
    std::vector<RaycastHit> raycastAll(const Ray& ray, float maxDistance, const QueryFilter& filter = {}) const;
    /// The first body a convex shape meets moving from `pose` along
    /// `direction`; none for meshes, compounds and distances not above zero.
    std::optional<RaycastHit> shapeCast(const ColliderShape& shape, const Pose& pose, const vec3& direction,
                                        float maxDistance, const QueryFilter& filter = {}) const;
    std::optional<RaycastHit> sphereCast(const vec3& center, float radius, const vec3& direction, float maxDistance,
                                         const QueryFilter& filter = {}) const;
    std::optional<RaycastHit> boxCast(const vec3& center, const vec3& halfExtents, const Quat& rotation,
                                      const vec3& direction, float maxDistance, const QueryFilter& filter = {}) const;
    /// The bodies the shape touches or penetrates, ascending by slot.
    std::vector<BodyID> overlap(const ColliderShape& shape, const Pose& pose, const QueryFilter& filter = {}) const;
    std::vector<BodyID> overlapSphere(const vec3& center, float radius, const QueryFilter& filter = {}) const;
    std::vector<BodyID> overlapBox(const vec3& center, const vec3& halfExtents, const Quat& rotation,
                                   const QueryFilter& filter = {}) const;
    /// The bodies whose tight world bounds overlap the box, ascending by slot.
    std::vector<BodyID> overlapBounds(const AABB& box, const QueryFilter& filter = {}) const;
    /// `shapeCast` with geometry built once by the caller; allocates nothing.
    std::optional<RaycastHit> shapeCast(const Shape& shape, const Pose& pose, const vec3& direction,
                                        float maxDistance, const QueryFilter& filter = {}) const;
    /// Contact points of a convex shape with the body in slot `index`, the
    /// normal pointing from the shape toward the body; allocates nothing.
    ContactList contactsWith(const Shape& convex, const Pose& pose, int64_t index, float margin) const;

    /// Whether a query with `filter` may report the body in slot `index`.
    bool accepts(int64_t index, const QueryFilter& filter) const;
    /// The ray against one body; none without a shape or beyond maxDistance.
    std::optional<RaycastHit> raycastBody(int64_t index, const Ray& ray, float maxDistance) const;

    /// A ray hit in a shape's own frame.
    struct LocalRayHit {
        float t = 0;
        vec3 normal;
        std::optional<int64_t> triangle;
    };
    static std::optional<LocalRayHit> raycastLocal(const Shape& shape, const vec3& origin, const vec3& direction,
                                                   float maxT);
    /// An origin inside (or on) a sphere, capsule or polyhedron hits at 0 against the ray.
    static std::optional<LocalRayHit> raySphere(const vec3& origin, const vec3& direction, const vec3& center,
                                                float radius);
    static std::optional<LocalRayHit> rayCapsule(const vec3& origin, const vec3& direction, const vec3& a,
                                                 const vec3& b, float radius);
    static std::optional<LocalRayHit> rayPolyhedron(const ConvexPolyhedron& polyhedron, const vec3& origin,
                                                    const vec3& direction, float maxT);

    /// One hit of a sweep against a target.
    struct SweepHit {
        float fraction = 0;
        vec3 point;
        /// From the target toward the swept shape.
        vec3 normal;
        std::optional<int64_t> triangle;
    };
    /// Sweeps `swept` along `translation` against a posed target shape and
    /// calls `report(const SweepHit&)` for every hit: meshes by their
    /// triangles inside `sweptBox`, compounds part by part.
    template <class Report>
    void castAgainst(const Shape& target, const Pose& targetPose, const WorldConvex& swept, const vec3& translation,
                     const AABB& sweptBox, Report&& report) const;

    // Continuous collision and sliding contacts.
    bool isContinuous(BodyID id) const;
    void setContinuous(BodyID id, bool continuous);
    /// Puts each fast continuous body back short of the first body it would
    /// have struck during the step, removing or reflecting its approach.
    void sweepContinuousBodies();
    /// Touching, moving contacts sliding at least `minSpeed`, in contact order.
    std::vector<ContactSlide> slidingContacts(float minSpeed) const;
    /// Zero for a static body.
    static vec3 pointVelocity(const Body& body, const vec3& point);

    // Debug drawing.
    struct DebugColors {
        vec4 staticBody{0.55f, 0.6f, 0.65f, 1};
        vec4 kinematic{0.3f, 0.6f, 1, 1};
        /// Awake dynamic bodies.
        vec4 dynamic{0.35f, 1, 0.45f, 1};
        vec4 sleeping{0.45f, 0.5f, 0.5f, 1};
        /// Whatever their motion.
        vec4 trigger{1, 0.85f, 0.2f, 1};
        /// Points at most 2 × linearSlop apart.
        vec4 contact{1, 0.2f, 0.15f, 1};
        vec4 speculative{1, 0.6f, 0.1f, 1};
        vec4 bounds{0.8f, 0.4f, 1, 0.8f};
        vec4 joint{0.2f, 0.9f, 1, 1};
        friend bool operator==(const DebugColors&, const DebugColors&) = default;
    };
    /// Shapes by state, fat boxes, centres of mass, contact points and joints
    /// into `into`, for one frame; meshes of more than `maxMeshTriangles`
    /// triangles as their box. Changes nothing in the world.
    void drawDebug(DebugDraw& into, PhysicsDebugOptions options, const DebugColors& colors,
                   int64_t maxMeshTriangles) const;

    // The scene side: bodies mirrored from a world's components.
    /// Sync in: creates, rebuilds, moves and removes the bodies of collider
    /// entities; `dt` is the length of kinematic moves.
    void syncFromWorld(World& world, float dt);
    /// Sync out: writes dynamic bodies' poses and velocities back.
    void syncToWorld(World& world);
    /// Writes poses interpolated by the world's alpha into the transforms.
    void applyInterpolation(World& world);
    /// Puts the exact poses back where interpolation wrote one.
    void restoreExactTransforms(World& world);
    void restoreExactTransform(int64_t index, World& world);
    /// Joints for the entities' `Joint` components between their bodies:
    /// made once both bodies exist, rebuilt when the component changes,
    /// removed with it. Run at the end of every sync in.
    void syncJoints(World& world);
    /// The joint the entity's `Joint` component made, while it lives.
    std::optional<JointID> joint(const Entity& entity) const;
    // Surfaces.
    /// The material name at a world point of a body: its surface's region
    /// there, else the surface's material; "default" for an empty name, a
    /// dead handle or a body without a surface.
    std::string surfaceMaterialName(BodyID id, const vec3& point) const;
    const PhysicsMaterial& surfaceMaterial(BodyID id, const vec3& point) const;
    bool isClimbable(BodyID id, const vec3& point) const;
    /// The surface under a point: a ray down from 5 cm above it.
    std::optional<SurfaceProbe> materialUnder(const vec3& point, float maxDistance,
                                              const QueryFilter& filter = {}) const;
    /// The entity's own surface, else its nearest ancestor's.
    static std::optional<PhysicsSurface> surface(Entity entity, const World& world);

    // Ragdolls.
    /// One bone of a rig as `ragdollLayout` lists it.
    struct RagdollBoneRow {
        std::string name;
        /// None for a root bone.
        std::optional<std::string> parent;
        BodyID body;
        float mass = 0;
        friend bool operator==(const RagdollBoneRow&, const RagdollBoneRow&) = default;
    };
    /// The bodies of the entity's ragdoll in bone order; empty without one.
    std::vector<BodyID> ragdollBodies(const Entity& entity) const { return ragdolls->bodies(entity); }
    /// The body of the bone of that name, or of the nearest bone above the
    /// entity of that name under the ragdoll's entity.
    std::optional<BodyID> ragdollBody(const Entity& entity, std::string_view bone, const World& world) const;
    std::vector<JointID> ragdollJoints(const Entity& entity) const;
    std::vector<RagdollBoneRow> ragdollLayout(const Entity& entity) const;
    /// The ragdoll fixed step on this world's own runtime.
    void updateRagdolls(World& world, float dt) { ragdolls->fixedStep(world, *this, dt); }

    // Characters (main thread).
    /// Steps every entity with a `CharacterController`, in store order, and
    /// writes back the transform, the controller and a crouched capsule collider.
    void updateCharacters(World& world, float dt);
    /// One step with its side effects: pushes and the body's kinematic move.
    vec3 moveCharacter(CharacterController& controller, const vec3& from, float dt, std::optional<BodyID> body);
    /// One step that changes nothing in the world.
    vec3 predictCharacter(CharacterController& controller, const vec3& from, float dt,
                          std::optional<BodyID> ignoring);
    vec3 stepCharacter(CharacterController& controller, const vec3& from, float dt, std::optional<BodyID> body,
                       bool sideEffects);
    /// Whether a crouching character has room to stand at `feet`.
    bool canStand(const CharacterController& controller, const vec3& feet, std::optional<BodyID> body) const;
    /// The first hit of the step that is a climbable wall moved into.
    std::optional<RaycastHit> climbableWall(std::span<const RaycastHit> hits, const vec3& moving,
                                            const CharacterSweep& sweep) const;
    void beginClimb(CharacterController& controller, const RaycastHit& wall, const vec3& feet) const;
    /// Whether a pull-up started: from the ground, from a climb, or from the ledge held.
    bool startMantle(CharacterController& controller, const vec3& feet, const CharacterSweep& sweep,
                     bool fromGround) const;
    vec3 stepHanging(CharacterController& controller, const vec3& feet, float dt, const CharacterSweep& sweep) const;
    vec3 stepMantling(CharacterController& controller, const vec3& feet, float dt) const;
    vec3 stepClimbing(CharacterController& controller, const vec3& feet, float dt, const CharacterSweep& sweep) const;

    /// Removes every body and ragdoll rig, clears the events and the accumulator.
    void removeAll();
    /// The nearest ancestor with a rigid body.
    static std::optional<Entity> compoundRoot(Entity entity, const World& world);
    /// A child's collider as a part of its root's compound.
    static CompoundPart compoundPart(Entity child, const Collider& collider, Entity root, const World& world);
    /// The collider a body is built from: the own one, or a compound of it
    /// and the children's parts.
    static Collider effectiveCollider(const std::optional<Collider>& own,
                                      const std::vector<std::pair<CompoundPart, Collider>>* parts);

    // Stages of the step, public for the tests and for the scene side.
    void buildIslandsAndWake();
    int64_t findRoot(int64_t index);
    void updateSleep(float dt);
    /// Integrates the awake bodies, solves contacts and joints, moves kinematic bodies.
    void solve(float dt);
    SolverSettings solverSettings(float dt) const;
    SolverPlan planSolverUnits() const;
    /// The planner filled with this step's bodies, contacts and joints, not
    /// yet linked.
    SolverPlanner solverPlannerInputs() const;
    /// The same into `planner`, keeping its storage.
    void fillPlannerInputs(SolverPlanner& planner) const;
    /// The plan of `planSolverUnits`, kept from the last step when the
    /// planner's inputs are the same, which then give the same plan.
    const SolverPlan& plannedUnits();
    void solveUnits(const SolverPlan& plan, const SolverSettings& settings);
    /// One solved unit's bodies, joints and impulses into the world's records.
    void writeBack(const SolverUnit& unit, const SolverIsland& island);
    void finishKinematicMoves();
    /// Manifold points of a pair from its new contact points, each warm-started
    /// from the nearest previous point within 0.02 m whose normal is within about 18°.
    static ManifoldPoints makeManifold(const ManifoldPoints& previous, const ContactList& points, const Body& a,
                                       const Body& b);

private:
    /// Storage the queries overwrite on every call, kept so that they do not
    /// allocate; the world is used from one thread.
    struct QueryScratch {
        WorldConvex query, target, triangle;
        std::optional<ConvexPolyhedron> box;
        vec3 boxHalfExtents;
        std::vector<WorldConvex> swept;
        WorldConvex contactA, contactB;
    };
    mutable QueryScratch scratch_;

    std::optional<RaycastHit> castConvexQuery(const WorldConvex& convex, const AABB& bounds, const vec3& direction,
                                              float maxDistance, const QueryFilter& filter) const;
    std::vector<BodyID> overlapConvex(const WorldConvex& convex, const AABB& bounds, const QueryFilter& filter) const;
    bool touches(const WorldConvex& convex, const Shape& target, const Pose& targetPose) const;
    const WorldConvex& boxConvex(const vec3& center, const vec3& halfExtents, const Quat& rotation) const;
    RaycastHit hitOf(int64_t index, const vec3& point, const vec3& normal, float distance,
                     std::optional<int64_t> triangle) const;
    std::vector<BodyID> idsOf(std::vector<int64_t>& indices) const;
    void drawShape(const Shape& shape, const Pose& pose, const vec4& color, const DebugDraw::Style& style,
                   DebugDraw& into, int64_t maxMeshTriangles) const;

    std::vector<PhysicsEvent> events_;
    uint64_t firstEventNumber_ = 0;
    uint64_t instanceNumber_ = nextPhysicsWorldNumber();
    int64_t stepCount_ = 0;
    float accumulator_ = 0;
    std::shared_ptr<PhysicsMaterialLibrary> materials_ = std::make_shared<PhysicsMaterialLibrary>();
    std::vector<Contact> nextContacts_;
    std::vector<ContactUpdate> contactUpdates_;
    /// Per body: its shape placed in the world, made in a step by the first
    /// narrowphase job that needs it (the state says none, making, made);
    /// the storage is kept from step to step.
    std::vector<WorldConvex> bodyConvexes_;
    std::vector<uint8_t> bodyHasConvex_;
    std::unique_ptr<std::atomic<uint8_t>[]> bodyConvexState_;
    size_t bodyConvexCapacity_ = 0;
    /// Per contact, its link as the narrowphase jobs left it; read in place
    /// of the records while valid (from the contact update to the solve of
    /// one step, when no contact separated).
    std::vector<ContactLink> contactLinks_;
    bool contactLinksValid_ = false;
    /// A step with no body awake and no proxy moved: only touching triggers
    /// report, from the list kept while the contacts stay as they are.
    void restingStep();
    std::vector<size_t> restingTriggers_;
    bool restingTriggersValid_ = false;
    /// The last step was a resting one and no call has changed a body since:
    /// the next step touches no body at all. Every call that wakes, moves,
    /// adds or removes a body or a joint clears it.
    bool settled_ = false;
    /// Units the last step solved.
    int64_t solvedUnits_ = 0;
    /// `f(k, link)` for every contact k in order.
    template <class F>
    void forEachContactLink(F&& f) const {
        if (contactLinksValid_) {
            for (size_t k = 0; k < contactLinks_.size(); ++k) f(k, contactLinks_[k]);
            return;
        }
        for (size_t k = 0; k < contacts.size(); ++k) {
            const Contact& c = contacts[k];
            f(k, ContactLink{c.a, c.b, uint32_t(c.points.size()), c.touching, c.isTrigger});
        }
    }
    /// Per batch of the narrowphase: whether a contact in it reports an event
    /// or separated.
    std::vector<uint8_t> contactBatchBusy_;
    /// Each contact's index in the next list, or -1 when it is dropped.
    std::vector<int64_t> contactTargets_;
    /// Per body: its shape's tight box at the pose this step's solve left
    /// and whether that is still inside its fat box (1) or not (2), found by
    /// the worker that wrote the body back; 0 when unknown or stale.
    std::vector<AABB> solvedBoxes_;
    std::vector<uint8_t> solvedBoxState_;
    /// Per body: whether its island's result was not finite this step
    /// (written by the solving workers, read on the main thread).
    std::vector<uint8_t> unsolvedBodies_;
    std::atomic<bool> anyUnsolved_{false};
    /// The last plan and the inputs it was made from.
    SolverPlanner planInputs_;
    /// Storage the step's stages overwrite each step, kept so that a warm
    /// step allocates nothing.
    SolverPlanner plannerScratch_;
    std::vector<size_t> unitOrder_;
    std::vector<uint8_t> awakeRoot_;
    std::vector<float> islandMinimum_;
    std::vector<int64_t> movedScratch_;
    std::vector<std::vector<uint64_t>> pairScratch_;
    std::vector<uint64_t> pairKeys_;
    SolverPlan plan_;
    bool hasPlan_ = false;
    /// The last step's islands, reused by the next solve for their storage.
    std::vector<SolverIsland> spareIslands_;
    /// Whether large islands take every thread, from how fast each way went.
    ColouredSolvePace colouredPace_;
    /// While large islands are solved alone the step's other parallel stages
    /// run on the calling thread too: on processors others hold, a worker put
    /// aside with a batch holds up its whole stage.
    bool stagesAlone_ = false;
    /// `jobs->parallelFor`, or the same batches in order on the calling
    /// thread while `stagesAlone_` (PhysicsWorldStages.h).
    template <class Batch>
    void parallelStage(int64_t lower, int64_t upper, int64_t batchSize, std::string_view name, Batch&& batch);
    /// One warning per world about a character without a body.
    bool warnedCharacterVelocity_ = false;
    vec3 stepWalking(CharacterController& c, vec3 pos, float dt, std::optional<BodyID> body, bool sideEffects,
                     const CharacterSweep& sweep);

    int64_t liveIndex(BodyID id) const;
    BodyID idOf(int64_t index) const { return {uint32_t(index), bodies[size_t(index)].generation}; }
    /// Whether every lane is finite; otherwise one warning per body.
    bool acceptFinite(int64_t index, bool finite, const char* what);
    /// The body values the world keeps for a descriptor's or a component's.
    static ColliderMaterial keptMaterial(const ColliderMaterial& material, Mends& mends);
    static Pose keptOffset(const Pose& offset, Mends& mends);
    static vec3 keptScale(const vec3& scale, Mends& mends);
    static float keptDamping(float damping, const char* field, Mends& mends);
    static float keptGravityScale(float scale, Mends& mends);
    /// One warning per body listing `mends`, when there are any.
    void warnMended(int64_t index, const Mends& mends);
    /// `Body::updateMass` for the slot, noting in `mends` when a default stood in.
    void updateMassOf(int64_t index, Mends& mends);
    void queueMoved(int64_t index);
    bool shouldCollide(int64_t i, int64_t j) const;
    void findNewPairs();
    void updateContacts(float dt);
    PhysicsEvent endEvent(const Contact& c) const;
    PhysicsEvent triggerEvent(const Contact& c, PhysicsEvent::Kind kind) const;
    void deliverEvents(size_t from);
};

} // namespace quarn

#include "EnginePhysics/Collision/PhysicsSweep.h"
