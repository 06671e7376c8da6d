#include "Engine/GameModule/GameModule.h"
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

std::string GameModule::scriptNodeOwner() const {
    return "gameModule@" + std::to_string(reinterpret_cast<uintptr_t>(this));
}

GameModule::StateBytes GameModule::encodeState(const JSONValue& tree) {
    JSONWriter::Options options;
    options.pretty = false;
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
        if (const auto* mine = run.target<GameModuleSystemRun>(); mine && mine->owner == this)
            world.removeSystem(system.name);
    }
}

} // namespace quarn
