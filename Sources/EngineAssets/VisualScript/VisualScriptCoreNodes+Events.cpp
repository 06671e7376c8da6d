/*
 * Builds the event nodes and the node that sends custom events, and joins the node families into
 * one list. An event node has no inputs and no run function here: it carries the name of the event
 * that starts it, plus config keys and output pins. event.send is the other side, an action whose
 * run function hands a name, a value and perhaps a target to the runtime. The strings are what
 * ties a node to its event, so an event name changed here must change wherever that event is
 * raised. A new family shows up in the full list once all() calls it.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptReroute.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Input/Key.h"

#include <string>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;

// Makes input pins as well, in spite of its name: event.send builds its "target" and "value"
// inputs with it.
VisualScriptPin output(std::string name, VisualScriptType type, std::optional<std::string> doc = std::nullopt) {
    return VisualScriptPin{.name = std::move(name), .type = type, .doc = std::move(doc)};
}

// `id` names the node and `event` names what starts it, as in "event.start" and "start". Saved
// graphs and the runtime may each depend on their own one of the two, so they are kept as separate
// arguments.
VisualScriptDefinitionRef eventNode(std::string id, std::string title, std::string event, std::string doc,
                                    std::vector<VisualScriptConfigKey> config = {},
                                    std::vector<VisualScriptPin> outputs = {}) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Events", std::move(doc)},
        VisualScriptNodeKind::event, std::move(config), std::move(event), std::vector<VisualScriptPin>{},
        std::move(outputs));
}

// Shared by event.custom and event.send. sendEvent reads its config under the same "name" key, so
// the two spellings must stay equal.
VisualScriptConfigKey nameKey() { return VisualScriptConfigKey{.name = "name", .type = T::string}; }

std::vector<VisualScriptPin> deltaOutput() { return {output("dt", T::float_, "Seconds since the last frame")}; }

VisualScriptFlow sendEvent(VisualScriptNodeContext& context) {
    std::optional<std::string> name = context.configString("name");
    // A missing name and an empty one fail alike, before an input is read or anything is sent.
    if (!name || name->empty()) throw VisualScriptError("no event name");
    VisualScriptValue value = context.input("value");
    // Stays empty when the pin is unwired, and the event then goes to every graph. A wired target
    // narrows it to one entity.
    std::optional<Entity> target;
    // An unwired target is never read: it would mean this entity.
    if (context.isConnected("target")) target = context.input("target").asEntity();
    context.runtime.send(*name, target, value, context.entity());
    return VisualScriptFlow::next();
}

} // namespace

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::events() {
    // Collected once and offered as the options of both key nodes, so the choices follow allKeys()
    // with no second list to keep up to date.
    std::vector<std::string> keyNames;
    for (Key key : allKeys()) keyNames.emplace_back(name(key));
    const VisualScriptConfigKey keyConfig{.name = "key", .type = T::string, .options = keyNames};
    // Has no options, unlike the key: actions are declared in each graph, so their names aren't
    // known while this list is built.
    const VisualScriptConfigKey actionConfig{.name = "action", .type = T::string};

    std::vector<VisualScriptDefinitionRef> list{
        eventNode("event.start", "On Start", "start",
                  "Runs once when the entity's script starts (play begins or the entity spawns)."),
        eventNode("event.update", "On Update", "update", "Runs every frame.", {}, deltaOutput()),
        eventNode("event.fixedUpdate", "On Fixed Update", "fixedUpdate", "Runs every fixed physics step.", {},
                  deltaOutput()),
        eventNode("event.lateUpdate", "On Late Update", "lateUpdate",
                  "Runs every frame after the update event and other systems (cameras).", {}, deltaOutput()),
        eventNode("event.destroy", "On Destroy", "destroy", "Runs when the entity or its VisualScript goes away."),
        eventNode("event.timer", "On Timer", "timer", "Runs every `interval` seconds (once when `repeat` is false).",
                  {VisualScriptConfigKey{.name = "interval", .type = T::float_, .doc = "Seconds (default 1)"},
                   VisualScriptConfigKey{.name = "repeat", .type = T::bool_, .doc = "Default true"}}),
        eventNode("event.keyPressed", "On Key Pressed", "keyPressed", "Runs when `key` goes down.", {keyConfig}),
        eventNode("event.keyReleased", "On Key Released", "keyReleased", "Runs when `key` comes up.", {keyConfig}),
        eventNode("event.actionPressed", "On Action Pressed", "actionPressed",
                  "Runs when the input action `action` (declared in the graph's `actions`) is pressed.",
                  {actionConfig}),
        eventNode("event.actionReleased", "On Action Released", "actionReleased",
                  "Runs when the input action `action` is released.", {actionConfig}),
        eventNode("event.custom", "On Custom Event", "custom",
                  "Runs when the custom event `name` is sent to this entity or to everyone (by an event.send node or "
                  "the runtime's send).",
                  {nameKey()}, {output("sender", T::entity), output("value", T::any)}),
    };
    // The first pass has an empty suffix and gives "event.collisionEnter" with the event
    // "collisionEnter"; the second gives "event.collisionEnter2D" with "collisionEnter2D". The
    // label goes only into titles and descriptions. The pairs hold std::string, so that a literal
    // can be joined to them with +.
    for (auto [label, suffix] : {std::pair<std::string, std::string>{"3D", ""}, {"2D", "2D"}}) {
        // The four nodes of a pass get copies of the same outputs, so exit events have the same
        // pins as enter events.
        const std::vector<VisualScriptPin> contact{output("other", T::entity, "The other entity"),
                                                   output("point", T::vec3), output("normal", T::vec3)};
        list.push_back(eventNode("event.collisionEnter" + suffix, "On Collision Enter " + label,
                                 "collisionEnter" + suffix,
                                 "Runs when this entity's " + label + " collider starts touching another.", {},
                                 contact));
        list.push_back(eventNode("event.collisionExit" + suffix, "On Collision Exit " + label,
                                 "collisionExit" + suffix, "Runs when it stops touching.", {}, contact));
        list.push_back(eventNode("event.triggerEnter" + suffix, "On Trigger Enter " + label, "triggerEnter" + suffix,
                                 "Runs when something enters this entity's " + label +
                                     " trigger (or this enters one).",
                                 {}, contact));
        list.push_back(eventNode("event.triggerExit" + suffix, "On Trigger Exit " + label, "triggerExit" + suffix,
                                 "Runs when it leaves.", {}, contact));
    }
    // Made directly rather than through eventNode, because it is an action: it has inputs and a
    // run function, and no event of its own.
    list.push_back(std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"event.send", "Send Event", "Events",
                                          "Sends the custom event `name` to `target`'s graph (to every graph and to "
                                          "the runtime's listeners when `target` is unconnected)."},
        VisualScriptNodeKind::action, std::vector<VisualScriptConfigKey>{nameKey()}, std::nullopt,
        std::vector<VisualScriptPin>{output("target", T::entity), output("value", T::any)},
        std::vector<VisualScriptPin>{}, sendEvent));
    return list;
}

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::all() {
    std::vector<VisualScriptDefinitionRef> list = events();
    // `family` is a copy because the elements of an initializer list are const and can't be moved
    // from. The references can then be moved out of the copy. The families keep the order given
    // here, after the events.
    for (std::vector<VisualScriptDefinitionRef> family : {flow(), math(), vectors(), logic(), text(), collections(), variables(),
                                                               functions(), misc(), VisualScriptReroute::definitions()})
        for (VisualScriptDefinitionRef& definition : family) list.push_back(std::move(definition));
    return list;
}

} // namespace quarn
