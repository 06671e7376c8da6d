#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The node library through which visual scripts drive an Animator: its
// parameters, cross-fades and speed, its current state, and the clip events
// and state changes it goes through. Main thread only.

namespace quarn {

namespace VisualScriptAnimationNodes {

/// The ten definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the provider "engine.animation", which registers the definitions.
void registerNodes();

/// The state each animator was last seen in, and the poll that saw it.
struct LastState {
    std::optional<std::string> state;
    uint64_t poll = 0;
};
struct EntityHash {
    std::size_t operator()(Entity e) const { return std::hash<uint64_t>()((uint64_t(e.generation) << 32) | e.index); }
};
struct SeenStates {
    std::unordered_map<Entity, LastState, EntityHash> entries;
    uint64_t polls = 0;
};
using SourceState = VisualScriptSourceState<SeenStates>;

/// Raises "animationEvent" for the clip events of each animator's latest
/// update, then "animationState" when it entered another state since the
/// last poll; the first state seen raises nothing.
void poll(VisualScriptRuntime& runtime, SourceState& state);
/// Adds the source "engine.animation" with a fresh, empty state.
void addEventSource(VisualScriptRuntime& runtime);

} // namespace VisualScriptAnimationNodes

} // namespace quarn
