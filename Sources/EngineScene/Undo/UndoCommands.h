#pragma once
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Component.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarn {

/// What an undo command keeps of a component it took away: the typed value,
/// or, while the type is not registered, its raw JSON under its name.
struct HeldComponent {
    /// The component name.
    std::string name;
    /// The typed value, or the raw JSON (detached).
    std::variant<AnyComponent, JSONValue> storage;

    /// Holds a typed value under its type's component name. (Only an
    /// AnyComponent itself is taken: a converting constructor would make the
    /// copyability of this type depend on itself.)
    template <class V>
        requires std::is_same_v<std::remove_cvref_t<V>, AnyComponent>
    explicit HeldComponent(V&& value)
        : name(value.type().name), storage(std::in_place_index<0>, std::forward<V>(value)) {}
    /// Holds raw JSON under `name`.
    HeldComponent(std::string name, JSONValue json) : name(std::move(name)), storage(std::move(json)) {}

    /// The typed value, or null while detached.
    const AnyComponent* value() const { return std::get_if<AnyComponent>(&storage); }
    /// The raw JSON, or null while typed.
    const JSONValue* json() const { return std::get_if<JSONValue>(&storage); }
    bool isDetached() const { return storage.index() == 1; }
};

} // namespace quarn
