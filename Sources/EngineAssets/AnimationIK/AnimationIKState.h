#pragma once
#include "EngineAssets/AnimationIK/IKPose.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

struct Animator;
class AnimationPose;
class World;

/// What IK remembers from one update to the next, one per animation system:
/// each animated entity's rig, the entities found by name, the warnings
/// already given, and where each planted foot is pinned and how low it has
/// gone. Main thread only; not for concurrent use.
class AnimationIKState {
public:
    /// The bone hierarchy of one target list.
    struct Rig {
        std::vector<Entity> targets;
        /// The rig parent of each target, none at the top.
        std::vector<std::optional<int64_t>> parents;
        /// Each non-empty bone name to the first bone carrying it.
        std::unordered_map<std::string, int64_t> names;
    };

    std::unordered_map<Entity, Rig> rigs;
    /// Per entity, per leg key ("<node>/<leg>"): the pinned ankle point.
    std::unordered_map<Entity, std::unordered_map<std::string, vec3>> locks;
    /// Per entity, per leg key: the lowest lift seen.
    std::unordered_map<Entity, std::unordered_map<std::string, float>> lows;
    std::unordered_map<std::string, Entity> found;
    std::unordered_set<std::string> reported;

    AnimationIKState() = default;
    AnimationIKState(const AnimationIKState&) = delete;
    AnimationIKState& operator=(const AnimationIKState&) = delete;

    /// The entity's rig for the target list, built only when the list
    /// changed (renaming or re-parenting targets keeps the cached rig).
    const Rig& rig(Entity entity, std::span<const Entity> targets, const World& world);
    /// The first entity in the `Name` store's order named exactly `name`;
    /// cached, and looked up again only when the cached entity died or was renamed.
    std::optional<Entity> entity(std::string_view name, World& world);
    /// Logs `message()` as an animation warning the first time `key` is met.
    template <class Message> void warnOnce(const std::string& key, Message&& message) {
        if (reported.insert(key).second) logWarning(message());
    }
    /// Forgets the rigs, locks and lows of every entity not listed.
    void keepOnly(std::span<const Entity> entities);

    /// The working view `applyIK` reuses from call to call.
    IKPose scratch;
    std::vector<int64_t> movedScratch;

private:
    static void logWarning(const std::string& message);
    std::vector<Entity> keepScratch_;
};

/// Runs the animator's IK nodes in order on the pose of `entity` (local
/// transforms of its targets), correcting it in place, with the memory kept
/// in `state`. Nothing happens without nodes or targets. Every bone a node
/// names is marked written, whatever the weights and skips. Foot placement
/// needs a physics world attached to `world` and does nothing without one.
/// Main thread only.
void applyIK(World& world, const Animator& animator, Entity entity, AnimationPose& pose, AnimationIKState& state);

} // namespace quarn
