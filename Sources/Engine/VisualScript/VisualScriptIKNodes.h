#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <vector>

// The node library through which visual scripts steer an animator's IK nodes
// and drive a ragdoll. No event source and no state; main thread only.

namespace quarn::VisualScriptIKNodes {

/// The definitions, in registration order, made afresh on each call.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the library's provider, which registers the definitions.
void registerNodes();

} // namespace quarn::VisualScriptIKNodes
