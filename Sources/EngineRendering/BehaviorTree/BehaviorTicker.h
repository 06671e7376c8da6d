#pragma once
#include "EngineRendering/BehaviorTree/BehaviorBlackboardKey.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"
#include "EngineRendering/BehaviorTree/CompiledBehaviorTree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;
class PhysicsWorld;
class NavMesh;
class NavigationSurface;
struct NavMeshLocation;
struct Transform;

/// Interprets one agent's compiled tree for one update. It works on the
/// caller's working copy of the agent's state, which the caller stores back
/// into the world afterwards; the copy must outlive the ticker. Problems are
/// listed on the state and logged once, never thrown. Main thread only.
class BehaviorTicker final {
    // What the ticker keeps of its own, when it was handed a temporary.
    std::shared_ptr<const CompiledBehaviorTree> ownTree_;
    std::optional<BehaviorTreeRunner> ownRunner_;

public:
    /// A resolved target: a position, with the entity it was taken from when
    /// there is one.
    struct Target {
        std::optional<Entity> entity;
        vec3 position;
    };
    using Names = std::function<const std::map<std::string, Entity>&()>;
    using PathFinder = std::function<std::optional<std::vector<vec3>>(vec3 from, vec3 to, bool partial)>;
    /// The working state of another agent ticked in the same update, or
    /// null when it has none; writes to a target's blackboard go there, so
    /// they are not lost when that agent's copy is stored back.
    using StateLookup = std::function<BehaviorTreeState*(Entity)>;

    /// The state's per-node lists are made to fit the tree when their
    /// lengths do not, so no node index ever reaches past them. A named tree
    /// pointer and a runner the caller may change are used in place, and
    /// must outlive the ticker as the state must; a temporary pointer is
    /// kept, a const runner copied once, a temporary one moved.
    BehaviorTicker(World& world, Entity entity, const std::shared_ptr<const CompiledBehaviorTree>& compiled,
                   BehaviorTreeRunner& runner, BehaviorTreeState& state);
    BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree>&& compiled,
                   BehaviorTreeRunner& runner, BehaviorTreeState& state);
    BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree> compiled,
                   const BehaviorTreeRunner& runner, BehaviorTreeState& state);
    BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree> compiled,
                   BehaviorTreeRunner&& runner, BehaviorTreeState& state);
    /// A copy of a ticker that keeps its own runner refers to its own copy.
    BehaviorTicker(const BehaviorTicker& other);
    BehaviorTicker& operator=(const BehaviorTicker&) = delete;

    World& world;
    const Entity entity;
    /// Never null: a missing tree reads as an empty one.
    const CompiledBehaviorTree* const compiled;
    /// The agent's runner, or the ticker's own copy of it.
    BehaviorTreeRunner& runner;
    /// The working state.
    BehaviorTreeState& state;
    /// Seconds covered by the current tick.
    double dt = 0;
    // The callbacks are the caller's, borrowed as the tree and the runner
    // are, so making a ticker per agent copies none; each must outlive the
    // ticker.
    /// The named entities that target lookups use; null or empty, the ticker
    /// builds the table from the world's names once, the first name in store
    /// order winning.
    const Names* names = nullptr;
    /// The navigation path query; null or empty, paths answer none.
    const PathFinder* findPath = nullptr;
    /// For line of sight; none sees through everything.
    const PhysicsWorld* physics = nullptr;
    /// Null, empty, or answering null, a target's blackboard is changed on
    /// its stored component.
    const StateLookup* stateOf = nullptr;

    /// One tick of the tree: statuses, steering and facing cleared, the root
    /// ticked, its status and the tick count kept, and the whole tree halted
    /// when the root finished. Nothing for a tree without a root.
    void tickTree();
    /// Runs the node once, records and answers its status; resets its memory
    /// when it finished.
    BehaviorStatus tick(int64_t index);
    /// Resets the memory of the node and of all its descendants (no recursion).
    void halt(int64_t index);
    /// Lists a problem once: a text already listed is neither added nor
    /// logged again; the oldest goes beyond `BehaviorTreeState::maxProblems`.
    void note(const std::string& message);
    /// The target a blackboard key names ("" means "target"): a named
    /// entity, a position, a live entity, or for "target" the runner's target
    /// when it is not the agent itself.
    std::optional<Target> target(std::string_view key);

    // MARK: Senses, attacks and animation

    /// The target within range, inside the field of view about -Z and, with
    /// physics and "lineOfSight", not hidden; a sighting is kept under
    /// "lastSeenPosition".
    BehaviorStatus canSee(int64_t index);
    /// The target within the horizontal "range".
    BehaviorStatus withinRange(int64_t index);
    /// Faces a target in range and hits it once per cooldown: damage off its
    /// blackboard, the animation, an "attack" event.
    BehaviorStatus attack(int64_t index);
    /// Starts the animator state or sprite clip; false when the entity has
    /// neither animator or the name is empty.
    bool play(std::string_view name, float fade);

    // MARK: Movement requests

    /// The node's speed when above 0, else the runner's, else the tree's.
    float speed(int64_t index) const;
    /// Success on arrival (leaving no request), else a request toward the goal.
    BehaviorStatus steer(vec3 goal, float speed, float arrive);
    BehaviorStatus patrol(int64_t index);
    BehaviorStatus moveTo(int64_t index);
    BehaviorStatus chase(int64_t index);
    BehaviorStatus flee(int64_t index);

    // MARK: Movement step

    /// The horizontal velocity that serves the latest request, along the
    /// surface's paths when there is one; zero while crossing a link.
    vec3 preferredVelocity(float frameDt, const NavigationSurface* navigation);
    /// Moves the agent by the velocity (or along its link crossing) and
    /// turns it toward where it goes at `turnSpeed` radians per second.
    void apply(vec3 velocity, float frameDt, float turnSpeed, const NavMesh* navMesh);
    /// No controller and no dynamic body: moved by writing the transform.
    bool movesTransform() const;

    /// The random stream's seed for an entity slot.
    static uint64_t seed(uint32_t entityIndex) { return (uint64_t(entityIndex) + 1) * 11400714819323198485ull; }
    /// One draw in [0, 1) with 53 random bits; steps the state.
    static double draw(uint64_t& random) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        return double(random >> 11) * 0x1.0p-53;
    }

private:
    friend class BehaviorLeafContext;

    /// Makes the state's per-node lists fit the tree; refit does it when
    /// their lengths do not.
    void fitState();
    void refit();
    /// The tree a missing one reads as.
    static const CompiledBehaviorTree* emptyTree();
    /// target as the built-in leaves ask for it: while a tree ticks, a key
    /// is resolved once, until a blackboard write or a custom leaf (which
    /// may change the world) drops the answer.
    /// The answer stays until the next aim.
    inline const std::optional<Target>& aim(std::string_view key);
    const std::optional<Target>& aimAfresh(std::string_view key);
    void resolve(std::string_view key, std::optional<Target>& out);
    void forgetAim() { aimKnown_ = false; }
    using Step = CompiledBehaviorTree::Step;
    /// The blackboard's value under the key, or null.
    static const BehaviorValue* lookup(const BehaviorBlackboard& blackboard, std::string_view key);
    /// Points the ticks at the tree's steps and the state's lists, which
    /// keep their places while a tick runs.
    void bind();
    /// tick on the bound lists.
    BehaviorStatus tickNode(int64_t index);
    /// The node's own work; defined where tickNode, its one caller, is.
    inline BehaviorStatus run(int64_t index);
    /// tickNode for a leaf that keeps nothing, run in its caller's frame.
    inline BehaviorStatus tickLeaf(int64_t index, const CompiledBehaviorTree::Step& step);
    inline BehaviorStatus runLeaf(int64_t index, const CompiledBehaviorTree::Step& step);
    inline BehaviorStatus tickPatrol(int64_t index);
    /// Sets this tick's movement request.
    void setSteering(vec3 goal, std::optional<Entity> from, bool away, float speed, float stopDistance, float range);
    using Settings = CompiledBehaviorTree::Settings;
    template <int Depth> inline BehaviorStatus runSequence(int64_t index, const Step& step, bool selector);
    template <int Depth> inline BehaviorStatus tickChild(int64_t child);
    template <int Depth> inline BehaviorStatus tickComposite(int64_t index, const Step& step, bool selector);
    BehaviorStatus runParallel(int64_t index, const Settings& settings);
    BehaviorStatus runRepeat(int64_t index, const Settings& settings);
    BehaviorStatus runCooldown(int64_t index, const Settings& settings);
    BehaviorStatus runWait(int64_t index, const Settings& settings, bool firstTick);
    BehaviorStatus runCheck(const BehaviorNode& node, const Settings& settings);
    BehaviorStatus runSetBlackboard(const Settings& settings);
    BehaviorStatus runCustom(int64_t index, const BehaviorNode& node, const Settings& settings, bool firstTick);
    vec3 position() const;
    /// The entity's world position, as worldMatrix's translation.
    static vec3 placeOf(const World& world, Entity e);
    /// The entity's own Transform, or null.
    static const Transform* transformOf(const World& world, Entity e);
    const std::map<std::string, Entity>& nameTable();
    BehaviorStatus runPlay(int64_t index, bool firstTick);

    struct Waypoint {
        vec3 point;
        bool last = false;
    };
    std::optional<Waypoint> waypoint(const NavigationSurface& surface, const BehaviorSteering& steering, vec3 goal,
                                     vec3 from);
    std::optional<vec3> fleeGoal(const NavigationSurface& surface, vec3 from, vec3 threat, float distance) const;
    bool startCrossing(int64_t segment, vec3 from, float speed);
    void clearPath();
    /// Nothing for a point that is not finite or an entity without a transform.
    void setWorldPosition(vec3 point);
    std::optional<NavMeshLocation> navLocation(const NavMesh& mesh, vec3 point) const;
    void turn(vec3 applied, float frameDt, float turnSpeed);

    std::optional<std::map<std::string, Entity>> ownNames_;
    std::optional<Target> aim_;
    std::string_view aimKey_;
    bool aimKnown_ = false;
    bool ticking_ = false;
    const Step* steps_ = nullptr;
    BehaviorNodeMemory* records_ = nullptr;
    std::optional<BehaviorStatus>* statuses_ = nullptr;
};

// Inline: a ticker is made for every agent on every update.
inline void BehaviorTicker::fitState() {
    const std::size_t n = compiled->size();
    if (state.memory.size() != n || state.nodeIDs.size() != n) refit();
}

inline const std::optional<BehaviorTicker::Target>& BehaviorTicker::aim(std::string_view key) {
    // Known only while ticking.
    if (aimKnown_ && BehaviorBlackboardKey::compare(key, aimKey_) == 0) return aim_;
    return aimAfresh(key);
}

inline BehaviorTicker::BehaviorTicker(World& world, Entity entity,
                                      const std::shared_ptr<const CompiledBehaviorTree>& compiledTree,
                                      BehaviorTreeRunner& runner, BehaviorTreeState& state)
    : world(world), entity(entity), compiled(compiledTree ? compiledTree.get() : emptyTree()), runner(runner),
      state(state) {
    fitState();
}

} // namespace quarn
