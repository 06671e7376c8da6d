/*
 * Copies the world's entities, components, hierarchy, identities and clock into a WorldSnapshot
 * and puts them back. Component stores are cloned in both directions, so one snapshot can be
 * restored repeatedly. Restoring reconciles slot generations first, so that handles to entities
 * that do not come back stay dead, then replaces the stores and the hierarchy. Systems, the time
 * scale and a running hit stop are not part of it.
 */
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

WorldSnapshot World::snapshot() const {
    if (iterationDepth_ > 0) engineFatal("World::snapshot called while a query iterates");
    WorldSnapshot s;
    s.generations.assign(generations_.begin(), generations_.end());
    s.alive.assign(alive_.begin(), alive_.end());
    s.freeSlots = freeSlots_;
    s.entityCount = entityCount_;
    s.stores.reserve(storeOrder_.size());
    for (const auto& store : storeOrder_) s.stores.push_back(store->clone());
    const size_t slots = generations_.size();
    s.parents.resize(slots);
    for (size_t i = 0; i < parents_.size(); ++i) s.parents[i] = parentOf(uint32_t(i));
    s.childLists.resize(slots);
    // A missing child list and an empty one are both stored as empty, and restore allocates only
    // lists that hold children.
    for (size_t i = 0; i < childLists_.size(); ++i)
        if (childLists_[i] && !childLists_[i]->empty()) s.childLists[i] = *childLists_[i];
    s.rootList = rootList();
    s.rootPos.reserve(slots);
    // In this mode slot i sits at root position i, so the positions are written out: three slots
    // give 0, 1, 2.
    if (rootsBySlot_)
        for (size_t i = 0; i < slots; ++i) s.rootPos.push_back(int64_t(i));
    for (uint32_t pos : rootPos_) s.rootPos.push_back(pos == noRoot ? -1 : int64_t(pos));
    s.rootHoles = rootHoles_;
    s.entityIDs = entityIDs_;
    s.entityIDs.resize(slots);
    s.idLookup = idLookup_;
    s.time = time;
    s.fixedAccumulator = fixedAccumulator_;
    return s;
}

void World::restore(const WorldSnapshot& s) {
    if (iterationDepth_ > 0) engineFatal("World::restore called while a query iterates");
    const size_t a = generations_.size(), b = s.generations.size(), n = std::max(a, b);

    // A slot that is not coming back alive gets a generation above every
    // handle the world has handed out for it, so no such handle turns live.
    SlotGenerations generations(s.generations.begin(), s.generations.end());
    std::vector<uint8_t> alive = s.alive;
    generations.resize(n, 0);
    alive.resize(n, 0);
    std::vector<uint32_t> extraFree;
    for (size_t i = 0; i < n; ++i) {
        // Slots alive in the snapshot keep its generation, which makes the handles held at that
        // time valid again.
        if (i < b && s.alive[i]) continue;
        uint32_t g = i < b ? s.generations[i] : 0;
        if (i < a) {
            // A living entity is about to vanish, so its generation is passed by one. If the world
            // has slot 2 alive at 5 and the snapshot has it dead at 3, the slot ends at 6.
            uint32_t current = alive_[i] ? generations_[i] + 1 : generations_[i];
            g = std::max(g, current);
        }
        generations[i] = g;
        if (i >= b) extraFree.push_back(uint32_t(i));
    }
    // Spawns take from the end, so slots the world gained since the snapshot go in front, highest
    // first. With three slots and free {1} in the snapshot and five slots now, the list is {4, 3,
    // 1} and spawns use 1, 3, 4.
    std::vector<uint32_t> freeSlots(extraFree.rbegin(), extraFree.rend());
    freeSlots.insert(freeSlots.end(), s.freeSlots.begin(), s.freeSlots.end());

    // Cloned before any member changes, so an exception while copying leaves the world as it was.
    std::vector<std::unique_ptr<AnyComponentStore>> stores;
    stores.reserve(s.stores.size());
    for (const auto& store : s.stores) stores.push_back(store->clone());

    generations_ = std::move(generations);
    alive_.assign(alive.begin(), alive.end());
    freeSlots_ = std::move(freeSlots);
    entityCount_ = s.entityCount;

    storeOrder_ = std::move(stores);
    // The old stores were just destroyed, so their pointers have to go; types absent from the
    // snapshot stay null.
    std::fill(storeByType_.begin(), storeByType_.end(), nullptr);
    for (const auto& store : storeOrder_) {
        store->bindGenerations(&generations_);
        store->bindChangeClock(&changeTick_);
        uint32_t index = store->componentType().typeIndex;
        if (index >= storeByType_.size()) storeByType_.resize(size_t(index) + 1, nullptr);
        storeByType_[index] = store.get();
    }

    // Moved on instead of restored, so that propagateTransforms does not mistake the new hierarchy
    // for the one it last handled.
    ++hierarchyVersion_;
    parents_.assign(n, Entity::invalid);
    for (size_t i = 0; i < s.parents.size(); ++i)
        if (s.parents[i]) parents_[i] = *s.parents[i];
    childLists_.clear();
    childLists_.resize(n);
    for (size_t i = 0; i < s.childLists.size(); ++i)
        if (!s.childLists[i].empty()) childLists_[i] = std::make_unique<std::vector<Entity>>(s.childLists[i]);
    rootsBySlot_ = false;
    rootPos_.assign(n, noRoot);
    for (size_t i = 0; i < s.rootPos.size(); ++i)
        if (s.rootPos[i] >= 0) rootPos_[i] = uint32_t(s.rootPos[i]);
    entityIDs_ = s.entityIDs;
    entityIDs_.resize(n);
    rootList_.clear();
    rootList_.reserve(s.rootList.size());
    for (const std::optional<Entity>& root : s.rootList) rootList_.push_back(root ? root->index : noRoot);
    rootHoles_ = s.rootHoles;
    idLookup_ = s.idLookup;

    time = s.time;
    fixedAccumulator_ = s.fixedAccumulator;
}

} // namespace quarn
