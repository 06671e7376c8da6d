/*
 * Resolves an animator's clip handles to playable clips and caches the result per entity. A
 * request first checks the entity's entry against the library and animator; on a mismatch it
 * rebuilds the map, retargeting clips where needed. Maps without retargeted clips are then swapped
 * for an equal live one found through shared_, which holds only weak references, so the entries
 * and callers keep maps alive. One traversal defines handle order for both listing and comparing.
 */
#include "EngineRendering/Animation/AnimatorClips.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

namespace {

template <class Visit>
void forEachClipHandle(const Animator& animator, Visit&& visit) {
    for (const AnimationState& state : animator.stateMachine().states) {
        std::visit(
            [&](const auto& motion) {
                using M = std::decay_t<decltype(motion)>;
                if constexpr (std::is_same_v<M, AnimationMotion::Clip>) {
                    visit(motion.clip);
                } else {
                    // An entry list may repeat a clip or be empty; each entry is visited as it
                    // stands.
                    for (const auto& entry : motion.entries) visit(entry.clip);
                }
            },
            state.motion.value);
    }
    for (const AdditiveAnimationLayer& layer : animator.layers) visit(layer.clip);
}

// Orders by index, then generation, so entities that reuse one index stay distinct in the binary
// search.
bool entityBefore(Entity a, Entity b) {
    return a.index != b.index ? a.index < b.index : a.generation < b.generation;
}

} // namespace

bool hasClipHandles(const Animator& animator, std::span<const AnimationClipHandle> handles) {
    // Compared in place, so a valid entry costs no list of handles.
    std::size_t i = 0;
    bool same = true;
    forEachClipHandle(animator, [&](const AnimationClipHandle& handle) {
        // The traversal can't be stopped, so visits after the first mismatch do nothing.
        if (!same) return;
        same = i < handles.size() && handles[i] == handle;
        ++i;
    });
    // Catches a longer list: two matching visits against three handles leave i at 2, so the result
    // is false.
    return same && i == handles.size();
}

void appendClipHandles(const Animator& animator, std::vector<AnimationClipHandle>& out) {
    forEachClipHandle(animator, [&](const AnimationClipHandle& handle) { out.push_back(handle); });
}

std::vector<AnimationClipHandle> clipHandles(const Animator& animator) {
    std::vector<AnimationClipHandle> out;
    appendClipHandles(animator, out);
    return out;
}

bool AnimatorClipCache::needsRetarget(const AnimationSkeleton& source, const AnimationSkeleton& target,
                                      const AnimationRetargetOptions& options) {
    if (!options.boneMap.empty()) return true;
    return source.names() != target.names();
}

const AnimationSkeleton* AnimatorClipCache::skeleton(Entity entity) const {
    auto found = entries.find(entity);
    if (found == entries.end() || !found->second.skeleton) return nullptr;
    return &*found->second.skeleton;
}

std::shared_ptr<const AnimatorClipMap> AnimatorClipCache::clips(Entity entity, const Animator& animator,
                                                                const World& world, const AnimationLibrary& library) {
    // Creates the entry if missing. The returned copy keeps the map alive after the entry is
    // rebuilt or removed, unlike the reference from the other overload.
    return clips(entries[entity], animator, world, library);
}

const std::shared_ptr<const AnimatorClipMap>& AnimatorClipCache::clips(Entry& entry, const Animator& animator,
                                                                       const World& world,
                                                                       const AnimationLibrary& library) {
    // The null test comes first because a new entry's generation of 0 and empty lists could
    // otherwise match.
    if (entry.clips && entry.generation == library.generation() && entry.targets == animator.targets &&
        entry.retarget == animator.retarget && hasClipHandles(animator, entry.handles))
        return entry.clips;
    std::optional<AnimationSkeleton> rig;
    // Moved out of the entry and put back below, so a rebuild with unchanged targets needn't build
    // the rig again.
    if (entry.clips && entry.targets == animator.targets) rig = std::move(entry.skeleton);

    std::vector<AnimationClipHandle> handles = clipHandles(animator);
    auto map = std::make_shared<AnimatorClipMap>();
    for (const AnimationClipHandle& handle : handles) {
        if (map->clips.contains(handle)) continue;
        const AnimationClip* clip = library.clip(handle);
        if (!clip) continue;
        if (animator.retarget && clip->skeleton) {
            if (!rig) rig = animationSkeleton(world, animator.targets, animator.restPose);
            if (needsRetarget(*clip->skeleton, *rig, *animator.retarget)) {
                map->retargeted.push_back(std::make_unique<const AnimationClip>(
                    clip->retargeted(*clip->skeleton, *rig, *animator.retarget)));
                // The clip is on the heap, so this pointer stays valid when the vector grows.
                map->clips.emplace(handle, map->retargeted.back().get());
                continue;
            }
        }
        map->clips.emplace(handle, clip);
    }
    entry.generation = library.generation();
    entry.targets = animator.targets;
    entry.retarget = animator.retarget;
    entry.skeleton = std::move(rig);
    entry.clips = std::move(map);
    if (entry.clips->retargeted.empty()) {
        // The library's own clips for the same handles: the same set.
        sharedKey_.clear();
        for (const AnimationClipHandle& handle : handles) {
            // The length keeps lists apart that would join alike: "ab", "c" and "a", "bc" both
            // give "abc".
            const uint64_t size = handle.key.size();
            sharedKey_.append(reinterpret_cast<const char*>(&size), sizeof size);
            sharedKey_ += handle.key;
        }
        SharedClips& shared = shared_[sharedKey_];
        // Empty once no entry or caller holds the map; this entry's new map then takes the slot.
        std::shared_ptr<const AnimatorClipMap> existing = shared.clips.lock();
        if (existing && shared.library == &library && shared.generation == library.generation())
            entry.clips = std::move(existing);
        else
            shared = SharedClips{&library, library.generation(), entry.clips};
    }
    // Moved only now, since the key above is built from the local list.
    entry.handles = std::move(handles);
    ++entry.builds;
    return entry.clips;
}

void AnimatorClipCache::keepOnly(std::span<const Entity> entities) {
    sorted_.assign(entities.begin(), entities.end());
    std::sort(sorted_.begin(), sorted_.end(), entityBefore);
    auto listed = [&](Entity e) { return std::binary_search(sorted_.begin(), sorted_.end(), e, entityBefore); };
    bool all = true;
    for (const auto& [entity, entry] : entries)
        if (!listed(entity)) {
            all = false;
            break;
        }
    if (all) return;
    std::erase_if(entries, [&](const auto& item) { return !listed(item.first); });
    // Runs after the entries are erased, as that may release the last owners of shared maps.
    std::erase_if(shared_, [](const auto& item) { return item.second.clips.expired(); });
}

} // namespace quarn
