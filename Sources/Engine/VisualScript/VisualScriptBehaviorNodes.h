#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"

#include <optional>
#include <vector>

// The node library through which visual scripts reach an agent's behaviour
// tree: its blackboard, whether it runs, its root status and running path,
// and the events its nodes raise. Main thread only.

namespace quarn {

namespace VisualScriptBehaviorNodes {

/// The six definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the provider "engine.behavior", which registers the definitions.
void registerNodes();
/// Adds the source "engine.behavior": each agent's tree events of its
/// latest update, raised as "behaviorEvent".
void addEventSource(VisualScriptRuntime& runtime);
void poll(VisualScriptRuntime& runtime);

/// The blackboard value a script value stores: a vec2 (x, y) as the vector
/// (x, 0, y), a non-empty array of vec3 as points, what fits no case as its
/// text. None for a number or lane that is not finite.
std::optional<BehaviorValue> value(const VisualScriptValue& script);
/// The script value of a blackboard value.
VisualScriptValue value(const BehaviorValue& blackboard);

} // namespace VisualScriptBehaviorNodes

} // namespace quarn
