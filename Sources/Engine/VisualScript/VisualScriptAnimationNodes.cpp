/*
 * Defines the script nodes that drive and read an Animator, and the event source that tells
 * scripts what Animators did. Action and pure nodes work on the world directly when they run. The
 * event nodes only declare a name, a filter and outputs; `poll` compares each Animator with what
 * it saw last time and raises those events. The names used in `definitions` and in `poll` must
 * therefore stay the same. A runtime hears the events only after `addEventSource` has been called
 * for it.
 */
#include "Engine/VisualScript/VisualScriptAnimationNodes.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"

#include "EngineAssets/Animator/Animator.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace quarn::VisualScriptAnimationNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

constexpr std::string_view anyEntityDoc = "Hear every entity's events (default: only this entity's and its children's)";

const VisualScriptPin& parameterPin() {
    static const VisualScriptPin pin{
        .name = "parameter", .type = T::string, .required = true, .doc = "The Animator parameter's name"};
    return pin;
}

VisualScriptDefinitionRef animatorAction(std::string id, std::string title, std::string doc,
                                         std::vector<VisualScriptPin> inputs, std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "Animation", std::move(doc)}, std::move(inputs), {},
                              std::move(run));
}

// The `event` text must equal the name `poll` raises, and `filterKey` the config key its matcher
// reads, or the node never hears anything. The output pins must likewise carry the names `poll`
// fills in.
VisualScriptDefinitionRef animatorEvent(std::string id, std::string title, std::string doc, std::string event,
                                        std::string filterKey, std::string filterDoc,
                                        std::vector<VisualScriptPin> outputs) {
    std::vector<VisualScriptConfigKey> config{
        {.name = std::move(filterKey), .type = T::string, .doc = std::move(filterDoc)},
        {.name = "anyEntity", .type = T::bool_, .doc = std::string(anyEntityDoc)}};
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Events", std::move(doc)}, K::event,
        std::move(config), std::move(event), std::vector<VisualScriptPin>{}, std::move(outputs));
}

/// Copies the animator out, changes the copy and stores it back while the
/// entity still holds one.
template <class Change> void editAnimator(Context& context, Entity entity, Change&& change) {
    context.world().modify<Animator>(entity, std::forward<Change>(change));
}

/// The current state's name in the state machine, without a copy.
const std::string* currentStateName(const Animator& animator) {
    // The last playback stands for the current state. The result is null without a playback or
    // when its index lies outside the state list. It points into the state machine, so callers
    // copy the name if they need it after the Animator may have changed.
    if (animator.playbacks.empty()) return nullptr;
    const int64_t state = animator.playbacks.back().state;
    const std::vector<AnimationState>& states = animator.stateMachine().states;
    if (state < 0 || state >= int64_t(states.size())) return nullptr;
    return &states[std::size_t(state)].name;
}

// Owns copies of everything an event needs, because it is used after the walk over the Animators
// has ended. `entered` is empty when only clip events fired, and `previous` has meaning only when
// `entered` is set.
struct AnimationRecord {
    Entity entity;
    std::vector<FiredAnimationEvent> events;
    std::optional<std::string> entered;
    std::string previous;
};

} // namespace

std::vector<VisualScriptDefinitionRef> definitions() {
    const VisualScriptPin& entity = Support::entityPin();
    const VisualScriptPin& parameter = parameterPin();
    return {
        animatorAction("animator.setFloat", "Set Animator Float",
                       "Sets the float parameter `parameter` of `entity`'s Animator (blend spaces and transitions "
                       "read it).",
                       {entity, parameter, Support::dataPin("value", T::float_)},
                       [](Context& c) {
                           const std::string name = c.stringInput("parameter");
                           const float value = c.floatInput("value");
                           const Entity target = Support::entity<Animator>(c, "entity");
                           // A non-finite number would reach blend spaces and transitions.
                           if (!std::isfinite(value)) return;
                           editAnimator(c, target, [&](Animator& a) { a.setFloat(name, value); });
                       }),
        animatorAction("animator.setBool", "Set Animator Bool",
                       "Sets the bool parameter `parameter` of `entity`'s Animator.",
                       {entity, parameter, Support::dataPin("value", T::bool_)},
                       [](Context& c) {
                           const std::string name = c.stringInput("parameter");
                           const bool value = c.boolInput("value");
                           const Entity target = Support::entity<Animator>(c, "entity");
                           editAnimator(c, target, [&](Animator& a) { a.setBool(name, value); });
                       }),
        animatorAction("animator.setTrigger", "Set Animator Trigger",
                       "Sets the trigger `parameter` of `entity`'s Animator; the transition that tests it clears it.",
                       {entity, parameter},
                       [](Context& c) {
                           const std::string name = c.stringInput("parameter");
                           const Entity target = Support::entity<Animator>(c, "entity");
                           editAnimator(c, target, [&](Animator& a) { a.setTrigger(name); });
                       }),
        animatorAction("animator.resetTrigger", "Reset Animator Trigger",
                       "Clears the trigger `parameter` of `entity`'s Animator.", {entity, parameter},
                       [](Context& c) {
                           const std::string name = c.stringInput("parameter");
                           const Entity target = Support::entity<Animator>(c, "entity");
                           editAnimator(c, target, [&](Animator& a) { a.resetTrigger(name); });
                       }),
        animatorAction("animator.play", "Play Animator State",
                       "Crossfades `entity`'s Animator to the state `state` over `fade` seconds (0: cut).",
                       {entity, Support::dataPin("state", T::string, {.required = true}),
                        Support::dataPin("fade", T::float_, {.defaultValue = VisualScriptValue(0.25)})},
                       [](Context& c) {
                           const Entity target = Support::entity<Animator>(c, "entity");
                           const std::string state = c.stringInput("state");
                           float fade = c.floatInput("fade");
                           // Zero, negative and non-finite fades all become 0, a cut. Unlike a bad
                           // value in the float node, a bad fade still lets the state change
                           // happen.
                           if (!(fade > 0) || !std::isfinite(fade)) fade = 0;
                           // Checked ahead of the edit, so an unknown state name stops the node
                           // with an error and leaves the Animator as it was. A missing Animator
                           // ends in the same error.
                           const Animator* animator = c.world().find<Animator>(target);
                           if (!animator || !animator->stateMachine().index(state))
                               throw VisualScriptError("the Animator has no state '" + state + "'");
                           editAnimator(c, target, [&](Animator& a) { a.play(state, fade, 0); });
                       }),
        animatorAction("animator.setSpeed", "Set Animator Speed",
                       "Sets `entity`'s Animator playback speed (1: normal, 0: frozen).",
                       {entity, Support::dataPin("speed", T::float_, {.defaultValue = VisualScriptValue(1.0)})},
                       [](Context& c) {
                           const float speed = c.floatInput("speed");
                           const Entity target = Support::entity<Animator>(c, "entity");
                           // Only non-finite speeds are refused, and the Animator then keeps its
                           // old speed. Zero and negative numbers are passed on.
                           if (!std::isfinite(speed)) return;
                           editAnimator(c, target, [&](Animator& a) { a.speed = speed; });
                       }),
        Support::pure("animator.state", "Animator State", "Animation",
                      "`entity`'s Animator: the current state, how far through it (0...1 per loop) and whether it "
                      "is crossfading.",
                      {entity},
                      {Support::dataPin("state", T::string), Support::dataPin("normalizedTime", T::float_),
                       Support::dataPin("inTransition", T::bool_)},
                      [](Context& c) {
                          const Entity target = Support::entity<Animator>(c, "entity");
                          // The pointer is dereferenced at once, so this relies on
                          // `Support::entity<Animator>` yielding an entity that holds an Animator.
                          // The reference is only read, and no copy of the Animator is made.
                          const Animator& a = *c.world().find<Animator>(target);
                          const std::string* state = currentStateName(a);
                          // An Animator without a current state gives an empty name, not an error.
                          c.set("state", VisualScriptValue(state ? *state : std::string()));
                          c.set("normalizedTime", VisualScriptValue(double(a.normalizedTime())));
                          c.set("inTransition", VisualScriptValue(a.isInTransition()));
                      }),
        Support::pure("animator.getParameter", "Get Animator Parameter", "Animation",
                      "The value of `entity`'s Animator parameter `parameter` as a number and as a bool (triggers: "
                      "whether set).",
                      {entity, parameter},
                      {Support::dataPin("value", T::float_), Support::dataPin("on", T::bool_),
                       Support::dataPin("found", T::bool_)},
                      [](Context& c) {
                          const Entity target = Support::entity<Animator>(c, "entity");
                          const std::string name = c.stringInput("parameter");
                          const Animator& a = *c.world().find<Animator>(target);
                          double value = 0;
                          bool on = false, found = false;
                          // Both outputs are filled whatever the parameter's type. A float of 0.5
                          // gives value 0.5 and on true, a bool that is true gives 1 and true, and
                          // a trigger that is not set gives 0 and false. An unknown name gives 0
                          // and false with `found` false, which tells it apart from a real zero.
                          if (auto p = a.parameters.find(name); p != a.parameters.end()) {
                              found = true;
                              if (const float* f = p->second.asFloat()) {
                                  value = *f;
                                  on = *f != 0;
                              } else if (const bool* b = p->second.asBool()) {
                                  on = *b;
                              } else if (const AnimationParameter::Trigger* t = p->second.asTrigger()) {
                                  on = t->isSet;
                              }
                              // A float has already supplied its own number; the other types get
                              // theirs from `on`.
                              if (!p->second.asFloat()) value = on ? 1 : 0;
                          }
                          c.set("value", VisualScriptValue(value));
                          c.set("on", VisualScriptValue(on));
                          c.set("found", VisualScriptValue(found));
                      }),
        animatorEvent("event.animationEvent", "On Animation Event",
                      "Runs when an Animator on this entity (or a child) passes a clip event (config name; empty: "
                      "any). `state` is the state playing it.",
                      "animationEvent", "name", "The clip event's name (empty: any)",
                      {Support::dataPin("name", T::string), Support::dataPin("state", T::string),
                       Support::dataPin("entity", T::entity)}),
        animatorEvent("event.animationState", "On Animation State Entered",
                      "Runs when an Animator on this entity (or a child) moves to another state (config state; "
                      "empty: any).",
                      "animationState", "state", "The state's name (empty: any)",
                      {Support::dataPin("state", T::string), Support::dataPin("previous", T::string),
                       Support::dataPin("entity", T::entity)}),
    };
}

void registerNodes() {
    // The definitions are built when the provider runs, not when it is added.
    VisualScriptNodes::addProvider("engine.animation", [] { VisualScriptNodes::registerNodes(definitions()); });
}

// Works in two passes: the walk over the Animators only collects records, and the events are
// raised once it is over. `state` carries the last seen state names from one call to the next, so
// the same object has to be passed each time for the same runtime.
void poll(VisualScriptRuntime& runtime, SourceState& state) {
    World& world = runtime.world;
    SeenStates& seen = state.value;
    // With no script to listen or no Animator to watch, the memory is dropped. The next poll that
    // finds both treats each state as first seen and raises no entry event for it.
    if (runtime.instances.empty() || world.count<Animator>() == 0) {
        seen.entries.clear();
        return;
    }
    // Counts only the polls that really walk the Animators, since the early return comes first.
    ++Support::sourceCounters().storeWalks;
    // A fresh number per poll marks the entries touched this time, so stale ones can be told apart
    // without a second set of entities.
    const uint64_t stamp = ++seen.polls;
    std::vector<AnimationRecord> records;
    // Each visited Animator has an entry in the map, so a map larger than this count must hold
    // entries of Animators that are gone. With 5 entries and 4 visits one is stale; with equal
    // numbers the search for stale entries is skipped.
    std::size_t visited = 0;
    world.query<Animator>([&](Entity entity, const Animator& animator) {
        ++visited;
        const std::string* current = currentStateName(animator);
        // Creates an entry with no state the first time an entity is seen.
        LastState& last = seen.entries[entity];
        last.poll = stamp;
        // Without a current state the remembered name is kept, so a different state that appears
        // later still counts as a change from it.
        if (current) {
            // States are compared by name between polls. Going from Idle to Run gives entered
            // "Run" and previous "Idle", while Idle to Run and back to Idle between two polls goes
            // unnoticed.
            if (last.state && *last.state != *current) {
                // This one record carries the clip events along with the change. The return below
                // keeps the same events from being recorded again at the end of the callback.
                records.push_back({entity, animator.events, *current, *last.state});
                *last.state = *current;
                return;
            }
            // The first state seen is recorded without an event.
            if (!last.state) last.state = *current;
        }
        // Reached when the state did not change, was seen for the first time or does not exist;
        // clip events are passed on in all three cases.
        if (!animator.events.empty()) records.push_back({entity, animator.events, std::nullopt, {}});
    });
    // Animators gone since the last poll leave the map.
    if (seen.entries.size() > visited)
        std::erase_if(seen.entries, [stamp](const auto& item) { return item.second.poll != stamp; });
    // The walk is over and the records hold copies, so scripts that run from here may change or
    // remove Animators without disturbing this loop. For one entity the clip events come before
    // the entry into the new state.
    for (const AnimationRecord& record : records) {
        for (const FiredAnimationEvent& event : record.events) {
            const VSEventOutput outputs[] = {
                {"name", event.name}, {"state", event.state}, {"entity", record.entity}};
            // The matcher is asked about a compiled node and compares its `name` config with this
            // event's name, so nodes filtered to another clip event stay silent.
            Support::raise("animationEvent", record.entity, outputs, runtime, [&event](const VSCompiledNodeView& view) {
                return Support::nameMatches(view.source(), event.name, "name");
            });
        }
        if (record.entered) {
            const VSEventOutput outputs[] = {
                {"state", *record.entered}, {"previous", record.previous}, {"entity", record.entity}};
            const std::string& entered = *record.entered;
            // Filters on the `state` config, and on the state entered, not the one left.
            Support::raise("animationState", record.entity, outputs, runtime, [&entered](const VSCompiledNodeView& view) {
                return Support::nameMatches(view.source(), entered, "state");
            });
        }
    }
}

void addEventSource(VisualScriptRuntime& runtime) {
    // The callback shares ownership of this state, so it lives as long as the callback does. Each
    // call makes a new one, which keeps the memories of different runtimes apart.
    auto state = std::make_shared<SourceState>();
    runtime.addEventSource("engine.animation", [state](VisualScriptRuntime& r) { poll(r, *state); });
}

} // namespace quarn::VisualScriptAnimationNodes
