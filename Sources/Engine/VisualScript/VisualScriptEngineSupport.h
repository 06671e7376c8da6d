#pragma once
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/World.h"

#include <array>
#include <optional>
#include <vector>

namespace quarn {

/// What visual-script nodes look up in a world, shared with the engine's
/// own systems.
namespace VisualScriptEngineSupport {

/// Breadth first from `from` (itself first, then children in child order),
/// the first entity for which `match(entity)` holds; none for a stale
/// `from` or when none does. Allocates only past 64 entities visited.
template <class Match> std::optional<Entity> findBreadthFirst(Entity from, const World& world, Match&& match) {
    if (!world.isAlive(from)) return std::nullopt;
    // The queue never reuses its slots: the first 64 on the stack, any
    // further ones on the heap.
    constexpr size_t inlineCount = 64;
    std::array<Entity, inlineCount> inlineQueue;
    std::vector<Entity> further;
    size_t head = 0, tail = 0;
    auto push = [&](Entity entity) {
        if (tail < inlineCount) inlineQueue[tail] = entity;
        else further.push_back(entity);
        ++tail;
    };
    push(from);
    while (head < tail) {
        const Entity entity = head < inlineCount ? inlineQueue[head] : further[head - inlineCount];
        ++head;
        if (match(entity)) return entity;
        for (Entity child : world.children(entity)) push(child);
    }
    return std::nullopt;
}

/// The first entity holding a `T`, breadth first from `from`.
template <Component T> std::optional<Entity> find(Entity from, const World& world) {
    // No walk when nothing holds one.
    if (world.count<T>() == 0) return std::nullopt;
    return findBreadthFirst(from, world, [&](Entity entity) { return world.has<T>(entity); });
}

} // namespace VisualScriptEngineSupport

} // namespace quarn
