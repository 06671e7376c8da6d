#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptProgram.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineScene/World/Entity.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the rest of the engine reads of a world's visual scripts: the
// runtime a world's script system registers, its instances with their
// variables, and the input actions each script's graph declares. Until the
// interpreter exists this is all there is: a world answers no runtime unless
// one was installed (tests and tools do).

namespace quarn {

class World;

/// One entity's running script.
struct VisualScriptInstance {
    Entity entity;
    std::shared_ptr<const VisualScriptProgram> program;
    /// The script's current variables by name.
    std::map<std::string, VisualScriptValue, std::less<>> variables;
};

/// Orders entity handles by slot index, then generation.
struct ScriptEntityOrder {
    bool operator()(Entity a, Entity b) const {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    }
};

/// The visual-script runtime of one world. The world holds it weakly: it
/// lives as long as the scene's script system keeps it. Main thread only.
class VisualScriptRuntime {
public:
    /// The runtime registered for the world, or null when none is (as
    /// before the scene's script system first ran, or after it went away).
    static std::shared_ptr<VisualScriptRuntime> runtime(const World& world);
    /// Registers `runtime` for the world, replacing any earlier one; null
    /// unregisters.
    static void install(World& world, const std::shared_ptr<VisualScriptRuntime>& runtime);

    /// Every entity's running script, in slot order.
    std::map<Entity, VisualScriptInstance, ScriptEntityOrder> instances;

    /// The current value of a variable of the entity's script; none when the
    /// entity runs no script or its script has no such variable.
    std::optional<VisualScriptValue> variable(std::string_view name, Entity entity) const;
};

} // namespace quarn
