#pragma once
#include "EngineAssets/VisualScript/VisualScriptEditing.h"
#include "EngineAssets/VisualScript/VisualScriptGraph.h"

// Turning selected nodes of a script's main body into a new graph function,
// called from their old place: `VisualScriptGraph::collapsingToFunction`.
// The wires that cross the selection's edge become the function's
// parameters. Main thread only: it reads the node registry.
