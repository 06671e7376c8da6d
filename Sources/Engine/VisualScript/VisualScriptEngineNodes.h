#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The engine's node libraries tied to visual scripts: every library as a
// named provider of the node registry, every library's event source on a
// runtime, the sprite nodes, and the world set-up that gives a runtime the
// engine's services. Main thread only.

namespace quarn {

class AssetDatabase;
class GameContext;
class PhysicsWorld;
class PhysicsWorld2D;
class Widget;

namespace VisualScriptEngineNodes {

/// The host service under which the UI layer widget is kept.
inline constexpr std::string_view uiLayerService = "engine.ui.layer";

/// The provider names in registration order.
const std::vector<std::string_view>& providerNames();
/// Adds the eleven providers in order; a name already added is ignored, so
/// any number of calls registers each library once.
void registerNodes();
/// Adds the nine engine sources in order, each with fresh state; sources
/// already on the runtime are kept as they are.
void addEventSources(VisualScriptRuntime& runtime);

/// The three sprite definitions, in registration order.
std::vector<VisualScriptDefinitionRef> spriteDefinitions();
/// Raises "spriteEvent" for each clip event of an animator's latest step,
/// then "spriteFinished" for a clip that ended in it, on the script of the
/// animator's own entity only.
void pollSprites(VisualScriptRuntime& runtime);

} // namespace VisualScriptEngineNodes

/// Makes the world's script runtime with a host built from the context
/// (held weakly by the scene callbacks), the three lookups and the UI layer
/// widget, then attaches the engine's event sources.
std::shared_ptr<VisualScriptRuntime> addVisualScripts(World& world, const std::shared_ptr<GameContext>& context,
                                                      std::function<AssetDatabase*()> assets,
                                                      std::function<PhysicsWorld*()> physics,
                                                      std::function<PhysicsWorld2D*()> physics2D,
                                                      std::shared_ptr<Widget> uiLayer = {});

/// Sends the custom event to the target's script, or to every script
/// without a target; false (nothing sent) when the world has no runtime.
bool sendScriptEvent(World& world, std::string_view name, std::optional<Entity> target,
                     const VisualScriptValue& value);

} // namespace quarn
