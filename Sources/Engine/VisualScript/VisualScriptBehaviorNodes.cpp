/*
 * Builds the script nodes that read and write an agent's blackboard, start or stop its tree and
 * report its status, and forwards the tree's events to scripts. The query and action nodes first
 * resolve their "entity" input to an entity with a BehaviorTreeRunner, then read or change the
 * world through it. The two value overloads translate between script values and blackboard values,
 * one for each direction. Events take a separate path: addEventSource installs poll, which copies
 * them out of BehaviorTreeState and raises each one to the matching event nodes.
 */
#include "Engine/VisualScript/VisualScriptBehaviorNodes.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"

#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"

#include <cmath>
#include <memory>
#include <utility>

namespace quarn::VisualScriptBehaviorNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

// Built on the first call and shared from then on. The node bodies look the input up by the string
// "entity", so renaming the pin means changing those lookups too.
const VisualScriptPin& agentPin() {
    static const VisualScriptPin pin{.name = "entity",
                                     .type = T::entity,
                                     .doc = "The entity running the tree (unconnected: this entity or a child)"};
    return pin;
}

// Required, unlike the entity pin. The node bodies read it by the string "key".
const VisualScriptPin& keyPin() {
    static const VisualScriptPin pin{.name = "key", .type = T::string, .required = true, .doc = "The blackboard key"};
    return pin;
}

// Fixes the category to "AI" and passes an empty output list, so nodes made here have no data
// outputs.
VisualScriptDefinitionRef treeAction(std::string id, std::string title, std::string doc,
                                     std::vector<VisualScriptPin> inputs, std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "AI", std::move(doc)}, std::move(inputs), {},
                              std::move(run));
}

// One NaN or infinite lane is enough to reject the whole vector.
bool finiteLanes(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// A case ends in one of three ways: it returns a typed value, returns none to reject the input, or
// breaks out of the switch to be stored as text by the last line.
std::optional<BehaviorValue> value(const VisualScriptValue& script) {
    using Kind = VisualScriptValue::Kind;
    switch (script.kind()) {
    case Kind::bool_: return BehaviorValue(BehaviorValue::Bool{script.asBool()});
    case Kind::int_:
    case Kind::float_: {
        // Ints and floats share one Number case, so an int 7 is stored as 7.0 and comes back to a
        // script as a floating-point value. Ints beyond 2^53 can lose their last digits in the
        // double.
        const double number = script.asDouble();
        if (!std::isfinite(number)) return std::nullopt;
        return BehaviorValue(BehaviorValue::Number{number});
    }
    case Kind::vec2: {
        const vec2 v = script.asVec2();
        // (3, 4) becomes (3, 0, 4). The blackboard doesn't remember that it was a vec2, so reading
        // it back gives a vec3.
        const vec3 lifted(v.x, 0, v.y);
        if (!finiteLanes(lifted)) return std::nullopt;
        return BehaviorValue(BehaviorValue::Vector{lifted});
    }
    case Kind::vec3: {
        const vec3 v = script.asVec3();
        if (!finiteLanes(v)) return std::nullopt;
        return BehaviorValue(BehaviorValue::Vector{v});
    }
    case Kind::entity: return BehaviorValue(BehaviorValue::EntityValue{script.asEntity()});
    case Kind::array: {
        const VisualScriptArray& items = *script.ifArray();
        // Starts false for an empty array: the loop below has no items to test, and a start of
        // true would store an empty point list instead of text.
        bool allPoints = !items.empty();
        for (const VisualScriptValue& item : items) allPoints = allPoints && item.kind() == Kind::vec3;
        // Leaves the switch, not the function, so a mixed array such as [vec3, 1] is stored as its
        // text.
        if (!allPoints) break;
        std::vector<vec3> points;
        points.reserve(items.size());
        for (const VisualScriptValue& item : items) {
            points.push_back(item.asVec3());
            // A single bad point rejects the whole array. It is neither skipped, which would
            // change the route, nor turned into text.
            if (!finiteLanes(points.back())) return std::nullopt;
        }
        return BehaviorValue(BehaviorValue::Points{std::move(points)});
    }
    default: break;
    }
    return BehaviorValue(BehaviorValue::Text{script.asString()});
}

// The reverse conversion tries each case in turn and gives a default-constructed script value when
// none matches. It is not an exact inverse: values stored as text come back as strings whatever
// kind they had before.
VisualScriptValue value(const BehaviorValue& blackboard) {
    if (const auto* number = blackboard.as<BehaviorValue::Number>()) return VisualScriptValue(number->value);
    if (const auto* flag = blackboard.as<BehaviorValue::Bool>()) return VisualScriptValue(flag->value);
    if (const auto* text = blackboard.as<BehaviorValue::Text>()) return VisualScriptValue(text->value);
    if (const auto* vector = blackboard.as<BehaviorValue::Vector>()) return VisualScriptValue(vector->value);
    if (const auto* points = blackboard.as<BehaviorValue::Points>()) {
        // Each vec3 becomes a script value of its own, so a non-empty list read here and written
        // back is recognised as points again.
        VisualScriptArray::Items items(points->value.begin(), points->value.end());
        return VisualScriptValue(VisualScriptArray(std::move(items)));
    }
    if (const auto* entity = blackboard.as<BehaviorValue::EntityValue>()) return VisualScriptValue(entity->value);
    return {};
}

std::vector<VisualScriptDefinitionRef> definitions() {
    const VisualScriptPin& entity = agentPin();
    const VisualScriptPin& key = keyPin();
    std::vector<VisualScriptConfigKey> eventConfig{
        {.name = "name", .type = T::string, .doc = "The event's name (empty: any)"},
        {.name = "anyEntity",
         .type = T::bool_,
         .doc = "Hear every entity's events (default: only this entity's and its children's)"}};
    return {
        Support::pure("behavior.getBlackboard", "Get Blackboard", "AI",
                      "The value at `key` on the blackboard of `entity`'s behavior tree (numbers, bools, text, "
                      "vectors, entities, point lists).",
                      {entity, key}, {Support::dataPin("value", T::any), Support::dataPin("found", T::bool_)},
                      [](Context& c) {
                          const Entity agent = Support::entity<BehaviorTreeRunner>(c, "entity");
                          const std::string name = c.stringInput("key");
                          // The optional keeps a missing key apart from a stored value. When it is
                          // empty, `value` gets a default script value and `found` is false.
                          std::optional<BehaviorValue> stored = blackboardValue(c.world(), name, agent);
                          c.set("value", stored ? value(*stored) : VisualScriptValue());
                          c.set("found", VisualScriptValue(stored.has_value()));
                      }),
        treeAction("behavior.setBlackboard", "Set Blackboard",
                   "Sets `key` on the blackboard of `entity`'s behavior tree to `value`. Leaves read it on their "
                   "next tick.",
                   {entity, key, Support::dataPin("value", T::any)},
                   [](Context& c) {
                       const Entity agent = Support::entity<BehaviorTreeRunner>(c, "entity");
                       // Passing none to setBlackboardValue is how the remove node below deletes a
                       // key. The check on the converted value therefore also makes a rejected
                       // input leave the key's old value in place.
                       const std::string name = c.stringInput("key");
                       // Numbers that are not finite never reach the tree's leaves.
                       if (std::optional<BehaviorValue> stored = value(c.input("value")))
                           setBlackboardValue(c.world(), std::move(stored), name, agent);
                   }),
        treeAction("behavior.clearBlackboard", "Remove Blackboard Key",
                   "Removes `key` from the blackboard of `entity`'s behavior tree.", {entity, key},
                   [](Context& c) {
                       const std::string name = c.stringInput("key");
                       const Entity agent = Support::entity<BehaviorTreeRunner>(c, "entity");
                       setBlackboardValue(c.world(), std::nullopt, name, agent);
                   }),
        treeAction("behavior.setRunning", "Run Behavior Tree",
                   "Starts (`running` true) or stops `entity`'s behavior tree.",
                   {entity, Support::dataPin("running", T::bool_, {.defaultValue = VisualScriptValue(true)})},
                   [](Context& c) {
                       // An unconnected pin reads true, so the node starts the tree unless told
                       // otherwise.
                       const bool running = c.boolInput("running");
                       const Entity agent = Support::entity<BehaviorTreeRunner>(c, "entity");
                       c.world().modify<BehaviorTreeRunner>(agent,
                                                            [running](BehaviorTreeRunner& r) { r.isRunning = running; });
                   }),
        Support::pure("behavior.status", "Behavior Tree Status", "AI",
                      "What `entity`'s tree root returned last tick (success, failure, running; empty before it "
                      "ran) and the running node path.",
                      {entity}, {Support::dataPin("status", T::string), Support::dataPin("running", T::array)},
                      [](Context& c) {
                          const Entity agent = Support::entity<BehaviorTreeRunner>(c, "entity");
                          // An entity can have a runner but no state yet. The pointer is then
                          // null, and the outputs are an empty string and an empty array.
                          const BehaviorTreeState* state = c.world().find<BehaviorTreeState>(agent);
                          std::string status;
                          VisualScriptArray::Items path;
                          if (state) {
                              // The state can exist before the root has returned a status. The
                              // string then stays empty, while the running path is still filled
                              // in.
                              if (state->rootStatus)
                                  status = std::string(EnumText<BehaviorStatus>::name(*state->rootStatus));
                              for (std::string& id : state->runningPath()) path.emplace_back(std::move(id));
                          }
                          c.set("status", VisualScriptValue(std::move(status)));
                          c.set("running", VisualScriptValue(VisualScriptArray(std::move(path))));
                      }),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"event.behaviorEvent", "On Behavior Event", "Events",
                                              "Runs when this entity's behavior tree raises an event (config name, "
                                              "e.g. attack; empty: any): the node, its target and amount (damage)."},
            K::event, std::move(eventConfig), std::string("behaviorEvent"), std::vector<VisualScriptPin>{},
            std::vector<VisualScriptPin>{Support::dataPin("name", T::string), Support::dataPin("node", T::string),
                                         Support::dataPin("target", T::entity), Support::dataPin("amount", T::float_),
                                         Support::dataPin("entity", T::entity)}),
    };
}

// The definitions are built inside the callback, when the provider runs, not during this call.
void registerNodes() {
    VisualScriptNodes::addProvider("engine.behavior", [] { VisualScriptNodes::registerNodes(definitions()); });
}

// Works in two passes, collecting and then raising, and keeps nothing between polls.
void poll(VisualScriptRuntime& runtime) {
    World& world = runtime.world;
    // Returns before the counter below is raised, so storeWalks counts just the polls that really
    // go through the components.
    if (runtime.instances.empty() || world.count<BehaviorTreeState>() == 0) return;
    ++Support::sourceCounters().storeWalks;
    // The tree system empties the events at the start of each update, so
    // each reaches scripts once.
    std::vector<std::pair<Entity, std::vector<BehaviorEvent>>> raised;
    // Entities and event lists are copied, so the raising loop runs with the query finished and
    // holds no reference into component storage.
    world.query<BehaviorTreeState>([&](Entity entity, const BehaviorTreeState& state) {
        if (!state.events.empty()) raised.emplace_back(entity, state.events);
    });
    for (const auto& [entity, events] : raised)
        for (const BehaviorEvent& event : events) {
            // An event without a target gives Entity::invalid, so the target output still carries
            // an entity.
            const VSEventOutput outputs[] = {{"name", event.name},
                                             {"node", event.node},
                                             {"target", event.target.value_or(Entity::invalid)},
                                             {"amount", event.amount},
                                             {"entity", entity}};
            // "behaviorEvent" must stay equal to the event string in the definition above, and
            // "name" to its config key, or handlers are not matched.
            Support::raise("behaviorEvent", entity, outputs, runtime, [&event](const VSCompiledNodeView& view) {
                return Support::nameMatches(view.source(), event.name, "name");
            });
        }
}

void addEventSource(VisualScriptRuntime& runtime) { runtime.addEventSource("engine.behavior", poll); }

} // namespace quarn::VisualScriptBehaviorNodes
