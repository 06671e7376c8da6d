#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <vector>

// The node library through which visual scripts drive a character
// controller's traversal requests, read its state and ask which physics
// material lies under a point. No event source and no state; main thread only.

namespace quarn::VisualScriptCharacterNodes {

/// The definitions, in registration order, made afresh on each call.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the library's provider, which registers the definitions.
void registerNodes();

} // namespace quarn::VisualScriptCharacterNodes
