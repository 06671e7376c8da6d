#pragma once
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

/// Interprets one agent's compiled tree for one update. It works on the
/// caller's working copy of the agent's state, which the caller stores back
/// into the world afterwards; the copy must outlive the ticker. Problems are
/// listed on the state and logged once, never thrown. Main thread only.
class BehaviorTicker final {
public:
    /// A resolved target: a position, with the entity it was taken from when
    /// there is one.
    struct Target {
        std::optional<Entity> entity;
        vec3 position;
    };
    using Names = std::function<const std::map<std::string, Entity>&()>;
    using PathFinder = std::function<std::optional<std::vector<vec3>>(vec3 from, vec3 to, bool partial)>;

    /// The state's per-node lists are made to fit the tree when their
    /// lengths do not, so no node index ever reaches past them.
    BehaviorTicker(World& world, Entity entity, std::shared_ptr<const CompiledBehaviorTree> compiled,
                   BehaviorTreeRunner runner, BehaviorTreeState& state);

    World& world;
    const Entity entity;
    const std::shared_ptr<const CompiledBehaviorTree> compiled;
    /// A copy of the agent's runner.
    BehaviorTreeRunner runner;
    /// The working state.
    BehaviorTreeState& state;
    /// Seconds covered by the current tick.
    double dt = 0;
    /// The named entities that target lookups use; unset, the ticker builds
    /// the table from the world's names once, the first name in store order
    /// winning.
    Names names;
    /// The navigation path query; unset, paths answer none.
    PathFinder findPath;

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

    /// The random stream's seed for an entity slot.
    static uint64_t seed(uint32_t entityIndex) { return (uint64_t(entityIndex) + 1) * 11400714819323198485ull; }
    /// One draw in [0, 1) with 53 random bits; steps the state.
    static double draw(uint64_t& random) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        return double(random >> 11) * 0x1.0p-53;
    }

private:
    friend class BehaviorLeafContext;

    BehaviorStatus run(int64_t index);
    void switchRunning(int64_t index, std::optional<int64_t> position);
    using Settings = CompiledBehaviorTree::Settings;
    BehaviorStatus runSequence(int64_t index, const Settings& settings, bool selector);
    BehaviorStatus runParallel(int64_t index, const Settings& settings);
    BehaviorStatus runRepeat(int64_t index, const Settings& settings);
    BehaviorStatus runCooldown(int64_t index, const Settings& settings);
    BehaviorStatus runWait(int64_t index, const Settings& settings, bool firstTick);
    BehaviorStatus runCheck(const BehaviorNode& node, const Settings& settings);
    BehaviorStatus runSetBlackboard(const Settings& settings);
    BehaviorStatus runCustom(int64_t index, const BehaviorNode& node, const Settings& settings, bool firstTick);
    vec3 position() const;
    const std::map<std::string, Entity>& nameTable();

    std::optional<std::map<std::string, Entity>> ownNames_;
};

} // namespace quarn
