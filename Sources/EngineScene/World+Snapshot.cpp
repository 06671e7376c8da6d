#include "EngineScene/World.h"

#include <algorithm>

namespace quarn {

WorldSnapshot World::snapshot() const {
    if (iterationDepth_ > 0) engineFatal("World::snapshot called while a query iterates");
    WorldSnapshot s;
    s.generations = generations_;
    s.alive = alive_;
    s.freeSlots = freeSlots_;
    s.entityCount = entityCount_;
    s.stores.reserve(storeOrder_.size());
    for (const auto& store : storeOrder_) s.stores.push_back(store->clone());
    s.parents = parents_;
    s.childLists.resize(childLists_.size());
    for (size_t i = 0; i < childLists_.size(); ++i)
        if (childLists_[i] && !childLists_[i]->empty()) s.childLists[i] = *childLists_[i];
    s.rootList = rootList_;
    s.rootPos = rootPos_;
    s.rootHoles = rootHoles_;
    s.entityIDs = entityIDs_;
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
    std::vector<uint32_t> generations = s.generations;
    std::vector<uint8_t> alive = s.alive;
    generations.resize(n, 0);
    alive.resize(n, 0);
    std::vector<uint32_t> extraFree;
    for (size_t i = 0; i < n; ++i) {
        if (i < b && s.alive[i]) continue;
        uint32_t g = i < b ? s.generations[i] : 0;
        if (i < a) {
            uint32_t current = alive_[i] ? generations_[i] + 1 : generations_[i];
            g = std::max(g, current);
        }
        generations[i] = g;
        if (i >= b) extraFree.push_back(uint32_t(i));
    }
    std::vector<uint32_t> freeSlots(extraFree.rbegin(), extraFree.rend());
    freeSlots.insert(freeSlots.end(), s.freeSlots.begin(), s.freeSlots.end());

    std::vector<std::unique_ptr<AnyComponentStore>> stores;
    stores.reserve(s.stores.size());
    for (const auto& store : s.stores) stores.push_back(store->clone());

    generations_ = std::move(generations);
    alive_ = std::move(alive);
    freeSlots_ = std::move(freeSlots);
    entityCount_ = s.entityCount;

    storeOrder_ = std::move(stores);
    std::fill(storeByType_.begin(), storeByType_.end(), nullptr);
    for (const auto& store : storeOrder_) {
        uint32_t index = store->componentType().typeIndex;
        if (index >= storeByType_.size()) storeByType_.resize(size_t(index) + 1, nullptr);
        storeByType_[index] = store.get();
    }

    parents_ = s.parents;
    parents_.resize(n);
    childLists_.clear();
    childLists_.resize(n);
    for (size_t i = 0; i < s.childLists.size(); ++i)
        if (!s.childLists[i].empty()) childLists_[i] = std::make_unique<std::vector<Entity>>(s.childLists[i]);
    rootPos_ = s.rootPos;
    rootPos_.resize(n, -1);
    entityIDs_ = s.entityIDs;
    entityIDs_.resize(n);
    rootList_ = s.rootList;
    rootHoles_ = s.rootHoles;
    idLookup_ = s.idLookup;

    time = s.time;
    fixedAccumulator_ = s.fixedAccumulator;
}

} // namespace quarn
