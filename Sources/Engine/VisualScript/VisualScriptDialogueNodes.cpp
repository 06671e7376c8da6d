/*
 * Lets scripts run conversations and hear what they show. Nodes find the world's DialogueDirector,
 * and through it the runner of an entity's DialoguePlayer, and act on that runner directly. Events
 * take two routes, both ending in poll: dialogue events are queued by a listener on the director,
 * whereas lines, choices and endings are found by comparing each runner's state with the one last
 * delivered. Handlers may replace the director or change the players, so poll copies what it
 * raises and looks the director up again after running them.
 */
#include "Engine/VisualScript/VisualScriptDialogueNodes.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn::VisualScriptDialogueNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

constexpr const char* noDirectorMessage = "no dialogue system is running";
constexpr const char* unreadableMessage = "the DialoguePlayer's dialogue can't be read";

// The pin must keep the name "entity": runner() and the nodes that take this pin read the input
// under that name.
VisualScriptPin speakerPin() {
    return Support::dataPin("entity", T::entity,
                            {.doc = "The entity with the DialoguePlayer (unconnected: this entity or a child)"});
}

VisualScriptPin variableNamePin() {
    return Support::dataPin("name", T::string, {.required = true, .doc = "The variable's name"});
}

// Fixes the category, so the nodes made here are listed together under "Dialogue".
VisualScriptDefinitionRef talkAction(std::string id, std::string title, std::string doc,
                                     std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                     std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "Dialogue", std::move(doc)}, std::move(inputs),
                              std::move(outputs), std::move(run));
}

// `event` must equal the name given to Support::raise, such as "dialogueLine"; `id` only names the
// node.
VisualScriptDefinitionRef talkEvent(std::string id, std::string title, std::string doc, std::string event,
                                    std::vector<VisualScriptConfigKey> config, std::vector<VisualScriptPin> outputs) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Events", std::move(doc)}, K::event,
        std::move(config), std::move(event), std::vector<VisualScriptPin>{}, std::move(outputs));
}

// The reference is borrowed. Don't hold it across anything that runs handlers, since they may
// replace the dialogue system.
DialogueDirector& requireDirector(World& world) {
    DialogueDirector* director = dialogues(world);
    if (!director) throw VisualScriptError(noDirectorMessage);
    return *director;
}

// Falls back step by step to whatever names the speaker: the display name, then the speaker's own
// id if the name is empty, then the id written in the line if no speaker was resolved. An
// unresolved "guard" is thus shown as "guard".
std::string displaySpeaker(const std::optional<DialogueSpeaker>& speaker, const std::string& speakerID) {
    if (!speaker) return speakerID;
    return speaker->name.empty() ? speaker->id : speaker->name;
}

// Keeps the options' order, because a script picks one by its position in this list, counted from
// 0.
VisualScriptValue optionTexts(const DialogueChoices& choices) {
    VisualScriptArray::Items items;
    items.reserve(choices.options.size());
    for (const DialogueOption& option : choices.options) items.emplace_back(option.text);
    return VisualScriptValue(VisualScriptArray(std::move(items)));
}

// The way back from value(). Dialogue numbers are doubles, so an int 3 is stored as 3.0 and
// becomes an int again when read. Whatever is neither bool nor number is stored as its text.
DialogueValue dialogueValueOf(const VisualScriptValue& script) {
    using Kind = VisualScriptValue::Kind;
    switch (script.kind()) {
    case Kind::bool_: return DialogueValue(script.asBool());
    case Kind::int_:
    case Kind::float_: return DialogueValue(script.asDouble());
    default: return DialogueValue(script.asString());
    }
}

// True while there is something on screen. Each other state counts as not showing, which is what
// lets poll recognise an ending.
bool showing(const DialogueRunner::State& state) {
    return std::holds_alternative<DialogueLine>(state) || std::holds_alternative<DialogueChoices>(state);
}

/// Points the watch at the director: drops what the old one reported and
/// listens to the new one.
void attach(Watch& watch, const std::shared_ptr<Watch>& owner, DialogueDirector& director) {
    // The old director may still be alive, and would go on filling this queue unless its listener
    // were removed. If it is gone, there is nothing to detach from.
    if (std::shared_ptr<DialogueDirector> former = watch.director.lock(); former && watch.listener)
        former->removeListener(*watch.listener);
    watch.director = director.weak_from_this();
    // Queue, delivered states and settled inputs all describe the former director. Keeping the
    // states could hide a line of the new one that equals the last one delivered.
    watch.queued.clear();
    watch.states.clear();
    watch.settled.reset();
    // The director's listener holds the watch weakly, so it doesn't keep the watch alive after the
    // event source is dropped; from then on the listener does nothing.
    std::weak_ptr<Watch> weak = owner;
    // Only queues the event. Scripts don't run in the middle of the director's own work; poll
    // raises the queue later.
    watch.listener = director.onEvent([weak](Entity entity, const DialogueEvent& event) {
        if (std::shared_ptr<Watch> live = weak.lock()) live->queued.emplace_back(entity, event);
    });
}

// Picks the event from the state's type. Any state other than a line or choices is raised as
// "dialogueEnded", so the caller must first make sure that something was showing; this function
// can't tell an ending from a conversation that never began.
void raiseState(VisualScriptRuntime& runtime, Entity entity, const DialogueRunner::State& state) {
    if (const DialogueLine* line = std::get_if<DialogueLine>(&state)) {
        const VSEventOutput outputs[] = {{"speaker", displaySpeaker(line->speaker, line->speakerID)},
                                         {"text", line->text},
                                         {"node", line->node},
                                         {"entity", entity}};
        Support::raise("dialogueLine", entity, outputs, runtime);
    } else if (const DialogueChoices* choices = std::get_if<DialogueChoices>(&state)) {
        const VSEventOutput outputs[] = {
            {"prompt", choices->prompt}, {"options", optionTexts(*choices)}, {"node", choices->node}, {"entity", entity}};
        Support::raise("dialogueChoices", entity, outputs, runtime);
    } else {
        const VSEventOutput outputs[] = {{"entity", entity}};
        Support::raise("dialogueEnded", entity, outputs, runtime);
    }
}

} // namespace

// Gives whole numbers back as ints, so that a counter set to 3 reads as 3 and not as a float,
// while 2.5 stays a float. The limit of 1e15 keeps the cast well inside int64_t and the range
// where doubles hold whole numbers exactly; larger values, infinities and NaN stay floats.
VisualScriptValue value(const DialogueValue& dialogue) {
    if (const bool* flag = dialogue.asBool()) return VisualScriptValue(*flag);
    if (const std::string* text = dialogue.asText()) return VisualScriptValue(*text);
    // Dereferenced without a test, on the premise that a value which is neither bool nor text is a
    // number. A further kind of dialogue value would need its own case above.
    const double number = *dialogue.asNumber();
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15)
        return VisualScriptValue(int64_t(number));
    return VisualScriptValue(number);
}

// The common way from a node's "entity" input to its conversation. Each step fails as a script
// error of its own, so callers can use the result without a null check.
std::shared_ptr<DialogueRunner> runner(const VisualScriptNodeContext& context) {
    DialogueDirector& director = requireDirector(context.world());
    const Entity entity = Support::entity<DialoguePlayer>(context, "entity");
    std::shared_ptr<DialogueRunner> found = director.runner(entity);
    if (!found) throw VisualScriptError(unreadableMessage);
    return found;
}

std::vector<VisualScriptDefinitionRef> definitions() {
    const VisualScriptConfigKey anyEntity{
        .name = "anyEntity",
        .type = T::bool_,
        .doc = "Hear every entity's events (default: only this entity's and its children's)"};
    return {
        talkAction("dialogue.start", "Start Dialogue",
                   "Starts `entity`'s conversation (its DialoguePlayer) at `node` (empty: the component's start node "
                   "or the dialogue's start) and shows it.",
                   {speakerPin(), Support::dataPin("node", T::string)}, {Support::dataPin("active", T::bool_)},
                   [](Context& c) {
                       DialogueDirector& director = requireDirector(c.world());
                       const Entity entity = Support::entity<DialoguePlayer>(c, "entity");
                       const std::string node = c.stringInput("node");
                       // An empty `node` is passed as nullopt, which leaves the choice of the
                       // starting node to the director instead of asking for a node with an empty
                       // name.
                       std::shared_ptr<DialogueRunner> started =
                           director.start(entity, node.empty() ? std::nullopt : std::optional<std::string>(node));
                       if (!started) throw VisualScriptError(unreadableMessage);
                       // Asked of the runner and not assumed, so a conversation that is already
                       // over after starting reports false.
                       c.set("active", VisualScriptValue(started->isActive()));
                   }),
        talkAction("dialogue.advance", "Advance Dialogue",
                   "Moves `entity`'s conversation past the line on screen (as the player clicking).", {speakerPin()},
                   {}, [](Context& c) { runner(c)->advance(); }),
        talkAction("dialogue.choose", "Choose Dialogue Option",
                   "Picks option `option` (from 0, as listed on screen) of `entity`'s conversation; `chosen` is false "
                   "when no such option is shown.",
                   {speakerPin(), Support::dataPin("option", T::int_)}, {Support::dataPin("chosen", T::bool_)},
                   [](Context& c) {
                       std::shared_ptr<DialogueRunner> found = runner(c);
                       c.set("chosen", VisualScriptValue(found->choose(c.intInput("option"))));
                   }),
        talkAction("dialogue.stop", "Stop Dialogue",
                   "Ends `entity`'s conversation (unconnected and without a DialoguePlayer: the one on screen).",
                   {speakerPin()}, {},
                   [](Context& c) {
                       // Doesn't go through runner(), since a missing DialoguePlayer is allowed
                       // here. A player that is found is stopped; a connected entity without one
                       // is an error; with the pin unconnected, nullopt asks the director to stop
                       // the conversation on screen.
                       DialogueDirector& director = requireDirector(c.world());
                       const Entity start = c.liveEntity("entity");
                       if (std::optional<Entity> found = Support::find<DialoguePlayer>(start, c.world()))
                           director.stop(*found);
                       else if (c.isConnected("entity"))
                           throw VisualScriptError("the entity has no DialoguePlayer");
                       else
                           director.stop(std::nullopt);
                   }),
        Support::pure(
            "dialogue.getVariable", "Get Dialogue Variable", "Dialogue",
            "A dialogue variable: from `entity`'s conversation when connected, else the value shared by "
            "every dialogue (set by any of them).",
            {variableNamePin(), Support::dataPin("entity", T::entity, {.doc = "Unconnected: the shared value"})},
            {Support::dataPin("value", T::any), Support::dataPin("found", T::bool_)},
            [](Context& c) {
                DialogueDirector& director = requireDirector(c.world());
                const std::string name = c.stringInput("name");
                std::optional<DialogueValue> found;
                // A connected entity limits the search to its own conversation, and a name missing
                // there is not looked up in the shared values.
                if (c.isConnected("entity")) {
                    found = runner(c)->variable(name);
                } else {
                    // The shared value wins. Only if there is none is the active conversation
                    // asked, so a variable known just to that conversation can still be read
                    // without connecting an entity.
                    found = director.variable(name);
                    if (!found)
                        if (std::shared_ptr<DialogueRunner> active = director.activeRunner())
                            found = active->variable(name);
                }
                // A missing variable gives a default value and `found` false; `found` is the
                // output to test.
                c.set("value", found ? value(*found) : VisualScriptValue());
                c.set("found", VisualScriptValue(found.has_value()));
            }),
        talkAction("dialogue.setVariable", "Set Dialogue Variable",
                   "Sets a dialogue variable (numbers, bools, text): in `entity`'s conversation when connected, else "
                   "in every dialogue and the shared store.",
                   {variableNamePin(), Support::dataPin("value", T::any),
                    Support::dataPin("entity", T::entity, {.doc = "Unconnected: every dialogue"})},
                   {},
                   [](Context& c) {
                       const std::string name = c.stringInput("name");
                       // Converted once, before the target is chosen, so both branches store the
                       // same value.
                       const DialogueValue stored = dialogueValueOf(c.input("value"));
                       if (c.isConnected("entity"))
                           runner(c)->setVariable(name, stored);
                       else
                           requireDirector(c.world()).setVariable(name, stored);
                   }),
        Support::pure("dialogue.state", "Dialogue State", "Dialogue",
                      "What `entity`'s conversation shows: whether it is going, the speaker and line (or the choice "
                      "prompt) and the options' text.",
                      {speakerPin()},
                      {Support::dataPin("active", T::bool_), Support::dataPin("speaker", T::string),
                       Support::dataPin("text", T::string), Support::dataPin("options", T::array),
                       Support::dataPin("node", T::string)},
                      [](Context& c) {
                          assertMainThread("dialogue.state");
                          // The shared pointer keeps the runner alive while `line` and `choices`
                          // point into it. Their texts are copied into locals before any output is
                          // set.
                          std::shared_ptr<DialogueRunner> found = runner(c);
                          bool active = false;
                          std::string speaker, text;
                          // Begins as an empty array, so `options` is an array even while a line
                          // is on screen or nothing is.
                          VisualScriptValue options{VisualScriptArray()};
                          if (const DialogueLine* line = found->line()) {
                              active = true;
                              speaker = displaySpeaker(line->speaker, line->speakerID);
                              text = line->text;
                          } else if (const DialogueChoices* choices = found->choices()) {
                              active = true;
                              speaker = displaySpeaker(choices->speaker, choices->speakerID);
                              text = choices->prompt;
                              options = optionTexts(*choices);
                          }
                          c.set("active", VisualScriptValue(active));
                          c.set("speaker", VisualScriptValue(std::move(speaker)));
                          c.set("text", VisualScriptValue(std::move(text)));
                          c.set("options", std::move(options));
                          // Set whether or not the conversation is active; a runner without a
                          // current node gives an empty text.
                          c.set("node", VisualScriptValue(found->currentNode().value_or(std::string())));
                      }),
        talkEvent("event.dialogueEvent", "On Dialogue Event",
                  "Runs when this entity's conversation reaches an `event` node (config name; empty: any). `args` "
                  "holds the node's arguments.",
                  "dialogueEvent",
                  {{.name = "name", .type = T::string, .doc = "The event's name (empty: any)"}, anyEntity},
                  {Support::dataPin("name", T::string), Support::dataPin("args", T::map),
                   Support::dataPin("entity", T::entity)}),
        talkEvent("event.dialogueLine", "On Dialogue Line", "Runs when this entity's conversation shows a line.",
                  "dialogueLine", {anyEntity},
                  {Support::dataPin("speaker", T::string), Support::dataPin("text", T::string),
                   Support::dataPin("node", T::string), Support::dataPin("entity", T::entity)}),
        talkEvent("event.dialogueChoices", "On Dialogue Choices",
                  "Runs when this entity's conversation shows options (`options`: their text).", "dialogueChoices",
                  {anyEntity},
                  {Support::dataPin("prompt", T::string), Support::dataPin("options", T::array),
                   Support::dataPin("node", T::string), Support::dataPin("entity", T::entity)}),
        talkEvent("event.dialogueEnded", "On Dialogue Ended",
                  "Runs when this entity's conversation finishes or is stopped.", "dialogueEnded", {anyEntity},
                  {Support::dataPin("entity", T::entity)}),
    };
}

void registerNodes() {
    VisualScriptNodes::addProvider("engine.dialogue", [] { VisualScriptNodes::registerNodes(definitions()); });
}

namespace {

// Gathers the revisions that the state pass in poll depends on, so that an unchanged set means the
// pass can be skipped. If the pass comes to depend on something else, it must be added here, or
// changes to it would go unnoticed. The state revision is asked of the class and not of one
// runner, so a change in any runner brings on a full pass.
Watch::Inputs pollInputs(const World& world, const DialogueDirector& director, const AssetDatabase* database) {
    Watch::Inputs inputs{.director = &director,
                         .runners = director.runnersRevision(),
                         .states = DialogueRunner::latestStateRevision(),
                         .database = database};
    // A world without a store for the component leaves these fields at their defaults. The
    // identity is kept beside the write count so that another store with the same count still
    // looks different.
    if (const ComponentStore<DialoguePlayer>* store = world.existingStore<DialoguePlayer>()) {
        inputs.store = store->identity();
        inputs.storeWrites = store->writeCount();
    }
    if (database) {
        inputs.records = database->recordsRevision();
        inputs.loads = database->revision();
    }
    return inputs;
}

} // namespace

// Works in two stages: first the queued dialogue events, then the states of all players. Takes the
// shared pointer and not a reference because attach needs it to give the listener a weak one.
void poll(VisualScriptRuntime& runtime, const std::shared_ptr<Watch>& owner) {
    assertMainThread("VisualScriptDialogueNodes.poll");
    Watch& watch = *owner;
    World& world = runtime.world;
    DialogueDirector* director = dialogues(world);
    if (!director) return;
    // True on the first poll too, as a new watch knows no director. Attaching comes before the
    // test for instances, so the listener is in place even while no script runs.
    if (watch.director.lock().get() != director) attach(watch, owner, *director);
    // Queued events are dropped, so that a script started later doesn't hear old ones. The
    // delivered states stay as they are.
    if (runtime.instances.empty()) {
        watch.queued.clear();
        return;
    }

    if (!watch.queued.empty()) {
        // Moved out because handlers can make the director report more events, which would grow
        // the queue during the loop. Those wait in the emptied queue for a later poll.
        std::vector<std::pair<Entity, DialogueEvent>> events = std::move(watch.queued);
        watch.queued.clear();
        for (const auto& [entity, event] : events) {
            VisualScriptMap::Entries args;
            for (const auto& [key, json] : event.args) args.emplace(key, VisualScriptValue::fromJSON(json));
            const VSEventOutput outputs[] = {
                {"name", event.name}, {"args", VisualScriptMap(std::move(args))}, {"entity", entity}};
            // Matches the node's "name" setting against the event's name. The captured reference
            // is good for this call only.
            Support::raise("dialogueEvent", entity, outputs, runtime, [&event](const VSCompiledNodeView& view) {
                return Support::nameMatches(view.source(), event.name, "name");
            });
        }
        // A handler may have replaced the dialogue system.
        director = dialogues(world);
        // After a replacement the rest of this poll would mix two directors, so it stops; the next
        // poll attaches to the new one.
        if (!director || watch.director.lock().get() != director) return;
    }

    // Asked once, and again after handlers ran.
    std::shared_ptr<AssetDatabase> database = director->assets ? director->assets() : nullptr;
    // Taken before the pass and compared again after it. Whatever a handler changes in between
    // makes the two differ, so the pass isn't marked as settled.
    const Watch::Inputs inputs = pollInputs(world, *director, database.get());
    if (watch.settled == inputs) return;
    // Cleared up front, so that leaving the pass early makes the next poll do it in full.
    watch.settled.reset();
    // A pass settles only if there was a database and each player had a runner. Otherwise later
    // polls keep trying, even when none of the inputs move.
    bool everyRunner = database != nullptr;

    // Taken first: handlers may add or remove players.
    watch.players.clear();
    world.query<DialoguePlayer>([&](Entity entity, const DialoguePlayer&) { watch.players.push_back(entity); });
    // Counts the players that have an entry in `states`. If it falls short of the map's size at
    // the end, some entries belong to entities that lost their player.
    size_t kept = 0;
    for (const Entity entity : watch.players) {
        const DialogueRunner* found = director->lendRunner(entity, database);
        auto previous = watch.states.find(entity);
        if (!found) {
            // The player still exists, so its entry is counted and kept. If its runner comes back
            // in the same state, that state isn't raised a second time.
            kept += previous != watch.states.end() ? 1 : 0;
            everyRunner = false;
            continue;
        }
        ++kept;
        const DialogueRunner::State& state = found->state();
        const uint64_t revision = found->stateRevision();
        // An equal revision settles it cheaply; otherwise the states themselves are compared. If
        // the revision went from 4 to 6 but the same line is shown, only the number is updated and
        // nothing is raised.
        if (previous != watch.states.end() &&
            (previous->second.revision == revision || previous->second.state == state)) {
            previous->second.revision = revision;
            continue;
        }
        // Must be worked out before the entry is overwritten below.
        const bool wasShowing = previous != watch.states.end() && showing(previous->second.state);
        // A copy, because `state` refers into the runner, and a handler may advance the
        // conversation or remove the player while the outputs are in use.
        DialogueRunner::State delivered = state;
        // Recorded before raising, so a handler that polls again doesn't deliver the same state
        // twice.
        if (previous != watch.states.end()) previous->second = {delivered, revision};
        else watch.states.emplace(entity, Watch::Delivered{delivered, revision});
        // A player that was never started is recorded silently. An ending is raised only if the
        // last delivered state was a line or choices.
        if (showing(delivered) || wasShowing) {
            raiseState(runtime, entity, delivered);
            database = director->assets ? director->assets() : nullptr;
        }
        // A handler may have replaced the dialogue system.
        director = dialogues(world);
        if (!director || watch.director.lock().get() != director) return;
    }

    // Nothing a handler did moved the inputs: the next poll may skip.
    if (everyRunner && pollInputs(world, *director, database.get()) == inputs) watch.settled = inputs;

    // Entries of entities that no longer hold a player go.
    if (kept == watch.states.size()) return;
    // Sorted copy of the players, so that each entry can be checked with a binary search instead
    // of a walk through the whole list.
    watch.sortedPlayers.assign(watch.players.begin(), watch.players.end());
    // Sort and search must use the same order. The generation counts as well as the index, so an
    // entity that reuses the index of a dead one doesn't keep that one's entry alive.
    const auto before = [](Entity a, Entity b) {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    };
    std::sort(watch.sortedPlayers.begin(), watch.sortedPlayers.end(), before);
    std::erase_if(watch.states, [&](const auto& entry) {
        return !std::binary_search(watch.sortedPlayers.begin(), watch.sortedPlayers.end(), entry.first, before);
    });
}

// The watch starts empty and is attached by the first poll that finds a director. Unlike a combat
// watch it marks nothing as delivered, so a line already on screen at that point is still raised
// once scripts are running. The stored function is what owns the watch.
void addEventSource(VisualScriptRuntime& runtime) {
    assertMainThread("VisualScriptDialogueNodes.addEventSource");
    auto watch = std::make_shared<Watch>();
    runtime.addEventSource("engine.dialogue", [watch](VisualScriptRuntime& polled) { poll(polled, watch); });
}

} // namespace quarn::VisualScriptDialogueNodes
