/*
 * Maintains the entity tree, where each parent link is mirrored by an entry in that parent's
 * ordered child list, and parentless entities stand in the root order instead. setParent rejects
 * dead entities and cycles before it changes anything, then unlinks, records the new parent and
 * links again, so both sides agree when it returns.
 */
#include "EngineScene/World/World.h"
#include "EngineScene/World/Transform.h"

#include <algorithm>

namespace quarn {

const std::vector<Entity>& World::childList(uint32_t slot) const {
    static const std::vector<Entity> none;
    if (slot >= childLists_.size() || !childLists_[slot]) return none;
    return *childLists_[slot];
}

std::vector<Entity>& World::childListForWriting(uint32_t slot) {
    // Grows to the full slot count in one go. The lists themselves are allocated on first write,
    // so an entity that never had children costs one null pointer.
    if (slot >= childLists_.size()) childLists_.resize(generations_.size());
    std::unique_ptr<std::vector<Entity>>& list = childLists_[slot];
    if (!list) list = std::make_unique<std::vector<Entity>>();
    return *list;
}

const std::vector<Entity>& World::children(Entity entity) const {
    static const std::vector<Entity> none;
    if (!isAlive(entity)) return none;
    return childList(entity.index);
}

bool World::isDescendant(Entity entity, Entity ancestor) const {
    if (!isAlive(entity)) return false;
    for (std::optional<Entity> p = parentOf(entity.index); p; p = parentOf(p->index))
        if (*p == ancestor) return true;
    return false;
}

bool World::setParent(Entity entity, std::optional<Entity> newParent, std::optional<int64_t> index,
                      bool keepWorldTransform) {
    if (!isAlive(entity)) return false;
    if (newParent) {
        // Only an entity with children can be above its new parent; the
        // walk up is skipped for the fresh leaves that spawning parents.
        if (!isAlive(*newParent) || *newParent == entity ||
            (!children(entity).empty() && isDescendant(*newParent, entity)))
            return false;
    }
    const std::optional<Entity> current = parentOf(entity.index);
    // Without an index, naming the present parent keeps the sibling position. With one, the call
    // goes on and moves the entity among its siblings.
    if (current == newParent && !index) return true;

    Mat4 world;
    // Must be taken before relinking, while the entity still hangs under its old parent.
    if (keepWorldTransform) world = worldMatrix(entity);

    if (current)
        std::erase(childListForWriting(current->index), entity);
    else
        removeRoot(entity);
    setParentOf(entity.index, newParent);

    if (newParent) {
        std::vector<Entity>& siblings = childListForWriting(newParent->index);
        if (index) {
            // The index applies after the entity has been taken out: moving A to 1 in A, B, C
            // gives B, A, C. An index of -3 becomes 0, and 9 becomes the end.
            int64_t at = std::min<int64_t>(int64_t(siblings.size()), std::max<int64_t>(*index, 0));
            siblings.insert(siblings.begin() + at, entity);
        } else {
            siblings.push_back(entity);
        }
    } else if (index) {
        insertRoot(entity, std::max<int64_t>(*index, 0));
    } else {
        appendRoot(entity);
    }

    if (keepWorldTransform) {
        if (ComponentStore<Transform>* transforms = existingStore<Transform>()) {
            if (Transform* local = transforms->get(entity)) {
                // Solves parentWorld × local = world for the local matrix. Storing it as position,
                // rotation and scale drops any shear, so the world matrix may then not be matched
                // exactly.
                Mat4 parentWorld = newParent ? worldMatrix(*newParent) : Mat4::identity;
                *local = Transform(parentWorld.inverse() * world);
            }
        }
    }
    return true;
}

} // namespace quarn
