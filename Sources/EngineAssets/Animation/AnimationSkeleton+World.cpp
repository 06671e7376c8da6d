/*
 * Builds one bone per target entity by indexing all targets first, then climbing from each live
 * target until an indexed ancestor is met. The index must be complete before the climbing starts,
 * because a parent may come later in the target list than its child.
 */
#include "EngineAssets/Animation/AnimationSkeleton.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <unordered_map>

namespace quarn {

AnimationSkeleton animationSkeleton(const World& world, std::span<const Entity> targets,
                                    std::span<const Transform> restPose) {
    assertMainThread("animationSkeleton");
    // Deeper (or, should the world ever allow one, cyclic) hierarchies give no parent.
    constexpr int ancestorLimit = 4096;
    std::unordered_map<Entity, int64_t> indexOf;
    indexOf.reserve(targets.size());
    // try_emplace keeps the first index of a repeated entity, so with targets A, B, A a child of A
    // gets parent 0, not 2.
    for (std::size_t i = 0; i < targets.size(); ++i) indexOf.try_emplace(targets[i], int64_t(i));

    AnimationSkeleton skeleton;
    skeleton.bones.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Entity target = targets[i];
        std::optional<Transform> given = i < restPose.size() ? std::optional(restPose[i]) : std::nullopt;
        if (!world.isAlive(target)) {
            // A dead target still takes its slot, so bone i keeps matching targets[i] and
            // restPose[i].
            skeleton.bones.emplace_back("", std::nullopt, given.value_or(Transform()));
            continue;
        }
        std::optional<int64_t> parent;
        std::optional<Entity> up = world.parent(target);
        for (int looked = 0; up && looked < ancestorLimit; ++looked) {
            if (auto found = indexOf.find(*up); found != indexOf.end()) {
                parent = found->second;
                break;
            }
            up = world.parent(*up);
        }
        Transform rest = given ? *given : world.get<Transform>(target).value_or(Transform());
        std::optional<Name> name = world.get<Name>(target);
        skeleton.bones.emplace_back(name ? name->value : std::string(), parent, rest);
    }
    return skeleton;
}

} // namespace quarn
