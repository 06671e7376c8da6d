#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"

namespace quarn {

void HeldComponent::detach(const ComponentNameSet& names) {
    const AnyComponent* typed = value();
    if (!typed || !names.contains(name_)) return;
    JSONValue json = World::encodeComponent(*typed);
    storage_ = std::move(json);
}

bool HeldComponent::resolve(const ComponentDefaults& defaults) {
    const JSONValue* raw = json();
    if (!raw) return false;
    const ComponentType* type = ComponentRegistry::type(name_);
    if (!type) return false;
    std::optional<JSONValue> base;
    if (std::optional<AnyComponent> fallback = defaults ? defaults(name_) : std::nullopt) {
        try {
            base = World::encodeComponent(*fallback);
        } catch (const EncodingError&) {
            // A default that cannot be written is no default.
        }
    }
    TolerantDecoding decoded = World::decodeTolerantly(*type, *raw, base);
    if (!decoded.succeeded()) return false;
    storage_ = std::move(*decoded.value);
    return true;
}

void HeldComponent::add(Entity entity, World& world) const {
    if (const AnyComponent* typed = value()) {
        world.add(*typed, entity);
        return;
    }
    world.removeComponent(name_, entity);
    UnresolvedComponents raw = world.get<UnresolvedComponents>(entity).value_or(UnresolvedComponents{});
    raw.components.insert_or_assign(name_, *json());
    world.add(std::move(raw), entity);
}

} // namespace quarn
