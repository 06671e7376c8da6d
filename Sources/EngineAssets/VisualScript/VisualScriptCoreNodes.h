#pragma once
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <vector>

// The built-in core node library, family by family. Each call builds new
// definitions; the registry registers `all()` on first use.

namespace quarn {

struct VisualScriptCoreNodes {
    VisualScriptCoreNodes() = delete;

    /// Every core family, in registration order (the families written so
    /// far, then the reroute node).
    static std::vector<VisualScriptDefinitionRef> all();
    /// The nineteen event nodes and "event.send".
    static std::vector<VisualScriptDefinitionRef> events();
};

} // namespace quarn
