#pragma once
#include "EngineScene/World/Component.h"

#include <functional>
#include <string>
#include <type_traits>

// The values "component.add" gives a component by name: the engine's own
// types and those of the loaded game module, made as their code makes them.
// Types that can be read from an empty object need no entry. Main thread
// only.

namespace quarn::ScriptComponentDefaults {

/// Records the maker under the name, replacing an earlier one, and points
/// the script nodes' defaults hook at this table.
void add(const std::string& name, std::function<AnyComponent()> make);

/// Each default-constructible type's value-initialised component.
template <Component... Ts> void addTypes() {
    (
        [] {
            if constexpr (std::is_default_constructible_v<Ts>)
                add(std::string(Ts::componentName), [] { return AnyComponent(Ts{}); });
        }(),
        ...);
}

} // namespace quarn::ScriptComponentDefaults
