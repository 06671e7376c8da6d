#pragma once
#include "EnginePhysics/Collision/PointLanes.h"
#include "EnginePhysics/Solver/SolverPlanner.h"
#include "EnginePhysics/World/Body.h"
#include "EnginePhysics/World/PhysicsTypes.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

class JobSystem;

/// Chooses, solve by solve, whether a coloured island takes every thread of
/// the job system or the calling thread alone, from the time each way took
/// lately per unit of work. The threads of a coloured solve wait on one
/// another's chunks: when other processes hold the processors, a thread put
/// aside in the middle of a chunk holds up the rest, and the calling thread
/// alone may go faster. The way not chosen is tried again now and then, less
/// often while it keeps losing. No result depends on the choice; any number
/// of threads may share one.
class ColouredSolvePace {
public:
    /// Whether the next solve should take every thread.
    bool everyThread();
    /// The way chosen, not counting towards a try of the other.
    bool prefersEveryThread();
    /// What a solve took, in seconds per unit of work.
    void record(bool everyThread, double secondsPerWork);
    /// What the calling thread alone took lately per unit of work, once known.
    std::optional<double> aloneSecondsPerWork();

    /// Solves between two tries of the way not chosen: from the first, doubling
    /// up to the last while the choice stands. A try that loses costs up to
    /// about one more solve; on a busy machine, where the two ways come out
    /// even, tries every 128 solves cost the eight threads a percent or two
    /// of their pace against one.
    static constexpr int64_t firstTry = 8, lastTry = 1024;

private:
    bool preferredLocked() const;
    std::mutex mutex_;
    /// By way (alone, every thread): the running mean and whether there is one.
    std::array<double, 2> estimate_{};
    std::array<bool, 2> known_{};
    int64_t sinceTry_ = 0;
    int64_t tryInterval_ = firstTry;
};

/// The manifold points of one constraint, lane i for point i; lanes from
/// `pointCount` on stay zero. The arms of all points turn together.
struct ContactConstraintPoints {
    Vec3Lanes localA, localB;
    Vec3Lanes normal;
    /// rA × normal and rB × normal, and the same turned by each body's
    /// inverse inertia: the angular parts of the normal rows.
    Vec3Lanes crossA, crossB, turnA, turnB;
    Lanes normalMass{};
    /// Never negative.
    Lanes normalImpulse{};
    /// Normal relative velocity when the constraint was built; negative when approaching.
    Lanes approachSpeed{};
    Lanes maxNormalImpulse{};
    /// The rows' terms for the passes until the anchors move again: the
    /// positions stay put through the velocity passes, so each separation and
    /// its bias are found once. λ = rowMass·(vn + bias) − impulseScale·impulse.
    Lanes bias{}, rowMass{}, impulseScale{};
    /// At the poses the arms were last turned to; positive when apart.
    Lanes separation{};
};

/// The solver's form of one contact manifold.
struct ContactConstraint {
    int64_t contact = 0;
    /// Local body indices.
    int64_t a = 0, b = 0;
    float friction = 0, restitution = 0;
    ContactConstraintPoints points;
    uint32_t pointCount = 0;
    /// The manifold centroid in each body's rotated frame; the friction arms.
    vec3 centerA, centerB;
    vec3 normal;
    vec3 tangent1, tangent2;
    /// The angular parts of the friction rows at the constraint arms (as
    /// for the points' normal rows) and of the twist row.
    vec3 crossA1, crossA2, crossB1, crossB2;
    vec3 turnA1, turnA2, turnB1, turnB2;
    vec3 twistTurnA, twistTurnB;
    vec2 tangentMass;
    float twistMass = 0;
    float twistRadius = 0;
    vec2 tangentImpulse;
    float twistImpulse = 0;
};

/// What a constraint starts from, found once per step from the world's
/// contact and the two bodies: the plain and the side-by-side forms both
/// fill their rows from it.
struct ContactSetup {
    std::array<vec3, 4> localA, localB, normals;
    std::array<float, 4> normalImpulse{}, approachSpeed{};
    uint32_t pointCount = 0;
    vec3 centerA, centerB, normal, tangent1, tangent2;
    float twistRadius = 0, friction = 0, restitution = 0;
    vec2 tangentImpulse;
    float twistImpulse = 0;
};

/// One contact of an island: its world index, local bodies and point count,
/// and after solving its accumulated impulses.
struct ContactSolution {
    int64_t contact = 0;
    int32_t a = 0, b = 0;
    uint32_t pointCount = 0;
    std::array<float, 4> normalImpulse{};
    vec2 tangentImpulse;
    float twistImpulse = 0;
};

/// Up to four constraints side by side, a lane each, all with the same point
/// count and no moving body in common: their rows give bit for bit what
/// solving them one after another gives. Point i of every lane sits in
/// `points[i]`; empty lanes work on a scratch body.
struct ContactGroup {
    struct Point {
        Vec3Lanes localA, localB, normal;
        Vec3Lanes crossA, crossB, turnA, turnB;
        Lanes normalMass{}, normalImpulse{}, approachSpeed{}, maxNormalImpulse{};
        Lanes bias{}, rowMass{}, impulseScale{}, separation{};
    };
    std::array<Point, 4> points;
    Vec3Lanes centerA, centerB, normal, tangent1, tangent2;
    Vec3Lanes crossA1, crossA2, crossB1, crossB2;
    Vec3Lanes turnA1, turnA2, turnB1, turnB2, twistTurnA, twistTurnB;
    Lanes tangentMass1{}, tangentMass2{}, twistMass{}, twistRadius{};
    Lanes tangentImpulse1{}, tangentImpulse2{}, twistImpulse{};
    Lanes friction{}, restitution{}, invMassA{}, invMassB{};
    /// Local body indices and constraint indices by lane.
    std::array<int32_t, 4> a{}, b{}, constraint{};
    uint32_t laneCount = 0, pointCount = 0;
    /// Some lane has restitution: only then does the largest normal impulse
    /// (which decides the bounce) need keeping.
    bool bounces = false;
};

/// The fields of a body the rows read and write, packed so one row touches
/// two short records instead of two whole bodies.
struct SolverBody {
    vec3 linearVelocity;
    float invMass = 0;
    vec3 angularVelocity;
    Mat3 invInertiaWorld;
    vec3 center;
    Quat rotation;
    vec3 position;
};

/// One solver unit as private copies of its bodies (members, then
/// neighbours), joints and contact constraints, solved through every
/// substep of one step. Touches nothing else, so islands solve in parallel.
struct SolverIsland {
    std::vector<Body> bodies;
    std::vector<JointData> joints;
    /// The unit's contacts in order; `solve()` and `solveInOrder()` leave
    /// their impulses here.
    std::vector<ContactSolution> contacts;
    /// The plain form's rows, built by `solveInOrder()`.
    std::vector<ContactConstraint> constraints;
    SolverSettings settings;
    /// The working state of `bodies`, by the same index; `solve()` copies it
    /// back into them at its end.
    std::vector<SolverBody> state;

    SolverIsland() = default;
    SolverIsland(const SolverUnit& unit, std::span<const Body> worldBodies, std::span<const Contact> worldContacts,
                 std::span<const JointData> worldJoints, std::span<const int32_t> local,
                 const SolverSettings& settings);
    /// Rebuilds the island in place for another unit, keeping the storage
    /// of its arrays (the constructor's work without fresh allocations).
    void assign(const SolverUnit& unit, std::span<const Body> worldBodies, std::span<const Contact> worldContacts,
                std::span<const JointData> worldJoints, std::span<const int32_t> local,
                const SolverSettings& settings);

    /// Islands whose contacts and joints weigh at least this much are
    /// coloured (see `buildGroups`); a joint weighs `colouredJointWeight`
    /// contacts, as its rows cost about as much as a group of four.
    static constexpr size_t colouredContacts = 1024;
    static constexpr size_t colouredJointWeight = 4;

    /// The substep loop. Constraints that share no moving body are solved
    /// side by side in lanes; below `colouredContacts` the result is that of
    /// `solveInOrder`. A coloured island solves each colour's groups and
    /// joints in parallel chunks on `jobs` (when given), with the same result
    /// on any number of threads.
    /// With a `pace`, a coloured island asks it whether to take every
    /// thread and tells it what the solve took; a solve on every thread that
    /// falls behind the pace of the calling thread alone by more than a whole
    /// alone solve is finished by one thread.
    void solve(JobSystem* jobs = nullptr, ColouredSolvePace* pace = nullptr);
    /// Whether the last coloured solve fell behind on every thread and one
    /// thread took the rest.
    bool finishedByOneThread() const { return finishedByOne_; }
    /// Whether the last `solve()` coloured the island, and then its colours'
    /// groups (lanes past a group's `laneCount` are empty) and joints (by
    /// index into `joints`).
    bool coloured() const { return coloured_; }
    size_t colourCount() const { return coloured_ ? colourStart_.size() - 1 : 0; }
    std::span<const ContactGroup> colourGroups(size_t colour) const {
        return std::span(groups_).subspan(colourStart_[colour], colourStart_[colour + 1] - colourStart_[colour]);
    }
    std::span<const uint32_t> colourJoints(size_t colour) const {
        return std::span(jointOrder_).subspan(jointStart_[colour], jointStart_[colour + 1] - jointStart_[colour]);
    }
    size_t memberCount() const { return memberCount_; }
    /// The substep loop one constraint after another in array order (odd
    /// passes in reverse), the plain form of `solve`.
    void solveInOrder();

    /// The starting values of a constraint on local bodies `a` and `b`,
    /// written over `c` (entries past the point count are left as they were).
    void setup(ContactSetup& c, const Contact& contact, int64_t a, int64_t b) const;
    /// Fills `c` in place from the world's contact.
    void makeContactConstraint(ContactConstraint& c, const Contact& contact, int64_t index, int64_t a, int64_t b) const;
    void integrateVelocities(float h);
    /// Bodies [from, to) only.
    void integrateVelocities(float h, size_t from, size_t to);
    /// Re-rotates the arms and sets each normal row's terms for the passes
    /// that follow; no softness: the rigid relax pass.
    void updateAnchors(ContactConstraint& c, bool massesToo, const std::optional<Softness>& softness, float h);
    /// The arms, their rows' angular parts and the separations at the current poses.
    void turnArms(ContactConstraint& c);
    /// The effective masses (when `massesToo`) and the normal rows' terms
    /// from the arms as last turned.
    void setRowTerms(ContactConstraint& c, bool massesToo, const std::optional<Softness>& softness, float h);
    void warmStart(const ContactConstraint& c);
    /// Before the points' own rows, in every pass: when every point of the
    /// manifold needs a push (or every one holds too much), one impulse
    /// shared evenly among them, sized to the mean error. A face landing
    /// flat is then stopped evenly, and lets go of its landing impulse
    /// evenly; one sweep over the points alone tips it (the first point's
    /// push turns the body before the others are seen).
    void pushEvenly(ContactConstraint& c);
    void solveContact(ContactConstraint& c, bool reversed);
    void integratePositions(float h);
    void integratePositions(float h, size_t from, size_t to);
    void applyRestitution(ContactConstraint& c);

    void prepareJoints();
    void warmStartJoints();
    void solveJoints(const Softness& softness, bool useBias);
    /// One joint's part of each of the three above.
    void prepareJoint(JointData& j);
    void warmStartJoint(const JointData& j);
    void solveJoint(JointData& j, const Softness& softness, bool useBias);
    /// Only the moving bodies are written: the others' velocities stay
    /// as they are, and joints solved at once on other threads may share them.
    void applyJointImpulse(const JointData& j, const vec3& linear, const vec3& angular);

    /// Copies the working state back into `bodies`.
    void writeBack();

private:
    /// Sorts the constraints into groups: a constraint's level is one past
    /// the last level of any earlier constraint on one of its moving bodies,
    /// so levels in order (or in reverse) keep each body's row order. A
    /// large island is coloured instead: each contact, from the last one
    /// back, then each joint, takes the lowest colour neither of its moving
    /// bodies has yet, so a colour's constraints share no moving body and can
    /// be solved at once; far fewer colours than levels, in another row order.
    void buildGroups();
    /// Sets up groups [from, to) from their contacts (a coloured island
    /// does this in its solve's first stage, in parallel).
    void fillGroups(size_t from, size_t to);
    /// One step of a coloured island's solve: what it does, over which
    /// colour, and in how many independent chunks: for a colour, its group
    /// chunks first, then its joint chunks.
    struct Stage {
        enum class Kind : uint8_t {
            fillGroups,
            markColours,
            orderChunks,
            /// Joints are prepared in the same stage, in chunks after the bodies'.
            integrateVelocities,
            warmStart,
            iterate,
            integratePositions,
            relax,
            restitution,
            storeImpulses,
        };
        Kind kind = Kind::integrateVelocities;
        /// First substep (warm start), or passes in reverse (iterate).
        bool flag = false;
        uint32_t colour = 0;
        uint32_t chunks = 0;
        /// Chunks before this one are of the first kind (groups, or bodies).
        uint32_t firstKindChunks = 0;
        /// Where the stage's chunk claims start in the claim array.
        uint32_t firstClaim = 0;
        /// What a chunk waits for in the stage before, besides every stage
        /// before that: all of it, the same chunk (the same colour again), or
        /// the chunks of the ranges from this offset in the solve's `chunkAfter` on.
        static constexpr uint32_t wholeStage = UINT32_MAX, sameChunk = UINT32_MAX - 1;
        uint32_t after = wholeStage;
    };
    /// Chunks of a colour: its groups', then its joints'.
    uint32_t groupChunks(uint32_t colour) const;
    uint32_t colourChunks(uint32_t colour) const;
    /// With `threads` above one, also plans where chunks may start early.
    void planStages(int64_t threads);
    /// Which colour pairs follow one another in the stages, and where each
    /// pair's ranges go; `orderChunks` fills them in.
    void planChunkOrder();
    template <class Each>
    void forEachMovingBody(uint32_t colour, Each&& each) const;
    /// For each moving body, its chunk in `colour` (none when it has no row there).
    void markColour(uint32_t colour);
    /// For each chunk of a pair's second colour, the chunks of the first
    /// that share a moving body with it.
    void orderChunks(uint32_t pair);
    void addStage(Stage::Kind kind, bool flag = false, uint32_t colour = 0);
    void runChunk(const Stage& stage, uint32_t chunk);
    void solveColoured(JobSystem* jobs, ColouredSolvePace* pace);
    void turnArms(ContactGroup& g);
    void setRowTerms(ContactGroup& g, bool massesToo, const std::optional<Softness>& softness, float h);
    void warmStart(ContactGroup& g);
    void solveContact(ContactGroup& g, bool reversed);
    void pushEvenly(ContactGroup& g);
    void applyRestitution(ContactGroup& g);
    /// The impulses of groups [from, to) back into `contacts`.
    void storeImpulses(size_t from, size_t to);

    std::vector<ContactGroup> groups_;
    bool coloured_ = false;
    /// Coloured islands: the first group of each colour (one past the end
    /// last), and the same for the colours' joints in `jointOrder_`.
    std::vector<uint32_t> colourStart_, jointStart_, jointOrder_;
    /// Chunk sizes of the solve under way; no result depends on them.
    uint32_t groupsPerChunk_ = 8, jointsPerChunk_ = 16, bodiesPerChunk_ = 128;
    /// By colour, each moving body's chunk; and the colour pairs (first,
    /// second, offset in the solve's `chunkAfter`).
    std::vector<uint32_t> bodyChunk_;
    std::vector<std::array<uint32_t, 3>> colourPairs_;
    bool finishedByOne_ = false;
    /// The stages, chunk order and progress of a coloured solve, which its
    /// threads share. Owned apart from the island: a thread the system put
    /// aside may look at them after the solve has ended (it then finds every
    /// chunk taken and leaves), so a solve ends once its chunks are done,
    /// not once every thread that took part has left.
    struct SolveRun;
    /// The solve's run, one of a few kept for their storage: the next solve
    /// takes one no thread still holds (a thread put aside lets go within a
    /// time slice or two), so busy steps seldom allocate. A copy of the
    /// island starts without.
    struct RunStore {
        std::shared_ptr<SolveRun> run;
        std::array<std::shared_ptr<SolveRun>, 3> kept;
        size_t oldest = 0;
        RunStore() = default;
        RunStore(const RunStore&) {}
        RunStore(RunStore&&) = default;
        RunStore& operator=(const RunStore&) { return *this; }
        RunStore& operator=(RunStore&&) = default;
    } runs_;
    /// Working arrays of `buildGroups`, kept for their storage.
    struct GroupScratch {
        std::vector<uint32_t> bodyLevel, bucketOf, bucketStart, order, groupFirst, jointColour, jointCursor;
        std::vector<uint64_t> bodyColours;
    } groupScratch_;
    /// The world's contacts, read while the island is set up and solved.
    std::span<const Contact> worldContacts_;
    /// Bodies before this local index are the unit's members (dynamic).
    size_t memberCount_ = 0;
    /// Neighbour slots and their local indices, sorted by slot.
    std::vector<std::pair<int64_t, int64_t>> neighbourIndex_;
    bool jointActive(const JointData& j) const;
};

} // namespace quarn
