#pragma once
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/World.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// An event source's memory between two polls; the source's callback owns
/// it through a `shared_ptr`, so it lives as long as the runtime keeps the
/// source.
template <class T> class VisualScriptSourceState {
public:
    T value{};
};

/// What visual-script nodes look up in a world, shared with the engine's
/// own systems, and the helpers every engine node library builds on. Main
/// thread only.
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

/// What a data pin may carry besides its name and type, in the pin's own
/// field order so that callers name only the ones they set.
struct DataPinExtras {
    std::optional<VisualScriptValue> defaultValue{};
    bool required = false;
    std::optional<std::string> doc{};
};

/// A data pin of every node library: no title, the extras as given.
inline VisualScriptPin dataPin(std::string name, VisualScriptType type, DataPinExtras extras = {}) {
    return VisualScriptPin{.name = std::move(name),
                           .type = type,
                           .defaultValue = std::move(extras.defaultValue),
                           .required = extras.required,
                           .doc = std::move(extras.doc)};
}

/// The "entity" input most engine nodes take first: unwired, the script's
/// own entity (or the first descendant with the component the node needs).
const VisualScriptPin& entityPin();

/// "<name> has no <component>", with "the entity" for an entity without a
/// `Name`.
std::string missingComponentMessage(const World& world, Entity entity, std::string_view component);

/// The entity a node acts on: the live entity of the input pin, or the first
/// descendant, breadth first, that holds a `T`. Throws "<pin>: no entity"
/// for a dead input and the missing-component message when none holds one.
template <Component T> Entity entity(const VisualScriptNodeContext& context, std::string_view pin) {
    const Entity start = context.liveEntity(pin);
    if (std::optional<Entity> found = find<T>(start, context.world())) return *found;
    throw VisualScriptError(missingComponentMessage(context.world(), start, T::componentName));
}

/// Runs the handlers of `event` for an event that came from `from`: on the
/// instance of `from` or its nearest scripted ancestor with `where`, on
/// every other instance only where the handler's "anyEntity" is exactly
/// `true`, in ascending entity index.
void raise(std::string_view event, Entity from, std::span<const VSEventOutput> outputs, VisualScriptRuntime& runtime,
           const VSEventFilter& where = {});

/// True when the handler's text config under `key` is missing or empty, or
/// equals `text` exactly.
bool nameMatches(const VisualScriptNode& handler, std::string_view text, std::string_view key);

/// A pure node whose run calls the body and ends the flow; the body's
/// error passes on.
VisualScriptDefinitionRef pure(std::string id, std::string title, std::string category, std::string doc,
                               std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                               std::function<void(VisualScriptNodeContext&)> body);

/// How often the engine sources walked a component store, for checks that
/// a source with nothing to do returns at once.
struct SourceCounters {
    int64_t storeWalks = 0;
};
SourceCounters& sourceCounters();

} // namespace VisualScriptEngineSupport

} // namespace quarn
