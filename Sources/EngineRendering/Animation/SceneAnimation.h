#pragma once
#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class AnimationLibrary;
class AssetDatabase;

// MARK: Graphs to animators

/// The graph's state machine, flattened first when it nests machines. A
/// state plays its 2D blend (points without y at y = 0), its 1D blend or its
/// clip ("" when it has none); durations at or below 0 become 0.
AnimationStateMachine animationStateMachine(const AnimationGraph& graph);
/// Each parameter's starting value by name (a later repeat wins): floats as
/// they are, bools true unless 0, triggers unset.
AnimationParameters animationParameterDefaults(const AnimationGraph& graph);
/// The graph's layers, at time 0, override only when the graph says so.
std::vector<AdditiveAnimationLayer> animationLayers(const AnimationGraph& graph);
AnimationCondition animationCondition(const AnimationGraphCondition& condition);

/// Installs a graph on a running animator, keeping what `replaceGraph`
/// keeps (parameter values, layer times, the current state by name). The
/// retarget options are replaced, even by none; an empty IK list keeps the
/// animator's nodes and an empty hitbox list its hitboxes.
void apply(Animator& animator, const AnimationGraph& graph);
/// A new, playing animator over the rig rooted at `rigRoot` (empty when it
/// is not alive), naming `reference` as its graph.
Animator makeAnimator(const AnimationGraph& graph, std::optional<AssetReference> reference, Entity rigRoot,
                      const World& world);

// MARK: Scene animation

/// The entity and its descendants in pre-order, with their local transforms
/// (identity when they have none). Empty for an entity that is not alive.
struct AnimationRig {
    std::vector<Entity> targets;
    std::vector<Transform> restPose;
};
AnimationRig animationRig(const World& world, Entity root);

/// Whether the scene animation system drives the animator: it names a graph,
/// or one of its clip handles is an "asset:" reference.
bool isSceneDriven(const Animator& animator);

using SceneAnimationEventHandler = std::function<void(Entity, const FiredAnimationEvent&)>;

/// Adds the system that plays scene-driven animators under `name` (a name
/// already used is the world's fatal duplicate-name stop). Each frame it asks
/// `assets` for the database once, loads each animator's graph again when
/// the asset's revision or the reference changed (keeping the playing
/// state), fills empty target lists from the entity's hierarchy, resolves
/// asset clips, advances the animators on `jobs` in batches of 4
/// ("sceneAnimators"), runs IK, writes the animated transforms and stores
/// the animators back; then `onEvent` receives the fired events, animators
/// in gathering order. A missing graph or clip is warned about once per
/// system. Answers the system's clip library, where code may register
/// clips. `jobs` must outlive the system. Main thread.
std::shared_ptr<AnimationLibrary> addSceneAnimationSystem(World& world,
                                                          std::function<std::shared_ptr<AssetDatabase>()> assets,
                                                          std::string name, SystemStage stage, JobSystem& jobs,
                                                          SceneAnimationEventHandler onEvent);

} // namespace quarn
