/*
 * Defines the combat and interaction nodes and feeds their event nodes. Action and pure nodes call
 * into the world and the gameplay systems when a script runs them, while event nodes are driven
 * from the other end: a polled source reads the combat and interaction logs past the cursors in
 * its Watch and raises what is new. A script that deals damage therefore doesn't run the hit
 * handlers itself; they run when the log is next polled. Event, output and config names are plain
 * strings shared by the definitions and the raising code, so both sides must change together.
 */
#include "Engine/VisualScript/VisualScriptCombatNodes.h"

#include "Engine/Gameplay/Gameplay.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Interaction/Interactable.h"

#include <algorithm>
#include <utility>

namespace quarn::VisualScriptCombatNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

constexpr const char* noGameplayMessage = "no gameplay systems are running (play mode adds them)";

VisualScriptConfigKey anyEntityKey() {
    return {.name = "anyEntity",
            .type = T::bool_,
            .doc = "Hear every entity's events (default: only this entity's and its children's)"};
}

// The key's name must stay "type": raiseHit's filter looks the setting up under that name.
VisualScriptConfigKey damageTypeKey() {
    return {.name = "type", .type = T::string, .doc = "Only hits of this damage type (empty: any)"};
}

// `event` is the name the raising code uses ("hit", "death"), while `id` names the node itself
// ("event.hit"). Event nodes get an empty input list, since their data comes only from what is
// raised.
VisualScriptDefinitionRef combatEvent(std::string id, std::string title, std::string doc, std::string event,
                                      std::vector<VisualScriptConfigKey> config, std::vector<VisualScriptPin> outputs) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Events", std::move(doc)}, K::event,
        std::move(config), std::move(event), std::vector<VisualScriptPin>{}, std::move(outputs));
}

VisualScriptDefinitionRef combatAction(std::string id, std::string title, std::string category, std::string doc,
                                       std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                       std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), std::move(category), std::move(doc)},
                              std::move(inputs), std::move(outputs), std::move(run));
}

// Returns shared ownership, so the systems outlive the caller's use of them even if the world lets
// go of them meanwhile. Nodes that can't work without gameplay call this and fail with a script
// error; those that can do without call gameplay() and test the result.
std::shared_ptr<GameplaySystems> requireGameplay(const World& world) {
    std::shared_ptr<GameplaySystems> systems = gameplay(world);
    if (!systems) throw VisualScriptError(noGameplayMessage);
    return systems;
}

/// The interaction system of the gameplay, sharing its owner's life.
std::shared_ptr<InteractionSystem> interactionOf(const std::shared_ptr<GameplaySystems>& systems) {
    // The aliasing constructor points at the interaction system but counts references on the
    // GameplaySystems that holds it. A weak pointer made from the result thus expires with the
    // whole gameplay, which is how Watch notices a rebuilt one. No systems give a null pointer.
    if (!systems) return {};
    return std::shared_ptr<InteractionSystem>(systems, &systems->interaction());
}

/// Which of the hit events some instance answers, asked again only when the
/// instances change.
struct HitHearing {
    // Starts at 0 with the flags false, so a runtime whose generation is 0 counts as hearing
    // nothing.
    uint64_t generation = 0;
    bool hit = false, dealt = false, death = false;

    // Called before each hit, yet the three lookups run again only if the generation moved. When
    // the handler of one hit changes the instances, the next hit of the same poll sees the new
    // answer.
    void refresh(VisualScriptRuntime& runtime) {
        if (generation == runtime.instancesGeneration()) return;
        generation = runtime.instancesGeneration();
        hit = !runtime.hearing("hit")->empty();
        dealt = !runtime.hearing("hitDealt")->empty();
        death = !runtime.hearing("death")->empty();
    }
};

// Raises up to three events for one logged hit, in a fixed order: "hit" on the victim, "hitDealt"
// on the attacker, "death" on the victim. Any of these handlers may despawn entities, so liveness
// is checked just before each raise and not once at the top.
void raiseHit(VisualScriptRuntime& runtime, const HitEvent& hit, HitHearing& hearing) {
    // If only On Death is heard, a hit that didn't kill stops at the test below, before the ten
    // outputs are built; a hit without an attacker likewise stops when only On Hit Dealt is heard.
    hearing.refresh(runtime);
    // Nothing to raise is known before any output is made.
    if (!hearing.hit && !(hearing.dealt && hit.attacker) && !(hearing.death && hit.killed)) return;
    World& world = runtime.world;
    // The output needs a value even when nobody attacked, so scripts get the invalid entity. The
    // optional itself still decides whether "hitDealt" is raised.
    const Entity attacker = hit.attacker.value_or(Entity::invalid);
    // The names must match the pins of hitOutputs(), which both hit events share. Floats are
    // widened to double, the form the script values here take.
    const VSEventOutput outputs[] = {{"attacker", attacker},
                                     {"victim", hit.victim},
                                     {"damage", double(hit.damage)},
                                     {"type", hit.type},
                                     {"point", hit.point},
                                     {"normal", hit.normal},
                                     {"bone", hit.bone},
                                     {"region", hit.region},
                                     {"killed", hit.killed},
                                     {"health", double(hit.health)}};
    // Lets a node through by comparing its "type" setting with the hit's damage type. It captures
    // the hit by reference, so it is good only while this call runs.
    const VSEventFilter ofType = [&hit](const VSCompiledNodeView& view) {
        return Support::nameMatches(view.source(), hit.type, "type");
    };
    // The hit was logged before this poll, so the victim may be gone by now; its own event is then
    // skipped, but the attacker can still hear "hitDealt".
    if (world.isAlive(hit.victim)) Support::raise("hit", hit.victim, outputs, runtime, ofType);
    if (hit.attacker && world.isAlive(*hit.attacker)) Support::raise("hitDealt", *hit.attacker, outputs, runtime, ofType);
    // Asked again: a handler may have despawned the victim meanwhile.
    if (hit.killed && world.isAlive(hit.victim)) {
        // A shorter list than for a hit, matching the three pins of "event.death". That node has
        // no "type" setting, so no filter is passed.
        const VSEventOutput died[] = {{"attacker", attacker}, {"victim", hit.victim}, {"type", hit.type}};
        Support::raise("death", hit.victim, died, runtime);
    }
}

} // namespace

// One list for both hit events, because raiseHit hands both the same outputs. A pin added here
// needs an entry of the same name there.
std::vector<VisualScriptPin> hitOutputs() {
    return {Support::dataPin("attacker", T::entity), Support::dataPin("victim", T::entity),
            Support::dataPin("damage", T::float_),   Support::dataPin("type", T::string),
            Support::dataPin("point", T::vec3),      Support::dataPin("normal", T::vec3),
            Support::dataPin("bone", T::string),     Support::dataPin("region", T::string),
            Support::dataPin("killed", T::bool_),    Support::dataPin("health", T::float_)};
}

std::vector<VisualScriptDefinitionRef> definitions() {
    const VisualScriptPin& entity = Support::entityPin();
    return {
        combatEvent("event.hit", "On Hit",
                    "Runs when this entity (or a child) takes a hit: `attacker`, `victim`, `damage` dealt, its "
                    "`type`, the world `point` and `normal` (out of the victim), the hurtbox's `bone` and `region`, "
                    "whether it `killed` and the `health` left.",
                    "hit", {damageTypeKey(), anyEntityKey()}, hitOutputs()),
        combatEvent("event.hitDealt", "On Hit Dealt",
                    "Runs when this entity's hitbox (or Apply Damage from it) hits something; outputs as On Hit.",
                    "hitDealt", {damageTypeKey(), anyEntityKey()}, hitOutputs()),
        combatEvent("event.death", "On Death",
                    "Runs when this entity's Health reaches 0: `attacker`, `victim` and the killing blow's `type`.",
                    "death", {anyEntityKey()},
                    {Support::dataPin("attacker", T::entity), Support::dataPin("victim", T::entity),
                     Support::dataPin("type", T::string)}),
        combatEvent("event.interact", "On Interact",
                    "Runs when an interactor uses this entity's Interactable: who (`interactor`), the `verb` shown "
                    "and what it did (`result`: opened, closed, locked, unlocked, on, off, looted, picked up, used).",
                    "interact", {anyEntityKey()},
                    {Support::dataPin("interactor", T::entity), Support::dataPin("target", T::entity),
                     Support::dataPin("verb", T::string), Support::dataPin("result", T::string)}),
        combatAction(
            "combat.applyDamage", "Apply Damage", "Combat",
            "Damages `entity` (or its nearest ancestor with a Health) by `amount` of damage `type`, times "
            "`multiplier` and its resistance; `attacker` (unconnected: none) is reported with the hit and its team "
            "is spared. Runs the hit's effects (flash, hit stop, shake, ragdoll) and On Hit. `applied` is the "
            "damage dealt (0 when it was dead, invulnerable or on the attacker's team).",
            {entity, Support::dataPin("amount", T::float_, {.defaultValue = VisualScriptValue(10.0)}),
             Support::dataPin("type", T::string, {.defaultValue = VisualScriptValue("physical")}),
             Support::dataPin("attacker", T::entity), Support::dataPin("point", T::vec3),
             Support::dataPin("bone", T::string),
             Support::dataPin("knockback", T::float_, {.defaultValue = VisualScriptValue(3.0)}),
             Support::dataPin("multiplier", T::float_, {.defaultValue = VisualScriptValue(1.0)})},
            {Support::dataPin("applied", T::float_), Support::dataPin("killed", T::bool_)},
            [](Context& c) {
                const Entity target = c.liveEntity("entity");
                // An empty optional means that no one attacked. Reading the pin only when it is
                // connected keeps the acting entity from being taken for the attacker.
                std::optional<Entity> attacker;
                if (c.isConnected("attacker")) attacker = c.liveEntity("attacker");
                // Left empty when unconnected, so applyDamage can tell a missing point from one at
                // the world's origin.
                std::optional<vec3> point;
                if (c.isConnected("point")) point = c.vec3Input("point");
                const float amount = c.floatInput("amount");
                const std::string type = c.stringInput("type");
                const std::string bone = c.stringInput("bone");
                const float multiplier = c.floatInput("multiplier");
                const float knockback = c.floatInput("knockback");
                // Amount, multiplier and knockback are all floats, and type and bone are both
                // strings, so arguments in the wrong order would still compile. Check the
                // positions against the declaration when changing this call.
                std::optional<HitEvent> hit = applyDamage(c.world(), amount, target, type, attacker, point,
                                                          std::nullopt, bone, {}, multiplier, {}, knockback);
                // No hit is an ordinary outcome and not an error: `applied` becomes 0 and `killed`
                // false, so a script can go on without testing anything first.
                c.set("applied", VisualScriptValue(hit ? double(hit->damage) : 0.0));
                c.set("killed", VisualScriptValue(hit && hit->killed));
            }),
        combatAction("combat.heal", "Heal", "Combat",
                     "Heals `entity` (or its nearest ancestor with a Health) by `amount`, up to its max (not the "
                     "dead).",
                     {entity, Support::dataPin("amount", T::float_, {.defaultValue = VisualScriptValue(10.0)})},
                     {Support::dataPin("health", T::float_)},
                     [](Context& c) {
                         const float amount = c.floatInput("amount");
                         const Entity target = c.liveEntity("entity");
                         // An empty result is turned into a script error, unlike in Apply Damage,
                         // where it simply reads as 0.
                         std::optional<float> health = heal(c.world(), amount, target);
                         if (!health) throw VisualScriptError("the entity has no Health");
                         c.set("health", VisualScriptValue(double(*health)));
                     }),
        Support::pure("combat.health", "Get Health", "Combat",
                      "`entity`'s Health (or its nearest ancestor's): current, max, current / max and whether it is "
                      "dead.",
                      {entity},
                      {Support::dataPin("current", T::float_), Support::dataPin("max", T::float_),
                       Support::dataPin("fraction", T::float_), Support::dataPin("dead", T::bool_)},
                      [](Context& c) {
                          assertMainThread("combat.health");
                          const Entity target = c.liveEntity("entity");
                          // Stays null when no damageable owner is found or it has no Health. The
                          // node then reports zeros and `dead` false instead of failing, so `dead`
                          // being false doesn't prove that the entity can be damaged; a `max` of 0
                          // is the hint.
                          const Health* health = nullptr;
                          if (std::optional<Entity> owner = damageable(c.world(), target))
                              health = c.world().find<Health>(*owner);
                          double current = 0, max = 0, fraction = 0;
                          bool dead = false;
                          if (health) {
                              current = health->current;
                              max = health->max;
                              dead = health->dead;
                              // The test keeps a max of 0 from dividing by zero and leaves the
                              // fraction at 0. Otherwise 30 of 120 gives 0.25, and 150 of 100 is
                              // held at 1.
                              if (max > 0) fraction = std::clamp(current / max, 0.0, 1.0);
                          }
                          c.set("current", VisualScriptValue(current));
                          c.set("max", VisualScriptValue(max));
                          c.set("fraction", VisualScriptValue(fraction));
                          c.set("dead", VisualScriptValue(dead));
                      }),
        combatAction("combat.hitStop", "Hit Stop", "Combat",
                     "Freezes game time (dt times `scale`) for `seconds` of real time: the frame of impact lingers.",
                     {Support::dataPin("seconds", T::float_, {.defaultValue = VisualScriptValue(0.08)}),
                      Support::dataPin("scale", T::float_, {.defaultValue = VisualScriptValue(0.0)})},
                     {},
                     [](Context& c) {
                         const float seconds = c.floatInput("seconds");
                         const float scale = c.floatInput("scale");
                         // Goes to the world itself, so unlike Camera Shake this works without
                         // gameplay systems.
                         c.world().hitStop(double(seconds), double(scale));
                     }),
        combatAction("combat.shake", "Camera Shake", "Combat",
                     "Shakes the active camera: adds `amount` (0...1) of trauma, which decays over about a second.",
                     {Support::dataPin("amount", T::float_, {.defaultValue = VisualScriptValue(0.4)})}, {},
                     [](Context& c) {
                         // The pointer is kept in a local so that the systems stay alive while
                         // feel() is in use.
                         std::shared_ptr<GameplaySystems> systems = requireGameplay(c.world());
                         systems->feel().shake(c.floatInput("amount"));
                     }),
        combatAction("interaction.setEnabled", "Set Interactable Enabled", "Interaction",
                     "Turns `entity`'s Interactable on or off (off: it can't be focused or used).",
                     {entity, Support::dataPin("enabled", T::bool_, {.defaultValue = VisualScriptValue(true)})}, {},
                     [](Context& c) {
                         const Entity target = Support::entity<Interactable>(c, "entity");
                         const bool enabled = c.boolInput("enabled");
                         // The input is read beforehand and captured by value, so the callback
                         // touches nothing but the component.
                         c.world().modify<Interactable>(target, [enabled](Interactable& i) { i.enabled = enabled; });
                     }),
        combatAction("interaction.use", "Interact", "Interaction",
                     "`interactor` uses `entity`'s Interactable as if it pressed the action: doors open or close, "
                     "levers flip, containers hand over their items, pickups are taken. `result` says what happened "
                     "(empty when it couldn't be used).",
                     {entity, Support::dataPin("interactor", T::entity)}, {Support::dataPin("result", T::string)},
                     [](Context& c) {
                         const Entity target = Support::entity<Interactable>(c, "entity");
                         const Entity interactor = c.liveEntity("interactor");
                         std::shared_ptr<GameplaySystems> systems = requireGameplay(c.world());
                         // An interaction that didn't happen gives an empty `result`, not an
                         // error. One that did is announced to On Interact by poll, from the
                         // interaction log.
                         std::optional<InteractEvent> used =
                             systems->interaction().interact(interactor, target, c.world());
                         c.set("result", VisualScriptValue(used ? used->result : std::string()));
                     }),
        Support::pure("interaction.focus", "Get Interaction Focus", "Interaction",
                      "The interactable `entity` (an Interactor; unconnected: this entity) focuses now, its prompt "
                      "(\"[E] Open\") and whether it has one.",
                      {entity},
                      {Support::dataPin("target", T::entity), Support::dataPin("prompt", T::string),
                       Support::dataPin("has", T::bool_)},
                      [](Context& c) {
                          const Entity interactor = c.liveEntity("entity");
                          // Focus and prompt come from different places: the focus from the world,
                          // the prompt from the running interaction system. Without gameplay, or
                          // without an entry for this interactor, the prompt stays empty even if
                          // there is a focus, so scripts should test `has` and not the text.
                          std::optional<Entity> focus = interactionFocus(c.world(), interactor);
                          std::string prompt;
                          if (std::shared_ptr<GameplaySystems> systems = gameplay(c.world())) {
                              auto found = systems->interaction().prompts().find(interactor);
                              if (found != systems->interaction().prompts().end()) prompt = found->second;
                          }
                          // No focus is reported as the invalid entity together with `has` false.
                          c.set("target", VisualScriptValue(focus.value_or(Entity::invalid)));
                          c.set("prompt", VisualScriptValue(std::move(prompt)));
                          c.set("has", VisualScriptValue(focus.has_value()));
                      }),
    };
}

// Hands over a function, and the definitions are built each time that function runs.
void registerNodes() {
    VisualScriptNodes::addProvider("engine.combat", [] { VisualScriptNodes::registerNodes(definitions()); });
}

// Only the numbers are read here; no log entry is copied. If no gameplay is running yet,
// `interaction` stays empty and `uses` 0, so poll treats the first system it meets as new and
// delivers that system's log from the start.
std::shared_ptr<Watch> makeWatch(World& world) {
    auto watch = std::make_shared<Watch>();
    watch->hits = combat(world).lastSequence();
    if (std::shared_ptr<InteractionSystem> interaction = interactionOf(gameplay(world))) {
        watch->uses = interaction->lastSequence();
        watch->interaction = interaction;
    }
    return watch;
}

// Reads both logs past the cursors, moves the cursors, and only then runs handlers. With `hits` at
// 5 and the log at 8, entries 6 to 8 are taken and the cursor becomes 8. A handler may therefore
// log new hits or poll again without anything being delivered twice.
void poll(VisualScriptRuntime& runtime, Watch& watch) {
    World& world = runtime.world;
    CombatState& log = combat(world);
    // Taken before any handler runs: hits they log wait for the next poll.
    // The watch's buffer, moved out while in use: a handler that polls again
    // starts a list of its own.
    // Overwritten in place, so the hits' texts reuse their storage.
    std::vector<HitEvent> hits = std::move(watch.taken);
    // Puts the buffer back on every way out, including the early return and an exception. If a
    // nested poll left a buffer of its own, the one with the larger capacity stays. It must be
    // declared after `hits`, so that it is destroyed first and still finds the vector intact.
    struct GiveBack {
        std::vector<HitEvent>& hits;
        Watch& watch;
        ~GiveBack() {
            if (hits.capacity() > watch.taken.capacity()) watch.taken = std::move(hits);
        }
    } giveBack{hits, watch};
    // The buffer still holds the hits of an earlier poll, so it has to be emptied when nothing is
    // new, or they would be raised again.
    if (log.lastSequence() > watch.hits) log.events(watch.hits, hits);
    else hits.clear();
    watch.hits = log.lastSequence();

    if (std::shared_ptr<InteractionSystem> interaction = interactionOf(gameplay(world))) {
        // A different system numbers its interactions independently. With an old cursor of 40 and
        // a new log at 3, keeping the cursor would leave the new entries unheard until the count
        // passed 40, so it goes back to 0.
        if (watch.interaction.lock().get() != interaction.get()) {
            watch.interaction = interaction;
            watch.uses = 0;
        }
        // Copied out of the span, because a handler may use another interactable and add to the
        // log the span looks into.
        std::vector<InteractEvent> uses;
        if (interaction->lastSequence() > watch.uses) {
            std::span<const InteractEvent> fresh = interaction->events(watch.uses);
            uses.assign(fresh.begin(), fresh.end());
        }
        // Moved even when no instance is there to listen, so a script started later doesn't hear
        // old interactions.
        watch.uses = interaction->lastSequence();
        if (!runtime.instances.empty())
            for (const InteractEvent& use : uses) {
                const VSEventOutput outputs[] = {{"interactor", use.interactor},
                                                 {"target", use.target},
                                                 {"verb", use.verb},
                                                 {"result", use.result}};
                Support::raise("interact", use.target, outputs, runtime);
            }
    }
    // Asked after the interaction handlers ran, since they may have ended the last instance. Both
    // cursors have moved by now, so the hits dropped here don't come back.
    if (runtime.instances.empty()) return;
    // Lives for one poll and is shared by all its hits, so the lookups are made once unless the
    // instances change.
    HitHearing hearing;
    for (const HitEvent& hit : hits) raiseHit(runtime, hit, hearing);
}

// The watch is made at this call, so what was logged earlier stays unheard. The stored function
// holds the shared pointer to it, which keeps the cursors alive from poll to poll for as long as
// the source exists.
void addEventSource(VisualScriptRuntime& runtime) {
    assertMainThread("VisualScriptCombatNodes.addEventSource");
    std::shared_ptr<Watch> watch = makeWatch(runtime.world);
    runtime.addEventSource("engine.combat", [watch](VisualScriptRuntime& polled) { poll(polled, *watch); });
}

} // namespace quarn::VisualScriptCombatNodes
