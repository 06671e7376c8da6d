#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"
#include "EngineScene/Gameplay/CombatState.h"

#include <cstdint>
#include <memory>
#include <vector>

// The node library through which visual scripts deal and heal damage, read
// health, freeze time, shake the camera, drive interactables and hear hits,
// deaths and interactions. Main thread only.

namespace quarn {

class InteractionSystem;

namespace VisualScriptCombatNodes {

/// The source's cursors over the combat log and the interaction log.
class Watch {
public:
    /// Hits up to this sequence were delivered.
    int64_t hits = 0;
    /// Interactions of `interaction` up to this sequence were delivered.
    int64_t uses = 0;
    /// The interaction system `uses` counts in; held weakly, so a rebuilt
    /// gameplay is seen as a new one.
    std::weak_ptr<InteractionSystem> interaction;
    /// The hits of the poll in hand, reused from poll to poll.
    std::vector<HitEvent> taken;
};

/// The twelve definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
/// The ten outputs of "event.hit" and "event.hitDealt", made afresh.
std::vector<VisualScriptPin> hitOutputs();
/// Adds the provider "engine.combat", which registers the definitions.
void registerNodes();
/// A watch whose cursors stand at the newest hit and interaction of the
/// runtime's world, so nothing logged before is delivered.
std::shared_ptr<Watch> makeWatch(World& world);
/// Raises what the logs gained since the watch's cursors: interactions
/// first, then per hit "hit", "hitDealt" and "death".
void poll(VisualScriptRuntime& runtime, Watch& watch);
/// Adds the source "engine.combat" with a fresh watch.
void addEventSource(VisualScriptRuntime& runtime);

} // namespace VisualScriptCombatNodes

} // namespace quarn
