#pragma once
#include "Engine/VisualScript/VisualScriptEngineSupport.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The node library through which visual scripts start, advance, answer and
// stop the conversations of entities with a `DialoguePlayer`, read and
// write dialogue variables, read what a conversation shows, and hear its
// events, lines, choices and ends. Main thread only.

namespace quarn {

namespace VisualScriptDialogueNodes {

/// The source's memory: the director it listens to, what that director
/// reported since the last poll, and the last state delivered per entity.
class Watch {
public:
    /// Held weakly: a replaced dialogue system is seen as a new one.
    std::weak_ptr<DialogueDirector> director;
    std::optional<DialogueListener> listener;
    std::vector<std::pair<Entity, DialogueEvent>> queued;
    /// The state delivered, with the runner's revision of it.
    struct Delivered {
        DialogueRunner::State state;
        uint64_t revision = 0;
    };
    std::unordered_map<Entity, Delivered> states;

    /// Reused from poll to poll, so an unchanged world allocates nothing.
    std::vector<Entity> players;
    std::vector<Entity> sortedPlayers;

    /// What a poll's outcome depends on: the players' store, the director's
    /// runners, every runner's state and the database's records and loads.
    struct Inputs {
        const void* director = nullptr;
        uint64_t store = 0, storeWrites = 0;
        uint64_t runners = 0, states = 0;
        const void* database = nullptr;
        int64_t records = -1, loads = -1;
        bool operator==(const Inputs&) const = default;
    };
    /// Set after a poll that found every player's runner and saw none of its
    /// inputs move while it ran: while they stand, a poll would deliver
    /// nothing.
    std::optional<Inputs> settled;
};

/// The eleven definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the provider "engine.dialogue", which registers the definitions.
void registerNodes();
/// The runner of the node's "entity" input (or its first descendant with a
/// `DialoguePlayer`); throws the node's message when there is none.
std::shared_ptr<DialogueRunner> runner(const VisualScriptNodeContext& context);
/// A whole number below 1e15 in magnitude as an int, any other number as a
/// float, a bool and a text as themselves.
VisualScriptValue value(const DialogueValue& dialogue);
/// Raises what the world's dialogue system did since the last poll: its
/// events first, then at most one line, choices or end per conversation.
void poll(VisualScriptRuntime& runtime, const std::shared_ptr<Watch>& watch);
/// Adds the source "engine.dialogue" with a fresh watch.
void addEventSource(VisualScriptRuntime& runtime);

} // namespace VisualScriptDialogueNodes

} // namespace quarn
