/*
 * Builds the script nodes that read, write, test, add and remove a component picked by name in a
 * node's config. While a graph is checked, the config decides the type of the `value` pin and
 * which problems are reported; both answers come from a default-made component, since no entity is
 * known yet. When a node runs, the same config text is looked up again on the real entity through
 * World. Pure nodes set their outputs and stop, while action nodes return the next flow or throw a
 * VisualScriptError.
 */
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using Context = VisualScriptNodeContext;
using FieldCase = FieldKind::Case;

/// A config value when it is a JSON string, else null.
const std::string* configText(const VisualScriptNode& node, std::string_view key) {
    // Takes in two cases with one null: the key is absent, or it holds JSON that is not a string.
    // The pointer refers into the node's own config, so it must not outlive the node.
    auto found = node.config.find(key);
    return found == node.config.end() ? nullptr : found->second.asString();
}

const std::vector<VisualScriptConfigKey>& componentConfig(bool withField) {
    // Both lists are built once, on the first call, whichever one is asked for. `withFieldKeys`
    // copies its first key from `componentOnly`, so that list has to stay declared first.
    // Returning references is fine because statics last as long as the program.
    static const std::vector<VisualScriptConfigKey> componentOnly{
        {.name = "component", .type = T::string, .doc = std::string("A component name (Light, RigidBody, your game's)")}};
    static const std::vector<VisualScriptConfigKey> withFieldKeys{
        componentOnly.front(),
        {.name = "field", .type = T::string, .doc = std::string("A field path (\"intensity\", \"spatial.minDistance\")")}};
    return withField ? withFieldKeys : componentOnly;
}

VisualScriptPin componentPin(std::string name, VisualScriptType type) {
    return VisualScriptPin{.name = std::move(name), .type = type};
}

// Ties the config keys and the config check to one `withField` flag, so a node that offers a
// `field` key also has it checked. The signature stays a function because the pins of some nodes
// depend on the config. The check captures the flag by value, as it is called after this function
// has returned.
VisualScriptDefinitionRef componentNode(std::string id, std::string title, std::string doc, VisualScriptNodeKind kind,
                                        bool withField, VisualScriptNodeDefinition::SignatureFunction signature,
                                        VisualScriptNodeDefinition::RunFunction run) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Components", std::move(doc)}, kind,
        componentConfig(withField), std::nullopt, std::move(signature),
        [withField](const VisualScriptSignatureContext& c) {
            return VisualScriptWorldNodes::checkComponent(c, withField);
        },
        std::move(run));
}

void appendLeafFields(const std::vector<FieldDescriptor>& fields, std::vector<FieldDescriptor>& leaves) {
    // Structures nest only as deep as the component's own types, so plain
    // recursion is bounded by the code, not by data.
    for (const FieldDescriptor& field : fields) {
        // Hiding a structure hides its whole subtree, since the skip comes before the descent into
        // the children.
        if (field.hints.hidden) continue;
        // Leaves are added depth first, in the order the fields are listed. A structure adds its
        // children and not itself, and arrays and unknown kinds add nothing: a structure holding
        // two numbers and an array yields two leaves.
        switch (field.kind.kind()) {
        case FieldCase::structure: appendLeafFields(field.children, leaves); break;
        case FieldCase::array:
        case FieldCase::unknown: break;
        default: leaves.push_back(field); break;
        }
    }
}

} // namespace

// Finds the pin type by making a default component and looking the path up on it, because no
// entity exists at this stage. Each gap on the way (no config, no default component, no such
// field, no matching script type) ends in `any`, so a half-configured node still gets a signature.
// Reporting the gap is left to checkComponent.
VisualScriptType VisualScriptWorldNodes::fieldType(const VisualScriptSignatureContext& context) {
    const std::string* name = configText(context.node, "component");
    const std::string* path = configText(context.node, "field");
    if (!name || !path) return T::any;
    std::optional<AnyComponent> component = VisualScriptNodes::defaultComponent(*name);
    if (!component) return T::any;
    // The `quarn::` is needed: the new variable `field` is already in scope in its own initializer
    // and would hide the function of that name.
    std::optional<FieldDescriptor> field = quarn::field(*component, *path);
    if (!field) return T::any;
    return VisualScriptValue::typeForField(field->kind, field->hints.color).value_or(T::any);
}

// Returns at most one problem, the first one found, and an empty list when the config is fine. The
// order matters: the name is checked before the registry lookup, and the registry before the
// field, so each message rests on the steps before it having passed.
std::vector<std::string> VisualScriptWorldNodes::checkComponent(const VisualScriptSignatureContext& context,
                                                                bool needsField) {
    const std::string* name = configText(context.node, "component");
    if (!name || name->empty()) return {"no component chosen (config.component)"};
    if (!ComponentRegistry::type(*name))
        return {"component '" + *name + "' isn't registered (is its game module loaded?)"};
    if (!needsField) return {};
    const std::string* path = configText(context.node, "field");
    if (!path || path->empty()) return {"no field chosen (config.field)"};
    std::optional<AnyComponent> component = VisualScriptNodes::defaultComponent(*name);
    // Without a default component the path can't be checked here, so nothing is reported.
    // fieldType answers `any` in the same case, and the lookup on the real entity decides when the
    // node runs.
    if (!component) return {};
    if (!quarn::field(*component, *path)) return {*name + " has no field '" + *path + "'"};
    return {};
}

std::vector<FieldDescriptor> VisualScriptWorldNodes::leafFields(const AnyComponent& component) {
    std::vector<FieldDescriptor> leaves;
    appendLeafFields(quarn::fields(component), leaves);
    return leaves;
}

std::vector<VisualScriptDefinitionRef> VisualScriptWorldNodes::components() {
    const VisualScriptPin& shared = entity();
    // Makes a signature function for nodes whose pins don't depend on the config. The closure owns
    // its pin lists, because it is called long after the arguments are gone, and it copies them
    // into each signature it returns.
    auto fixed = [](std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs) {
        return [inputs = std::move(inputs), outputs = std::move(outputs)](const VisualScriptSignatureContext&) {
            return VisualScriptSignature{inputs, outputs};
        };
    };
    const VisualScriptPin in = VisualScriptPin::exec("in");
    const VisualScriptPin out = VisualScriptPin::exec("out");
    return {
        componentNode(
            "component.get", "Get Field",
            "Reads a field of `entity`'s component (config component + field). Generated for every reflected "
            "field: see vscript.nodes.",
            VisualScriptNodeKind::pure, true,
            [shared](const VisualScriptSignatureContext& c) {
                return VisualScriptSignature{{shared}, {componentPin("value", fieldType(c)), componentPin("found", T::bool_)}};
            },
            [](Context& c) {
                const Entity target = c.entityInput("entity");
                const std::string name = c.configString("component").value_or("");
                const std::string path = c.configString("field").value_or("");
                // `value` starts empty and `found` false, so a missing component or field is an
                // answer and not an error. The two are separate on purpose of the flow below: a
                // field that exists but carries no value gives `found` true with an empty `value`.
                VisualScriptValue value;
                bool found = false;
                if (std::optional<AnyComponent> component = c.world().component(name, target)) {
                    if (std::optional<FieldDescriptor> field = quarn::field(*component, path)) {
                        found = true;
                        if (field->value) value = VisualScriptValue::fromField(*field->value);
                    }
                }
                c.set("value", std::move(value));
                c.set("found", found);
                return VisualScriptFlow::stopped();
            }),
        componentNode(
            "component.set", "Set Field",
            "Sets a field of `entity`'s component (config component + field). Generated for every reflected "
            "field: see vscript.nodes.",
            VisualScriptNodeKind::action, true,
            [shared, in, out](const VisualScriptSignatureContext& c) {
                return VisualScriptSignature{{in, shared, componentPin("value", fieldType(c))}, {out}};
            },
            [](Context& c) {
                const Entity target = c.liveEntity("entity");
                const std::string name = c.configString("component").value_or("");
                const std::string path = c.configString("field").value_or("");
                std::optional<AnyComponent> component = c.world().component(name, target);
                // Looks on the entity's own component, not on a default one. A missing component
                // and a missing field both end as an empty `field` and share one error, raised
                // before anything is written.
                std::optional<FieldDescriptor> field = component ? quarn::field(*component, path) : std::nullopt;
                if (!field) throw VisualScriptError("the entity has no " + name + "." + path);
                // Read-only fields hold what the engine computes; a script
                // writing one would be overwritten or break its invariant.
                if (field->hints.readOnly) throw VisualScriptError(name + "." + path + ": the field is read-only");
                // Converting the input and writing the field can both fail, so both sit in the
                // `try` and get the same prefix: a failure "bad value" on Light's intensity reads
                // "Light.intensity: bad value". VisualScriptError is caught first because its text
                // is in `message`; other exceptions go through World::describe.
                try {
                    const FieldValue value = c.input("value").fieldValue(field->kind);
                    c.world().setField(path, name, target, value);
                } catch (const VisualScriptError& error) {
                    throw VisualScriptError(name + "." + path + ": " + error.message);
                } catch (const std::exception& error) {
                    throw VisualScriptError(name + "." + path + ": " + World::describe(error));
                }
                return VisualScriptFlow::next();
            }),
        componentNode("component.has", "Has Component", "Whether `entity` has the component (config).",
                      VisualScriptNodeKind::pure, false, fixed({shared}, {componentPin("result", T::bool_)}),
                      [](Context& c) {
                          const Entity target = c.entityInput("entity");
                          const std::string name = c.configString("component").value_or("");
                          c.set("result", c.world().component(name, target).has_value());
                          return VisualScriptFlow::stopped();
                      }),
        componentNode("component.add", "Add Component",
                      "Adds the component (config) with its default values to `entity` (kept when it has one).",
                      VisualScriptNodeKind::action, false, fixed({in, shared}, {out}),
                      [](Context& c) {
                          const Entity target = c.liveEntity("entity");
                          const std::string name = c.configString("component").value_or("");
                          // An existing component is left alone with its current values, so
                          // running the node twice doesn't reset anything.
                          if (c.world().component(name, target)) return VisualScriptFlow::next();
                          std::optional<AnyComponent> made = VisualScriptNodes::defaultComponent(name);
                          if (!made) throw VisualScriptError("can't make a default " + name);
                          c.world().add(*made, target);
                          return VisualScriptFlow::next();
                      }),
        componentNode("component.remove", "Remove Component", "Removes the component (config) from `entity`.",
                      VisualScriptNodeKind::action, false, fixed({in, shared}, {out}),
                      [](Context& c) {
                          const Entity target = c.entityInput("entity");
                          const std::string name = c.configString("component").value_or("");
                          // Removing is forgiving where adding is not: a dead entity or an
                          // unregistered name does nothing, and the flow goes on.
                          if (!c.world().isAlive(target)) return VisualScriptFlow::next();
                          if (const ComponentType* type = ComponentRegistry::type(name)) c.world().remove(*type, target);
                          return VisualScriptFlow::next();
                      }),
    };
}

} // namespace quarn
