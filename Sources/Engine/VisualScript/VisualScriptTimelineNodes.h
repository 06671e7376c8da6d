#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <vector>

// The node library through which visual scripts play, pause, resume, stop,
// skip and seek the timeline players of entities, read their state, and
// hear their event keys and ends. The nodes only leave requests; the
// timeline system carries them out at its next update. Main thread only.

namespace quarn {

namespace VisualScriptTimelineNodes {

/// The nine definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the provider "engine.timeline", which registers the definitions.
void registerNodes();
/// Raises each player's fired keys of its latest step as "timelineEvent",
/// then "timelineFinished" when that step reached the end.
void poll(VisualScriptRuntime& runtime);
/// Adds the source "engine.timeline".
void addEventSource(VisualScriptRuntime& runtime);

} // namespace VisualScriptTimelineNodes

} // namespace quarn
