#pragma once
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/World.h"

#include <deque>
#include <optional>

namespace quarn {

/// What visual-script nodes look up in a world, shared with the engine's
/// own systems.
namespace VisualScriptEngineSupport {

/// Breadth first from `from` (itself first, then children in child order),
/// the first entity holding a `T`; none when none does.
template <Component T> std::optional<Entity> find(Entity from, const World& world) {
    if (!world.isAlive(from)) return std::nullopt;
    std::deque<Entity> queue{from};
    while (!queue.empty()) {
        Entity entity = queue.front();
        queue.pop_front();
        if (world.has<T>(entity)) return entity;
        const std::vector<Entity>& children = world.children(entity);
        queue.insert(queue.end(), children.begin(), children.end());
    }
    return std::nullopt;
}

} // namespace VisualScriptEngineSupport

} // namespace quarn
