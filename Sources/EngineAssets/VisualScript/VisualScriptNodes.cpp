/*
 * Keeps the one table of node types and builds the definitions stored in it. The first lookup or
 * registration fills the table with the built-in libraries and then runs the named providers;
 * later registrations replace by id, so the last one wins. All of this shares a single registry
 * object, whose flag and set of run names keep the start-up from repeating itself when providers
 * call back in. Definitions are shared, so removing one from the table does not end it while
 * another holder keeps a reference.
 */
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptReroute.h"
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

// Indexed by the numeric value of the kind, so the order must match the enum's declaration.
constexpr std::array<std::string_view, 3> kindNames{"event", "action", "pure"};

// Goes by type, not by name: an exec pin called anything else than "in" or "out" counts too.
bool hasExecPin(const std::vector<VisualScriptPin>& pins) {
    return std::any_of(pins.begin(), pins.end(), [](const VisualScriptPin& pin) {
        return pin.type == VisualScriptType::exec;
    });
}

// The result points into the given vector and is valid only while that vector lives unchanged.
// With duplicate names the first wins.
const VisualScriptPin* firstPinNamed(const std::vector<VisualScriptPin>& pins, std::string_view name) {
    for (const VisualScriptPin& pin : pins)
        if (pin.name == name) return &pin;
    return nullptr;
}

// Drops a name given to an action or pure node. An event node without a name answers its own id.
std::optional<std::string> definitionEventName(VisualScriptNodeKind kind, std::optional<std::string> event,
                                     const std::string& id) {
    if (kind != VisualScriptNodeKind::event) return std::nullopt;
    return event ? std::move(event) : std::optional<std::string>(id);
}

// All state of the table in one place. `providers` keeps the order of adding, while `providersRun`
// holds the names already started, so each routine starts at most once until a reset.
struct NodeRegistry {
    StringMap<VisualScriptDefinitionRef> definitions;
    std::vector<std::pair<std::string, std::function<void()>>> providers;
    StringSet providersRun;
    bool builtinsRegistered = false;
    uint64_t removals = 0;
    std::map<std::string, std::string, std::less<>> customEventNames;
    std::function<std::optional<AnyComponent>(std::string_view)> componentDefaults;
};

// A local static is built on first use, so registration works even from the initialisers of other
// static objects.
NodeRegistry& nodeRegistry() {
    static NodeRegistry state;
    return state;
}

// The built-in libraries, in registration order. The families of core and
// world nodes join here as they are written.
std::vector<VisualScriptDefinitionRef> builtinNodeDefinitions() {
    std::vector<VisualScriptDefinitionRef> list = VisualScriptCoreNodes::all();
    std::vector<VisualScriptDefinitionRef> world = VisualScriptWorldNodes::all();
    list.insert(list.end(), world.begin(), world.end());
    return list;
}

// Starts each provider that has not started yet, in the order of adding. Works on a copy of the
// list, because a routine that adds a provider could reallocate the vector during the loop.
void runNodeProviders() {
    // A provider may add providers; those run from their own addProvider.
    auto providers = nodeRegistry().providers;
    for (auto& [name, routine] : providers) {
        // The name is marked before the routine runs, so a nested call skips it. With A and B
        // waiting and A adding C, the nested run starts B and C, and the outer loop then finds B
        // already marked. A routine that throws stays marked as well.
        if (!nodeRegistry().providersRun.insert(name).second) continue;
        if (routine) routine();
    }
}

} // namespace

std::string_view EnumText<VisualScriptNodeKind>::name(VisualScriptNodeKind kind) {
    return kindNames[std::size_t(kind)];
}

VisualScriptPin VisualScriptPin::exec(std::string name, std::optional<std::string> title) {
    return VisualScriptPin{.name = std::move(name), .type = VisualScriptType::exec, .title = std::move(title)};
}

const VisualScriptPin* VisualScriptSignature::input(std::string_view name) const { return firstPinNamed(inputs, name); }
const VisualScriptPin* VisualScriptSignature::output(std::string_view name) const { return firstPinNamed(outputs, name); }

// The id is declared before `event` in the class and so is initialised first; the event name may
// therefore be taken from it.
VisualScriptNodeDefinition::VisualScriptNodeDefinition(Texts texts, VisualScriptNodeKind kind,
                                                       std::vector<VisualScriptConfigKey> config,
                                                       std::optional<std::string> event, SignatureFunction signature,
                                                       CheckFunction check, RunFunction run)
    : id(std::move(texts.id)), title(std::move(texts.title)), category(std::move(texts.category)),
      doc(std::move(texts.doc)), kind(kind), config(std::move(config)), event(definitionEventName(kind, std::move(event), id)),
      signatureFunction(std::move(signature)), check(std::move(check)), run(std::move(run)) {
    // An empty function would throw when called, so a missing one becomes a signature without
    // pins.
    if (!signatureFunction)
        signatureFunction = [](const VisualScriptSignatureContext&) { return VisualScriptSignature{}; };
    // Reads the member, as the parameter of the same name has been moved from. `target` answers
    // only when the stored callable has exactly the type RunPointer; a lambda stored directly
    // would give null, which is why the templated constructors convert it first.
    if (const RunPointer* plain = this->run.target<RunPointer>()) runPointer = *plain;
}

// Works out the standard signature once and hands the rest to the other constructor. The signature
// sits behind a shared pointer, so copies of the function object share it, and each call returns
// its own copy of the pins.
VisualScriptNodeDefinition::VisualScriptNodeDefinition(Texts texts, VisualScriptNodeKind kind,
                                                       std::vector<VisualScriptConfigKey> config,
                                                       std::optional<std::string> event,
                                                       std::vector<VisualScriptPin> inputs,
                                                       std::vector<VisualScriptPin> outputs, RunFunction run)
    : VisualScriptNodeDefinition(
          std::move(texts), kind, std::move(config), std::move(event),
          [fixed = std::make_shared<const VisualScriptSignature>(
               standardSignature(kind, std::move(inputs), std::move(outputs)))](
              const VisualScriptSignatureContext&) { return *fixed; },
          {}, std::move(run)) {}

// An action with the input "target" and no outputs ends up with the inputs "in", "target" and the
// output "out". Events gain only the output, and pure nodes keep their pins as given.
VisualScriptSignature VisualScriptNodeDefinition::standardSignature(VisualScriptNodeKind kind,
                                                                    std::vector<VisualScriptPin> inputs,
                                                                    std::vector<VisualScriptPin> outputs) {
    if (kind == VisualScriptNodeKind::action && !hasExecPin(inputs))
        inputs.insert(inputs.begin(), VisualScriptPin::exec("in"));
    if (kind != VisualScriptNodeKind::pure && !hasExecPin(outputs))
        outputs.insert(outputs.begin(), VisualScriptPin::exec("out"));
    return {std::move(inputs), std::move(outputs)};
}

VisualScriptSignature VisualScriptNodeDefinition::signature(const VisualScriptNode& node,
                                                            const VisualScriptGraph& graph,
                                                            const VisualScriptFunction* function) const {
    return signatureFunction(VisualScriptSignatureContext{node, graph, function});
}

void VisualScriptNodes::ensureBuiltins() {
    NodeRegistry& state = nodeRegistry();
    if (state.builtinsRegistered) return;
    assertMainThread("VisualScriptNodes.ensureBuiltins");
    // Set first: what the built-ins and providers register must not start
    // this again.
    state.builtinsRegistered = true;
    // The world nodes follow the core nodes, so on an equal id the world definition would replace
    // the core one.
    for (VisualScriptDefinitionRef& definition : builtinNodeDefinitions()) {
        std::string id = definition->id;
        state.definitions.insert_or_assign(std::move(id), std::move(definition));
    }
    // Runs after the built-ins are stored, so a provider can look them up or replace them.
    runNodeProviders();
}

// Brings the built-ins in first; otherwise their later registration would overwrite a definition
// stored here under the same id. A null definition is ignored.
void VisualScriptNodes::registerNode(VisualScriptDefinitionRef definition) {
    assertMainThread("VisualScriptNodes.register");
    ensureBuiltins();
    if (!definition) return;
    // Copied out first, since the definition that owns the text is moved in the same call that
    // uses the key.
    std::string id = definition->id;
    nodeRegistry().definitions.insert_or_assign(std::move(id), std::move(definition));
}

void VisualScriptNodes::registerNodes(const std::vector<VisualScriptDefinitionRef>& definitions) {
    for (const VisualScriptDefinitionRef& definition : definitions) registerNode(definition);
}

// Unknown ids are skipped, and an id given twice is removed, counted and returned once, because it
// is gone at its second turn.
std::vector<std::string> VisualScriptNodes::unregister(const std::vector<std::string>& ids) {
    assertMainThread("VisualScriptNodes.unregister");
    std::vector<std::string> removed;
    for (const std::string& id : ids) {
        auto found = nodeRegistry().definitions.find(id);
        if (found == nodeRegistry().definitions.end()) continue;
        nodeRegistry().definitions.erase(found);
        ++nodeRegistry().removals;
        removed.push_back(id);
    }
    return removed;
}

// Gathers the ids before removing any, as erasing inside the loop would invalidate the iterator it
// stands on. Definitions without an owner never match.
std::vector<std::string> VisualScriptNodes::unregisterOwner(std::string_view owner) {
    std::vector<std::string> ids;
    for (const auto& [id, definition] : nodeRegistry().definitions)
        if (definition->owner && *definition->owner == owner) ids.push_back(id);
    // The map's order is arbitrary; give the ids in a stable one.
    std::sort(ids.begin(), ids.end());
    return unregister(ids);
}

void VisualScriptNodes::addProvider(std::string name, std::function<void()> routine) {
    assertMainThread("VisualScriptNodes.addProvider");
    NodeRegistry& state = nodeRegistry();
    for (const auto& provider : state.providers)
        if (provider.first == name) return;
    state.providers.emplace_back(std::move(name), std::move(routine));
    // Before the first use the provider just waits in the list; afterwards nothing else would
    // start it, so it runs now.
    if (state.builtinsRegistered) runNodeProviders();
}

// The plain pointer does not keep the definition alive: replacing or unregistering the id may
// destroy it. Hold the result of `definitionRef` to keep it longer.
const VisualScriptNodeDefinition* VisualScriptNodes::definition(std::string_view id) {
    NodeRegistry& state = nodeRegistry();
    if (!state.builtinsRegistered) ensureBuiltins();
    auto found = state.definitions.find(id);
    return found == state.definitions.end() ? nullptr : found->second.get();
}

VisualScriptDefinitionRef VisualScriptNodes::definitionRef(std::string_view id) {
    NodeRegistry& state = nodeRegistry();
    if (!state.builtinsRegistered) ensureBuiltins();
    auto found = state.definitions.find(id);
    return found == state.definitions.end() ? nullptr : found->second;
}

std::vector<VisualScriptDefinitionRef> VisualScriptNodes::all() {
    ensureBuiltins();
    std::vector<VisualScriptDefinitionRef> list;
    list.reserve(nodeRegistry().definitions.size());
    for (const auto& entry : nodeRegistry().definitions) list.push_back(entry.second);
    // Ids are unique, so the order is total and stability does not matter.
    std::sort(list.begin(), list.end(), [](const VisualScriptDefinitionRef& a, const VisualScriptDefinitionRef& b) {
        if (a->category != b->category) return a->category < b->category;
        return a->id < b->id;
    });
    return list;
}

uint64_t VisualScriptNodes::removalCount() { return nodeRegistry().removals; }

// Gives out the registry's own map, so changes made through the reference are seen by later
// callers.
std::map<std::string, std::string, std::less<>>& VisualScriptNodes::customEventNames() {
    return nodeRegistry().customEventNames;
}

std::function<std::optional<AnyComponent>(std::string_view)>& VisualScriptNodes::componentDefaults() {
    return nodeRegistry().componentDefaults;
}

// A hook that returns none does not settle the matter; the registered type is tried next.
std::optional<AnyComponent> VisualScriptNodes::defaultComponent(std::string_view name) {
    if (const auto& hook = nodeRegistry().componentDefaults)
        if (std::optional<AnyComponent> component = hook(name)) return component;
    const ComponentType* type = ComponentRegistry::type(name);
    if (!type) return std::nullopt;
    try {
        // An empty object names no field, so the result has whatever the type's decoding fills in.
        // A type that fails to decode from it counts as having no default instead of passing the
        // exception on.
        return World::decodeComponent(*type, JSONValue(JSONObject{}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// With the flag cleared, the next lookup registers the built-ins anew, but earlier providers have
// to be added again. The removal count is kept, so it never runs backwards for a holder that
// compares it.
void VisualScriptNodes::resetForTesting() {
    NodeRegistry& state = nodeRegistry();
    state.definitions.clear();
    state.providers.clear();
    state.providersRun.clear();
    state.builtinsRegistered = false;
    state.customEventNames.clear();
    state.componentDefaults = nullptr;
}

} // namespace quarn
