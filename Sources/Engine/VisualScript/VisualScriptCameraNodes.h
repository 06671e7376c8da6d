#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <vector>

// The node library through which visual scripts switch between camera rigs,
// point a rig at what it follows, change its mode and read which rig drives
// the camera. No event source and no state; main thread only.

namespace quarn::VisualScriptCameraNodes {

/// The definitions, in registration order, made afresh on each call.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the library's provider, which registers the definitions.
void registerNodes();

} // namespace quarn::VisualScriptCameraNodes
