#pragma once
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"
#include "EngineRendering/BehaviorTree/CompiledBehaviorTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The world system that runs every BehaviorTreeRunner once per update: trees
// resolved through the tree library or the asset database and compiled once
// per text and revision, states prepared and ticked at the tree's rate,
// steering turned into velocities with crowd avoidance, and the states
// stored back. Main thread only.

namespace quarn {

class AssetDatabase;
class PhysicsWorld;
class World;

namespace BehaviorTreeSystem {

/// Also the profiler scope of every update.
inline constexpr std::string_view name = "behaviorTrees";

/// The runner, the state, the navigation area and the navigation link, in
/// this order.
void registerComponents();

/// The state made ready for the compiled tree: the tree's and the runner's
/// starting values join the blackboard without replacing what it holds; the
/// per-node lists, memories and steering are reset; with `fresh` (or no
/// origin yet) the origin and the random stream start again from `origin`
/// and `seed`. Everything else is carried over.
BehaviorTreeState prepare(BehaviorTreeState state, const CompiledBehaviorTree& compiled,
                          const BehaviorTreeRunner& runner, uint64_t seed, vec3 origin, bool fresh);

/// What the world's behaviour-tree systems did, summed over their life, for
/// profiling and tests.
struct Counters {
    int64_t updates = 0;
    int64_t namesTableBuilds = 0;
    int64_t crowdSolves = 0;
    int64_t compiles = 0;
};
Counters counters(const World& world);

} // namespace BehaviorTreeSystem

using BehaviorTreeAssets = std::function<std::shared_ptr<AssetDatabase>()>;
using BehaviorTreePhysics = std::function<std::shared_ptr<PhysicsWorld>()>;

/// Adds the system at the update stage under `name`, unless the world has a
/// system of that name there already. Drops an automatic navigation bake of
/// a previous scene and gives the world's navigation the assets' bake cache.
void addBehaviorTrees(World& world, std::string name, BehaviorTreeAssets assets, BehaviorTreePhysics physics);

/// The value under the key on the entity's blackboard (its working copy
/// while an update runs it); none without a state or the key.
std::optional<BehaviorValue> blackboardValue(const World& world, std::string_view key, Entity entity);
/// Stores the value under the key (none removes it), on the working copy
/// while an update runs the entity, else on its state, which is made with an
/// empty blackboard when missing. Nothing for an entity that is not alive.
void setBlackboardValue(World& world, std::optional<BehaviorValue> value, std::string_view key, Entity entity);

} // namespace quarn
