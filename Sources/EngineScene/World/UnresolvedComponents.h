#pragma once
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Component.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quarn {

/// The raw JSON of an entity's components whose types are not registered,
/// by component name. Scene loading and detaching fill it; a resolving pass
/// (`World::resolveUnresolvedComponents`) turns entries into typed
/// components once their types are registered. Scene files never hold it as
/// a component of its own: its entries are written in its place. An entity
/// whose map becomes empty loses the component.
struct UnresolvedComponents {
    static constexpr std::string_view componentName = "UnresolvedComponents";
    static constexpr bool isSerialized = false;
    static FieldHintTable fieldHints() { return {{"components", FieldHints{.readOnly = true}}}; }

    std::map<std::string, JSONValue> components;

    /// An object with the one key "components" (required when reading).
    void encode(Encoder& encoder) const;
    static UnresolvedComponents decode(Decoder& decoder);

    bool operator==(const UnresolvedComponents&) const = default;
};

/// The result of `World::resolveUnresolvedComponents(defaults)`.
struct ComponentResolveReport {
    /// Raw entries that became typed components.
    int64_t resolved = 0;
    /// By component name, the dotted paths of fields that took their default values.
    std::map<std::string, std::set<std::string>> resetFields;
    /// By component name, the message of the first failure to read it.
    std::map<std::string, std::string> failures;
    /// The names still held raw on any entity after the pass.
    std::set<std::string> unresolvedNames;

    bool operator==(const ComponentResolveReport&) const = default;
};

/// The result of `World::decodeTolerantly`: the value with the paths of the
/// fields reset to the base's values, or the error of the last attempt.
struct TolerantDecoding {
    std::optional<AnyComponent> value;
    std::set<std::string> resetFields;
    /// Set exactly when `value` is none.
    std::exception_ptr error;

    bool succeeded() const { return value.has_value(); }
};

} // namespace quarn
