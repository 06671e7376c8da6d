/*
 * Connects what a game module registers to the engine and takes it out again. Script nodes and
 * events enter the shared VisualScriptNodes registry as soon as they are registered, while systems
 * wait in a list until addSystems puts them into a world. Both carry a mark of their module, an
 * owner text for nodes and a pointer for systems, and the two removal methods go by that mark, so
 * same-named things of other owners stay. Names that clash are skipped with a warning and do not
 * stop the rest.
 */
#include "Engine/GameModule/GameModule.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <cstdint>

namespace quarn {

std::vector<std::string> GameModule::componentNames() const {
    std::vector<std::string> names;
    names.reserve(components_.size());
    for (const GameComponent& component : components_) names.push_back(component.name());
    return names;
}

// The address tells apart modules that are alive together, but a later module may be given the
// address of a destroyed one, and so the same tag.
std::string GameModule::scriptNodeOwner() const {
    return "gameModule@" + std::to_string(reinterpret_cast<uintptr_t>(this));
}

namespace {

// Must stay equal to the text scriptNodeOwner starts with; otherwise nodes of other modules would
// look like engine nodes and could not be taken over.
constexpr std::string_view moduleOwnerPrefix = "gameModule@";

} // namespace

// Answers whether the definition went into the registry, which scriptEvent needs to know before it
// records an event name. `what` is the start of the warning sentence.
bool GameModule::registerScriptDefinition(std::shared_ptr<VisualScriptNodeDefinition> definition,
                                          const std::string& what) {
    assertMainThread("GameModule script registration");
    const std::string owner = scriptNodeOwner();
    // The tag has to be on the definition before it is registered, because removeScriptNodes finds
    // the nodes by it.
    definition->owner = owner;
    std::optional<std::string> refusal;
    // This module's own ids are checked first: its earlier node also carries the module prefix, so
    // the test below would let a duplicate replace it.
    if (scriptNodeIDs_.contains(definition->id)) {
        refusal = what + " is registered twice; the second was skipped";
    } else if (const VisualScriptNodeDefinition* held = VisualScriptNodes::definition(definition->id)) {
        // Another module's node (a rebuilt module loaded beside the old one,
        // or one that lived at this address before) is taken over.
        if (!held->owner || !held->owner->starts_with(moduleOwnerPrefix))
            refusal = what + " is already registered by the engine; the module's was skipped";
    }
    if (refusal) {
        // With the name "demo" and a repeated node "jump" this reads: Game module 'demo': Script
        // node 'jump' is registered twice; the second was skipped. The name is the one set at this
        // moment; an empty one leaves out the quotes.
        std::string message = "Game module" + (name.empty() ? std::string() : " '" + name + "'") + ": " + *refusal;
        EngineLog::warning(message, EngineLog::Category::engine);
        scriptWarnings_.push_back(std::move(message));
        return false;
    }
    // The id is read before the definition is moved away on the next line.
    scriptNodeIDs_.insert(definition->id);
    VisualScriptNodes::registerNode(std::move(definition));
    return true;
}

void GameModule::scriptNode(std::string id, std::optional<std::string> title, std::string category, std::string doc,
                            std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs, bool pure,
                            std::function<void(VisualScriptNodeContext&)> work) {
    // The warning text and the title are both built from the id here, since the id is moved into
    // the definition below.
    std::string what = "Script node '" + id + "'";
    std::string shownTitle = title ? std::move(*title) : id;
    // An empty `work` is allowed: the node then does nothing, and an action still passes control
    // on.
    auto run = [work = std::move(work), pure](VisualScriptNodeContext& context) {
        if (work) work(context);
        return pure ? VisualScriptFlow::stopped() : VisualScriptFlow::next();
    };
    auto definition = std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(shownTitle), std::move(category), std::move(doc)},
        pure ? VisualScriptNodeKind::pure : VisualScriptNodeKind::action, std::vector<VisualScriptConfigKey>{},
        std::nullopt, std::move(inputs), std::move(outputs), std::move(run));
    registerScriptDefinition(std::move(definition), what);
}

// For the event "hit" the id is "event.hit", the default title "On hit" and the default doc "Runs
// when the event 'hit' is sent."
void GameModule::scriptEvent(std::string eventName, std::optional<std::string> title, std::string doc) {
    std::string id = "event." + eventName;
    std::string what = "Script event '" + eventName + "' (" + id + ")";
    std::string shownTitle = title ? std::move(*title) : "On " + eventName;
    if (doc.empty()) doc = "Runs when the event '" + eventName + "' is sent.";
    auto signature = [](const VisualScriptSignatureContext&) {
        return VisualScriptSignature{{},
                                     {VisualScriptPin{.name = "out", .type = VisualScriptType::exec},
                                      VisualScriptPin{.name = "sender", .type = VisualScriptType::entity},
                                      VisualScriptPin{.name = "value", .type = VisualScriptType::any}}};
    };
    // The id is copied here, not moved, because it is needed again as the key of the event name.
    auto definition = std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, std::move(shownTitle), "Game", std::move(doc)},
        VisualScriptNodeKind::event, std::vector<VisualScriptConfigKey>{}, std::string("custom"), signature);
    // The name is recorded after the node was accepted, so a refused event leaves the entry of the
    // id's present holder alone. An event taken over from another module overwrites that entry.
    if (registerScriptDefinition(std::move(definition), what))
        VisualScriptNodes::customEventNames().insert_or_assign(std::move(id), std::move(eventName));
}

std::vector<std::string> GameModule::removeScriptNodes() const {
    assertMainThread("GameModule::removeScriptNodes");
    std::vector<std::string> removed = VisualScriptNodes::unregisterOwner(scriptNodeOwner());
    auto& eventNames = VisualScriptNodes::customEventNames();
    // Ids of plain nodes have no event name, and erasing them changes nothing. An event that
    // another module took over is not in `removed`, so its name stays.
    for (const std::string& id : removed) eventNames.erase(id);
    return removed;
}

GameModule::StateBytes GameModule::encodeState(const JSONValue& tree) {
    JSONWriter::Options options;
    options.pretty = false;
    // Makes the writer answer none for an infinity or NaN instead of writing it as a string, which
    // the check below turns into an error.
    options.nonFiniteAsStrings = false;
    std::optional<std::string> text = JSONWriter::write(tree, options);
    if (!text) throw EncodingError({}, "Unable to encode a non-finite number in JSON");
    return StateBytes(text->begin(), text->end());
}

namespace {
// The function a module system runs as in a world; it names its module, so
// that the module takes out only the systems it added itself.
struct GameModuleSystemRun {
    const GameModule* owner;
    std::function<void(World&, GameContext&)> run;
    std::weak_ptr<GameContext> context;
    // Locking keeps the context alive for the length of the call. The weak pointer means that a
    // system left in a world does not prolong the context's life.
    void operator()(World& world) const {
        if (std::shared_ptr<GameContext> game = context.lock()) run(world, *game);
    }
};
} // namespace

std::vector<std::string> GameModule::addSystems(World& world, const std::shared_ptr<GameContext>& context) const {
    std::vector<std::string> warnings;
    std::weak_ptr<GameContext> weakContext = context;
    for (const GameSystem& system : systems_) {
        bool taken = false;
        // The name is looked for in all stages, not just the system's own, because systemFunction
        // and removeSystem find a system by name alone.
        for (SystemStage stage : allSystemStages) {
            assertMainThread("GameModule::addSystems");
            std::vector<std::string> names = world.systemNames(stage);
            if (std::find(names.begin(), names.end(), system.name) != names.end()) {
                taken = true;
                break;
            }
        }
        if (taken) {
            warnings.push_back("System '" + system.name + "' already exists; skipped");
            continue;
        }

        assertMainThread("GameModule::addSystems");
        std::vector<std::string> stageNames = world.systemNames(system.stage);
        // A missing `before` does not fall back to `after`: with before "physics" absent and after
        // "input" present, the system is still added last, with a warning that names "physics".
        const std::optional<std::string>& target = system.before ? system.before : system.after;
        std::optional<std::string> before, after;
        if (target) {
            if (std::find(stageNames.begin(), stageNames.end(), *target) != stageNames.end()) {
                // With both anchors given, `before` wins and `after` is dropped.
                (system.before ? before : after) = *target;
            } else {
                warnings.push_back("System '" + system.name + "': no system '" + *target + "' in " +
                                   quarn::name(system.stage) + "; added last");
            }
        }
        // The function must be stored as a GameModuleSystemRun, not as a lambda around it, or
        // removeSystems could not recognise it by type and the system would stay in the world.
        world.addSystem(system.name, system.stage, std::move(before), std::move(after),
                        GameModuleSystemRun{this, system.run, weakContext});
    }
    return warnings;
}

void GameModule::removeSystems(World& world) const {
    // A name the module shares with a system someone else added (one that
    // addSystems skipped) leaves that system where it is.
    for (const GameSystem& system : systems_) {
        std::function<void(World&)> run = world.systemFunction(system.name);
        // `target` gives null for an empty function and for one of another type; the owner test
        // then rules out a same-named system that a different module added.
        if (const auto* mine = run.target<GameModuleSystemRun>(); mine && mine->owner == this)
            world.removeSystem(system.name);
    }
}

} // namespace quarn
