#pragma once
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/UndoStack/UndoCommand.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarn {

class World;

/// A whole component kept by an undo command: the typed value, or, while
/// detached (its type unregistered for a while), its raw JSON under its
/// component name. Carries no reference to any world.
class HeldComponent {
public:
    /// Holds a typed value under its type's component name. (Only an
    /// AnyComponent itself is taken: a converting constructor would make the
    /// copyability of this type depend on itself.)
    template <class V>
        requires std::is_same_v<std::remove_cvref_t<V>, AnyComponent>
    explicit HeldComponent(V&& value)
        : name_(value.type().name), storage_(std::in_place_index<0>, std::forward<V>(value)) {}
    /// Holds raw JSON under `name` (detached).
    HeldComponent(std::string name, JSONValue json) : name_(std::move(name)), storage_(std::move(json)) {}

    const std::string& name() const { return name_; }
    /// The typed value, or null while detached.
    const AnyComponent* value() const { return std::get_if<AnyComponent>(&storage_); }
    /// The raw JSON, or null while typed.
    const JSONValue* json() const { return std::get_if<JSONValue>(&storage_); }
    bool isDetached() const { return storage_.index() == 1; }

    /// Turns a typed value whose name is in the set into its JSON; an
    /// encoding error is thrown with the value still typed.
    void detach(const ComponentNameSet& names);
    /// Decodes the JSON as the type registered under the name, laid over
    /// the default `defaults` gives (fields that fail to read take the
    /// default's values); true when it became typed by this call.
    bool resolve(const ComponentDefaults& defaults);
    /// Puts the component onto the entity: typed, replacing one of its type;
    /// detached, as the raw entry of its name in `UnresolvedComponents`,
    /// replacing a typed component and a raw entry of that name.
    void add(Entity entity, World& world) const;

private:
    std::string name_;
    std::variant<AnyComponent, JSONValue> storage_;
};

} // namespace quarn
