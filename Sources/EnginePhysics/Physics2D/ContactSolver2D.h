#pragma once
// The 2D world's constraint solver: soft contacts, solved per unit of whole
// islands on private copies of the bodies, in substeps with a relax pass and
// one restitution pass at the end.
#include "EnginePhysics/Physics2D/Math2D.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/Solver/SolverPlanner.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// The coefficients of a soft constraint; the rigid value is (0, 1, 0).
struct Softness2D {
    float biasRate = 0;
    float massScale = 1;
    float impulseScale = 0;

    /// A spring of `hertz` with `dampingRatio` over a substep `h`; rigid for
    /// a stiffness of 0 or less.
    static Softness2D make(float hertz, float dampingRatio, float h);
    friend bool operator==(const Softness2D&, const Softness2D&) = default;
};

struct SolverSettings2D {
    int substeps = 1;
    int velocityIterations = 1;
    /// The substep length.
    float h = 0;
    Softness2D softness;
    Softness2D jointSoftness;
    vec2 gravity;
    float linearSlop = 0.005f;
    float restitutionThreshold = 1;

    /// For a step of length `step` of `world`: at least one substep, no
    /// negative iteration count, contact stiffness capped at a quarter of
    /// the substep rate and joints twice as stiff.
    static SolverSettings2D make(const PhysicsWorld2D& world, float step);
};

/// The part of a body the solver reads and writes.
struct SolverBody2D {
    Pose2D pose;
    vec2 center;
    vec2 localCenter;
    vec2 linearVelocity;
    float angularVelocity = 0;
    vec2 force;
    float torque = 0;
    float invMass = 0;
    float invInertia = 0;
    float linearDamping = 0;
    float angularDamping = 0;
    float gravityScale = 1;
    MotionType motion = MotionType::staticBody;
    bool isAlive = false;
    bool isAwake = false;

    static SolverBody2D of(const Body2D& b);
    /// Writes the solved fields back.
    void store(Body2D& b) const;
};

struct ContactConstraintPoint2D {
    vec2 localA, localB;
    vec2 rA, rB;
    float normalMass = 0;
    float tangentMass = 0;
    float normalImpulse = 0;
    float tangentImpulse = 0;
    float approachSpeed = 0;
    float maxNormalImpulse = 0;
};

struct ContactConstraint2D {
    int64_t contact = 0;
    int32_t a = 0, b = 0;
    float friction = 0;
    float restitution = 0;
    vec2 normal;
    std::array<ContactConstraintPoint2D, 2> points{};
    uint8_t pointCount = 0;
};

/// The private working set of one solver unit.
struct SolverIsland2D {
    /// The unit's members in member order, then its neighbours.
    std::vector<SolverBody2D> bodies;
    /// The unit's joints, solved in place: no two units share one.
    std::vector<JointData2D*> joints;
    /// Each joint's bodies by local index.
    struct JointEnds {
        int32_t a = 0, b = 0;
    };
    std::vector<JointEnds> jointEnds;
    /// Positions in `joints` of the mouse joints.
    std::vector<size_t> mouseJoints;
    std::vector<ContactConstraint2D> constraints;
    SolverSettings2D settings;

    SolverIsland2D() = default;
    SolverIsland2D(const SolverUnit& unit, const std::vector<Body2D>& worldBodies,
                   const std::vector<Contact2D>& worldContacts, std::vector<JointData2D>& worldJoints,
                   const std::vector<int32_t>& local, const SolverSettings2D& settings);

    void solve();

    ContactConstraint2D makeContactConstraint(int64_t index, const Contact2D& contact, int32_t a, int32_t b) const;
    void integrateVelocities(float h);
    void prepareContacts();
    void warmStart();
    void solveContact(ContactConstraint2D& c, const std::optional<Softness2D>& softness, float h, bool reversed);
    void integratePositions(float h);
    void applyRestitution();
    // Joint passes, in list order over the unit's joints.
    /// Before the contacts' warm start: a mouse joint's damping of its body's spin.
    void dampMouseSpin(float h);
    /// After it: each joint's row from the poses, then its warm start.
    void prepareAndWarmStartJoints();
    void solveJoints(float h, const Softness2D& softness, bool useBias);
};

} // namespace quarn
