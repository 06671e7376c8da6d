#pragma once
#include "EngineScene/World/World.h"

#include <utility>
#include <vector>

namespace quarn {

/// Every component of type T with its entity, copied in the store's dense
/// order while the world counts as iterating, so that the copies stay a
/// consistent picture whatever the caller changes afterwards.
/// Filling a caller's vector keeps its capacity from frame to frame.
template <Component T> void componentCopies(World& world, std::vector<std::pair<Entity, T>>& pairs) {
    pairs.clear();
    const ComponentStore<T>* store = world.existingStore<T>();
    if (!store) return;
    world.beginIteration();
    pairs.reserve(size_t(store->count()));
    const T* values = store->values();
    const EntityList entities = store->entities();
    for (size_t i = 0; i < entities.size(); ++i) pairs.emplace_back(entities[i], values[i]);
    world.endIteration();
}

template <Component T> std::vector<std::pair<Entity, T>> componentCopies(World& world) {
    std::vector<std::pair<Entity, T>> pairs;
    componentCopies(world, pairs);
    return pairs;
}

} // namespace quarn
