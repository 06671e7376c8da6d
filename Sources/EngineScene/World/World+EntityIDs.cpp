/*
 * Gives entities unique IDs and keeps two records in step: the ID held for each slot, and
 * idLookup_, which leads from an ID back to its entity. Whatever writes one record here also
 * updates the other. planIDs merely chooses IDs for a list of saved ones; it draws from the
 * generator but assigns nothing.
 */
#include "EngineScene/World/World.h"

#include <unordered_set>

namespace quarn {

std::optional<EntityID> World::id(Entity entity) const {
    if (!isAlive(entity)) return std::nullopt;
    return idOf(entity.index);
}

std::optional<EntityID> World::ensureID(Entity entity) {
    if (!isAlive(entity)) return std::nullopt;
    if (const std::optional<EntityID>& known = idOf(entity.index)) return known;
    EntityID drawn = entityIDGenerator_();
    while (idLookup_.contains(drawn)) drawn = entityIDGenerator_();
    idForWriting(entity.index) = drawn;
    idLookup_.insert(drawn, entity);
    return drawn;
}

// Walks the subtree with its own stack, so a deep hierarchy does not deepen the call stack. A dead
// root has no children and gets no ID, so nothing happens.
void World::ensureIDs(Entity root) {
    std::vector<Entity> stack{root};
    while (!stack.empty()) {
        Entity e = stack.back();
        stack.pop_back();
        ensureID(e);
        const std::vector<Entity>& kids = children(e);
        stack.insert(stack.end(), kids.begin(), kids.end());
    }
}

bool World::setEntityID(const EntityID& id, Entity entity) {
    if (!isAlive(entity)) return false;
    // An ID in use is not taken from its holder: the call then succeeds only if this entity
    // already has it.
    if (std::optional<Entity> holder = idLookup_.find(id)) return *holder == entity;
    std::optional<EntityID>& slot = idForWriting(entity.index);
    // The old ID has to leave the lookup before the slot is overwritten, or it would go on leading
    // to this entity.
    if (slot) idLookup_.erase(*slot);
    slot = id;
    idLookup_.insert(id, entity);
    return true;
}

void World::setAssignsEntityIDs(bool on) {
    bool was = assignsEntityIDs_;
    assignsEntityIDs_ = on;
    // Turning the setting on catches up the entities that already exist; turning it off removes no
    // IDs.
    if (on && !was)
        for (Entity e : entities()) ensureID(e);
}

std::vector<std::optional<EntityID>> World::planIDs(const std::vector<std::optional<EntityID>>& saved,
                                                    const EntityIDPolicy& policy) {
    // IDs chosen earlier in this call are not yet in idLookup_, so they are remembered here: saved
    // IDs A, A under keepUnique give A and then a fresh one.
    std::unordered_set<EntityID> taken;
    auto isTaken = [&](const EntityID& id) { return idLookup_.contains(id) || taken.contains(id); };
    auto fresh = [&] {
        EntityID drawn = entityIDGenerator_();
        while (isTaken(drawn)) drawn = entityIDGenerator_();
        return drawn;
    };
    std::vector<std::optional<EntityID>> planned;
    planned.reserve(saved.size());
    for (const std::optional<EntityID>& u : saved) {
        std::optional<EntityID> result;
        if (!u) {
            if (assignsEntityIDs_) result = fresh();
        } else {
            switch (policy.kind) {
            case EntityIDPolicy::Kind::keepUnique:
                result = isTaken(*u) ? fresh() : *u;
                break;
            case EntityIDPolicy::Kind::regenerate:
                result = fresh();
                break;
            case EntityIDPolicy::Kind::mapping: {
                auto it = policy.map.find(*u);
                result = (it == policy.map.end() || isTaken(it->second)) ? fresh() : it->second;
                break;
            }
            }
        }
        if (result) taken.insert(*result);
        planned.push_back(result);
    }
    return planned;
}

} // namespace quarn
