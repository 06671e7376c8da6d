#pragma once
#include "EngineScene/World/Component.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The process-wide table from component name to component type, used by
/// code that only has a name (scene files, undo, tools, game modules). It
/// starts with the engine's built-in component types. Main thread only, no
/// lock.
class ComponentRegistry {
public:
    /// Registers each type under its `componentName`, in order. A name that
    /// already maps to the same type is left alone; a name that maps to
    /// another type stops the program.
    template <Component... Ts> static void registerTypes() { (registerType(componentType<Ts>()), ...); }
    static void registerType(const ComponentType& type);

    /// Adds the type under its name only when the name is free; never stops.
    /// The world calls it for every type whose store it creates.
    static void registerImplicitly(const ComponentType& type);

    /// Removes each present name; answers those that were present, in input order.
    static std::vector<std::string> unregister(const std::vector<std::string>& names);

    /// The type registered under `name`, or null.
    static const ComponentType* type(std::string_view name);

    /// Every registered name, ascending.
    static std::vector<std::string> names();
};

} // namespace quarn
