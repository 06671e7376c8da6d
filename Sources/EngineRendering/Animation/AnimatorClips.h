#pragma once
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipHandle.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class AnimationLibrary;
struct Animator;
class World;

/// The ready-to-play clips of one animator by handle, retargeted to its rig
/// where needed. Shared, immutable: workers read it without locks. A clip
/// used as it is stays the library's own (no copy per entity, so animators
/// on one clip share its memory); such pointers live as long as library
/// pointers do, until the key is next stored or resolved, which raises the
/// library's generation and so invalidates the set at its next request.
struct AnimatorClipMap {
    std::unordered_map<AnimationClipHandle, const AnimationClip*> clips;
    /// The retargeted clips the map points to.
    std::vector<std::unique_ptr<const AnimationClip>> retargeted;

    const AnimationClip* find(const AnimationClipHandle& handle) const {
        auto found = clips.find(handle);
        return found == clips.end() ? nullptr : found->second;
    }
    std::size_t size() const { return clips.size(); }
};

/// The clip handles an animator can play: each state's motion clips in state
/// order, then each layer's clip; repeats kept.
std::vector<AnimationClipHandle> clipHandles(const Animator& animator);
/// The same, appended to `out` (whose storage is reused).
void appendClipHandles(const Animator& animator, std::vector<AnimationClipHandle>& out);
/// Whether the animator's clip handles are exactly `handles`, compared in
/// place without building the list.
bool hasClipHandles(const Animator& animator, std::span<const AnimationClipHandle> handles);

/// Per-entity clip sets, rebuilt only when the library's generation, the
/// animator's targets, retarget options or clip handles changed. A rebuild
/// retargets the clips that need it, building the rig's skeleton at most once
/// and keeping it while the targets stay the same. Sets that retarget nothing
/// are shared by every entity with the same handles at the same generation,
/// so a crowd on one graph reads one set. Main thread only.
class AnimatorClipCache {
public:
    struct Entry {
        int64_t generation = 0;
        std::vector<Entity> targets;
        std::optional<AnimationRetargetOptions> retarget;
        std::vector<AnimationClipHandle> handles;
        /// Built on demand; unset when no clip needed it.
        std::optional<AnimationSkeleton> skeleton;
        std::shared_ptr<const AnimatorClipMap> clips;
        /// Raised at every rebuild, so that what a holder derived from the
        /// entry (from its targets, say) can be known to be current.
        int64_t builds = 0;
    };

    std::unordered_map<Entity, Entry> entries;

    AnimatorClipCache() = default;

    /// The entity's clip set: every handle the library serves (handles it
    /// lacks are absent). A valid entry is answered as it is, without copying.
    std::shared_ptr<const AnimatorClipMap> clips(Entity entity, const Animator& animator, const World& world,
                                                 const AnimationLibrary& library);
    /// The entity's entry, empty (so rebuilt at its first request) when new.
    /// It keeps its address until it is removed, so a caller may hold it
    /// from frame to frame instead of looking it up again.
    Entry& entry(Entity entity) { return entries[entity]; }
    /// The same as `clips(entity, …)` for the entity's entry from `entry`.
    const std::shared_ptr<const AnimatorClipMap>& clips(Entry& entry, const Animator& animator, const World& world,
                                                        const AnimationLibrary& library);
    /// True with a non-empty bone map, otherwise when the bone names differ.
    static bool needsRetarget(const AnimationSkeleton& source, const AnimationSkeleton& target,
                              const AnimationRetargetOptions& options);
    /// The cached rig skeleton of an entity, or null.
    const AnimationSkeleton* skeleton(Entity entity) const;
    void remove(Entity entity) { entries.erase(entity); }
    /// Drops every entry whose entity is not listed; touches nothing when
    /// every entry is.
    void keepOnly(std::span<const Entity> entities);
    void removeAll() {
        entries.clear();
        shared_.clear();
    }

private:
    struct SharedClips {
        const AnimationLibrary* library = nullptr;
        int64_t generation = 0;
        std::weak_ptr<const AnimatorClipMap> clips;
    };
    /// By the handles' keys, each with its length before it.
    std::unordered_map<std::string, SharedClips> shared_;
    std::string sharedKey_;
    std::vector<Entity> sorted_;
};

} // namespace quarn
