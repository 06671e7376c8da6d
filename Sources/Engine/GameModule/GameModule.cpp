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
                        [run = system.run, weakContext](World& w) {
                            if (std::shared_ptr<GameContext> game = weakContext.lock()) run(w, *game);
                        });
    }
    return warnings;
}

void GameModule::removeSystems(World& world) const {
    for (const GameSystem& system : systems_) world.removeSystem(system.name);
}

} // namespace quarn
