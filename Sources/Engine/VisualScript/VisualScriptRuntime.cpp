#include "Engine/VisualScript/VisualScriptRuntime.h"

#include "EngineScene/World/World.h"

namespace quarn {

namespace visualscript {
/// The world's weak hold on its runtime, kept in the world's state slots so
/// that it goes with the world.
struct RuntimeRegistration {
    std::weak_ptr<VisualScriptRuntime> runtime;
};
} // namespace visualscript

std::shared_ptr<VisualScriptRuntime> VisualScriptRuntime::runtime(const World& world) {
    const auto* registration = world.findState<visualscript::RuntimeRegistration>();
    return registration ? registration->runtime.lock() : nullptr;
}

void VisualScriptRuntime::install(World& world, const std::shared_ptr<VisualScriptRuntime>& runtime) {
    if (runtime)
        world.state<visualscript::RuntimeRegistration>().runtime = runtime;
    else
        world.resetState<visualscript::RuntimeRegistration>();
}

std::optional<VisualScriptValue> VisualScriptRuntime::variable(std::string_view name, Entity entity) const {
    auto instance = instances.find(entity);
    if (instance == instances.end()) return std::nullopt;
    auto value = instance->second.variables.find(name);
    if (value == instance->second.variables.end()) return std::nullopt;
    return value->second;
}

} // namespace quarn
