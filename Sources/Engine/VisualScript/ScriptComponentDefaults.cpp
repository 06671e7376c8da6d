/*
 * Keeps a table of component makers by name and serves it to the script nodes through their
 * defaults hook.
 */
#include "Engine/VisualScript/ScriptComponentDefaults.h"

#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <map>

namespace quarn::ScriptComponentDefaults {

namespace {

// Built on first use, so `add` works however early it is called.
std::map<std::string, std::function<AnyComponent()>, std::less<>>& componentMakers() {
    static std::map<std::string, std::function<AnyComponent()>, std::less<>> makers;
    return makers;
}

} // namespace

void add(const std::string& name, std::function<AnyComponent()> make) {
    componentMakers()[name] = std::move(make);
    VisualScriptNodes::componentDefaults() = [](std::string_view name) -> std::optional<AnyComponent> {
        // The transparent comparator finds a string_view without building a string. An empty maker
        // counts as no entry.
        auto found = componentMakers().find(name);
        if (found == componentMakers().end() || !found->second) return std::nullopt;
        return found->second();
    };
}

} // namespace quarn::ScriptComponentDefaults
