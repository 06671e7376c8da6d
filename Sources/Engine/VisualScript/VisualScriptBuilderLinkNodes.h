#pragma once
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildView.h"
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The node library that links visual scripts to what a scene is put
// together from: path followers, the world's navigation, the game UI layer,
// the fade and dialogue keys of timelines and the layout of a
// conversation, with the sources of path follower and game UI events.
// Main thread only.

namespace quarn {

namespace VisualScriptBuilderLinkNodes {

/// The "engine.gameUI" source's memory: the layer it listens to and what
/// that layer delivered since the last poll.
class GameUIWatch {
public:
    /// Held weakly: a replaced layer is seen as a new one.
    std::weak_ptr<GameUILayer> layer;
    std::optional<GameUIListener> listener;
    std::vector<std::pair<UIBuildEvent, std::optional<Entity>>> queued;
};

/// The nineteen definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
std::vector<VisualScriptDefinitionRef> pathFollowerNodes();
std::vector<VisualScriptDefinitionRef> navigationNodes();
std::vector<VisualScriptDefinitionRef> gameUINodes();
std::vector<VisualScriptDefinitionRef> timelineNodes();
std::vector<VisualScriptDefinitionRef> dialogueNodes();
/// Adds the provider "engine.builderLinks", which registers the definitions.
void registerNodes();
/// Raises "pathFollower" for each event of the followers' latest step.
void pollPathFollowers(VisualScriptRuntime& runtime);
/// Follows the world's current layer, then raises "gameUI" for what it
/// delivered since the last poll.
void pollGameUI(VisualScriptRuntime& runtime, const std::shared_ptr<GameUIWatch>& watch);
/// Adds the sources "engine.pathFollower" and "engine.gameUI", in that order.
void addEventSource(VisualScriptRuntime& runtime);

} // namespace VisualScriptBuilderLinkNodes

} // namespace quarn
